// The calibration steps, the abundance reduction, the high-energy slicer's
// bottom-slit and mid-mirror sweep and the choice between resolution and
// abundance, on a tuning object of the test's thread over the simulated
// driver, with the ramps played by the test (the point tables they leave)
// and the spectrum parser's abundances and peak records scripted.
#include <cmath>
#include <cstring>

#include "QvlTskMTCalc.h"
#include "calibrantSelection.h"
#include "rampTuningSupport.h"
#include "tuning/autotuneSupport.h"

namespace tuningChoicesTest {

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr int32_t kSlitLeft = 58;
constexpr int32_t kSlitRight = 59;
constexpr int32_t kMidMirror = 66;
constexpr int32_t kFragmentor = 101;
constexpr int32_t kPolarity = 119;
constexpr int32_t kGainChannel = 149;
constexpr double kLow = 906.825727;
constexpr double kMiddle = 1042.800575;
constexpr double kHigh = 1178.775423;

struct RampCall {
    int32_t index;
    std::vector<double> masses;
    int32_t feature;
    double window;
    float start, end, step;
    int32_t settling;
    int16_t extend, table;
    bool suppress;
    double slitAtRamp; // eSlitRight when the ramp began
};

// The spectrum parser with the abundances and the peak records answered by
// the test; every other member is not implemented.
class ChoiceParser : public ComObjectRoot, public _SpectrumParser {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_SpectrumParser>, ComInterface<IDispatch, _SpectrumParser>>;
    std::function<double(double mass)> abundance;
    std::vector<CalibrantPeak> peaks; // one per mass of the asked list
    std::vector<double> asked;

