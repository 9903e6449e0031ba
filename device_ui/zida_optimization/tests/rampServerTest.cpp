// The ramp server class on its own thread over the scripted instrument: a
// client on the test thread (its queue pumped like a message loop) starts
// ramps, receives RampDone there and fetches the results; the server ends
// with its last object, or 50 ms after CloseOptimize, mid-ramp too.
#include <atomic>
#include <chrono>
#include <thread>

#include "classRegistry.h"
#include "executor.h"
#include "rampServer.h"
#include "rampTestSupport.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace rampServerTest {

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr int32_t kLens1 = 77;
constexpr double kMass = 500.0;

class RecordingSink : public ComObjectRoot, public __IRamper {
  public:
    using Interfaces = ComInterfaces<ComInterface<__IRamper>, ComInterface<IDispatch, __IRamper>>;
    HRESULT TestEvent() override {
        ++testEvents;
        return S_OK;
    }
    HRESULT RampDone(int32_t* result, Bstr* message) override {
        results.push_back(*result);
        messages.push_back(message->str());
        thread = std::this_thread::get_id();
        if (onDone)
            onDone();
        return S_OK;
    }
    std::vector<int32_t> results;
    std::vector<std::string> messages;
    std::thread::id thread;
    int testEvents = 0;
    std::function<void()> onDone;
};

// The holder's notice of the server's end.
class EndedSink : public ComObjectRoot, public __IRamperServer {
  public:
    using Interfaces = ComInterfaces<ComInterface<__IRamperServer>>;
    HRESULT ServerEnded() override {
        ++ended;
        thread = std::this_thread::get_id();
        return S_OK;
    }
    int ended = 0;
    std::thread::id thread;
};

class RampServerTest : public RampTest {
  protected:
    RampServerTest() {
        addSetpoint(kLens1, "Lens1", -100, 100, 5.0, 0.1);
        addSetpoint(148, "CollisionEnergy", 0, 100, 7.0);
        instrument->description = {"(S) Polarity", "(A) Experiment Index", "(S) Lens1 label", ""};
        instrument->driver = ComPtr<IUnknown>(static_cast<IBrolDataAccess*>(driver.get()));
        instrument->onFetch = [this] { feed(); };
        RampServer::setGlobalsFactory([this] { return instrument; });
    }
    ~RampServerTest() override {
        ramper.reset();
        EXPECT_TRUE(RampServer::waitUntilEnded(10000));
        RampServer::setGlobalsFactory(nullptr);
        RampServer::setChartPresenterFactory(nullptr);
    }
    void feed() {
        if (!instrument->spectra.empty())
            return;
        const double lens1 = instrument->setpoints[kLens1].value;
        const double centre = std::round(timeOfMass(kMass));
        ScriptedSpectrum s =
            spectrumWithPeaks(centre - 300, 600, {{centre, 2000.0 + 100.0 * lens1}}, 0.0);
        s.metadata = {Variant(int32_t{0}), Variant(int32_t{0}), Variant(lens1), Variant()};
        instrument->spectra.push_back(std::move(s));
    }

