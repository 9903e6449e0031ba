// The full autotune's own procedures on a tuning object of the test's thread
// over the simulated driver: the initial setpoints by instrument and
// polarity (every write in its order, with its value and sign), the first
// column and the Corvane starting ramps, the source optics and the ion beam
// compressor, and the sequence around the stages. The ramps, calibrations,
// quadrupole AMU tune, detector gain, abundance reduction and the baseline
// zero are recorded and scripted by a subclass; the setpoint writes are the
// driver's.
#include <cmath>
#include <functional>
#include <set>
#include <sstream>

#include "fullAutotune/autotuneStages.h"
#include "prompt.h"
#include "rampTuningSupport.h"

namespace fullAutotuneTest {

namespace {

using namespace PeakFeatureToOptimizeEnum;
using kestrune::doublesOf;

constexpr int32_t kOctDC1 = 51;
constexpr int32_t kOctDC2 = 52;
constexpr int32_t kIonFocus = 54;
constexpr int32_t kQDC1 = 56;
constexpr int32_t kQDC2 = 57;
constexpr int32_t kSlitLeft = 58;
constexpr int32_t kSlitRight = 59;
constexpr int32_t kSlicer = 60;
constexpr int32_t kMcp = 68;
constexpr int32_t kLens2 = 70;
constexpr int32_t kPreAmpOffset = 74;
constexpr int32_t kLens1 = 77;
constexpr int32_t kQuadAMU = 83;
constexpr int32_t kOct2RF = 93;
constexpr int32_t kFragmentor = 101;
constexpr int32_t kOct1RF = 103;
constexpr int32_t kPolarity = 119;
constexpr int32_t kHex2DC = 175;
constexpr int32_t kHex2dV = 177;
constexpr int32_t kHex3DC = 178;
constexpr int32_t kExtractor = 179;

const std::vector<double> kCalibrants = {118.086255, 322.048121, 622.028960, 922.009798,
                                         1221.990637};

struct RampCall {
    int32_t index = -1; // -1: a group ramp
    std::string group;
    std::vector<double> masses;
    int32_t feature = 0;
    double window = 0.0;
    float start = 0.0f;
    float end = 0.0f;
    float step = 0.0f;
    int32_t settling = 0;
    int16_t extend = 0;
    int16_t table = 0;
    bool suppress = false;
};

std::string text(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string masses(const std::vector<double>& m) {
    std::string out;
    for (const double v : m)
        out += (out.empty() ? "" : " ") + text(v);
    return out;
}

// One line a ramp, as the source optics' golden files show them.
std::string line(const RampCall& r) {
    std::string head = r.index >= 0 ? "ramp " + std::to_string(r.index) : "group " + r.group;
    return head + " [" + masses(r.masses) + "] feature " + std::to_string(r.feature) + " window " +
           text(r.window) + " " + text(r.start) + ".." + text(r.end) + " step " + text(r.step) +
           " settle " + std::to_string(r.settling) + " extend " + std::to_string(r.extend) +
           (r.index >= 0 ? " suppress " + std::to_string(r.suppress) : "");
}

// The stages' procedures under test, with what they call recorded as words
// ("ramp 66", "group Slits Offset", "calibrate 3", "quad amu", "find zero",
// "baseline limits", "detector gain", "reduction", "resolution", the
// stubbed stages' names and "status n").
class StageTuning : public CTuningAlgorithms {
  public:
    StageTuning(TuningHost& host, SimulatedDriver& driver)
        : CTuningAlgorithms(host), driver_(driver) {}

    void Ramp_Parameter(int32_t index, Variant& m, int32_t feature, double window, float start,
                        float end, float step, int32_t settling, int16_t extend, int16_t table,
                        bool suppress) override {
        record({index, "", doublesOf(m), feature, window, start, end, step, settling, extend, table,
                suppress});
    }
    void RampGroupParameter(Variant& m, const std::string& group, int32_t feature, double window,
                            float start, float end, float step, int32_t settling, int16_t extend,
                            int16_t table) override {
        record({-1, group, doublesOf(m), feature, window, start, end, step, settling, extend, table,
                false});
    }
    void calibrateMassAxis(ComPtr<_TofCalibrator>&, int16_t averages, Variant& m,
                           bool suppress) override {
        event("calibrate " + std::to_string(averages) + (suppress ? " suppressed" : "") + " [" +
              masses(doublesOf(m)) + "]");
    }
    void OptimizeQuadAMU(Variant&) override {
        event("quad amu");
        if (quadAmuOptimum)
            put(kQuadAMU, *quadAmuOptimum);
    }
    void SetDetectorGain(Variant&, int16_t useCalBaseline) override {
        event("detector gain " + std::to_string(useCalBaseline));
        if (onDetectorGain)
            onDetectorGain();
    }
    void ToggleAbundanceReductionTechnologyIfNecessary(Variant&) override { event("reduction"); }
    double find_0_offset(const Variant& start, const Variant& stop, double) override {
        event("find zero " + text(CDbl(start).valueOr(0.0)) + ".." + text(CDbl(stop).valueOr(0.0)));
        return zeroBaselineOffset;
    }
    void SetDetGain_FindBaselineRampStartAndStop(double mass, double window, int32_t type,
                                                 double& start, double& stop, float step,
                                                 bool lowGain) override {
        event("baseline limits " + text(mass) + " window " + text(window) + " type " +
              std::to_string(type) + " step " + text(step) + (lowGain ? " low" : ""));
        start = -12.0;
        stop = 36.0;
    }
    double peakAttribute(int32_t type, double mass, double window) override {
        event("measure " + std::to_string(type) + " " + text(mass) + " " + text(window));
        return middleAbundance;
    }
    void optimize_resolution(Variant& m, double& baseline, double& accPercent, double& accStep,
                             double& slicerPercent) override {
        event("resolution [" + masses(doublesOf(m)) + "] " + text(baseline) + " " +
              text(accPercent) + " " + text(accStep) + " " + text(slicerPercent));
    }
#define STAGE(name, call)                                                                          \
    if (stubs.count(#name)) {                                                                      \
        event(#name);                                                                              \
        if (onStage)                                                                               \
            onStage(#name);                                                                        \
        return;                                                                                    \
    }                                                                                              \
    CTuningAlgorithms::call
    void FullAutotune_InitializeAllSetpoints() override {
        STAGE(FullAutotune_InitializeAllSetpoints, FullAutotune_InitializeAllSetpoints());
    }
    void EnsureAutotuneHasAnAcceptableSpectrumToWorkWith(Variant& m, double& zero) override {
        if (stubs.count("EnsureAutotuneHasAnAcceptableSpectrumToWorkWith"))
            zero = zeroBaselineOffset;
        STAGE(EnsureAutotuneHasAnAcceptableSpectrumToWorkWith,
              EnsureAutotuneHasAnAcceptableSpectrumToWorkWith(m, zero));
    }
    void EnsureCorvaneAbundanceIsMaximizedForAGoodStart(Variant& m, double& window) override {
        STAGE(EnsureCorvaneAbundanceIsMaximizedForAGoodStart,
              EnsureCorvaneAbundanceIsMaximizedForAGoodStart(m, window));
    }
    void optimize_source_optics(Variant& m) override {
        STAGE(optimize_source_optics, optimize_source_optics(m));
    }
    void TuneIBC(Variant& m) override {
        STAGE(TuneIBC, TuneIBC(m));
    }
#undef STAGE

    void put(int32_t index, double value) {
        ASSERT_EQ(driver_.putSetpoint(index, Variant(value)), S_OK) << index;
    }
    std::vector<std::string> rampLines() const {
        std::vector<std::string> out;
        for (const RampCall& r : ramps)
            out.push_back(line(r));
        return out;
    }

    std::vector<std::string> events;
    std::vector<RampCall> ramps;
    std::set<std::string> stubs;
    std::map<int32_t, double> optimum; // where a ramp of the index leaves its setpoint
    std::optional<float> groupOptimum; // the first member's value at a group ramp's optimum
    std::optional<double> quadAmuOptimum;
    std::function<void(const RampCall&)> onRamp;
    std::function<void(const std::string&)> onStage;
    std::function<void()> onDetectorGain;
    double zeroBaselineOffset = 24.0;
    double middleAbundance = 5000.0;

  private:
    void event(const std::string& e) {
        events.push_back(e);
    }
    void record(const RampCall& call) {
        event(call.index >= 0 ? "ramp " + std::to_string(call.index) : "group " + call.group);
        ramps.push_back(call);
        if (call.index >= 0)
            if (auto it = optimum.find(call.index); it != optimum.end())
                put(call.index, it->second);
        OPTIMUM_POINT_LIST point;
        point.y = 1000;
        setXValues(point, {groupOptimum.value_or(0.0f)});
        m_OptimumPointList = {point};
        if (onRamp)
            onRamp(call);
    }
    SimulatedDriver& driver_;
};

class StatusHost final : public TuningHost {
  public:
    explicit StatusHost(std::vector<std::string>& events) : events_(events) {}
    AutotuneModule& module() override { return module_; }
    int32_t requestedAutotuneMode() override { return AUTOTUNE_TYPES::AUTO_FULL; }
    void reportStatus(int32_t status, const std::string& message) override {
        statuses.push_back(status);
        messages.push_back(message);
        events_.push_back("status " + std::to_string(status));
        if (onStatus)
            onStatus(status);
    }
    std::vector<int32_t> statuses;
    std::vector<std::string> messages;
    std::function<void(int32_t)> onStatus;

  private:
    AutotuneModule module_;
    std::vector<std::string>& events_;
};

// An instrument as the globals object sees it: the model, and the R&D
// overrides of the family, flight tube, compressor, slits and platform
// (a tiny TOF is known by its model only).
struct Instrument {
    const char* name;
    const char* model;
    bool qtof;
    bool tube160;
    bool ibc;
    bool hvSlits;
    bool corvane;
    bool tiny = false;
};

const Instrument kQTof{"QTof", "R4802A", true, false, false, false, false};
const Instrument kTof{"Tof", "R4801A", false, false, false, false, false};
const Instrument kTinyTof{"TinyTof", "R4703A", false, false, false, false, false, true};
const Instrument kLongTubeTof{"LongTubeTof", "R4706A", false, true, false, false, true};
const Instrument kCompressor{"Compressor", "R4805A", true, true, true, false, true};
const Instrument kR4807A{"R4807A", "R4807A", true, true, true, true, false};

SimulatedInstrumentOptions instrumentOptions(const Instrument& i) {
    SimulatedInstrumentOptions options = calibrantInstrument();
    options.model = i.model;
    options.qtof = i.qtof;
    return options;
}

class FullAutotuneTest : public RampTuningTest {
  protected:
    explicit FullAutotuneTest(const Instrument& i = kQTof) : RampTuningTest(instrumentOptions(i)) {
        setInstrument(i);
        // Distinct detector starting values, so that each key shows which was read.
        setTuneParam("ZIDA_pos_MCP", "901");
        setTuneParam("TOF_pos_MCP", "902");
        setTuneParam("TOF_pos_MCP_160cm", "903");
    }
    void setInstrument(const Instrument& i) {
        const auto yes = [](bool b) { return b ? "Yes" : "No"; };
        driver->instrument().setModel(std::string(i.model));
        setPreference("UseRnDInstrComponentFlagOverrides", "Yes");
        setPreference("RnDOverride_ThisInstrIsZIDA", yes(i.qtof));
        setPreference("RnDOverride_ThisInstrIsTOF", yes(!i.qtof));
        setPreference("RnDOverride_ThisInstrHas160cmFlightTube", yes(i.tube160));
        setPreference("RnDOverride_ThisInstrHasIBC", yes(i.ibc));
        setPreference("RnDOverride_ThisInstrHasHighVoltSlits", yes(i.hvSlits));
        setPreference("RnDOverride_ThisInstrIsACorvane", yes(i.corvane));
        tuning_.reset();
    }
    StageTuning& tune() {
        if (!stage_) {
            stage_ = std::make_unique<StageTuning>(statusHost, *driver);
            stage_->m_AutotuneLogFile = ComPtr<ITextStream>(autotuneLog.get());
            stage_->m_AutotuneRampDataLogFile = ComPtr<ITextStream>(dataLog.get());
        }
        return *stage_;
    }
    // A new tuning object at the next use, with new logs (the old one
    // closes its own).
    void renew() {
        stage_.reset();
        autotuneLog = makeComObject<RecordingTextStream>();
        dataLog = makeComObject<RecordingTextStream>();
        events.clear();
        statusHost.statuses.clear();
        statusHost.messages.clear();
    }
    void polarity(double sign) {
        ASSERT_EQ(driver->putSetpoint(kPolarity, Variant(int16_t(sign > 0 ? 0 : 1))), S_OK);
    }
    void put(int32_t index, double value) {
        ASSERT_EQ(driver->putSetpoint(index, Variant(value)), S_OK) << index;
    }
    double defaultOf(int32_t index) {
        Variant v;
        EXPECT_EQ(driver->as<IQvlMSSetpoints>()->SetpointDefaultValue(index, &v), S_OK);
        return CDbl(v).valueOr(NAN);
    }
    // The events of the tuning object from `from` that begin with one of the words.
    std::vector<std::string> eventsOf(std::initializer_list<const char*> words, size_t from = 0) {
        std::vector<std::string> out;
        for (size_t k = from; k < tune().events.size(); ++k)
            for (const char* w : words)
                if (tune().events[k].rfind(w, 0) == 0)
                    out.push_back(tune().events[k]);
        return out;
    }
    const RampCall* rampOf(int32_t index, size_t nth = 0) {
        for (const RampCall& r : tune().ramps)
            if (r.index == index && nth-- == 0)
                return &r;
        return nullptr;
    }
    void firstColumn(const std::vector<double>& m = kCalibrants) {
        Variant list = RampTuningTest::masses(m);
        double zero = -1.0;
        tune().EnsureAutotuneHasAnAcceptableSpectrumToWorkWith(list, zero);
        lastZero = zero;
    }
    void sourceOptics(double mass = kCalibrants.back()) {
        Variant list = RampTuningTest::masses({mass});
        tune().optimize_source_optics(list);
    }
    void full(const std::vector<double>& m = kCalibrants) {
        Variant list = RampTuningTest::masses(m);
        tune().runFullAutotune(list);
    }

    std::vector<std::string> events;
    StatusHost statusHost{events};
    std::unique_ptr<StageTuning> stage_;
    double lastZero = 0.0;
};

using Words = std::vector<std::string>;

const std::string kCalibrantText = masses(kCalibrants);

Variant massList(const std::vector<double>& values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<double>().begin());
    return Variant(std::move(array));
}

const char* const kStageSkips[] = {
    "SkipInitialAutotuneFirstColumn", "SkipInitialAutotuneOptimizeOptics",
    "SkipInitialAutotuneOptimizeResolution", "SkipInitialAutotuneSDG"};

// The middle calibrant: the element at (upper - lower bound) / 2, rounded
// half to even (six masses: 2.5 -> 2; four: 1.5 -> 2; five: 2; one: 0).
TEST(MiddleMass, TheElementAtHalfTheBoundsRoundedHalfToEven) {
    struct Case {
        std::vector<double> list;
        double middle;
    } cases[] = {{{1, 2, 3, 4, 5, 6}, 3}, {{1, 2, 3, 4}, 3}, {{1, 2, 3, 4, 5}, 3}, {{7}, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.size());
        EXPECT_EQ(kestrune::middleMassOf(massList(c.list)), c.middle);
    }
    EXPECT_THROW(kestrune::middleMassOf(massList({})), VbError);
}

// With every stage switched off the sequence still calibrates (a TOF three
// times, a Q-TOF four with the quadrupole AMU tune between) and reports the
// statuses around them; "yes" is not "Yes".
TEST_F(FullAutotuneTest, AllFourSkipsLeaveTheCalibrationsAndTheirStatuses) {
    for (const Instrument& i : {kQTof, kTof}) {
        SCOPED_TRACE(i.name);
        setInstrument(i);
        for (const char* skip : kStageSkips)
            setPreference(skip, "Yes");
        renew();
        full();
        const bool qtof = i.qtof;
        EXPECT_EQ(statusHost.statuses,
                  qtof ? (std::vector<int32_t>{57, 58, 59, 60, 148, 149, 63, 64})
                       : (std::vector<int32_t>{57, 58, 59, 60, 63, 64}));
        Words expected = {"calibrate 2 suppressed [" + kCalibrantText + "]",
                          "calibrate 2 suppressed [" + kCalibrantText + "]"};
        if (qtof) {
            expected.push_back("quad amu");
            expected.push_back("calibrate 3 suppressed [" + kCalibrantText + "]");
        }
        expected.push_back("calibrate 10 [" + kCalibrantText + "]");
        EXPECT_EQ(eventsOf({"calibrate", "quad amu", "detector gain", "resolution", "ramp", "group",
                            "FullAutotune", "Ensure", "optimize"}),
                  expected);
    }
    // A lower-case "yes" runs the stage.
    setInstrument(kTof);
    for (const char* skip : kStageSkips)
        setPreference(skip, "Yes");
    setPreference("SkipInitialAutotuneSDG", "yes");
    renew();
    tune().stubs = {"FullAutotune_InitializeAllSetpoints"};
    full();
    EXPECT_EQ(eventsOf({"detector gain"}), (Words{"detector gain 0"}));
}

// The resolution stage reads the accelerating-focus step by the tube as it
// always has: a 160 cm tube "accFoc_step", every other one the key named
// after the 160 cm tube.
TEST_F(FullAutotuneTest, TheResolutionStepKeyByTube) {
    setTuneParam("accFoc_step", "7");
    setTuneParam("accFoc_stepFor160cmFlightTube", "9");
    for (const auto& [instrument, step] : {std::pair{kQTof, "9"}, std::pair{kLongTubeTof, "7"}}) {
        SCOPED_TRACE(instrument.name);
        setInstrument(instrument);
        for (const char* skip : kStageSkips)
            setPreference(skip, "Yes");
        setPreference("SkipInitialAutotuneOptimizeResolution", "No");
        renew();
        full();
        const Words stage = eventsOf({"resolution"});
        ASSERT_EQ(stage.size(), 1u);
        std::istringstream words(stage[0].substr(stage[0].find(']') + 1));
        std::string baseline, percent, accStep;
        words >> baseline >> percent >> accStep;
        EXPECT_EQ(accStep, step) << stage[0];
    }
}

// In negative polarity the sequence saves the preamplifier offset and puts
// it back before the detector gain, and again when the detector gain fails;
// in positive polarity it never writes it. An injected error restores
// nothing and is logged under the sequence's name.
TEST_F(FullAutotuneTest, ThePreamplifierOffsetIsPutBackInNegativePolarityOnly) {
    for (const char* skip : kStageSkips)
        setPreference(skip, "Yes");
    setPreference("SkipInitialAutotuneSDG", "No");
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        polarity(-1);
        put(kPreAmpOffset, 30);
        renew();
        // The quadrupole AMU stage moves the offset, as the detector
        // tunes between do.
        statusHost.onStatus = [&](int32_t status) {
            if (status == 148)
                put(kPreAmpOffset, 77);
        };
        std::optional<double> atDetectorGain;
        tune().onDetectorGain = [&] {
            atDetectorGain = driver->setpointValue(kPreAmpOffset);
            put(kPreAmpOffset, 55);
            if (fails)
                throw VbError(-804, "no crossing", "SetDetectorGain");
        };
        if (fails) {
            EXPECT_THROW(full(), VbError);
            EXPECT_TRUE(logged("runFullAutotune.Error[-804]: no crossing"));
        } else {
            full();
        }
        EXPECT_EQ(atDetectorGain, 30.0);
        EXPECT_EQ(driver->setpointValue(kPreAmpOffset), fails ? 30.0 : 55.0);
    }
    polarity(1);
    put(kPreAmpOffset, 30);
    renew();
    statusHost.onStatus = nullptr;
    tune().onDetectorGain = nullptr;
    const size_t from = writeCount();
    full();
    EXPECT_TRUE(writesOf(kPreAmpOffset, from).empty());

    setPreference("TriggerErrorinAutotune_runFullAutotune", "Yes");
    setPreference("TriggerErrorin_TriggerErrorNumber", "-77");
    setPreference("TriggerErrorin_TriggerErrorString", "injected");
    polarity(-1);
    renew();
    const size_t before = writeCount();
    try {
        full();
        ADD_FAILURE() << "no injected error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), -77);
        EXPECT_EQ(e.description(), "injected");
    }
    EXPECT_TRUE(writesOf(kPreAmpOffset, before).empty());
    EXPECT_TRUE(statusHost.statuses.empty());
}

// An abort written when the last calibration's start status arrives ends
// the sequence in the 30 s wait with the abort's error 1: no abundance
// reduction, no last calibration, no end status; in negative polarity the
// preamplifier offset the detector gain moved is back at its value from the
// start, in positive polarity it is never written. The error is logged
// under the sequence's name.
TEST_F(FullAutotuneTest, AnAbortAtTheLastCalibrationsStartEndsTheSequenceBeforeIt) {
    setTuneParam("AbundanceReductionTechnology_LessArt", "1");
    for (const char* skip : kStageSkips)
        setPreference(skip, "Yes");
    setPreference("SkipInitialAutotuneSDG", "No");
    for (const double sign : {-1.0, 1.0}) {
        SCOPED_TRACE(sign);
        setPreference("AbortFlag", "0");
        polarity(sign);
        put(kPreAmpOffset, 30);
        renew();
        statusHost.onStatus = [&](int32_t status) {
            if (status == AUTOTUNE_STATUS::AXIS_CAL3_START) {
                Variant ignored;
                EXPECT_EQ(tune().m_AbortHelper->TriggerAbort(&ignored), S_OK);
            }
        };
        tune().onDetectorGain = [&] { put(kPreAmpOffset, 55); };
        const size_t from = writeCount();
        const VbError e = errorRaisedBy([&] { full(); });
        EXPECT_EQ(e.number(), AUTOTUNE_STATUS::AUTOTUNE_ABORTED);
        EXPECT_EQ(statusHost.statuses, (std::vector<int32_t>{57, 58, 59, 60, 148, 149, 63}));
        EXPECT_EQ(eventsOf({"calibrate", "quad amu", "detector gain", "reduction"}),
                  (Words{"calibrate 2 suppressed [" + kCalibrantText + "]",
                         "calibrate 2 suppressed [" + kCalibrantText + "]", "quad amu",
                         "calibrate 3 suppressed [" + kCalibrantText + "]", "detector gain 0"}));
        EXPECT_TRUE(logged("runFullAutotune.Error[1]: " + e.description()));
        if (sign < 0) {
            // Put back before the detector gain and again by the error path.
            EXPECT_EQ(writesOf(kPreAmpOffset, from), (std::vector<double>{30, 55, 30}));
            EXPECT_EQ(driver->setpointValue(kPreAmpOffset), 30.0);
        } else {
            EXPECT_EQ(writesOf(kPreAmpOffset, from), (std::vector<double>{55}));
        }
    }
}

// The first column's zero-baseline offset: 0 passes, below 0 raises -818;
// and a largest calibrant missing after the column's calibrations is the
// spectrum's error -821 with its text, not the abort's 1.
TEST_F(FullAutotuneTest, TheFirstColumnsBaselineAndTheMissingLargestCalibrant) {
    tune().zeroBaselineOffset = -0.001;
    try {
        firstColumn();
        ADD_FAILURE() << "a baseline below zero passed";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), -818);
    }
    renew();
    tune().zeroBaselineOffset = 0.0;
    // The largest calibrant shows no signal after the column's work.
    respond([](const AcquisitionSettings&, double mz) { return mz > 1000.0 ? 0.02 : 1.0; });
    try {
        firstColumn();
        ADD_FAILURE() << "the missing calibrant passed";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), -821);
        EXPECT_EQ(e.description(), "Failed to find mass 1221.990637.  Cannot continue Autotune.");
    }
    EXPECT_EQ(lastZero, 0.0);
    EXPECT_TRUE(
        logged("Error[-821] in EnsureAutotuneHasAnAcceptableSpectrumToWorkWith: Failed to find "
               "mass 1221.990637.  Cannot continue Autotune."));
}