    HRESULT GetPeakAttribute(int32_t type, double mass, double, bool okToReturnZero,
                             bool throwOnNoPeak, double* value) override {
        EXPECT_EQ(type, PeakCalculationtype::abund);
        EXPECT_FALSE(okToReturnZero);
        EXPECT_TRUE(throwOnNoPeak);
        asked.push_back(mass);
        return vbCall([&] {
            if (!abundance)
                throw VbError(-1, kNoPeaksDescription);
            *value = abundance(mass);
        });
    }
    HRESULT GetPeakInfoForCalibrantMasses(const Variant&, double*, Variant* info) override {
        SafeArray records = SafeArray::records(
            sizeof(PeakAttribs),
            {SafeArrayBound{2, 0}, SafeArrayBound{static_cast<uint32_t>(peaks.size()), 0}});
        for (size_t k = 0; k < peaks.size(); ++k) {
            PeakAttribs record{};
            record.pkCenter = peaks[k].pkCenter;
            record.pkHeight = peaks[k].pkHeight;
            for (int32_t row = 0; row < 2; ++row) {
                const int32_t at[] = {row, static_cast<int32_t>(k)};
                size_t position = 0;
                EXPECT_EQ(records.linearIndex(at, &position), S_OK);
                std::memcpy(records.data<RecordElement>()[position].bytes.data(), &record,
                            sizeof record);
            }
        }
        *info = Variant(std::move(records));
        return S_OK;
    }
    HRESULT VerifyInstrumentIsShowingValidCalibrantSpectrum() override { return E_NOTIMPL; }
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
    HRESULT BinaryAdjustAbundanceDownUsingThisSetpoint(int32_t, double, double, double,
                                                       const Variant&, double, double, double,
                                                       double*) override {
        return E_NOTIMPL;
    }
};

// The tuning object with Ramp_Parameter played by the test: each call is
// noted and handed to `onRamp` (pass number from 0), which fills the
// tables, sets the last ramp status or raises.
class ChoiceTuning : public CTuningAlgorithms {
  public:
    using CTuningAlgorithms::CTuningAlgorithms;
    void Ramp_Parameter(int32_t index, Variant& masses, int32_t feature, double window, float start,
                        float end, float step, int32_t settling, int16_t extend, int16_t table,
                        bool suppress) override {
        double slit = 0.0;
        vbCheck(m_TuneGlobals->GetMSSetpointValueByIdx(kSlitRight, &slit));
        ramps.push_back({index, kestrune::doublesOf(masses), feature, window, start, end, step,
                         settling, extend, table, suppress, slit});
        module().g_lastRampStatus = 0;
        if (onRamp)
            onRamp(*this, ramps.size() - 1);
    }
    // Written without the wait for a spectrum that shows the value (each
    // such wait takes many simulated spectra); the requests are noted.
    double writeFragmentor(double value, bool waitForSpectrum) override {
        fragmentorWrites.emplace_back(value, waitForSpectrum);
        double readBack = 0.0;
        vbCheck(m_TuneGlobals->SetMSSetpointValueByIdx(kFragmentor, value, 0.0, 0.0f, false,
                                                       &readBack));
        return readBack;
    }
    AutotuneModule& values() { return module(); }
    std::vector<std::pair<double, bool>> fragmentorWrites;
    std::vector<RampCall> ramps;
    std::function<void(ChoiceTuning&, size_t pass)> onRamp;
};

class DialogDouble final : public DilutionDialog {
  public:
    void ShowModal() override { calls.push_back("ShowModal"); }
    void Unload() override { calls.push_back("Unload"); }
    std::vector<std::string> calls;
};

class ChoiceHost final : public TuningHost {
  public:
    AutotuneModule& module() override { return module_; }
    int32_t requestedAutotuneMode() override { return AUTOTUNE_TYPES::AUTO_FULL; }
    void reportStatus(int32_t, const std::string&) override {}
    DilutionDialog* dilutionDialog() override { return &dialog; }
    AutotuneModule module_;
    DialogDouble dialog;
};

class TuningChoicesTest : public RampTuningTest {
  protected:
    ChoiceTuning& choice() {
        if (!choice_) {
            choice_ = std::make_unique<ChoiceTuning>(choiceHost);
            choice_->m_AutotuneLogFile = ComPtr<ITextStream>(autotuneLog.get());
            choice_->m_AutotuneRampDataLogFile = ComPtr<ITextStream>(dataLog.get());
        }
        return *choice_;
    }
    // A new tuning object at the next use (reading the files afresh), with
    // new logs: the old object closes its own.
    void renewChoice() {
        choice_.reset();
        autotuneLog = makeComObject<RecordingTextStream>();
        dataLog = makeComObject<RecordingTextStream>();
    }
    void useScriptedParser() { choice().m_SpectrumParser = ComPtr<_SpectrumParser>(parser.get()); }
    void setPolarity(int polarity) {
        ASSERT_EQ(driver->putSetpoint(kPolarity, Variant(static_cast<int16_t>(polarity))), S_OK);
    }
    MassTimeCoefficients driverCoefficients(int32_t polarity) {
        ComPtr<IUnknown> object;
        EXPECT_EQ(
            driver->as<IQvlMSCalibrations>()->GetCalibrationCoefficients(polarity, object.put()),
            S_OK);
        ComPtr<IQvlTskMTCalc> calculator;
        EXPECT_EQ(object.queryInterface(calculator), S_OK);
        MassTimeCoefficients c;
        EXPECT_EQ(calculator->GetCoefficients(&c), S_OK);
        return c;
    }
    void putDriverCoefficients(int32_t polarity, const MassTimeCoefficients& c) {
        ComPtr<IUnknown> object;
        ASSERT_EQ(
            driver->as<IQvlMSCalibrations>()->GetCalibrationCoefficients(polarity, object.put()),
            S_OK);
        ComPtr<IQvlTskMTCalc> calculator;
        ASSERT_EQ(object.queryInterface(calculator), S_OK);
        ASSERT_EQ(calculator->PutCoefficients(c), S_OK);
        ASSERT_EQ(driver->as<IQvlMSCalibrations>()->PutCalibrationCoefficients(polarity,
                                                                               calculator.get()),
                  S_OK);
    }
    double flightTime(double mz) {
        ComPtr<IQvlTskMTCalc> calculator = choice().GetCurrentCalibrationObjFromDD();
        double ns = 0.0;
        EXPECT_EQ(calculator->ConvertMassToTime(mz, &ns), S_OK);
        return ns;
    }