    ComPtr<_IRamper> create() {
        ComPtr<_IRamper> object;
        EXPECT_EQ(createInstance(kProgId_IRamper, object), S_OK);
        return object;
    }
    void advise(const ComPtr<_IRamper>& object) {
        ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(object.queryInterface(container), S_OK);
        ComPtr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(__IRamper::iid, point.put()), S_OK);
        uint32_t cookie = 0;
        ASSERT_EQ(point->Advise(static_cast<__IRamper*>(sink.get()), &cookie), S_OK);
    }
    OPTIMIZE_PARAMETERS request(double start = 0, double end = 4, double step = 1) {
        OPTIMIZE_PARAMETERS p;
        p.massTimeDLL = ComPtr<IQvlTskMTCalc>(makeComObject<CQvlTskMTCalc>());
        p.parameterNames = {"Lens1"};
        p.groupParamTitle = "Lens1";
        p.stepStart = start;
        p.stepEnd = end;
        p.stepSize = step;
        p.deltaMass = 1.0;
        p.massList = massList({kMass});
        p.peakType = Height;
        return p;
    }
    int32_t start(OPTIMIZE_PARAMETERS p, int32_t clientType = UIType::NO_UI) {
        int32_t result = 99;
        EXPECT_EQ(ramper->RampParameter(&clientType, &p, &result), S_OK);
        return result;
    }
    // Pumps the client's queue until RampDone came (or 30 s passed).
    bool pumpUntilDone(size_t count = 1) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sink->results.size() < count && std::chrono::steady_clock::now() < until)
            queue->pumpFor(20);
        return sink->results.size() >= count;
    }
    int32_t results(std::vector<OPTIMUM_POINT_LIST>& out, RampArray2D<OPTIMUM_POINT_LIST>& raw) {
        int32_t result = 99;
        EXPECT_EQ(ramper->GetResultData(&out, &raw, &result), S_OK);
        return result;
    }

    std::shared_ptr<QueueExecutor> queue = std::make_shared<QueueExecutor>();
    ExecutorBinding binding{queue};
    ComPtr<NotifyingDriver> driver = makeComObject<NotifyingDriver>();
    ComPtr<RecordingSink> sink = makeComObject<RecordingSink>();
    ComPtr<_IRamper> ramper;
};

TEST_F(RampServerTest, ARampStartsAfterTheCallAndEndsWithOneRampDoneOnTheClientsThread) {
    ramper = create();
    advise(ramper);
    std::atomic<bool> returned{false};
    std::atomic<bool> fedBeforeReturn{false};
    instrument->onFetch = [&] {
        if (!returned)
            fedBeforeReturn = true;
        feed();
    };
    std::vector<OPTIMUM_POINT_LIST> fromHandler;
    RampArray2D<OPTIMUM_POINT_LIST> rawFromHandler;
    int32_t handlerResult = 99;
    sink->onDone = [&] {
        EXPECT_EQ(ramper->GetResultData(&fromHandler, &rawFromHandler, &handlerResult), S_OK);
    };
    EXPECT_EQ(start(request()), 0);
    returned = true;
    ASSERT_TRUE(pumpUntilDone());
    EXPECT_FALSE(fedBeforeReturn);
    EXPECT_EQ(sink->results, (std::vector<int32_t>{0}));
    EXPECT_EQ(sink->messages, (std::vector<std::string>{"Ramp Completed Successfully"}));
    EXPECT_EQ(sink->thread, std::this_thread::get_id());
    EXPECT_EQ(handlerResult, 0);
    ASSERT_EQ(fromHandler.size(), 1u);
    EXPECT_EQ(xValues(fromHandler[0]), (std::vector<float>{4.0f}));
    EXPECT_EQ(rawFromHandler.ubound(1), 0);
    EXPECT_EQ(rawFromHandler.ubound(2), 4);
    queue->pumpFor(200);
    EXPECT_EQ(sink->results.size(), 1u);
    EXPECT_EQ(sink->testEvents, 0);
}

