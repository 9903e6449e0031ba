// The autotune's ramps end to end on the tunable emulated instrument (the
// R4807A flavour) with the tuning side's pauses at 0.01: a tuning object on
// the test's thread ramps the mid mirror through the real ramp server, and a
// headless client runs the quadrupole AMU tune and the small-molecule tune
// (after a calibration of the mass axis; once with its target within the
// reach of its range, once beyond it) through the class IAutotune, each
// against the shipped tune response.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <span>
#include <sstream>

#include "Kestrune.h"
#include "Vemmacor.h"
#include "executor.h"
#include "rampServer.h"
#include "server/autotuneServer.h"
#include "support/shippedResponse.h"
#include "support/tuningInstrument.h"
#include "tuneResponse.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneClient.h"
#include "tuning/tuneCalibrants.h"

namespace autotuneRampFirmwareTest {

namespace {

constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;
constexpr double kTuneSeconds = 150.0;
constexpr int32_t kHexDC = 50;
constexpr int32_t kMidMirror = 66;
constexpr int32_t kQuadAMU = 83;

// The calibrant list the tunes work on: the default list's used masses below
// the top of the mass range.
std::vector<double> tuneList(TuningInstrument& instrument) {
    ComPtr<_clsTOFGlobals> globals;
    EXPECT_EQ(createInstance(CLSID_clsTOFGlobals, globals), S_OK);
    ComPtr<_TuneGlobals> tune;
    EXPECT_EQ(createInstance(CLSID_TuneGlobals, tune), S_OK);
    ComPtr<IQvlMSSetpoints> setpoints;
    EXPECT_EQ(instrument.driver().queryInterface(setpoints), S_OK);
    try {
        return kestrune::tuneCalibrantList(globals, setpoints, tune);
    } catch (const VbError& e) {
        ADD_FAILURE() << "the tunes' calibrant list: " << e.description();
        return {};
    }
}

// The share of the ions of m/z `mz` that the quadrupole passes at AMU setting `amu`.
double quadrupolePasses(double amu, double mz) {
    const TuneResponseLine cutoff = shippedLine("ZIDAMassDac", TuneEffect::cutoff, "R4807A");
    const TuneResponseLine limit = shippedLine("ZIDAMassDac", TuneEffect::massLimit, "R4807A");
    AcquisitionResponse r;
    r.cutoffMz = cutoff.strength * std::max(amu - cutoff.optimum, 0.0);
    r.cutoffEdgeMz = cutoff.width;
    const double knee = limit.width * amu;
    return r.quadrupoleTransmission(mz) * (mz <= knee ? 1.0 : std::pow(knee / mz, limit.strength));
}

// The last ramp of the tune folder's ramp logs as it wrote its table: the
// setting of each step and the common height it measured there (the table
// "Abundance" holds each mass's heights, then their geometric mean).
struct LoggedRamp {
    std::vector<double> settings;
    std::vector<double> common;
};
LoggedRamp lastLoggedRamp(const std::string& tuneFolder) {
    std::vector<std::filesystem::path> logs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tuneFolder + "Logfiles", ec))
        if (entry.path().filename().string().rfind("RampLog_", 0) == 0)
            logs.push_back(entry.path());
    if (logs.empty())
        return {};
    std::sort(logs.begin(), logs.end()); // named by their start time
    std::ifstream in(logs.back());
    double from = 0.0, to = 0.0, by = 0.0;
    std::vector<double> table;
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // "Ramping Setpoint[83] from [160] to [180] by [1]"
        if (line.rfind("Ramping Setpoint[", 0) == 0)
            std::sscanf(line.c_str(), "Ramping Setpoint[%*d] from [%lf] to [%lf] by [%lf]", &from,
                        &to, &by);
        if (line == "Abundance") {
            table.clear();
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        char* end = nullptr;
        const double v = std::strtod(line.c_str(), &end);
        if (line.empty() || *end != '\0') {
            inTable = false;
            continue;
        }
        table.push_back(v);
    }
    LoggedRamp ramp;
    if (by <= 0.0 || table.size() % 3 != 0)
        return ramp;
    for (double x = from; x <= to + 1e-9; x += by)
        ramp.settings.push_back(x);
    ramp.common.assign(table.begin() + static_cast<std::ptrdiff_t>(2 * table.size() / 3),
                       table.end());
    if (ramp.settings.size() != ramp.common.size())
        return {};
    return ramp;
}