    ChoiceHost choiceHost;
    ComPtr<ChoiceParser> parser = makeComObject<ChoiceParser>();
    std::unique_ptr<ChoiceTuning> choice_;
};

// ---------------------------------------------------------------- calibration steps

TEST_F(TuningChoicesTest, DefaultCoefficientsAreSkippedOnlyForAnExactYes) {
    MassTimeCoefficients odd = driverCoefficients(0);
    odd.values[0] *= 1.01;
    odd.values[2] = 1e-9;
    putDriverCoefficients(0, odd);
    {
        TraceMark mark;
        choice().SetDefaultCoef(); // the fixture's preference is "Yes"
        EXPECT_EQ(mark.count("Skipping Calibration based on XML flag being set"), 1u);
        EXPECT_EQ(driverCoefficients(0).values, odd.values);
    }
    setPreference("SkipTOFCalibrationDuringAutotunes", "yes");
    renewChoice();
    choice().SetDefaultCoef();
    MassTimeCoefficients defaults;
    ASSERT_EQ(choice().m_TuneGlobals->getDefaultCalibrationCoeffs_nsec(&defaults), S_OK);
    EXPECT_EQ(driverCoefficients(0).values, defaults.values);
}

TEST_F(TuningChoicesTest, NegativePolarityWritesTheSecondCalibration) {
    const MassTimeCoefficients positive = driverCoefficients(0);
    setPolarity(1);
    TraceMark mark;
    choice().ShiftCalibrationATerm();
    EXPECT_EQ(mark.count("Saving new coefficients to negative mode calibrant"), 1u);
    EXPECT_EQ(driverCoefficients(0).values, positive.values);
    setPolarity(0);
}

TEST_F(TuningChoicesTest, NewAAndT0ReplaceEveryTermAndTheShiftMovesOnlyA) {
    MassTimeCoefficients before = driverCoefficients(0);
    for (size_t k = 2; k < 8; ++k)
        before.values[k] = 1e-12 * static_cast<double>(k);
    putDriverCoefficients(0, before);
    double a = 0.3;
    double t0 = 0.05;
    choice().SetNewCalibrationWithTheseAAndt0Values_usec(a, t0);
    const MassTimeCoefficients written = driverCoefficients(0);
    EXPECT_DOUBLE_EQ(written.values[0], 0.0003);
    EXPECT_DOUBLE_EQ(written.values[1], 50.0);
    for (size_t k = 2; k < 8; ++k)
        EXPECT_EQ(written.values[k], 0.0) << k;

    before.values[0] = 0.0007;
    putDriverCoefficients(0, before);
    TraceMark mark;
    choice().ShiftCalibrationATerm();
    MassTimeCoefficients shifted = before;
    shifted.values[0] = 0.0007 - 0.000045;
    EXPECT_EQ(driverCoefficients(0).values, shifted.values);
    EXPECT_EQ(mark.count("Saving new coefficients to positive mode calibrant"), 1u);
}

TEST_F(TuningChoicesTest, TheMassErrorIsStoredInSinglePrecisionAndTraced) {
    ComPtr<IQvlTskMTCalc> calculator(makeComObject<CQvlTskMTCalc>().get());
    double t = 0.0;
    ASSERT_EQ(calculator->ConvertMassToTime(1000.001, &t), S_OK);
    MassTimeCoefficients record;
    ASSERT_EQ(calculator->GetCoefficients(&record), S_OK);
    TraceMark mark;
    const Variant errors = choice().calcDelta(calculator, masses({1000.0}), masses({t}), record);
    ASSERT_NE(errors.parray(), nullptr);
    ASSERT_EQ(errors.parray()->elementType(), VT_R4);
    EXPECT_NEAR(errors.parray()->data<float>()[0], 1.0f, 1e-4f);
    EXPECT_EQ(mark.count("DELTA MASS : 1ppm"), 1u);
    EXPECT_EQ(mark.count("coef B = 1.200000E+02"), 1u);
}

// ---------------------------------------------------------------- the most abundant calibrant

TEST(MostAbundantCalibrant, AReFoundLowMassIsPassedOverAndTheLastNearCalibrantWins) {
    // t(m) = 1000 m: 0.5 % of each flight time decides.
    const auto t = [](double m) { return 1000.0 * m; };
    const std::vector<double> list = {100.0, 200.0, 300.0, 301.0};
    // Peak 1 is the low mass found again (within 0.5 % of t(100)); peak 2 is the highest other.
    const std::vector<CalibrantPeak> refound = {
        {100000.0, 10.0}, {100100.0, 50.0}, {300200.0, 40.0}, {301000.0, 5.0}};
    // 300 and 301 both lie within 0.5 % of the peak at 300200: the later one wins.
    EXPECT_EQ(mostAbundantCalibrantIndex(refound, list, t), 3);
    // Nothing higher than the low mass: index 0 stays, and only 100 matches it.
    const std::vector<CalibrantPeak> flat = {
        {100000.0, 90.0}, {200000.0, 50.0}, {300000.0, 40.0}, {301000.0, 5.0}};
    EXPECT_EQ(mostAbundantCalibrantIndex(flat, list, t), 0);
    // The highest peak (index 2) lies at the calibrant of index 1; its centre
    // stays the reference once the index has moved to 1, so 300 (at peak
    // 1's centre) does not match.
    const std::vector<double> three = {100.0, 200.0, 300.0};
    const std::vector<CalibrantPeak> crossed = {{100000.0, 1.0}, {300000.0, 2.0}, {200000.0, 9.0}};
    EXPECT_EQ(mostAbundantCalibrantIndex(crossed, three, t), 1);
}

TEST_F(TuningChoicesTest, TheTuningObjectFindsTheMostAbundantThroughTheDriversCalibration) {
    useScriptedParser();
    parser->peaks = {
        {flightTime(kLow), 100.0}, {flightTime(kMiddle), 900.0}, {flightTime(kHigh), 300.0}};
    EXPECT_EQ(choice().FindIndexOfMostAbundantMasses(masses({kLow, kMiddle, kHigh})), 1);
    parser->peaks[1].pkHeight = 50.0;
    EXPECT_EQ(choice().FindIndexOfMostAbundantMasses(masses({kLow, kMiddle, kHigh})), 2);
}

// ---------------------------------------------------------------- abundance reduction

class ReductionTest : public TuningChoicesTest {
  protected:
    ReductionTest() {
        setPreference("AAAEnable_WithoutVRQ", "Yes");
        setPreference("AAAEnable_WithVRQ", "No");
        // Scaled minima 1000 each; the threshold from the shipped parameter.
        setTuneParam("AbundanceReductionTechnology_MinAbForLowMass", "1000");
        setTuneParam("AbundanceReductionTechnology_MinAbForMostAbundantMass", "1000");
        setTuneParam("AbundanceReductionTechnology_MinAbForHighMass", "1000");
        setTuneParam("AbundanceReductionTechnology_FragmentorRampStepSize", "10");
        setTuneParam("MaxAbBeforeSaturationOccursOnHiGainChannel", "200000");
    }
    void SetUp() override {
        // 10,000 tune transients: the scaling factor 1.
        int32_t transients = 0;
        ASSERT_EQ(choice().m_TuneGlobals->GetNumTransTuneSPForCurrentSamplingRate(&transients),
                  S_OK);
        ASSERT_EQ(driver->putSetpoint(transients, Variant(10000.0)), S_OK);
        useScriptedParser();
        parser->peaks = {
            {flightTime(kLow), 1.0}, {flightTime(kMiddle), 9.0}, {flightTime(kHigh), 2.0}};
        double s = 0.0;
        ASSERT_EQ(choice().m_TuneGlobals->GetNumTransScalingFactor(&s), S_OK);
        ASSERT_EQ(s, 1.0);
    }
    void abundances(double low, double most, double high) {
        parser->abundance = [=](double m) { return m == kLow ? low : m == kHigh ? high : most; };
    }
    // The fragmentor ramp's raw points: (fragmentor value, low, most, high) per step.
    using Step = std::array<double, 4>;
    void rampGives(std::vector<Step> steps, int32_t status = 0) {
        choice().onRamp = [steps, status](ChoiceTuning& t, size_t) {
            t.m_RawRampData.assign(3, {});
            for (const Step& s : steps)
                for (size_t k = 0; k < 3; ++k) {
                    OPTIMUM_POINT_LIST p;
                    p.x = SafeArray::vector(VT_R4, 1);
                    p.x.data<float>()[0] = static_cast<float>(s[0]);
                    p.y = static_cast<int32_t>(s[k + 1]);
                    t.m_RawRampData[k].push_back(std::move(p));
                }
            t.values().g_lastRampStatus = status;
            t.values().g_lastRampMessage = "Ramp Completed Successfully";
        };
    }
    void run() {
        Variant m = masses({kLow, kMiddle, kHigh});
        choice().ToggleAbundanceReductionTechnologyIfNecessary(m);
    }
    void setFragmentor(double v) { ASSERT_EQ(driver->putSetpoint(kFragmentor, Variant(v)), S_OK); }
    double fragmentor() { return driver->setpointValue(kFragmentor); }
    static constexpr double threshold() { return 200000.0; }
};

TEST_F(ReductionTest, WhenItActsAndWhatItChooses) {
    double defaultFragmentor = 0.0;
    ASSERT_EQ(choice().m_TuneGlobals->GetDefaultFragmentorValue(&defaultFragmentor), S_OK);
    struct Case {
        const char* name;
        int polarity;
        double fragmentorBefore;
        std::array<double, 3> measured;
        std::vector<Step> steps;
        bool ramps;
        double fragmentorAfter; // NaN: the default fragmentor
    };
    const double min = 1000.0;
    const std::vector<Case> cases = {
        {"most abundant below 100000", 0, 120.0, {5e3, 99999.0, 5e3}, {}, false, 120.0},
        // The driver keeps fragmentor values of both polarities positive: 175
        // stands for -175 (the test takes the magnitude).
        {"dual-gain test at 175 in negative polarity",
         1,
         175.0,
         {1.0, 150000.0, 1.0},
         {},
         false,
         175.0},
        {"an abundance equal to its minimum is out of range",
         0,
         120.0,
         {min, 150000.0, 5e4},
         {{130.0, 2e4, 5e4, 2e4}},
         true,
         130.0},
        {"of two in-range steps the larger magnitude",
         0,
         120.0,
         {1.0, 3e5, 1.0},
         {{140.0, 2e4, 5e4, 2e4}, {150.0, 2e4, 5e4, 2e4}, {160.0, 2e4, 3e6, 2e4}},
         true,
         150.0},
        {"no step in range, all below the threshold",
         0,
         120.0,
         {1.0, 3e5, 1.0},
         {{140.0, 1.0, 5e4, 2e4}},
         true,
         std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPolarity(c.polarity);
        setFragmentor(c.fragmentorBefore);
        ASSERT_EQ(driver->putSetpoint(kGainChannel, Variant(static_cast<int16_t>(2))), S_OK);
        ASSERT_EQ(driver->as<IMSControl>()->put_CalibrateSolution(Calibrate_B), S_OK);
        abundances(c.measured[0], c.measured[1], c.measured[2]);
        rampGives(c.steps);
        choice().ramps.clear();
        choice().fragmentorWrites.clear();
        parser->asked.clear();
        autotuneLog->lines.clear();
        run();
        EXPECT_EQ(parser->asked, (std::vector<double>{kLow, kMiddle, kHigh}));
        ASSERT_EQ(choice().ramps.size(), c.ramps ? 1u : 0u);
        if (c.ramps) {
            const RampCall& r = choice().ramps[0];
            const double sign = c.polarity == 0 ? 1.0 : -1.0;
            EXPECT_EQ(r.index, kFragmentor);
            EXPECT_EQ(r.masses, (std::vector<double>{kLow, kMiddle, kHigh}));
            EXPECT_EQ(r.feature, Height);
            EXPECT_EQ(r.start, static_cast<float>(sign * 10.0));
            EXPECT_EQ(r.end, static_cast<float>(sign * 150.0));
            EXPECT_EQ(r.step, 10.0f);
            EXPECT_EQ(r.settling, 1800);
            EXPECT_EQ(r.extend, 0);
            EXPECT_EQ(r.table, 1);
            EXPECT_FALSE(r.suppress);
        }
        if (!c.ramps) {
            EXPECT_TRUE(choice().fragmentorWrites.empty());
            EXPECT_EQ(fragmentor(), c.fragmentorAfter);
        } else if (std::isnan(c.fragmentorAfter)) {
            // The default, without a wait; then the value read back, with one.
            EXPECT_EQ(choice().fragmentorWrites,
                      (std::vector<std::pair<double, bool>>{{defaultFragmentor, true},
                                                            {defaultFragmentor, false},
                                                            {defaultFragmentor, true}}));
            MSCalibrateSolution solution = Calibrate_B;
            ASSERT_EQ(driver->as<IMSControl>()->get_CalibrateSolution(&solution), S_OK);
            EXPECT_EQ(solution, Calibrate_None);
            EXPECT_TRUE(choiceHost.dialog.calls.empty());
        } else {
            EXPECT_EQ(choice().fragmentorWrites,
                      (std::vector<std::pair<double, bool>>{{defaultFragmentor, true},
                                                            {c.fragmentorAfter, true}}));
        }
        EXPECT_EQ(driver->setpointValue(kGainChannel), 2.0);
    }
    setPolarity(0);
}

TEST_F(ReductionTest, NegativePolarityRampsBelowZeroAndLogsTheMagnitudeOfTheChoice) {
    setPolarity(1);
    setFragmentor(120.0);
    abundances(1.0, 3e5, 1.0);
    rampGives({{-110.0, 2e4, 5e4, 2e4}, {-120.0, 2e4, 5e4, 2e4}, {-130.0, 2e4, 3e6, 2e4}});
    run();
    ASSERT_EQ(choice().ramps.size(), 1u);
    EXPECT_EQ(choice().ramps[0].start, -10.0f);
    EXPECT_EQ(choice().ramps[0].end, -150.0f);
    EXPECT_TRUE(logged("Setting chosen Fragmentor value: 120"));
    ASSERT_FALSE(choice().fragmentorWrites.empty());
    EXPECT_EQ(choice().fragmentorWrites.back(), std::make_pair(-120.0, true));
    setPolarity(0);
}

TEST_F(ReductionTest, TheLogLinesOfTheMeasurementTheWalkAndTheChoice) {
    setFragmentor(120.0);
    abundances(2000.0, 300000.0, 3000.0);
    rampGives({{140.0, 2e4, 5e4, 2e4}, {150.0, 2e4, 3e6, 2e4}});
    run();
    std::string all;
    for (const std::string& line : logLines())
        all += line + "\n";
    expectGolden("abundanceReductionLog", all);
}

TEST_F(ReductionTest, AStepAtTheThresholdAsksForDilutionAndAborts) {
    setFragmentor(120.0);
    abundances(1.0, 3e5, 1.0);
    const double t = threshold();
    rampGives({{140.0, 1.0, t, 2e4}, {150.0, 1.0, 5e4, 2e4}});
    ASSERT_EQ(driver->putSetpoint(kGainChannel, Variant(static_cast<int16_t>(2))), S_OK);
    const VbError e = errorRaisedBy([&] { run(); });
    EXPECT_EQ(e.number(), -1);
    EXPECT_EQ(e.description(),
              "OptimizingFragmentorForDetectorTuning/Can't reduce abundances sufficiently");
    EXPECT_EQ(choiceHost.dialog.calls, (std::vector<std::string>{"ShowModal", "Unload"}));
    EXPECT_EQ(preferenceValue("AbortFlag"), "1");
    EXPECT_EQ(driver->setpointValue(kGainChannel), 2.0);
    setPreference("AbortFlag", "0");
}

TEST_F(ReductionTest, TheGainChannelAndTheSkip) {
    // 3 stays 3; a failed ramp's error also puts 2 back.
    setFragmentor(120.0);
    abundances(1.0, 3e5, 1.0);
    rampGives({{140.0, 2e4, 5e4, 2e4}});
    ASSERT_EQ(driver->putSetpoint(kGainChannel, Variant(static_cast<int16_t>(3))), S_OK);
    const size_t from = writeCount();
    run();
    for (double v : writesOf(kGainChannel, from))
        EXPECT_EQ(v, 3.0);
    rampGives({}, -8);
    ASSERT_EQ(driver->putSetpoint(kGainChannel, Variant(static_cast<int16_t>(2))), S_OK);
    const size_t failed = writeCount();
    const VbError e = errorRaisedBy([&] { run(); });
    EXPECT_EQ(e.number(), -1);
    EXPECT_EQ(e.description().rfind("OptimizingFragmentorForDetectorTuning/", 0), 0u);
    EXPECT_EQ(writesOf(kGainChannel, failed), (std::vector<double>{1.0, 2.0}));

    // Not "Yes" for the source: nothing is measured or written.
    setPreference("AAAEnable_WithoutVRQ", "No");
    setPreference("AAAEnable_WithVRQ", "Yes");
    renewChoice();
    useScriptedParser();
    parser->asked.clear();
    const size_t skipped = writeCount();
    TraceMark mark;
    run();
    EXPECT_EQ(mark.count("Don't-do-AAA flag is set; skipping AAA."), 1u);
    EXPECT_TRUE(parser->asked.empty());
    EXPECT_EQ(writeCount(), skipped);

    // A missing preference reaches the caller before the gain channel is read.
    setPreference("AAAEnable_WithVRQ", std::nullopt);
    renewChoice();
    EXPECT_EQ(errorRaisedBy([&] { run(); }).number(), -904);
    EXPECT_EQ(writeCount(), skipped);
}

// ---------------------------------------------------------------- slicer sweep

class SlicerSweepTest : public TuningChoicesTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(driver->putSetpoint(kSlitLeft, Variant(100.0)), S_OK);
        ASSERT_EQ(driver->putSetpoint(kSlitRight, Variant(90.0)), S_OK);
        mirror0 = driver->setpointValue(kMidMirror);
        setTuneParam("HighEnergySlicer_PercentAbTradedForRes", "50");
    }
    // Per pass (offset -2 to +2): the best-resolution point's (mirror
    // offset from the entry value, abundance, resolution), with a weaker point
    // before it; a pass with status != 0 fails its ramp.
    struct Pass {
        double dx, ab, res;
        int32_t status = 0;
    };
    void sweepGives(std::vector<Pass> passes, size_t throwAt = 99) {
        const double m0 = mirror0;
        choice().onRamp = [passes, throwAt, m0](ChoiceTuning& t, size_t pass) {
            if (pass == throwAt)
                throw VbError(1, "User aborted");
            const Pass& p = passes.at(pass);
            t.m_RampDataArray = {
                {m0 - 1.0, m0 + p.dx}, {0.0, 0.0}, {p.ab * 2.0, p.ab}, {p.res / 2.0, p.res}};
            t.values().g_lastRampStatus = p.status;
            // Each ramp leaves the mirror at its own optimum.
            double readBack = 0.0;
            vbCheck(t.m_TuneGlobals->SetMSSetpointValueByIdx(kMidMirror, m0 + 3.0, 0.0, 0.0f, false,
                                                             &readBack));
        };
    }
    void sweep() {
        Variant m = masses({kLow, kMiddle, kHigh});
        choice().HighEnergySlicer_RampMidMirrors(m);
    }
    double mirror0 = 0.0;
};

