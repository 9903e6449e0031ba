// The engineering tools over the simulated driver, with the direct-firmware
// and the pulse-height libraries replaced by test libraries of the same
// entry names that record their calls, and a spectrum parser that records
// its abundance searches: the firmware's five searches, the gain tool and
// its log, the connection switch, the acquisition-rate adjustment and its
// transients, the abundance series, the low-mass calibration restore and
// the libraries that cannot be loaded.
#include <filesystem>
#include <regex>

#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

extern "C" {
void countingQuistrelReset(int32_t openAnswer);
int32_t countingQuistrelOpens();
int32_t countingQuistrelCloses();
void countingQuistrelQueueSearchAnswer(float answer);
int32_t countingQuistrelSearches();
bool countingQuistrelSearchArgumentsAt(int32_t n, float* out);
void recordingHollisarReset(double gain, bool writeLog);
int32_t recordingHollisarCalls();
bool recordingHollisarArguments(int32_t n, int32_t* flightTimeNs, int32_t* scans);
}

namespace {

namespace fs = std::filesystem;

// Records each abundance search (setpoint, m/z, target, window, minimum,
// maximum, resolution) and answers from a script: a value, or a failure.
class SearchingSpectrumParser : public ComObjectRoot, public _SpectrumParser {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_SpectrumParser>, ComInterface<IDispatch, _SpectrumParser>>;
    std::vector<std::vector<double>> searches;
    std::vector<std::optional<double>> answers; // nullopt: the search fails
    // What the driver's setpoint holds while a search runs, as the search moves it.
    std::function<void(int32_t setpoint, double value)> moveSetpoint;