// The relative noise of one step's measured height, from its scatter about
// its neighbours' mean: for a curve that is smooth over three steps,
// h[i] / mean(h[i-1], h[i+1]) - 1 has 1.5 times the variance of one
// height's relative noise (the curve's own bend only adds to it).
double relativeStepNoise(const std::vector<double>& heights) {
    double squares = 0.0;
    int n = 0;
    for (size_t i = 1; i + 1 < heights.size(); ++i) {
        const double neighbours = 0.5 * (heights[i - 1] + heights[i + 1]);
        if (neighbours <= 0.0)
            continue;
        const double r = heights[i] / neighbours - 1.0;
        squares += r * r;
        ++n;
    }
    return n > 0 ? std::sqrt(squares / n / 1.5) : 0.0;
}

// The ramp's rule: the inner steps smoothed over three (as the shipped tune
// parameters ask, rounded to whole counts as the ramp keeps them), then the
// first highest.
size_t rampPick(const std::vector<double>& heights) {
    std::vector<double> smoothed = heights;
    for (size_t i = 1; i + 1 < heights.size(); ++i)
        smoothed[i] = std::round((heights[i - 1] + heights[i] + heights[i + 1]) / 3.0);
    return static_cast<size_t>(std::max_element(smoothed.begin(), smoothed.end()) -
                               smoothed.begin());
}

// The lowest true height, relative to `truth`'s top, at which a ramp over
// `truth` (one true height a step, in counts as the ramp measures them: the
// rule rounds its smoothed heights to whole counts, so shares of a top of 1
// would all round alike and the rule would keep the first step) ends in all
// but about one run in 10,000 when each step measures its height with
// relative noise `noise`: the ramp's rule played 20,000 times with a fixed
// seed.
double lowestLikelyPick(const std::vector<double>& truth, double noise) {
    constexpr int kRuns = 20'000;
    const double top = *std::max_element(truth.begin(), truth.end());
    std::mt19937_64 random(59);
    std::normal_distribution<double> gauss;
    std::vector<double> picks;
    picks.reserve(kRuns);
    std::vector<double> measured(truth.size());
    for (int run = 0; run < kRuns; ++run) {
        for (size_t i = 0; i < truth.size(); ++i)
            measured[i] = truth[i] * (1.0 + noise * gauss(random));
        picks.push_back(truth[rampPick(measured)] / top);
    }
    std::sort(picks.begin(), picks.end());
    return picks[kRuns / 10'000];
}

class RecordingHost final : public TuningHost {
  public:
    AutotuneModule& module() override { return module_; }
    int32_t requestedAutotuneMode() override { return AUTOTUNE_TYPES::AUTO_FULL; }
    void reportStatus(int32_t newStatus, const std::string& message) override {
        statuses.push_back(std::to_string(newStatus) + " \"" + message + "\"");
    }
    AutotuneModule module_;
    std::vector<std::string> statuses;
};

class AutotuneRampFirmwareTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        TuningInstrumentOptions options = TuningInstrumentOptions::tunable();
        options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
        // The emulated source never reaches the method's temperatures.
        options.driverSettings.push_back("TuneNoTempCheck=1");
        instrument_ = new TuningInstrument(options);
        if (!instrument_->start(&why_)) {
            delete instrument_;
            instrument_ = nullptr;
            return;
        }
        // The tune setpoints act in the tune view, where the tuning side works.
        ComPtr<IMSControl> control;
        if (FAILED(instrument_->driver().queryInterface(control)) ||
            FAILED(control->put_ViewContext(ViewContext_Tune)))
            why_ = "the tune view was refused";
        // No ramp window.
        setPreference("AutotuneUI_HideRampUI", "Yes");
        // The calibrations start their search for the law at the board's t0:
        // the shipped start (0.12 us) admits a t0 within half of it only, so
        // a calibration held the board's 200.5 ns at 120 and fitted the
        // slope alone, which puts the light calibrants some 40 ns early,
        // outside their windows in the next calibration.
        setPreference("Calibration_t0ToUseToStartLookingforA_usec",
                      std::to_string(kBoardT0Ns / 1000.0));
    }
    static void TearDownTestSuite() {
        AutotuneServer::waitUntilAllEnded(10000);
        RampServer::waitUntilEnded(10000);
        delete instrument_;
        instrument_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(instrument_, nullptr) << why_;
        ASSERT_TRUE(why_.empty()) << why_;
        setPreference("AbortFlag", "0");
    }
    // Every object of a case gone before the next (the driver serves a few clients only).
    void TearDown() override {
        EXPECT_TRUE(AutotuneServer::waitUntilAllEnded(10000));
        EXPECT_TRUE(RampServer::waitUntilEnded(10000));
    }

    static void setPreference(const std::string& name, const std::string& value) {
        setElement("TunePreferences.xml", name, value);
    }
    static void setElement(const std::string& file, const std::string& name,
                           const std::string& value) {
        const std::string path = instrument_->tuneFolder() + file;
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        text = std::regex_replace(text, std::regex("<" + name + ">[^<]*</" + name + ">"),
                                  "<" + name + ">" + value + "</" + name + ">");
        std::ofstream(path, std::ios::binary) << text;
    }
    // A setpoint as the case found it, for the cases after it.
    static void putBack(int32_t index, double value) {
        ComPtr<IQvlMSSetpoints> setpoints;
        ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
        EXPECT_EQ(setpoints->put_SetpointValue(index, 0, 0, Variant(value)), S_OK);
    }
    static std::string codes(const AutotuneClientRun& run) {
        std::string text;
        for (const AutotuneStatus& s : run.statuses)
            text += std::to_string(s.code) + " \"" + s.message + "\"\n";
        return text;
    }

    static TuningInstrument* instrument_;
    static std::string why_;
};