// ---- the initial setpoints

// How a write of the initial setpoints takes its value from the driver's
// default: with the polarity's sign, or as the default is (the RF
// amplitudes, the funnel, the nozzle and the quadrupole AMU).
enum class From { Signed, Unsigned };

struct InitialWrite {
    int32_t index;
    double value;
    bool operator==(const InitialWrite&) const = default;
};

std::ostream& operator<<(std::ostream& out, const InitialWrite& w) {
    return out << w.index << " = " << w.value;
}

class InitialSetpointsTest : public FullAutotuneTest {
  protected:
    InitialSetpointsTest() {
        // On for every instrument: only the R4807A takes it.
        setPreference("EnableWeirddVSolution_4807", "Yes");
        setPreference("SkipSourceSetpointInitialization", "No");
    }
    // The writes of one call, with the fetches it made.
    std::vector<InitialWrite> initialWrites(int32_t* fetched = nullptr) {
        const size_t from = writeCount();
        const int32_t before = driver->instrument().fetches();
        tune().FullAutotune_InitializeAllSetpoints();
        if (fetched)
            *fetched = driver->instrument().fetches() - before;
        std::vector<InitialWrite> out;
        const auto all = driver->instrument().setpointWrites();
        for (size_t k = from; k < all.size(); ++k)
            out.push_back({all[k].index, all[k].value});
        return out;
    }
    // The writes the instrument and polarity call for, in their order: the
    // optics from the funnel to the mirrors, then the detector.
    std::vector<InitialWrite> expectedWrites(const Instrument& i, double a, bool source = true) {
        std::vector<InitialWrite> out;
        const auto add = [&](int32_t index, From from) {
            out.push_back({index, (from == From::Signed ? a : 1.0) * defaultOf(index)});
        };
        const auto library = [&](int32_t index, HRESULT (_TuneGlobals::*get)(double*)) {
            double value = NAN;
            EXPECT_EQ((tune().m_TuneGlobals.get()->*get)(&value), S_OK);
            out.push_back({index, value});
        };
        for (const int32_t index : {187, 188, 189, 190, 191})
            add(index, From::Unsigned);
        library(kFragmentor, &_TuneGlobals::GetDefaultFragmentorValue);
        if (source) {
            int32_t capillary = -1;
            EXPECT_EQ(tune().m_TuneGlobals->GetSourceSpecificVCapSetpointIndex(&capillary), S_OK);
            double start = NAN;
            EXPECT_EQ(tune().m_TuneGlobals->GetAutotuneSetpointInitValue(Bstr("VCap"), &start),
                      S_OK);
            out.push_back({capillary, start});
            add(171, From::Unsigned);
            library(169, &_TuneGlobals::GetDefaultSheathGasTempValue);
            library(167, &_TuneGlobals::GetDefaultSheathGasPressureValue);
        }
        add(102, From::Signed);
        add(kOct1RF, From::Unsigned);
        if (i.tiny)
            out.push_back({kOctDC1, a * 35.0});
        else
            add(kOctDC1, From::Signed);
        for (const int32_t index : {kLens1, kLens2, 82, 53})
            add(index, From::Signed);
        add(kQuadAMU, From::Unsigned);
        for (const int32_t index : {86, 50, 92, 85})
            add(index, From::Signed);
        if (i.ibc) {
            add(kHex2DC, From::Signed);
            add(176, From::Unsigned);
            add(kHex2dV, From::Signed);
            if (std::string(i.model) == "R4807A")
                out.push_back({kHex3DC, a * (defaultOf(kHex3DC) - 0.3)});
            else
                add(kHex3DC, From::Signed);
            add(kExtractor, From::Signed);
        } else {
            add(84, From::Signed);
        }
        if (!i.tiny)
            add(kOctDC2, From::Signed);
        add(kIonFocus, From::Signed);
        if (!i.tube160) {
            add(kQDC1, From::Signed);
            add(kQDC2, From::Signed);
        }
        for (const int32_t index : {58, 59, 193, 192, 194, 60, 63, 64, 65, 62, 61, 66, 67})
            add(index, From::Signed);
        // The detector: the voltage in positive polarity only, from the
        // family's gain key (the default on a 160 cm Q-TOF); the
        // photomultiplier and the offset on the shorter tubes in positive
        // polarity; the dual gain values always.
        if (a > 0) {
            if (i.qtof)
                out.push_back({kMcp, i.tube160 ? defaultOf(kMcp) : 901.0});
            else
                out.push_back({kMcp, i.tube160 ? 903.0 : 902.0});
        }
        if (!i.tube160 && a > 0) {
            out.push_back({75, 750.0});
            add(kPreAmpOffset, From::Unsigned);
        }
        add(153, From::Unsigned);
        add(151, From::Unsigned);
        // The tune library writes nothing outside a setpoint's limits (the
        // hexapole RF's negated default in negative polarity).
        std::erase_if(out, [&](const InitialWrite& w) {
            const auto [min, max] = limitsOf(w.index);
            return w.value < min || w.value > max;
        });
        return out;
    }
};