    HRESULT BinaryAdjustAbundanceDownUsingThisSetpoint(int32_t setpoint, double mz, double target,
                                                       double window, const Variant&,
                                                       double minimum, double maximum,
                                                       double resolution, double* value) override {
        searches.push_back({double(setpoint), mz, target, window, minimum, maximum, resolution});
        const size_t n = searches.size() - 1;
        const bool answered = n < answers.size() && answers[n].has_value();
        const double found = answered ? *answers[n] : minimum + 1;
        if (moveSetpoint)
            moveSetpoint(setpoint, found);
        if (!answered)
            return raiseVbError(VbError(-1100, "the abundance did not come down"));
        *value = found;
        return S_OK;
    }
    HRESULT VerifyInstrumentIsShowingValidCalibrantSpectrum() override { return E_NOTIMPL; }
    HRESULT GetPeakInfoForCalibrantMasses(const Variant&, double*, Variant*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakListsForCalibrantMasses(const Variant&, Variant*) override { return E_NOTIMPL; }
    HRESULT FindPeakForMass(int32_t, double, const Variant&, PeakAttribs*, PeakAttribs*, double*,
                            IQvlTskMTCalc*, int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT FindPeakListForMass(int32_t, double, const Variant&, IQvlTskPeakList**, double,
                                IQvlTskMTCalc*, int32_t, int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT GetNewSpectrumAndVerifyDataIsPopulated(Variant*, Variant*, Variant*, double*,
                                                   bool*) override {
        return E_NOTIMPL;
    }
    HRESULT CalculateTimeIndex(const Variant&, IQvlTskMTCalc*, const SafeArray&, double,
                               float) override {
        return E_NOTIMPL;
    }
    HRESULT GetMassArrayIndexForThisMass(const Variant&, double, int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakAttribute(int32_t, double, double, bool, bool, double*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakAttributes(double, double, int32_t, bool, PeakAttribs*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakListOfOnlyThisOneMass(double, double, int32_t, IQvlTskPeakList**) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakList(double, double, int32_t, IQvlTskPeakList**) override { return E_NOTIMPL; }
    HRESULT AbundancesAreBelowDualGainThreshold(const Variant&, double, bool*) override {
        return E_NOTIMPL;
    }
};

class EngineeringToolsTest : public TunePanelTest {
  protected:
    EngineeringToolsTest() {
        EXPECT_EQ(driver.status(), S_OK);
        countingQuistrelReset(1);
        recordingHollisarReset(0.0, false);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}, {"RnDPluginEnable", "1"}});
        panel = createPanel();
        prompts.clear();
    }
    void click(const char* name) { panel->form.get<CommandButton>(name).click(); }
    std::string text(const char* name) { return panel->form.get<TextBox>(name).text(); }
    int32_t transientsSetpoint() {
        int32_t index = 0;
        EXPECT_EQ(panel->m_TuneLibFunctions->GetNumTransTuneSPForCurrentSamplingRate(&index), S_OK);
        return index;
    }

    TempFolder desktop;
    ScopedSetting desktopSetting{"QTOF_DESKTOP_FOLDER", desktop.path().string().c_str()};
    ScopedSetting quistrel{"QUISTREL_LIBRARY", COUNTING_QUISTREL_LIBRARY};
    ScopedSetting hollisar{"HOLLISAR_LIBRARY", RECORDING_HOLLISAR_LIBRARY};
    ComPtr<SearchingSpectrumParser> parser = makeComObject<SearchingSpectrumParser>();
    ScopedClassRegistration parserClass{
        ClassInfo{CLSID_SpectrumParser, "", "", "searching parser", "Apartment"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(ComPtr<IUnknown>(
            static_cast<IUnknown*>(static_cast<_SpectrumParser*>(parser.get())))))};
    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(EngineeringToolsTest, TheFirmwareSearchesRunFiveWindowsEachFromTheLastResult) {
    ASSERT_TRUE(panel);
    for (float answer : {31.5f, 42.0f, 55.25f, 61.0f, 70.5f})
        countingQuistrelQueueSearchAnswer(answer);
    click("cmdBinarySearchViaFW");
    ASSERT_EQ(countingQuistrelSearches(), 5);
    double speedUp = 0;
    ASSERT_EQ(panel->m_TuneParams->GetAutotuneLimitValue(
                  Bstr("Calibration"), Bstr("AIC_SearchSpeedUpFactor"), false, &speedUp),
              S_OK);
    const float windows[5][2] = {
        {32470, 32480}, {52950, 52980}, {73200, 73230}, {88900, 88930}, {102190, 102220}};
    const float starts[5] = {20.0f, 31.5f, 42.0f, 55.25f, 61.0f};
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        float args[10] = {};
        ASSERT_TRUE(countingQuistrelSearchArgumentsAt(n, args));
        EXPECT_EQ(std::vector<float>(args, args + 10),
                  (std::vector<float>{22, 250000, 400000, static_cast<float>(speedUp), 0.1f,
                                      starts[n], 160, 1, windows[n][0], windows[n][1]}));
    }
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0], "Resultant SPValues = [31.5, 42, 55.25, 61, 70.5]");

    // Without the speed-up factor: the search's own error box and no call.
    countingQuistrelReset(1);
    prompts.clear();
    const std::string shipped =
        readWholeFile(std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/TuneParams.xml");
    write("TuneParams.xml",
          std::regex_replace(
              shipped, std::regex("<AIC_SearchSpeedUpFactor>[^<]*</AIC_SearchSpeedUpFactor>"), ""));
    double ignored = 0;
    panel->m_TuneParams->GetAutotuneLimitValue(Bstr("Calibration"), Bstr("AIC_TargetMinAb"), true,
                                               &ignored);
    click("cmdBinarySearchViaFW");
    EXPECT_EQ(countingQuistrelSearches(), 0);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("error[", 0), 0u);
    EXPECT_NE(prompts.texts()[0].find("] in cmdBinarySearchViaFW_Click(): "), std::string::npos);
    EXPECT_EQ(prompts.requests()[0].caption, "");
}

TEST_F(EngineeringToolsTest, TheGainToolMeasuresAndKeepsTheDesktopLogInTheTuneFolder) {
    ASSERT_TRUE(panel);
    const fs::path kept = tuneFolder_.path() / "Logfiles" / "GainDataLog.txt";
    CommandButton& button = panel->form.get<CommandButton>("cmdMeasureGain");
    EXPECT_EQ(text("txtPeakTimeInNS"), "92305");
    EXPECT_EQ(text("txtNumScansToTake"), "100");

    // A measurement that leaves its log: the log moves to the tune folder.
    recordingHollisarReset(17.25, true);
    click("cmdMeasureGain");
    ASSERT_EQ(recordingHollisarCalls(), 1);
    int32_t ns = 0, scans = 0;
    ASSERT_TRUE(recordingHollisarArguments(0, &ns, &scans));
    EXPECT_EQ(ns, 92305);
    EXPECT_EQ(scans, 100);
    EXPECT_EQ(text("txtAvgPulseHeight"), "17.25");
    EXPECT_TRUE(button.enabled());
    EXPECT_FALSE(fs::exists(desktop.path() / "PulseDataLog.txt"));
    ASSERT_TRUE(fs::exists(kept));
    const std::string first = readWholeFile(kept.string());
    EXPECT_NE(first.find("92305 ns over 100 scans"), std::string::npos);

    // One that leaves none keeps the earlier log.
    recordingHollisarReset(18.5, false);
    panel->form.get<TextBox>("txtNumScansToTake").setText("50");
    click("cmdMeasureGain");
    EXPECT_EQ(text("txtAvgPulseHeight"), "18.5");
    EXPECT_EQ(readWholeFile(kept.string()), first);

    // "abc" as the peak time: the box empties, the button comes back, no box, no call.
    recordingHollisarReset(1.0, true);
    panel->form.get<TextBox>("txtPeakTimeInNS").setText("abc");
    click("cmdMeasureGain");
    EXPECT_EQ(recordingHollisarCalls(), 0);
    EXPECT_EQ(text("txtAvgPulseHeight"), "");
    EXPECT_TRUE(button.enabled());
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(EngineeringToolsTest, TheConnectionSwitchStopsAndRestoresNotificationsAndApply) {
    ASSERT_TRUE(panel);
    CheckBox& connected = panel->form.get<CheckBox>("chkToggleConnectiontoDD");
    EXPECT_TRUE(connected.checked());
    TextBox& fragmentor = panel->form.get<TextBox>("txtOptics1Value(0)");
    const auto pump = [&] {
        for (int tick = 0; tick < 20; ++tick) {
            ui->pump();
            if (panel->m_DDNotifier) // the newest timer is its own
                timer().tick();
        }
    };
    connected.setValue(CheckValue::Unchecked);
    EXPECT_FALSE(panel->m_bConnectedToDD);
    EXPECT_FALSE(panel->m_DDNotifier);
    const std::string before = fragmentor.text();
    ASSERT_EQ(driver.putSetpoint(101, Variant(CDbl(Variant(Bstr(before))).valueOr(0) + 3)), S_OK);
    pump();
    EXPECT_EQ(fragmentor.text(), before);
    // Apply writes nothing and says nothing.
    fragmentor.setText("123");
    size_t writes = driver.instrument().setpointWrites().size();
    click("cmdApply");
    EXPECT_EQ(driver.instrument().setpointWrites().size(), writes);
    EXPECT_EQ(prompts.count(), 0u);

    connected.setValue(CheckValue::Checked);
    EXPECT_TRUE(panel->m_bConnectedToDD);
    ASSERT_TRUE(panel->m_DDNotifier);
    writes = driver.instrument().setpointWrites().size();
    click("cmdApply");
    EXPECT_GT(driver.instrument().setpointWrites().size(), writes);
    ASSERT_EQ(driver.putSetpoint(101, Variant(150.0)), S_OK);
    pump();
    EXPECT_EQ(fragmentor.text(), "150");
}

TEST_F(EngineeringToolsTest, TheRateAdjustmentSearchesBothEndsAndPutsTheTransientsBack) {
    ASSERT_TRUE(panel);
    const int32_t transients = transientsSetpoint();
    const double stored = driver.setpointValue(transients);
    // Each search leaves the setpoint elsewhere, as a bisection does.
    parser->moveSetpoint = [&](int32_t setpoint, double) {
        ASSERT_EQ(driver.putSetpoint(setpoint, Variant(stored + 1)), S_OK);
    };
    // The mass list check refuses (four masses selected, say): no search.
    panel->m_engineeringNeeds.calibrationMasses = [] { return std::nullopt; };
    click("cmdAdjAcqRateForProfiling");
    EXPECT_TRUE(parser->searches.empty());

    // A valid list: the highest mass first, then the lowest.
    panel->m_engineeringNeeds.calibrationMasses = [] {
        return std::optional<std::vector<double>>({118.086, 622.029, 922.010});
    };
    parser->answers = {2400.0, 7600.0};
    click("cmdAdjAcqRateForProfiling");
    ASSERT_EQ(parser->searches.size(), 2u);
    EXPECT_EQ(parser->searches[0],
              (std::vector<double>{double(transients), 922.010, 20000, 0.5, 0, 10000, 50}));
    EXPECT_EQ(parser->searches[1][1], 118.086);
    ASSERT_EQ(prompts.count(), 1u) << prompts.texts()[1];
    EXPECT_EQ(prompts.texts()[0],
              "NumTRansForAdjustedHighMass = 2400; NumTRansForAdjustedLowMass = 7600");
    EXPECT_EQ(driver.setpointValue(transients), stored);

    // A failing search: the transients go back too, and the report says why.
    prompts.clear();
    parser->searches.clear();
    parser->answers = {2400.0, std::nullopt};
    click("cmdAdjAcqRateForProfiling");
    EXPECT_EQ(parser->searches.size(), 2u);
    EXPECT_EQ(driver.setpointValue(transients), stored);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_NE(prompts.texts()[0].find("] in cmdAdjAcqRateForProfiling_Click(): "),
              std::string::npos);
}

TEST_F(EngineeringToolsTest, TheAbundanceSeriesEndsAtANotReadyWait) {
    ASSERT_TRUE(panel);
    parser->answers = std::vector<std::optional<double>>(10, 60.0);
    int waits = 0;
    panel->m_engineeringNeeds.instrumentReady = [&] { return ++waits < 3; };
    click("cmdRunAICSearch");
    // Two waits a mass: the second mass's second wait fails.
    ASSERT_EQ(parser->searches.size(), 2u);
    EXPECT_EQ(parser->searches[0], (std::vector<double>{83, 118, 300000, 0.2, 20, 150, 0.1}));
    EXPECT_EQ(parser->searches[1][1], 322);
    panel->m_engineeringNeeds.instrumentReady = [] { return true; };
    parser->searches.clear();
    click("cmdRunAICSearch");
    EXPECT_EQ(parser->searches.size(), 10u);
    EXPECT_EQ(parser->searches.back()[1], 2722);
}

TEST_F(EngineeringToolsTest, DisablingLowMassCalibrationWithoutSavedValuesWritesNothing) {
    ASSERT_TRUE(panel);
    const size_t writes = driver.instrument().setpointWrites().size();
    const TraceMark mark;
    click("cmdEnableLowMassCalib");
    click("cmdDisableLowMassCalib");
    EXPECT_EQ(driver.instrument().setpointWrites().size(), writes);
    EXPECT_EQ(mark.count("DisableLowMassCalib: no saved values to restore"), 1u);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(EngineeringToolsTest, TheConnectionButtonsSayWhatTheLibraryAnswered) {
    ASSERT_TRUE(panel);
    countingQuistrelReset(7);
    click("cmdOpenInstrConnection");
    click("cmdCloseInstrConnection");
    EXPECT_EQ(countingQuistrelOpens(), 1);
    EXPECT_EQ(countingQuistrelCloses(), 1);
    EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"ret = 7", "ret = 0"}));
}

// A library that cannot be loaded fails its first call as any error does.
TEST_F(EngineeringToolsTest, AMissingLibraryFailsItsFirstCallWithAnOrdinaryError) {
    ScopedSetting missing("QUISTREL_LIBRARY", "/nonexistent/libQuistrel.so");
    ScopedSetting noGain("HOLLISAR_LIBRARY", "/nonexistent/libHollisar.so");
    panel = createPanel(); // its bindings are made at their first call
    ASSERT_TRUE(panel);
    prompts.clear();
    click("cmdOpenInstrConnection");
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("error[53] in cmdOpenInstrConnection_Click(): ", 0), 0u)
        << prompts.texts()[0];
    EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Warning);
    click("cmdMeasureGain");
    EXPECT_EQ(text("txtAvgPulseHeight"), "");
    EXPECT_TRUE(panel->form.get<Control>("cmdMeasureGain").enabled());
    EXPECT_EQ(prompts.count(), 1u);
    EXPECT_EQ(countingQuistrelOpens(), 0);
}

} // namespace
