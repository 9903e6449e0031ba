// The ramp server on the tuning instrument (the real driver on the READY
// emulated board with a known mass law): a client on the test thread ramps
// the tune transients setpoint over five steps, as the tuning side's
// clients do, through the class IRamper and its RampDone. The board's
// heights grow with the transients, so the optimum is the last step; every
// step passed its read-back test. With the window the finished chart is
// saved as a screenshot.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "connectionPoint.h"
#include "executor.h"
#include "qtExecutor.h"
#include "rampServer.h"
#include "rampTypes.h"
#include "screenshot.h"
#include "shell/TuneGlobals.h"
#include "support/tuningInstrument.h"
#include "tempFolder.h"
#include "tof_optimize_ui.h"

namespace rampServerFirmwareTest {

namespace {

constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;
constexpr int kRampSeconds = 100;
// The method's mass range.
constexpr double kMethodLowMz = 100.0;
constexpr double kMethodHighMz = 1700.0;

class DoneSink : public ComObjectRoot, public __IRamper {
  public:
    using Interfaces = ComInterfaces<ComInterface<__IRamper>, ComInterface<IDispatch, __IRamper>>;
    HRESULT TestEvent() override { return S_OK; }
    HRESULT RampDone(int32_t* result, Bstr* message) override {
        results.push_back(*result);
        messages.push_back(message->str());
        if (onDone)
            onDone();
        return S_OK;
    }
    std::vector<int32_t> results;
    std::vector<std::string> messages;
    std::function<void()> onDone;
};

class RampServerFirmwareTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        TuningInstrumentOptions options;
        options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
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
    }
    static void TearDownTestSuite() {
        RampServer::waitUntilEnded(10000);
        delete instrument_;
        instrument_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(instrument_, nullptr) << why_;
        ASSERT_TRUE(why_.empty()) << why_;
    }

    // The ramp request of the tune transients, measuring the board's first
    // calibrant of the default list.
    OPTIMIZE_PARAMETERS transientsRamp() {
        ComPtr<IQvlMSSetpoints> setpoints;
        EXPECT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
        Bstr name;
        EXPECT_EQ(setpoints->SetpointName(SetpointIndexes::eNumTransTune, &name), S_OK);
        Variant value;
        EXPECT_EQ(setpoints->get_SetpointValue(SetpointIndexes::eNumTransTune, 0, 0, &value), S_OK);
        // Five steps up to the current value, a fifth of it apart.
        const double current = CDbl(value).valueOr(0.0);
        double resolution = 1.0;
        setpoints->SetpointResolution(SetpointIndexes::eNumTransTune, &resolution);
        step_ = std::max(resolution, std::round(current / 5.0));
        start_ = current - 4 * step_;
        OPTIMIZE_PARAMETERS p;
        ComPtr<_TuneGlobals> tune;
        EXPECT_EQ(createInstance(CLSID_TuneGlobals, tune), S_OK);
        EXPECT_EQ(tune->GetCurrentCalibrationObjFromDD(p.massTimeDLL.put()), S_OK);
        p.parameterNames = {name.str()};
        p.groupParamTitle = name.str();
        p.stepStart = start_;
        p.stepEnd = start_ + 4 * step_;
        p.stepSize = step_;
        p.deltaMass = 1.0;
        p.percentT = 0.0;
        p.settlingTime = 0;
        // The first calibrant inside the method's mass range (no signal outside).
        const std::vector<double> masses =
            makeComObject<TuneGlobals>()->getDefaultMassList("ESI", "Positive");
        const auto inside = std::find_if(masses.begin(), masses.end(), [](double m) {
            return m > kMethodLowMz && m < kMethodHighMz;
        });
        EXPECT_NE(inside, masses.end());
        SafeArray list = SafeArray::vector(VT_R8, 1);
        list.data<double>()[0] = inside == masses.end() ? 322.0481 : *inside;
        p.massList = Variant(std::move(list));
        p.peakType = PeakFeatureToOptimizeEnum::Height;
        p.ptsTosmooth = 1;
        return p;
    }
    // Creates the object, advises the sink and starts the ramp.
    ComPtr<_IRamper> startRamp(int32_t clientType) {
        ComPtr<_IRamper> ramper;
        EXPECT_EQ(createInstance(kProgId_IRamper, ramper), S_OK);
        ComPtr<IConnectionPointContainer> container;
        EXPECT_EQ(ramper.queryInterface(container), S_OK);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(__IRamper::iid, point.put()), S_OK);
        uint32_t cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<__IRamper*>(sink_.get()), &cookie), S_OK);
        OPTIMIZE_PARAMETERS request = transientsRamp();
        int32_t started = -1;
        EXPECT_EQ(ramper->RampParameter(&clientType, &request, &started), S_OK);
        EXPECT_EQ(started, 0);
        return ramper;
    }
    // The ramp logs of the tune folder, for a failure's message.
    static std::string rampLogs() {
        std::string text;
        const std::filesystem::path folder =
            std::filesystem::path(instrument_->tuneFolder()) / "Logfiles";
        if (!std::filesystem::exists(folder))
            return text;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind("RampLog_", 0) == 0)
                text += readWholeFile(entry.path().string());
        return text;
    }
    void expectRisingToTheLastStep(const ComPtr<_IRamper>& ramper) {
        ASSERT_EQ(sink_->results.size(), 1u);
        ASSERT_EQ(sink_->results[0], 0) << sink_->messages[0] << "\n" << rampLogs();
        std::vector<OPTIMUM_POINT_LIST> optimum;
        RampArray2D<OPTIMUM_POINT_LIST> raw;
        int32_t fetched = -1;
        ASSERT_EQ(ramper->GetResultData(&optimum, &raw, &fetched), S_OK);
        ASSERT_EQ(fetched, 0);
        ASSERT_EQ(raw.ubound(2), 4);
        std::vector<int32_t> heights;
        for (int32_t j = 0; j <= 4; ++j) {
            // Each step was measured on a spectrum whose read-back showed its value.
            EXPECT_EQ(xValues(raw(0, j)),
                      (std::vector<float>{static_cast<float>(start_ + j * step_)}))
                << j;
            heights.push_back(raw(0, j).y);
        }
        for (size_t j = 1; j < heights.size(); ++j)
            EXPECT_GT(heights[j], heights[j - 1]) << j;
        ASSERT_EQ(optimum.size(), 1u);
        EXPECT_EQ(xValues(optimum[0]),
                  (std::vector<float>{static_cast<float>(start_ + 4 * step_)}));
    }

    static TuningInstrument* instrument_;
    static std::string why_;
    double start_ = 0.0;
    double step_ = 0.0;
    ComPtr<DoneSink> sink_ = makeComObject<DoneSink>();
};

