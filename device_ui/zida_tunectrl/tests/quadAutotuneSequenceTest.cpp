// The panel's quadrupole tunes over the simulated driver: the quad autotune
// sequence with scripted module calibrations and server tunes (the order of
// its steps, which failure says what, the skip preferences, the Lens 2
// table enables kept and put back), its warning, preparation, restoration
// and status log at a fixed clock; the server's Quad AMU and Lens 2 tunes on
// a scripted server (statuses raised from a thread of its own, as the
// server does) and the Lens 2 results written; the Quad tab's checks and
// buttons; the launch of "Quad Tune" to its completion box.
#include <filesystem>
#include <thread>

#include "QuadTune.h"
#include "QvlTskMTCalc.h"
#include "TofCalibrator.h"
#include "colours.h"
#include "quadTuneSupport.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

namespace sp = SetpointIndexes;

constexpr const char* kCrLf = "\r\n";

// The autotune server as the Quad AMU and Lens 2 tunes use it: each
// StartAutotune records its type and raises the script's statuses from a
// thread of its own; SetLens2Info answers `accept` and keeps what it was
// handed; GetLens2Results hands out `results`.
class ScriptedQuadServer : public ComObjectRoot,
                           public _IAutotune,
                           public IConnectionPointContainer {
  public:
    using Interfaces = ComInterfaces<ComInterface<_IAutotune>, ComInterface<IDispatch, _IAutotune>,
                                     ComInterface<IConnectionPointContainer>>;
    std::vector<std::pair<int32_t, std::string>> script;
    std::vector<int32_t> started;
    bool accept = true;
    std::vector<bool> lens2Kinds; // bLens2RF of each SetLens2Info
    QuadLens2RFParams params;
    typeLens2TuneResult results;
    int fetched = 0;

    HRESULT get_m_EnableAAAMode(bool*) override { return S_OK; }
    HRESULT put_m_EnableAAAMode(bool*) override { return S_OK; }
    HRESULT get_m_UserHasAborted(bool*) override { return S_OK; }
    HRESULT put_m_UserHasAborted(bool*) override { return S_OK; }
    HRESULT StartAutotune(int32_t* type, bool*, Variant) override {
        started.push_back(*type);
        std::thread server([this] {
            for (auto [code, message] : script)
                events_.raise([code, message](__IAutotune& sink) {
                    int32_t raised = code;
                    Bstr text(message);
                    return sink.newAutotuneStatus(&raised, &text);
                });
        });
        server.join();
        return S_OK;
    }
    HRESULT ToggleAbundanceReductionTechnologyIfNecessary(bool*, Variant*) override { return S_OK; }
    HRESULT CalibrateTOFMassAxisInBothPolarities(bool*) override { return S_OK; }
    HRESULT ReportNewAutotuneStatus(int32_t, Bstr) override { return S_OK; }
    HRESULT SetLens2Info(QuadLens2RFParams* p, typeLens2TuneResult*, bool* rf, bool* ok) override {
        params = *p;
        lens2Kinds.push_back(*rf);
        *ok = accept;
        return S_OK;
    }
    HRESULT GetLens2Results(typeLens2TuneResult* out, bool* ok) override {
        ++fetched;
        *out = results;
        *ok = true;
        return S_OK;
    }
    HRESULT GetMaxResolutionSetpointValues(double*, double*, bool* ok) override {
        *ok = false;
        return S_OK;
    }
    HRESULT AutotuneTestInterface_Initialize(int32_t*, bool*) override { return S_OK; }
    HRESULT AutotuneTestInterface_ShowUI() override { return S_OK; }
    HRESULT AutotuneTestInterface_GetInstrumentState(Bstr*) override { return S_OK; }
    HRESULT AutotuneTestInterface_WaitForInstrumentReadyState(Bstr*) override { return S_OK; }
    HRESULT AutotuneTestInterface_CheckAbundance() override { return S_OK; }
    HRESULT AutotuneTestInterface_CloseAutotune() override { return S_OK; }
    HRESULT EnumConnectionPoints(void**) { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, events_);
    }

  private:
    ConnectionPoint<__IAutotune> events_{static_cast<_IAutotune&>(*this), objectLock()};
};

// The mass-axis calibration after a quad tune: every one succeeds.
class PassingCalibrator : public ComObjectRoot,
                          public _TofCalibrator,
                          public IConnectionPointContainer {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_TofCalibrator>, ComInterface<IDispatch, _TofCalibrator>,
                      ComInterface<IConnectionPointContainer>>;
    int calibrations = 0;
    HRESULT WriteDataToSpotFireLog() override { return S_OK; }
    HRESULT TestNewStuff() override { return S_OK; }
    HRESULT GetAveragedTimesForCalibration(const Variant&, int16_t*, bool*, double*,
                                           Variant*) override {
        return S_OK;
    }
    HRESULT calibrateTOFMassAxis(int16_t*, const Variant&, Variant*, bool*, bool*, bool*, double*,
                                 double*, IQvlTskMTCalc** result) override {
        ++calibrations;
        *result = makeComObject<CQvlTskMTCalc>().detach();
        return S_OK;
    }
    HRESULT EnumConnectionPoints(void**) { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, events_);
    }

  private:
    ConnectionPoint<__TofCalibrator> events_{static_cast<_TofCalibrator&>(*this), objectLock()};
};

// The simulated time with the wall clock held at one moment.
class HeldLocalTime : public TuneTimeSource {
  public:
    HeldLocalTime(TuneTimeSource& inner, TuneLocalTime at) : inner_(inner), at_(at) {}
    void pause(uint32_t milliseconds, TunePauseKind kind) override {
        inner_.pause(milliseconds, kind);
    }
    TuneLocalTime localTime() const override { return at_; }

