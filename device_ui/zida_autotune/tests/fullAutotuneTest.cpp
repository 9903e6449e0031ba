// The full autotune's own procedures on a tuning object of the test's thread
// over the simulated driver: the initial setpoints by instrument and
// polarity (every write in its order, with its value and sign), the first
// column and the Corvane starting ramps, the source optics and the ion beam
// compressor, and the sequence around the stages. The ramps, calibrations,
// quadrupole AMU tune, detector gain, abundance reduction and the baseline
// zero are recorded and scripted by a subclass; the setpoint writes are the
// driver's.
#include <functional>
#include <set>
#include <sstream>

#include "autotuneStages.h"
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
constexpr int32_t kMidMirror = 66;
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
        record({index, "", doublesOf(m), feature, window, start, end, step, settling, extend,
                table, suppress});
    }
    void RampGroupParameter(Variant& m, const std::string& group, int32_t feature, double window,
                            float start, float end, float step, int32_t settling, int16_t extend,
                            int16_t table) override {
        record({-1, group, doublesOf(m), feature, window, start, end, step, settling, extend,
                table, false});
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
        event("find zero " + text(CDbl(start).valueOr(0.0)) + ".." +
              text(CDbl(stop).valueOr(0.0)));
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
    void TuneIBC(Variant& m) override { STAGE(TuneIBC, TuneIBC(m)); }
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
    void event(const std::string& e) { events.push_back(e); }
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
};

const Instrument kQTof{"QTof", "R4802A", true, false, false, false, false};
const Instrument kTof{"Tof", "R4801A", false, false, false, false, false};
const Instrument kTinyTof{"TinyTof", "R4703A", false, false, false, false, false};
const Instrument kLongTubeTof{"LongTubeTof", "R4706A", false, true, false, false, true};
const Instrument kCompressor{"Compressor", "R4805A", true, true, true, false, true};
const Instrument kR4807A{"R4807A", "R4807A", true, true, true, true, false};

std::ostream& operator<<(std::ostream& out, const Instrument& i) {
    return out << i.name;
}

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
    void renew() {
        stage_.reset();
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
    std::vector<RampInstrument::SetpointWrite> writesFrom(size_t from) {
        const auto all = driver->instrument().setpointWrites();
        return {all.begin() + static_cast<ptrdiff_t>(from), all.end()};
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

} // namespace

} // namespace fullAutotuneTest