TuningInstrument* RampServerFirmwareTest::instrument_ = nullptr;
std::string RampServerFirmwareTest::why_;

TEST_F(RampServerFirmwareTest, ATransientsRampWithoutAWindowPutsTheOptimumAtTheLastStep) {
    const auto queue = std::make_shared<QueueExecutor>();
    const ExecutorBinding binding(queue);
    ComPtr<_IRamper> ramper = startRamp(UIType::NO_UI);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kRampSeconds);
    while (sink_->results.empty() && std::chrono::steady_clock::now() < until)
        queue->pumpFor(50);
    expectRisingToTheLastStep(ramper);
}

TEST_F(RampServerFirmwareTest, ATransientsRampWithItsWindowShowsTheFinishedChart) {
    useOffscreenPlatform();
    static int argc = 1;
    static char name[] = "e2e_tests";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    installQtRampChartView();
    const ExecutorBinding binding(std::make_shared<QtExecutor>());
    ComPtr<_IRamper> ramper = startRamp(UIType::PARTIAL_UI);
    // The finished chart stays up for a second before the run closes it.
    std::string shot;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = dynamic_cast<tof_optimize_ui*>(w);
            if (window && shot.empty() && window->isVisible() &&
                window->messageLabel()->text() == "Done")
                shot = saveScreenshot(*window, "ramp-transients-partial",
                                      screenshotFolder(QTOF_SCREENSHOT_DIR));
        }
    });
    watch.start(50);
    QEventLoop events;
    sink_->onDone = [&] { events.quit(); };
    QTimer::singleShot(kRampSeconds * 1000, &events, [&] { events.quit(); });
    events.exec();
    expectRisingToTheLastStep(ramper);
    EXPECT_FALSE(shot.empty());
    ramper.reset();
    // The server and its window go before the application.
    while (RampServer::running())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
    RampServer::setChartPresenterFactory(nullptr);
}

} // namespace

} // namespace rampServerFirmwareTest

#undef QT_NO_KEYWORDS
