#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "testIpc.h"
#include "trace.h"
#include "waitScale.h"

namespace atomQueueTest {

using namespace std::chrono_literals;

uint32_t* numberedAtom(uint32_t n) {
    uint32_t* atom = makeCommandAtom(n);
    return atom;
}
uint32_t number(const uint32_t* atom) {
    return atomPayload(atom)[0];
}

class AtomQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { q = initAtomQueue(atomPush, atomPop, dataAvail, "TEST"); }
    void TearDown() override {
        while (uint32_t* a = atomPop(q))
            bFree(a);
        while (q->pushQFirst != q->pushQLast)
            bFree(getAtom(q));
        bFree(q);
    }
    atomQStruct* q = nullptr;
};

TEST_F(AtomQueueTest, PushRingHolds99AndTheHundredthProducerWaits) {
    for (uint32_t i = 0; i < 99; ++i)
        ASSERT_EQ(atomPush(q, numberedAtom(i)), 1);
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        atomPush(q, numberedAtom(99));
        pushed = true;
    });
    // The producer blocks on the full ring when it next runs, which on a
    // loaded machine can be later than any fixed pause: wait for it, bounded.
    const auto blocked = [&] {
        semTake(q->semPushBusy, WAIT_FOREVER);
        const int n = q->atomClientBlocked;
        semGive(q->semPushBusy);
        return n;
    };
    for (int i = 0; i < 1000 && blocked() != 1; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(pushed);
    EXPECT_EQ(blocked(), 1);
    uint32_t* first = getAtom(q);
    EXPECT_EQ(number(first), 0u);
    bFree(first);
    producer.join();
    EXPECT_TRUE(pushed);
    for (uint32_t i = 1; i <= 99; ++i) {
        uint32_t* a = getAtom(q);
        EXPECT_EQ(number(a), i);
        bFree(a);
    }
}

