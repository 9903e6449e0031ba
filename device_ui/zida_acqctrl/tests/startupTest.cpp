// Start-up of the editor for each instrument type and polarity option set,
// the hidden developer tab and its chord, failing start-up steps, teardown
// and the key relay.
#include "editorTestSupport.h"
#include "scanPages/scanSourceControls.h"

namespace {

using Options = std::vector<std::string>;

struct StartupCase {
    const char* type;
    Options options;
    const char* polarityCaption;
    bool fastPolarityShown;
    bool modeSelectorShown; // "Mode:", the three options, the MS/MS storage half
    bool collisionEnergyRowShown;
    const char* refNebulizerCall; // null: not called
};

class StartupTest : public EditorTest {};

TEST_F(StartupTest, InstrumentTypeAndPolarityOptionsShapeTheForm) {
    const Options scanAndSeg{"4Ghz", "Polarity (seg)", "Polarity (scan)"};
    const Options segOnly{"4Ghz", "Polarity (seg)"};
    const Options none{"4Ghz"};
    const StartupCase cases[] = {
        {"ZIRI", scanAndSeg, "Ion Polarity (Seg)", true, true, true,
         "ShowRefNebulizerFields(True)"},
        {"ZIRI", segOnly, "Ion Polarity (Scan)", false, true, true, "ShowRefNebulizerFields(True)"},
        {"ZIRI", none, "Ion Polarity", false, true, true, "ShowRefNebulizerFields(True)"},
        {"TOF", scanAndSeg, "Ion Polarity (Seg)", true, false, false,
         "ShowRefNebulizerFields(False)"},
        {"TOF", segOnly, "Ion Polarity (Scan)", false, false, false,
         "ShowRefNebulizerFields(False)"},
        {"TOF", {"HalvikTOF"}, "Ion Polarity", false, false, false, "ShowRefNebulizerFields(True)"},
        {"QQQ", scanAndSeg, "Ion Polarity (Seg)", true, true, true, nullptr},
        {"QQQ", none, "Ion Polarity", false, true, true, nullptr},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.polarityCaption);
        ScopedSetting type("QTOF_INSTRUMENT_TYPE", c.type);
        driver->msOptions = c.options;
        pages->clearCalls();
        ComPtr<UserControl1> editor = makeEditor();
        Form& form = editor->form;
        EXPECT_EQ(form.get<Frame>(ctl::fraGeneralPolarity).caption(), c.polarityCaption);
        EXPECT_EQ(form.get<Frame>(ctl::fraIonPolarity).caption(), "Ion Polarity");
        EXPECT_EQ(form.get<CheckBox>(ctl::chkFastPolarity).visible(), c.fastPolarityShown);
        for (const char* name : {ctl::lblMode, ctl::lineMode, ctl::optMS, ctl::optTargeted,
                                 ctl::optAuto, ctl::lblStorageMSMS, ctl::lblAbsThreshold,
                                 ctl::lblRelThreshold, ctl::txtAbsThresholdMSMS,
                                 ctl::txtRelThresholdMSMS, ctl::lineStorage1, ctl::lineStorage2})
            EXPECT_EQ(form.get<Control>(name).visible(), c.modeSelectorShown) << name;
        EXPECT_EQ(form.get<OptionButton>(ctl::optAuto).enabled(), c.modeSelectorShown);
        for (const char* name :
             {ctl::lblCollisionEnergy, ctl::txtCollisionEnergy, ctl::lblCollisionEnergyUnit})
            EXPECT_EQ(form.get<Control>(name).visible(), c.collisionEnergyRowShown) << name;
        if (c.refNebulizerCall)
            EXPECT_TRUE(pages->called(c.refNebulizerCall));
        else
            EXPECT_FALSE(pages->called("ShowRefNebulizerFields(True)") ||
                         pages->called("ShowRefNebulizerFields(False)"));
        EXPECT_EQ(form.get<TabStrip>(ctl::tabMode).selectedTab(), 1);
        EXPECT_FALSE(form.get<TabStrip>(ctl::tabMain).tabVisible(kDeveloperTab));
        EXPECT_EQ(editor->m_bPolarityScanOption, c.fastPolarityShown);
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    }
}

