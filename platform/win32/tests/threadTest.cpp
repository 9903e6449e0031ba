#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <thread>

#include "win32Event.h"
#include "win32Thread.h"

namespace {

TEST(Thread, JoinTimesOutWhileTheBodyRunsAndSucceedsOnceItEnds) {
    Event release(true, false);
    Thread thread;
    std::atomic<bool> finished{false};
    ASSERT_TRUE(thread.start("worker", [&] {
        release.wait(INFINITE);
        finished = true;
    }));
    EXPECT_FALSE(thread.start("again", [] {}));
    EXPECT_FALSE(thread.join(30));
    EXPECT_TRUE(thread.running());
    release.set();
    EXPECT_TRUE(thread.join(5000));
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(thread.running());
    EXPECT_TRUE(thread.join(0)); // nothing left to join
}

TEST(Thread, LoweringThePriorityReachesTheSystem) {
    Event release(true, false);
    std::atomic<int> niceSeen{-100};
    Thread thread;
    Event lowered(true, false);
    ASSERT_TRUE(thread.start(
        "lowPriority",
        [&] {
            lowered.wait(INFINITE);
            niceSeen = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            release.wait(INFINITE);
        },
        ThreadPriority::Normal));
    // Raising needs privileges (best effort); lowering is always allowed.
    EXPECT_TRUE(thread.setPriority(ThreadPriority::BelowNormal) ||
                getpriority(PRIO_PROCESS, 0) > 5);
    EXPECT_EQ(thread.priority(), ThreadPriority::BelowNormal);
    lowered.set();
    release.set();
    ASSERT_TRUE(thread.join(5000));
    EXPECT_GE(niceSeen.load(), 5);
}

} // namespace
