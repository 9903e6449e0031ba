#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "testIpc.h"
#include "trace.h"

namespace {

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
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(pushed);
    EXPECT_EQ(q->atomClientBlocked, 1);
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

TEST(DspQueue, DiscardsOnlyWhenItsLockIsHeldPastThreeSeconds) {
    atomQStruct* q = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    semTake(q->semPushBusy, WAIT_FOREVER); // someone holds the lock
    setTraceEcho(1);
    const auto start = std::chrono::steady_clock::now();
    const std::string out = captureStdout([&] { EXPECT_EQ(dspQAtomPush(q, numberedAtom(1)), 0); });
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    setTraceEcho(0);
    EXPECT_GT(waited, 2.5);
    EXPECT_NE(out.find("WARNING!  dspQ is full. Atom discarded."), std::string::npos);
    EXPECT_NE(out.find("atomType=0x321"), std::string::npos);
    EXPECT_EQ(q->pushCount, 0u);
    semGive(q->semPushBusy);
    bFree(q);
}

TEST(DspQueue, ProducerOnAFullRingWaitsInsteadOfDiscarding) {
    atomQStruct* q = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    for (uint32_t i = 0; i < 99; ++i)
        ASSERT_EQ(dspQAtomPush(q, numberedAtom(i)), 1);
    std::atomic<int> result{-1};
    std::thread producer([&] { result = dspQAtomPush(q, numberedAtom(99)); });
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(result, -1); // still waiting, past the three seconds
    for (int i = 0; i < 100; ++i) {
        uint32_t* a = getAtom(q);
        if (i == 0)
            producer.join();
        bFree(a);
    }
    EXPECT_EQ(result, 1);
    bFree(q);
}

} // namespace
