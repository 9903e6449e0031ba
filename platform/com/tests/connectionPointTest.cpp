#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "comObject.h"
#include "connectionPoint.h"
#include "executor.h"

namespace {

struct ITickSink : IUnknown {
    static constexpr IID iid = makeGuid("{0E6F3C41-9A27-4D55-B1E8-3A2C6F9B7301}");
    virtual HRESULT Tick(int n) = 0;
};

struct IOtherSink : IUnknown {
    static constexpr IID iid = makeGuid("{0E6F3C41-9A27-4D55-B1E8-3A2C6F9B7302}");
};

// The raising object: one connection point over its own lock.
class CTicker : public ComObjectRoot, public IConnectionPointContainer {
  public:
    using Interfaces = ComInterfaces<ComInterface<IConnectionPointContainer>>;
    CTicker() : ticks(static_cast<IConnectionPointContainer&>(*this), objectLock()) {}
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, ticks);
    }
    HRESULT raise(int n) {
        return ticks.raise([n](ITickSink& sink) { return sink.Tick(n); });
    }
    ConnectionPoint<ITickSink> ticks;
};

struct Call {
    int sink;
    int n;
    std::thread::id thread;
};

// Records every call in one shared log; may answer a code or raise again.
class CTickSink : public ComObjectRoot, public ITickSink {
  public:
    using Interfaces = ComInterfaces<ComInterface<ITickSink>>;
    CTickSink(int id, std::vector<Call>* log, std::mutex* logMutex)
        : id_(id), log_(log), logMutex_(logMutex) {}
    HRESULT Tick(int n) override {
        {
            std::lock_guard lock(*logMutex_);
            log_->push_back({id_, n, std::this_thread::get_id()});
        }
        if (reRaise && n > 0)
            reRaise->raise(n - 1);
        return answer;
    }
    HRESULT answer = S_OK;
    CTicker* reRaise = nullptr;

  private:
    int id_;
    std::vector<Call>* log_;
    std::mutex* logMutex_;
};

class CNoTickSink : public ComObjectRoot, public IOtherSink {
  public:
    using Interfaces = ComInterfaces<ComInterface<IOtherSink>>;
};

class ConnectionPointTest : public ::testing::Test {
  protected:
    ComPtr<CTickSink> sink(int id) { return makeComObject<CTickSink>(id, &log, &logMutex); }
    uint32_t advise(const ComPtr<CTickSink>& s) {
        uint32_t cookie = 0;
        EXPECT_EQ(ticker->ticks.Advise(s->rootIdentity(), &cookie), S_OK);
        return cookie;
    }
    std::vector<Call> calls() {
        std::lock_guard lock(logMutex);
        return log;
    }
    std::vector<int> sinksCalled() {
        std::vector<int> ids;
        for (const Call& c : calls())
            ids.push_back(c.sink);
        return ids;
    }

    std::mutex logMutex;
    std::vector<Call> log;
    ComPtr<CTicker> ticker = makeComObject<CTicker>();
};

TEST_F(ConnectionPointTest, CookiesFollowTheFirstFreeSlotAndTheListDoubles) {
    auto s1 = sink(1), s2 = sink(2), s3 = sink(3), s4 = sink(4), s5 = sink(5), again = sink(6);
    EXPECT_EQ(ticker->ticks.slotCount(), 0u);
    EXPECT_EQ(advise(s1), 1u);
    EXPECT_EQ(ticker->ticks.slotCount(), kFirstConnectionSlots);
    EXPECT_EQ(advise(s2), 2u);
    EXPECT_EQ(advise(s3), 3u);
    EXPECT_EQ(ticker->ticks.Unadvise(2), S_OK);
    EXPECT_EQ(ticker->raise(7), S_OK);
    EXPECT_EQ(sinksCalled(), (std::vector<int>{1, 3}));
    EXPECT_EQ(advise(again), 2u);
    EXPECT_EQ(advise(s4), 4u);
    EXPECT_EQ(advise(s5), 5u);
    EXPECT_EQ(ticker->ticks.slotCount(), 8u);
}

