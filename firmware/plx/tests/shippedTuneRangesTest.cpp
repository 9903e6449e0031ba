// The shipped data together, without an instrument: the setpoint defaults and
// limits of the instrument configuration, the tune parameters' ramp ranges,
// the firmware's parameter rows and the tunable instrument's response. Every
// ramp of the tune sequences below, started from the values the initial
// setpoints write (the default with the polarity's sign, or the sequence's
// own starting write; the mid mirror's windows from where the first
// column's fixed range left it), contains the optimum of
// the setpoint's row or reaches it by moving its window (a move goes W - d
// further, at most four moves);
// every optimum lies inside the setpoint's limits and its row's, and away
// from where the tune starts. Both polarities: a row of both signs has its
// optimum mirrored (a phase excepted), and a row linked to the liner takes the
// liner's sign. Both models: each one's detector gain meets its pulse-height
// target inside 800-1000 V, away from its setpoint's default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QvlMSConfiguration.h"
#include "parmTable.h"
#include "parmTestSupport.h"
#include "plxLink.h"
#include "spectrumModel.h"
#include "tuneResponse.h"

namespace shippedTuneRangesTest {

const std::string kConfig = QTOF_CONFIG_DIR;

constexpr int kMaxWindowMoves = 4;

// Setpoint indexes of the tuning side.
constexpr int kOctDC1 = 51;
constexpr int kOctDC2 = 52;
constexpr int kQDC1 = 56;
constexpr int kQDC2 = 57;
constexpr int kIonFocus = 54;
constexpr int kSlicer = 60;
constexpr int kVLiner = 61;
constexpr int kAccFocus = 62;
constexpr int kPuller = 64;
constexpr int kPullerOffset = 65;
constexpr int kMidMirror = 66;
constexpr int kLens2 = 70;
constexpr int kPreAmpOffset = 74;
constexpr int kLens1 = 77;
constexpr int kMcp = 68;
constexpr int kPmt = 75;
constexpr int kLens2RF = 90;
constexpr int kLens2RFPhase = 91;
constexpr int kLowGainPreampOffset = 152;

const char* const kModels[] = {"R4807A", "R4802A"};

// The extended Q-TOF (R4807A) has hexapoles where the plain one has its
// octopole 2 and quadrupole DCs: its driver sends Hex2DC, Hex2DV and Hex3DC
// in their block words, and its tunes ramp those.
int modelsSetpoint(int setpoint, const std::string& model) {
    if (model != "R4807A")
        return setpoint;
    switch (setpoint) {
    case kOctDC2:
        return 175; // Hex2DC
    case kQDC1:
        return 177; // Hex2DV
    case kQDC2:
        return 178; // Hex3DC
    default:
        return setpoint;
    }
}

// The board's own model has the 160 cm flight tube, the plain Q-TOF a shorter one.
bool longTube(const std::string& model) {
    return model == "R4807A";
}

// Where a ramp starts from.
enum class Start {
    defaultValue, // the initial setpoints' a x default
    fixed,        // the sequence's own write, `startValue` x s
    accFocus,     // (liner - puller) / 5 + puller, from their starting values
    // The mid mirror after the first column: the step of its ramp nearest
    // the optimum (the default lies outside that range on either tube, so
    // the windows that follow start where it left the mirror).
    mirror,
};

// The tubes whose sequences make a ramp.
enum class Tubes { every, shorter, long160cm };

// A ramp of a tune sequence: either a fixed range (`from` x s .. `to` x s)
// or a window `from` .. `to` about the start value.
struct Ramp {
    const char* what;
    int setpoint;
    const char* row;
    TuneEffect effect; // whose optimum the ramp looks for
    Start start;
    double startValue;
    bool window;
    double from;
    double to;
    double step;
    bool extend;
    Tubes tubes = Tubes::every;
};

// The first column's mid-mirror ramp by tube, from which the mirror's
// windows start.
constexpr double kLongTubeMirrorFrom = -1720;
constexpr double kLongTubeMirrorTo = -1620;
constexpr double kShorterTubeMirrorFrom = -1360;
constexpr double kShorterTubeMirrorTo = -1405;
constexpr double kFirstColumnMirrorStep = 5;

// Autotune window ramps: the source optics, the resolution steps, the
// standard tune and the detector's baseline zeros.
const Ramp kRamps[] = {
    // Taken as not moving on, on either tube: beyond its ends the ramp sees
    // only the mirror's broad line, whose slope there is below the
    // resolution's scatter, so the optimum must lie inside.
    {"first column mid mirror", kMidMirror, "VMirrormiddle-FAST", TuneEffect::width,
     Start::defaultValue, 0, false, kShorterTubeMirrorFrom, kShorterTubeMirrorTo,
     kFirstColumnMirrorStep, false, Tubes::shorter},
    {"first column mid mirror, 160 cm tube", kMidMirror, "VMirrormiddle-FAST", TuneEffect::width,
     Start::defaultValue, 0, false, kLongTubeMirrorFrom, kLongTubeMirrorTo, kFirstColumnMirrorStep,
     false, Tubes::long160cm},
    // The resolution stage's rescue skips a 160 cm tube; from the default,
    // as when the first column is skipped.
    {"mid-mirror rescue", kMidMirror, "VMirrormiddle-FAST", TuneEffect::width, Start::defaultValue,
     0, true, -18, 18, 3, true, Tubes::shorter},
    {"mid mirror before the fine tuning", kMidMirror, "VMirrormiddle-FAST", TuneEffect::width,
     Start::mirror, 0, true, -4, 4, 0.5, true},
    {"standard tune mid mirror", kMidMirror, "VMirrormiddle-FAST", TuneEffect::width, Start::mirror,
     0, true, -5, 5, 0.5, true},
    {"fine-tuning accelerating focus", kAccFocus, "Accfocus/VP1-FAST", TuneEffect::width,
     Start::accFocus, 0, false, -1600, -2200, 2, false},
    {"slicer tune accelerating focus", kAccFocus, "Accfocus/VP1-FAST", TuneEffect::width,
     Start::accFocus, 0, false, -1960, -1940, 5, false},
    {"mid-slit puller offset", kPullerOffset, "V2/PullerOffset-FAST", TuneEffect::width,
     Start::defaultValue, 0, true, -5, 5, 1, false},
    {"slicer tune puller offset", kPullerOffset, "V2/PullerOffset-FAST", TuneEffect::width,
     Start::defaultValue, 0, true, -10, 10, 2, false},
    {"fine-tuning slicer", kSlicer, "Slicer", TuneEffect::width, Start::fixed, -12, false, -1, -13,
     0.5, true},
    {"TOF energy offset", kOctDC1, "OctopoleDC1Voltage", TuneEffect::height, Start::defaultValue, 0,
     true, -5, 5, 1, true},
    {"first column octopole DC", kOctDC1, "OctopoleDC1Voltage", TuneEffect::height,
     Start::defaultValue, 0, true, -2, 1, 0.5, true},
    {"standard tune octopole 2 DC", kOctDC2, "word 233", TuneEffect::height, Start::defaultValue, 0,
     true, -0.4, 0.4, 0.1, true},
    {"source optics octopole 2 DC", kOctDC2, "word 233", TuneEffect::height, Start::defaultValue, 0,
     true, -1, 1, 0.1, true},
    {"source optics quadrupole DC 1", kQDC1, "word 257", TuneEffect::height, Start::defaultValue, 0,
     true, -0.4, 0.4, 0.1, true},
    {"standard tune quadrupole DC 2", kQDC2, "word 265", TuneEffect::height, Start::defaultValue, 0,
     true, -0.4, 0.4, 0.1, true},
    {"source optics lens 1", kLens1, "Lens1", TuneEffect::height, Start::defaultValue, 0, true,
     -0.5, 0.5, 0.1, true},
    {"source optics lens 2", kLens2, "Lens2", TuneEffect::height, Start::defaultValue, 0, true,
     -0.5, 0.5, 0.1, true},
    {"source optics ion focus", kIonFocus, "IonFocus", TuneEffect::height, Start::fixed, -80, false,
     0, -300, 20, false},
    {"source optics ion focus, again", kIonFocus, "IonFocus", TuneEffect::height, Start::fixed, -80,
     true, -50, 50, 10, true},
    {"high-gain baseline zero", kPreAmpOffset, "PreAmpOffset", TuneEffect::baseline,
     Start::defaultValue, 0, false, -20, 20, 5, false},
    {"low-gain baseline zero", kLowGainPreampOffset, "PreAmpOffset", TuneEffect::lowGainBaseline,
     Start::defaultValue, 0, false, -20, 20, 1, false},
    {"lens 2 RF phase", kLens2RFPhase, "word 337", TuneEffect::phase, Start::fixed, 0, false, 0,
     360, 18, false},
};

class ShippedTuneRanges : public ParmFolderTest {
  protected:
    void SetUp() override {
        ParmFolderTest::SetUp();
        copyShippedFile("parms.txt");
        ASSERT_EQ(initParmStruct(), 1);
        const MSConfigurationLoad load =
            loadMSConfiguration(kConfig + "/framework/qvlmsconfiguration.xml");
        ASSERT_TRUE(load) << load.error.message;
        config = load.configuration;
        std::ifstream in(kConfig + "/instrument/tuneResponse.txt");
        ASSERT_TRUE(in);
        std::vector<std::string> problems;
        allLines = parseTuneResponse(in, &problems);
        EXPECT_TRUE(problems.empty());
        lines = linesForModel(allLines, kModels[0]);
        std::ifstream params(kConfig + "/tune/TuneParams.xml");
        tuneParams.assign(std::istreambuf_iterator<char>(params), {});
    }

