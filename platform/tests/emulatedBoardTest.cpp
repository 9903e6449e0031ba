// The emulated board's local bus as a host sees it: boot-image sink, release
// from reset and the two memory checks, the output slice handshake with its
// busy bit, input slices with status bits, address, count and position
// registers, both interface generations, the interrupt line, and bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "emulatedBoard.h"
#include "support/boardAtoms.h"

namespace emulatedBoardTest {

namespace {

using namespace localBus;
using namespace std::chrono_literals;

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

EmulatedBoardConfig quickBoard(uint32_t fpgaVersion = kEmulatedFpgaVersion) {
    EmulatedBoardConfig c;
    c.fpgaVersion = fpgaVersion;
    c.program.bootSeconds = 0.01;
    c.program.spectrum.calibrants = {{"C10H15N", 1, 1.0}};
    return c;
}

class BoardHost : public testing::Test {
  protected:
    void make(const EmulatedBoardConfig& c = quickBoard()) {
        board = std::make_unique<EmulatedBoard>(c);
        regs = board->interfaceRegisters();
    }

    void resetAndBoot(const std::vector<uint8_t>& image = {0x10, 0x20, 0x30}) {
        board->write(kResetStrobe, 1);
        board->write(regs.control, 0);
        for (size_t i = 0; i < image.size(); ++i)
            board->write(kSramBase + 4 * i, image[i]);
        board->write(regs.control, 1);
    }

    bool atomWaiting() { return board->read(regs.dspAddress) != 0; }

    // One incoming atom, read and released as the board link does it.
    Words receive() {
        EXPECT_TRUE(eventually([&] { return atomWaiting(); }));
        const uint32_t address = board->read(regs.dspAddress);
        const uint32_t count = board->read(regs.dspCount);
        Words atom(count);
        EXPECT_EQ(board->dmaRead(address, atom.data(), count), BoardDmaResult::ok);
        uint32_t mask = 0;
        for (uint32_t k = 1; k < 16; ++k)
            if (address == sliceAddress(k))
                mask = 1u << k;
        for (uint32_t extra = 1; extra < (count + kSliceWords - 1) / kSliceWords; ++extra)
            mask |= mask << 1;
        lastMask = mask;
        if (board->oldInterface())
            board->write(regs.status, board->read(regs.status) & ~mask);
        else
            board->write(regs.status, ~mask);
        board->write(kDspPosition, (board->read(kDspPosition) + 1) % regs.slices);
        return atom;
    }

    void send(const Words& atom) {
        ASSERT_TRUE(eventually([&] { return !(board->read(regs.status) & kStatusOutputBusy); }));
        for (size_t i = 0; i < atom.size(); ++i)
            board->write(kSramBase + 4 * i, atom[i]);
        board->write(kHostAddress, kSramBase);
        board->write(kHostCount, static_cast<uint32_t>(atom.size()));
    }

    Words receiveType(uint32_t type) {
        for (int i = 0; i < 20; ++i) {
            Words a = receive();
            if (a.size() > 1 && a[CAtom::ulType] == type)
                return a;
        }
        ADD_FAILURE() << "no atom of type 0x" << std::hex << type;
        return Words(kAtomHeaderWords, 0);
    }

