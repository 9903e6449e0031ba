// The detector gain's baseline procedures, the Lens 2 tune and the
// abundance check's test member end to end: the tunable emulated instrument
// as the plain 4 GHz Q-TOF (a photomultiplier; the preamplifier offset's
// baseline zero at +12 DAC counts; the Lens 2 RF phase best at 126 degrees)
// under the real driver, the ramps through the real ramp server, the tuning
// side's pauses at 0.01. The baseline runs on a tuning object of the test
// itself; the Lens 2 tune and the abundance check through the class
// IAutotune, as the tune panel and a test client drive them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "CTuningAlgorithms.h"
#include "Kestrune.h"
#include "TOFTuneLib.h"
#include "autotuneServer.h"
#include "classRegistry.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "executor.h"
#include "prompt.h"
#include "tuneErrors.h"
#include "tuningInstrument.h"

namespace detectorGainFirmwareTest {

namespace {

using namespace SetpointIndexes;

// The model's baseline line of the high-gain preamplifier offset.
constexpr double kBaselineZero = 12.0;
constexpr double kRampStep = 5.0; // the shipped 4 GHz preamplifier-offset step
constexpr double kBestPhase = 126.0;
constexpr double kTuneSeconds = 300.0;
constexpr double kTuneTransients = 2000.0;
// Sodium formate clusters Na(HCOONa)n+ of the emulated calibrant, n = 9,
// 13, 17, on the quadrupole's mass grid (each within the ramps' window of 10).
constexpr double kCalibrants[] = {635, 907, 1179};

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
    static void SetUpTestSuite() {
        instrument_ = new TuningInstrument(TuningInstrumentOptions::tunable("R4802A"));
        if (!instrument_->start(&why_)) {
            delete instrument_;
            instrument_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        AutotuneServer::waitUntilAllEnded(10000);
        delete instrument_;
        instrument_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(instrument_, nullptr) << why_;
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

    std::shared_ptr<QueueExecutor> queue_ = std::make_shared<QueueExecutor>();
    ExecutorBinding binding_{queue_};
    static TuningInstrument* instrument_;
    static std::string why_;
};

TuningInstrument* DetectorGainFirmwareTest::instrument_ = nullptr;
std::string DetectorGainFirmwareTest::why_;

TEST_F(DetectorGainFirmwareTest, TheBaselineLineWithTheBeamOffAndTheOffsetJustAboveItsZero) {
    const double pmt = instrument_->setpointValue(ePMT);
    TestHost host;
    CTuningAlgorithms tuning(host);
    try {
        tuning.InitializeAutotuneLogFiles();
        BaselineLinearCurveFitData fit;
        tuning.CalculateBaselineLinearCurveFitData(922.0, fit);
        // The line falls with the offset and crosses zero where the model
        // does. (Its slope, in counts per transient of a spectrum point,
        // comes out five times the model's level of one digitizer sample.)
        EXPECT_LT(fit.slope, 0.0);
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
            EXPECT_NEAR(result.lens2RFPhase, kBestPhase, 18.0);
            // The emulated RF voltage's response is gated by its enable word,
            // which the driver sends as -1 for True and the instrument reads as
            // off: the RF values are recorded, but no optimum of the model's
            // lies behind them.
            ASSERT_EQ(result.lens2RFValues.size(), 3u);
            for (const double v : result.lens2RFValues) {
                EXPECT_GE(v, 0.0);
                EXPECT_LE(v, 500.0); // the setpoint's limits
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
    try {
        tuning.InitializeAutotuneLogFiles();
        const int32_t a = tuning.check_abundance(634.876033, 0.6, 5000, 300000, 50);
        EXPECT_GE(a, kTuneTransients / 10'000 * 5000);
        EXPECT_LE(a, kTuneTransients / 10'000 * 300000);
    } catch (const VbError& e) {
        FAIL() << e.number() << " " << e.description();
    }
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

} // namespace

} // namespace detectorGainFirmwareTest