  private:
    TuneTimeSource& inner_;
    TuneLocalTime at_;
};

// A failing step of the scripted sequence, by name.
enum class Step { None, Calibration, QuadAMU, Lens2RF, Lens2DC, Final };

class QuadTuneSequenceTest : public TunePanelTest {
  protected:
    QuadTuneSequenceTest() {
        EXPECT_EQ(driver.status(), S_OK);
        std::filesystem::copy(QTOF_SHIPPED_TUNE_FOLDER, folder(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::skip_existing);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                          {"EnableTuneUIDuringAutotune", "No"},
                          {"WaitForReady_SkipAll", "Yes"}});
        panel = createPanel();
        // The ion source the quad parameters are read for.
        ComboBox& source = panel->form.get<ComboBox>("SelectSourceType");
        source.clear();
        source.addItem("ESI", 0, -1);
        source.setListIndex(0);
        panel->InitProfileMassListCombos();
        scriptSteps();
        prompts.clear();
    }
    // Every step recorded; `failing` answers false, the others true. The
    // first calibration may turn a normal tune into an initial one.
    void scriptSteps() {
        QuadTuneSequenceSteps& s = panel->m_quadTuneSteps;
        s.quadAutoCalibrate = [this](bool& initial, QuadCalResult&) {
            // The final calibration runs after its status line.
            const bool first = !finalStarted();
            calls.push_back(initial ? "calibrate initial" : "calibrate");
            if (first && turnInitial)
                initial = true;
            const Step self = first ? Step::Calibration : Step::Final;
            return failing != self;
        };
        s.quadCheckTune = [this](const std::vector<int32_t>& widths) {
            std::string text = "check";
            for (int32_t w : widths)
                text += " " + std::to_string(w);
            calls.push_back(text);
            supportedDuringCheck = panel->ThisQuadTuneSupportsThisSource("pos", "ESI");
            if (abortCheck)
                panel->quadTune().QuadTuneAbortRequested = true;
            return checkRuns;
        };
        s.optimizeQuadAMU = [this] {
            calls.push_back("quad AMU");
            return failing != Step::QuadAMU;
        };
        s.runLens2Autotune = [this](typeLens2TuneResult& r, bool rf) {
            calls.push_back(rf ? "lens2 RF" : "lens2 DC");
            r.lens2RFPhase = 12.5;
            r.masses = {118.0863, 622.0290};
            r.lens2RFValues = {41.25, 0.5};
            r.lens2DCValues = {-3.0, 7.75};
            return failing != (rf ? Step::Lens2RF : Step::Lens2DC);
        };
    }
    bool finalStarted() const {
        return statusWindow().find("Performing final Quad Calibration...") != std::string::npos;
    }
    std::string statusWindow() const {
        return panel->form.get<TextBox>("txtAutotuneStatus").text();
    }
    // The sequence run as the launch runs it; its error, if any.
    std::optional<VbError> perform(bool initial, bool check, std::string result = "") {
        bInitial = initial;
        bool checkFlag = check;
        sResult = std::move(result);
        try {
            panel->PerformRequestedQuadTune(bInitial, checkFlag, lens2, sResult);
            return std::nullopt;
        } catch (const VbError& error) {
            return error;
        }
    }
    double setpoint(int32_t index) { return driver.setpointValue(index); }
    // A switch setpoint (Boolean in the driver) as 0 or 1, and put so.
    double on(int32_t index) { return setpoint(index) != 0.0 ? 1.0 : 0.0; }
    void putSwitch(int32_t index, bool value) {
        ASSERT_EQ(driver.putSetpoint(index, Variant::fromBool(value)), S_OK);
    }
    std::string callText() const {
        std::string text;
        for (const std::string& c : calls)
            text += (text.empty() ? "" : ", ") + c;
        return text;
    }
    bool endsWith(const std::string& text, const std::string& end) const {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    ComPtr<ScriptedQuadServer> server = makeComObject<ScriptedQuadServer>();
    ScopedClassRegistration serverClass{
        ClassInfo{CLSID_IAutotune, kProgId_IAutotune, "", "scripted autotune", "Apartment"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(
            ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<_IAutotune*>(server.get())))))};
    std::vector<std::string> calls;
    Step failing = Step::None;
    bool turnInitial = false;
    bool checkRuns = true;
    bool abortCheck = false;
    bool supportedDuringCheck = false;
    bool bInitial = false;
    std::string sResult;
    typeLens2TuneResult lens2;
};

TEST_F(QuadTuneSequenceTest, TheCheckTuneRunsOnlyTheModulesCheckOfWideMediumNarrow) {
    ASSERT_TRUE(panel);
    struct Row {
        bool runs, abort;
        const char* result;
    };
    const Row rows[] = {{true, false, "Check Quad Tune completed successfully."},
                        {false, true, "Check Quad Tune was aborted."},
                        {false, false, "QuadCheckTune failed."}};
    for (const Row& row : rows) {
        calls.clear();
        checkRuns = row.runs;
        abortCheck = row.abort;
        std::filesystem::remove(folder() + "Autotune.tun");
        const TraceMark mark;
        EXPECT_FALSE(perform(false, true, "before"));
        EXPECT_EQ(callText(), "check 2 1 0");
        EXPECT_EQ(sResult, row.result);
        EXPECT_EQ(mark.count("> SaveTuneFile"), 0u);
        EXPECT_EQ(mark.count("> SetLens2RFForQuadTuning"), 0u);
        // Every source may be tuned while the check runs, and only then.
        EXPECT_TRUE(supportedDuringCheck);
        EXPECT_FALSE(panel->m_bQuadCheckTuneRunning);
    }
}