TEST_F(SlicerSweepTest, FiveRampsAboutTheEntryValuesAndTheChoice) {
    // Row +1 has the best resolution but keeps too little abundance; row -1
    // failed its ramp; row 0 wins.
    sweepGives(
        {{0.5, 1000, 10}, {1.0, 5000, 90, -8}, {-1.0, 800, 30}, {2.0, 300, 80}, {1.5, 600, 20}});
    sweep();
    ASSERT_EQ(choice().ramps.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        const RampCall& r = choice().ramps[k];
        EXPECT_EQ(r.slitAtRamp, 98.0 + static_cast<double>(k));
        EXPECT_EQ(r.index, kMidMirror);
        EXPECT_EQ(r.feature, ResxHeight);
        EXPECT_EQ(r.window, 10.0);
        EXPECT_EQ(r.start, static_cast<float>(mirror0 - 5.0));
        EXPECT_EQ(r.end, static_cast<float>(mirror0 + 5.0));
        EXPECT_EQ(r.step, 1.0f);
        EXPECT_EQ(r.settling, 3500);
        EXPECT_EQ(r.extend, 1);
        EXPECT_EQ(r.table, 1);
        EXPECT_TRUE(r.suppress);
    }
    EXPECT_EQ(driver->setpointValue(kSlitRight), 100.0);
    EXPECT_DOUBLE_EQ(driver->setpointValue(kMidMirror), mirror0 - 1.0);
    EXPECT_EQ(choice().m_HighEnergySlicerTune_AbMax_Ab, 1000.0);
}