// Every write of the initial setpoints with its value and sign, on each
// family, flight tube and compressor and in both polarities: the signed
// optics negated in negative polarity, the RF amplitudes, funnel, nozzle and
// quadrupole AMU as their defaults are; the tiny TOF's octopole at 35 with
// no octopole 2; the compressor's five in place of the cell exit, with the
// Hex3DC 0.3 below its default on the R4807A alone (the preference is on for
// all); no quadrupole DC, photomultiplier or offset on a 160 cm tube; no
// detector voltage in negative polarity. The photomultiplier's write waits
// for a spectrum that shows it: the only fetches of the call. Status 5
// follows the optics, 6 the detector.
TEST_F(InitialSetpointsTest, EveryWriteWithItsValueAndSignByInstrumentAndPolarity) {
    const Instrument instruments[] = {kQTof, kTof, kTinyTof, kLongTubeTof, kCompressor, kR4807A};
    // The defaults that carry a sign are not zero, so that a lost sign shows.
    for (const int32_t index : {102, 92, 66, 64, kLens1, kOctDC1, kOct1RF, kQuadAMU, 190, 171})
        ASSERT_NE(defaultOf(index), 0.0) << index;
    for (const Instrument& i : instruments)
        for (const double a : {1.0, -1.0}) {
            SCOPED_TRACE(std::string(i.name) + (a > 0 ? " positive" : " negative"));
            setInstrument(i);
            polarity(a);
            renew();
            int32_t fetched = 0;
            const std::vector<InitialWrite> writes = initialWrites(&fetched);
            EXPECT_EQ(writes, expectedWrites(i, a));
            EXPECT_EQ(statusHost.statuses, (std::vector<int32_t>{5, 6}));
            EXPECT_EQ(statusHost.messages,
                      (std::vector<std::string>{"Initializing Detector Setpoints", ""}));
            const bool pmt = !i.tube160 && a > 0;
            if (pmt)
                EXPECT_GT(fetched, 0);
            else
                EXPECT_EQ(fetched, 0);
        }
}

