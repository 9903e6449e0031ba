// The detector gain tune's frame, the preamplifier-offset step around the
// dual-gain channel tune, the dual-gain tune itself and the direct
// pulse-height search's whole road, on test tuning objects over the
// simulated driver: the sub-procedures of the frame noted and answered by
// the test, the baseline ramps played from point tables, the calibrations
// noted with the t0 each gain channel gives.
#include <cmath>
#include <map>

#include "detector/detectorGainSupport.h"
#include "detectorGainFixture.h"

namespace {

using namespace SetpointIndexes;
using namespace detectorGainFixture;

constexpr int32_t kPolaritySetpoint = kestrune::kTunePolarity;

// The frame's sub-procedures noted in order and answered by the test; a
// name in `failures` raises its error instead.
class FrameTuning : public GainTuning {
  public:
    using GainTuning::GainTuning;

    void CalculateMassOffsetToUseForSetDetectorGain(double mass, double& offset, double&) override {
        note("massOffset " + CStr(mass));
        offset = massOffset;
    }
    void DoRoughCalibration() override { note("rough"); }
    void ToggleAbundanceReductionTechnologyIfNecessary(Variant&) override { note("reduction"); }
    double peakAttribute(int32_t type, double mass, double window) override {
        EXPECT_EQ(window, 0.6);
        if (type == PeakCalculationtype::fwhm) {
            note("fwhm " + CStr(mass));
            return fwhm;
        }
        note("abund " + CStr(mass));
        return abundance;
    }
    void CalculateBaselineLinearCurveFitData(double mass,
                                             BaselineLinearCurveFitData& fit) override {
        if (switchOffInBaseline)
            ToggleAmplifierSystem(true);
        note("baseline " + CStr(mass));
        fit = measuredLine;
    }
    void RaiseBaselineForSetDetGainByThisPreAmpOffsetDelta(const BaselineLinearCurveFitData&,
                                                           int32_t delta, int32_t step) override {
        note("raise " + std::to_string(delta) + " " + std::to_string(step));
        if (afterBaseline)
            afterBaseline();
    }
    void detectorPause(uint32_t milliseconds) override {
        GainTuning::detectorPause(milliseconds);
        if (duringPause)
            duringPause();
    }
    double CalculateNewAmpVoltageViaComplexStatisticalMagic(const BaselineLinearCurveFitData& fit,
                                                            const Variant&, double&, double&,
                                                            double&, double&) override {
        searchedWith = fit;
        if (lastTrialVoltage)
            kestrune::setTuneSetpoint(m_TuneGlobals, amplifier, *lastTrialVoltage, false);
        note("gainSearch");
        return searchVoltage;
    }
    void CalculateAndSetPAOValues(Variant&, BaselineLinearCurveFitData&, double&, double&, Variant&,
                                  double&, double&) override {
        kestrune::setTuneSetpoint(m_TuneGlobals, ePreAmpOffset, 469, false);
        note("offsets");
    }
    double CalculateNewAmpVoltageViaDirectPulseHeightMeasurement(const BaselineLinearCurveFitData&,
                                                                 const Variant&, double&, double&,
                                                                 double&, double&) override {
        note("directSearch");
        return directVoltage;
    }
    void calibrateMassAxis(ComPtr<_TofCalibrator>&, int16_t n, Variant& masses,
                           bool suppress) override {
        calibratedMasses = kestrune::doublesOf(masses);
        note("calibrate " + std::to_string(n) + (suppress ? " suppressed" : ""));
    }

    std::vector<std::string> calls;
    std::map<std::string, VbError> failures;
    int32_t amplifier = eMCP;
    double massOffset = 1.0;
    double fwhm = 0.2;
    double abundance = 50'000;
    BaselineLinearCurveFitData measuredLine{-0.1, 40};
    BaselineLinearCurveFitData searchedWith{99, 99};
    std::optional<double> lastTrialVoltage;
    bool switchOffInBaseline = false;
    double searchVoltage = 905;
    double directVoltage = 910;
    std::vector<double> calibratedMasses;
    std::function<void()> afterBaseline;
    std::function<void()> duringPause;

  private:
    void note(const std::string& call) {
        calls.push_back(call);
        const std::string name = call.substr(0, call.find(' '));
        if (auto it = failures.find(name); it != failures.end())
            throw it->second;
    }
};

constexpr double kInitialVoltage = 880;
constexpr double kInitialOffset = 300;
const std::vector<double> kMasses{622.02896, 922.009798, 1521.971475};

class SetDetectorGainTest : public DetectorGainTest {
  protected:
    explicit SetDetectorGainTest(const std::string& model = "R4807A") : DetectorGainTest(model) {
        setPreference("DetectorGainTuneAlg", "1");
    }
    // A new tuning object (it reads the preferences afresh) on the
    // instrument as every case starts it.
    FrameTuning& fresh() {
        frame_.reset();
        host.statuses.clear();
        host.messages.clear();
        log->lines.clear();
        set(kPolaritySetpoint, 0);
        set(amplifier, kInitialVoltage);
        set(ePreAmpOffset, kInitialOffset);
        frame_.emplace(host, parser, log);
        frame_->amplifier = amplifier;
        markWrites();
        return *frame_;
    }
    FrameTuning& frame() { return *frame_; }
    void run() {
        Variant masses = kestrune::doubleArray(kMasses);
        frame_->SetDetectorGain(masses, 0);
        lastMasses = kestrune::doublesOf(masses);
    }
    std::string initialLine() const {
        return "initial Amplifier Voltage = " + CStr(kInitialVoltage);
    }
    std::string restoringLine() const {
        return "Restoring old AmpVoltage and Preamp values: " + CStr(kInitialVoltage) + ", " +
               CStr(kInitialOffset);
    }