TEST_F(QuadTuneSequenceTest, AQuadAutotuneRunsItsStepsInOrderAndTheFailedOneSaysSo) {
    ASSERT_TRUE(panel);
    const std::string all = "calibrate, quad AMU, lens2 RF, lens2 DC, calibrate";
    struct Row {
        Step failing;
        const char* calls;
        const char* endOfResult; // the whole result text when nothing failed
        const char* lastStatus;
        size_t calibrantPutBack; // by the step and by the handler
    };
    const Row rows[] = {
        {Step::None, all.c_str(),
         "Quad Calibration completed successfully.\r\nLens 2 RF tuning completed successfully.",
         "\r\nFinal Quad Calibration Complete", 0},
        {Step::Calibration, "calibrate",
         "caller\r\nQuad Calibration did not successfully complete.", "", 2},
        {Step::QuadAMU, "calibrate, quad AMU",
         "Quad Calibration completed successfully.\r\nQuadAMU failed", "\r\nQuadAMU failed", 1},
        {Step::Lens2RF, "calibrate, quad AMU, lens2 RF",
         "\r\nLens2 RF tuning did not successfully complete.", "Lens2RF automatization failed.", 2},
        {Step::Lens2DC, "calibrate, quad AMU, lens2 RF, lens2 DC",
         "\r\nLens2 DC tuning did not successfully complete.", "Lens2DC automatization failed.", 2},
        {Step::Final, all.c_str(),
         "Lens 2 RF tuning completed successfully.\r\nFinal Quad Calibration failed. "
         "\r\n\r\nQuad Autotune did not successfully complete.",
         "\r\nFinal Quad Calibration Failed", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.calls);
        calls.clear();
        failing = row.failing;
        panel->form.get<TextBox>("txtAutotuneStatus").setText("");
        std::filesystem::remove(folder() + "Autotune.tun");
        const TraceMark mark;
        const std::optional<VbError> error = perform(false, false, "caller");
        EXPECT_EQ(callText(), row.calls);
        EXPECT_EQ(mark.count("> EnsureProperPostAutotuneCalibrantSelection"), row.calibrantPutBack);
        if (row.failing == Step::None) {
            EXPECT_FALSE(error);
            EXPECT_EQ(sResult, row.endOfResult);
            EXPECT_TRUE(endsWith(statusWindow(), row.lastStatus)) << statusWindow();
            // What the Lens 2 tunes leave: both results shown and written, both
            // tables on, the preference the server reads written and left.
            const std::string lines = std::string("Optimizing Lens2RF ...") + kCrLf +
                                      "Lens2RF Phase: 12.5" + kCrLf + "Mass: 118.1 : 41.3 V" +
                                      kCrLf + "Mass: 622.0 : .5 V" + kCrLf +
                                      "Optimizing Lens2DC ..." + kCrLf + "Mass: 118.1 : -3.0 V" +
                                      kCrLf + "Mass: 622.0 : 7.8 V";
            EXPECT_NE(statusWindow().find(lines), std::string::npos) << statusWindow();
            EXPECT_EQ(on(sp::eLens2RFTableEnabled), 1.0);
            EXPECT_EQ(on(sp::eLens2DCTableEnabled), 1.0);
            EXPECT_EQ(setpoint(sp::eLens2RFPhase), 12.5);
            EXPECT_EQ(panel->m_dLens2RFTableEnableBeforeQuadTune, 1.0);
            EXPECT_EQ(panel->m_dLens2DCTableEnableBeforeQuadTune, 1.0);
            Bstr kept;
            ASSERT_EQ(panel->m_TunePrefs->GetTunePreference(
                          Bstr("HaveLens2RFTableOnWhileTuningLens2DC"), true, &kept),
                      S_OK);
            EXPECT_EQ(kept.str(), "Yes");
            // The final calibration of Wide, with the Abort button hidden after it.
            EXPECT_EQ(setpoint(sp::ePeakWidth), 2.0);
            EXPECT_FALSE(panel->form.get<Control>("cmdTuneAbort").visible());
            EXPECT_TRUE(std::filesystem::exists(folder() + "Autotune.tun"));
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), -1);
        EXPECT_EQ(error->source(), "QuadAutotune");
        EXPECT_EQ(error->description(), sResult);
        EXPECT_TRUE(endsWith(sResult, row.endOfResult)) << sResult;
        EXPECT_TRUE(endsWith(statusWindow(), row.lastStatus)) << statusWindow();
        // The whole result, its line breaks too, in the handler's trace.
        EXPECT_EQ(mark.count("PerformRequestedQuadTune error[-1]: " +
                             sResult.substr(0, sResult.find('\r'))),
                  1u);
    }
}