// The source preference is read from the file as it stands at the call: a
// change since the tuning object loaded its preferences takes effect, both
// ways.
TEST_F(InitialSetpointsTest, TheSourceSkipIsReadFromTheFileAtEachCall) {
    polarity(1);
    EXPECT_EQ(initialWrites(), expectedWrites(kQTof, 1.0));
    setPreference("SkipSourceSetpointInitialization", "Yes");
    EXPECT_EQ(initialWrites(), expectedWrites(kQTof, 1.0, false));
    setPreference("SkipSourceSetpointInitialization", "No");
    EXPECT_EQ(initialWrites(), expectedWrites(kQTof, 1.0));
}

// An error in the optics groups (the compressor's preference missing from
// the file) ends the call there: no status 5 or 6, no detector write, the
// optics written before it kept.
TEST_F(InitialSetpointsTest, AnErrorInTheOpticsReportsNeitherFiveNorSix) {
    setInstrument(kCompressor);
    polarity(1);
    const std::vector<InitialWrite> all = expectedWrites(kCompressor, 1.0);
    setPreference("EnableWeirddVSolution_4807", std::nullopt);
    renew();
    const size_t from = writeCount();
    const VbError e = errorRaisedBy([&] { tune().FullAutotune_InitializeAllSetpoints(); });
    EXPECT_EQ(e.number(), -904) << e.description();
    EXPECT_TRUE(statusHost.statuses.empty());
    std::vector<InitialWrite> writes;
    const auto driverWrites = driver->instrument().setpointWrites();
    for (size_t k = from; k < driverWrites.size(); ++k)
        writes.push_back({driverWrites[k].index, driverWrites[k].value});
    // Up to the compressor's Hex2dV, the write before the preference is read.
    const auto hex2dV = std::find_if(all.begin(), all.end(),
                                     [](const InitialWrite& w) { return w.index == kHex2dV; });
    ASSERT_NE(hex2dV, all.end());
    EXPECT_EQ(writes, std::vector<InitialWrite>(all.begin(), hex2dV + 1));
    EXPECT_TRUE(writesOf(kMcp, from).empty());
}