TuningInstrument* AutotuneRampFirmwareTest::instrument_ = nullptr;
std::string AutotuneRampFirmwareTest::why_;

TEST_F(AutotuneRampFirmwareTest, TheQuadrupoleAmuTuneEndsAtTheBestCommonHeightOfItsTwoMasses) {
    const double quadBefore = instrument_->setpointValue(kQuadAMU);
    const AutotuneClientRun run =
        runAutotuneClient(AUTOTUNE_TYPES::AUTO_OPTIMIZE_QUADAMU, kTuneSeconds);
    ASSERT_TRUE(run.started) << run.startError.description();
    ASSERT_TRUE(run.finished) << codes(run);
    EXPECT_EQ(run.final()->code, 0) << codes(run);
    // The two masses the tune ramps over: the first of the tune's list and its largest.
    const std::vector<double> masses = tuneList(*instrument_);
    ASSERT_FALSE(masses.empty());
    const double first = masses.front();
    const double largest = *std::max_element(masses.begin(), masses.end());
    double best = 0.0;
    double bestHeight = -1.0;
    for (double amu = 100.0; amu <= 200.0; amu += 0.05) {
        const double height =
            std::sqrt(quadrupolePasses(amu, first) * quadrupolePasses(amu, largest));
        if (height > bestHeight) {
            bestHeight = height;
            best = amu;
        }
    }
    // The common height is flat at its top (within 1 % over 3 AMU either
    // side, 8 % over ten), where the heights' counting noise decides between
    // steps. So: the fine ramp holds the top; the tune ends where its rule
    // puts it on the heights it measured (its ramp log's table); and that
    // step's true height is one the rule reaches under the noise the table
    // shows (about 3 % a step) in all but one run in 10,000.
    const double found = instrument_->setpointValue(kQuadAMU);
    const auto common = [&](double amu) {
        return std::sqrt(quadrupolePasses(amu, first) * quadrupolePasses(amu, largest));
    };
    const LoggedRamp fine = lastLoggedRamp(instrument_->tuneFolder());
    ASSERT_GE(fine.settings.size(), 5u) << "no fine ramp in the ramp logs";
    const double stepNoise = relativeStepNoise(fine.common);
    // The counting noise of these heights is a few per cent: more would be
    // a fault of its own, not a reason to widen the bound.
    ASSERT_LT(stepNoise, 0.06);
    std::vector<double> truth;
    for (const double amu : fine.settings)
        truth.push_back(common(amu));
    const double fineTop = *std::max_element(truth.begin(), truth.end());
    EXPECT_GE(fineTop, 0.99 * bestHeight) << "the fine ramp holds the top";
    EXPECT_NEAR(found, fine.settings[rampPick(fine.common)], 1e-3) << "the highest it measured";
    // The true shares scaled to the counts the ramp measured (the least
    // squares factor of the measured heights on the shares), so that the
    // played rule rounds as the ramp's did.
    double product = 0.0;
    double squares = 0.0;
    for (size_t i = 0; i < truth.size(); ++i) {
        product += truth[i] * fine.common[i];
        squares += truth[i] * truth[i];
    }
    ASSERT_GT(squares, 0.0);
    std::vector<double> counts;
    for (const double share : truth)
        counts.push_back(share * product / squares);
    // Heights of a few counts would make the rounding, not the noise, decide.
    ASSERT_GT(*std::max_element(counts.begin(), counts.end()), 100.0)
        << ::testing::PrintToString(fine.common);
    // The noise is estimated from the ramp's inner steps: its standard error
    // is about 1 / sqrt(2 n) of it for n of them. The rule is played at three
    // such errors above the estimate, so that a ramp whose steps happened to
    // scatter less than their noise does not narrow the bound to its top.
    const double inner = static_cast<double>(fine.settings.size() - 2);
    const double noiseBound = stepNoise * (1.0 + 3.0 / std::sqrt(2.0 * inner));
    const double likely = lowestLikelyPick(counts, noiseBound);
    // Within a thousandth of that share is as high: no ramp tells heights
    // apart so finely (their noise is a few per cent a step), and the played
    // rule's rarest picks are whole steps, so that a step a hair below the
    // third-lowest pick of 20,000 is no sign of a fault (a soak run ended at
    // a share of 0.999541 against 0.999557).
    EXPECT_GE(common(found), (likely - 0.001) * fineTop)
        << found << " against " << best << " (a share of " << likely << " of the top), masses "
        << first << " and " << largest << ", step noise " << stepNoise << " (played at "
        << noiseBound << ")\n"
        << codes(run);
    putBack(kQuadAMU, quadBefore);
}

