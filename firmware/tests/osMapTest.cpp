#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "osMap.h"
#include "settings.h"
#include "testIpc.h"
#include "traceMark.h"
#include "waitScale.h"

namespace osMapTest {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(Semaphores, ZeroTimeoutFailsAtOnce) {
    const SEM_ID sem = semCCreate(0, 0);
    double took = 0.0;
    std::string out = captureStdout([&] {
        const auto start = Clock::now();
        EXPECT_EQ(semTake(sem, NO_WAIT), -1);
        took = secondsSince(start);
    });
    EXPECT_LT(took, 0.016); // below one tick: no wait at all
    EXPECT_EQ(out, "");     // no message for a zero timeout
    semGive(sem);
    EXPECT_EQ(semTake(sem, NO_WAIT), 1);
}

TEST(Semaphores, TimedTakeWaitsAboutTheGivenTicksOfTheServersTime) {
    const ScopedWaitScale scale(kMeasuredWaits);
    const SEM_ID sem = semCCreate(0, 0);
    const double start = linuxTime();
    const auto realStart = Clock::now();
    // Five of the server's seconds: half a real second, against five unscaled,
    // leaves a loaded machine a real second of late wake-up.
    std::string out = captureStdout([&] { EXPECT_EQ(semTake(sem, 300), -1); });
    const double waited = linuxTime() - start;
    EXPECT_GT(waited, 4.95);
    EXPECT_LT(waited, atMostServerSeconds(5.0));
    EXPECT_LT(secondsSince(realStart), 0.5 + 1.0) << "the wait follows the scale";
    EXPECT_NE(out.find("semTake(" + std::to_string(sem) + "):  returning error"),
              std::string::npos);
}

TEST(Semaphores, TimedTakeSucceedsWhenGivenMeanwhile) {
    const SEM_ID sem = semCCreate(0, 0);
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        semGive(sem);
    });
    const auto start = Clock::now();
    EXPECT_EQ(semTake(sem, 120), 1);
    EXPECT_LT(secondsSince(start), 1.0);
    giver.join();
}

TEST(Semaphores, UnlimitedTakeBlocksUntilGiven) {
    const SEM_ID sem = semCCreate(0, 0);
    std::atomic<bool> taken{false};
    std::thread taker([&] {
        semTake(sem, WAIT_FOREVER);
        taken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(taken);
    semGive(sem);
    taker.join();
    EXPECT_TRUE(taken);
}

// The counts live in the process: a lock taken and given from several
// threads at once, and events given by producers and taken by waiting
// consumers, must neither lose nor invent a count.
TEST(Semaphores, ConcurrentTakesAndGivesKeepTheCount) {
    const SEM_ID lock = semCCreate(0, 1);
    const SEM_ID events = semCCreate(0, 0);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20'000;
    // The producers may run all their gives before a consumer runs (a loaded
    // machine): together they stay below the system's largest count, 32,767.
    constexpr int kEventRounds = 10'000;
    long guarded = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_EQ(semTake(lock, WAIT_FOREVER), 1);
                ++guarded;
                ASSERT_EQ(semGive(lock), 1);
            }
        });
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEventRounds; ++i)
                ASSERT_EQ(semTake(events, WAIT_FOREVER), 1);
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kEventRounds; ++i)
                ASSERT_EQ(semGive(events), 1);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(guarded, static_cast<long>(kThreads) * kRounds);
    EXPECT_EQ(semTake(lock, NO_WAIT), 1);
    EXPECT_EQ(semTake(lock, NO_WAIT), -1);
    EXPECT_EQ(semTake(events, NO_WAIT), -1);
}