// ---- the source optics

struct OpticsCase {
    const char* name;
    Instrument instrument;
    double sign;
    std::vector<std::pair<const char*, const char*>> preferences;
    std::vector<std::pair<const char*, const char*>> parameters;
};

class SourceOpticsTest : public FullAutotuneTest {
  protected:
    // The values each ramp about its present value starts from, with the
    // polarity's sign, distinct so that each range shows whose it is.
    void startingValues(double s) {
        const std::pair<int32_t, double> values[] = {
            {kLens1, 3.0},  {kLens2, 1.5},      {kOctDC1, 37.5},    {kOctDC2, 36.0}, {kQDC1, 34.0},
            {kQDC2, 30.0},  {kSlitLeft, 0.5},   {kSlitRight, 0.25}, {kHex2DC, 4.0},  {kHex2dV, 2.0},
            {kHex3DC, 3.5}, {kIonFocus, -60.0}, {kSlicer, -20.0}};
        for (const auto& [index, value] : values)
            put(index, s * value);
        put(kOct1RF, 500.0);
        put(kOct2RF, 400.0);
    }
    // One case as the golden file shows it: the statuses, the writes and
    // the ramps, in order.
    std::string run(const OpticsCase& c) {
        setInstrument(c.instrument);
        setPreference("EnableWeirddVSolution_4807", "No");
        setPreference("SkipRightToMUAntiTrapping", "No");
        setPreference("MUTrapAvoidanceEnable", "No");
        setPreference("EnableExtraSlitRampInSecondColumnBeforeSlitsOffsetRamp", "No");
        setPreference("NewSlit_EnableTopSlitRangeMultiplier", "No");
        setPreference("MUTrapAvoidance_CompressorOffsetRamp_2DVStartValue", "0");
        setPreference("MUTrapAvoidance_CompressorOffsetRamp_2DVStopValue", "10");
        setTuneParam("NewOctopoleTuning", "0");
        setTuneParam("OctOffsetRamp", "0");
        for (const auto& [name, value] : c.preferences)
            setPreference(name, value);
        for (const auto& [name, value] : c.parameters)
            setTuneParam(name, value);
        polarity(c.sign);
        startingValues(c.sign);
        renew();
        // The Corvane platform's energy shift from the first column.
        tune().m_CorvaneTOFEnergyShift = 1.5;
        const size_t from = writeCount();
        sourceOptics();
        std::string text = std::string(c.name) + ":\n  statuses";
        for (const int32_t status : statusHost.statuses)
            text += " " + std::to_string(status);
        text += "\n";
        const auto all = driver->instrument().setpointWrites();
        for (size_t k = from; k < all.size(); ++k)
            text += "  write " + std::to_string(all[k].index) + " = " +
                    kestrune::num(all[k].value) + "\n";
        for (const std::string& ramp : tune().rampLines())
            text += "  " + ramp + "\n";
        return text;
    }
};