TEST_F(QuadTuneSequenceTest, TheSkipPreferencesStartLaterAndTheInitialTuneSwitchesTheTablesOff) {
    ASSERT_TRUE(panel);
    struct Row {
        const char* preference;
        bool initial;
        const char* calls;
        const char* result;
    };
    const Row rows[] = {
        {"Skip_InitQuadTune_toFinalQuadCalibration", false, "calibrate", "caller"},
        {"Skip_InitQuadTune_toLens2Optimization", true, "lens2 RF, lens2 DC, calibrate",
         "caller\r\nLens 2 RF tuning completed successfully."},
        {"Skip_InitQuadTune_toQuadAMUOptimization", false,
         "quad AMU, lens2 RF, lens2 DC, calibrate",
         "caller\r\nLens 2 RF tuning completed successfully."},
        {"", true, "calibrate initial, quad AMU, lens2 RF, lens2 DC, calibrate",
         "Quad Calibration completed successfully.\r\nLens 2 RF tuning completed successfully."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.calls);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                          {"WaitForReady_SkipAll", "Yes"},
                          {"Skip_InitQuadTune_toFinalQuadCalibration", "No"},
                          {"Skip_InitQuadTune_toLens2Optimization", "No"},
                          {"Skip_InitQuadTune_toQuadAMUOptimization", "No"}});
        if (*row.preference)
            writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                              {"WaitForReady_SkipAll", "Yes"},
                              {row.preference, "Yes"}});
        calls.clear();
        putSwitch(sp::eLens2RFTableEnabled, true);
        putSwitch(sp::eLens2DCTableEnabled, false);
        std::vector<double> rfDuringLens2;
        panel->m_quadTuneSteps.runLens2Autotune = [&](typeLens2TuneResult&, bool rf) {
            calls.push_back(rf ? "lens2 RF" : "lens2 DC");
            rfDuringLens2.push_back(on(sp::eLens2RFTableEnabled));
            return true;
        };
        EXPECT_FALSE(perform(row.initial, false, "caller"));
        EXPECT_EQ(callText(), row.calls);
        EXPECT_EQ(sResult, row.result);
        if (rfDuringLens2.empty()) {
            // The tables as the tune found them, kept for the restore.
            EXPECT_EQ(panel->m_dLens2RFTableEnableBeforeQuadTune, row.initial ? 0.0 : 1.0);
            EXPECT_EQ(panel->m_dLens2DCTableEnableBeforeQuadTune, 0.0);
        } else {
            // An initial tune tunes with the tables off; both on after it.
            EXPECT_EQ(rfDuringLens2.front(), row.initial ? 0.0 : 1.0);
            EXPECT_EQ(on(sp::eLens2RFTableEnabled), 1.0);
            EXPECT_EQ(on(sp::eLens2DCTableEnabled), 1.0);
            EXPECT_EQ(panel->m_dLens2DCTableEnableBeforeQuadTune, 1.0);
        }
    }
}

TEST_F(QuadTuneSequenceTest, ACalibrationThatTurnsInitialReachesTheCallersFlag) {
    ASSERT_TRUE(panel);
    turnInitial = true;
    EXPECT_FALSE(perform(false, false));
    EXPECT_TRUE(bInitial);
    // The final calibration is always a normal one.
    EXPECT_EQ(calls.back(), "calibrate");

    writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                      {"TriggerError_PerformRequestedQuadTune", "Yes"},
                      {"TriggerErrorin_TriggerErrorNumber", "77"},
                      {"TriggerErrorin_TriggerErrorString", "injected"}});
    calls.clear();
    const TraceMark mark;
    const std::optional<VbError> error = perform(false, false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 77);
    EXPECT_EQ(error->description(), "injected");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(mark.count("PerformRequestedQuadTune error[77]: injected"), 1u);
    EXPECT_EQ(mark.count("> EnsureProperPostAutotuneCalibrantSelection"), 1u);
}

TEST_F(QuadTuneSequenceTest, TheWarningAsksByKindAndNoChangesOnlyTheStatusText) {
    ASSERT_TRUE(panel);
    struct Row {
        bool check;
        const char* status;
        std::string question;
        const char* title;
    };
    const Row rows[] = {
        {true, "Quad Checktune",
         "Quad Checktune requires the following: \r\n\t- The TOF has been tuned and "
         "calibrated.\r\n\t- The Quad has been previously tuned.\r\n\t- There is sufficient "
         "calibrant in bottle B for up to 20 minutes of usage.\r\n\r\nContinue with Quad "
         "Checktune?",
         "Q-TOF Quad Checktune"},
        {false, "Quad Autotune Calibration",
         "Quad Autotune requires the following: \r\n\t- The TOF has been tuned and "
         "calibrated.\r\n\t- There is sufficient calibrant in bottle B for up to one hour of "
         "usage.\r\n\r\nContinue with Quad Autotune?",
         "Q-TOF Quad Autotune"},
    };
    for (const Row& row : rows) {
        for (PromptAnswer answer : {PromptAnswer::Yes, PromptAnswer::No}) {
            prompts.clear();
            prompts.answer(answer);
            const double peakWidth = setpoint(sp::ePeakWidth);
            EXPECT_EQ(panel->ShowQuadTuneWarning(row.check), answer == PromptAnswer::Yes);
            ASSERT_EQ(prompts.count(), 1u);
            EXPECT_EQ(prompts.requests()[0].text, row.question);
            EXPECT_EQ(prompts.requests()[0].caption, row.title);
            EXPECT_EQ(prompts.requests()[0].buttons, PromptButtons::YesNo);
            EXPECT_EQ(statusWindow(), row.status);
            EXPECT_EQ(setpoint(sp::ePeakWidth), peakWidth);
        }
    }
}