TEST_F(StartupTest, StartUpBuildsTheGridsBindsTheTablesAndLeavesTheMethodClean) {
    ComPtr<UserControl1> editor = makeEditor();
    const std::vector<std::string> expected = {
        "ResetChargeStateLists",
        "InitializeSSUltraGrid1_AutoMSMS",
        "InitializeSSUltraGrid1_TargetMSMS",
        "InitializeSSUltraGrid1_CE2",
        "InitializeSSUltraGrid1_TargetCE2",
        "InitializeSSUltraGrid_InExMassList",
        "InitializeSSUltraGrid_ReferenceMass",
        "InitializeSSUltraGrid_DEParams",
        "InitializeSSUltraGrid1_AutoFixedCEs",
        "InitializeSSUltraGrid1_TargetFixedCEs",
        "InitializeSSUltraGrid1_SlopeOffsets(SSUltraGrid1_AutoSlopeOffsets)",
        "InitializeSSUltraGrid1_SlopeOffsets(SSUltraGrid1_TargetSlopeOffsets)",
        "InitializeSSUltraGrid_TimeSegments",
        "ShowRefNebulizerFields(True)",
        "init_CE2Plot",
        "OptCE2_Click(0)",
        "TargetOptCE2_Click(0)"};
    EXPECT_EQ(pages->calls, expected);
    const Form& form = editor->form;
    const auto table = [&](const char* name) { return form.get<GridModel>(name).dataSource(); };
    EXPECT_FALSE(form.get<GridModel>(grid::CE2).enabled());
    EXPECT_FALSE(form.get<GridModel>(grid::TargetCE2).enabled());
    ASSERT_TRUE(table(grid::InExMassList));
    EXPECT_EQ(table(grid::InExMassList)->field(1).name, "End m/z");
    EXPECT_EQ(form.get<GridModel>(grid::InExMassList).column(1).key, "End m/z");
    EXPECT_TRUE(table(grid::InExMassList)->isOpen());
    EXPECT_EQ(table(grid::InExMassList)->lockType(), adLockOptimistic);
    ASSERT_TRUE(table(grid::CE2) && table(grid::TargetCE2));
    EXPECT_NE(table(grid::CE2), table(grid::TargetCE2));
    EXPECT_EQ(table(grid::ReferenceMass)->field(0).type, adBoolean);
    const ComboBox& isoWidth = form.get<ComboBox>(ctl::comboAutoDefIsoWidth);
    std::vector<std::string> items;
    for (int i = 0; i < isoWidth.listCount(); ++i)
        items.push_back(isoWidth.list(i));
    EXPECT_EQ(items,
              (std::vector<std::string>{"Wide (~9 m/z)", "Medium (~4 m/z)", "Narrow (~1.3 m/z)"}));
    EXPECT_EQ(isoWidth.listIndex(), 1);
    EXPECT_EQ(form.get<ComboBox>(ctl::comboTargetDefIsoWidth).text(), "Medium (~4 m/z)");
    EXPECT_EQ(form.get<ComboBox>(ctl::comboMultimodeSource).text(), "ESI");
    EXPECT_EQ(editor->m_dAutoDefDeltaMass, 5.0);
    EXPECT_EQ(editor->m_lTargetDefCharge, 1);
    EXPECT_FALSE(editor->m_LastTextFileFolder.empty());
    // GetRecordSet marked the method changed; the last step clears it again.
    EXPECT_FALSE(editor->shared().g_bApplyDirty);
    EXPECT_FALSE(editor->shared().g_bSaveDirty);
    EXPECT_TRUE(traced("vavode_Acq"));
    EXPECT_TRUE(traced("UserControl_Initialize"));
}

TEST_F(StartupTest, AFailingStepIsTracedShownAndSkipped) {
    pages->failWith("InitializeSSUltraGrid1_CE2", VbError(1004, "grid layout failed"));
    ComPtr<UserControl1> editor = makeEditor();
    EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"grid layout failed"}));
    EXPECT_TRUE(traced("Q-TOFUI Error - grid layout failed\t1004"));
    // The rest of that step is skipped, the later steps run.
    EXPECT_FALSE(pages->called("InitializeSSUltraGrid1_TargetCE2"));
    EXPECT_TRUE(pages->called("init_CE2Plot"));
    EXPECT_FALSE(editor->form.get<TabStrip>(ctl::tabMain).tabVisible(kDeveloperTab));
}

TEST_F(StartupTest, WithoutADriverTheOptionStepsFailAndStartUpGoesOn) {
    registration.reset();
    ComPtr<UserControl1> editor = makeEditor();
    // Steps 6 and 7 each ask for the options and fail.
    EXPECT_EQ(prompts.count(), 2u);
    EXPECT_TRUE(traced("p_objIM Is Nothing") || traced("Q-TOFUI Error - Object variable"));
    EXPECT_FALSE(editor->m_bPolarityScanOption);
    EXPECT_TRUE(pages->called("TargetOptCE2_Click(0)"));
}