TEST_F(ConnectionPointTest, RaiseAnswersTheLastSinksResultAndGoesOnAfterAFailure) {
    EXPECT_EQ(ticker->raise(1), S_OK); // nobody to call
    auto failing = sink(1), last = sink(2);
    failing->answer = E_FAIL;
    last->answer = S_FALSE;
    advise(failing);
    advise(last);
    EXPECT_EQ(ticker->raise(1), S_FALSE);
    EXPECT_EQ(sinksCalled(), (std::vector<int>{1, 2}));
    ticker->ticks.Unadvise(2);
    EXPECT_EQ(ticker->raise(1), E_FAIL);
}

TEST_F(ConnectionPointTest, AdviseAndUnadviseRefuseWhatTheyCannotTake) {
    uint32_t cookie = 99;
    EXPECT_EQ(ticker->ticks.Advise(nullptr, &cookie), E_POINTER);
    auto s = sink(1);
    EXPECT_EQ(ticker->ticks.Advise(s->rootIdentity(), nullptr), E_POINTER);
    ComPtr<CNoTickSink> wrong = makeComObject<CNoTickSink>();
    EXPECT_EQ(ticker->ticks.Advise(wrong->rootIdentity(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(ticker->ticks.Unadvise(1), CONNECT_E_NOCONNECTION);
    cookie = advise(s);
    EXPECT_EQ(ticker->ticks.Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(ticker->ticks.Unadvise(5), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(ticker->ticks.Unadvise(cookie), S_OK);
    EXPECT_EQ(ticker->ticks.Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

TEST_F(ConnectionPointTest, ContainerFindsItsPointAndThePointSharesItsOwnersCount) {
    IConnectionPoint* point = nullptr;
    IConnectionPointContainer* container = ticker.get();
    EXPECT_EQ(container->FindConnectionPoint(IOtherSink::iid, &point), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point, nullptr);
    ASSERT_EQ(container->FindConnectionPoint(ITickSink::iid, &point), S_OK);
    IID iid;
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, ITickSink::iid);
    IConnectionPointContainer* back = nullptr;
    EXPECT_EQ(point->GetConnectionPointContainer(&back), S_OK);
    EXPECT_EQ(back, container);
    back->Release();
    EXPECT_EQ(point->AddRef(), 3u); // the test's ticker, the found point and this one
    point->Release();
    point->Release();
}

TEST_F(ConnectionPointTest, OnTheOwnersThreadASinkRunsAtOnceAndMayRaiseAgain) {
    auto owner = std::make_shared<QueueExecutor>();
    ExecutorBinding binding(owner);
    auto s = sink(1);
    s->reRaise = ticker.get();
    advise(s);
    EXPECT_EQ(ticker->raise(2), S_OK);
    const std::vector<Call> seen = calls();
    ASSERT_EQ(seen.size(), 3u); // 2, then the nested 1 and 0, all before the raise returned
    EXPECT_EQ(seen[0].n, 2);
    EXPECT_EQ(seen[2].n, 0);
    EXPECT_EQ(owner->pump(), 0u);
}

TEST_F(ConnectionPointTest, FromAnotherThreadASinkRunsWhenItsOwnerPumps) {
    auto owner = std::make_shared<QueueExecutor>();
    ExecutorBinding binding(owner);
    auto s = sink(1);
    advise(s);
    HRESULT raised = E_FAIL;
    std::thread([&] { raised = ticker->raise(5); }).join();
    EXPECT_EQ(raised, S_OK);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(owner->pump(), 1u);
    const std::vector<Call> seen = calls();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].n, 5);
    EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
}

TEST_F(ConnectionPointTest, ARaiserReturnsWhileTheSinksOwnerIsBlockedOnIt) {
    auto owner = std::make_shared<QueueExecutor>();
    ExecutorBinding binding(owner);
    auto s = sink(1);
    advise(s);
    // The owner's thread waits for the raising thread to finish, as a caller
    // blocked inside a call to the raising object would.
    auto raiser = std::async(std::launch::async, [&] { return ticker->raise(3); });
    ASSERT_EQ(raiser.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(raiser.get(), S_OK);
    EXPECT_EQ(owner->pumpFor(1000), 1u);
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(ConnectionPointTest, APostedCallOfAnUnadvisedSinkIsSkipped) {
    auto owner = std::make_shared<QueueExecutor>();
    ExecutorBinding binding(owner);
    auto s = sink(1);
    const uint32_t cookie = advise(s);
    std::thread([&] { ticker->raise(1); }).join();
    EXPECT_EQ(ticker->ticks.Unadvise(cookie), S_OK);
    EXPECT_EQ(owner->pump(), 1u);
    EXPECT_TRUE(calls().empty());
}

TEST_F(ConnectionPointTest, ASinkOfAnExecutorThreadIsCalledOnThatThread) {
    auto executor = ThreadExecutor::start("sinkThread");
    auto s = sink(1);
    std::promise<void> advised;
    executor->post([&] {
        advise(s);
        advised.set_value();
    });
    advised.get_future().wait();
    EXPECT_EQ(ticker->raise(4), S_OK);
    std::promise<void> drained;
    executor->post([&] { drained.set_value(); });
    drained.get_future().wait();
    const std::vector<Call> seen = calls();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].thread, executor->threadId());
}

TEST_F(ConnectionPointTest, ASinkWhoseExecutorHasGoneIsDisconnected) {
    auto s = sink(1);
    {
        auto owner = std::make_shared<QueueExecutor>();
        ExecutorBinding binding(owner);
        advise(s);
    }
    EXPECT_EQ(ticker->raise(1), RPC_E_DISCONNECTED);
    EXPECT_TRUE(calls().empty());
}

TEST_F(ConnectionPointTest, ASinkAdvisedWithoutAnExecutorIsCalledOnTheRaisersThread) {
    auto s = sink(1);
    std::thread([&] { advise(s); }).join();
    std::thread::id raiser;
    std::thread([&] {
        raiser = std::this_thread::get_id();
        ticker->raise(1);
    }).join();
    const std::vector<Call> seen = calls();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].thread, raiser);
}

TEST_F(ConnectionPointTest, ManyThreadsRaiseWhileSinksComeAndGo) {
    auto owner = std::make_shared<QueueExecutor>();
    ExecutorBinding binding(owner);
    auto kept = sink(1);
    advise(kept);
    std::atomic<bool> done{false};
    std::vector<std::thread> raisers;
    for (int t = 0; t < 4; ++t)
        raisers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                ticker->raise(i);
        });
    std::thread churn([&] {
        auto passing = sink(2);
        while (!done.load()) {
            uint32_t cookie = 0;
            if (SUCCEEDED(ticker->ticks.Advise(passing->rootIdentity(), &cookie)))
                ticker->ticks.Unadvise(cookie);
        }
    });
    for (auto& r : raisers)
        r.join();
    done = true;
    churn.join();
    owner->pump();
    size_t keptCalls = 0;
    for (const Call& c : calls())
        keptCalls += c.sink == 1;
    EXPECT_EQ(keptCalls, 800u);
}

