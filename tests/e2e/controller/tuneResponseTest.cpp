// The tunable emulated instrument end to end at READY, measured as the tunes
// measure it: parameter atoms step one setpoint, each step's first container
// that shows the new setpoint (after a settling container for the high
// voltages) is measured, and the curves have their extremes where the shipped
// tune response puts them: calibrant heights over lens 1, peak widths over
// the mirror, the baseline over the preamplifier offset with the detector
// off, the microchannel plate's gain over its voltage (crossing its target
// where the file says) and the quadrupole's low-mass cut-off and large-mass
// loss over its AMU setting. The console lists the rows; a malformed or
// missing response file is reported and the instrument runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "isotopes.h"
#include "parameterBlock.h"
#include "spectrumModel.h"
#include "support/consoleClient.h"
#include "support/readyInstrument.h"
#include "support/shippedResponse.h"
#include "support/velmondServer.h"
#include "tuneResponse.h"

namespace tuneResponseTest {

namespace {

using Words = std::vector<uint32_t>;

constexpr float kPoints = 100'000.0f;   // 1 ns samples: every calibrant of the mass axis
constexpr float kTransients = 1'400.0f; // a container every 0.14 s
constexpr double kSpectrumSeconds = 10.0;
constexpr int kRampSteps = 15;

// The instrument's model, the firmware's default flavour, whose shipped
// lines (positive ions) the cases read.
constexpr const char* kModel = "R4807A";

std::string shippedResponse() {
    std::ifstream in(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the shipped tune response puts the optima and the lines (positive ions).
const TuneResponseLine kLens1 = shippedLine("Lens1", TuneEffect::height, kModel);
const float kLens1Optimum = static_cast<float>(kLens1.optimum);
const float kMirrorOptimum =
    static_cast<float>(shippedLine("VMirrormiddle-FAST", TuneEffect::width, kModel).optimum);
const TuneResponseLine kBaseline = shippedLine("PreAmpOffset", TuneEffect::baseline, kModel);
const double kBaselineZero = kBaseline.optimum; // DAC counts of the preamplifier offset
const double kBaselinePerCount = kBaseline.strength / kBaseline.width;
const TuneResponseLine kCutoff = shippedLine("ZIDAMassDac", TuneEffect::cutoff, kModel);
const TuneResponseLine kMassLimit = shippedLine("ZIDAMassDac", TuneEffect::massLimit, kModel);
const TuneResponseLine kMcpGain = shippedLine("MCPBack-FAST", TuneEffect::gain, kModel);
constexpr double kCountsPerIonTarget = 8.0; // the 160 cm instrument's pulse-height target

double detectorGain(double volts) {
    return kMcpGain.strength * std::log1p(std::exp((volts - kMcpGain.optimum) / kMcpGain.width));
}

// The share of the ions of m/z `mz` the quadrupole passes at AMU setting `amu`.
double quadrupolePasses(double amu, double mz) {
    AcquisitionResponse r;
    r.cutoffMz = kCutoff.strength * std::max(amu - kCutoff.optimum, 0.0);
    r.cutoffEdgeMz = kCutoff.width;
    const double knee = kMassLimit.width * amu;
    return r.quadrupoleTransmission(mz) *
           (mz <= knee ? 1.0 : std::pow(knee / mz, kMassLimit.strength));
}

ServerOptions tunableOptions(const VelmondServer& server, const std::string& response) {
    ServerOptions options = healthyBoardOptions(server);
    std::replace(options.extraArgs.begin(), options.extraArgs.end(), std::string("healthy"),
                 std::string("tunable"));
    if (!response.empty()) {
        std::filesystem::create_directories(server.base() + "/instrument");
        std::ofstream(server.base() + "/instrument/tuneResponse.txt") << response;
    }
    return options;
}

float setpointOf(const Words& c, int index) {
    return blockFloat(c.data() + kSetpointBlockWord, index);
}

// A setting of one block word; the per-experiment arrays take it in every entry.
void setWord(Words& atom, int index, float value) {
    const bool array = index >= e_ion_polarity && index < e_max_cntl_props;
    for (int e = 0; e < (array ? kBlockArrayEntries : 1); ++e)
        setBlockFloat(atom.data() + kParmSetpointWord, index + e, value);
}

// The calibrants' most abundant peaks: their flight time in samples.
std::vector<std::pair<double, double>> calibrantPeaks() {
    const SpectrumModel model{SpectrumConfig{}};
    std::vector<std::pair<double, double>> peaks; // (m/z, sample)
    for (const CalibrantIon& ion : defaultCalibrants()) {
        std::string error;
        const auto envelope = isotopeEnvelope(ion.formula, ion.charge, &error);
        const auto top = std::max_element(envelope.begin(), envelope.end(), [](auto& a, auto& b) {
            return a.abundance < b.abundance;
        });
        const double sample = model.config().calibration.flightTimeNs(top->mz);
        if (sample + 40 < kPoints)
            peaks.push_back({top->mz, sample});
    }
    return peaks;
}

struct Peak {
    double height; // above the baseline
    double sigma;  // samples, from the second moment above half height
};

// The peak near `sample` (within 40 samples: the mass axis moves a little
// with the mirror) over the container's baseline; its width from the second
// moment of every sample within 8 of its top (a sampled Gaussian's second
// moment is its own plus a twelfth of a sample squared, wherever it sits).
Peak measure(const Words& c, double sample, double baseline) {
    const uint32_t* points = c.data() + kContainerHeadWords;
    const size_t lo = static_cast<size_t>(sample) - 40, hi = static_cast<size_t>(sample) + 40;
    const size_t top = std::max_element(points + lo, points + hi) - points;
    const double height = points[top] - baseline;
    double w = 0, m = 0, m2 = 0;
    for (size_t i = top - 8; i <= top + 8; ++i) {
        const double y = points[i] - baseline;
        w += y;
        m += y * double(i);
        m2 += y * double(i) * double(i);
    }
    const double mean = m / w;
    return {height, std::sqrt(std::max(m2 / w - mean * mean, 0.0))};
}

// The median point of the container: its baseline, the peaks being narrow.
double baselineOf(const Words& c) {
    std::vector<uint32_t> points(c.begin() + kContainerHeadWords, c.end());
    std::nth_element(points.begin(), points.begin() + points.size() / 2, points.end());
    return points[points.size() / 2];
}

class TunableInstrument : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(tunableOptions(server, shippedResponse()))) << server.log();
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(client.receiveType(eProtocolVersion).empty());
        const Words ready = reachReady(server, client);
        ASSERT_FALSE(ready.empty()) << server.log();
        // Ions from the source to the detector; the baseline just above the
        // digitizer's zero; small containers.
        method = methodInForce(ready);
        setWord(method, e_numberOfPoints, kPoints);
        setWord(method, e_numberOfTransients, kTransients);
        setWord(method, e_esCap, 4500.0f);
        // The fragmentor and the octopole's RF (no ion passes while it is off)
        // where the calibrant peaks are high.
        setWord(
            method, e_fragment,
            static_cast<float>(shippedLine("FragmentorVoltage", TuneEffect::fall, kModel).optimum));
        setWord(
            method, e_octpeak,
            static_cast<float>(shippedLine("OctopolePeak", TuneEffect::height, kModel).optimum));
        // The block words the response reads at their optima.
        {
            std::istringstream in(shippedResponse());
            std::vector<std::string> problems;
            for (const TuneResponseLine& l :
                 linesForModel(parseTuneResponse(in, &problems), "R4807A"))
                if (l.row.rfind("word ", 0) == 0 && l.effect == TuneEffect::height)
                    setWord(method, std::stoi(l.row.substr(5)), static_cast<float>(l.optimum));
        }
        // The mirror, accelerating focus and puller offset at their optima:
        // the calibrants at their flight times.
        setWord(method, e_esExtra2, kMirrorOptimum);
        setWord(method, e_apciChamber,
                static_cast<float>(
                    shippedLine("Accfocus/VP1-FAST", TuneEffect::width, kModel).optimum));
        setWord(method, e_apciExtra2,
                static_cast<float>(
                    shippedLine("V2/PullerOffset-FAST", TuneEffect::width, kModel).optimum));
        setWord(method, e_vPMT, 850.0f);
        setWord(method, e_apciExtra3, 905.0f); // the MCP near its target
        setWord(method, e_analyzer, 150.0f);   // the quadrupole's AMU setting
        // Lens 2 RF on, best at m/z 1000, at its best phase (the scan-segment
        // entries of their arrays only: the experiment entries are other rows').
        for (int ss = 0; ss < 4; ++ss) {
            setBlockFloat(method.data() + kParmSetpointWord, 321 + ss, 120.0f);
            setBlockFloat(method.data() + kParmSetpointWord, 329 + ss, 1.0f);
            setBlockFloat(method.data() + kParmSetpointWord, 337 + ss, 126.0f);
        }
        setWord(method, e_preampOffset, static_cast<float>(kBaselineZero - 10.0));
        ASSERT_FALSE(apply(e_vPMT, 850.0f, 2).empty()) << server.log();
    }
    void TearDown() override {
        const std::string log = server.log();
        EXPECT_EQ(log.find("runtime error"), std::string::npos);
        EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos);
    }