// The small-molecule tune's calibrant and target, and the abundance of that
// calibrant in new spectra.
class SmallMoleculeTune {
  public:
    explicit SmallMoleculeTune(TuningInstrument& instrument) {
        const std::vector<double> list = tuneList(instrument);
        if (list.size() >= 8)
            mass = list[7];
        ComPtr<_TuneGlobals> tune;
        EXPECT_EQ(createInstance(CLSID_TuneGlobals, tune), S_OK);
        ComPtr<_clsTuneParamsXML> params;
        EXPECT_EQ(createInstance(CLSID_clsTuneParamsXML, params), S_OK);
        double target = 0.0;
        EXPECT_EQ(params->GetAutotuneLimitValue(Bstr("RampParams"), Bstr("AbAdj_TargetAb_160cm"),
                                                true, &target),
                  S_OK);
        double scale = 0.0;
        EXPECT_EQ(tune->GetNumTransScalingFactor(&scale), S_OK);
        limit = 0.05 * scale * target;
        EXPECT_EQ(createInstance(CLSID_SpectrumParser, parser_), S_OK);
    }
    std::vector<double> abundances(int count) const {
        std::vector<double> out;
        for (int i = 0; i < count; ++i) {
            double abundance = -1.0;
            EXPECT_EQ(parser_->GetPeakAttribute(PeakCalculationtype::abund, mass, 2.0, true, false,
                                                &abundance),
                      S_OK);
            out.push_back(abundance);
        }
        return out;
    }
    // The tune measures each calibrant in a narrow window about its mass, so
    // it wants the mass axis of the instrument as it stands: with the
    // mirror and focus off their optima the flight times lie 30 ns (0.7 per
    // mille) from the stored calibration, and the window would hold the
    // next isotope instead of the eighth calibrant. Calibrate first, as an
    // operator does before this tune.
    static void calibrate() {
        ComPtr<_TuneGlobals> tune;
        ASSERT_EQ(createInstance(CLSID_TuneGlobals, tune), S_OK);
        SafeArray list = SafeArray::vector(VT_R8, 0);
        ASSERT_EQ(tune->GetDefaultMassList(Bstr("ESI"), Bstr("Positive"), &list), S_OK);
        ComPtr<_TofCalibrator> calibrator;
        ASSERT_EQ(createInstance(CLSID_TofCalibrator, calibrator), S_OK);
        int16_t spectra = 4;
        Variant times;
        bool suppress = true, okToFail = false, manual = false;
        double weighting = -1.0, window = -1.0;
        ComPtr<IQvlTskMTCalc> calibration;
        ASSERT_EQ(calibrator->calibrateTOFMassAxis(&spectra, Variant(std::move(list)), &times,
                                                   &suppress, &okToFail, &manual, &weighting,
                                                   &window, calibration.put()),
                  S_OK);
    }