    int32_t amplifier = eMCP;
    std::vector<double> lastMasses;

  private:
    std::optional<FrameTuning> frame_;
};

class SetDetectorGainPmtTest : public SetDetectorGainTest {
  protected:
    SetDetectorGainPmtTest() : SetDetectorGainTest("R4802A") { amplifier = ePMT; }
};

TEST_F(SetDetectorGainTest, TheEntryPreferencesChooseTheStepsStatusesAndWrites) {
    const std::string largest = CStr(1521.971475);
    const std::string tuning = CStr(1521.971475 + 1.0);
    const std::vector<std::string> check = {"fwhm " + tuning, "abund " + tuning};
    const std::vector<std::string> baseline = {"baseline " + largest, "raise 5 5"};
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all{"rough", "massOffset " + CStr(1521.971475)};
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        all.push_back("calibrate 10 suppressed");
        return all;
    };
    struct Case {
        const char* name;
        std::vector<const char*> preferences; // set "Yes"
        const char* algorithm;
        double searchVoltage;
        std::vector<std::string> calls;
        std::vector<int32_t> statuses;
        std::vector<double> amplifierWrites;
        bool restored; // the initial voltage and offset written back
    };
    using namespace AUTOTUNE_STATUS;
    const Case cases[] = {
        {"none, algorithm 1",
         {},
         "1",
         905,
         join({check, baseline, {"gainSearch", "offsets"}}),
         {61, 101, 103, 104, 108, 102, 62},
         {905},
         false},
        {"none, algorithm 2",
         {},
         "2",
         905,
         join({check, {"offsets", "directSearch"}}),
         {61, 101, 104, 108, 102, 62},
         {910},
         false},
        {"none, another algorithm",
         {},
         "3",
         905,
         join({check, {"offsets"}}),
         {61, 101, 104, 102, 62},
         {kInitialVoltage},
         true},
        {"a search giving 0.4 V",
         {},
         "1",
         0.4,
         join({check, baseline, {"gainSearch", "offsets"}}),
         {61, 101, 103, 104, 102, 62},
         {kInitialVoltage},
         true},
        {"no spectrum check and baseline",
         {"SkipSDG_SkipSpectrumCheckAndBaselineSetAndStartTuningAmp",
          "SkipSDG_JumpToCopyingAmpValueToOtherPolarity"},
         "1",
         905,
         join({{"gainSearch", "offsets"}}),
         {61, 101, 108, 102, 62},
         {905},
         false},
        {"straight to the negative-mode copy",
         {"SkipSDG_JumpToCopyingAmpValueToOtherPolarity", "SkipSDG_SkipImmediatelyToDualGainTune"},
         "1",
         905,
         join({}),
         {61, 101, 108, 102, 62},
         {},
         false},
        {"straight to the offsets",
         {"SkipSDG_SkipImmediatelyToDualGainTune", "SkipMostSDGAndGoRightToCalcAndSetPAOs"},
         "1",
         905,
         join({{"offsets"}}),
         {61, 101, 102, 62},
         {kInitialVoltage},
         true},
        {"straight to the offsets, algorithm 2",
         {"SkipSDG_SkipImmediatelyToDualGainTune"},
         "2",
         905,
         join({{"offsets", "directSearch"}}),
         {61, 101, 108, 102, 62},
         {910},
         false},
        {"the present voltage, then the offsets",
         {"SkipMostSDGAndGoRightToCalcAndSetPAOs", "SkipAmpTuneButCalcAndSetPAOs"},
         "1",
         905,
         join({{"offsets"}}),
         {61, 101, 108, 102, 62},
         {kInitialVoltage},
         false},
        {"the baseline but no amplifier search",
         {"SkipAmpTuneButCalcAndSetPAOs"},
         "1",
         905,
         join({check, baseline, {"offsets"}}),
         {61, 101, 103, 104, 108, 102, 62},
         {kInitialVoltage},
         false},
    };
    const char* all[] = {"SkipSDG_SkipSpectrumCheckAndBaselineSetAndStartTuningAmp",
                         "SkipSDG_JumpToCopyingAmpValueToOtherPolarity",
                         "SkipSDG_SkipImmediatelyToDualGainTune",
                         "SkipMostSDGAndGoRightToCalcAndSetPAOs", "SkipAmpTuneButCalcAndSetPAOs"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* p : all)
            setPreference(p, "No");
        for (const char* p : c.preferences)
            setPreference(p, "Yes");
        setPreference("DetectorGainTuneAlg", c.algorithm);
        FrameTuning& t = fresh();
        t.searchVoltage = c.searchVoltage;
        parser->verifications = 0;
        run();
        EXPECT_EQ(t.calls, c.calls);
        EXPECT_EQ(parser->verifications, c.calls.size() > 3 && c.calls[2].starts_with("fwhm"));
        EXPECT_EQ(host.statuses, c.statuses);
        EXPECT_EQ(writesOf(amplifier), c.amplifierWrites);
        EXPECT_EQ(writesOf(kPolaritySetpoint), std::vector<double>{});
        EXPECT_EQ(logged(restoringLine()), c.restored);
        if (c.restored) {
            EXPECT_EQ(value(ePreAmpOffset), kInitialOffset);
        }
        EXPECT_EQ(log->lines.front(), initialLine());
        EXPECT_TRUE(
            logged("[PulseHeightTarget, BaselineCutoff, AmpStepVoltage, SmallestPreAmpStep, "
                   "Min_abundance_target, max_abundance_target] = [" +
                   [&] {
                       double h = 0, b = 0;
                       EXPECT_EQ(t.m_TuneGlobals->GetPulseHeightTarget(&h), S_OK);
                       EXPECT_EQ(t.m_TuneGlobals->GetBaselineCutoff(&b), S_OK);
                       return CStr(h) + ", " + CStr(b);
                   }() +
                   "]"));
        if (std::string(c.name) == "no spectrum check and baseline") {
            EXPECT_EQ(t.searchedWith.slope, 0.0); // the search starts from (0, 0)
            EXPECT_EQ(t.searchedWith.intercept, 0.0);
        }
    }
    // The texts of the frame's own statuses.
    EXPECT_EQ(host.messages.front(), "Tuning Detector");
}