TEST_F(QuadTuneSequenceTest, ThePreparationAndTheRestoreAroundAQuadTune) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(driver.putSetpoint(sp::ePeakWidth, Variant(int16_t{1})), S_OK);
    ASSERT_EQ(driver.putSetpoint(sp::eTuneCollisionEnergy, Variant(5.0)), S_OK);
    ComboBox& range = panel->form.get<ComboBox>("cmbInstrumentStateValue(2)");
    ASSERT_GT(range.listCount(), 1);
    range.setListIndex(0);
    display->calls.clear();
    panel->EnsureInstrumentStateIsAppropriateForQuadTune();
    EXPECT_EQ(display->calls.at(0), "SetSpecDisplay(2,0,2)");
    EXPECT_EQ(panel->m_iPeakWidthBeforeQuadTune, 1);
    EXPECT_EQ(setpoint(sp::ePeakWidth), 2.0);
    EXPECT_EQ(range.listIndex(), 1);
    EXPECT_EQ(setpoint(sp::eScint), 1.0);
    EXPECT_EQ(setpoint(sp::eTuneCollisionEnergy), 0.0);
    EXPECT_TRUE(panel->m_bUIInitialized);
    // The whole mass range kept when the 1700 m/z tune is allowed.
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}, {"Enable1700mzTune", "Yes"}});
    Bstr reloaded;
    ASSERT_EQ(panel->m_TunePrefs->GetTunePreference(Bstr("Enable1700mzTune"), true, &reloaded),
              S_OK);
    range.setListIndex(0);
    panel->EnsureInstrumentStateIsAppropriateForQuadTune();
    EXPECT_EQ(range.listIndex(), 0);

    // The restore at a fixed clock: the peak width, the Quad AMU of "Total
    // Ion" (130 when none was kept), the Lens 2 boxes as the tune found them,
    // one plot again, and the status window kept.
    panel->m_iPeakWidthBeforeQuadTune = 1;
    panel->m_strQuadAMUTotalIon.clear();
    panel->m_dLens2DCTableEnableBeforeQuadTune = 1.0;
    panel->m_dLens2RFTableEnableBeforeQuadTune = 0.0;
    panel->form.get<TextBox>("txtAutotuneStatus").setText("Quad Autotune Calibration\r\nline");
    panel->form.get<Control>("cmdTuneAbort").setVisible(true);
    HeldLocalTime held(time_, {2012, 2, 4, 20, 30, 15});
    ScopedTuneTime clock(held);
    display->calls.clear();
    panel->RestoreQuadAMUInUIAfterAutotune(true);
    EXPECT_FALSE(panel->form.get<Control>("cmdTuneAbort").visible());
    EXPECT_EQ(panel->form.get<ComboBox>("cmbSelectPeakWidth").listIndex(), 1);
    EXPECT_EQ(setpoint(sp::ePeakWidth), 1.0);
    EXPECT_EQ(setpoint(sp::eScint), 0.0);
    EXPECT_EQ(panel->m_strQuadAMUTotalIon, "130");
    EXPECT_EQ(panel->form.get<TextBox>("txtMS1Value(1)").text(), "130");
    EXPECT_EQ(setpoint(sp::eQuadAMU), 130.0);
    EXPECT_EQ(panel->form.get<CheckBox>("chkLens2DCTableEnable").value(), CheckValue::Checked);
    EXPECT_EQ(panel->form.get<CheckBox>("chkLens2RFTableEnable").value(), CheckValue::Unchecked);
    EXPECT_EQ(on(sp::eLens2DCTableEnabled), 1.0);
    EXPECT_EQ(on(sp::eLens2RFTableEnabled), 0.0);
    EXPECT_EQ(display->calls.back(), "SetSpecDisplay(0,1,1)");
    EXPECT_EQ(read("Logfiles/quadAutotune_120204203015.log"),
              "\"Quad Autotune Calibration\r\nline\"\r\n");
    // A kept Quad AMU is put back as it is; not a quad tune: nothing.
    panel->m_strQuadAMUTotalIon = "142.5";
    panel->RestoreQuadAMUInUIAfterAutotune(true);
    EXPECT_EQ(setpoint(sp::eQuadAMU), 142.5);
    ASSERT_EQ(driver.putSetpoint(sp::eScint, Variant(1.0)), S_OK);
    panel->RestoreQuadAMUInUIAfterAutotune(false);
    EXPECT_EQ(setpoint(sp::eScint), 1.0);
    // A missing Logfiles folder: no file and nothing raised.
    std::filesystem::remove_all(folder() + "Logfiles");
    panel->SaveQuadTuneStatusLog("Autotune");
    EXPECT_FALSE(std::filesystem::exists(folder() + "Logfiles"));
}

TEST_F(QuadTuneSequenceTest, TheSourcesTheQuadTunesMayRunWith) {
    ASSERT_TRUE(panel);
    Bstr model;
    ASSERT_EQ(panel->m_Globals->GetInstrumentModelString(&model), S_OK);
    ASSERT_EQ(model.str().rfind("R4807", 0), 0u) << model.str();
    // On this model the dual sprayers; every source with the box ticked.
    struct Row {
        int16_t source;
        bool allSources, supported;
    };
    const Row rows[] = {
        {0, false, false}, {5, false, true}, {11, false, true}, {9, false, false}, {0, true, true}};
    for (const Row& row : rows) {
        ASSERT_EQ(driver.putSetpoint(sp::eTuneSprayChamType, Variant(row.source)), S_OK);
        panel->form.get<CheckBox>("chkEnableAutotuneForAllSources").setChecked(row.allSources);
        EXPECT_EQ(panel->IsAnAutotunableSourceOnTheInstrument(), row.supported) << row.source;
        EXPECT_EQ(panel->ThisQuadTuneSupportsThisSource("neg", "ESI"), row.supported) << row.source;
    }
    // A refused source stops a Quad tab operation with its box.
    ASSERT_EQ(driver.putSetpoint(sp::eTuneSprayChamType, Variant(int16_t{0})), S_OK);
    panel->form.get<CheckBox>("chkEnableAutotuneForAllSources").setChecked(false);
    prompts.clear();
    const TraceMark mark;
    panel->cmdCalibratePeakWidth_Click();
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text,
              "The currently active source is not supported for tune operations.");
    EXPECT_EQ(mark.count("> QuadCalibrationWarning"), 0u);
}