// The fourteen rows of the source optics by family, flight tube, slits,
// platform and polarity, against the golden file sourceOptics.txt (its
// cases in this table's order; QTOF_REGENERATE_GOLDEN=1 writes it anew for
// a deliberate change, to be read row by row before it is committed): the
// starting values, the TOF energy offset (the Corvane's about its shift, none
// on the R4807A with its statuses kept), lens 1 and 2 on a Q-TOF, the
// octopole offset on a TOF only, the octopole DC (two ramps about OctDC1
// with the new octopole tuning, OctDC1 on a tiny TOF, none on a 160 cm
// tube), the R4807A's Hex3DC ramp that ends the stage with no status from
// 27 on, the compressor in both of its forms (the MU trap avoidance's 2DV
// limits exchanged when given in the wrong order), the ion focus, the
// quadrupole rows off the 160 cm tube, the slits by slit kind and tube (the
// extra top-slit ramp with its multipliers; the 160 cm tube with neither
// high-voltage slits nor the Corvane platform asks its bottom slit with step
// 0), the last ion focus; "SkipRightToMUAntiTrapping" starts at the
// compressor with no starting values written.
TEST_F(SourceOpticsTest, TheRowsByInstrumentAndPolarity) {
    const Instrument longTubeTofOnly{"LongTubeTofOnly", "R4706A", false, true, false, false, false};
    const OpticsCase cases[] = {
        {"Q-TOF positive", kQTof, 1, {}, {}},
        {"Q-TOF negative", kQTof, -1, {}, {}},
        {"Q-TOF, new octopole tuning", kQTof, 1, {}, {{"NewOctopoleTuning", "1"}}},
        {"Q-TOF, extra top-slit ramp, multipliers 4 and 2",
         kQTof,
         1,
         {{"EnableExtraSlitRampInSecondColumnBeforeSlitsOffsetRamp", "Yes"},
          {"NewSlit_EnableTopSlitRangeMultiplier", "Yes"},
          {"NewSlit_TopSlitRangeMultiplier", "4"},
          {"NewSlit_TopSlitStepMultiplier", "2"}},
         {}},
        {"TOF positive", kTof, 1, {}, {}},
        {"TOF negative", kTof, -1, {}, {}},
        {"TOF, new octopole tuning", kTof, 1, {}, {{"NewOctopoleTuning", "1"}}},
        {"TOF, octopole offset ramp", kTof, 1, {}, {{"OctOffsetRamp", "1"}}},
        {"TOF, both octopole switches at 0.999",
         kTof,
         1,
         {},
         {{"NewOctopoleTuning", "0.999"}, {"OctOffsetRamp", "0.999"}}},
        {"tiny TOF positive, new octopole tuning", kTinyTof, 1, {}, {{"NewOctopoleTuning", "1"}}},
        {"tiny TOF negative", kTinyTof, -1, {}, {}},
        {"160 cm Corvane TOF positive, extra top-slit ramp",
         kLongTubeTof,
         1,
         {{"EnableExtraSlitRampInSecondColumnBeforeSlitsOffsetRamp", "Yes"}},
         {}},
        {"160 cm Corvane TOF negative", kLongTubeTof, -1, {}, {}},
        {"160 cm TOF without high-voltage slits or Corvane", longTubeTofOnly, 1, {}, {}},
        {"160 cm Corvane Q-TOF with compressor positive", kCompressor, 1, {}, {}},
        {"160 cm Corvane Q-TOF with compressor negative", kCompressor, -1, {}, {}},
        {"compressor, MU trap avoidance, 2DV 0 to 10 (exchanged in positive polarity)",
         kCompressor,
         1,
         {{"MUTrapAvoidanceEnable", "Yes"},
          {"MUTrapAvoidance_Hex2DVOffset_nonTrapping", "0.5"},
          {"MUTrapAvoidance_Hex2DVOffset_MaxDepthOfTrap", "2"}},
         {}},
        {"compressor, MU trap avoidance, 2DV 10 to 0",
         kCompressor,
         1,
         {{"MUTrapAvoidanceEnable", "Yes"},
          {"MUTrapAvoidance_CompressorOffsetRamp_2DVStartValue", "10"},
          {"MUTrapAvoidance_CompressorOffsetRamp_2DVStopValue", "0"},
          {"MUTrapAvoidance_Hex2DVOffset_nonTrapping", "0.5"},
          {"MUTrapAvoidance_Hex2DVOffset_MaxDepthOfTrap", "2"}},
         {}},
        {"compressor negative, MU trap avoidance, 2DV 0 to 10",
         kCompressor,
         -1,
         {{"MUTrapAvoidanceEnable", "Yes"},
          {"MUTrapAvoidance_Hex2DVOffset_nonTrapping", "0.5"},
          {"MUTrapAvoidance_Hex2DVOffset_MaxDepthOfTrap", "2"}},
         {}},
        {"compressor, SkipRightToMUAntiTrapping",
         kCompressor,
         1,
         {{"SkipRightToMUAntiTrapping", "Yes"}},
         {}},
        {"R4807A positive", kR4807A, 1, {}, {}},
        {"R4807A negative", kR4807A, -1, {}, {}},
        {"R4807A positive, weird dV solution",
         kR4807A,
         1,
         {{"EnableWeirddVSolution_4807", "Yes"}},
         {}},
        {"R4807A negative, weird dV solution",
         kR4807A,
         -1,
         {{"EnableWeirddVSolution_4807", "Yes"}},
         {}},
        {"Q-TOF (model R4802A), weird dV solution",
         kQTof,
         1,
         {{"EnableWeirddVSolution_4807", "Yes"}},
         {}},
    };
    std::string text;
    for (const OpticsCase& c : cases) {
        SCOPED_TRACE(c.name);
        text += run(c);
        // Each status pair closed, in order, with no stray code.
        const std::vector<int32_t>& s = statusHost.statuses;
        ASSERT_EQ(s.size() % 2, 0u);
        for (size_t k = 0; k < s.size(); k += 2)
            EXPECT_EQ(s[k + 1], s[k] + 1) << s[k];
    }
    expectGolden("sourceOptics", text);
}

// Lens 2's ramp by the first rule that applies, both preferences read from
// the file at the ramp: the alternative range (extend 1), then the fixed
// range on every model but the R4807's (extend 0), else about its value.
TEST_F(SourceOpticsTest, TheLens2RulesInTheirOrderReadFromTheFile) {
    struct Case {
        const Instrument* instrument;
        const char* alternative;
        const char* fixed;
        std::string ramp;
    };
    setTuneParam("InitTOFTune_Optics_Lens2DC_Start", "-6");
    setTuneParam("InitTOFTune_Optics_Lens2DC_Stop", "4");
    setTuneParam("InitTOFTune_Optics_Lens2DC_Step", "0.5");
    setTuneParam("InitTOFTune_Opt_L2DC_4807FixedRamp_Start", "-9");
    setTuneParam("InitTOFTune_Opt_L2DC_4807FixedRamp_Stop", "7");
    setTuneParam("InitTOFTune_Opt_L2DC_4807FixedRamp_Step", "2");
    const std::string tail = " settle 1 extend ";
    const std::string head = "ramp 70 [1221.99] feature 0 window 10 ";
    const Case cases[] = {
        {&kQTof, "Yes", "Yes", head + "6..-4 step 0.5" + tail + "1 suppress 0"},
        {&kQTof, "No", "Yes", head + "9..-7 step 2" + tail + "0 suppress 0"},
        {&kQTof, "yes", "No", head + "-2..-1 step 0.1" + tail + "1 suppress 0"},
        {&kR4807A, "No", "Yes", head + "-2..-1 step 0.1" + tail + "1 suppress 0"},
        {&kR4807A, "Yes", "Yes", head + "6..-4 step 0.5" + tail + "1 suppress 0"},
    };
    for (const Instrument* i : {&kQTof, &kR4807A}) {
        setInstrument(*i);
        polarity(-1);
        renew();
        for (const Case& c : cases) {
            if (c.instrument != i)
                continue;
            SCOPED_TRACE(std::string(i->name) + " " + c.alternative + " " + c.fixed);
            // The tuning object loaded the file before the change.
            setPreference("InitTOFTune_Optics_Lens2DC_AltRamp", c.alternative);
            setPreference("InitTOFTune_Opt_L2DC_4807FixedRampEnable", c.fixed);
            put(kLens2, -1.5);
            tune().ramps.clear();
            sourceOptics();
            const RampCall* lens2 = rampOf(kLens2);
            ASSERT_NE(lens2, nullptr);
            EXPECT_EQ(line(*lens2), c.ramp);
        }
    }
}

// No mass list (-999 at element 0): the box "No masslist provided!", then
// -810, with nothing written and nothing ramped.
TEST_F(SourceOpticsTest, NoMassListShowsTheBoxAndRaisesMinus810) {
    ScopedScriptedPrompt prompts;
    const size_t from = writeCount();
    const VbError e = errorRaisedBy([&] { sourceOptics(-999.0); });
    EXPECT_EQ(e.number(), AUTOTUNE_STATUS::ERROR_WrongNumberOfCalibMasses);
    EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"No masslist provided!"}));
    EXPECT_EQ(writeCount(), from);
    EXPECT_TRUE(tune().ramps.empty());
    EXPECT_TRUE(statusHost.statuses.empty());
}

// ---- the Corvane starting ramps