TEST_F(SetDetectorGainTest, TheStatusTextsAndTheBaselineStepOfTheFullRun) {
    FrameTuning& t = fresh();
    run();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Tuning Detector", "Tuning Detector",
                                                       "Tuning Baseline", "", "", "", ""}));
    EXPECT_EQ(t.searchedWith.slope, -0.1); // the measured line reaches the search
    EXPECT_EQ(lastMasses, kMasses);        // no negative-mode copy: the list stays
    EXPECT_EQ(t.calibratedMasses, kMasses);
}

TEST_F(SetDetectorGainPmtTest, ThePlainQTofTunesItsPhotomultiplier) {
    fresh();
    run();
    EXPECT_EQ(writesOf(ePMT), (std::vector<double>{905}));
    EXPECT_TRUE(writesOf(eMCP).empty());
    EXPECT_EQ(value(ePMT), 905);
}

TEST_F(SetDetectorGainTest, NegativeIonsWithThePositiveOnlyPreferenceReturnAtOnce) {
    setPreference("SDG_RunOnlyInPositiveAutotune", "Yes");
    FrameTuning& t = fresh();
    set(kPolaritySetpoint, 1);
    markWrites();
    run();
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_TRUE(log->lines.empty());
    EXPECT_TRUE(t.calls.empty());
    EXPECT_TRUE(driver->instrument().setpointWrites().size() == 0 || writesOf(amplifier).empty());
    EXPECT_TRUE(writesOf(kPolaritySetpoint).empty());
    EXPECT_TRUE(writesOf(ePreAmpOffset).empty());
}

TEST_F(SetDetectorGainTest, AWidePeakFailsOnlyBelowTheSaturationThreshold) {
    double saturation = 0;
    struct Case {
        double fwhm;
        double belowSaturation; // abundance = threshold - this
        bool fails;
    };
    for (const Case c : {Case{0.36, 0, false}, Case{0.36, 1, true}, Case{0.35, 1000, false}}) {
        SCOPED_TRACE(testing::Message() << c.fwhm << " " << c.belowSaturation);
        FrameTuning& t = fresh();
        ASSERT_EQ(t.m_TuneGlobals->GetSaturationThreshold_Begin(&saturation), S_OK);
        t.fwhm = c.fwhm;
        t.abundance = saturation - c.belowSaturation;
        if (!c.fails) {
            run();
            EXPECT_EQ(host.statuses.back(), AUTOTUNE_STATUS::SET_DET_END);
            continue;
        }
        const VbError e = errorFrom([&] { run(); });
        EXPECT_EQ(e.number(), AUTOTUNE_STATUS::ERROR_SetDetGain_FwhmTooHigh);
        EXPECT_EQ(e.description(), "fwhm is greater than 0.35; quitting SetDetectorGain");
        EXPECT_EQ(host.statuses, (std::vector<int32_t>{61, 101}));
        EXPECT_TRUE(logged("SetDetectorGain Error[-806]: fwhm is greater than 0.35; quitting "
                           "SetDetectorGain"));
        EXPECT_EQ(value(ePreAmpOffset), kInitialOffset);
    }
}

TEST_F(SetDetectorGainTest, TheNegativeModeCopyAddsTheDifferentialAndLeavesThePositiveList) {
    setPreference("SDG_RunOnlyInPositiveAutotune", "Yes");
    setTuneParam("PosNegMCPDifferential", "12");
    FrameTuning& t = fresh();
    run();
    EXPECT_EQ(writesOf(kPolaritySetpoint), (std::vector<double>{1, 0}));
    EXPECT_EQ(writesOf(eMCP), (std::vector<double>{905, 917}));
    EXPECT_EQ(value(kPolaritySetpoint), 0);
    EXPECT_EQ(host.statuses, (std::vector<int32_t>{61, 101, 103, 104, 108, 102, 62}));
    for (const char* line :
         {"Switching to neg polarity to copy AmpVoltage from Pos ion mode",
          "Setting Pos AmpVoltage in Neg ion mode",
          "if initial polarity was positive, we'll have to return the instrument to positive..."})
        EXPECT_TRUE(logged(line)) << line;
    // The caller's list is now the source's default positive list (its used
    // masses: the shipped list marks 90.98 m/z unused), and the calibration
    // used it.
    SafeArray list = SafeArray::vector(VT_R8, 0);
    ASSERT_EQ(t.m_TuneGlobals->GetDefaultMassList(Bstr("ESI"), Bstr("Positive"), &list), S_OK);
    std::vector<double> defaults(list.data<double>().begin(), list.data<double>().end());
    ASSERT_EQ(defaults.front(), 90.976644);
    defaults.erase(defaults.begin());
    EXPECT_EQ(lastMasses, defaults);
    EXPECT_NE(lastMasses, kMasses);
    EXPECT_EQ(t.calibratedMasses, defaults);
    // No copy with its skip preference; none with algorithm 2 either.
    setPreference("SkipSDG_CopyingAmpVoltageToNegMode", "Yes");
    fresh();
    run();
    EXPECT_TRUE(writesOf(kPolaritySetpoint).empty());
    setPreference("SkipSDG_CopyingAmpVoltageToNegMode", "No");
    setPreference("DetectorGainTuneAlg", "2");
    fresh();
    run();
    EXPECT_TRUE(writesOf(kPolaritySetpoint).empty());
}