TEST_F(QuadTuneSequenceTest, TheQuadAMUOptimisationByTheServersFinalStatus) {
    ASSERT_TRUE(panel);
    // Where the server's optimisation leaves setpoint 83, and the box with it.
    ASSERT_EQ(driver.putSetpoint(sp::eQuadAMU, Variant(131.5)), S_OK);
    panel->form.get<TextBox>("txtMS1Value(1)").setText("131.5");
    struct Row {
        std::vector<std::pair<int32_t, std::string>> script;
        bool result;
        const char* line; // the last status line
        const char* box;  // "" for none
    };
    const Row rows[] = {
        {{{150, "Ramping QuadAMU"}, {0, ""}}, true, "Quad AMU Result: 131.5 amu\r\n", ""},
        {{{1, ""}}, false, "QuadAMU Optimization aborted by user", ""},
        {{{-1, "lost"}},
         false,
         "Unexpected Autotune Error[-1]: lost",
         "Unexpected Autotune Error[-1]: lost"},
        {{{-2, "fault"}}, false, "Error[-2]: fault", "Error[-2]: fault"},
        {{{152, "odd"}}, false, "Error[152]: odd", "Error[152]: odd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        server->script = row.script;
        server->started.clear();
        prompts.clear();
        panel->form.get<TextBox>("txtAutotuneStatus").setText("");
        EXPECT_EQ(panel->OptimizeQuadAMU(), row.result);
        EXPECT_EQ(server->started, std::vector<int32_t>{11});
        EXPECT_TRUE(endsWith(statusWindow(), row.line)) << statusWindow();
        EXPECT_NE(statusWindow().find("Optimizing QuadAMU ..."), std::string::npos);
        const std::vector<PromptRequest> boxes = prompts.requests();
        if (*row.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, row.box);
            EXPECT_EQ(boxes[0].caption, "Q-TOF Quad Tune");
        } else {
            EXPECT_TRUE(boxes.empty()) << boxes[0].text;
        }
        // The server this call made is let go; the panel is unlocked.
        EXPECT_FALSE(panel->m_objAutotune);
        EXPECT_TRUE(panel->m_bOKToSwitchContext);
        EXPECT_TRUE(panel->form.get<Control>("cmdApply").enabled());
    }
    // The accepted result is kept for "Total Ion".
    EXPECT_EQ(panel->m_strQuadAMUTotalIon, "131.5");
}

TEST_F(QuadTuneSequenceTest, TheLens2TuneByTheServersFinalStatusAndItsResultsWritten) {
    ASSERT_TRUE(panel);
    server->results.lens2RFPhase = 33.0;
    server->results.masses = {118.0863, 322.0481, 622.0290};
    server->results.lens2RFValues = {40.0, 55.55, 70.0};
    server->results.lens2DCValues = {1.0, 2.0, 3.0};
    struct Row {
        int32_t code;
        bool rf, result;
        const char* box;
    };
    const Row rows[] = {{0, true, true, ""},
                        {0, false, true, ""},
                        {1, true, false, "Lens2RF Autotune aborted by user."},
                        {-1, true, false, "Unexpected Autotune Error[-1]: lost"},
                        {-3, false, false, "Error[-3]: lost"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        server->script = {{row.code, row.code == 0 ? "" : "lost"}};
        server->started.clear();
        server->fetched = 0;
        prompts.clear();
        typeLens2TuneResult result;
        result.lens2RFPhase = -1.0;
        EXPECT_EQ(panel->runLens2Autotune(result, row.rf), row.result);
        EXPECT_EQ(server->started, std::vector<int32_t>{10});
        EXPECT_EQ(server->lens2Kinds.back(), row.rf);
        EXPECT_FALSE(server->params.rampMasses.empty());
        EXPECT_EQ(panel->form.get<CheckBox>("chkLens2RFSelect").checked(), row.rf);
        EXPECT_FALSE(panel->m_objAutotune);
        if (row.result) {
            EXPECT_EQ(result, server->results);
            EXPECT_TRUE(prompts.requests().empty());
        } else {
            // Nothing fetched: the caller's record as it was.
            EXPECT_EQ(server->fetched, 0);
            EXPECT_EQ(result.lens2RFPhase, -1.0);
            ASSERT_EQ(prompts.count(), 1u);
            EXPECT_EQ(prompts.requests()[0].text, row.box);
        }
    }
    // Refused Lens 2 data: the tune is not started.
    server->accept = false;
    server->started.clear();
    prompts.clear();
    typeLens2TuneResult result;
    EXPECT_FALSE(panel->runLens2Autotune(result, true));
    EXPECT_TRUE(server->started.empty());
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "Error: unable to send data to Autotune component");

    // RF: the phase, the RF tables, no fixed RF voltage, the table on; DC:
    // only the DC tables and the table on.
    ASSERT_EQ(driver.putSetpoint(sp::eLens2RFV, Variant(9.0)), S_OK);
    putSwitch(sp::eLens2RFEnable, false);
    const TraceMark mark;
    panel->WriteLens2RFSetpointsToDrive(server->results, true);
    EXPECT_EQ(setpoint(sp::eLens2RFPhase), 33.0);
    // The driver keeps the table's volts as singles.
    const std::vector<double> volts = quadDoubles(panel->readSetpoint(sp::eLens2RFVoltTable));
    ASSERT_EQ(volts.size(), 3u);
    for (size_t i = 0; i < volts.size(); ++i)
        EXPECT_FLOAT_EQ(volts[i], server->results.lens2RFValues[i]);
    EXPECT_EQ(quadDoubles(panel->readSetpoint(sp::eLens2RFMassTable)).size(), 3u);
    EXPECT_EQ(setpoint(sp::eLens2RFV), 0.0);
    EXPECT_EQ(on(sp::eLens2RFEnable), 1.0);
    EXPECT_EQ(mark.count("- WriteLens2RFSetpointsToDrive(): Mass: "), 3u);
    EXPECT_TRUE(mark.has("vavode_tune 4 - WriteLens2RFSetpointsToDrive(): Mass: 322.0 : 55.6 V"));
    ASSERT_EQ(driver.putSetpoint(sp::eLens2RFV, Variant(9.0)), S_OK);
    putSwitch(sp::eLens2RFEnable, false);
    typeLens2TuneResult dc = server->results;
    dc.lens2RFPhase = 44.0;
    panel->WriteLens2RFSetpointsToDrive(dc, false);
    EXPECT_EQ(quadDoubles(panel->readSetpoint(sp::eLens2DCVoltTable)), dc.lens2DCValues);
    EXPECT_EQ(setpoint(sp::eLens2RFPhase), 33.0);
    EXPECT_EQ(setpoint(sp::eLens2RFV), 9.0);
    EXPECT_EQ(on(sp::eLens2RFEnable), 1.0);
    // A value list shorter than the masses: traced, nothing raised.
    dc.lens2DCValues.pop_back();
    panel->WriteLens2RFSetpointsToDrive(dc, false);
}