    const MSParameter& setpoint(int index) const {
        const MSParameter* p = config->parameter(MSParameterKind::Setpoint, index);
        if (!p)
            throw std::runtime_error("no setpoint " + std::to_string(index));
        return *p;
    }
    double defaultOf(int index) const { return setpoint(index).defaultValue.dblVal(); }

    // The optimum of a row's first line of that effect, for positive ions.
    bool optimumOf(const std::string& row, TuneEffect effect, double* optimum) const {
        for (const TuneResponseLine& l : lines)
            if (l.row == row && l.effect == effect) {
                *optimum = l.optimum;
                return true;
            }
        return false;
    }

    // A tune parameter of TuneParams.xml by its element name.
    double tuneParam(const std::string& name) const {
        const std::string open = "<" + name + ">";
        const size_t at = tuneParams.find(open);
        if (at == std::string::npos)
            throw std::runtime_error("no tune parameter " + name);
        return std::stod(tuneParams.substr(at + open.size()));
    }

    // The value a row holds for the setpoint's value v: a row linked to the
    // liner takes the sign its link gives by the liner's value.
    static double onRow(int row, double liner, double v) {
        const int link = parms[row].polarityLinked;
        if (link == 0)
            return v;
        const double linerSign = liner > 0 ? 1.0 : -1.0;
        return (link == 1 ? linerSign : -linerSign) * std::fabs(v);
    }

