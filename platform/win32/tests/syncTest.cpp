#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "criticalSection.h"
#include "lastError.h"
#include "win32Event.h"
#include "win32Semaphore.h"

namespace {

using namespace std::chrono_literals;

// Starts n threads that each wait once; answers how many got through within the pause.
int releasedWaiters(Event& event, int n, std::vector<std::thread>& threads,
                    std::atomic<int>& through) {
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&] {
            if (event.wait(2000) == WAIT_OBJECT_0)
                ++through;
        });
    std::this_thread::sleep_for(50ms); // let them reach the wait
    return through.load();
}

TEST(Event, AutoResetKeepsASignalSetBeforeTheWaitForOneWaiter) {
    Event event(false, false);
    event.set();
    event.set(); // still one signal
    EXPECT_EQ(event.wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.wait(0), WAIT_TIMEOUT);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    Event event(false, false);
    std::vector<std::thread> threads;
    std::atomic<int> through{0};
    EXPECT_EQ(releasedWaiters(event, 3, threads, through), 0);
    for (int expected = 1; expected <= 3; ++expected) {
        event.set();
        for (int i = 0; i < 200 && through.load() < expected; ++i)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms); // time for a second waiter to slip through
        EXPECT_EQ(through.load(), expected);
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(event.isSignalled());
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
    Event event(true, false);
    std::vector<std::thread> threads;
    std::atomic<int> through{0};
    releasedWaiters(event, 3, threads, through);
    event.set();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(through.load(), 3);
    EXPECT_EQ(event.wait(0), WAIT_OBJECT_0);
    event.reset();
    EXPECT_EQ(event.wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(Event(true, true).wait(0), WAIT_OBJECT_0);
}

TEST(Event, TimedWaitTimesOutNoEarlierThanAsked) {
    Event event(false, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.wait(60), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
}

TEST(Semaphore, CountsTakesAndLosesReleasesPastTheMaximum) {
    Semaphore semaphore(1, 3);
    LONG previous = -1;
    EXPECT_TRUE(semaphore.release(2, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(semaphore.count(), 3);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(semaphore.release(1));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(semaphore.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(semaphore.wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(semaphore.wait(20), WAIT_TIMEOUT);
    EXPECT_FALSE(semaphore.release(4)); // all or nothing
    EXPECT_EQ(semaphore.count(), 0);
    EXPECT_FALSE(semaphore.release(0));
    EXPECT_EQ(Semaphore(9, 2).count(), 2);
}

TEST(Semaphore, EveryReleaseWakesOneWaiter) {
    Semaphore semaphore(0, 100);
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            for (int k = 0; k < 25; ++k)
                if (semaphore.wait(5000) == WAIT_OBJECT_0)
                    ++taken;
        });
    for (int i = 0; i < 100; ++i)
        while (!semaphore.release(1))
            std::this_thread::yield();
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(taken.load(), 100);
    EXPECT_EQ(semaphore.count(), 0);
}

TEST(CriticalSection, IsRecursiveForItsOwnerAndExcludesOthers) {
    CriticalSection section;
    CriticalSectionLock outer(section);
    {
        CriticalSectionLock inner(section); // the owner enters again
        bool otherGotIn = true;
        std::thread([&] { otherGotIn = section.tryEnter(); }).join();
        EXPECT_FALSE(otherGotIn);
    }
    int counter = 0;
    std::thread other([&] {
        CriticalSectionLock lock(section);
        ++counter;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(counter, 0); // still held by the outer lock
    section.leave();
    other.join();
    section.enter(); // for the outer lock's release
    EXPECT_EQ(counter, 1);
}

} // namespace