    double mass = 0.0;
    double limit = 0.0; // 5 % of the abundance target, at the tune transients
  private:
    ComPtr<_SpectrumParser> parser_;
};

// The detector voltage at which the emulated detector gives `factor` times
// the counts per ion it gives at `mcp`: the shipped gain line inverted.
double mcpForCountsPerIon(double mcp, double factor) {
    const TuneResponseLine gain = shippedLine("MCPBack-FAST", TuneEffect::gain, "R4807A");
    const double perIon = gain.strength * std::log1p(std::exp((mcp - gain.optimum) / gain.width));
    return gain.optimum + gain.width * std::log(std::expm1(factor * perIon / gain.strength));
}

void setSetpoint(int32_t index, double value) {
    ComPtr<_TuneGlobals> globals;
    ASSERT_EQ(createInstance(CLSID_TuneGlobals, globals), S_OK);
    double set = 0.0;
    ASSERT_EQ(globals->SetMSSetpointValueByIdx(index, value, 0.0, 0.0f, true, &set), S_OK);
}

double meanOf(const std::vector<double>& values) {
    double mean = 0.0;
    for (const double v : values)
        mean += v / static_cast<double>(values.size());
    return mean;
}

std::string listed(const std::vector<double>& values) {
    std::string text;
    for (const double v : values)
        text += " " + std::to_string(v);
    return text;
}

TEST_F(AutotuneRampFirmwareTest, TheSmallMoleculeTuneBringsTheEighthCalibrantDownToItsTarget) {
    constexpr int32_t kMcp = 68;
    const double quadBefore = instrument_->setpointValue(kQuadAMU);
    const double hexBefore = instrument_->setpointValue(kHexDC);
    const double mcpBefore = instrument_->setpointValue(kMcp);
    SmallMoleculeTune tune(*instrument_);
    ASSERT_GT(tune.mass, 0.0);
    // The tune's lever is the quadrupole AMU between 50 and 150, which cuts
    // the eighth calibrant of the tune's list (m/z 1178.8 with the shipped
    // list) to a share of what it passes at 150. The detector voltage
    // (which the tune leaves alone) puts the calibrant where the tune has to
    // lower it and the lever can bring it to the target: by the same factor
    // above the first guard below (1.3 times the target) as the lever's
    // lowest abundance lies below the second (0.8 times). It is found from
    // the abundance at the suite's settings, whatever the emulated peaks'
    // heights there.
    SmallMoleculeTune::calibrate();
    const double reach =
        quadrupolePasses(50.0, tune.mass) / quadrupolePasses(quadBefore, tune.mass);
    const double wanted = tune.limit * std::sqrt(1.3 * 0.8 / reach);
    setSetpoint(kMcp, mcpForCountsPerIon(mcpBefore, wanted / meanOf(tune.abundances(4))));
    SmallMoleculeTune::calibrate();
    const double before = meanOf(tune.abundances(4));
    ASSERT_GT(before, 1.3 * tune.limit) << "nothing for the tune to lower";
    ASSERT_LT(before * reach, 0.8 * tune.limit) << "a target beyond the tune's reach";

    const AutotuneClientRun run =
        runAutotuneClient(AUTOTUNE_TYPES::AUTO_SMALLMOLECULETUNE, kTuneSeconds);
    ASSERT_TRUE(run.started) << run.startError.description();
    ASSERT_TRUE(run.finished) << codes(run);
    EXPECT_EQ(run.final()->code, 0) << codes(run);
    ASSERT_TRUE(AutotuneServer::waitUntilAllEnded(10000));
    EXPECT_LT(instrument_->setpointValue(kQuadAMU), quadBefore);
    // The spectra measured from those that carry the setting the tune left:
    // the first after the tune can still be one acquired under a setting
    // its search tried last (once 6400 against 4300 after it).
    setSetpoint(kQuadAMU, instrument_->setpointValue(kQuadAMU));
    // The tune stops at the best setting whose one spectrum measured at most
    // the target, and that spectrum's counting noise (a few per cent) lets
    // the true abundance lie above it. Eight spectra give the abundance now
    // and the noise of one: their mean stays within four standard deviations
    // of one spectrum (the tune's last look) and four of the mean's above the
    // target; an abundance the tune did not bring down is several times it.
    constexpr int kSpectra = 8;
    const std::vector<double> abundances = tune.abundances(kSpectra);
    const double mean = meanOf(abundances);
    double squares = 0.0;
    for (const double a : abundances)
        squares += (a - mean) * (a - mean);
    ASSERT_GT(mean, 0.0);
    const double noise = std::sqrt(squares / (kSpectra - 1)) / mean; // relative, one spectrum
    ASSERT_LT(noise, 0.15) << "the counting noise of one spectrum is a few per cent:"
                           << listed(abundances) << "\n"
                           << codes(run);
    EXPECT_LE(mean, tune.limit * (1.0 + 4.0 * noise + 4.0 * noise / std::sqrt(double(kSpectra))))
        << tune.mass << ", noise " << noise << ", before " << before << "\n"
        << codes(run);
    putBack(kQuadAMU, quadBefore);
    putBack(kHexDC, hexBefore);
    putBack(kMcp, mcpBefore);
}