TEST_F(AtomQueueTest, PopRingHolds99AndTheHundredthDispatchWaits) {
    EXPECT_EQ(atomPop(q), nullptr);
    EXPECT_EQ(dataAvail(q), 0);
    for (uint32_t i = 0; i < 99; ++i)
        ASSERT_EQ(dispatchAtom(q, numberedAtom(i)), 1);
    std::atomic<bool> dispatched{false};
    std::thread producer([&] {
        dispatchAtom(q, numberedAtom(99));
        dispatched = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(dispatched);
    EXPECT_EQ(dataAvail(q), 1);
    bFree(atomPop(q));
    producer.join();
    EXPECT_TRUE(dispatched);
}

// Both rings with several producers waiting on them at once: each atom taken
// must let one more in, until every producer got its atom onto the ring.
struct RingUnderTest {
    const char* name;
    int (*produce)(atomQStruct*, uint32_t*);
    uint32_t* (*take)(atomQStruct*);
    int atomQStruct::*blocked;
    SEM_ID atomQStruct::*wakeUp;
};

// A failure names the ring, not the bytes of its case.
void PrintTo(const RingUnderTest& ring, std::ostream* os) {
    *os << ring.name << " ring";
}

class BlockedProducers : public AtomQueueTest,
                         public ::testing::WithParamInterface<RingUnderTest> {};

TEST_P(BlockedProducers, EveryProducerWaitingOnAFullRingIsLetInByTheAtomsTaken) {
    const RingUnderTest ring = GetParam();
    for (uint32_t i = 0; i < 99; ++i)
        ASSERT_EQ(ring.produce(q, numberedAtom(i)), 1);
    constexpr int kProducers = 4;
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            ring.produce(q, numberedAtom(100 + static_cast<uint32_t>(p)));
            ++done;
        });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (q->*ring.blocked < kProducers && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(q->*ring.blocked, kProducers);
    for (int taken = 0; taken < kProducers; ++taken)
        bFree(ring.take(q));
    while (done < kProducers && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(done, kProducers) << "producers forgotten on the full " << ring.name << " ring";
    EXPECT_EQ(q->*ring.blocked, 0);
    for (int left = kProducers - done; left > 0; --left) {
        bFree(ring.take(q)); // room, and a wake-up, for what the failure left waiting
        semGive(q->*ring.wakeUp);
    }
    for (std::thread& t : producers)
        t.join();
}

uint32_t* takeFromPushRing(atomQStruct* q) {
    return getAtom(q);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, BlockedProducers,
    ::testing::Values(RingUnderTest{"push", atomPush, takeFromPushRing,
                                    &atomQStruct::atomClientBlocked, &atomQStruct::semPushBlock},
                      RingUnderTest{"pop", dispatchAtom, atomPop, &atomQStruct::inputDaemonBlocked,
                                    &atomQStruct::semPopBlock}),
    [](const ::testing::TestParamInfo<RingUnderTest>& info) {
        return std::string(info.param.name) + "Ring";
    });

TEST_F(AtomQueueTest, AGoneProducersAtomsAreDroppedTheOthersKeepTheirOrder) {
    // Past the wrap, owners 1 and 2 alternate until the ring is full, and one
    // more producer waits.
    for (uint32_t i = 0; i < 60; ++i) {
        dispatchAtom(q, numberedAtom(i));
        bFree(atomPop(q));
    }
    for (uint32_t i = 0; i < 99; ++i)
        ASSERT_EQ(dispatchAtomFrom(q, numberedAtom(i), i % 2 ? 1 : 2), 1);
    std::atomic<bool> dispatched{false};
    std::thread waiting([&] {
        dispatchAtomFrom(q, numberedAtom(1000), 3);
        dispatched = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (q->inputDaemonBlocked == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(dropAtomsFrom(q, 1), 49);
    EXPECT_EQ(dropAtomsFrom(q, 0), 0) << "atoms of no one are never dropped";
    waiting.join();
    EXPECT_TRUE(dispatched);
    EXPECT_EQ(ringDepth(q->popQFirst, q->popQLast), 51);
    int owner = -1;
    for (uint32_t i = 0; i < 99; i += 2) {
        uint32_t* a = atomPopOwned(q, &owner);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(number(a), i);
        EXPECT_EQ(owner, 2) << "each atom keeps its owner through the drop";
        bFree(a);
    }
    uint32_t* last = atomPopOwned(q, &owner);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(number(last), 1000u);
    EXPECT_EQ(owner, 3);
    bFree(last);
    EXPECT_EQ(atomPopOwned(q, &owner), nullptr);
    EXPECT_EQ(owner, 0);
}

TEST_F(AtomQueueTest, GetAtomWaitsForAPush) {
    std::atomic<uint32_t*> got{nullptr};
    std::thread engine([&] { got = getAtom(q); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(got.load(), nullptr);
    atomPush(q, numberedAtom(7));
    engine.join();
    ASSERT_NE(got.load(), nullptr);
    EXPECT_EQ(number(got), 7u);
    bFree(got);
}

// Pushes under a deferral owe the engine its wake-ups until the deferral
// ends (the atoms are on the ring meanwhile, in order); a push that finds
// the ring full gives what it owes before it waits, or producer and engine
// would wait for each other.
TEST_F(AtomQueueTest, ADeferralHoldsTheEnginesWakeUpsUntilItEndsOrTheRingIsFull) {
    {
        const PushWakeDeferral deferred;
        ASSERT_EQ(atomPush(q, numberedAtom(1)), 1);
        ASSERT_EQ(atomPush(q, numberedAtom(2)), 1);
        EXPECT_EQ(pushDepth(q), 2);
        EXPECT_NE(semTake(q->semPushDone, NO_WAIT), 1); // nothing given yet
    }
    for (uint32_t n : {1u, 2u}) {
        uint32_t* a = getAtom(q); // each count given at the deferral's end
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(number(a), n);
        bFree(a);
    }

    constexpr uint32_t kMore = 2 * static_cast<uint32_t>(kAtomRingSlots);
    std::vector<uint32_t> taken;
    std::thread engine([&] {
        for (uint32_t i = 0; i < kMore; ++i) {
            uint32_t* a = getAtom(q);
            taken.push_back(a ? number(a) : ~0u);
            bFree(a);
        }
    });
    {
        const PushWakeDeferral deferred;
        for (uint32_t i = 0; i < kMore; ++i)
            EXPECT_EQ(atomPush(q, numberedAtom(i)), 1);
    }
    engine.join();
    ASSERT_EQ(taken.size(), kMore);
    for (uint32_t i = 0; i < kMore; ++i)
        EXPECT_EQ(taken[i], i);
}

TEST_F(AtomQueueTest, StatusShowsDepthAfterTheWrap) {
    for (uint32_t i = 0; i < 95; ++i) {
        atomPush(q, numberedAtom(i));
        bFree(getAtom(q));
    }
    for (uint32_t i = 0; i < 10; ++i)
        atomPush(q, numberedAtom(i)); // first 95, last 5
    EXPECT_EQ(q->pushQFirst, 95);
    EXPECT_EQ(q->pushQLast, 5);
    setTraceEcho(1);
    const std::string out = captureStdout([&] { atomQStatus(q, 0); });
    setTraceEcho(0);
    EXPECT_NE(out.find("-----TEST Atom Queue Status-----"), std::string::npos);
    EXPECT_NE(out.find("Push Stack Depth: 10"), std::string::npos);
    EXPECT_NE(out.find("Pop  Stack Depth: 0"), std::string::npos);
    EXPECT_NE(out.find(" push():           105"), std::string::npos) << out;
}

// The DSP queue's times are the server's seconds, at a scale of the test.
TEST(DspQueue, DiscardsOnlyWhenItsLockIsHeldPastThreeSeconds) {
    const ScopedWaitScale scale(kFastWaits);
    atomQStruct* q = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    semTake(q->semPushBusy, WAIT_FOREVER); // someone holds the lock
    setTraceEcho(1);
    const double start = linuxTime();
    const std::string out = captureStdout([&] { EXPECT_EQ(dspQAtomPush(q, numberedAtom(1)), 0); });
    const double waited = linuxTime() - start;
    setTraceEcho(0);
    EXPECT_GT(waited, 2.5);
    EXPECT_NE(out.find("WARNING!  dspQ is full. Atom discarded."), std::string::npos);
    EXPECT_NE(out.find("atomType=0x321"), std::string::npos);
    EXPECT_EQ(q->pushCount, 0u);
    semGive(q->semPushBusy);
    bFree(q);
}

TEST(DspQueue, ProducerOnAFullRingWaitsInsteadOfDiscarding) {
    const ScopedWaitScale scale(kPeerWaits);
    atomQStruct* q = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    for (uint32_t i = 0; i < 99; ++i)
        ASSERT_EQ(dspQAtomPush(q, numberedAtom(i)), 1);
    std::atomic<int> result{-1};
    std::thread producer([&] { result = dspQAtomPush(q, numberedAtom(99)); });
    taskDelay(5 * kTicksPerSecond); // well past the lock's three seconds
    EXPECT_EQ(result, -1);          // still waiting
    for (int i = 0; i < 100; ++i) {
        uint32_t* a = getAtom(q);
        if (i == 0)
            producer.join();
        bFree(a);
    }
    EXPECT_EQ(result, 1);
    bFree(q);
}

} // namespace atomQueueTest