TEST_F(SetDetectorGainTest, AnErrorPutsPolarityAmplifierElementOffsetAndVoltageBack) {
    setPreference("SDG_RunOnlyInPositiveAutotune", "Yes");
    setPreference("ElementToUseToKillIonBeamForSDG", "7");
    FrameTuning& t = fresh();
    const double element = value(eOpolPeak); // the 160 cm tube's beam switch (octopole RF)
    t.switchOffInBaseline = true;
    t.lastTrialVoltage = 1000;
    t.failures["gainSearch"] = VbError(-804, "no crossing", "SetDetGain_GetGainCoefficient");
    const VbError e = errorFrom([&] { run(); });
    EXPECT_EQ(e, VbError(-804, "no crossing", "SetDetGain_GetGainCoefficient"));
    EXPECT_TRUE(logged("SetDetectorGain Error[-804]: no crossing"));
    EXPECT_EQ(writesOf(kPolaritySetpoint), (std::vector<double>{0}));
    EXPECT_EQ(writesOf(eOpolPeak).front(), 0.0); // switched off for the baseline...
    EXPECT_EQ(value(eOpolPeak), element);        // ...and on again
    EXPECT_EQ(value(ePreAmpOffset), kInitialOffset);
    EXPECT_EQ(writesOf(eMCP), (std::vector<double>{1000, kInitialVoltage}));
    EXPECT_EQ(value(eMCP), kInitialVoltage);
    EXPECT_EQ(host.statuses, (std::vector<int32_t>{61, 101, 103, 104}));
}

TEST_F(SetDetectorGainTest, TheCopysReadyWaitsAreBoundedAndHearTheAbort) {
    setPreference("SDG_RunOnlyInPositiveAutotune", "Yes");
    setPreference("SkipSDG_JumpToCopyingAmpValueToOtherPolarity", "Yes");
    setenv("KESTRUNE_READY_WAIT_SECONDS", "3", 1);
    FrameTuning& t = fresh();
    driver->instrument().setRunState(1); // never ready
    VbError e = errorFrom([&] { run(); });
    EXPECT_EQ(e.number(), AUTOTUNE_STATUS::ERROR_SetDetGain_SetpointNeverReachedNewValue);
    EXPECT_EQ(e.description(), "Instrument did not become ready within 3 s");
    EXPECT_EQ(t.pauses.size(), 3u);
    EXPECT_EQ(writesOf(kPolaritySetpoint), (std::vector<double>{1, 0})); // positive again
    unsetenv("KESTRUNE_READY_WAIT_SECONDS");

    // An abort clicked while the copy waits.
    FrameTuning& aborted = fresh();
    aborted.duringPause = [this] { setPreference("AbortFlag", "1"); };
    e = errorFrom([&] { run(); });
    EXPECT_EQ(e.number(), 1) << e.description() << " " << e.source();
    EXPECT_EQ(aborted.pauses.size(), 1u) << e.description() << " " << e.source();
    EXPECT_EQ(value(kPolaritySetpoint), 0);
    setPreference("AbortFlag", "0");
    driver->instrument().setRunState(2);
}

TEST_F(SetDetectorGainTest, AnAbortAfterTheBaselineEndsTheTuneBeforeTheSearch) {
    FrameTuning& t = fresh();
    t.afterBaseline = [this] { setPreference("AbortFlag", "1"); };
    const VbError e = errorFrom([&] { run(); });
    setPreference("AbortFlag", "0");
    EXPECT_EQ(e.number(), 1) << e.description() << " " << e.source();
    EXPECT_EQ(std::count(t.calls.begin(), t.calls.end(), "gainSearch"), 0);
    EXPECT_EQ(host.statuses, (std::vector<int32_t>{61, 101, 103}));
    EXPECT_EQ(value(ePreAmpOffset), kInitialOffset);
}

// ---- The preamplifier-offset step around the dual-gain tune