TEST_F(AutotuneRampFirmwareTest, TheSmallMoleculeTuneFailsWhereItsRangeCannotReachTheTarget) {
    constexpr int32_t kMcp = 68;
    const double quadBefore = instrument_->setpointValue(kQuadAMU);
    const double hexBefore = instrument_->setpointValue(kHexDC);
    const double mcpBefore = instrument_->setpointValue(kMcp);
    SmallMoleculeTune tune(*instrument_);
    ASSERT_GT(tune.mass, 0.0);
    SmallMoleculeTune::calibrate();
    // A detector voltage at which the lever's lowest abundance stays at
    // twice the target, found from the abundance at the suite's settings.
    const double reach =
        quadrupolePasses(50.0, tune.mass) / quadrupolePasses(quadBefore, tune.mass);
    setSetpoint(kMcp, mcpForCountsPerIon(mcpBefore,
                                         2.0 * tune.limit / (meanOf(tune.abundances(4)) * reach)));
    SmallMoleculeTune::calibrate();
    const double before = meanOf(tune.abundances(4));
    ASSERT_GT(before * reach, 1.1 * tune.limit) << "a target within the tune's reach";

    const AutotuneClientRun run =
        runAutotuneClient(AUTOTUNE_TYPES::AUTO_SMALLMOLECULETUNE, kTuneSeconds);
    ASSERT_TRUE(run.started) << run.startError.description();
    ASSERT_TRUE(run.finished) << codes(run);
    EXPECT_EQ(run.final()->code, AUTOTUNE_STATUS::ERROR_CheckAbundance_CouldNotReachTargetAbundance)
        << codes(run);
    EXPECT_NE(run.final()->message.find("stays above its target"), std::string::npos) << codes(run);
    ASSERT_TRUE(AutotuneServer::waitUntilAllEnded(10000));
    EXPECT_EQ(instrument_->setpointValue(kQuadAMU), quadBefore);
    EXPECT_EQ(instrument_->setpointValue(kHexDC), hexBefore);
    putBack(kQuadAMU, quadBefore);
    putBack(kHexDC, hexBefore);
    putBack(kMcp, mcpBefore);
}

