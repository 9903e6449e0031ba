// The editor bound to the real driver without an instrument link, over the
// real method object: binding online and as an offline method editor, the
// load at the driver's current segment, the save that hands the host's
// method to the driver (which stores its values there), a save the driver
// refuses, the context switches that set the driver's view and act on the
// changes the driver reported, and the driver's own notifications: its echo
// of the current segment nested inside the editor's call, a segment moved
// from another thread, and parameter changes that mark the method.
#include <algorithm>
#include <thread>

#include "editorTestSupport.h"

namespace {

const std::string kMassRangeChanged =
    "The Mass Range, Acquisition Rate/Time are changed for the current instrument state.";
const std::string kIonSourceChanged =
    "Ion Source in General tab is changed to match the current ion source type.";

class EditorOnRealDriverTest : public RealDriverTest {
  protected:
    // The driver (offline unless told) with that many time segments, and the
    // editor bound to it, its time-segment grid showing them.
    void start(int32_t segments = 1, bool offline = true) {
        startDriver(offline);
        for (int32_t ts = 1; ts < segments; ++ts) {
            int32_t inserted = -1;
            ASSERT_EQ(setpoints->InsertTimeSegment(double(ts), &inserted), S_OK);
        }
        editor = makeEditor();
        bind(*editor);
        bindTimeSegments(*editor, segments);
        pump();
        prompts.clear();
    }
    // Runs what the driver's other threads posted to the editor's thread.
    void pump() {
        while (executor->pump() > 0) {
        }
    }
    int32_t driversSegment() {
        int32_t ts = -1;
        EXPECT_EQ(setpoints->GetCurrentTimeSegment(&ts), S_OK);
        return ts;
    }
    ViewContext driversView() {
        ViewContext view = ViewContext_Acquisition;
        EXPECT_EQ(control->get_ViewContext(&view), S_OK);
        return view;
    }
    GridModel& segments() { return editor->form.get<GridModel>(grid::TimeSegments); }
    size_t tracedCount(const std::string& text) const { return countTraced(traces, text); }
    bool applyDirty() {
        VARIANT_BOOL dirty = VARIANT_FALSE;
        EXPECT_EQ(editor->get_ApplyDirty(&dirty), S_OK);
        return dirty != VARIANT_FALSE;
    }
    bool saveDirty() {
        VARIANT_BOOL dirty = VARIANT_FALSE;
        EXPECT_EQ(editor->get_SaveDirty(&dirty), S_OK);
        return dirty != VARIANT_FALSE;
    }
};

TEST_F(EditorOnRealDriverTest, BindingOnlineOrAsAnOfflineEditorSetsTheInstrumentBoxes) {
    for (bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "online");
        pages->clearCalls();
        start(1, offline);
        EXPECT_EQ(editor->m_bOfflineMethodEditor, offline);
        EXPECT_TRUE(traced(std::string("g_QvlMSCtl.IsDDInOfflineMethodEditorMode() = ") +
                           (offline ? "1" : "0")));
        for (const char* box : ctl::kOfflineBoxes)
            EXPECT_EQ(editor->form.get<TextBox>(box).enabled(), !offline) << box;
        // Offline the scan blocks are shown, not written: their transients too.
        for (const char* box : ctl::kTransientBoxes)
            EXPECT_EQ(editor->form.get<TextBox>(box).enabled(), !offline) << box;
        // The binding labels the pages (after the start-up's calls), subscribes
        // the notifier and marks the method changed.
        const std::vector<std::string> labels = {"InitUISourceLabels", "InitUIGeneralLabels",
                                                 "InitUITOFmodeLabels", "InitUISurveyScanLabels",
                                                 "SSUltraGridChroms_Init"};
        EXPECT_NE(
            std::search(pages->calls.begin(), pages->calls.end(), labels.begin(), labels.end()),
            pages->calls.end());
        EXPECT_TRUE(traced("DeviceDriver pointer set"));
        ASSERT_TRUE(editor->m_DDNotifier);
        EXPECT_TRUE(editor->m_DDNotifier->m_pQvlMSDD());
        EXPECT_TRUE(applyDirty());
        EXPECT_TRUE(saveDirty());
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
        // A host call without a driver keeps that binding and marks the method changed.
        editor->shared().g_bApplyDirty = false;
        editor->shared().g_bSaveDirty = false;
        EXPECT_EQ(editor->SetDeviceDriver(nullptr), S_OK);
        EXPECT_EQ(prompts.texts(), std::vector<std::string>{"SetDeviceDriver:  pICIC is nothing"});
        ComPtr<IBrolDataAccess> access;
        driver.queryInterface(access);
        EXPECT_EQ(editor->m_QvlTof.get(), access.get());
        EXPECT_TRUE(editor->shared().g_QvlMSSetpoints);
        EXPECT_TRUE(applyDirty());
        EXPECT_TRUE(saveDirty());
        prompts.clear();
        stopDriver();
    }
}

