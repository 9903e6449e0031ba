// The standard tune, the quick tunes, the max-resolution tune and the fast
// polarity switching tune on a tuning object of the test's thread over the
// simulated driver, with the ramps, calibrations and abundance reduction
// recorded (a ramp leaves its setpoint where the test scripts it): the
// sequences of statuses and requests by instrument and polarity, the
// cell-exit guard, the model test, the preamplifier offset put back, the
// single calibrator of the polarity-switching run, the reduction's
// threshold and the aborts in the waits.
#include <sstream>

#include "Vemmacor.h"
#include "rampTuningSupport.h"
#include "tuning/autotuneSupport.h"

namespace checkTunesTest {

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr int32_t kOctDC1 = 51;
constexpr int32_t kOctDC2 = 52;
constexpr int32_t kIonFocus = 54;
constexpr int32_t kQDC2 = 57;
constexpr int32_t kSlitRight = 59;
constexpr int32_t kPullerOffset = 65;
constexpr int32_t kMidMirror = 66;
constexpr int32_t kPreAmpOffset = 74;
constexpr int32_t kCellExit = 84;
constexpr int32_t kOct2RF = 93;
constexpr int32_t kFragmentor = 101;
constexpr int32_t kTuneOct1RF = 103;
constexpr int32_t kPolarity = 119;
constexpr int32_t kPolaritySwitch = 162;

const std::vector<double> kCalibrants = {118.086255, 322.048121, 622.028960, 922.009798,
                                         1221.990637};

struct RampCall {
    int32_t index = 0;
    std::vector<double> masses;
    int32_t feature = 0;
    double deltaMass = 0.0;
    float start = 0.0f;
    float end = 0.0f;
    float step = 0.0f;
    int32_t settling = 0;
    int16_t extend = 0;
    int16_t create = 0;
    bool suppress = false;
};

struct CalibrationCall {
    int calibrator = 0; // by the order of its making
    int16_t averages = 0;
    size_t masses = 0;
    bool suppress = false;
};

// The sequence as one list of lines.
struct Events {
    std::vector<std::string> lines;
    std::vector<int32_t> statuses;
    std::vector<RampCall> ramps;
    std::vector<CalibrationCall> calibrations;
    int reductions = 0;
    std::string text() const {
        std::ostringstream out;
        for (const std::string& line : lines)
            out << line << '\n';
        return out.str();
    }
};

class EventHost final : public TuningHost {
  public:
    explicit EventHost(Events& events) : events_(events) {}
    AutotuneModule& module() override { return module_; }
    int32_t requestedAutotuneMode() override { return mode; }
    void reportStatus(int32_t newStatus, const std::string& message) override {
        events_.statuses.push_back(newStatus);
        events_.lines.push_back("status " + std::to_string(newStatus) +
                                (message.empty() ? "" : " \"" + message + "\""));
        if (onStatus)
            onStatus(newStatus);
    }
    std::function<void(int32_t)> onStatus;
    int32_t mode = AUTOTUNE_TYPES::AUTO_STANDARD;