// One fine-tuning pass on the board's own model (high-voltage slits: no
// slicer step), on the suite's instrument, with its recalibrations after the
// focus and mirror ramps: about 8 s of ramps.
TEST_F(AutotuneRampFirmwareTest, AFineTuningPassBringsFocusPullerAndMirrorNearerTheirOptima) {
    constexpr int32_t kAccFocus = 62;
    constexpr int32_t kPullerOffset = 65;
    const double mirrorOptimum =
        -shippedLine("VMirrormiddle-FAST", TuneEffect::width, "R4807A").optimum;
    const double focusOptimum =
        shippedLine("Accfocus/VP1-FAST", TuneEffect::width, "R4807A").optimum;
    const double pullerOptimum =
        shippedLine("V2/PullerOffset-FAST", TuneEffect::width, "R4807A").optimum;
    const double mirrorBefore = instrument_->setpointValue(kMidMirror);
    const double focusBefore = instrument_->setpointValue(kAccFocus);
    const double pullerBefore = instrument_->setpointValue(kPullerOffset);
    // Off each optimum, within the pass's ranges.
    putBack(kMidMirror, mirrorOptimum + 2.4);
    putBack(kAccFocus, focusOptimum + 100.0);
    putBack(kPullerOffset, pullerOptimum - 12.0);
    const auto queue = std::make_shared<QueueExecutor>();
    const ExecutorBinding binding(queue);
    RecordingHost host;
    {
        CTuningAlgorithms tuning(host);
        tuning.InitializeAutotuneLogFiles();
        SafeArray list = SafeArray::vector(VT_R8, 1);
        list.data<double>()[0] = 906.825727;
        Variant masses(std::move(list));
        double percent = 5.0;
        double step = 12.0;
        double slicerPercent = 30.0;
        try {
            tuning.FineTuneResolution(masses, percent, step, slicerPercent);
        } catch (const VbError& e) {
            ADD_FAILURE() << e.number() << " " << e.description() << " " << e.source() << "\n"
                          << instrument_->driverLog();
        }
    }
    // The mirror's ramp spans 3 V either side of its start, 2.4 V off the
    // optimum, where the resolution is 2 % below its top (the mirror's sharp
    // line is 8 V wide). The emulated board samples these peaks at under two
    // points across, and the mirror shifts their flight times by a sample
    // over the ramp: its resolutions scatter by about 1 % a step, with a
    // ripple that the ramp's smoothing does not take out, so that the ramp
    // ends within the top 2 % anywhere. It is held to the window's better
    // part: within three of its steps of the start's distance.
    EXPECT_LT(std::abs(instrument_->setpointValue(kMidMirror) - mirrorOptimum), 2.4 + 3 * 0.3);
    // The focus is chosen by the trade-off, which with the shipped required
    // gain keeps the abundance maximum: a peak keeps its ions as the focus
    // narrows it, so that maximum lies at the resolution's. But within some
    // 50 V of the optimum the peaks lose no more than a few per cent, about
    // the counting noise of one step's abundance, so the choice falls
    // anywhere there (52 V off in one of eighteen runs): the focus has to end
    // nearer than it started.
    EXPECT_LT(std::abs(instrument_->setpointValue(kAccFocus) - focusOptimum), 100.0);
    EXPECT_LT(std::abs(instrument_->setpointValue(kPullerOffset) - pullerOptimum), 12.0);
    // No slicer step on an instrument with high-voltage slits.
    for (const std::string& s : host.statuses)
        EXPECT_EQ(s.find("Slicer"), std::string::npos) << s;
    EXPECT_EQ(host.module_.g_slicerValueAtResolutionOptimum, 0.0);
    // The focus recorded at the resolution optimum is the highest single
    // resolution of its ramp, unsmoothed, under the same scatter: within
    // three of its 12 V steps (the resolution 5 % below its top there).
    EXPECT_NEAR(host.module_.g_accFocusValueAtResolutionOptimum, focusOptimum, 3 * 12.0);
    putBack(kMidMirror, mirrorBefore);
    putBack(kAccFocus, focusBefore);
    putBack(kPullerOffset, pullerBefore);
}

TEST_F(AutotuneRampFirmwareTest, AMidMirrorRampEndsWithinOneStepOfTheResponsesOptimum) {
    // The tune sends the mirror of positive ions negative.
    const double optimum = -shippedLine("VMirrormiddle-FAST", TuneEffect::width, "R4807A").optimum;
    const float step = 4.0f;
    const auto queue = std::make_shared<QueueExecutor>();
    const ExecutorBinding binding(queue);
    RecordingHost host;
    const double before = instrument_->setpointValue(kMidMirror);
    {
        CTuningAlgorithms tuning(host);
        tuning.InitializeAutotuneLogFiles();
        SafeArray list = SafeArray::vector(VT_R8, 1);
        list.data<double>()[0] = 906.825727;
        Variant masses(std::move(list));
        // The optimum three steps in from the start: found inside, no further pass.
        const float start = static_cast<float>(optimum) - 3 * step;
        try {
            tuning.Ramp_Parameter(kMidMirror, masses, PeakFeatureToOptimizeEnum::Resolution, 1.0,
                                  start, start + 6 * step, step, 100, 1, 0, true);
        } catch (const VbError& e) {
            ADD_FAILURE() << e.number() << " " << e.description() << " " << e.source() << "\n"
                          << instrument_->driverLog();
        }
    }
    EXPECT_NEAR(instrument_->setpointValue(kMidMirror), optimum, step * 1.001);
    ASSERT_FALSE(host.statuses.empty());
    EXPECT_EQ(host.statuses[0], "200 \"Ramping Vm1\"");
    putBack(kMidMirror, before);
}