    std::unique_ptr<EmulatedBoard> board;
    InterfaceRegisters regs{};
    uint32_t lastMask = 0;
};

TEST_F(BoardHost, BootImageIsTakenOneByteAWord) {
    make();
    resetAndBoot({0xA5, 0x00, 0x7F});
    EXPECT_EQ(board->bootImage(), (std::vector<uint8_t>{0xA5, 0x00, 0x7F}));
    EXPECT_EQ(board->read(kSramBase + 8), 0x7Fu); // the output slice reads back
    EXPECT_TRUE(board->dspRunning());
}

TEST_F(BoardHost, ReleaseFromResetSendsTwoMemoryChecksThroughTheSlices) {
    make();
    resetAndBoot();
    ASSERT_TRUE(eventually([&] { return atomWaiting(); }));
    EXPECT_TRUE(board->interruptAsserted());
    EXPECT_EQ(board->read(regs.dspAddress), sliceAddress(1));
    EXPECT_EQ(board->read(regs.dspCount), kMemoryCheckAtomWords);
    ASSERT_TRUE(eventually([&] { return board->read(regs.status) == 0x6u; })); // slices 1, 2
    const Words sram = receive();
    EXPECT_EQ(sram[CAtom::ulType], eDSPMemoryCheck);
    EXPECT_EQ(sram[25], kMemoryCheckSram);
    EXPECT_EQ(board->read(regs.status), 0x4u);
    EXPECT_EQ(board->read(kDspPosition), 1u);
    EXPECT_EQ(board->read(regs.dspAddress), sliceAddress(2));
    const Words dram = receive();
    EXPECT_EQ(dram[25], kMemoryCheckDram);
    EXPECT_EQ(board->read(regs.status), 0u);
    EXPECT_EQ(board->read(regs.dspAddress), 0u);
    EXPECT_FALSE(board->interruptAsserted());
}

TEST_F(BoardHost, PositionRegisterWrapsAtTheSliceCount) {
    make();
    board->write(kDspPosition, 15);
    EXPECT_EQ(board->read(kDspPosition), 15u);
    board->write(kDspPosition, 16);
    EXPECT_EQ(board->read(kDspPosition), 0u);
}

TEST_F(BoardHost, WithoutABootImageTheDspDoesNotStart) {
    make();
    resetAndBoot({});
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(board->dspRunning());
    EXPECT_FALSE(atomWaiting());
    EXPECT_EQ(board->counters().bootsRefused, 1u);
    // An image word wider than a byte is no image either.
    board->write(regs.control, 0);
    board->write(kSramBase, 0x1234);
    board->write(regs.control, 1);
    EXPECT_FALSE(board->dspRunning());
}

TEST_F(BoardHost, OutputSliceStaysBusyUntilTheDspTakesTheAtom) {
    make();
    resetAndBoot();
    receiveType(eDSPMemoryCheck);
    receiveType(eDSPMemoryCheck);
    board->setStalled(true);
    Words ping = makeAtom(ePing, kSrcSystemEngine, 3);
    ping[26] = 0xBEEF;
    send(ping);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(board->read(regs.status) & kStatusOutputBusy, kStatusOutputBusy);
    EXPECT_EQ(board->read(kHostCount), 28u);
    board->setStalled(false);
    ASSERT_TRUE(eventually([&] { return !(board->read(regs.status) & kStatusOutputBusy); }));
    const Words reply = receiveType(replyType(ePing));
    EXPECT_EQ(reply[CAtom::ulSrc], kSrcSystemEngine);
    EXPECT_EQ(reply[26], 0xBEEFu);
}

TEST_F(BoardHost, OldInterfaceByFpgaVersion) {
    make(quickBoard(0x0002003F));
    EXPECT_TRUE(board->oldInterface());
    EXPECT_EQ(regs.control, 0x500000u);
    EXPECT_EQ(regs.status, 0x500004u);
    EXPECT_EQ(regs.dspAddress, 0x900000u);
    EXPECT_EQ(regs.dspCount, 0xA00000u);
    EXPECT_EQ(regs.slices, 8u);
    resetAndBoot();
    EXPECT_EQ(receiveType(eDSPMemoryCheck)[25], kMemoryCheckSram);
    EXPECT_EQ(receiveType(eDSPMemoryCheck)[25], kMemoryCheckDram);
    EXPECT_EQ(board->read(0x600008), 0xFFFFFFFFu); // the new interface's register is absent
    board->write(kDspPosition, 8);
    EXPECT_EQ(board->read(kDspPosition), 0u);
    EXPECT_EQ(EmulatedBoard(quickBoard(0xFFFFFFFF)).oldInterface(), true);
    EXPECT_EQ(EmulatedBoard(quickBoard(0x00000040)).oldInterface(), false);
}

TEST_F(BoardHost, LongContainerSpansConsecutiveSlices) {
    make();
    resetAndBoot();
    receiveType(eDSPMemoryCheck);
    receiveType(eDSPMemoryCheck);
    send(makeParmSet({.tag = 4, .points = 100'000, .transients = 10}));
    const Words c = receiveType(eDataContainer);
    EXPECT_EQ(c.size(), 100'795u);
    EXPECT_EQ(c[kParmTagWord], 4u);
    EXPECT_EQ(std::popcount(lastMask), 2); // 100,795 words take two slices
    EXPECT_EQ(board->read(regs.status) & lastMask, 0u);
}

TEST_F(BoardHost, LongOutgoingAtomLeavesWaitingAtomsIntact) {
    make();
    resetAndBoot();
    ASSERT_TRUE(eventually([&] { return board->read(regs.status) == 0x6u; }));
    // A template longer than the output slice reaches into the input slices' addresses.
    std::vector<uint32_t> points(150'000, 0x5A5A5A5A);
    send(makeTemplate(points, 2.0f));
    EXPECT_TRUE(eventually([&] { return board->counters().atomsTaken == 1; }));
    const Words sram = receive();
    EXPECT_EQ(sram[CAtom::ulType], eDSPMemoryCheck);
    EXPECT_EQ(sram[26], 0u);
    EXPECT_EQ(receiveType(replyType(eSetDataPts)).size(), 25u);
}

TEST_F(BoardHost, OutOfRangeAccessesAreRefused) {
    make();
    EXPECT_EQ(board->read(0x800000), 0xFFFFFFFFu);
    EXPECT_EQ(board->read(kSramBase + 2), 0xFFFFFFFFu);
    board->write(0xE00000, 5);
    EXPECT_EQ(board->counters().strayAccesses, 3u);

    uint32_t buffer[4] = {};
    EXPECT_EQ(board->dmaRead(0x100000, buffer, 1), BoardDmaResult::badAddress);
    EXPECT_EQ(board->dmaRead(kSramBase + 1, buffer, 1), BoardDmaResult::badAddress);
    EXPECT_EQ(board->dmaRead(kSramEnd - 4, buffer, 2), BoardDmaResult::badSize);
    EXPECT_EQ(board->dmaRead(kSramBase, buffer, 0), BoardDmaResult::badSize);
    EXPECT_EQ(board->dmaRead(kSramEnd - 8, buffer, 2), BoardDmaResult::ok);

    resetAndBoot();
    receiveType(eDSPMemoryCheck);
    receiveType(eDSPMemoryCheck);
    for (auto [address, count] :
         {std::pair{0x100000u, 1u}, {kSramEnd - 4, 2u}, {kSramBase, 0u}, {kSramBase + 2, 1u}}) {
        board->write(kHostAddress, address);
        board->write(kHostCount, count);
        ASSERT_TRUE(eventually([&] { return !(board->read(regs.status) & 1); }));
    }
    EXPECT_EQ(board->counters().badHandoffs, 4u);
    // The board still answers.
    send(makeAtom(ePing, 3, 3));
    receiveType(replyType(ePing));
}

TEST_F(BoardHost, ResetStrobeEmptiesTheInterface) {
    make();
    resetAndBoot();
    ASSERT_TRUE(eventually([&] { return board->read(regs.status) == 0x6u; }));
    board->write(kResetStrobe, 0);
    EXPECT_EQ(board->read(regs.status), 0u);
    EXPECT_EQ(board->read(regs.dspAddress), 0u);
    EXPECT_FALSE(board->interruptAsserted());
    EXPECT_FALSE(board->dspRunning());
    EXPECT_TRUE(board->bootImage().empty());
}

TEST_F(BoardHost, InterruptListenerHearsTheLineChange) {
    make();
    std::atomic<int> calls{0};
    board->setInterruptListener([&] { ++calls; });
    resetAndBoot();
    ASSERT_TRUE(eventually([&] { return calls.load() >= 1; }));
    EXPECT_TRUE(board->interruptAsserted());
    receive();
    receive();
    EXPECT_FALSE(board->interruptAsserted());
    EXPECT_GE(calls.load(), 2);
    board->setInterruptListener(nullptr);
}

TEST_F(BoardHost, InjectedFaultsShowOnTheNextTransfers) {
    make();
    resetAndBoot();
    ASSERT_TRUE(eventually([&] { return atomWaiting(); }));
    uint32_t words[51];
    board->injectDmaFault(BoardDmaFault::unreadyFirstWord, 1);
    EXPECT_EQ(board->dmaRead(sliceAddress(1), words, 51), BoardDmaResult::ok);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(board->dmaRead(sliceAddress(1), words, 51), BoardDmaResult::ok);
    EXPECT_EQ(words[0], 51u);
    board->injectDmaFault(BoardDmaFault::timeout, 1);
    EXPECT_EQ(board->dmaRead(sliceAddress(1), words, 51), BoardDmaResult::timeout);
}

TEST_F(BoardHost, AtomsOfTheBoardsOwnInitiativeAreDelivered) {
    make();
    resetAndBoot();
    receiveType(eDSPMemoryCheck);
    receiveType(eDSPMemoryCheck);
    Words apg = makeAtom(eQQQAPGStatus, kBoardSource, 1);
    apg[25] = 1; // APG START
    board->injectAtom(apg);
    EXPECT_EQ(receiveType(eQQQAPGStatus)[25], 1u);
}

TEST_F(BoardHost, DrivenApgLinesAreReportedAsTheChromatographsStatus) {
    make();
    resetAndBoot();
    receiveType(eDSPMemoryCheck);
    receiveType(eDSPMemoryCheck);
    board->write(kApgEnable, 3);
    board->write(kApgLines, kApgPowerOn); // no pulse, no report
    board->write(kApgLines, kApgStartLine);
    board->write(kApgLines, kApgPowerOn);
    EXPECT_EQ(receiveType(eQQQAPGStatus)[25], kApgStatusStart);
    board->write(kApgLines, kApgReadyArm);
    board->write(kApgLines, kApgStopLine);
    EXPECT_EQ(receiveType(eQQQAPGStatus)[25], kApgStatusStop);
    board->write(kApgLines, kApgShutdownLine);
    EXPECT_EQ(receiveType(eQQQAPGStatus)[25], kApgStatusShutdown);
    EXPECT_EQ(board->apgLines(), kApgShutdownLine);
    EXPECT_EQ(board->read(kApgEnable), 3u);
    EXPECT_EQ(board->counters().strayAccesses, 0u);
}

// A run's scan times start at its start: the start pulse puts the
// containers' millisecond clock back to 0.
TEST_F(BoardHost, AStartPulseRestartsTheContainersClock) {
    make();
    resetAndBoot();
    receiveType(eDSPMemoryCheck);
    receiveType(eDSPMemoryCheck);
    send(makeParmSet({.tag = 4, .points = 1000, .transients = 10}));
    float before = 0.0f;
    for (int i = 0; i < 1000 && before <= 300.0f; ++i)
        before = wordToFloat(receiveType(eDataContainer)[CAtom::m_fTimeStamp]);
    ASSERT_GT(before, 300.0f);
    board->write(kApgEnable, 3);
    board->write(kApgLines, kApgStartLine);
    board->write(kApgLines, kApgPowerOn);
    receiveType(eQQQAPGStatus);
    const float after = wordToFloat(receiveType(eDataContainer)[CAtom::m_fTimeStamp]);
    EXPECT_GE(after, 0.0f);
    EXPECT_LT(after, 150.0f);
    EXPECT_LT(after, before);
}

} // namespace

} // namespace emulatedBoardTest