    // Sets a word of the method, sends it and returns the container that the
    // instrument acquired with it: the first that shows it, or with `settle`
    // that many containers later.
    Words apply(int index, float value, int settle = 0) {
        setWord(method, index, value);
        if (!client.send(method))
            return {};
        Words c = client.receiveWhere(
            [index, value](const Words& a) {
                return a[CAtom::ulType] == eDataContainer &&
                       a.size() == kContainerHeadWords + static_cast<size_t>(kPoints) &&
                       setpointOf(a, index) == value;
            },
            kSpectrumSeconds);
        for (int i = 0; i < settle && !c.empty(); ++i)
            c = client.receiveType(eDataContainer, kSpectrumSeconds);
        return c;
    }

    // Summed heights (and mean sigma) of the calibrant peaks of a container.
    Peak calibrants(const Words& c, size_t heaviest = 0) {
        const double baseline = baselineOf(c);
        std::vector<std::pair<double, double>> peaks = calibrantPeaks();
        if (heaviest)
            peaks.erase(peaks.begin(), peaks.end() - std::min(heaviest, peaks.size()));
        Peak sum{0, 0};
        for (const auto& p : peaks) {
            const Peak one = measure(c, p.second, baseline);
            sum.height += one.height;
            sum.sigma += one.sigma / peaks.size();
        }
        return sum;
    }