// The dual-gain tune noted (or run), the calibrations noted with the t0
// that each gain channel gives.
class DualTuning : public GainTuning {
  public:
    using GainTuning::GainTuning;
    void runDualGainParamTune(Variant& mass, int16_t n, double& v, double& h, double& c,
                              Variant& masses, double& w) override {
        dualGainRuns.push_back({kestrune::setpointDouble(kestrune::setpointsOf(m_TOFGlobals),
                                                         m_TuneGlobals, eBinWidth),
                                kestrune::setpointDouble(kestrune::setpointsOf(m_TOFGlobals),
                                                         m_TuneGlobals, eGainChannelSelect)});
        if (runDualGain)
            CTuningAlgorithms::runDualGainParamTune(mass, n, v, h, c, masses, w);
    }
    void CalculateBaselineLinearCurveFitData(double, BaselineLinearCurveFitData& fit) override {
        fit = {-0.1, 40};
    }
    struct Calibration {
        int16_t spectra;
        size_t masses;
        bool suppress;
        double weighting;
        double channel;
        double rate;
    };
    void calibrateWithWeighting(int16_t n, Variant& masses, bool suppress,
                                double weighting) override {
        const auto setpoints = kestrune::setpointsOf(m_TOFGlobals);
        const double channel =
            kestrune::setpointDouble(setpoints, m_TuneGlobals, eGainChannelSelect);
        calibrations.push_back({n, kestrune::doublesOf(masses).size(), suppress, weighting, channel,
                                kestrune::setpointDouble(setpoints, m_TuneGlobals, eBinWidth)});
        ComPtr<IQvlTskMTCalc> massTime = GetCurrentCalibrationObjFromDD();
        MassTimeCoefficients record;
        ASSERT_EQ(massTime->GetCoefficients(&record), S_OK);
        record.values[1] = channel == 2 ? lowGainT0 : highGainT0;
        ASSERT_EQ(massTime->PutCoefficients(record), S_OK);
        WriteThisCalibrationObjToDD(massTime);
    }
    bool runDualGain = false;
    std::vector<std::pair<double, double>> dualGainRuns; // (bin width, gain channel)
    std::vector<Calibration> calibrations;
    double lowGainT0 = 100.0;
    double highGainT0 = 99.5;
};

template <class Base>
class DualGainFixture : public Base {
  protected:
    DualTuning& dual() {
        if (!dual_)
            dual_.emplace(this->host, this->parser, this->log);
        return *dual_;
    }
    void resetDual() { dual_.reset(); }
    // The low-gain baseline line per transient the ramps show (x: offsets).
    void playLowGainLine(double slope, double intercept, double transients) {
        dual().onRamp = [this, slope, intercept, transients](const RampCall& r) {
            rampedIndexes.push_back(r.index);
            std::vector<double> x, y;
            for (double o = 300; o <= 340; o += 10) {
                x.push_back(o);
                y.push_back((slope * o + intercept) * transients);
            }
            dual().m_RampDataArray = {x, y};
        };
    }
    void runDual(double pulseHeightTarget = 24, double cutoff = 20) {
        Variant mass = kestrune::doubleArray({1521.971475});
        Variant masses = kestrune::doubleArray(kMasses);
        double voltage = 880, window = 0.6;
        dual().runDualGain = true;
        dual().runDualGainParamTune(mass, 1000, voltage, pulseHeightTarget, cutoff, masses, window);
    }
    void dualGainRunsOnEveryFourGigahertzConfiguration() {
        // Bin width 4 GHz and dual gain off before: the step's calibration state
        // (2 GHz, high gain) is what the dual-gain condition sees.
        this->set(eBinWidth, 3);
        this->set(eGainChannelSelect, 0);
        this->set(ePeakPicking, 1);
        Variant masses = kestrune::doubleArray(kMasses);
        Variant mass = kestrune::doubleArray({1521.971475});
        BaselineLinearCurveFitData line;
        double h = 10, c = 0.5, v = 880, w = 0.6;
        this->dual().CalculateAndSetPAOValues(masses, line, h, c, mass, v, w);
        EXPECT_EQ(this->dual().dualGainRuns, (std::vector<std::pair<double, double>>{{2, 1}}));
        EXPECT_TRUE(this->logged("This is tarnix4"));
        EXPECT_TRUE(this->logged("Tuning Low Gain"));
        EXPECT_EQ(this->value(ePreAmpOffset), 469);
        EXPECT_EQ(this->value(eBinWidth), 3);
        EXPECT_EQ(this->value(eGainChannelSelect), 0);
        EXPECT_NE(this->value(ePeakPicking), 0);
        // Each ready wait lasted its first 3 s at least.
        EXPECT_EQ(this->dual().pauses, (std::vector<uint32_t>{3000, 3000}));
    }
    std::vector<int32_t> rampedIndexes;

  private:
    std::optional<DualTuning> dual_;
};

using PreAmpOffsetStepTest = DualGainFixture<DetectorGainTest>;
using PreAmpOffsetStepPmtTest = DualGainFixture<FourGigahertzTest>;

TEST_F(PreAmpOffsetStepTest, TheDualGainTuneRunsOnTheLongTube) {
    dualGainRunsOnEveryFourGigahertzConfiguration();
}

TEST_F(PreAmpOffsetStepPmtTest, TheDualGainTuneRunsOnThePlainQTof) {
    dualGainRunsOnEveryFourGigahertzConfiguration();
}