    std::shared_ptr<const MSConfiguration> config;
    std::vector<TuneResponseLine> allLines;
    std::vector<TuneResponseLine> lines; // of the model under test
    std::string tuneParams;
};

TEST_F(ShippedTuneRanges, EveryRampReachesItsOptimumInsideTheLimitsInBothPolaritiesAndModels) {
    for (const char* model : kModels)
        for (const double polaritySign : {1.0, -1.0}) {
            lines = linesForModel(allLines, model);
            const std::string polarity = polaritySign > 0 ? "positive" : "negative";
            const double liner = polaritySign * defaultOf(kVLiner);
            for (const Ramp& r : kRamps) {
                if (r.tubes != Tubes::every && (r.tubes == Tubes::long160cm) != longTube(model))
                    continue;
                const std::string what = std::string(r.what) + ", " + polarity + ", " + model;
                // A phase is the same angle in both polarities.
                const double s = r.effect == TuneEffect::phase ? 1.0 : polaritySign;
                // A block word's limits are those of the row the firmware binds to it.
                const std::string name = r.row;
                const int row = name.rfind("word ", 0) == 0
                                    ? parmOffsetToIndex(std::stoi(name.substr(5)))
                                    : parmNameToIndex(r.row);
                ASSERT_GE(row, 0) << what;
                double optimum = 0;
                ASSERT_TRUE(optimumOf(r.row, r.effect, &optimum)) << what;
                const bool bipolar = name.rfind("word ", 0) == 0 || parms[row].minValue < 0.0f;
                const bool baseline =
                    r.effect == TuneEffect::baseline || r.effect == TuneEffect::lowGainBaseline;
                if (bipolar && !baseline && r.effect != TuneEffect::phase)
                    optimum *= s;

                const int index = modelsSetpoint(r.setpoint, model);
                double start = s * defaultOf(index);
                if (r.start == Start::fixed)
                    start = s * r.startValue;
                if (r.start == Start::accFocus) {
                    const double puller = polaritySign * defaultOf(kPuller);
                    start = (liner - puller) / 5.0 + puller;
                }
                if (r.start == Start::mirror) {
                    // The first column's points are whole steps from its
                    // ends; the mirror is sent with the ramp's sign.
                    const double from =
                        longTube(model) ? kLongTubeMirrorFrom : kShorterTubeMirrorFrom;
                    const double to = longTube(model) ? kLongTubeMirrorTo : kShorterTubeMirrorTo;
                    const double sent = std::copysign(std::fabs(optimum), s * from);
                    const double lo = std::min(s * from, s * to);
                    const double hi = std::max(s * from, s * to);
                    start = std::clamp(
                        kFirstColumnMirrorStep * std::round(sent / kFirstColumnMirrorStep), lo, hi);
                }
                const double a = r.window ? start + r.from : s * r.from;
                const double b = r.window ? start + r.to : s * r.to;
                const double width = std::fabs(b - a);
                const double move = r.extend ? kMaxWindowMoves * (width - r.step) : 0.0;
                const double lo = onRow(row, liner, a), hi = onRow(row, liner, b);
                EXPECT_GE(optimum, std::min(lo, hi) - move) << what;
                EXPECT_LE(optimum, std::max(lo, hi) + move) << what;

                // The value the tune sends for the optimum: the ramp's own sign.
                const double sent = std::copysign(std::fabs(optimum), a + b);
                const MSParameter& p = setpoint(index);
                EXPECT_GE(baseline ? optimum : sent, p.min) << what;
                EXPECT_LE(baseline ? optimum : sent, p.max) << what;
                // A block word is read as the setpoint sent it, not through its row's register.
                if (!baseline && name.rfind("word ", 0) != 0) {
                    EXPECT_GE(optimum, parms[row].minValue) << what;
                    EXPECT_LE(optimum, parms[row].maxValue) << what;
                }
                EXPECT_GT(std::fabs(onRow(row, liner, start) - optimum), r.step) << what;
            }
        }
}

// Each model's detector: counts per ion s ln(1 + exp((v - o) / w)) reach the
// tune's pulse-height target at v = o + w ln(exp(target / s) - 1).
TEST_F(ShippedTuneRanges, EachModelsDetectorGainMeetsItsTargetInside800To1000Volts) {
    const struct {
        const char* model;
        const char* row;
        int setpoint;
        const char* target;
    } detectors[] = {{"R4807A", "MCPBack-FAST", kMcp, "CntPerIon_160cm"},
                     {"R4802A", "PMTVoltage", kPmt, "CntPerIon_Tarnix4"}};
    for (const auto& d : detectors) {
        lines = linesForModel(allLines, d.model);
        int gains = 0;
        for (const TuneResponseLine& l : lines) {
            if (l.effect != TuneEffect::gain)
                continue;
            ++gains;
            EXPECT_EQ(l.row, d.row) << d.model;
            const double target = tuneParam(d.target);
            const double crossing = l.optimum + l.width * std::log(std::expm1(target / l.strength));
            EXPECT_GT(crossing, 800.0) << d.model;
            EXPECT_LT(crossing, 1000.0) << d.model;
            EXPECT_GT(std::fabs(defaultOf(d.setpoint) - crossing), tuneParam("MCP_Step"))
                << d.model;
            EXPECT_LE(crossing, setpoint(d.setpoint).max) << d.model;
        }
        EXPECT_EQ(gains, 1) << d.model;
    }
}

// A ramp's abundance adjustment moves an adjusting setpoint by bisection
// over its bounds, lowering it to lower the abundance: over those bounds the
// response must grow with the setting at every mass of the tunes' range. The
// quadrupole AMU (its cut-off and large-mass loss, over the AIC bounds),
// the hexapole RF (over its limits) and the capillary (over its limits).
// Lens 2 (for a quadrupole AMU ramp) is raised instead, from lens 1 - 1 V to
// lens 1 + 2 V, lens 1 at its default or at its optimum: the response must
// fall over those bounds.
TEST_F(ShippedTuneRanges, AbundanceAdjustingSetpointsRaiseTheAbundanceOverTheirBisectionBounds) {
    double lens1Optimum = 0.0;
    ASSERT_TRUE(optimumOf("Lens1", TuneEffect::height, &lens1Optimum));
    const struct {
        const char* what;
        int setpoint;
        const char* row;
        const char* low; // the AIC bound names; null: the setpoint's limits
        const char* high;
        bool raisedToLower = false;
        double lens1 = 0.0; // lens 2's bounds: lens1 - 1 to lens1 + 2
    } adjusting[] = {
        {"quadrupole AMU", 83, "ZIDAMassDac", "AIC_LowQuadAMUStartValue",
         "AIC_LowQuadAMUStopValue"},
        {"hexapole RF", 92, "CollisionCellRF", nullptr, nullptr},
        {"capillary", 104, "VCap/VChamber", nullptr, nullptr},
        {"lens 2, lens 1 at its default", kLens2, "Lens2", nullptr, nullptr, true,
         defaultOf(kLens1)},
        {"lens 2, lens 1 at its optimum", kLens2, "Lens2", nullptr, nullptr, true, lens1Optimum},
    };
    const auto transmission = [this](const std::string& row, double v, double mz) {
        double t = 1.0;
        AcquisitionResponse r;
        for (const TuneResponseLine& l : lines) {
            if (l.row != row)
                continue;
            const double over = std::max(std::fabs(v) - l.optimum, 0.0) / l.width;
            switch (l.effect) {
            case TuneEffect::rise:
                t *= 1.0 - l.strength + l.strength * (1.0 - std::exp(-over));
                break;
            case TuneEffect::height:
                t *= 1.0 - l.strength +
                     l.strength * std::exp(-0.5 * std::pow((v - l.optimum) / l.width, 2));
                break;
            case TuneEffect::cutoff:
                r.cutoffMz = l.strength * std::max(v - l.optimum, 0.0);
                r.cutoffEdgeMz = l.width;
                t *= r.quadrupoleTransmission(mz);
                break;
            case TuneEffect::massLimit:
                t *= mz <= l.width * v ? 1.0 : std::pow(l.width * v / mz, l.strength);
                break;
            default:
                break;
            }
        }
        return t;
    };
    for (const char* model : kModels) {
        lines = linesForModel(allLines, model);
        for (const auto& a : adjusting) {
            const MSParameter& p = setpoint(a.setpoint);
            double low = a.low ? tuneParam(a.low) : p.min;
            double high = a.high ? tuneParam(a.high) : p.max;
            if (a.raisedToLower) {
                low = a.lens1 - 1.0;
                high = a.lens1 + 2.0;
            }
            ASSERT_LT(low, high) << a.what;
            // Walked the way the bisection lowers the abundance, the response
            // never grows.
            const double from = a.raisedToLower ? high : low;
            const double to = a.raisedToLower ? low : high;
            for (const double mz : {118.1, 322.0, 622.0, 922.0, 1222.0, 1522.0}) {
                // A cut-off's edge far below the mass takes off a few parts
                // per million as it moves up: no change an abundance shows.
                double before = transmission(a.row, from, mz);
                for (int k = 1; k <= 50; ++k) {
                    const double v = from + (to - from) * k / 50.0;
                    const double now = transmission(a.row, v, mz);
                    EXPECT_GE(now, before * (1.0 - 1e-4))
                        << a.what << " at " << v << ", m/z " << mz;
                    before = std::max(before, now);
                }
            }
            // The heaviest mass gains clearly (lens 2 acts on every mass alike).
            EXPECT_GT(transmission(a.row, to, 1522.0),
                      (a.raisedToLower ? 1.05 : 1.2) * transmission(a.row, from, 1522.0))
                << a.what;
        }
    }
}

// The dual-gain tune writes the shipped ratio as the low-to-high abundance
// ratio and keeps its measured t0 offset (high-gain t0 less low-gain t0,
// plus the correction offset) only within the tolerance around the expected
// one, else the expected one: both must be what the emulated low-gain channel
// (a twelfth of the signal, lagging by the spectrum model's delay) needs.
TEST_F(ShippedTuneRanges, TheDualGainExpectationsMatchTheEmulatedLowGainChannel) {
    EXPECT_EQ(tuneParam("GainChannelRatio"), kTunableDualGainRatio);
    const double measured = 0.0 - SpectrumConfig{}.dualGainDelayNs;
    const double expected = tuneParam("Expectedt0Offset");
    const double tolerance = tuneParam("Expectedt0Offset_PercentError") * std::fabs(expected);
    for (const char* suffix : {"", "_160cm", "_4807"}) {
        const double final =
            measured + tuneParam(std::string("Deltat0CorrectionOffsetInNS") + suffix);
        EXPECT_NEAR(final, expected, 1e-9) << suffix;
        EXPECT_LE(std::fabs(expected - final), tolerance) << suffix;
    }
    EXPECT_GT(tolerance, 0.0) << "a zero tolerance throws every measurement away";
}

TEST_F(ShippedTuneRanges, BothBaselineZerosLieInsideTheShippedPreampOffsetRamps) {
    double high = 0, low = 0;
    ASSERT_TRUE(optimumOf("PreAmpOffset", TuneEffect::baseline, &high));
    ASSERT_TRUE(optimumOf("PreAmpOffset", TuneEffect::lowGainBaseline, &low));
    for (const char* kind : {"4GHz", "160cm"}) {
        for (const auto& [gain, zero] : {std::pair{"HighGain", high}, std::pair{"LowGain", low}}) {
            const std::string key = std::string(kind) + "_" + gain;
            const double from = tuneParam("PreAmpOffsetRampStart_" + key);
            const double to = tuneParam("PreAmpOffsetRampStop_" + key);
            EXPECT_GT(zero, from) << key;
            EXPECT_LT(zero, to) << key;
        }
    }
    // Both inside the setpoints' limits, in DAC counts.
    for (const int index : {kPreAmpOffset, kLowGainPreampOffset, 182, 183, 184}) {
        EXPECT_EQ(setpoint(index).units, "counts") << index;
        EXPECT_LT(setpoint(index).min, std::min(high, low)) << index;
        EXPECT_GT(setpoint(index).max, std::max(high, low)) << index;
    }
}

// The liner carries the polarity the firmware reads from it (negative ions
// while it is above 0): its default is that of positive ions, its limits
// symmetric, and the rows linked to it start with the liner's sign.
TEST_F(ShippedTuneRanges, TheLinerAndItsLinkedSetpointsStartWithThePolaritysSigns) {
    EXPECT_LT(defaultOf(kVLiner), 0.0);
    for (int index = kVLiner; index <= 67; ++index) {
        const MSParameter& p = setpoint(index);
        EXPECT_EQ(p.min, -p.max) << p.name;
        EXPECT_GE(defaultOf(index), p.min) << p.name;
        EXPECT_LE(defaultOf(index), p.max) << p.name;
    }
    EXPECT_LT(defaultOf(kAccFocus), 0.0);
    EXPECT_LT(defaultOf(kPuller), 0.0);
    const double focus = (defaultOf(kVLiner) - defaultOf(kPuller)) / 5.0 + defaultOf(kPuller);
    EXPECT_LT(focus, -1600.0);
    EXPECT_GT(focus, -2200.0);
    // The cell exit a volt and more beyond the octopole DC it guards.
    EXPECT_GE(std::fabs(defaultOf(84)) - std::fabs(defaultOf(52)), 1.0);
    for (const int index : {84, 85, 86})
        EXPECT_FALSE(setpoint(index).excluded) << index;
}

// The Lens 2 RF is on by default (the driver sends its enable as -1): its
// default voltage passes every calibrant of the default list at least 90 % as
// well as the RF at 0 V does, which the calibrant test is known to pass with.
TEST_F(ShippedTuneRanges, TheLens2RFDefaultPassesEveryCalibrant) {
    const TuneResponseLine* rf = nullptr;
    for (const TuneResponseLine& l : lines)
        if (l.effect == TuneEffect::massRf)
            rf = &l;
    ASSERT_NE(rf, nullptr);
    // A massrf line: 1 - s + s bell((v - optimum x m/z / 1000) / width).
    const auto transmission = [rf](double volts, double mz) {
        const double x = (volts - rf->optimum * mz / 1000.0) / rf->width;
        return 1.0 - rf->strength + rf->strength * std::exp(-0.5 * x * x);
    };
    const double volts = defaultOf(kLens2RF);
    for (int n = 1; n <= 39; n += 2) {
        const double mz = 22.98922 + n * kSodiumFormateMass;
        EXPECT_GE(transmission(volts, mz), 0.9 * transmission(0.0, mz)) << "m/z " << mz;
    }
}

} // namespace shippedTuneRangesTest
