// The detector gain's procedures, the Lens 2 tune and the abundance check's
// test member end to end: the tunable emulated instrument as the plain 4 GHz
// Q-TOF (a photomultiplier whose gain reaches the pulse-height target near
// 879 V; the preamplifier offset's baseline zero at +12 DAC counts, the
// low-gain channel's at +7; the Lens 2 RF phase best at 126 degrees) under
// the real driver in the tune view, the ramps through the real ramp server,
// the pulse heights through libHollisar, the tuning side's pauses at 0.01;
// and as the board's own long-tube model (a microchannel plate whose gain
// reaches the target near 904 V, on a mass axis whose t0 lies away from the
// shipped start of the likely A search).
// The baseline runs on a tuning object of the test itself; the tunes through
// the class IAutotune, as the tune panel and a test client drive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>

#include "Kestrune.h"
#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "executor.h"
#include "hollisarBinding.h"
#include "prompt.h"
#include "rampServer.h"
#include "scopedSetting.h"
#include "server/autotuneServer.h"
#include "support/shippedResponse.h"
#include "support/tuningInstrument.h"
#include "tuneErrors.h"
#include "tuneResponse.h"
#include "tuning/CTuningAlgorithms.h"

namespace detectorGainFirmwareTest {

namespace {

using namespace SetpointIndexes;

// The model's baseline line of the high-gain preamplifier offset.
constexpr double kBaselineZero = 12.0;
constexpr double kRampStep = 5.0; // the shipped 4 GHz preamplifier-offset step
constexpr double kBestPhase = 126.0;
constexpr double kTuneSeconds = 300.0;
constexpr double kTuneTransients = 2000.0;
constexpr double kShippedPmt = 900.0;
// The long-tube suite's mass axis.
constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;
// Sodium formate clusters Na(HCOONa)n+ of the emulated calibrant, n = 9,
// 13, 17, on the quadrupole's mass grid (each within the ramps' window of 10).
constexpr double kCalibrants[] = {635, 907, 1179};

// The amplifier voltage at which a gain line gives `countsPerIon`:
// s ln(1 + exp((v - o) / w)) = g.
double voltageOfGain(const TuneResponseLine& gain, double countsPerIon) {
    return gain.optimum + gain.width * std::log(std::expm1(countsPerIon / gain.strength));
}

// A baseline line's offset where it stands at `level` counts per transient,
// rounded down: s (o - v) / w = level.
double offsetAtLevel(const TuneResponseLine& line, double level) {
    return std::floor(line.optimum - level * line.width / line.strength);
}

class StatusSink : public ComObjectRoot, public __IAutotune {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__IAutotune>, ComInterface<IDispatch, __IAutotune>>;
    HRESULT newAutotuneStatus(int32_t* status, Bstr* message) override {
        codes.push_back(*status);
        messages.push_back(message->str());
        return S_OK;
    }
    bool ended() const {
        for (const int32_t c : codes)
            if (c <= 1)
                return true;
        return false;
    }
    std::vector<int32_t> codes;
    std::vector<std::string> messages;
};

// A host for the test's own tuning object.
class TestHost final : public TuningHost {
  public:
    AutotuneModule& module() override { return module_; }
    int32_t requestedAutotuneMode() override { return AUTOTUNE_TYPES::AUTO_SET_DETECTOR_GAIN; }
    void reportStatus(int32_t, const std::string&) override {}

  private:
    AutotuneModule module_;
};

class DetectorGainFirmwareTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { startInstrument(TuningInstrumentOptions::tunable("R4802A")); }
    static void startInstrument(const TuningInstrumentOptions& options) {
        // The pulse-height library of the build, over its own link to the server.
        hollisar_ =
            std::make_unique<ScopedSetting>(kHollisarLibraryVariable, HOLLISAR_LIBRARY_PATH);
        instrument_ = new TuningInstrument(options);
        if (!instrument_->start(&why_)) {
            delete instrument_;
            instrument_ = nullptr;
            return;
        }
        // The tuning side works in the tune view, where the tune transients
        // (not the method's) make each spectrum.
        ComPtr<IMSControl> control;
        if (FAILED(instrument_->driver().queryInterface(control)) ||
            FAILED(control->put_ViewContext(ViewContext_Tune)))
            why_ = "the tune view was refused";
        // No ramp window lingers a second over its result.
        setElement("TunePreferences.xml", "AutotuneUI_HideRampUI", "Yes");
    }
    static void TearDownTestSuite() {
        AutotuneServer::waitUntilAllEnded(10000);
        RampServer::waitUntilEnded(10000);
        delete instrument_;
        instrument_ = nullptr;
        hollisar_.reset();
    }
    void SetUp() override {
        ASSERT_NE(instrument_, nullptr) << why_;
        ASSERT_TRUE(why_.empty()) << why_;
        // The tune spectra's transients at every sampling rate: the
        // procedures divide by that of the current one.
        ComPtr<IQvlMSSetpoints> setpoints;
        ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
        for (const int32_t index : {eNumTransTune, eNumTrans2GHzTune, eNumTrans4GHzTune})
            ASSERT_EQ(setpoints->put_SetpointValue(index, 0, 0, Variant(kTuneTransients)), S_OK);
    }
    void TearDown() override { EXPECT_TRUE(AutotuneServer::waitUntilAllEnded(10000)); }