TEST_F(PreAmpOffsetStepTest, TheIsotopeSearchReturnsTheReadBackRoundedHalfToEven) {
    setTuneParam("SpecialDetectorTuningMethod", "2");
    setTuneParam("IR_TheoreticalRatio", "1");
    setTuneParam("IR_TargetPercentOfTheoretical", "1");
    setTuneParam("AdjustmentStepSize", "5");
    setTuneParam("amp_step_4GHz", "5");
    for (const auto& [readBack, returned] : {std::pair{469.5, 470.0}, std::pair{468.5, 468.0}}) {
        SCOPED_TRACE(readBack);
        resetDual();
        set(ePreAmpOffset, 460);
        // Above the target, then below it: one move, and the loop ends at the
        // reversal; the instrument then reads back a value between steps.
        int call = 0;
        parser->abundance = [&, readBack = readBack](double, double) {
            ++call;
            if (call == 4)
                driver->answerSetpoint(ePreAmpOffset, Variant(readBack));
            return call <= 2 ? (call == 1 ? 1100.0 : 1000.0) : (call == 3 ? 900.0 : 1000.0);
        };
        EXPECT_EQ(dual().GetPAOBasedOnIsotopicRatios(), returned);
        driver->answerSetpoint(ePreAmpOffset, std::nullopt);
    }
}

// ---- The dual-gain channel tune

using DualGainTest = DualGainFixture<FourGigahertzTest>;
using DualGainLongTubeTest = DualGainFixture<DetectorGainTest>;

TEST_F(DualGainTest, TheSkipPreferenceLogsOneLineAndTouchesNothing) {
    setPreference("SkipSDG_DualGainTune", "Yes");
    markWrites();
    runDual();
    EXPECT_EQ(log->lines, (std::vector<std::string>{"Deciding whether or not to tune Low Gain "
                                                    "channel"}));
    EXPECT_TRUE(driver->instrument().setpointWrites().empty());
    EXPECT_TRUE(dual().ramps.empty());
}

TEST_F(DualGainTest, TheLowGainOffsetFollowsItsFormulaAndTheT0DeltaIsMeasured) {
    setTuneParam("LowGainPreAmpOffsetCorrectionFactor", "3");
    set(eBinWidth, 3);
    set(eGainChannelSelect, 3);
    const double pmt = value(ePMT);
    playLowGainLine(0.5, -100, 1000);
    markWrites();
    runDual();
    // Ramped on the low-gain offset, with the beam off.
    EXPECT_EQ(rampedIndexes, (std::vector<int32_t>{eLowGainPreAmpOffSetValue}));
    EXPECT_EQ(writesOf(ePMT).front(), 100.0);
    EXPECT_EQ(value(ePMT), pmt);
    // 24 / 12 x ln 20 = 5.99; Int((5.99 + 100) / 0.5) + 3 = 214.
    EXPECT_EQ(writesOf(eLowGainPreAmpOffSetValue), (std::vector<double>{214}));
    EXPECT_TRUE(logged("Int((LowGainOffset - BaselineLinearCurveFitData.intercept) / "
                       "BaselineLinearCurveFitData.slope) + m_TuneParamsXML.GetAutotuneLimitValue("
                       "\"gainParams\", \"LowGainPreAmpOffsetCorrectionFactor\") = Int((" +
                       CStr(2 * std::log(20.0)) + " - -100) / 0.5) + 3"));
    EXPECT_TRUE(logged("After Baseline ramp, LowGainPreAmpOffset = 214"));
    // Low gain, then high gain, then the instrument as it was.
    ASSERT_EQ(dual().calibrations.size(), 3u);
    EXPECT_EQ(dual().calibrations[0].channel, 2);
    EXPECT_EQ(dual().calibrations[1].channel, 1);
    EXPECT_EQ(dual().calibrations[2].channel, 3);
    EXPECT_EQ(dual().calibrations[0].rate, 2);
    EXPECT_EQ(dual().calibrations[2].rate, 3);
    EXPECT_EQ(dual().calibrations[2].suppress, true);
    for (const auto& c : dual().calibrations)
        EXPECT_EQ(c.spectra, 10);
    // Zeroed first, then the measured delta 99.5 - 100 (within 5 x |-1| of -1).
    EXPECT_EQ(writesOf(eHighGainT0Offset), (std::vector<double>{0, -0.5}));
    EXPECT_TRUE(logged("Measuredt0Delta = (HighGaint0 - LowGaint0) = (99.5 - 100) = -0.5"));
    EXPECT_EQ(writesOf(eDualGainLowHighAbundanceRatio), (std::vector<double>{12}));
    EXPECT_EQ(value(eGainChannelSelect), 3);
    EXPECT_EQ(value(eBinWidth), 3);
    const std::vector<int32_t> expectedStatuses{200, 200};
    EXPECT_EQ(host.statuses, expectedStatuses);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Calibrating GainChannel[2]",
                                                       "Calibrating GainChannel[1]"}));
    // The log's numbered marks after the writes.
    const auto at = [&](const std::string& line) {
        return std::find(log->lines.begin(), log->lines.end(), line) - log->lines.begin();
    };
    EXPECT_LT(at("2"), at("7"));
    EXPECT_LT(at("7"), at("8"));
    EXPECT_LT(at("8"), at("9"));
}

TEST_F(DualGainTest, AZeroSlopeFailsWithTheAmplifierOnAndTheChannelAndRateBack) {
    set(eBinWidth, 3);
    set(eGainChannelSelect, 3);
    const double pmt = value(ePMT);
    playLowGainLine(0, 0.5, 1000); // every point at or below one count: no line
    markWrites();
    const VbError e = errorFrom([&] { runDual(); });
    EXPECT_EQ(e.number(), AUTOTUNE_STATUS::ERROR_SetDetGain_BaselineDetermination_SlopeIsZero);
    EXPECT_EQ(e.description(), "Error[-801]: Slope of LGPAO ramp = 0; this usually means the "
                               "acquisition board needs to be replaced.");
    EXPECT_TRUE(logged("runDualGainParamTune Error[-801]: " + e.description()));
    EXPECT_EQ(value(ePMT), pmt);
    EXPECT_EQ(value(eGainChannelSelect), 3);
    EXPECT_EQ(value(eBinWidth), 3);
    EXPECT_TRUE(writesOf(eLowGainPreAmpOffSetValue).empty());
    EXPECT_TRUE(dual().calibrations.empty());
}