TEST_F(RampServerTest, ANewObjectAndAFailedRampGiveNoResultsAndLeaveTheArraysAlone) {
    ramper = create();
    advise(ramper);
    std::vector<OPTIMUM_POINT_LIST> out(2);
    RampArray2D<OPTIMUM_POINT_LIST> raw;
    raw.redim(0, 0);
    EXPECT_EQ(results(out, raw), -1);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(raw.ubound(2), 0);

    // A successful ramp, then one that fails validation: no data of the first.
    EXPECT_EQ(start(request()), 0);
    ASSERT_TRUE(pumpUntilDone(1));
    EXPECT_EQ(results(out, raw), 0);
    instrument->writes.clear();
    OPTIMIZE_PARAMETERS bad = request();
    bad.massList = massList({-1.0});
    EXPECT_EQ(start(bad), 0);
    ASSERT_TRUE(pumpUntilDone(2));
    EXPECT_EQ(sink->results[1], RampStatusEnum::InvalidMassValue);
    // The refusal's reason reaches the client with its code.
    EXPECT_EQ(sink->messages[1], "Invalid massvalue - should be zero or positive");
    EXPECT_EQ(instrument->writes, (std::vector<std::pair<int32_t, double>>{{148, 7.0}}));
    out.assign(5, OPTIMUM_POINT_LIST{});
    EXPECT_EQ(results(out, raw), -1);
    EXPECT_EQ(out.size(), 5u);
}

TEST_F(RampServerTest, HeightTimesResolutionGivesThreeEntriesAndRawDataForEveryStep) {
    ramper = create();
    advise(ramper);
    OPTIMIZE_PARAMETERS p = request(0, 6, 2);
    p.peakType = ResxHeight;
    EXPECT_EQ(start(p), 0);
    ASSERT_TRUE(pumpUntilDone());
    ASSERT_EQ(sink->results[0], 0) << sink->messages[0];
    std::vector<OPTIMUM_POINT_LIST> out;
    RampArray2D<OPTIMUM_POINT_LIST> raw;
    EXPECT_EQ(results(out, raw), 0);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(raw.ubound(1), 2);
    EXPECT_EQ(raw.ubound(2), 3);
    for (int32_t j = 0; j <= 3; ++j)
        EXPECT_GT(raw(1, j).y, 0) << j;
}

TEST_F(RampServerTest, AFullUiRampTakesThePointTheUserClickedAndAccepted) {
    std::mutex mutex;
    RampChartInput input;
    std::vector<ChartSnapshot> shown;
    RampServer::setChartPresenterFactory([&](RampChartInput in) {
        struct Presenter : RampChartPresenter {
            std::function<void(const ChartSnapshot&)> show;
            void present(const ChartSnapshot& s) override { show(s); }
        };
        auto presenter = std::make_shared<Presenter>();
        input = in;
        // The user clicks at the third point and accepts once the steps are done.
        presenter->show = [&, clicked = false](const ChartSnapshot& s) mutable {
            std::lock_guard lock(mutex);
            shown.push_back(s);
            if (!s.running && s.visible && !clicked) {
                clicked = true;
                input.hotSpot(3.0, 2345.0);
                input.accept();
            }
        };
        return presenter;
    });
    ramper = create();
    advise(ramper);
    EXPECT_EQ(start(request(), UIType::FULL_UI), 0);
    ASSERT_TRUE(pumpUntilDone());
    EXPECT_EQ(sink->results[0], 0);
    std::vector<OPTIMUM_POINT_LIST> out;
    RampArray2D<OPTIMUM_POINT_LIST> raw;
    EXPECT_EQ(results(out, raw), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(xValues(out[0]), (std::vector<float>{2.0f}));
    EXPECT_EQ(out[0].y, 2345);
    ramper.reset(); // the presenter goes with the server, before what it writes to
    ASSERT_TRUE(RampServer::waitUntilEnded(10000));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [](const ChartSnapshot& s) { return s.currentX == "2"; }));
    EXPECT_FALSE(shown.back().visible); // closed at the end of the ramp
}

TEST_F(RampServerTest, AModuleThatCannotStartFailsItsRampNotTheObject) {
    RampServer::setGlobalsFactory([] { return std::shared_ptr<RampInstrument>(); });
    ramper = create();
    ASSERT_TRUE(ramper);
    advise(ramper);
    EXPECT_EQ(start(request()), 0);
    ASSERT_TRUE(pumpUntilDone());
    EXPECT_EQ(sink->results, (std::vector<int32_t>{91}));
    EXPECT_EQ(sink->messages, (std::vector<std::string>{"Object variable or With block variable "
                                                        "not set"}));
    std::vector<OPTIMUM_POINT_LIST> out;
    RampArray2D<OPTIMUM_POINT_LIST> raw;
    EXPECT_EQ(results(out, raw), -1);
    EXPECT_TRUE(instrument->writes.empty());
}