TEST_F(StartupTest, TheDeveloperChordShowsAndHidesTheDeveloperTab) {
    ComPtr<UserControl1> editor = makeEditor();
    Form& form = editor->form;
    TabStrip& main = form.get<TabStrip>(ctl::tabMain);
    ASSERT_TRUE(main.selectTab(3));
    // The mouse-ups arrive as a view raises them on the status strip's models.
    const auto mouseUp = [&](const char* name, int shift) {
        form.get<Control>(name).raiseMouseUp({kLeftButton, shift, 1.0f, 1.0f});
    };
    for (int shift : {0, kShiftMask, kCtrlMask, kAltMask, kShiftMask | kCtrlMask,
                      kCtrlMask | kAltMask, kShiftMask | kAltMask}) {
        mouseUp(ctl::lblLCStream, shift);
        EXPECT_FALSE(main.tabVisible(kDeveloperTab)) << shift;
        EXPECT_EQ(main.selectedTab(), 3) << shift;
    }
    mouseUp(ctl::lblLCStream, kDeveloperChord);
    EXPECT_TRUE(main.tabVisible(kDeveloperTab));
    EXPECT_EQ(main.selectedTab(), kDeveloperTab);
    EXPECT_EQ(editor->shared().g_SelectedMainTab, kDeveloperTab);
    mouseUp(ctl::fraLCStream, kShiftMask);
    EXPECT_TRUE(main.tabVisible(kDeveloperTab));
    mouseUp(ctl::fraLCStream, kDeveloperChord);
    EXPECT_FALSE(main.tabVisible(kDeveloperTab));
    EXPECT_EQ(main.selectedTab(), kGeneralTab);
    // Every label and frame of the strip answers the chord.
    for (const char* label : ctl::kStatusLabels) {
        mouseUp(label, kDeveloperChord);
        EXPECT_TRUE(main.tabVisible(kDeveloperTab)) << label;
        mouseUp(ctl::fraIonPolarity, kDeveloperChord);
    }
    for (const char* frame : ctl::kStatusFrames) {
        mouseUp(ctl::lblIonPolarity, kDeveloperChord);
        mouseUp(frame, kDeveloperChord);
        EXPECT_FALSE(main.tabVisible(kDeveloperTab)) << frame;
    }
}

TEST_F(StartupTest, TabClicksAreTrackedOnlyWhenTheSelectionChanges) {
    ComPtr<UserControl1> editor = makeEditor();
    EditorThreadState& s = editor->shared();
    struct Case {
        const char* strip;
        int32_t EditorThreadState::*index;
    };
    const Case cases[] = {{ctl::tabMain, &EditorThreadState::g_SelectedMainTab},
                          {ctl::tabAuto, &EditorThreadState::g_SelectedAutoSubTab},
                          {ctl::tabTargeted, &EditorThreadState::g_SelectedTargetedSubTab}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strip);
        TabStrip& strip = editor->form.get<TabStrip>(c.strip);
        EXPECT_EQ(s.*c.index, 0); // no click yet
        ASSERT_TRUE(strip.selectTab(3));
        EXPECT_EQ(s.*c.index, 3);
        // Selecting the selected tab again is no click: a value stored meanwhile stays.
        s.*c.index = 0;
        ASSERT_TRUE(strip.selectTab(3));
        EXPECT_EQ(s.*c.index, 0);
        ASSERT_TRUE(strip.selectTab(2));
        EXPECT_EQ(s.*c.index, 2);
    }
    // The hidden developer tab cannot be chosen.
    EXPECT_FALSE(editor->form.get<TabStrip>(ctl::tabMain).selectTab(kDeveloperTab));
    EXPECT_EQ(s.g_SelectedMainTab, 2);
}

TEST_F(StartupTest, TheEditRightWalksEveryControlButFramesTabStripsAndLines) {
    ComPtr<UserControl1> editor = makeEditor();
    Form& form = editor->form;
    form.get<Frame>(ctl::fraStopTime).setEnabled(false);
    for (bool canEdit : {false, true}) {
        SCOPED_TRACE(canEdit);
        editor->MethodEditPrivilege(canEdit);
        for (Control* c : form.controls()) {
            switch (c->kind()) {
            case ControlKind::Frame:
                EXPECT_EQ(c->enabled(), c->name() != ctl::fraStopTime) << c->name();
                break;
            case ControlKind::TabStrip:
            case ControlKind::Line:
                EXPECT_TRUE(c->enabled()) << c->name();
                break;
            default:
                EXPECT_EQ(c->enabled(), canEdit) << c->name();
            }
        }
    }
    EXPECT_TRUE(traced("bCanEdit = False"));
}

TEST_F(StartupTest, KeyPressesReachTheHostWhichMayChangeTheKey) {
    ComPtr<UserControl1> editor = makeEditor();
    std::vector<int16_t> seen;
    editor->OnKeyPress.push_back([&](int16_t& key) {
        seen.push_back(key);
        key = 0;
    });
    int16_t key = 'a';
    editor->UserControl_KeyPress(key);
    EXPECT_EQ(seen, std::vector<int16_t>{'a'});
    EXPECT_EQ(key, 0);
    editor->OnKeyPress.push_back([](int16_t&) { throw VbError(5, "bad key"); });
    editor->UserControl_KeyPress(key);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Error in UserControl_KeyPress - bad key"});
    EXPECT_TRUE(traced("Error in UserControl_KeyPress - 5 - bad key"));
}

TEST_F(StartupTest, AfterTeardownWriteAllUItoDDWritesNothingAndReportsNothing) {
    ComPtr<UserControl1> editor = makeEditor();
    bind(*editor);
    editor->UserControl_Terminate();
    pages->clearCalls();
    EXPECT_NO_THROW(editor->WriteAllUItoDD());
    EXPECT_TRUE(pages->calls.empty());
    EXPECT_FALSE(editor->shared().g_QvlMSSetpoints);
    EXPECT_FALSE(editor->m_DDNotifier);
    EXPECT_FALSE(editor->form.get<GridModel>(grid::ReferenceMass).dataSource());
}

} // namespace