TEST_F(DualGainTest, TheExpectedValueOnlyIsWrittenUnzeroedAndTheTuneStillCalibrates) {
    setTuneParam("Expectedt0Offset_PercentError", "0");
    setTuneParam("Expectedt0Offset", "-1.25");
    playLowGainLine(0.5, -100, 1000);
    markWrites();
    runDual();
    EXPECT_EQ(writesOf(eHighGainT0Offset), (std::vector<double>{-1.25}));
    EXPECT_TRUE(logged("flag set to use expected value only; setting to expected value"));
    ASSERT_EQ(dual().calibrations.size(), 1u);
    EXPECT_EQ(dual().calibrations[0].spectra, 10);
    EXPECT_TRUE(dual().calibrations[0].suppress);
    EXPECT_EQ(dual().calibrations[0].weighting, -1.0);
    // The default list's used masses: all but the unused 90.98 m/z.
    SafeArray list = SafeArray::vector(VT_R8, 0);
    ASSERT_EQ(dual().m_TuneGlobals->GetDefaultMassList(Bstr("ESI"), Bstr("Positive"), &list), S_OK);
    EXPECT_EQ(dual().calibrations[0].masses, list.data<double>().size() - 1);
    EXPECT_TRUE(host.statuses.empty());
}

TEST_F(DualGainTest, ADifferenceEqualToTheToleranceKeepsTheMeasuredDelta) {
    setTuneParam("Expectedt0Offset", "-1");
    setTuneParam("Expectedt0Offset_PercentError", "0.5"); // tolerance 0.5
    struct Case {
        double highGainT0;
        double written;
    };
    for (const Case c : {Case{99.5, -0.5}, Case{99.25, -0.75}, Case{99.75, -1}}) {
        SCOPED_TRACE(c.highGainT0);
        resetDual();
        playLowGainLine(0.5, -100, 1000);
        dual().highGainT0 = c.highGainT0;
        markWrites();
        runDual();
        EXPECT_EQ(writesOf(eHighGainT0Offset).back(), c.written);
        EXPECT_EQ(logged("Calculated Finalt0Delta is outside of expected range; setting to "
                         "expected value"),
                  c.written == -1);
    }
}

TEST_F(DualGainTest, TheCalibrationsLockTheWeightingAsThePreferencesSay) {
    setTuneParam("DualGainTradWeightingLockValue", "0.7");
    bool funnel = false;
    ASSERT_EQ(dual().m_TOFGlobals->ThisInstrumentHasAnIonFunnel(&funnel), S_OK);
    struct Case {
        const char* suppressAic;
        const char* lock;
        bool lowSuppress;
        double lowWeighting;
        double highWeighting;
    };
    for (const Case c : {Case{"Yes", "Yes", true, -1, 0.7}, Case{"No", "Yes", !funnel, 0.7, 0.7},
                         Case{"No", "No", !funnel, -1, -1}}) {
        SCOPED_TRACE(std::string(c.suppressAic) + c.lock);
        setPreference("DualGainLowGaint0_SuppressAIC", c.suppressAic);
        setPreference("DualGainTradWeightingLockEnable", c.lock);
        resetDual();
        playLowGainLine(0.5, -100, 1000);
        runDual();
        ASSERT_EQ(dual().calibrations.size(), 3u);
        EXPECT_EQ(dual().calibrations[0].suppress, c.lowSuppress);
        EXPECT_EQ(dual().calibrations[0].weighting, c.lowWeighting);
        EXPECT_EQ(dual().calibrations[1].suppress, !funnel);
        EXPECT_EQ(dual().calibrations[1].weighting, c.highWeighting);
        EXPECT_EQ(dual().calibrations[2].suppress, true);
        EXPECT_EQ(dual().calibrations[2].weighting, -1);
    }
}

TEST_F(DualGainTest, ANonNumericHighGainPauseFailsTheTune) {
    setPreference("GainChannelSelect_PauseAfterChanging_sec", "soon");
    set(eGainChannelSelect, 3);
    playLowGainLine(0.5, -100, 1000);
    const VbError e = errorFrom([&] { runDual(); });
    EXPECT_EQ(e.number(), 13);
    EXPECT_EQ(value(eGainChannelSelect), 3);
    EXPECT_EQ(dual().calibrations.size(), 1u);
}

TEST_F(DualGainLongTubeTest, TheLongTubeR4807ReadsTheModelAndTubeKeys) {
    setTuneParam("LowGainPreAmpOffsetCorrectionFactor", "7");
    setTuneParam("LowGainPreAmpOffsetCorrectionFactor_160cm", "3");
    setTuneParam("Deltat0CorrectionOffsetInNS", "0.75");
    setTuneParam("Deltat0CorrectionOffsetInNS_160cm", "0.5");
    setTuneParam("Deltat0CorrectionOffsetInNS_4807", "0.25");
    playLowGainLine(0.5, -100, 1000);
    markWrites();
    runDual();
    EXPECT_EQ(writesOf(eLowGainPreAmpOffSetValue), (std::vector<double>{214}));
    EXPECT_TRUE(logged("Calculated Finalt0Delta = Measuredt0Delta + t0OffsetFromXML = -0.5 + "
                       "0.25) = -0.25"));
}