TEST_F(RampServerTest, TheServerEndsWithItsLastObject) {
    ramper = create();
    ComPtr<_IRamper> second = create();
    EXPECT_TRUE(RampServer::running());
    ramper.reset();
    EXPECT_FALSE(RampServer::waitUntilEnded(300));
    bool supported = false;
    Bstr name("Slits Offset");
    EXPECT_EQ(second->IsSupportedGroupParam(&name, &supported), S_OK);
    EXPECT_TRUE(supported);
    second.reset();
    EXPECT_TRUE(RampServer::waitUntilEnded(5000));
    EXPECT_FALSE(RampServer::running());
    // The next object starts a new one.
    ramper = create();
    EXPECT_TRUE(RampServer::running());
}

TEST_F(RampServerTest, CloseOptimizeEndsTheServerMidRampWithoutRampDone) {
    ramper = create();
    advise(ramper);
    std::atomic<int> fetches{0};
    instrument->onFetch = [&] {
        ++fetches;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        feed();
    };
    EXPECT_EQ(start(request(0, 100, 1)), 0);
    while (fetches < 3)
        queue->pumpFor(10);
    Variant answer(int32_t{5});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(ramper->CloseOptimize(&answer), S_OK);
    // It does not wait out the ramp (97 more steps of 20 ms); a second leaves
    // a loaded machine room.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_TRUE(RampServer::waitUntilEnded(5000));
    const int fetched = fetches;
    queue->pumpFor(300);
    EXPECT_TRUE(sink->results.empty());
    EXPECT_EQ(fetches, fetched);
    std::vector<OPTIMUM_POINT_LIST> out;
    RampArray2D<OPTIMUM_POINT_LIST> raw;
    int32_t result = 0;
    EXPECT_EQ(ramper->GetResultData(&out, &raw, &result), RPC_E_DISCONNECTED);
    EXPECT_EQ(ramper->CloseOptimize(&answer), RPC_E_DISCONNECTED);
    EXPECT_EQ(sink->rootAddRef(), 2u); // the server let go of the client's sink
    sink->rootRelease();
}

TEST_F(RampServerTest, CloseOptimizeOfAnIdleServerEndsItTooAndTheProcessGoesOn) {
    ramper = create();
    ComPtr<_IRamper> other = create();
    // The holder of the other object is told, on its own thread, once.
    ComPtr<EndedSink> ended = makeComObject<EndedSink>();
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(other.queryInterface(container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(__IRamperServer::iid, point.put()), S_OK);
    uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<__IRamperServer*>(ended.get()), &cookie), S_OK);
    Variant answer;
    EXPECT_EQ(ramper->CloseOptimize(&answer), S_OK);
    EXPECT_TRUE(RampServer::waitUntilEnded(5000));
    EXPECT_EQ(ended->ended, 0); // posted, not called on the server's thread
    queue->pump();
    EXPECT_EQ(ended->ended, 1);
    EXPECT_EQ(ended->thread, std::this_thread::get_id());
    queue->pumpFor(100);
    EXPECT_EQ(ended->ended, 1);
    bool supported = true;
    Bstr name("Slits Offset");
    EXPECT_EQ(other->IsSupportedGroupParam(&name, &supported), RPC_E_DISCONNECTED);
    other.reset();
    ComPtr<_IRamper> fresh = create();
    EXPECT_TRUE(RampServer::running());
    EXPECT_EQ(fresh->IsSupportedGroupParam(&name, &supported), S_OK);
}

} // namespace

} // namespace rampServerTest

#pragma GCC diagnostic pop