TEST_F(SlicerSweepTest, ThePercentageAndTies) {
    // Percentage 0: every row above 0 qualifies and the best resolution wins.
    setTuneParam("HighEnergySlicer_PercentAbTradedForRes", "0");
    sweepGives({{0.5, 1000, 10}, {1.0, 5000, 20}, {-1.0, 800, 30}, {2.0, 3, 80}, {1.5, 600, 20}});
    sweep();
    EXPECT_EQ(driver->setpointValue(kSlitRight), 101.0);
    // Equal resolutions: the lower offset.
    renewChoice();
    sweepGives({{0.5, 1000, 10}, {1.0, 5000, 60}, {-1.0, 800, 30}, {2.0, 3, 60}, {1.5, 600, 20}});
    sweep();
    EXPECT_EQ(driver->setpointValue(kSlitRight), 99.0);
    EXPECT_DOUBLE_EQ(driver->setpointValue(kMidMirror), mirror0 + 1.0);
}

TEST_F(SlicerSweepTest, NoQualifyingRowLeavesTheEntryPosition) {
    sweepGives({{0.5, 0, 10}, {1.0, 0, 20}, {-1.0, 0, 30}, {2.0, 0, 80}, {1.5, 0, 20}});
    sweep();
    EXPECT_EQ(driver->setpointValue(kSlitRight), 90.0);
    EXPECT_DOUBLE_EQ(driver->setpointValue(kMidMirror), mirror0);
    EXPECT_TRUE(logged("AUTOTUNE LOG: WARNING: No bottom slit position kept enough abundance; "
                       "bottom slit and mid mirror left at [90, " +
                       kestrune::num(mirror0) + "]"));
}