TEST_F(DualGainTest, ThePlainQTofReadsTheKeysWithoutSuffix) {
    setTuneParam("LowGainPreAmpOffsetCorrectionFactor", "7");
    setTuneParam("LowGainPreAmpOffsetCorrectionFactor_160cm", "3");
    setTuneParam("Deltat0CorrectionOffsetInNS", "0.75");
    setTuneParam("Deltat0CorrectionOffsetInNS_4807", "0.25");
    playLowGainLine(0.5, -100, 1000);
    markWrites();
    runDual();
    EXPECT_EQ(writesOf(eLowGainPreAmpOffSetValue), (std::vector<double>{218}));
    EXPECT_TRUE(logged("Calculated Finalt0Delta = Measuredt0Delta + t0OffsetFromXML = -0.5 + "
                       "0.75) = 0.25"));
}

// ---- The direct pulse-height search's whole road

// The capillary's abundance bisection noted and answered (its own steps are
// tested on a setpoint whose waited writes the simulated spectra show).
class DirectRoadTuning : public GainTuning {
  public:
    using GainTuning::GainTuning;
    void BinaryAdjustAbundanceForSetDetectorGain(int32_t index, double mz, double& target,
                                                 double window, double& low,
                                                 double& high) override {
        bisections.push_back({double(index), mz, target, window, low, high});
        settingsDuringSearch = {
            kestrune::setpointDouble(kestrune::setpointsOf(m_TOFGlobals), m_TuneGlobals, eBinWidth),
            kestrune::setpointDouble(kestrune::setpointsOf(m_TOFGlobals), m_TuneGlobals,
                                     ePeakPicking),
            kestrune::setpointDouble(kestrune::setpointsOf(m_TOFGlobals), m_TuneGlobals,
                                     eGainChannelSelect)};
    }
    std::vector<std::vector<double>> bisections;
    std::vector<double> settingsDuringSearch;
};

class DirectRoadTest : public DetectorGainTest {
  protected:
    DirectRoadTuning& road() {
        if (!road_)
            road_.emplace(host, parser, log);
        return *road_;
    }

  private:
    std::optional<DirectRoadTuning> road_;
};

TEST_F(DirectRoadTest, TheSearchBisectsTheVoltageOnMeasuredPulseHeightsAndPutsTheSettingsBack) {
    set(eBinWidth, 2);
    set(ePeakPicking, 1);
    set(eGainChannelSelect, 3);
    double h = 0;
    ASSERT_EQ(road().m_TuneGlobals->GetPulseHeightTarget(&h), S_OK);
    // The pulse height rises with the voltage and meets the target at 900 V.
    road().pulseHeight = [&] { return h * value(eMCP) / 900.0; };
    ComPtr<IQvlMSSetpoints> sp;
    ASSERT_EQ(road().m_TOFGlobals->get_ISetpoints(sp.put()), S_OK);
    double resolution = 0;
    ASSERT_EQ(sp->SetpointResolution(eMCP, &resolution), S_OK);
    // The tune transients of every sampling rate, the 4 GHz ones counting.
    for (const int32_t index : {eNumTransTune, eNumTrans2GHzTune, eNumTrans4GHzTune})
        set(index, 1000);
    Variant masses = kestrune::doubleArray({1521.97});
    BaselineLinearCurveFitData unused;
    double a = 0, b = 0, c = 0, d = 0.6;
    const double v =
        road().CalculateNewAmpVoltageViaDirectPulseHeightMeasurement(unused, masses, a, b, c, d);
    // The capillary bisected to the wanted ions per transient, at 4 GHz
    // without peak picking or dual gain.
    ASSERT_EQ(road().bisections.size(), 1u);
    int32_t capillary = 0;
    ASSERT_EQ(road().m_TuneGlobals->GetSourceSpecificVCapSetpointIndex(&capillary), S_OK);
    const double perTransient =
        kestrune::limitValue(road().m_TuneParamsXML, "Calibration",
                             "DirectDetectorGainTuning_InitialConditions_TargetNumberIonsPerTrans");
    const double n = 1000;
    EXPECT_EQ(road().bisections[0],
              (std::vector<double>{double(capillary), 1521.97, perTransient * n * h, 2.0,
                                   123456789.0, 123456789.0}));
    EXPECT_EQ(road().settingsDuringSearch, (std::vector<double>{3, 0, 0}));
    // Ready at once: the only pauses are the 20 s after each trial voltage.
    ASSERT_FALSE(road().measurements.empty());
    EXPECT_EQ(road().pauses, std::vector<uint32_t>(road().measurements.size(), 20'000));
    EXPECT_EQ(writesOf(eMCP).front(), 850.0);
    for (const auto& [time, scans] : road().measurements)
        EXPECT_EQ(scans, 100);
    EXPECT_NEAR(v, 900, 3 * std::max(resolution, 1.0));
    EXPECT_NEAR(value(eMCP), v, resolution);
    // The settings as they were.
    EXPECT_EQ(value(eBinWidth), 2);
    EXPECT_NE(value(ePeakPicking), 0);
    EXPECT_EQ(value(eGainChannelSelect), 3);
}

} // namespace