TEST_F(EditorOnRealDriverTest, WithoutAHostTheEditorCreatesTheDriverThroughTheClassRegistry) {
    editor = makeEditor(); // no driver known to the instrument manager: the option steps fail
    prompts.clear();
    editor->SetZIDADeviceDriver();
    ASSERT_TRUE(editor->shared().g_QvlMSSetpoints);
    ASSERT_TRUE(editor->m_QvlTof);
    int32_t index = -1;
    EXPECT_EQ(editor->shared().g_QvlMSSetpoints->SetpointIndex(Bstr("numPts"), &index), S_OK);
    EXPECT_GE(index, 0);
    Variant objType;
    EXPECT_EQ(editor->m_QvlTof->Get(Bstr("ObjType"), -1, &objType), S_OK);
    EXPECT_EQ(CLng(objType).valueOr(0), 442);
    EXPECT_TRUE(pages->called("UpdateChromSetpoints"));
    EXPECT_FALSE(editor->m_DDNotifier);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(EditorOnRealDriverTest, LoadingReadsThePagesAtTheDriversCurrentSegment) {
    start(3);
    ASSERT_EQ(setpoints->PutCurrentTimeSegment(2), S_OK);
    pump();
    pages->clearCalls();
    ASSERT_EQ(editor->ReadFromSPIMOToUI(newMethod().get()), S_OK);
    EXPECT_EQ(editor->shared().g_CurrentTimeSegment, 2);
    const std::vector<std::string> expected = {"UpdateScanUIFromDD(2)",
                                               "UpdateUIGeneral",
                                               "UpdateUISourceSetPoints",
                                               "UpdateUISourceActuals(-999,-999)",
                                               "UpdateUIAutotMSMSmode",
                                               "UpdateUITargetMSMS",
                                               "UpdateUITOFmode",
                                               "UpdateCommonArea",
                                               "UpdateUIRefMass",
                                               "UpdateChromSetpoints",
                                               "UpdateTimeAndScanSegmentTables(False)",
                                               "EnableRefMassControls"};
    ASSERT_GE(pages->calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(pages->calls.begin(), pages->calls.begin() + 12), expected);
    EXPECT_EQ(pages->calls.back(), "ChromTab_IsValid");
    EXPECT_FALSE(applyDirty());
    EXPECT_FALSE(saveDirty());
    EXPECT_FALSE(editor->m_bReadingMethod);
    // Without the right every control but the frames is disabled at the load.
    editor->bCanEditMethod = false;
    ASSERT_EQ(editor->ReadFromSPIMOToUI(newMethod().get()), S_OK);
    EXPECT_FALSE(editor->form.get<ComboBox>(ctl::comboIonSource).enabled());
    EXPECT_TRUE(editor->form.get<Frame>(ctl::fraStopTime).enabled());
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(EditorOnRealDriverTest, SavingHandsTheMethodToTheDriverWhichStoresItsValuesThere) {
    start();
    for (bool methodChanged : {true, false}) {
        SCOPED_TRACE(methodChanged);
        const double temperature = methodChanged ? 321.0 : 287.0;
        setSetpoint("SheathGasTemp", Variant(temperature));
        ComPtr<IBrolDataAccess> method = newMethod();
        ASSERT_NE(setpoint(method.get(), "SheathGasTemp"), Variant(temperature));
        ASSERT_EQ(editor->put_ApplyDirty(VARIANT_TRUE), S_OK);
        ASSERT_EQ(editor->put_SaveDirty(methodChanged ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        pages->clearCalls();
        ASSERT_EQ(editor->WriteUISPToSPIMO(method.get()), S_OK);
        EXPECT_TRUE(pages->called("WriteChromSetpoints"));
        // The driver received the host's method as the operation's object and copied into it.
        EXPECT_EQ(setpoint(method.get(), "SheathGasTemp"), Variant(temperature));
        EXPECT_FALSE(applyDirty());
        EXPECT_EQ(saveDirty(), methodChanged); // saving leaves it
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    }
    EXPECT_TRUE(traced(" objType should be 442 = 442"));
    EXPECT_TRUE(traced("ACQO_SaveSetpoints"));
    EXPECT_TRUE(traced("Q-TOF apply dirty flag is set to be True"));
    EXPECT_TRUE(traced("Q-TOF method save dirty flag = False"));
}

TEST_F(EditorOnRealDriverTest, AMethodTheDriverCannotStoreIntoIsShownAndLeavesTheApplyFlag) {
    start();
    // The host's method answers its object type but is no method object the driver can fill.
    auto method = makeComObject<MethodAccessDouble>();
    editor->shared().g_bApplyDirty = true;
    ASSERT_EQ(editor->WriteUISPToSPIMO(method.get()), S_OK);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("Saving the values failed ", 0), 0u) << prompts.texts()[0];
    EXPECT_TRUE(editor->shared().g_bApplyDirty);
    EXPECT_TRUE(traced("Q-TOFUI Error - "));
}

TEST_F(EditorOnRealDriverTest, ContextSwitchesSetTheDriversViewAndActOnItsReportedChanges) {
    start();
    ASSERT_EQ(control->put_ViewContext(ViewContext_Tune), S_OK);
    pump();
    editor->bCanEditMethod = true;
    struct Case {
        const char* name;
        std::vector<std::string> actions;
        ViewContext view; // the driver's view afterwards
        bool canEdit;
    };
    const Case cases[] = {
        {"acquisition", {"MEP.RUN"}, ViewContext_Tune, false},
        {"Tune", {"MEP.ENABLEMSSPUI"}, ViewContext_Tune, true},
        {"Acquisition", {}, ViewContext_Acquisition, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(editor->SetContext(context(c.name, c.actions).get()), S_OK);
        pump();
        EXPECT_EQ(driversView(), c.view);
        EXPECT_EQ(editor->bCanEditMethod, c.canEdit);
    }
    EXPECT_TRUE(traced("Seen as online and switch to Acquisition mode"));
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    // Changes of the instrument state and of the ion source that the driver
    // reports are announced at the next switch to acquisition, which takes
    // the source over; the instrument state is announced until a switch to
    // tune forgets it.
    setSetpoint("numPts", Variant(50000.0));
    setSetpoint("SprayChamType", Variant(int16_t{7}));
    pump();
    EXPECT_TRUE(editor->m_bInstrumentStateChanged);
    EXPECT_TRUE(editor->m_bIonSourceChanged);
    pages->clearCalls();
    ASSERT_EQ(editor->SetContext(context("Acquisition").get()), S_OK);
    ASSERT_EQ(editor->SetContext(context("Acquisition").get()), S_OK);
    EXPECT_EQ(prompts.texts(), (std::vector<std::string>{kMassRangeChanged, kIonSourceChanged + "7",
                                                         kMassRangeChanged}));
    EXPECT_TRUE(pages->called("SetIonSource(7)"));
    EXPECT_TRUE(pages->called("UpdateUITOFmode"));
    EXPECT_TRUE(pages->called("ChromTab_IsValid"));
    EXPECT_FALSE(editor->m_bIonSourceChanged);
    ASSERT_EQ(editor->SetContext(context("Tune").get()), S_OK);
    EXPECT_FALSE(editor->m_bInstrumentStateChanged);
    EXPECT_TRUE(traced("Switch to Tune mode, reset all flags"));
    ASSERT_EQ(editor->SetContext(context("Acquisition").get()), S_OK);
    EXPECT_EQ(prompts.count(), 3u);
    EXPECT_EQ(editor->SetContext(nullptr), S_OK);
    EXPECT_TRUE(traced("Context = Nothing"));
}

TEST_F(EditorOnRealDriverTest, AContextRoundTripWithoutEditsLeavesTheMethodUnmarked) {
    start();
    ASSERT_EQ(editor->ReadFromSPIMOToUI(newMethod().get()), S_OK);
    pump();
    ASSERT_FALSE(saveDirty());
    // As the host switches: ready?, pre-set, the tune view, set; and back.
    for (const char* name : {"Tune", "Acquisition"}) {
        SCOPED_TRACE(name);
        const ComPtr<IQvlTskContextInfo> next = context(name, {"MEP.ENABLEMSSPUI"});
        VARIANT_BOOL ready = VARIANT_FALSE;
        Bstr reason;
        ASSERT_EQ(editor->IsReadyToSwitch(next.get(), &ready, &reason), S_OK);
        ASSERT_EQ(editor->PreSetContext(next.get()), S_OK);
        if (std::string(name) == "Tune") {
            ASSERT_EQ(control->put_ViewContext(ViewContext_Tune), S_OK);
        }
        ASSERT_EQ(editor->SetContext(next.get()), S_OK);
        pump();
        EXPECT_FALSE(saveDirty());
        EXPECT_FALSE(applyDirty());
    }
    EXPECT_EQ(driversView(), ViewContext_Acquisition);
}

TEST_F(EditorOnRealDriverTest, ParameterChangesTheDriverReportsMarkTheMethod) {
    start();
    struct Case {
        const char* name;
        Variant value;
        bool instrumentState;
        bool ionSource;
        int16_t sourceType;
    };
    const Case cases[] = {
        {"numPts", Variant(60000.0), true, false, 0},
        {"SprayChamType", Variant(int16_t{9}), false, true, 0},
        {"SprayChamType", Variant(int16_t{4}), false, true, 4},
        {"SheathGasFlow", Variant(9.0), false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->shared().g_bSaveDirty = false;
        editor->m_bInstrumentStateChanged = false;
        editor->m_bIonSourceChanged = false;
        editor->m_enumIonSourceType = 0;
        setSetpoint(c.name, c.value);
        pump();
        EXPECT_TRUE(editor->shared().g_bSaveDirty);
        EXPECT_EQ(editor->m_bInstrumentStateChanged, c.instrumentState);
        EXPECT_EQ(editor->m_bIonSourceChanged, c.ionSource);
        EXPECT_EQ(editor->m_enumIonSourceType, c.sourceType);
    }
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(EditorOnRealDriverTest, TheDriversEchoOfTheSegmentNestsInsideTheEditorsOwnCall) {
    start(3);
    segments().setActiveRow(0);
    segments().setSelectedRows({0});
    pages->clearCalls();
    const size_t handledBefore = tracedCount("Finished handling Notify");
    // The operator picks the third segment: the pages are written back, the
    // segment goes to the driver, whose notification of it arrives inside that call.
    ASSERT_TRUE(segments().clickRow(2));
    EXPECT_EQ(executor->pump(), 0u); // the echo ran inside the call, nothing was posted
    EXPECT_TRUE(pages->called("WriteGeneralSetPoints"));
    EXPECT_EQ(editor->shared().g_CurrentTimeSegment, 2);
    EXPECT_EQ(driversSegment(), 2);
    EXPECT_GT(tracedCount("Finished handling Notify"), handledBefore);
    EXPECT_EQ(segments().selectedRows(), std::vector<int>{2});
    EXPECT_TRUE(pages->called("UpdateScanUIFromDD(2)"));
    EXPECT_FALSE(editor->m_bDDNotificationInProgress);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(EditorOnRealDriverTest, ASegmentAnotherCallerMovesInTheDriverMovesTheGrid) {
    start(3);
    struct Case {
        const char* what;
        bool otherThread; // else on the editor's thread, nested in the caller's call
        int32_t segment;
    };
    const Case cases[] = {{"on the editor's thread", false, 2}, {"from another thread", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t before = editor->shared().g_CurrentTimeSegment;
        pages->clearCalls();
        if (c.otherThread) {
            std::thread mover(
                [&] { EXPECT_EQ(setpoints->PutCurrentTimeSegment(c.segment), S_OK); });
            mover.join();
            // Nothing ran on the driver's thread: the notification waits for the editor's.
            EXPECT_EQ(editor->shared().g_CurrentTimeSegment, before);
            pump();
        } else {
            EXPECT_EQ(setpoints->PutCurrentTimeSegment(c.segment), S_OK);
            EXPECT_EQ(executor->pump(), 0u); // handled inside the call, nothing posted
        }
        EXPECT_EQ(editor->shared().g_CurrentTimeSegment, c.segment);
        EXPECT_EQ(segments().activeRow(), c.segment);
        EXPECT_EQ(segments().selectedRows(), std::vector<int>{c.segment});
        // The move came from the driver: nothing is written back to it.
        EXPECT_FALSE(pages->called("WriteGeneralSetPoints"));
        EXPECT_TRUE(pages->called("UpdateScanUIFromDD(" + std::to_string(c.segment) + ")"));
        EXPECT_EQ(driversSegment(), c.segment);
        EXPECT_FALSE(editor->m_bDDNotificationInProgress);
    }
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

} // namespace