TEST_F(SlicerSweepTest, AnErrorPutsTheMirrorBackAndKeepsTheLastRampsAbundance) {
    sweepGives({{0.5, 1000, 10}, {1.0, 5000, 20}, {-1.0, 800, 30}, {2.0, 3, 80}, {1.5, 600, 20}},
               3);
    const VbError e = errorRaisedBy([&] { sweep(); });
    EXPECT_EQ(e.number(), 1);
    EXPECT_EQ(choice().m_HighEnergySlicerTune_AbMax_Ab, 800.0);
    EXPECT_DOUBLE_EQ(driver->setpointValue(kMidMirror), mirror0);
    EXPECT_EQ(driver->setpointValue(kSlitRight), 101.0); // the bottom slit is not put back
}

TEST_F(SlicerSweepTest, TheOlderFormRampsForResolutionFromTheDefaultSlit) {
    Variant slitDefault;
    ASSERT_EQ(driver->as<IQvlMSSetpoints>()->SetpointDefaultValue(kSlitRight, &slitDefault), S_OK);
    const double d = CDbl(slitDefault).value();
    const double m0 = mirror0;
    choice().onRamp = [m0](ChoiceTuning& t, size_t pass) {
        const double res[] = {10, 40, 40, 5, 20};
        t.m_RampDataArray = {{m0, m0 + static_cast<double>(pass)}, {1.0, res[pass]}};
    };
    Variant m = masses({kLow});
    choice().HighEnergySlicer_RampMidMirrors_Orig(m);
    ASSERT_EQ(choice().ramps.size(), 5u);
    EXPECT_EQ(choice().ramps[0].slitAtRamp, d - 2.0);
    EXPECT_EQ(choice().ramps[0].feature, Resolution);
    EXPECT_FALSE(choice().ramps[0].suppress);
    EXPECT_EQ(driver->setpointValue(kSlitRight), d - 1.0);
    EXPECT_DOUBLE_EQ(driver->setpointValue(kMidMirror), m0 + 1.0);
}

