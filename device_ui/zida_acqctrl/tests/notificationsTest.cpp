// Notifications through the notifier into the control that the real driver
// cannot raise (realDriverTest.cpp has those it raises itself): current
// segments that move nothing, parameter changes of another segment or
// without a value, locations that change nothing, actual read-backs, handler
// errors; the time-segment grid's selection handlers, the refresh timer's
// pending grid message and a new binding's subscription.
#include "editorTestSupport.h"

namespace {

class NotificationsTest : public EditorTest {
  protected:
    void SetUp() override {
        editor = makeEditor();
        bind(*editor);
        bindTimeSegments(*editor, 3);
        segments().setActiveRow(0);
        segments().setSelectedRows({0});
        prompts.clear();
        pages->clearCalls();
        editor->shared().g_bSaveDirty = false;
    }
    void notify(const std::string& location, const Variant& value) {
        ASSERT_EQ(driver->notify(location, value), S_OK);
    }
    GridModel& segments() { return editor->form.get<GridModel>(grid::TimeSegments); }
    ComPtr<UserControl1> editor;
};

TEST_F(NotificationsTest, AClickedRowWritesThePagesBackUnlessItsStartTimeIsInvalid) {
    const int timeColumn = segments().columnIndex(grid::kTimeColumn);
    struct Case {
        const char* what;
        bool invalidStartTime;
        bool moves;
    };
    const Case cases[] = {{"a valid row", false, true},
                          {"a start time painted invalid", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        segments().setActiveRow(0);
        segments().setSelectedRows({0});
        editor->shared().g_CurrentTimeSegment = 0;
        driver->currentSegmentsPut.clear();
        pages->clearCalls();
        segments().setCellBackColor(1, timeColumn,
                                    c.invalidStartTime ? kColorInvalid : kColorWindow);
        EXPECT_TRUE(segments().clickRow(1));
        EXPECT_EQ(pages->called("WriteGeneralSetPoints"), c.moves);
        EXPECT_EQ(editor->shared().g_CurrentTimeSegment, c.moves ? 1 : 0);
        EXPECT_EQ(driver->currentSegmentsPut,
                  c.moves ? std::vector<int32_t>{1} : std::vector<int32_t>{});
    }
    // Pages that are not consistent veto the change: the old row stays active and selected.
    segments().setActiveRow(0);
    segments().setSelectedRows({0});
    editor->shared().g_CurrentTimeSegment = 0;
    pages->answer("AcqTab_IsValid", false);
    EXPECT_FALSE(segments().clickRow(2));
    EXPECT_EQ(segments().activeRow(), 0);
    EXPECT_EQ(segments().selectedRows(), std::vector<int>{0});
    EXPECT_EQ(editor->shared().g_CurrentTimeSegment, 0);
}

TEST_F(NotificationsTest, CurrentSegmentCasesThatMoveNothing) {
    struct Case {
        const char* what;
        Variant value;
        bool editing;
        const char* message; // null: none
    };
    const Case cases[] = {
        {"the segment shown", Variant(0.0), false, nullptr},
        {"empty", Variant(), false, nullptr},
        {"text", Variant("two"), false, nullptr},
        {"while a segment is added", Variant(1.0), true, nullptr},
        {"beyond the table", Variant(5.0), false,
         "The time segment index from device driver is not valid: 5"},
        {"below 0", Variant(-1.0), false,
         "The time segment index from device driver is not valid: -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.clear();
        segments().setActiveRow(0);
        segments().setSelectedRows({0});
        editor->m_bAddingTimeSegment = c.editing;
        notify("CurrentTimeSegment", c.value);
        editor->m_bAddingTimeSegment = false;
        EXPECT_EQ(editor->shared().g_CurrentTimeSegment, 0);
        EXPECT_EQ(segments().activeRow(), 0);
        EXPECT_TRUE(driver->currentSegmentsPut.empty());
        EXPECT_FALSE(editor->m_bDDNotificationInProgress);
        if (c.message) {
            EXPECT_EQ(prompts.texts(), std::vector<std::string>{c.message});
            EXPECT_TRUE(segments().selectedRows().empty()); // active but unselected
        } else {
            EXPECT_EQ(prompts.count(), 0u);
            EXPECT_EQ(segments().selectedRows(), std::vector<int>{0});
        }
    }
}

TEST_F(NotificationsTest, ParameterChangesTheRealDriverDoesNotSend) {
    struct Case {
        const char* what;
        const char* setpoint;
        const char* segments; // the location's time and scan segment
        Variant value;
        bool instrumentState;
        bool ionSource;
        int16_t sourceType; // 4 before
    };
    const Case cases[] = {
        // The time segment plays no part.
        {"numPts in time segment 1", "numPts", ",1,0)", Variant(1000.0), true, false, 4},
        {"an ion source without a value", "SprayChamType", ",0,0)", Variant(), false, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor->shared().g_bSaveDirty = false;
        editor->m_bInstrumentStateChanged = false;
        editor->m_bIonSourceChanged = false;
        editor->m_enumIonSourceType = 4;
        notify("ParameterValueFromIndex(" + std::to_string(indexOf(c.setpoint)) + c.segments,
               c.value);
        EXPECT_TRUE(editor->shared().g_bSaveDirty);
        EXPECT_EQ(editor->m_bInstrumentStateChanged, c.instrumentState);
        EXPECT_EQ(editor->m_bIonSourceChanged, c.ionSource);
        EXPECT_EQ(editor->m_enumIonSourceType, c.sourceType);
    }
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(NotificationsTest, LocationsThatChangeNothing) {
    for (const char* location :
         {"ParameterValueFromIndex", "NontimeParameterValueFromIndex(3,0,0)",
          "REG[CONFIGURATION].OBJ[1].NDR[COMPONENTSN]", "", "NonscanActualsValueFromIndex("}) {
        notify(location, Variant(1.0));
        EXPECT_FALSE(editor->shared().g_bSaveDirty) << location;
    }
    EXPECT_TRUE(pages->calls.empty());
    EXPECT_EQ(editor->m_DDNotifier->NotifyExchanged(1, Bstr("OldMethod"), Bstr("NewMethod")), S_OK);
    EXPECT_FALSE(editor->shared().g_bSaveDirty);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(NotificationsTest, ActualReadBacksReachTheSourcePage) {
    notify("NonscanActualsValueFromIndex(3)", Variant(2.5));
    notify("NonscanActualsValueFromIndex(3)", Variant());
    notify("NonscanActualsValueFromIndex()", Variant(7.0));
    EXPECT_EQ(pages->calls, (std::vector<std::string>{"UpdateUISourceActuals(3,2.5)",
                                                      "UpdateUISourceActuals(0,7)"}));
}

TEST_F(NotificationsTest, AHandlerErrorIsShownAndClearsTheFlag) {
    pages->failWith("UpdateUISourceActuals(3,1)", VbError(5, "no such label"));
    notify("NonscanActualsValueFromIndex(3)", Variant(1.0));
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"UI Error -no such label"});
    EXPECT_TRUE(traced("no such label 5"));
    EXPECT_FALSE(editor->m_bDDNotificationInProgress);
    pages->failWith("UpdateUITOFmode", VbError(13, "Type mismatch"));
    notify("CurrentTimeSegment", Variant(1.0));
    EXPECT_EQ(prompts.texts().back(), "UI Error -Type mismatch");
    EXPECT_FALSE(editor->m_bDDNotificationInProgress);
}

TEST_F(NotificationsTest, APendingGridMessageShowsOnceAtTheNextTick) {
    EXPECT_EQ(editor->GridRefreshTimer->interval(), 500);
    EXPECT_TRUE(editor->GridRefreshTimer->running());
    auto& timer = dynamic_cast<ManualTimer&>(*editor->GridRefreshTimer);
    std::vector<std::unique_ptr<RedrawCounter>> redraws;
    for (const char* name : grid::kRedrawOrder)
        redraws.push_back(std::make_unique<RedrawCounter>(editor->form.get<GridModel>(name)));
    editor->m_strGridErrorMessage = "Invalid input for time segment table.";
    EXPECT_EQ(prompts.count(), 0u);
    ASSERT_TRUE(timer.tick());
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Invalid input for time segment table."});
    EXPECT_TRUE(editor->m_strGridErrorMessage.empty());
    ASSERT_TRUE(timer.tick());
    EXPECT_EQ(prompts.count(), 1u);
    for (size_t i = 0; i < redraws.size(); ++i)
        EXPECT_EQ(redraws[i]->count, 2) << grid::kRedrawOrder[i];
}

TEST_F(NotificationsTest, ANewBindingEndsTheOldSubscription) {
    const size_t sinks = driver->sinkCount();
    ComPtr<clsDDNotifier> first = editor->m_DDNotifier;
    bind(*editor);
    EXPECT_NE(editor->m_DDNotifier.get(), first.get());
    EXPECT_FALSE(first->m_pQvlMSDD());
    notify("CurrentTimeSegment", Variant(1.0));
    EXPECT_EQ(tracedCount("Finished handling Notify"), 2u); // the new one only, and its echo
    EXPECT_EQ(driver->sinkCount(), sinks);
}

} // namespace