  private:
    AutotuneModule module_;
    Events& events_;
};

std::string text(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// The procedures under test with the ramps, calibrations and abundance
// reduction recorded.
class RecordingTuning final : public CTuningAlgorithms {
  public:
    RecordingTuning(TuningHost& host, Events& events) : CTuningAlgorithms(host), events_(events) {}
    void Ramp_Parameter(int32_t index, Variant& masses, int32_t feature, double deltaMass,
                        float start, float end, float step, int32_t settling, int16_t extend,
                        int16_t create, bool suppress) override {
        RampCall call{index,   kestrune::doublesOf(masses),
                      feature, deltaMass,
                      start,   end,
                      step,    settling,
                      extend,  create,
                      suppress};
        events_.ramps.push_back(call);
        std::string masses_;
        for (double m : call.masses)
            masses_ += (masses_.empty() ? "" : " ") + std::to_string(m);
        events_.lines.push_back("ramp " + std::to_string(index) + " [" + masses_ + "] feature " +
                                std::to_string(feature) + " window " + text(float(deltaMass)) +
                                " " + text(start) + ".." + text(end) + " step " + text(step) +
                                " settle " + std::to_string(settling) + " extend " +
                                std::to_string(extend) + " data " + std::to_string(create) +
                                " suppress " + std::to_string(suppress));
        if (auto it = optimum.find(index); it != optimum.end())
            putValue(index, it->second);
        if (onRamp)
            onRamp(call);
    }
    void ToggleAbundanceReductionTechnologyIfNecessary(Variant&) override {
        ++events_.reductions;
        events_.lines.push_back("abundance reduction");
    }
    void calibrateMassAxis(ComPtr<_TofCalibrator>& calibrator, int16_t averages, Variant& masses,
                           bool suppress) override {
        if (!calibrator) {
            ASSERT_EQ(createInstance(CLSID_TofCalibrator, calibrator), S_OK);
            ++created_;
        }
        const size_t count = kestrune::doublesOf(masses).size();
        events_.calibrations.push_back({created_, averages, count, suppress});
        events_.lines.push_back("calibrate " + std::to_string(averages) + " averages, " +
                                std::to_string(count) + " masses, suppress " +
                                std::to_string(suppress));
    }
    void putValue(int32_t index, double value) {
        ComPtr<IQvlMSSetpoints> setpoints;
        ASSERT_EQ(m_TOFGlobals->get_ISetpoints(setpoints.put()), S_OK);
        kestrune::putSetpoint(setpoints, m_TuneGlobals, index, Variant(value));
    }
    std::map<int32_t, double> optimum; // where a ramp leaves its setpoint
    std::function<void(const RampCall&)> onRamp;

  private:
    Events& events_;
    int created_ = 0; // calibrators made so far (each in use until the next is made)
};

SimulatedInstrumentOptions instrument(const std::string& model, bool qtof) {
    SimulatedInstrumentOptions options = calibrantInstrument();
    options.model = model;
    options.qtof = qtof;
    return options;
}

class CheckTunesTest : public RampTuningTest {
  protected:
    explicit CheckTunesTest(SimulatedInstrumentOptions options = instrument("R4802A", true))
        : RampTuningTest(options) {}
    RecordingTuning& tune() {
        if (!tuning_)
            tuning_ = std::make_unique<RecordingTuning>(eventHost, events);
        tuning_->m_AutotuneLogFile = ComPtr<ITextStream>(autotuneLog.get());
        tuning_->m_AutotuneRampDataLogFile = ComPtr<ITextStream>(dataLog.get());
        return *tuning_;
    }
    // The procedure, which must raise nothing (see runRaising).
    void run(void (CTuningAlgorithms::*procedure)(Variant&)) {
        try {
            runRaising(procedure);
        } catch (const VbError& e) {
            ADD_FAILURE() << kestrune::errorLine(e) << " from " << e.source();
        }
    }
    void runRaising(void (CTuningAlgorithms::*procedure)(Variant&)) {
        Variant m = masses(kCalibrants);
        (tune().*procedure)(m);
    }
    void set(int32_t index, double value) {
        ASSERT_EQ(driver->putSetpoint(index, Variant(value)), S_OK) << index;
    }
    void setFlag(int32_t index, int16_t value) {
        ASSERT_EQ(driver->putSetpoint(index, Variant(value)), S_OK) << index;
    }
    std::vector<int32_t> rampedIndexes() const {
        std::vector<int32_t> out;
        for (const RampCall& r : events.ramps)
            out.push_back(r.index);
        return out;
    }

    Events events;
    EventHost eventHost{events};
    std::unique_ptr<RecordingTuning> tuning_;
};

TEST_F(CheckTunesTest, GoldenRunsOnAQTofInPositivePolarity) {
    set(kMidMirror, 2000.0);
    set(kOctDC2, 5.0);
    set(kCellExit, 10.0);
    run(&CTuningAlgorithms::runStandardtune);
    expectGolden("standardTuneSequence", events.text());
    events = {};
    run(&CTuningAlgorithms::runQuicktune);
    expectGolden("quickTuneSequence", events.text());
    events = {};
    set(kPreAmpOffset, 2.0);
    run(&CTuningAlgorithms::runFastPolaritySwitchingAutotune);
    expectGolden("fastPolaritySwitchingTuneSequence", events.text());
    EXPECT_TRUE(logLines().empty());
    EXPECT_TRUE(dataLog->lines.empty());
}

TEST_F(CheckTunesTest, TheCellExitGuardKeepsOctDC2AVoltInsideCellExit) {
    struct Case {
        double polarity, cellExit, optimum, expected;
    };
    setTuneParam("MinimumAcceptableAbundance", "-1"); // see StatusesAndRamps
    for (const Case c : {Case{0, 10.0, 10.0, 9.0}, Case{0, 10.0, 9.5, 9.0}, Case{0, 10.0, 9.0, 9.0},
                         Case{1, -10.0, -10.0, -9.0}, Case{1, -10.0, -9.5, -9.0},
                         Case{1, -10.0, -9.0, -9.0}, Case{0, 10.0, 8.5, 8.5}}) {
        SCOPED_TRACE(testing::Message() << c.cellExit << " " << c.optimum);
        setFlag(kPolarity, int16_t(c.polarity));
        set(kCellExit, c.cellExit);
        tune().optimum[kOctDC2] = c.optimum;
        run(&CTuningAlgorithms::runStandardtune);
        EXPECT_DOUBLE_EQ(driver->setpointValue(kOctDC2), c.expected);
    }
}

TEST_F(CheckTunesTest, TheStandardTuneResetsTheOctopoleRfAndReducesOnlyAtExactlyOne) {
    set(kTuneOct1RF, driver->setpointValue(kTuneOct1RF) + 10.0);
    set(kOct2RF, driver->setpointValue(kOct2RF) + 10.0);
    const size_t from = writeCount();
    run(&CTuningAlgorithms::runStandardtune);
    EXPECT_EQ(writesOf(kTuneOct1RF, from).size(), 1u);
    EXPECT_EQ(writesOf(kOct2RF, from).size(), 1u);
    EXPECT_EQ(events.reductions, 0);
    for (const char* value : {"0.999", "2", "1"}) {
        setTuneParam("AbundanceReductionTechnology_LessArt", value);
        renewTuning();
        tuning_.reset();
        events = {};
        run(&CTuningAlgorithms::runStandardtune);
        run(&CTuningAlgorithms::runQuicktune);
        run(&CTuningAlgorithms::runFastPolaritySwitchingAutotune);
        EXPECT_EQ(events.reductions, std::string(value) == "1" ? 3 : 0) << value;
    }
}

TEST_F(CheckTunesTest, InjectedErrorsEndTheTunesWithTheirNumberAndTextAndLeaveTheOffset) {
    set(kPreAmpOffset, 2.0);
    setPreference("TriggerErrorin_TriggerErrorNumber", "-777");
    for (const char* name : {"runStandardtune", "runQuicktune", "runFastPolaritySwitchingAutotune"})
        setPreference(std::string("TriggerErrorinAutotune_") + name, "Yes");
    const size_t from = writeCount();
    for (auto procedure : {&CTuningAlgorithms::runStandardtune, &CTuningAlgorithms::runQuicktune,
                           &CTuningAlgorithms::runFastPolaritySwitchingAutotune}) {
        const VbError e = errorRaisedBy([&] { runRaising(procedure); });
        EXPECT_EQ(e, VbError(-777, "Injected test error", ""));
    }
    EXPECT_TRUE(events.lines.empty());
    EXPECT_TRUE(writesOf(kPreAmpOffset, from).empty());
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "runStandardAutotune Error[-777]: Injected test error",
                  "runQuickAutotune Error[-777]: Injected test error",
                  "runFastPolaritySwitchingAutotune Error[-777]: Injected test error"}));
}