// ---------------------------------------------------------------- trade-off

class TradeoffTest : public TuningChoicesTest {
  protected:
    void table(std::vector<double> x, std::vector<double> ab, std::vector<double> res) {
        choice().m_RampDataArray = {x, std::vector<double>(x.size(), 0.0), ab, res};
    }
    void improvement(const std::string& percent) {
        setTuneParam("MinimumRequiredResolutionImprovementAsPercent", percent);
        setTuneParam("MinimumRequiredResolutionImprovementAsPercent_160cm", percent);
        renewChoice();
    }
    double choose(double fraction, double* atAb = nullptr, double* atRes = nullptr) {
        double ab = -1.0;
        double res = -123.0;
        const double x = choice().OptimizeTradeoffBetweenResolutionAndAbundance(fraction, ab, res);
        if (atAb)
            *atAb = ab;
        if (atRes)
            *atRes = res;
        return x;
    }
};

TEST_F(TradeoffTest, TheChoiceOverATableOfCases) {
    improvement("0");
    struct Case {
        const char* name;
        std::string percent;
        double fraction;
        std::vector<double> x, ab, res;
        double chosen, atAb, atRes;
    };
    const std::vector<Case> cases = {
        {"fraction 1.2 is 1", "0", 1.2, {1, 2, 3}, {100, 90, 100}, {10, 50, 20}, 3, 1, 2},
        {"fraction 0 is 1", "0", 0.0, {1, 2, 3}, {100, 90, 100}, {10, 50, 20}, 3, 1, 2},
        {"fraction -0.5 is 1", "0", -0.5, {1, 2, 3}, {100, 90, 100}, {10, 50, 20}, 3, 1, 2},
        {"fraction 0.8 keeps the second",
         "0",
         0.8,
         {1, 2, 3},
         {100, 90, 100},
         {10, 50, 20},
         2,
         1,
         2},
        {"F = 1 takes a step just above", "0", 1.0, {1, 2}, {100, 100}, {10, 10.5}, 2, 1, 2},
        {"F = 6 refuses 6 times", "5", 1.0, {1, 2}, {100, 100}, {10, 60}, 1, 1, 2},
        {"F = 6 takes more", "5", 1.0, {1, 2}, {100, 100}, {10, 61}, 2, 1, 2},
        {"0.5 gives F = 1", "0.5", 1.0, {1, 2}, {100, 100}, {10, 10.5}, 2, 1, 2},
        {"1.5 gives F = 3, refusing 3 times", "1.5", 1.0, {1, 2}, {100, 100}, {10, 30}, 1, 1, 2},
        {"1.5 gives F = 3, taking more", "1.5", 1.0, {1, 2}, {100, 100}, {10, 31}, 2, 1, 2},
        {"equal maxima: the first", "0", 1.0, {1, 2}, {100, 100}, {10, 5}, 1, 1, 1},
        {"all abundances 0: the best resolution",
         "0",
         0.5,
         {1, 2, 3},
         {0, 0, 0},
         {5, 9, 7},
         2,
         0,
         2},
        {"no resolution above 0", "0", 1.0, {1, 2}, {100, 50}, {0, -1}, 1, 1, -123},
    };
    std::string percent = "0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.percent != percent) {
            improvement(c.percent);
            percent = c.percent;
        }
        table(c.x, c.ab, c.res);
        double fraction = c.fraction;
        double atAb = 0.0;
        double atRes = -123.0;
        double chosen = 0.0;
        try {
            chosen = choice().OptimizeTradeoffBetweenResolutionAndAbundance(fraction, atAb, atRes);
        } catch (const VbError& e) {
            ADD_FAILURE() << e.number() << " " << e.description();
        }
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(atAb, c.atAb);
        EXPECT_EQ(atRes, c.atRes);
        if (c.fraction > 1.0 || c.fraction <= 0.0) {
            EXPECT_EQ(fraction, 1.0);
        }
    }
}

