// The host interfaces: help topics, run state and the switch check, the
// action lists of context switches, the edit menu and the consistency check
// (realDriverTest.cpp switches the real driver's view and follows the dirty
// flags through binding, loading and saving).
#include "editorTestSupport.h"

namespace {

class HostInterfacesTest : public EditorTest {
  protected:
    void SetUp() override {
        editor = makeEditor();
        bind(*editor);
        prompts.clear();
    }
    ComPtr<UserControl1> editor;
};

TEST_F(HostInterfacesTest, HelpTopicFollowsTheTabsAndTheExperimentOption) {
    struct Case {
        int32_t main, autoSub, targetedSub;
        const char* option; // null: none selected
        int32_t topic;
    };
    const Case cases[] = {
        {0, 0, 0, nullptr, 56810},          {1, 0, 0, nullptr, 56811},
        {2, 0, 0, nullptr, 56812},          {3, 0, 0, nullptr, 56813},
        {3, 4, 2, ctl::optMS, 56850},       {3, 2, 0, ctl::optAuto, 56852},
        {3, 3, 0, ctl::optAuto, 56853},     {3, 4, 0, ctl::optAuto, 56854},
        {3, 5, 0, ctl::optAuto, 56855},     {3, 1, 0, ctl::optAuto, 56851},
        {3, 0, 2, ctl::optTargeted, 56857}, {3, 0, 3, ctl::optTargeted, 56858},
        {3, 0, 1, ctl::optTargeted, 56856}, {4, 0, 0, nullptr, 56814},
        {5, 0, 0, nullptr, 56815},          {6, 0, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        editor->SSActiveTabs1_TabClick(c.main);
        editor->SSActiveTabsAuto_TabClick(c.autoSub);
        editor->SSActiveTabsTargeted_TabClick(c.targetedSub);
        OptionGroup& experiment = editor->form.getOptionGroup(ctl::grpExperiment);
        experiment.select(-1);
        if (c.option)
            editor->form.get<OptionButton>(c.option).setValue(true);
        int32_t topic = -1;
        EXPECT_EQ(editor->GetCurrentHelpTopicId(&topic), S_OK);
        EXPECT_EQ(topic, c.topic) << c.main << "/" << c.autoSub << "/" << c.targetedSub;
    }
}

TEST_F(HostInterfacesTest, NoSwitchWhileASampleRuns) {
    bindTimeSegments(*editor, 2);
    VARIANT_BOOL ready = VARIANT_TRUE;
    Bstr reason("as passed");
    ASSERT_EQ(editor->NotifyRunState(VARIANT_TRUE), S_OK);
    EXPECT_FALSE(editor->form.get<ComboBox>(ctl::comboIonSource).enabled());
    const GridModel& segments = editor->form.get<GridModel>(grid::TimeSegments);
    EXPECT_EQ(segments.column(segments.columnIndex(grid::kTimeColumn)).activation,
              CellActivation::Disabled);
    ASSERT_EQ(editor->IsReadyToSwitch(context("Tune").get(), &ready, &reason), S_OK);
    EXPECT_EQ(ready, VARIANT_FALSE);
    EXPECT_EQ(reason.str(), "Sample is running.");
    ASSERT_EQ(editor->NotifyRunState(VARIANT_FALSE), S_OK);
    reason = Bstr("as passed");
    ASSERT_EQ(editor->IsReadyToSwitch(context("Tune").get(), &ready, &reason), S_OK);
    EXPECT_EQ(ready, VARIANT_TRUE);
    EXPECT_EQ(reason.str(), "as passed");
    EXPECT_TRUE(editor->form.get<ComboBox>(ctl::comboIonSource).enabled());
    EXPECT_EQ(segments.column(segments.columnIndex(grid::kTimeColumn)).activation,
              CellActivation::AllowEdit);
    EXPECT_TRUE(traced("bRunState = False"));
}

TEST_F(HostInterfacesTest, TheActionListGrantsOrWithdrawsTheEditRight) {
    struct Case {
        std::vector<std::string> actions;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {{"MEP.VIEW", "MEP.ENABLEMSSPUI"}, false, true},
        {{"MEP.VIEW", "MEP.RUN"}, true, false},
        {{"MEP.ENABLEMSSPUI"}, false, true},
        {{}, false, false},
        {{}, true, true},
        {{"mep.enablemsspui"}, true, false},
    };
    for (const Case& c : cases) {
        editor->bCanEditMethod = c.before;
        ASSERT_EQ(editor->SetContext(context("Other", c.actions).get()), S_OK);
        EXPECT_EQ(editor->bCanEditMethod, c.after) << c.actions.size() << " " << c.before;
    }
    EXPECT_TRUE(traced("index = 1  action = MEP.ENABLEMSSPUI"));
}

TEST_F(HostInterfacesTest, AcquisitionContextBeforeABindingFails) {
    editor.reset();
    ComPtr<UserControl1> fresh = makeEditor();
    EXPECT_TRUE(FAILED(fresh->SetContext(context("Acquisition").get())));
    EXPECT_EQ(fresh->SetContext(context("Tune").get()), S_OK);
}

TEST_F(HostInterfacesTest, TheEditMenuHasFourEnabledItems) {
    Variant states;
    ASSERT_EQ(editor->UpdateEditMenu(&states), S_OK);
    ASSERT_TRUE(states.parray());
    EXPECT_EQ(states.parray()->elementCount(), 4u);
    for (int32_t i = 0; i < 4; ++i) {
        Variant item;
        const int32_t index[] = {i};
        ASSERT_EQ(states.parray()->getElement(index, item), S_OK);
        EXPECT_EQ(item, Variant(int32_t{1}));
    }
    EXPECT_EQ(editor->SelectEditMenu(3), S_OK);
    EXPECT_EQ(editor->SelectEditButton(2), S_OK);
}

TEST_F(HostInterfacesTest, IsConsistentRunsAllSixValidationsAndNeedsAllOfThem) {
    pages->answer("SourceTab_IsValid", false);
    pages->clearCalls();
    VARIANT_BOOL consistent = VARIANT_TRUE;
    ASSERT_EQ(editor->IsConsistent(&consistent), S_OK);
    EXPECT_EQ(consistent, VARIANT_FALSE);
    EXPECT_EQ(pages->calls, (std::vector<std::string>{"GeneralTab_IsValid", "CommonArea_IsValid",
                                                      "SourceTab_IsValid", "AcqTab_IsValid",
                                                      "RefMassTab_IsValid", "ChromTab_IsValid"}));
    pages->answer("SourceTab_IsValid", true);
    ASSERT_EQ(editor->IsConsistent(&consistent), S_OK);
    EXPECT_EQ(consistent, VARIANT_TRUE);
}

} // namespace