// On the plain Q-TOF (no high-voltage slits, no mid slit) the mid-slit
// sequence's right-slit ramp has no step: the ramp server refuses it, and
// the sequence ends with that refusal, the two slits at the left slit's
// default and nothing else moved. An instrument of its own, the suite's
// being the board's model with those slits.
TEST(MidSlitSequenceFirmwareTest, WithoutHighVoltageSlitsTheRampServerRefusesTheSlitRamp) {
    constexpr int32_t kSlitLeft = 58;
    constexpr int32_t kSlitRight = 59;
    constexpr int32_t kAccFocus = 62;
    constexpr int32_t kPullerOffset = 65;
    TuningInstrumentOptions options = TuningInstrumentOptions::tunable("R4802A");
    options.driverSettings.push_back("TuneNoTempCheck=1");
    TuningInstrument instrument(options);
    std::string why;
    ASSERT_TRUE(instrument.start(&why)) << why;
    ComPtr<IMSControl> control;
    ASSERT_EQ(instrument.driver().queryInterface(control), S_OK);
    ASSERT_EQ(control->put_ViewContext(ViewContext_Tune), S_OK);
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument.driver().queryInterface(setpoints), S_OK);
    Variant slitDefault;
    ASSERT_EQ(setpoints->SetpointDefaultValue(kSlitLeft, &slitDefault), S_OK);
    const double d = CDbl(slitDefault).valueOr(-1000.0);
    // Both slits away from the default, to see them set.
    ASSERT_EQ(setpoints->put_SetpointValue(kSlitLeft, 0, 0, Variant(d + 0.5)), S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(kSlitRight, 0, 0, Variant(d - 0.5)), S_OK);
    const double mirrorBefore = instrument.setpointValue(kMidMirror);
    const double focusBefore = instrument.setpointValue(kAccFocus);
    const double pullerBefore = instrument.setpointValue(kPullerOffset);
    {
        const auto queue = std::make_shared<QueueExecutor>();
        const ExecutorBinding binding(queue);
        RecordingHost host;
        CTuningAlgorithms tuning(host);
        tuning.InitializeAutotuneLogFiles();
        SafeArray list = SafeArray::vector(VT_R8, 1);
        list.data<double>()[0] = 906.825727;
        Variant masses(std::move(list));
        int32_t raised = 0;
        std::string reason;
        try {
            tuning.RunMidSlitSlicerTune(masses);
        } catch (const VbError& e) {
            raised = e.number();
            reason = e.description();
        }
        EXPECT_EQ(raised, RampStatusEnum::InvalidArgument) << instrument.driverLog();
        // The ramp server's reason, not a bare code, for the operator.
        EXPECT_EQ(reason, "Invalid stepSize - should be nonzero");
        EXPECT_EQ(host.module_.g_lastRampStatus, RampStatusEnum::InvalidArgument);
        // The ramp asked for with no step.
        std::string log;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(instrument.tuneFolder() + "Logfiles", ec))
            if (entry.path().filename().string().rfind("AutotuneLog_", 0) == 0) {
                std::ifstream in(entry.path());
                log += std::string((std::istreambuf_iterator<char>(in)), {});
            }
        EXPECT_NE(log.find("Parameter Being Ramped:  SlitRight"), std::string::npos) << log;
        EXPECT_NE(log.find("stepSize[0]"), std::string::npos) << log;
        // The slit ramp's status, then the refusal's, an error with the
        // server's reason (-2 would be read as an instrument fault); no other
        // ramp ran.
        ASSERT_EQ(host.statuses.size(), 2u) << ::testing::PrintToString(host.statuses);
        EXPECT_EQ(host.statuses[0], "200 \"Ramping SlitRight\"");
        EXPECT_EQ(host.statuses[1], "-1 \"Invalid stepSize - should be nonzero\"");
    }
    EXPECT_EQ(instrument.setpointValue(kSlitLeft), d);
    EXPECT_EQ(instrument.setpointValue(kSlitRight), d);
    EXPECT_EQ(instrument.setpointValue(kMidMirror), mirrorBefore);
    EXPECT_EQ(instrument.setpointValue(kAccFocus), focusBefore);
    EXPECT_EQ(instrument.setpointValue(kPullerOffset), pullerBefore);
    EXPECT_TRUE(AutotuneServer::waitUntilAllEnded(10000));
    EXPECT_TRUE(RampServer::waitUntilEnded(10000));
}

} // namespace

} // namespace autotuneRampFirmwareTest