TEST_F(QuadTuneSequenceTest, TheQuadTabSettingsTheOperationsRead) {
    ASSERT_TRUE(panel);
    // The profile masses: the second and the eighth of the default list.
    const ComboBox& mz1 = panel->form.get<ComboBox>("cmbMZ1");
    ComboBox& mz2 = panel->form.get<ComboBox>("cmbMZ2");
    ASSERT_GE(mz1.listCount(), 8);
    EXPECT_EQ(mz1.listIndex(), 1);
    EXPECT_EQ(mz2.listIndex(), 7);
    // m/z 2 below m/z 1 moves m/z 1 to the entry before it.
    mz2.setListIndex(0);
    EXPECT_EQ(mz1.listIndex(), 0);
    mz2.setListIndex(7);

    // The step size: window / steps, one decimal, no leading zero.
    TextBox& window = panel->form.get<TextBox>("txtMS1Value(11)");
    ComboBox& steps = panel->form.get<ComboBox>("cmbProfileNumSteps");
    const std::pair<const char*, const char*> table[] = {
        {"200", ".1"}, {"30", ".7"}, {"20", "1.0"}};
    window.setText("20");
    for (const auto& [count, step] : table) {
        steps.setListIndex(steps.findItem(count));
        EXPECT_EQ(panel->form.get<TextBox>("txtMS1Value(12)").text(), step) << count;
    }
    window.setText("31"); // above the maximum: the step stays
    panel->UpdateProfileStepSize();
    EXPECT_EQ(panel->form.get<TextBox>("txtMS1Value(12)").text(), "1.0");

    // The settings record, the four words of the peak width written.
    window.setText("20");
    steps.setListIndex(steps.findItem("20"));
    panel->form.get<ComboBox>("cmbSelectPeakWidth").setListIndex(1);
    for (auto [box, text] : {std::pair{"txtMS1Value(4)", "2001"},
                             {"txtMS1Value(5)", "2002"},
                             {"txtMS1Value(6)", "2003"},
                             {"txtMS1Value(7)", "2004"}})
        panel->form.get<TextBox>(box).setText(text);
    ProfileParams params;
    prompts.clear();
    ASSERT_TRUE(panel->GetProfileParams(params));
    EXPECT_EQ(params.mz1, static_cast<float>(std::stod(mz1.text())));
    EXPECT_EQ(params.window, 20.0f);
    EXPECT_EQ(params.step, 1.0f);
    EXPECT_EQ(params.steps, 20);
    EXPECT_EQ(params.transients, 5000);
    EXPECT_EQ(params.averages, 1);
    EXPECT_EQ(params.polarity, 0);
    EXPECT_EQ(quadDoubles(panel->readSetpoint(sp::eWidthGain)).at(1), 2001.0);
    EXPECT_EQ(quadDoubles(panel->readSetpoint(sp::eMassOffset)).at(1), 2004.0);
    EXPECT_EQ(prompts.count(), 0u);
    // A refused word turns red and says so; a window under the minimum is
    // only coloured by the check, told by the collection.
    panel->form.get<TextBox>("txtMS1Value(6)").setText("x");
    EXPECT_FALSE(panel->GetProfileParams(params));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text,
              "Invalid input for Axis Gain in Manual Tune - Quad tab, input = x");
    EXPECT_EQ(panel->form.get<TextBox>("txtMS1Value(6)").backColor(), kColorInvalid);
    panel->form.get<TextBox>("txtMS1Value(6)").setText("2003");
    window.setText("0.3");
    prompts.clear();
    EXPECT_FALSE(panel->ValidateAllQuadTuneRelatedSetpointFields());
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(window.backColor(), kColorInvalid);
    EXPECT_FALSE(panel->GetProfileParams(params));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text,
              "Invalid input for Window in Manual Tune - Quad tab, input = 0.3");

    // Forcing the Lens 2 tables writes 1 even where the boxes are ticked.
    panel->form.get<CheckBox>("chkLens2DCTableEnable").setChecked(true);
    panel->form.get<CheckBox>("chkLens2RFTableEnable").setChecked(true);
    putSwitch(sp::eLens2DCTableEnabled, false);
    putSwitch(sp::eLens2RFTableEnabled, false);
    panel->EnableLens2Tables(true);
    EXPECT_EQ(on(sp::eLens2DCTableEnabled), 1.0);
    EXPECT_EQ(on(sp::eLens2RFTableEnabled), 1.0);
}