    // A new IAutotune object with a sink advised on this thread.
    ComPtr<_IAutotune> autotune(const ComPtr<StatusSink>& sink) {
        ComPtr<_IAutotune> object;
        EXPECT_EQ(createInstance(kProgId_IAutotune, object), S_OK);
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        uint32_t cookie = 0;
        EXPECT_EQ(object.queryInterface(container), S_OK);
        EXPECT_EQ(container->FindConnectionPoint(__IAutotune::iid, point.put()), S_OK);
        EXPECT_EQ(point->Advise(static_cast<__IAutotune*>(sink.get()), &cookie), S_OK);
        return object;
    }
    bool pumpUntilEnded(const ComPtr<StatusSink>& sink) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(kTuneSeconds);
        while (!sink->ended() && std::chrono::steady_clock::now() < until)
            queue_->pumpFor(20);
        queue_->pumpFor(20);
        return sink->ended();
    }
    static std::string statusText(const StatusSink& sink) {
        std::string text;
        for (size_t i = 0; i < sink.codes.size(); ++i)
            text += std::to_string(sink.codes[i]) + " \"" + sink.messages[i] + "\"\n";
        return text;
    }

    // An element of the tune folder's file set to a value.
    static void setElement(const std::string& file, const std::string& name,
                           const std::string& value) {
        const std::string path = instrument_->tuneFolder() + file;
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::regex element("<" + name + ">[^<]*</" + name + ">");
        ASSERT_TRUE(std::regex_search(text, element)) << name;
        text = std::regex_replace(text, element, "<" + name + ">" + value + "</" + name + ">");
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string elementValue(const std::string& file, const std::string& name) {
        std::ifstream in(instrument_->tuneFolder() + file);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::smatch found;
        const std::regex element("<" + name + ">([^<]*)</" + name + ">");
        EXPECT_TRUE(std::regex_search(text, found, element)) << name;
        return found.size() > 1 ? found[1].str() : std::string();
    }
    // With the photomultiplier of the plain Q-TOF from the shipped 900 V
    // unless `amplifier` and `start` say otherwise.
    void expectDetectorGainTune(const std::string& algorithm, const std::string& version,
                                double* voltage, int32_t amplifier = ePMT,
                                double start = kShippedPmt);
    static double pulseHeightTarget();
    // A tune through the class IAutotune, as the tune panel starts it; its statuses.
    std::vector<int32_t> runTune(int32_t type, std::string* text) {
        ComPtr<StatusSink> sink = makeComObject<StatusSink>();
        ComPtr<_IAutotune> object = autotune(sink);
        bool show = false;
        EXPECT_EQ(object->StartAutotune(&type, &show, Variant()), S_OK);
        EXPECT_TRUE(pumpUntilEnded(sink)) << statusText(*sink);
        object.reset();
        EXPECT_TRUE(AutotuneServer::waitUntilAllEnded(10000));
        *text = statusText(*sink);
        return sink->codes;
    }

    std::shared_ptr<QueueExecutor> queue_ = std::make_shared<QueueExecutor>();
    ExecutorBinding binding_{queue_};
    static TuningInstrument* instrument_;
    static std::string why_;
    static std::unique_ptr<ScopedSetting> hollisar_;
};

TuningInstrument* DetectorGainFirmwareTest::instrument_ = nullptr;
std::string DetectorGainFirmwareTest::why_;
std::unique_ptr<ScopedSetting> DetectorGainFirmwareTest::hollisar_;

TEST_F(DetectorGainFirmwareTest, TheBaselineLineWithTheBeamOffAndTheOffsetJustAboveItsZero) {
    const double pmt = instrument_->setpointValue(ePMT);
    TestHost host;
    CTuningAlgorithms tuning(host);
    try {
        tuning.InitializeAutotuneLogFiles();
        BaselineLinearCurveFitData fit;
        tuning.CalculateBaselineLinearCurveFitData(922.0, fit);
        // The model's line: it falls by s / w counts per transient for
        // each DAC count and crosses zero at o.
        const TuneResponseLine high = shippedLine("PreAmpOffset", TuneEffect::baseline, "R4802A");
        EXPECT_NEAR(fit.slope, -high.strength / high.width, 0.1 * high.strength / high.width);
        ASSERT_NE(fit.slope, 0.0);
        EXPECT_NEAR(-fit.intercept / fit.slope, kBaselineZero, kRampStep);
        EXPECT_EQ(instrument_->setpointValue(ePMT), pmt); // the beam is back on
        // The zero search: the multiple of 25 just above the zero.
        EXPECT_EQ(tuning.find_0_offset(Variant(-20.0), Variant(20.0), 200.0), 25.0);
        EXPECT_EQ(instrument_->setpointValue(ePreAmpOffset), 25.0);
        EXPECT_EQ(instrument_->setpointValue(ePMT), pmt);
        tuning.CloseAutotuneLogFiles();
    } catch (const VbError& e) {
        FAIL() << e.number() << " " << e.description() << "\n" << instrument_->driverLog();
    }
}

TEST_F(DetectorGainFirmwareTest, TheLens2TunesEndDoneWithThePhaseAtItsOptimumAndTheTablesOn) {
    QuadLens2RFParams params;
    params.Lens2RFDefault = 100;
    params.Lens2RFPhaseMass = kCalibrants[0];
    params.rampSettling = 0;
    params.Lens2RFVoltageRampStartValue = 40;
    params.Lens2RFVoltageRampStopValue = 110;
    params.Lens2RFVoltageRampStepValue = 5;
    for (const double m : kCalibrants)
        params.rampMasses.push_back({m, 0, 0, 0});
    typeLens2TuneResult result;
    const double lens1 = instrument_->setpointValue(eLens1);
    for (const bool rf : {true, false}) {
        SCOPED_TRACE(rf ? "RF" : "DC");
        ComPtr<StatusSink> sink = makeComObject<StatusSink>();
        ComPtr<_IAutotune> object = autotune(sink);
        bool tuneRf = rf;
        bool answered = false;
        ASSERT_EQ(object->SetLens2Info(&params, &result, &tuneRf, &answered), S_OK);
        ASSERT_TRUE(answered);
        int32_t type = AUTOTUNE_TYPES::AUTO_OPTIMIZE_LENS2RF;
        bool show = false;
        ASSERT_EQ(object->StartAutotune(&type, &show, Variant()), S_OK);
        ASSERT_TRUE(pumpUntilEnded(sink)) << statusText(*sink);
        EXPECT_EQ(sink->codes.back(), 0) << statusText(*sink) << instrument_->driverLog();
        ASSERT_EQ(object->GetLens2Results(&result, &answered), S_OK);
        object.reset();
        ASSERT_TRUE(AutotuneServer::waitUntilAllEnded(10000));
        EXPECT_TRUE(result.completed);
        ASSERT_EQ(result.masses.size(), 3u);
        if (rf) {
            // The phase and each mass's RF voltage (best at 120 V x m/z /
            // 1000) on the top of the model's transmission, as far from the
            // best as a ramp over the emulator's noisy heights may end: the
            // phase's bell is shallow (0.93 of the top two 18-degree steps
            // away), and 95 V at m/z 907 (0.965 of the top) has been seen.
            const TuneResponseLine phase = shippedLine("word 337", TuneEffect::phase, "R4802A");
            ASSERT_EQ(phase.optimum, kBestPhase);
            EXPECT_GE(
                bellTransmission(result.lens2RFPhase - phase.optimum, phase.width, phase.strength),
                kLowestWinningTransmission)
                << result.lens2RFPhase << " degrees against " << phase.optimum;
            const TuneResponseLine rf =
                shippedLine("Lens2RF when word 329", TuneEffect::massRf, "R4802A");
            ASSERT_EQ(result.lens2RFValues.size(), 3u);
            for (size_t k = 0; k < 3; ++k) {
                const double best = rf.optimum * kCalibrants[k] / 1000.0;
                EXPECT_GE(bellTransmission(result.lens2RFValues[k] - best, rf.width, rf.strength),
                          kLowestWinningTransmission)
                    << result.lens2RFValues[k] << " V at m/z " << kCalibrants[k] << " against "
                    << best;
            }
            EXPECT_NE(instrument_->setpointValue(eLens2RFTableEnabled), 0);
            EXPECT_EQ(instrument_->setpointValue(eLens2DCTableEnabled), 0);
        } else {
            // Lens 1 at its default 3 V and the shipped gap of 10 V: every
            // optimum lies too near Lens 1, each is recorded as 3 - 10.
            ASSERT_EQ(result.lens2DCValues.size(), 3u);
            for (const double v : result.lens2DCValues)
                EXPECT_EQ(v, lens1 - 10.0);
            EXPECT_NE(instrument_->setpointValue(eLens2RFTableEnabled), 0);
            EXPECT_NE(instrument_->setpointValue(eLens2DCTableEnabled), 0);
        }
    }
}

TEST_F(DetectorGainFirmwareTest, TheAbundanceCheckEndsInsideItsWindow) {
    // On a calibrant of the emulated instrument: the window (per 10,000
    // transients) scaled to the tune transients, the photomultiplier stepped
    // until the abundance lies inside it.
    TestHost host;
    CTuningAlgorithms tuning(host);
    const double pmt = instrument_->setpointValue(ePMT);
    try {
        tuning.InitializeAutotuneLogFiles();
        const int32_t a = tuning.check_abundance(634.876033, 0.6, 5000, 300000, 50);
        EXPECT_GE(a, kTuneTransients / 10'000 * 5000);
        EXPECT_LE(a, kTuneTransients / 10'000 * 300000);
    } catch (const VbError& e) {
        ADD_FAILURE() << e.number() << " " << e.description();
    }
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
    EXPECT_EQ(setpoints->put_SetpointValue(ePMT, 0, 0, Variant(pmt)), S_OK);
    // The test member checks m/z 622.0, where the emulated calibrant has no
    // peak: it reports its start and shows the peak search's error.
    ScopedScriptedPrompt prompts;
    ComPtr<StatusSink> sink = makeComObject<StatusSink>();
    ComPtr<_IAutotune> object = autotune(sink);
    ASSERT_EQ(object->AutotuneTestInterface_CheckAbundance(), S_OK);
    queue_->pumpFor(50);
    EXPECT_EQ(sink->codes, (std::vector<int32_t>{105})) << statusText(*sink);
    EXPECT_EQ(prompts.texts(),
              (std::vector<std::string>{"Error[-1] No peaks returned by peakfinder"}));
    EXPECT_EQ(object->AutotuneTestInterface_CloseAutotune(), S_OK);
}

// The detector gain tune as the tune panel starts it, from the shipped
// 900 V, with the gain search `algorithm` ("1": gain coefficients from
// baseline-clipped peak heights, "2": pulse heights measured directly) in
// `version`: it ends with 0 and places both preamplifier offsets and the
// channel delay by the model; the voltage it sets is handed back, and the
// setpoints it tunes go back to their values before it.
void DetectorGainFirmwareTest::expectDetectorGainTune(const std::string& algorithm,
                                                      const std::string& version, double* voltage,
                                                      int32_t amplifier, double start) {
    const TuneResponseLine high = shippedLine("PreAmpOffset", TuneEffect::baseline, "R4802A");
    const TuneResponseLine low = shippedLine("PreAmpOffset", TuneEffect::lowGainBaseline, "R4802A");
    ComPtr<_TuneGlobals> tune;
    ASSERT_EQ(createInstance(CLSID_TuneGlobals, tune), S_OK);
    double target = 0, cutoff = 0;
    ASSERT_EQ(tune->GetPulseHeightTarget(&target), S_OK);
    ASSERT_EQ(tune->GetBaselineCutoff(&cutoff), S_OK);
    const int32_t tuned[] = {amplifier, ePreAmpOffset, eLowGainPreAmpOffSetValue,
                             eHighGainT0Offset};
    std::vector<double> before;
    for (const int32_t index : tuned)
        before.push_back(instrument_->setpointValue(index));
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(amplifier, 0, 0, Variant(start)), S_OK);

    const std::string algorithmBefore = elementValue("TunePreferences.xml", "DetectorGainTuneAlg");
    const std::string versionBefore = elementValue("TuneParams.xml", "DetGainAlgVersion");
    setElement("TunePreferences.xml", "DetectorGainTuneAlg", algorithm);
    setElement("TuneParams.xml", "DetGainAlgVersion", version);
    std::string text;
    const std::vector<int32_t> codes = runTune(AUTOTUNE_TYPES::AUTO_SET_DETECTOR_GAIN, &text);
    setElement("TunePreferences.xml", "DetectorGainTuneAlg", algorithmBefore);
    setElement("TuneParams.xml", "DetGainAlgVersion", versionBefore);

    *voltage = instrument_->setpointValue(amplifier);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 0) << text << instrument_->driverLog();
    // The high-gain offset where the baseline stands at target x ln|cutoff|,
    // the low-gain one at a twelfth of that (the shipped correction is 0),
    // so that each channel keeps the share `cutoff` of its ion pulses: the
    // part of a pulse of mean height m above a baseline d below the
    // digitizer's zero is exp(-d / m) of it, at most a count of its DAC off.
    const double level = target * std::log(std::fabs(cutoff));
    const double highOffset = instrument_->setpointValue(ePreAmpOffset);
    const double lowOffset = instrument_->setpointValue(eLowGainPreAmpOffSetValue);
    EXPECT_NEAR(highOffset, offsetAtLevel(high, level), 1.0);
    EXPECT_NEAR(lowOffset, offsetAtLevel(low, level / 12), 1.0);
    const auto kept = [](const TuneResponseLine& line, double offset, double pulse) {
        const double baseline = line.strength * (line.optimum - offset) / line.width;
        return std::exp(std::min(baseline, 0.0) / pulse);
    };
    EXPECT_GE(kept(high, highOffset, target), std::fabs(cutoff) - 0.02) << highOffset;
    EXPECT_GE(kept(low, lowOffset, target / 12), std::fabs(cutoff) - 0.02) << lowOffset;
    // The low-gain chain lags the high-gain one by the board's 1 ns.
    EXPECT_NEAR(instrument_->setpointValue(eHighGainT0Offset), -1.0, 0.5);
    EXPECT_EQ(instrument_->setpointValue(eDualGainLowHighAbundanceRatio), 12.0);

    for (size_t k = 0; k < std::size(tuned); ++k)
        EXPECT_EQ(setpoints->put_SetpointValue(tuned[k], 0, 0, Variant(before[k])), S_OK);
}

double DetectorGainFirmwareTest::pulseHeightTarget() {
    ComPtr<_TuneGlobals> tune;
    double target = 0;
    EXPECT_EQ(createInstance(CLSID_TuneGlobals, tune), S_OK);
    if (tune) {
        EXPECT_EQ(tune->GetPulseHeightTarget(&target), S_OK);
    }
    return target;
}

// The detector gain tune's cases on an instrument of their own, so that
// they run beside the procedures' cases.
class DetectorGainTuneFirmwareTest : public DetectorGainFirmwareTest {};

// The fixed scan's 21 coefficient ramps (each one's pause on the tune's time
// scale) on an instrument of their own, so that they run beside the other
// tunes' cases (about 45 s on a loaded machine, as the MCP's scan below).
class DetectorGainScanFirmwareTest : public DetectorGainFirmwareTest {};

TEST_F(DetectorGainScanFirmwareTest, TheFixedGainScanSetsTheGainAndBothOffsetsByTheModel) {
    // Version 3: coefficients at 800 to 1000 V by 10, a line through those
    // about the target.
    const TuneResponseLine gain = shippedLine("PMTVoltage", TuneEffect::gain, "R4802A");
    double voltage = 0;
    expectDetectorGainTune("1", "3", &voltage);
    EXPECT_NEAR(voltage, voltageOfGain(gain, pulseHeightTarget()), 10.0);
}

TEST_F(DetectorGainTuneFirmwareTest, TheThreePointGainScanSetsTheGainAndBothOffsetsByTheModel) {
    // The shipped search: coefficients at 850, 900 and 950 V (the start and
    // the shipped 50 V either side), a line through them to the target.
    const TuneResponseLine gain = shippedLine("PMTVoltage", TuneEffect::gain, "R4802A");
    double voltage = 0;
    expectDetectorGainTune("1", "1", &voltage);
    EXPECT_NEAR(voltage, voltageOfGain(gain, pulseHeightTarget()), 50.0);
}

TEST_F(DetectorGainTuneFirmwareTest, TheDirectTuneFindsTheGainThroughThePulseHeightLibrary) {
    // The voltage bisection on heights libHollisar measures over 100
    // containers, down to three of the supply's 0.1 V steps: it ends where
    // the measured height lies within the library's 5 % of the target. The
    // measurement itself scatters by about 3.5 % (a slope of sample variances
    // over the containers it happens to get), so the model's gain there lies
    // within the 5 % band and three standard deviations of that scatter:
    // which containers a run gets depends on when its driver came online.
    // The final voltage is no nearer than that scatter allows (3.5 % of 16
    // counts is 7 V on the gain's 0.08 counts per volt), far from the
    // bisection's last spacing of 0.3 V. A wrong scale is off by far more.
    const TuneResponseLine gain = shippedLine("PMTVoltage", TuneEffect::gain, "R4802A");
    const double target = pulseHeightTarget();
    double voltage = 0;
    expectDetectorGainTune("2", "1", &voltage);
    const double modelGain =
        gain.strength * std::log1p(std::exp((voltage - gain.optimum) / gain.width));
    EXPECT_NEAR(modelGain, target, (0.05 + 3 * 0.035) * target)
        << voltage << " V against " << voltageOfGain(gain, target);
}

// The board's own model: the 160 cm flight tube with its microchannel plate.
class DetectorGainMcpFirmwareTest : public DetectorGainFirmwareTest {
  protected:
    static void SetUpTestSuite() {
        // A mass axis of the board's own whose t0 lies away from the one the
        // likely A search starts from, and the driver's stored calibration on it.
        TuningInstrumentOptions options = TuningInstrumentOptions::tunable("R4807A");
        options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
        startInstrument(options);
        // The calibrations start their search for the law at the board's t0,
        // as its operator sets it: the shipped 0.12 us admits a t0 within half
        // of it only, so every calibration before the gain search, the rough
        // one first, fails to find the light calibrants.
        if (instrument_)
            setElement("TunePreferences.xml", "Calibration_t0ToUseToStartLookingforA_usec",
                       std::to_string(kBoardT0Ns / 1000.0));
    }
};

TEST_F(DetectorGainMcpFirmwareTest, TheFixedGainScanSetsTheMcpByTheModel) {
    // Version 3 from 880 V, 24 V below the gain's crossing of the target:
    // coefficients at 800 to 1000 V by 10, a line through them; within one
    // step of the scan.
    const TuneResponseLine gain = shippedLine("MCPBack-FAST", TuneEffect::gain, "R4807A");
    double voltage = 0;
    expectDetectorGainTune("1", "3", &voltage, eMCP, 880.0);
    EXPECT_NEAR(voltage, voltageOfGain(gain, pulseHeightTarget()), 10.0);
}

TEST_F(DetectorGainMcpFirmwareTest, ARoughCalibrationThatFailsEndsTheTuneWithItsError) {
    // From the shipped t0 the search's seed misplaces the calibrants by up to
    // 40 ns and the law fitted through its peaks lies outside the t0 the
    // calibration accepts: the tune ends with the calibrator's error at its
    // rough calibration, before any peak check on the stale axis, and the
    // MCP is back where it started.
    const std::string t0 =
        elementValue("TunePreferences.xml", "Calibration_t0ToUseToStartLookingforA_usec");
    setElement("TunePreferences.xml", "Calibration_t0ToUseToStartLookingforA_usec", "0.12");
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(eMCP, 0, 0, Variant(880.0)), S_OK);
    std::string text;
    const std::vector<int32_t> codes = runTune(AUTOTUNE_TYPES::AUTO_SET_DETECTOR_GAIN, &text);
    setElement("TunePreferences.xml", "Calibration_t0ToUseToStartLookingforA_usec", t0);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), AUTOTUNE_STATUS::ERROR_MassAxisCalibrationFailed) << text;
    EXPECT_NE(text.find("No peak found for the calibrant mass"), std::string::npos) << text;
    // Nothing of the tune after its rough calibration ran.
    const auto started = std::find(codes.begin(), codes.end(), AUTOTUNE_STATUS::SET_DET_START);
    ASSERT_NE(started, codes.end()) << text;
    EXPECT_EQ(std::find(started, codes.end(), AUTOTUNE_STATUS::DET_GAIN_START), codes.end())
        << text;
    EXPECT_EQ(instrument_->setpointValue(eMCP), 880.0);
}

} // namespace

} // namespace detectorGainFirmwareTest