// The events of the tuning object that begin with one of the words, and its
// ramps, in order, each ramp as its line.
std::vector<std::string> steps(const StageTuning& t, std::initializer_list<const char*> words) {
    std::vector<std::string> out;
    size_t ramp = 0;
    for (const std::string& e : t.events) {
        if (e.rfind("ramp", 0) == 0 || e.rfind("group", 0) == 0) {
            out.push_back(line(t.ramps.at(ramp++)));
            continue;
        }
        for (const char* w : words)
            if (e.rfind(w, 0) == 0)
                out.push_back(e);
    }
    return out;
}

// When the Corvane starting ramps run: only on a Corvane instrument; only
// an exact "No" stops them before the abundance test ("no" and an empty
// value do not); an abundance at the threshold runs them, a higher one
// skips them; the top slit ramped once, before the test, when both of its
// preferences are on; its window v +- 1.0 with range multiplier 4; the
// TOF energy ramp's shift is how far it moved the fragmentor from its
// default, in magnitude; a threshold that is no number is error 13.
TEST_F(FullAutotuneTest, TheCorvaneStartingRampsRunOrAreSkipped) {
    const Instrument corvaneQTof{"CorvaneQTof", "R4802A", true, false, false, false, true};
    const std::string m = "[622.029] feature 0 window 100 ";
    const std::string measure = "measure 5 622.029 10";
    const std::string topSlit = "ramp 58 " + m + "0..1 step 0.1 settle 2000 extend 0 suppress 1";
    const std::string energy = "group TOF Energy Offset " + m + "-3..3 step 1 settle 2000 extend 1";
    const std::string focus = "ramp 54 " + m + "0..-300 step 10 settle 2000 extend 0 suppress 1";
    const std::string extractor = "ramp 179 " + m + "1..12 step 1 settle 2000 extend 0 suppress 1";
    const Words extras = {measure, topSlit, energy, focus, extractor};
    struct Case {
        const char* name;
        Instrument instrument;
        double sign;
        std::vector<std::pair<const char*, const char*>> preferences;
        Words steps;
        double shift = 0.0;
        int32_t error = 0;
    };
    const Case cases[] = {
        {"Yes", corvaneQTof, 1, {}, extras, 5.0},
        {"no runs them", corvaneQTof, 1, {{"DoSpecialCorvaneStartingRamps", "no"}}, extras, 5.0},
        {"empty runs them", corvaneQTof, 1, {{"DoSpecialCorvaneStartingRamps", ""}}, extras, 5.0},
        {"No stops them", corvaneQTof, 1, {{"DoSpecialCorvaneStartingRamps", "No"}}, {}},
        {"abundance at the threshold",
         corvaneQTof,
         1,
         {{"DoSpecialCorvaneStartingRamps_RequiredAbundanceToSkipExtraRamps", "5000"}},
         extras,
         5.0},
        {"abundance above the threshold",
         corvaneQTof,
         1,
         {{"DoSpecialCorvaneStartingRamps_RequiredAbundanceToSkipExtraRamps", "4999.5"}},
         {measure}},
        {"top slit always and after the test: once, before it",
         corvaneQTof,
         1,
         {{"EnableSlitRampInFirstColumnAlways", "Yes"}},
         {topSlit, measure, energy, focus, extractor},
         5.0},
        {"top slit always, No",
         corvaneQTof,
         1,
         {{"EnableSlitRampInFirstColumnAlways", "Yes"}, {"DoSpecialCorvaneStartingRamps", "No"}},
         {topSlit}},
        {"range multiplier 4, step multiplier 3",
         corvaneQTof,
         1,
         {{"NewSlit_EnableTopSlitRangeMultiplier", "Yes"},
          {"NewSlit_TopSlitRangeMultiplier", "4"},
          {"NewSlit_TopSlitStepMultiplier", "3"},
          {"DoSpecialCorvaneStartingRamps_DoTOFEnergyRamp", "No"},
          {"DoSpecialCorvaneStartingRamps_DoIonFocusRamp", "No"},
          {"DoSpecialCorvaneStartingRamps_DoExtractorRamp", "No"}},
         {measure, "ramp 58 " + m + "-0.5..1.5 step 0.3 settle 2000 extend 0 suppress 1"}},
        {"160 cm negative",
         kLongTubeTof,
         -1,
         {},
         {measure, "ramp 58 " + m + "-1..0 step 0.2 settle 2000 extend 0 suppress 1", energy,
          "ramp 54 " + m + "0..300 step 10 settle 2000 extend 0 suppress 1",
          "ramp 179 " + m + "-1..-12 step 1 settle 2000 extend 0 suppress 1"},
         5.0},
        {"not a Corvane", kQTof, 1, {}, {}},
        {"a threshold that is no number",
         corvaneQTof,
         1,
         {{"DoSpecialCorvaneStartingRamps_RequiredAbundanceToSkipExtraRamps", "plenty"}},
         {measure},
         0.0,
         13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setInstrument(c.instrument);
        setPreference("DoSpecialCorvaneStartingRamps", "Yes");
        setPreference("DoSpecialCorvaneStartingRamps_RequiredAbundanceToSkipExtraRamps", "10000");
        for (const char* ramp :
             {"DoTopSlitRamp", "DoTOFEnergyRamp", "DoIonFocusRamp", "DoExtractorRamp"})
            setPreference(std::string("DoSpecialCorvaneStartingRamps_") + ramp, "Yes");
        setPreference("EnableSlitRampInFirstColumnAlways", "No");
        setPreference("NewSlit_EnableTopSlitRangeMultiplier", "No");
        for (const auto& [name, value] : c.preferences)
            setPreference(name, value);
        polarity(c.sign);
        put(kSlitLeft, 0.5 * c.sign);
        renew();
        tune().middleAbundance = 5000.0;
        double fragmentor = 0.0;
        ASSERT_EQ(tune().m_TuneGlobals->GetDefaultFragmentorValue(&fragmentor), S_OK);
        // The group ramp's optimum puts the fragmentor 5 V further out.
        tune().groupOptimum = static_cast<float>(c.sign * (std::fabs(fragmentor) + 5.0));
        tune().m_CorvaneTOFEnergyShift = 0.0;
        Variant list = RampTuningTest::masses(kCalibrants);
        double window = 100.0;
        if (c.error) {
            EXPECT_EQ(errorRaisedBy([&] {
                          tune().EnsureCorvaneAbundanceIsMaximizedForAGoodStart(list, window);
                      }).number(),
                      c.error);
        } else {
            tune().EnsureCorvaneAbundanceIsMaximizedForAGoodStart(list, window);
        }
        EXPECT_EQ(steps(tune(), {"measure"}), c.steps);
        EXPECT_NEAR(tune().m_CorvaneTOFEnergyShift, c.shift, 1e-4);
    }
    // The first column starts the shift from 0: off the Corvane platform it
    // stays 0.
    setInstrument(kQTof);
    polarity(1);
    renew();
    tune().zeroBaselineOffset = 0.0;
    tune().m_CorvaneTOFEnergyShift = 3.0;
    firstColumn();
    EXPECT_EQ(tune().m_CorvaneTOFEnergyShift, 0.0);
}

// ---- the first column

// The first column by family, flight tube, model and polarity: its
// statuses; the baseline, the mid-mirror ramp on the middle calibrant over
// the tube's range with the polarity's sign (Resolution, or ResxHeight by
// its preference; the bottom slit before it when the multi-blade slit is
// on), the calibrations, then the quadrupole AMU on a Q-TOF (its plug
// value, or the tuned value plus a positive added number) or the octopole
// DC ramp on a TOF (OctDC2 about OctDC1 from -2s to +s, OctDC1 itself on a
// tiny TOF); the quadrupole AMU held at 200 for the mirror ramp and put
// back; on an R4807 the detector voltage at 820 for the column and at its
// default after.
TEST_F(FullAutotuneTest, TheFirstColumnByInstrumentAndPolarity) {
    const std::string middle = "[622.029] ";
    const std::string largest = "[1221.99] ";
    const auto mirror = [&](const char* range, int feature) {
        return "ramp 66 " + middle + "feature " + std::to_string(feature) + " window 100 " + range +
               " step 5 settle 3500 extend 1 suppress 1";
    };
    const std::string limits = "baseline limits 1221.99 window 1 type 4 step 20";
    const std::string calibrate3 = "calibrate 3 suppressed [" + kCalibrantText + "]";
    const std::string calibrate4 = "calibrate 4 suppressed [" + kCalibrantText + "]";
    struct Case {
        const char* name;
        Instrument instrument;
        double sign;
        std::vector<std::pair<const char*, const char*>> preferences;
        std::vector<int32_t> statuses;
        Words steps;
        std::vector<double> quadAmu;
        std::vector<double> mcp = {};
        int32_t error = 0;
    };
    // The scripted instrument's spectra do not calibrate in negative
    // polarity: there the column ends at its check of the largest calibrant,
    // after all of its ramps and statuses.
    constexpr int32_t kNoCalibrant = AUTOTUNE_STATUS::ERROR_InvalidSpectrumDuringAutotune;
    const std::vector<int32_t> qtofStatuses = {7, 8, 55, 56, 146, 147, 13, 14, 15, 16};
    const std::vector<int32_t> tofStatuses = {7, 8, 55, 56, 11, 12, 13, 14, 15, 16};
    const Case cases[] = {
        {"Q-TOF positive",
         kQTof,
         1,
         {},
         qtofStatuses,
         {limits, "find zero -12..36", mirror("-1360..-1405", Resolution), calibrate3, "quad amu",
          calibrate4},
         {200, 150, 140}},
        {"Q-TOF negative",
         kQTof,
         -1,
         {},
         qtofStatuses,
         {limits, "find zero -12..36", mirror("1360..1405", Resolution), calibrate3, "quad amu",
          calibrate4},
         {200, 150, 140},
         {},
         kNoCalibrant},
        {"Q-TOF, ResxHeight mirror and the multi-blade slit",
         kQTof,
         1,
         {{"InitialAbundanceBoost_MidMirrorRampType_ResxHeight", "Yes"},
          {"MultiBladeSlit_Enable", "Yes"}},
         qtofStatuses,
         {limits, "find zero -12..36",
          "ramp 59 " + middle +
              "feature 0 window 10 -1.75..2.25 step 0.2 settle 1 extend 0 "
              "suppress 0",
          mirror("-1360..-1405", ResxHeight), calibrate3, "quad amu", calibrate4},
         {200, 150, 140}},
        {"Q-TOF, the plug value",
         kQTof,
         1,
         {{"Skip1stColumnQuadAMURampsAndUsePlugValue", "Yes"},
          {"Skip1stColumnQuadAMURamps_PlugValue", "175.5"}},
         qtofStatuses,
         {limits, "find zero -12..36", mirror("-1360..-1405", Resolution), calibrate3, calibrate4},
         {200, 150, 175.5}},
        {"Q-TOF, 3 added",
         kQTof,
         1,
         {{"InitTOFTune_AddThisValueToQuadAMUChosenIn1stColumn", "3"}},
         qtofStatuses,
         {limits, "find zero -12..36", mirror("-1360..-1405", Resolution), calibrate3, "quad amu",
          calibrate4},
         {200, 150, 140, 143}},
        {"Q-TOF, -2 added",
         kQTof,
         1,
         {{"InitTOFTune_AddThisValueToQuadAMUChosenIn1stColumn", "-2"}},
         qtofStatuses,
         {limits, "find zero -12..36", mirror("-1360..-1405", Resolution), calibrate3, "quad amu",
          calibrate4},
         {200, 150, 140}},
        {"TOF positive",
         kTof,
         1,
         {},
         tofStatuses,
         {limits, "find zero -12..36", mirror("-1360..-1405", Resolution), calibrate3,
          "ramp 52 " + largest +
              "feature 0 window 100 35.5..38.5 step 0.5 settle 1 extend 1 "
              "suppress 1",
          calibrate4},
         {200, 150}},
        {"TOF negative",
         kTof,
         -1,
         {},
         tofStatuses,
         {limits, "find zero -12..36", mirror("1360..1405", Resolution), calibrate3,
          "ramp 52 " + largest +
              "feature 0 window 100 -35.5..-38.5 step 0.5 settle 1 extend 1 "
              "suppress 1",
          calibrate4},
         {200, 150},
         {},
         kNoCalibrant},
        {"tiny TOF",
         kTinyTof,
         1,
         {},
         tofStatuses,
         {limits, "find zero -12..36", mirror("-1360..-1405", Resolution), calibrate3,
          "ramp 51 " + largest +
              "feature 0 window 100 35.5..38.5 step 0.5 settle 1 extend 1 "
              "suppress 1",
          calibrate4},
         {200, 150}},
        {"160 cm TOF positive",
         kLongTubeTof,
         1,
         {},
         tofStatuses,
         {"find zero -20..20", mirror("-1720..-1620", Resolution), calibrate3,
          "ramp 52 " + largest +
              "feature 0 window 100 35.5..38.5 step 0.5 settle 1 extend 1 "
              "suppress 1",
          calibrate4},
         {200, 150}},
        {"160 cm TOF negative",
         kLongTubeTof,
         -1,
         {},
         tofStatuses,
         {"find zero -20..20", mirror("1720..1620", Resolution), calibrate3,
          "ramp 52 " + largest +
              "feature 0 window 100 -35.5..-38.5 step 0.5 settle 1 extend 1 "
              "suppress 1",
          calibrate4},
         {200, 150},
         {},
         kNoCalibrant},
        {"R4807A",
         kR4807A,
         1,
         {},
         qtofStatuses,
         {"find zero -20..20", mirror("-1720..-1620", Resolution), calibrate3, "quad amu",
          calibrate4},
         {200, 150, 140},
         {820, 880}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setInstrument(c.instrument);
        setPreference("InitialAbundanceBoost_MidMirrorRampType_ResxHeight", "No");
        setPreference("MultiBladeSlit_Enable", "No");
        setPreference("Skip1stColumnQuadAMURampsAndUsePlugValue", "No");
        setPreference("InitTOFTune_AddThisValueToQuadAMUChosenIn1stColumn", "0");
        for (const auto& [name, value] : c.preferences)
            setPreference(name, value);
        polarity(c.sign);
        put(kOctDC1, 37.5 * c.sign);
        put(kSlitRight, 0.25);
        put(kQuadAMU, 150);
        renew();
        // The Corvane procedure has its own table.
        tune().stubs = {"EnsureCorvaneAbundanceIsMaximizedForAGoodStart"};
        tune().zeroBaselineOffset = 0.0;
        tune().quadAmuOptimum = 140.0;
        const size_t from = writeCount();
        if (c.error)
            EXPECT_EQ(errorRaisedBy([&] { firstColumn(); }).number(), c.error);
        else
            firstColumn();
        EXPECT_EQ(statusHost.statuses, c.statuses);
        EXPECT_EQ(steps(tune(), {"baseline limits", "find zero", "calibrate", "quad amu"}),
                  c.steps);
        EXPECT_EQ(writesOf(kQuadAMU, from), c.quadAmu);
        EXPECT_EQ(writesOf(kMcp, from), c.mcp);
    }
}

} // namespace

} // namespace fullAutotuneTest