TEST_F(CheckTunesTest, AnAbortInTheStandardTunesLongWaitEndsItAt87) {
    eventHost.onStatus = [this](int32_t status) {
        if (status == AUTOTUNE_STATUS::STD_AXIS_CAL2_START)
            setPreference("AbortFlag", "1");
    };
    const VbError e = errorRaisedBy([&] { runRaising(&CTuningAlgorithms::runStandardtune); });
    EXPECT_EQ(e.number(), AUTOTUNE_STATUS::AUTOTUNE_ABORTED);
    EXPECT_EQ(events.statuses.back(), AUTOTUNE_STATUS::STD_AXIS_CAL2_START);
    EXPECT_EQ(events.calibrations.size(), 1u);
}

TEST_F(CheckTunesTest, AnAbortAfterTheQuickMidMirrorRampEndsBefore98) {
    tune().onRamp = [this](const RampCall& r) {
        if (r.index == kMidMirror)
            setPreference("AbortFlag", "1");
    };
    const VbError e = errorRaisedBy([&] { runRaising(&CTuningAlgorithms::runQuicktune); });
    EXPECT_EQ(e.number(), AUTOTUNE_STATUS::AUTOTUNE_ABORTED);
    EXPECT_EQ(events.statuses.back(), AUTOTUNE_STATUS::QK_OPTIMIZE_MIDMIRROR_START);
    EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(CheckTunesTest, ThePolaritySwitchingTuneMovesTheOffsetAndPutsItBackOnEveryPath) {
    set(kPreAmpOffset, 2.0);
    size_t from = writeCount();
    run(&CTuningAlgorithms::runFastPolaritySwitchingAutotune);
    EXPECT_EQ(writesOf(kPreAmpOffset, from), (std::vector<double>{-148.0, 2.0}));
    ASSERT_EQ(events.calibrations.size(), 4u);
    for (const CalibrationCall& c : events.calibrations)
        EXPECT_EQ(c.calibrator, events.calibrations[0].calibrator);
    EXPECT_EQ(events.calibrations.back().averages, 10);

    // An abort in the wait after the second ramp: no 118, the offset back.
    events = {};
    tune().onRamp = [this](const RampCall&) {
        if (events.ramps.size() == 2)
            setPreference("AbortFlag", "1");
    };
    from = writeCount();
    VbError e =
        errorRaisedBy([&] { runRaising(&CTuningAlgorithms::runFastPolaritySwitchingAutotune); });
    EXPECT_EQ(e.number(), AUTOTUNE_STATUS::AUTOTUNE_ABORTED);
    EXPECT_EQ(std::count(events.statuses.begin(), events.statuses.end(),
                         AUTOTUNE_STATUS::PS_STD_OPTIMIZE_MIDMIRROR1_END),
              0);
    EXPECT_EQ(writesOf(kPreAmpOffset, from), (std::vector<double>{-148.0, 2.0}));
    EXPECT_DOUBLE_EQ(driver->setpointValue(kPreAmpOffset), 2.0);

    // A ramp's error: the same.
    setPreference("AbortFlag", "0");
    events = {};
    tune().onRamp = [](const RampCall&) {
        throw VbError(-21, "No valid optimum", "Ramp_Parameter");
    };
    from = writeCount();
    e = errorRaisedBy([&] { runRaising(&CTuningAlgorithms::runFastPolaritySwitchingAutotune); });
    EXPECT_EQ(e, VbError(-21, "No valid optimum", "Ramp_Parameter"));
    EXPECT_EQ(writesOf(kPreAmpOffset, from), (std::vector<double>{-148.0, 2.0}));
    EXPECT_EQ(logLines().back(), "runFastPolaritySwitchingAutotune Error[-21]: No valid optimum");
}

TEST_F(CheckTunesTest, TheFragmentorStartsAtItsAutotuneValueOnlyWhenTheDecidingPreferenceSaysSo) {
    size_t from = writeCount();
    run(&CTuningAlgorithms::runFastPolaritySwitchingAutotune);
    EXPECT_TRUE(writesOf(kFragmentor, from).empty());
    setPreference("AAAEnable_WithoutVRQ", "Yes");
    renewTuning();
    tuning_.reset();
    from = writeCount();
    run(&CTuningAlgorithms::runFastPolaritySwitchingAutotune);
    EXPECT_EQ(writesOf(kFragmentor, from), (std::vector<double>{175.0}));
}

TEST_F(CheckTunesTest, TheMaxResolutionTuneDoesNothing) {
    const size_t from = writeCount();
    run(&CTuningAlgorithms::runMaxResolutionTune);
    EXPECT_TRUE(events.lines.empty());
    EXPECT_EQ(writeCount(), from);
}

// The sequences by instrument and polarity.
struct InstrumentCase {
    const char* name;
    const char* model;
    bool qtof;    // else a TOF
    bool tube160; // a 160 cm flight tube
    bool ibc;     // an ion beam compressor
    double polarity;
    double polaritySwitch;
    std::vector<int32_t> standardStatuses; // the standard tune's own codes
    std::vector<int32_t> standardRamps;
    std::vector<int32_t> quickStatuses;
    std::vector<int32_t> quickRamps;
    float slitStep;
    int32_t slitFeature;
    float fpsWideStart; // M1's start about a mid mirror of 2000 (or -2000)
};

std::ostream& operator<<(std::ostream& out, const InstrumentCase& c) {
    return out << c.name;
}

class CheckTunesByInstrument : public CheckTunesTest,
                               public testing::WithParamInterface<InstrumentCase> {
  protected:
    CheckTunesByInstrument() : CheckTunesTest(instrument(GetParam().model, GetParam().qtof)) {
        const InstrumentCase& c = GetParam();
        const auto yes = [](bool b) { return b ? "Yes" : "No"; };
        setPreference("UseRnDInstrComponentFlagOverrides", "Yes");
        setPreference("RnDOverride_ThisInstrIsZIDA", yes(c.qtof));
        setPreference("RnDOverride_ThisInstrIsTOF", yes(!c.qtof));
        setPreference("RnDOverride_ThisInstrHas160cmFlightTube", yes(c.tube160));
        setPreference("RnDOverride_ThisInstrHasIBC", yes(c.ibc));
    }
};

const std::vector<int32_t> kStdFull = {65, 66, 67, 69, 70, 71, 72, 73, 74, 75, 76,
                                       68, 77, 78, 79, 81, 82, 80, 83, 84, 87, 88};
const std::vector<int32_t> kStdNoFocusNoQuad = {65, 66, 67, 69, 70, 75, 76, 68, 77,
                                                78, 79, 81, 82, 80, 83, 84, 87, 88};
const std::vector<int32_t> kStdNoQuad = {65, 66, 67, 69, 70, 71, 72, 75, 76, 68,
                                         77, 78, 79, 81, 82, 80, 83, 84, 87, 88};
const std::vector<int32_t> kQkFull = {89, 91, 92, 93, 94, 90, 95, 97, 98, 96, 99, 100};
const std::vector<int32_t> kQkLong = {89, 93, 94, 90, 95, 97, 98, 96, 99, 100};
const std::vector<int32_t> kQk4807 = {93, 94, 97, 98, 99, 100};

TEST_P(CheckTunesByInstrument, StatusesAndRamps) {
    const InstrumentCase& c = GetParam();
    const double sign = c.polarity == 0 ? 1.0 : -1.0;
    // The simulated negative calibrant ions lie outside the spectra's window:
    // the spectrum check passes on any peak height.
    if (c.polarity != 0)
        setTuneParam("MinimumAcceptableAbundance", "-1");
    setFlag(kPolarity, int16_t(c.polarity));
    ASSERT_EQ(driver->putSetpoint(kPolaritySwitch, Variant::fromBool(c.polaritySwitch != 0)), S_OK);
    set(kMidMirror, 2000.0 * sign);
    const size_t from = writeCount();
    run(&CTuningAlgorithms::runStandardtune);
    EXPECT_EQ(writesOf(kTuneOct1RF, from).size(), 1u);
    EXPECT_EQ(writesOf(kOct2RF, from).size(), c.qtof && !c.tube160 ? 1u : 0u);
    EXPECT_EQ(events.statuses, c.standardStatuses);
    EXPECT_EQ(rampedIndexes(), c.standardRamps);
    for (const RampCall& r : events.ramps) {
        EXPECT_EQ(r.masses, std::vector<double>{kCalibrants.back()});
        EXPECT_EQ(r.deltaMass, 10.0);
        EXPECT_EQ((std::vector<int>{r.extend, r.create, r.suppress}), (std::vector<int>{1, 0, 0}));
        if (r.index == kSlitRight) {
            EXPECT_EQ(r.step, c.slitStep);
            EXPECT_EQ(r.feature, c.slitFeature);
        }
    }
    ASSERT_EQ(events.calibrations.size(), 2u);
    EXPECT_NE(events.calibrations[0].calibrator, events.calibrations[1].calibrator);
    EXPECT_EQ(events.calibrations[0].masses, kCalibrants.size());

    events = {};
    run(&CTuningAlgorithms::runQuicktune);
    EXPECT_EQ(events.statuses, c.quickStatuses);
    EXPECT_EQ(rampedIndexes(), c.quickRamps);

    events = {};
    run(&CTuningAlgorithms::runFastPolaritySwitchingAutotune);
    ASSERT_EQ(events.ramps.size(), 3u);
    const RampCall& m1 = events.ramps[0];
    EXPECT_EQ((std::vector<float>{m1.start, m1.end, m1.step, float(m1.deltaMass)}),
              (std::vector<float>{c.fpsWideStart, float(1950.0 * sign), 5.0f, 50.0f}));
    EXPECT_EQ(events.statuses, (std::vector<int32_t>{109, 110, 113, 114, 115, 117, 118, 116, 119,
                                                     120, 121, 123, 124, 122, 129, 130, 133, 134}));
}

INSTANTIATE_TEST_SUITE_P(
    Instruments, CheckTunesByInstrument,
    testing::Values(InstrumentCase{"QTofPositive",
                                   "R4802A",
                                   true,
                                   false,
                                   false,
                                   0,
                                   0,
                                   kStdFull,
                                   {kOctDC2, kIonFocus, kQDC2, kSlitRight, kMidMirror},
                                   kQkFull,
                                   {kQDC2, kSlitRight, kMidMirror},
                                   0.1f,
                                   Height,
                                   2050.0f},
                    InstrumentCase{"TofNegative",
                                   "R4801A",
                                   false,
                                   false,
                                   false,
                                   1,
                                   0,
                                   kStdFull,
                                   {kOctDC2, kIonFocus, kQDC2, kSlitRight, kMidMirror},
                                   kQkFull,
                                   {kQDC2, kSlitRight, kMidMirror},
                                   0.1f,
                                   Height,
                                   -2050.0f},
                    InstrumentCase{"TinyTof",
                                   "R4703A",
                                   false,
                                   false,
                                   false,
                                   0,
                                   0,
                                   kStdFull,
                                   {kOctDC1, kIonFocus, kQDC2, kSlitRight, kMidMirror},
                                   kQkFull,
                                   {kQDC2, kSlitRight, kMidMirror},
                                   0.1f,
                                   Height,
                                   2050.0f},
                    InstrumentCase{"LongTubeTof",
                                   "R4805A",
                                   false,
                                   true,
                                   false,
                                   0,
                                   0,
                                   kStdFull,
                                   {kIonFocus, kQDC2, kSlitRight, kMidMirror},
                                   kQkLong,
                                   {kSlitRight, kPullerOffset, kMidMirror},
                                   0.05f,
                                   Height,
                                   2050.0f},
                    InstrumentCase{"CompressorNegative",
                                   "R4805A",
                                   true,
                                   true,
                                   true,
                                   1,
                                   0,
                                   kStdNoQuad,
                                   {kIonFocus, kSlitRight, kMidMirror},
                                   kQkLong,
                                   {kSlitRight, kPullerOffset, kMidMirror},
                                   0.05f,
                                   Height,
                                   -2050.0f},
                    // Only the exact case of the model's first five characters makes an R4807.
                    InstrumentCase{"LowerCaseR4807",
                                   "r4807A",
                                   true,
                                   true,
                                   true,
                                   0,
                                   0,
                                   kStdNoQuad,
                                   {kIonFocus, kSlitRight, kMidMirror},
                                   kQkLong,
                                   {kSlitRight, kPullerOffset, kMidMirror},
                                   0.05f,
                                   Height,
                                   2050.0f},
                    InstrumentCase{"R4807Positive",
                                   "R4807A",
                                   true,
                                   true,
                                   true,
                                   0,
                                   0,
                                   kStdNoFocusNoQuad,
                                   {kSlitRight, kMidMirror},
                                   kQk4807,
                                   {kPullerOffset, kSlitRight, kMidMirror},
                                   0.05f,
                                   ResxHeight,
                                   2150.0f},
                    InstrumentCase{"R4807NegativeSwitching",
                                   "R4807A",
                                   true,
                                   true,
                                   true,
                                   1,
                                   1,
                                   kStdNoFocusNoQuad,
                                   {kSlitRight, kMidMirror},
                                   {97, 98, 99, 100},
                                   {kMidMirror},
                                   0.05f,
                                   ResxHeight,
                                   -2150.0f}),
    [](const testing::TestParamInfo<InstrumentCase>& info) { return info.param.name; });

} // namespace

} // namespace checkTunesTest