TEST(ThreadExecutor, StopsWhenItsLastReferenceGoesInsideItsOwnTask) {
    auto executor = ThreadExecutor::start("selfRelease");
    std::weak_ptr<ThreadExecutor> weak = executor;
    std::promise<void> mainReleased;
    std::shared_future<void> released = mainReleased.get_future().share();
    executor->post([held = executor, released]() mutable {
        released.wait();
        held.reset(); // the last reference: the executor ends on its own thread
    });
    executor.reset();
    mainReleased.set_value();
    for (int i = 0; i < 5000 && !weak.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(weak.expired());
}

TEST(ThreadExecutor, ATaskPumpsItsOwnQueueAndNoOtherThreadCan) {
    auto executor = ThreadExecutor::start("selfPump");
    EXPECT_EQ(executor->runPending(0), 0u); // not the executor's thread
    std::promise<std::vector<int>> result;
    executor->post([&] {
        std::vector<int> order;
        executor->post([&] { order.push_back(2); });
        executor->post([&] { order.push_back(3); });
        order.push_back(1);
        const size_t ran = executor->runPending(1000);
        order.push_back(static_cast<int>(ran) * 10);
        result.set_value(order);
    });
    EXPECT_EQ(result.get_future().get(), (std::vector<int>{1, 2, 3, 20}));
}

TEST(ThreadExecutor, TakesNoTasksAfterStop) {
    auto executor = ThreadExecutor::start("stopped");
    executor->stop();
    EXPECT_FALSE(executor->post([] {}));
    QueueExecutor queue;
    queue.close();
    EXPECT_FALSE(queue.post([] {}));
}

} // namespace