TEST_F(QuadTuneSequenceTest, TheQuadTabButtonsRefuseWarnOnceAndCopyTheIsolationWindows) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(driver.putSetpoint(sp::eTuneSprayChamType, Variant(int16_t{5})), S_OK);
    // Profile at 2 GHz while the preference asks for 1 GHz.
    writePreferences(
        {{"RunTuneUIInTellurbeckApp", "No"}, {"AllowQuadProfilingAtCurrentSamplingRate", "No"}});
    ASSERT_EQ(driver.putSetpoint(sp::eBinWidth, Variant(int16_t{2})), S_OK);
    prompts.clear();
    panel->cmdProfile_Click();
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "The Profile function can only be used in 1GHz mode.\r\n"
                                          "Please switch to 1GHz mode to perform a Profile.");

    // The calibration warning once; No skips the calibration and still
    // copies the isolation windows, the next click calibrates unasked.
    ASSERT_EQ(driver.putSetpoint(138, quadDoubleArray({0.7, 0.0, 0.0})), S_OK);
    prompts.clear();
    prompts.answer(PromptAnswer::No);
    const TraceMark mark;
    panel->cmdCalibratePeakWidth_Click();
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text,
              "Prior to running Cal Peak Width, the TOF must be tuned and calibrated, \r\nand "
              "there must be sufficient calibrant in Bottle B.\r\n\r\nContinue with Cal Peak "
              "Width?");
    EXPECT_EQ(prompts.requests()[0].caption, "Quad Tune");
    EXPECT_EQ(mark.count("> CalibratePeakWidth"), 0u);
    EXPECT_EQ(quadDoubles(panel->readSetpoint(138)).at(0), 0.0); // the file's narrow shift
    // Too close profile masses: told after the warning, nothing calibrated.
    panel->form.get<ComboBox>("cmbMZ2").setListIndex(
        panel->form.get<ComboBox>("cmbMZ1").listIndex());
    prompts.clear();
    panel->cmdCalibrateMassAxis_Click();
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text,
              "The mass difference between m/z 1 and m/z 2 is too small for accurate tuning.");
    EXPECT_EQ(prompts.requests()[0].caption, "Quad Manual Tune Error");
    EXPECT_EQ(mark.count("> CalibrateMassAxis"), 0u);
    EXPECT_TRUE(panel->form.get<Control>("cmdApply").enabled());
}

TEST_F(QuadTuneSequenceTest, QuadTuneFromTheAutotunePageToItsCompletionBox) {
    ASSERT_TRUE(panel);
    panel->m_launchNeeds.tuneReport = [this](const std::string& kind, int32_t type,
                                             const typeLens2TuneResult&) {
        calls.push_back("report " + kind + " " + std::to_string(type));
    };
    panel->m_launchNeeds.calibrateIfNeededBeforeAutotune = [](int16_t) {};
    // The mass-axis calibration the restore runs after a quad tune. The real
    // class is made once first: the registry loads a class's library only
    // for a class it never held, so a double registered before the library
    // was loaded would leave the class unknown to later tests once revoked.
    {
        ComPtr<_TofCalibrator> real;
        ASSERT_EQ(createInstance(CLSID_TofCalibrator, real), S_OK);
    }
    ComPtr<PassingCalibrator> calibrator = makeComObject<PassingCalibrator>();
    ScopedClassRegistration calibratorClass{
        ClassInfo{CLSID_TofCalibrator, kProgId_TofCalibrator, "", "passing calibrator",
                  "Apartment"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(ComPtr<IUnknown>(
            static_cast<IUnknown*>(static_cast<_TofCalibrator*>(calibrator.get())))))};
    HeldLocalTime held(time_, {2012, 2, 4, 20, 30, 15});
    ScopedTuneTime clock(held);
    prompts.answer(PromptAnswer::Yes);
    panel->cmdAutotune_Click(6);
    EXPECT_EQ(callText(),
              "calibrate, quad AMU, lens2 RF, lens2 DC, calibrate, report QuadAutotune 3");
    ASSERT_GE(prompts.count(), 2u);
    EXPECT_EQ(prompts.requests()[0].caption, "Q-TOF Quad Autotune");
    const PromptRequest done = prompts.requests().back();
    EXPECT_EQ(done.caption, "Quad Tune Complete");
    EXPECT_EQ(done.text, "Quad Calibration completed successfully.\r\nLens 2 RF tuning completed "
                         "successfully.\r\nFinal Quad Calibration completed. \r\n\r\nQuad "
                         "Autotune completed successfully.");
    EXPECT_TRUE(std::filesystem::exists(folder() + "Autotune.tun"));
    const std::string log = read("Logfiles/quadAutotune_120204203015.log");
    EXPECT_NE(log.find("Final Quad Calibration Complete"), std::string::npos) << log;
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
    EXPECT_TRUE(panel->form.get<Control>("SSActiveTabs1").enabled());
    EXPECT_EQ(setpoint(sp::eScint), 0.0);
}

TEST(QuadTraceDump, OneCalibrantPointALine) {
    const TraceMark mark;
    TR_INIT("vavode_tune"); // the panel's trace module, as the panel starts it
    TraceDumpOneMassTimePair(3, Variant(622.029), Variant(41.5));
    EXPECT_TRUE(mark.has("vavode_tune 4 - TraceDumpOneMassTimePair: Mass[3]=622.029; Time[3]=41.5"))
        << (mark.lines().empty() ? "" : mark.lines().back());
}

} // namespace