    VelmondServer server;
    AtomClient client;
    Words method;
};

template <class T>
size_t indexOfMax(const std::vector<T>& v) {
    return std::max_element(v.begin(), v.end()) - v.begin();
}

// The top of the least-squares parabola through v (indices as x): where a
// ramp's optimum lies when neighbouring steps differ by less than their
// noise; NaN when v does not open downwards.
double parabolaTop(const std::vector<double>& v) {
    // Normal equations of a x^2 + b x + c, by Cramer's rule.
    double s[5] = {}, t[3] = {};
    for (size_t i = 0; i < v.size(); ++i) {
        const double x = static_cast<double>(i);
        double p = 1.0;
        for (int k = 0; k < 5; ++k, p *= x) {
            s[k] += p;
            if (k < 3)
                t[k] += v[i] * p;
        }
    }
    const auto det = [](double a, double b, double c, double d, double e, double f, double g,
                        double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double d = det(s[4], s[3], s[2], s[3], s[2], s[1], s[2], s[1], s[0]);
    const double a = det(t[2], s[3], s[2], t[1], s[2], s[1], t[0], s[1], s[0]) / d;
    const double b = det(s[4], t[2], s[2], s[3], t[1], s[1], s[2], t[0], s[0]) / d;
    return a < 0.0 ? -b / (2.0 * a) : std::nan("");
}

// Rising to one top, then falling.
template <class T>
bool unimodal(const std::vector<T>& v) {
    const size_t top = indexOfMax(v);
    for (size_t i = 1; i <= top; ++i)
        if (v[i] <= v[i - 1])
            return false;
    for (size_t i = top + 1; i < v.size(); ++i)
        if (v[i] >= v[i - 1])
            return false;
    return true;
}

TEST_F(TunableInstrument, LensOneRampHasItsHighestCalibrantPeaksAtTheOptimum) {
    // The optimum is step 7.
    const float step = static_cast<float>(kLens1.width / 5.0), start = kLens1Optimum - 7 * step;
    std::vector<double> heights;
    for (int k = 0; k < kRampSteps; ++k) {
        const Words c = apply(e_lens1, start + step * k);
        ASSERT_FALSE(c.empty()) << k << server.log();
        heights.push_back(calibrants(c).height);
    }
    EXPECT_TRUE(unimodal(heights)) << testing::PrintToString(heights);
    // Within one step (a float step's own rounding allowed).
    EXPECT_NEAR(start + step * indexOfMax(heights), kLens1Optimum, step * 1.001);

    ConsoleClient console;
    ASSERT_TRUE(console.connectTo(server.consolePort()));
    ASSERT_TRUE(console.expect("->"));
    ASSERT_TRUE(console.sendLine("tuneresponse"));
    const std::string listing = console.readThrough("PreAmpOffset");
    EXPECT_NE(listing.find("tune response at container"), std::string::npos) << listing;
    const size_t lens = listing.find("\tLens1 ");
    ASSERT_NE(lens, std::string::npos) << listing;
    char optimum[32];
    std::snprintf(optimum, sizeof optimum, "%.3f", kLens1Optimum);
    EXPECT_NE(listing.find(optimum, lens), std::string::npos) << listing;
}

TEST_F(TunableInstrument, MirrorRampHasItsNarrowestPeaksAtTheOptimum) {
    const float step = 2.0f, start = kMirrorOptimum - 7 * step; // the optimum is step 7
    // The quadrupole set to pass the heaviest calibrants (the ones measured)
    // in full: their losing above m/z 16 v would leave them in the noise.
    setWord(method, e_analyzer, 350.0f);
    // The high voltage steps to the ramp's start first.
    ASSERT_FALSE(apply(e_esExtra2, start, 8).empty()) << server.log();
    std::vector<double> widths;
    for (int k = 0; k < kRampSteps; ++k) {
        // Two containers after the settling one, their widths averaged.
        const Words c = apply(e_esExtra2, start + step * k, 1);
        const Words next = client.receiveType(eDataContainer, kSpectrumSeconds);
        ASSERT_FALSE(c.empty() || next.empty()) << k << server.log();
        widths.push_back(-(calibrants(c, 10).sigma + calibrants(next, 10).sigma) / 2);
    }
    // Narrowest at the optimum, clearly wider at both ends. A peak width
    // measured from one container varies by a few per cent, as much as two
    // neighbouring steps near the optimum differ: the optimum is the top of
    // the parabola through the ramp, not its narrowest step.
    EXPECT_NEAR(start + step * parabolaTop(widths), kMirrorOptimum, step)
        << ::testing::PrintToString(widths);
    const double narrowest = -widths[indexOfMax(widths)];
    EXPECT_GT(-widths.front(), 1.15 * narrowest) << ::testing::PrintToString(widths);
    EXPECT_GT(-widths.back(), 1.15 * narrowest) << ::testing::PrintToString(widths);
}

TEST_F(TunableInstrument, BaselineWithTheDetectorOffFollowsThePreampOffsetAndStopsAtZero) {
    ASSERT_FALSE(apply(e_vPMT, 100.0f).empty()); // the detector's off value
    for (double offset = kBaselineZero - 30; offset <= kBaselineZero + 10; offset += 4) {
        const Words c = apply(e_preampOffset, static_cast<float>(offset));
        ASSERT_FALSE(c.empty()) << offset << server.log();
        EXPECT_LT(calibrants(c).height, 2.0 * kTransients) << "no ion signal";
        const double perTransient = baselineOf(c) / kTransients;
        const double expected = std::max(0.0, kBaselinePerCount * (kBaselineZero - offset));
        EXPECT_NEAR(perTransient, expected, 0.05) << offset;
    }
}

TEST_F(TunableInstrument, GainFollowsTheMicrochannelPlateAndCrossesItsTargetWhereTheFileSays) {
    // The high voltage settles over a container.
    const double reference = calibrants(apply(e_apciExtra3, 850.0f, 1)).height;
    ASSERT_GT(reference, 30.0 * kTransients);
    // The gain ramp as the detector tune steps it (10 V), the counts per ion
    // scaled from the reference by the heights.
    double crossing = 0.0;
    double before = detectorGain(850.0);
    for (float volts = 860.0f; volts <= 960.0f; volts += 10.0f) {
        const Words c = apply(e_apciExtra3, volts, 1);
        ASSERT_FALSE(c.empty()) << volts;
        const double counts = detectorGain(850.0) * calibrants(c).height / reference;
        // Within the summed tops' counting noise, and less than a step's change.
        EXPECT_NEAR(counts / detectorGain(volts), 1.0, 0.04) << volts;
        if (crossing == 0.0 && counts >= kCountsPerIonTarget)
            crossing = volts - 10.0 * (counts - kCountsPerIonTarget) / (counts - before);
        before = counts;
    }
    const double expected =
        kMcpGain.optimum +
        kMcpGain.width * std::log(std::expm1(kCountsPerIonTarget / kMcpGain.strength));
    EXPECT_NEAR(crossing, expected, 10.0);
}

// The detector's counting statistics, as a gain estimate reads them: over
// 100 containers, the variance of the samples at strong calibrant tops over
// their mean above the baseline (the baseline's own variance taken off) is
// the gain line's counts per ion, at three voltages of the plate.
TEST_F(TunableInstrument, VarianceOverMeanAtTheCalibrantTopsIsTheGainLinesCountsPerIon) {
    constexpr int kContainers = 100;
    constexpr float kFewTransients = 200.0f;
    setWord(method, e_numberOfTransients, kFewTransients);
    const std::vector<std::pair<double, double>> peaks = calibrantPeaks();
    for (const float volts : {855.0f, 905.0f, 955.0f}) {
        const Words first = apply(e_apciExtra3, volts, 1);
        ASSERT_FALSE(first.empty()) << volts << server.log();
        // The top sample and its two neighbours of the 20 strongest peaks,
        // and baseline samples between the peaks.
        const uint32_t* points = first.data() + kContainerHeadWords;
        std::vector<std::pair<double, size_t>> tops;
        for (const auto& [mz, sample] : peaks) {
            const size_t lo = static_cast<size_t>(sample) - 40;
            const size_t top = std::max_element(points + lo, points + lo + 80) - points;
            tops.push_back({static_cast<double>(points[top]), top});
        }
        std::sort(tops.rbegin(), tops.rend());
        std::vector<size_t> at;
        for (size_t k = 0; k < 20 && k < tops.size(); ++k)
            for (const size_t i : {tops[k].second - 1, tops[k].second, tops[k].second + 1})
                at.push_back(i);
        std::vector<size_t> quiet;
        for (size_t k = 0; k + 1 < peaks.size() && quiet.size() < 200; ++k)
            for (int j = 0; j < 20; ++j)
                quiet.push_back(static_cast<size_t>((peaks[k].second + peaks[k + 1].second) / 2) +
                                j);
        std::vector<double> sum(at.size()), sum2(at.size());
        std::vector<double> quietSum(quiet.size()), quietSum2(quiet.size());
        for (int n = 0; n < kContainers; ++n) {
            const Words c = client.receiveType(eDataContainer, kSpectrumSeconds);
            ASSERT_EQ(c.size(), kContainerHeadWords + static_cast<size_t>(kPoints)) << n;
            const uint32_t* p = c.data() + kContainerHeadWords;
            for (size_t k = 0; k < at.size(); ++k) {
                sum[k] += p[at[k]];
                sum2[k] += double(p[at[k]]) * p[at[k]];
            }
            for (size_t k = 0; k < quiet.size(); ++k) {
                quietSum[k] += p[quiet[k]];
                quietSum2[k] += double(p[quiet[k]]) * p[quiet[k]];
            }
        }
        const auto variance = [](double s, double s2) {
            return (s2 - s * s / kContainers) / (kContainers - 1);
        };
        double baseline = 0, baselineVariance = 0;
        for (size_t k = 0; k < quiet.size(); ++k) {
            baseline += quietSum[k] / kContainers / quiet.size();
            baselineVariance += variance(quietSum[k], quietSum2[k]) / quiet.size();
        }
        // Summed over the samples: each weighs by its signal.
        double ionVariance = 0, signal = 0;
        for (size_t k = 0; k < at.size(); ++k) {
            ionVariance += variance(sum[k], sum2[k]) - baselineVariance;
            signal += sum[k] / kContainers - baseline;
        }
        ASSERT_GT(signal, 100.0 * kFewTransients) << volts;
        EXPECT_NEAR(ionVariance / signal / detectorGain(volts), 1.0, 0.05)
            << volts << " V; baseline " << baseline << ", its variance " << baselineVariance;
    }
}

// Each calibrant peak's height against that at a reference setting follows
// the file's cut-off (m/z 0.5 v) and large-mass loss (above m/z 16 v): the
// tune's AMU ramp 100..200 over the first and the largest peaks of its mass
// range, then settings that cut far into the list.
TEST_F(TunableInstrument, QuadrupoleAmuRampCutsTheLowMassesAndLosesTheHighOnesAsTheFileSays) {
    const std::vector<std::pair<double, double>> peaks = calibrantPeaks();
    constexpr float kReference = 300.0f; // passes the list from m/z 150 to 2400 in full
    const Words open = apply(e_analyzer, kReference);
    ASSERT_FALSE(open.empty());
    const double openBaseline = baselineOf(open);
    // The largest peak of the tune's mass range (100-1700) at the reference.
    size_t largest = 0;
    for (size_t i = 0; i < peaks.size(); ++i)
        if (peaks[i].first < 1700 && measure(open, peaks[i].second, openBaseline).height >
                                         measure(open, peaks[largest].second, openBaseline).height)
            largest = i;
    size_t first = 0;
    while (first < peaks.size() && peaks[first].first < 100)
        ++first;
    ASSERT_LT(first, peaks.size());
    const auto ratioAt = [&](const Words& c, size_t i) {
        return measure(c, peaks[i].second, baselineOf(c)).height /
               measure(open, peaks[i].second, openBaseline).height;
    };
    // What the counting noise allows a ratio of two peak tops (each of
    // variance G x height): three standard deviations and a few per cent.
    const double gain = detectorGain(905.0);
    const auto allowed = [&](const Words& c, size_t i, double expected) {
        const double h = std::max(measure(c, peaks[i].second, baselineOf(c)).height, 1.0);
        const double h0 = measure(open, peaks[i].second, openBaseline).height;
        return 0.03 + expected * (0.03 + 3.0 * std::sqrt(gain / h + gain / h0));
    };
    for (float amu = 100.0f; amu <= 200.0f; amu += 25.0f) {
        const Words c = apply(e_analyzer, amu);
        ASSERT_FALSE(c.empty()) << amu << server.log();
        for (const size_t i : {first, largest}) {
            const double mz = peaks[i].first;
            const double expected = quadrupolePasses(amu, mz) / quadrupolePasses(kReference, mz);
            EXPECT_NEAR(ratioAt(c, i), expected, allowed(c, i, expected))
                << "AMU " << amu << ", m/z " << mz;
        }
    }
    for (float amu : {500.0f, 1200.0f}) {
        const Words c = apply(e_analyzer, amu);
        ASSERT_FALSE(c.empty()) << amu << server.log();
        for (size_t i = 0; i < peaks.size(); ++i) {
            // Peaks far above the counting noise only.
            if (measure(open, peaks[i].second, openBaseline).height < 2.0 * kTransients)
                continue;
            const double mz = peaks[i].first;
            const double expected = quadrupolePasses(amu, mz) / quadrupolePasses(kReference, mz);
            if (expected < 0.01) {
                EXPECT_LT(ratioAt(c, i), 0.05) << amu << " cuts m/z " << mz;
            } else if (expected > 0.2) {
                EXPECT_NEAR(ratioAt(c, i), expected, allowed(c, i, expected))
                    << amu << ", m/z " << mz;
            }
        }
    }
}

TEST(TunableInstrumentFile, MalformedLinesAreReportedByNumberAndTheRestApplies) {
    VelmondServer server;
    const std::string response = "# a response of two good lines\n"
                                 "Lens1, height, -5, 10, 0.6\n"
                                 "Lens1, brightness, -5, 10, 0.6\n"
                                 "Lens2, height, -6\n"
                                 "NoSuchRow, height, 1, 1, 0.5\n"
                                 "PMTVoltage, gain, 450, 100, 3\n";
    ASSERT_TRUE(server.start(tunableOptions(server, response))) << server.log();
    for (const char* line : {"tuneResponse.txt line 3: unknown effect \"brightness\": skipped.",
                             "tuneResponse.txt line 4: 3 fields, not row, effect, optimum, "
                             "width, strength: skipped.",
                             "tuneResponse.txt line 5: the instrument does not receive row "
                             "\"NoSuchRow\": skipped.",
                             "tuneResponse.txt: 2 lines of model R4807A."})
        EXPECT_TRUE(server.waitForLog(line, 10.0)) << line << "\n" << server.log();
    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    EXPECT_FALSE(client.receiveType(eDataContainer, kSpectrumSeconds).empty());
}

TEST(TunableInstrumentFile, AMissingFileLeavesTheSpectraStaticWithOneTraceLine) {
    VelmondServer server;
    ASSERT_TRUE(server.start(tunableOptions(server, ""))) << server.log();
    const std::string line = "tuneResponse.txt cannot be opened: the instrument's spectra do not "
                             "answer its settings.";
    ASSERT_TRUE(server.waitForLog(line, 10.0)) << server.log();
    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    EXPECT_FALSE(client.receiveType(eDataContainer, kSpectrumSeconds).empty());
    const std::string log = server.log();
    EXPECT_EQ(log.find(line), log.rfind(line)) << "one line";
    ConsoleClient console;
    ASSERT_TRUE(console.connectTo(server.consolePort()));
    ASSERT_TRUE(console.sendLine("tuneresponse"));
    EXPECT_TRUE(console.expect("this instrument's spectra do not answer its settings"));
}

} // namespace

} // namespace tuneResponseTest