// A give while tasks wait goes to the one that waited first, as a semop
// completes the oldest waiting operation: neither a later waiter nor the
// giver, taking again at once, can have it before that task.
TEST(Semaphores, AGiveWhileTasksWaitGoesToTheOldestWaiter) {
    const SEM_ID sem = semCCreate(0, 0);
    std::atomic<int> order{0};
    std::atomic<int> first{0}, second{0};
    std::thread early([&] {
        ASSERT_EQ(semTake(sem, WAIT_FOREVER), 1);
        first = ++order;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // early waits by now
    std::thread late([&] {
        ASSERT_EQ(semTake(sem, 600), 1);
        second = ++order;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(semGive(sem), 1);
    EXPECT_EQ(semTake(sem, NO_WAIT), -1) << "the give went to a waiter";
    early.join();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0) << "the later waiter still waits";
    EXPECT_EQ(semGive(sem), 1);
    late.join();
    EXPECT_EQ(second, 2);
    EXPECT_EQ(semTake(sem, NO_WAIT), -1);
}

// Timed takes whose time-outs pass while gives come, beside takes without a
// limit and without a wait: every count given is taken exactly once, none
// is lost to a waiter that gave up just as it was handed the count. A tick
// is 0.17 ms here and the gives come that far apart, so that many waits end
// within a give's reach.
TEST(Semaphores, TakesOfEveryKindAmongGivesKeepTheCount) {
    const ScopedWaitScale scale(0.01);
    const SEM_ID events = semCCreate(0, 0);
    constexpr int kGivers = 3;
    constexpr int kGives = 600;
    constexpr int kGiven = kGivers * kGives;
    std::atomic<int> taken{0};
    std::atomic<bool> givingDone{false};
    // Each taker goes on until every count is taken, or a while after the
    // last give when one is lost.
    const auto taker = [&](int ticks) {
        return [&, ticks] {
            Clock::time_point lastGive = Clock::now();
            while (taken < kGiven) {
                if (semTake(events, ticks) == 1)
                    ++taken;
                if (!givingDone)
                    lastGive = Clock::now();
                else if (secondsSince(lastGive) > 2.0)
                    break;
            }
        };
    };
    // The timed takes that expire say so ("returning error"): expected here.
    const std::string out = captureStdout([&] {
        std::vector<std::thread> threads;
        for (int ticks : {1, 1, 2, NO_WAIT})
            threads.emplace_back(taker(ticks));
        std::vector<std::thread> givers;
        for (int g = 0; g < kGivers; ++g)
            givers.emplace_back([&, g] {
                for (int i = 0; i < kGives; ++i) {
                    ASSERT_EQ(semGive(events), 1);
                    std::this_thread::sleep_for(std::chrono::microseconds(50 + (i * 37 + g) % 250));
                }
            });
        for (std::thread& t : givers)
            t.join();
        givingDone = true;
        for (std::thread& t : threads)
            t.join();
    });
    EXPECT_EQ(taken, kGiven);
    EXPECT_EQ(semTake(events, NO_WAIT), -1) << "a count was taken twice or never";
    EXPECT_EQ(out.find("semop error"), std::string::npos) << out.substr(0, 400);
}

TEST(Semaphores, AGiveBeyondTheLargestCountFails) {
    constexpr int kLargest = 32'767; // the system's limit of a semaphore's value
    const SEM_ID sem = semCCreate(0, kLargest);
    int given = 0;
    const std::string out = captureStdout([&] { given = semGive(sem); });
    EXPECT_EQ(given, -1);
    EXPECT_NE(out.find("Sem is maxed out!"), std::string::npos) << out;
    EXPECT_EQ(semTake(sem, NO_WAIT), 1);
    EXPECT_EQ(semGive(sem), 1);
}

// Starts the key counter again at a key of this process's range, as a server
// restarted with that key base does; the key base setting stays as it was.
// Keys from nextKey() on are no object's yet.
void restartKeysAt(unsigned key) {
    const std::string base = settingText(Setting::ipcKeyBase);
    setSetting(Setting::ipcKeyBase, std::to_string(key));
    initKey();
    setSetting(Setting::ipcKeyBase, base);
}

TEST(Semaphores, RestartTakesTheSameKeysAndResetsValues) {
    const unsigned fresh = nextKey();
    restartKeysAt(fresh);
    const unsigned first = getKey();
    EXPECT_EQ(first, fresh);
    EXPECT_EQ(getKey(), first + 1);
    restartKeysAt(fresh);
    const SEM_ID a = semCCreate(0, 3);
    restartKeysAt(fresh);
    const SEM_ID again = semCCreate(0, 0); // the next run takes the object over
    EXPECT_EQ(again, a);
    EXPECT_EQ(semctl(a, 0, GETVAL), 0);
    EXPECT_EQ(semget(static_cast<key_t>(first), 0, 0), a);
}

TEST(Semaphores, LogCountsTakesAndGives) {
    initSemLog();
    const SEM_ID sem = semCCreate(0, 1);
    noteSem(sem, "probe");
    semTake(sem, NO_WAIT);
    semTake(sem, NO_WAIT); // fails, still counted
    semGive(sem);
    const std::string out = captureStdout([] { showSemLog(); });
    EXPECT_NE(out.find("semid=" + std::to_string(sem) + "  total=-1  gives=1 takes=2 note=probe"),
              std::string::npos)
        << out;
}

// A lock of a module whose start-up never ran: every call fails at once.
int lockOfAModuleNeverStarted(SEM_ID never) {
    return semTake(never, WAIT_FOREVER);
}

TEST(Semaphores, ASemaphoreNeverCreatedFailsAtOnceAndIsTracedOncePerCaller) {
    const TraceMark mark;
    std::string out = captureStdout([] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(lockOfAModuleNeverStarted(-1), -1);
            EXPECT_EQ(semGive(-1), -1);
        }
    });
    EXPECT_EQ(out.find("semop error"), std::string::npos) << out;
    EXPECT_EQ(mark.count("semTake(-1):  semaphore never created, used by "), 1);
    EXPECT_EQ(mark.count("used by lockOfAModuleNeverStarted()"), 1)
        << ::testing::PrintToString(mark.lines());
    EXPECT_EQ(mark.count("semGive(-1):  semaphore never created, used by "), 1);
}

TEST(MessageQueues, SendReceiveTruncateAndEmpty) {
    const MSG_Q_ID q = msgQCreate(10, 100, 0);
    ASSERT_GE(q, 0);
    char buffer[8] = {};
    EXPECT_EQ(msgQReceive(q, buffer, sizeof buffer, 0), -1); // empty, no wait
    EXPECT_EQ(msgQSend(q, "HELLO", 5, 1, 0), 1);
    EXPECT_EQ(msgQReceive(q, buffer, sizeof buffer, 1), 5);
    EXPECT_EQ(std::memcmp(buffer, "HELLO", 5), 0);
    EXPECT_EQ(msgQSend(q, "A LONG MESSAGE", 14, 1, 0), 1);
    EXPECT_EQ(msgQReceive(q, buffer, 4, 1), 4);
    EXPECT_EQ(std::memcmp(buffer, "A LO", 4), 0);
}

TEST(MessageQueues, LeftoversOfAnEarlierRunAreDrained) {
    const unsigned fresh = nextKey();
    restartKeysAt(fresh);
    const MSG_Q_ID q = msgQCreate(0, 0, 0);
    EXPECT_EQ(msgQSend(q, "stale", 5, 1, 0), 1);
    restartKeysAt(fresh);
    const MSG_Q_ID again = msgQCreate(0, 0, 0);
    EXPECT_EQ(again, q);
    char buffer[8];
    EXPECT_EQ(msgQReceive(again, buffer, sizeof buffer, 0), -1);
}

// A task that waits until released.
SEM_ID g_release = -1;
int waitingTask(TaskArgs) {
    semTake(g_release, WAIT_FOREVER);
    return 0;
}

TEST(Tasks, DuplicateNamesGetXAndFinishedTasksFreeTheirNames) {
    g_release = semCCreate(0, 0);
    const int before = threadCount();
    ASSERT_EQ(taskSpawn("worker", 60, 0, 20000, waitingTask), 1);
    ASSERT_EQ(taskSpawn("worker", 60, 0, 20000, waitingTask), 1);
    ASSERT_EQ(taskSpawn("worker", 60, 0, 20000, waitingTask), 1);
    EXPECT_NE(findTask("worker"), nullptr);
    EXPECT_NE(findTask("workerX"), nullptr);
    EXPECT_NE(findTask("workerXX"), nullptr);
    EXPECT_EQ(threadCount(), before + 3);
    for (int i = 0; i < 3; ++i)
        semGive(g_release);
    for (int i = 0; i < 200 && threadCount() != before; ++i)
        taskDelay(1);
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(findTask("worker"), nullptr);
    ASSERT_EQ(taskSpawn("worker", 60, 0, 20000, waitingTask), 1);
    EXPECT_NE(findTask("worker"), nullptr);
    EXPECT_EQ(findTask("workerX"), nullptr);
    semGive(g_release);
    for (int i = 0; i < 200 && threadCount() != before; ++i)
        taskDelay(1);
}

std::atomic<long> g_seen{0};
int recordingTask(TaskArgs args) {
    g_seen = args.a[0] + args.a[9];
    return 0;
}

TEST(Tasks, ArgumentsReachTheTaskAndNamesAreRequired) {
    EXPECT_EQ(taskSpawn("", 60, 0, 0, recordingTask), 0);
    ASSERT_EQ(taskSpawn("args", 60, 0, 0, recordingTask, 40, 0, 0, 0, 0, 0, 0, 0, 0, 2), 1);
    for (int i = 0; i < 200 && g_seen == 0; ++i)
        taskDelay(1);
    EXPECT_EQ(g_seen, 42);
    EXPECT_STREQ(taskName(0), "ROOT");
    EXPECT_STREQ(taskName(taskIdSelf()), "ROOT");
}

TEST(Tasks, DelayCountsSixtiethsOfASecond) {
    const auto start = Clock::now();
    taskDelay(15);
    const double waited = secondsSince(start);
    EXPECT_GE(waited, 0.24);
    EXPECT_LT(waited, 0.6);
}

TEST(Tasks, DelayAndTheServersClockFollowTheWaitScale) {
    const double before = linuxTime();
    const ScopedWaitScale scale(kMeasuredWaits);
    EXPECT_LT(linuxTime() - before, 0.5) << "the clock does not step when the scale changes";
    const double start = linuxTime();
    const auto realStart = Clock::now();
    taskDelay(60);
    const double real = secondsSince(realStart);
    EXPECT_GE(real, 0.099);
    EXPECT_LT(real, 0.6);
    EXPECT_GE(linuxTime() - start, 0.99) << "a second of the server's time";
    EXPECT_GE(waitSeconds(2.0), 0.2 - 1e-9);
    EXPECT_LE(waitSeconds(2.0), 0.2 + 1e-9);
}

// Tasks that wait, each in one of the ways a stop ends; `ended` counts those
// that returned.
std::atomic<int> ended{0};
SEM_ID neverGiven = -1;
MSG_Q_ID emptyQueue = -1;
int silentPipe[2] = {-1, -1};

int delaying(TaskArgs) {
    while (!taskStopRequested())
        taskDelay(3600 * kTicksPerSecond);
    ++ended;
    return 0;
}
int awaitingEvent(TaskArgs) {
    EXPECT_EQ(semTakeOrStop(neverGiven), 0);
    ++ended;
    return 0;
}
int awaitingMessage(TaskArgs) {
    char byte = 0;
    EXPECT_EQ(msgQReceive(emptyQueue, &byte, 1, WAIT_FOREVER), -1);
    ++ended;
    return 0;
}
int reading(TaskArgs) {
    char byte = 0;
    while (!taskStopRequested())
        if (read(silentPipe[0], &byte, 1) >= 0 || errno != EINTR)
            break;
    ++ended;
    return 0;
}

// A lock is taken before the task that waits for it can end.
SEM_ID heldLock = -1;
std::atomic<bool> lockTaken{false};
int awaitingLock(TaskArgs) {
    semTake(heldLock, WAIT_FOREVER);
    lockTaken = true;
    semGive(heldLock);
    return 0;
}

TEST(TaskStop, EndsEachKindOfWaitAndReturnsOnceTheTaskHasEnded) {
    neverGiven = semCCreate(0, 0);
    emptyQueue = msgQCreate(1, 1, 0);
    ASSERT_EQ(pipe(silentPipe), 0);
    struct Case {
        const char* name;
        TaskEntry entry;
    };
    const Case cases[] = {{"stopDelaying", delaying},
                          {"stopAwaitingEvent", awaitingEvent},
                          {"stopAwaitingMessage", awaitingMessage},
                          {"stopReading", reading}};
    for (const Case& c : cases) {
        const int before = ended;
        ASSERT_EQ(taskSpawn(c.name, 60, 0, 20000, c.entry), 1);
        taskDelay(3); // most likely inside its wait by now; a stop before it works too
        const auto start = Clock::now();
        EXPECT_EQ(taskStop(c.name), 1) << c.name;
        EXPECT_LT(secondsSince(start), 5.0) << c.name;
        EXPECT_EQ(ended, before + 1) << c.name << " had returned";
        EXPECT_EQ(findTask(c.name), nullptr) << c.name;
    }
    // A name started twice runs as "name" and "nameX": the stop ends both.
    const int before = ended;
    ASSERT_EQ(taskSpawn("stopTwice", 60, 0, 20000, delaying), 1);
    ASSERT_EQ(taskSpawn("stopTwice", 60, 0, 20000, delaying), 1);
    ASSERT_NE(findTask("stopTwiceX"), nullptr);
    EXPECT_EQ(taskStop("stopTwice"), 1);
    EXPECT_EQ(ended, before + 2);
    EXPECT_EQ(findTask("stopTwiceX"), nullptr);
    EXPECT_EQ(taskStop("noSuchTask"), 0);
    EXPECT_EQ(taskStopRequested(), 0) << "the test's thread is no task";
    close(silentPipe[0]);
    close(silentPipe[1]);
}

TEST(TaskStop, ALockIsStillTakenBeforeTheTaskEnds) {
    heldLock = semCCreate(0, 0);
    lockTaken = false;
    ASSERT_EQ(taskSpawn("stopAwaitingLock", 60, 0, 20000, awaitingLock), 1);
    std::atomic<int> stopped{-2};
    std::thread stopper([&] { stopped = taskStop("stopAwaitingLock"); });
    taskDelay(6);
    EXPECT_EQ(stopped, -2) << "the stop waits for the lock's holder";
    EXPECT_FALSE(lockTaken);
    semGive(heldLock);
    stopper.join();
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(lockTaken);
}

} // namespace osMapTest