TEST_F(TradeoffTest, TheQuadOffsetNeedsMoreThanSevenPercentAndOtherTablesFail) {
    const double exactly = 1.07 * 100.0;
    table({1, 2}, {100, 100}, {100, exactly});
    double mult = 1.0;
    EXPECT_EQ(choice().opt_quadoffset(mult), 1.0);
    table({1, 2}, {100, 100}, {100, std::nextafter(exactly, 200.0)});
    EXPECT_EQ(choice().opt_quadoffset(mult), 2.0);
    mult = 3.0;
    choice().opt_quadoffset(mult);
    EXPECT_EQ(mult, 1.0);

    choice().m_RampDataArray = {{1, 2}, {3, 4}};
    double f = 1.0;
    double a = 0.0;
    double r = 0.0;
    const VbError e =
        errorRaisedBy([&] { choice().OptimizeTradeoffBetweenResolutionAndAbundance(f, a, r); });
    EXPECT_EQ(e.number(), -817);
    EXPECT_EQ(e.source(), "OptimizeTradeoffBetweenResolutionAndAbundance");
    EXPECT_EQ(errorRaisedBy([&] { choice().opt_quadoffset(f); }).number(), -817);
    choice().m_RampDataArray.clear();
    EXPECT_EQ(errorRaisedBy([&] { choice().opt_quadoffset(f); }).number(), 9);
}

TEST_F(TradeoffTest, TheTwoDataLogLinesCarryTheFractionAndTheChoice) {
    improvement("0");
    table({1, 2, 3}, {100, 90, 100}, {10, 50, 20});
    dataLog->lines.clear();
    choose(0.8);
    EXPECT_EQ(dataLog->lines,
              (std::vector<std::string>{"Percent Ab maintained, Selected X", "0.8, 2"}));
}

} // namespace

} // namespace tuningChoicesTest
