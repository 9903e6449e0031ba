// The server contexts: one thread per object, its module values its own;
// calls from other threads run there and bring their errors back; sinks
// advised on the context's thread are called at once, others get each
// status posted in order; a trigger during a run waits for the run; a
// release inside a status handler does not end the tune, and after the
// final status and the last release the thread is gone. A context's ended
// notice runs on its thread once its loop is over, never once cleared; the
// object's holders hear nothing when they let it go themselves.
#include <atomic>
#include <thread>

#include "server/autotuneContext.h"
#include "server/autotuneServerState.h"

#include "autotuneTestSupport.h"
#include "scriptedTuning.h"

namespace {

using namespace AUTOTUNE_TYPES;

class AutotuneContextTest : public AutotuneTest {};

TEST_F(AutotuneContextTest, AModuleValueSetThroughOneObjectIsUnseenByAnother) {
    ComPtr<_IAutotune> a = create();
    ComPtr<_IAutotune> b = create();
    EXPECT_EQ(AutotuneServer::running(), 2);
    QuadLens2RFParams params;
    typeLens2TuneResult result;
    result.masses = {118.09};
    result.completed = true;
    bool rf = true, ok = false;
    ASSERT_EQ(a->SetLens2Info(&params, &result, &rf, &ok), S_OK);
    typeLens2TuneResult fromB;
    ASSERT_EQ(b->GetLens2Results(&fromB, &ok), S_OK);
    EXPECT_EQ(fromB, typeLens2TuneResult{});
    typeLens2TuneResult fromA;
    ASSERT_EQ(a->GetLens2Results(&fromA, &ok), S_OK);
    EXPECT_EQ(fromA, result);
}

TEST_F(AutotuneContextTest, ACallsErrorComesBackToTheCallersThread) {
    // A preference the server reads is missing: the reader's error.
    setPreference("ShowSpectralFeedInAutotune", std::nullopt);
    ComPtr<_IAutotune> autotune = create();
    const VbError e = errorOf(start(autotune, AUTOTUNE_TYPES::AUTO_MASSCALIBRATE));
    EXPECT_EQ(e.number(), -904);
    EXPECT_NE(e.description().find("ShowSpectralFeedInAutotune"), std::string::npos);
}

TEST_F(AutotuneContextTest, ASinkOfTheContextsThreadIsCalledAtOnceOthersGetPostsInOrder) {
    ComPtr<RecordingStatusSink> local = makeComObject<RecordingStatusSink>();
    std::atomic<bool> seenAtOnce{false};
    std::thread::id tuneThread;
    ComPtr<_IAutotune> autotune;
    ScopedScriptedTuning tuning({{"runStandardtune", [&](ScriptedTuning& t) {
                                      tuneThread = std::this_thread::get_id();
                                      advise(autotune, local);
                                      t.reportStatus(65);
                                      seenAtOnce = local->codes() == std::vector<int32_t>{65};
                                      for (int32_t code = 67; code < 77; ++code)
                                          t.reportStatus(code);
                                  }}});
    autotune = create();
    advise(autotune, sink);
    ASSERT_EQ(start(autotune, AUTO_STANDARD), S_OK);
    ASSERT_TRUE(runUntilFinal(sink));
    autotune.reset();
    ASSERT_TRUE(allEnded());
    EXPECT_TRUE(seenAtOnce);
    ASSERT_FALSE(local->statuses().empty());
    EXPECT_EQ(local->statuses()[0].thread, tuneThread);
    EXPECT_NE(tuneThread, std::this_thread::get_id());
    const std::vector<int32_t> expected = {65, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 0};
    EXPECT_EQ(sink->codes(), expected);
    EXPECT_EQ(local->codes(), expected);
    for (const SeenStatus& s : sink->statuses())
        EXPECT_EQ(s.thread, std::this_thread::get_id());
}

TEST_F(AutotuneContextTest, AReleaseInsideAStatusHandlerDoesNotEndTheTune) {
    ComPtr<_IAutotune> autotune;
    sink->onStatus = [&](int32_t code) {
        if (code == 65)
            autotune.reset(); // the client's only reference, inside its handler
    };
    ScopedScriptedTuning tuning({{"runStandardtune", [](ScriptedTuning& t) {
                                      t.reportStatus(65);
                                      // Time for the client to let go meanwhile.
                                      for (int i = 0; i < 20; ++i)
                                          tunePumpingPause(100);
                                      t.reportStatus(66);
                                  }}});
    autotune = create();
    advise(autotune, sink);
    ASSERT_EQ(start(autotune, AUTO_STANDARD), S_OK);
    ASSERT_TRUE(runUntilFinal(sink));
    EXPECT_EQ(sink->codes(), (std::vector<int32_t>{65, 66, 0}));
    EXPECT_FALSE(autotune);
    // The final status and the last release: the thread is gone.
    EXPECT_TRUE(AutotuneServer::waitUntilAllEnded(10000));
    EXPECT_EQ(AutotuneServer::running(), 0);
}

TEST_F(AutotuneContextTest, ATriggerDuringARunWaitsForTheRunToEnd) {
    ComPtr<_IAutotune> autotune;
    std::atomic<bool> secondStarted{false};
    std::atomic<bool> standardRunning{false};
    std::atomic<bool> overlapped{false};
    ScopedScriptedTuning tuning({{"runStandardtune",
                                  [&](ScriptedTuning& t) {
                                      standardRunning = true;
                                      t.reportStatus(65);
                                      // The client's second start arrives during these waits, and
                                      // its timer fires during them too.
                                      for (int i = 0; i < 100 && !secondStarted; ++i)
                                          tunePumpingPause(100);
                                      for (int i = 0; i < 30; ++i)
                                          tunePumpingPause(100);
                                      t.reportStatus(66);
                                      standardRunning = false;
                                  }},
                                 {"runQuicktune", [&](ScriptedTuning& t) {
                                      overlapped = overlapped || standardRunning;
                                      t.reportStatus(89);
                                  }}});
    autotune = create();
    advise(autotune, sink);
    sink->onStatus = [&](int32_t code) {
        if (code == 65) {
            EXPECT_EQ(start(autotune, AUTO_QUICK), S_OK);
            secondStarted = true;
        }
    };
    ASSERT_EQ(start(autotune, AUTO_STANDARD), S_OK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sink->codes().size() < 5 && std::chrono::steady_clock::now() < until) {
        queue->pumpFor(2);
        if (sink->codes().empty())
            time_.advance(10);
    }
    EXPECT_EQ(sink->codes(), (std::vector<int32_t>{65, 66, 0, 89, 0}));
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(tuning.calls().size(), 2u);
}

class RecordingEndedSink : public ComObjectRoot, public __IAutotuneServer {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__IAutotuneServer>, ComInterface<IDispatch, __IAutotuneServer>>;
    HRESULT ServerEnded() override {
        ++ended;
        return S_OK;
    }
    std::atomic<int> ended{0};
};

TEST_F(AutotuneContextTest, AnEndedContextRunsItsNoticeOnItsThreadOnce) {
    const auto context = AutotuneContext::start(
        [](AutotuneContext&) { return std::unique_ptr<AutotuneServerState>(); });
    ASSERT_EQ(context->failure().number(), 0);
    std::atomic<int> notices{0};
    std::atomic<bool> onContextThread{false};
    context->setEndedNotice([&] {
        ++notices;
        onContextThread = context->onThread();
    });
    context->endAndWait();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(onContextThread);
}

TEST_F(AutotuneContextTest, AClearedNoticeIsNotRun) {
    const auto context = AutotuneContext::start(
        [](AutotuneContext&) { return std::unique_ptr<AutotuneServerState>(); });
    std::atomic<int> notices{0};
    context->setEndedNotice([&] { ++notices; });
    context->setEndedNotice(nullptr);
    context->endAndWait();
    EXPECT_EQ(notices, 0);
}

TEST_F(AutotuneContextTest, AHolderThatLetsTheObjectGoIsNotToldTheServerEnded) {
    ComPtr<_IAutotune> autotune = create();
    ComPtr<RecordingEndedSink> ended = makeComObject<RecordingEndedSink>();
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(autotune.queryInterface(container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(__IAutotuneServer::iid, point.put()), S_OK);
    uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<__IAutotuneServer*>(ended.get()), &cookie), S_OK);
    point.reset();
    container.reset();
    autotune.reset();
    ASSERT_TRUE(allEnded());
    queue->pumpFor(50);
    EXPECT_EQ(ended->ended, 0);
}

} // namespace
