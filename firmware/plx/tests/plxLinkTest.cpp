// The DSP board link over the PCI-bridge API with the emulated board behind
// it, in this process: boot image, the two memory checks before any output,
// the interface generations, incoming atoms by interrupt and DMA (slices,
// position, time stamps, bad reads, sizes that do not fit), outgoing atoms
// word by word (the forced high-voltage register, the RAM bound), and the
// lock-up after 1,001 busy polls.
#include <gtest/gtest.h>

#include <cstring>

#include "dspParmSet.h"
#include "dspParmSets.h"
#include "faults.h"
#include "linkFixture.h"
#include "localBus.h"
#include "mainboards.h"
#include "parmAtom.h"
#include "runTable.h"
#include "sharedMemoryAtoms.h"
#include "traceMark.h"
#include "waitFor.h"

namespace plxLinkTest {

using PlxLinkTest = LinkFixture;

// An atom of the board's own (a log report) of `words` words.
BoardAtom boardAtom(uint32_t words, uint32_t type = eQQQDSPLog) {
    BoardAtom a(words, 0);
    a[CAtom::ulLen] = words;
    a[CAtom::ulType] = type;
    a[CAtom::ulSrc] = kSrcDspSimulator;
    return a;
}

bool isPing(const uint32_t* a) {
    return a[CAtom::ulType] == replyType(ePing);
}

TEST_F(PlxLinkTest, WithoutABridgeTheSimulatorAnswersAndTheDriverFaultIsRaised) {
    startWithoutBridge();
    EXPECT_EQ(linesWith("initPlx():  No PLX device found."), 1);
    EXPECT_EQ(internalFaultActive(0), 1);
    EXPECT_EQ(plxLinkState(), PlxLinkState::simulated);
    dspQAtomPush(dspQ, busWrite({op(kBusWrite, 100, 7)}));
    uint32_t* reply = waitForType(replyType(eMSEWrite));
    ASSERT_NE(reply, nullptr);
    release(reply);
}

TEST_F(PlxLinkTest, BootImageIsWrittenOneByteAWordAndReleasesTheDsp) {
    const std::vector<uint8_t> image = {0x11, 0xA5, 0xFF};
    writeBootImage(image);
    startEmulated();
    EXPECT_EQ(board->bootImage(), image);
    EXPECT_TRUE(board->dspRunning());
    EXPECT_EQ(linesWith("initPlx():  Initializing new sram interface addresses"), 1);
    EXPECT_TRUE(waitForTrace("mseOutputDaemon():  DSP boot cycle complete.", 5.0));
    // The state follows the trace line.
    EXPECT_TRUE(waitFor([] { return plxLinkState() == PlxLinkState::running; },
                        std::chrono::milliseconds(5000)));
    EXPECT_EQ(internalFaultActive(0), 0);
    EXPECT_EQ(internalFaultActive(10), 0);
}

TEST_F(PlxLinkTest, NothingGoesOutBeforeBothMemoryChecksHaveArrived) {
    EmulatedBoardConfig config;
    config.program.pauseScale = 1.0;
    config.program.bootSeconds = 0.5;
    startEmulated(config);
    dspQAtomPush(dspQ, makePingAtom());
    EXPECT_EQ(plxLinkState(), PlxLinkState::booting);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(board->counters().atomsTaken, 0u) << "an atom went out during the boot";

    uint32_t* reply = waitForAtom(isPing, 5.0);
    ASSERT_NE(reply, nullptr);
    release(reply);
    const int first = firstLineWith("DSP Mem check arrival.");
    const int second = firstLineWith("DSP Mem check arrival.", first + 1);
    const int flow = firstLineWith("DSP boot cycle complete.");
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    EXPECT_GT(flow, second);
    EXPECT_EQ(linesWith("DSP SRAM Check."), 1);
    EXPECT_EQ(linesWith("DSP DRAM Check."), 1);
    EXPECT_EQ(internalFaultActive(13), 0);
}

TEST_F(PlxLinkTest, MemoryCheckErrorsRaiseTheMemoryFaultWithOneTraceBlockEach) {
    EmulatedBoardConfig config = quickBoard();
    config.program.sramErrors = {{0x1000, 0xAA, 0xAB}, {0x2000, 0x55, 0x54}};
    startEmulated(config);
    ASSERT_TRUE(waitForTrace("DSP boot cycle complete.", 5.0));
    EXPECT_EQ(internalFaultActive(13), 1);
    EXPECT_EQ(linesWith("mseInputDaemon():  Address 0x1000"), 1);
    EXPECT_EQ(linesWith("mseInputDaemon():  Read  Data 0x54"), 1);
    EXPECT_EQ(linesWith("mseInputDaemon():  No Error"), 1) << "the dynamic RAM had none";
}

TEST_F(PlxLinkTest, MissingBootImageRaisesTheFirmwareFaultAndStartsTheSimulator) {
    ASSERT_EQ(pciBridgeSelectEmulatedBoard(quickBoard()), kPciBridgeSuccess);
    initPlx(dspQ);
    EXPECT_EQ(internalFaultActive(10), 1);
    EXPECT_EQ(linesWith("initPlx():  Could not boot dsp.  Enabling simulator."), 1);
    EXPECT_EQ(linesWith("bootDSP():  Could not find code file:"), 1);
    EXPECT_EQ(plxLinkState(), PlxLinkState::simulated);
    dspQAtomPush(dspQ, busWrite({op(kBusWrite, 100, 7)}));
    uint32_t* reply = waitForType(replyType(eMSEWrite));
    ASSERT_NE(reply, nullptr);
    release(reply);
}

TEST_F(PlxLinkTest, BootImageLongerThanTheBoardsRamIsRefused) {
    // The older interface's RAM: 8 slices of 65,536 words, one image byte each.
    writeBootImage(std::vector<uint8_t>(8 * localBus::kSliceWords + 1, 0x42));
    EmulatedBoardConfig config = quickBoard();
    config.fpgaVersion = 0x3F;
    startEmulated(config);
    EXPECT_EQ(linesWith("is larger than the board's RAM"), 1);
    EXPECT_EQ(internalFaultActive(10), 1);
    EXPECT_EQ(plxLinkState(), PlxLinkState::simulated);
}

struct InterfaceCase {
    uint32_t fpgaVersion;
    bool old;
};

class InterfaceGeneration : public LinkFixture,
                            public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(InterfaceGeneration, RegistersFollowTheFpgaVersionAndAtomsFlow) {
    EmulatedBoardConfig config = quickBoard();
    config.fpgaVersion = GetParam().fpgaVersion;
    startEmulated(config);
    const localBus::InterfaceRegisters& r =
        GetParam().old ? localBus::kOldInterface : localBus::kNewInterface;
    EXPECT_EQ(PLXDSP_CONTROL, r.control);
    EXPECT_EQ(PLXDSP_STATUS, r.status);
    EXPECT_EQ(PLXDSP_DSPADDR, r.dspAddress);
    EXPECT_EQ(PLXDSP_DSPCOUNT, r.dspCount);
    EXPECT_EQ(PLXDSP_SliceNum, r.slices);
    char revision[16];
    std::snprintf(revision, sizeof revision, "0x%x", GetParam().fpgaVersion);
    EXPECT_STREQ(getRevision(3), revision);
    dspQAtomPush(dspQ, makePingAtom());
    uint32_t* reply = waitForAtom(isPing);
    ASSERT_NE(reply, nullptr);
    release(reply);
}

INSTANTIATE_TEST_SUITE_P(Versions, InterfaceGeneration,
                         ::testing::Values(InterfaceCase{0xFFFFFFFFu, true},
                                           InterfaceCase{0x3F, true}, InterfaceCase{0x40, false},
                                           InterfaceCase{kEmulatedFpgaVersion, false}));

TEST(SliceMask, CoversEverySliceTheAtomOccupies) {
    struct Case {
        uint32_t address;
        uint32_t words;
        uint32_t mask;
    };
    const Case cases[] = {
        {0x280000, 100'000, 0x4 | 0x8}, // slice 2, spilling into slice 3
        {0x240000, 10, 0x2},
        {0x240000, 65'536, 0x2},
        {0x240000, 65'537, 0x6},
        {0x5C0000, 574'235, 0x8000}, // slice 15: nothing above it
        {0x200000, 10, 0},           // the output slice is no input slice
        {0x250000, 10, 0},           // inside a slice, not at its start
    };
    for (const Case& c : cases)
        EXPECT_EQ(sliceMaskForAtom(c.address, c.words), c.mask) << std::hex << c.address;
    EXPECT_GE(traceLinesWith("CAN'T FIND SLICE TO CLEAR (sramAddr=0x200000)!"), 1);
    EXPECT_EQ(~sliceMaskForAtom(0x280000, 100'000), 0xFFFFFFF3u);
}

TEST_F(PlxLinkTest, PositionAdvancesModuloTheSliceCount) {
    startEmulated();
    ASSERT_TRUE(waitForTrace("DSP boot cycle complete.", 5.0));
    for (int i = 0; i < 20; ++i)
        board->injectAtom(boardAtom(kAtomHeaderWords + 1));
    for (int i = 0; i < 20; ++i) {
        uint32_t* a = waitForType(eQQQDSPLog);
        ASSERT_NE(a, nullptr) << i;
        release(a);
    }
    // Every atom read advanced the position by one. The link advances it
    // before it queues the atom, so an atom of the board's own on its way
    // (position advanced, not yet queued) shows as one ahead: the two agree
    // once no atom is on its way.
    unsigned dispatched = 0;
    uint32_t position = 0;
    const bool agreed = waitFor(
        [&] {
            dispatched = dspQ->dispatchCount;
            position = plxPeek(localBus::kDspPosition);
            return dispatched == dspQ->dispatchCount && position == dispatched % PLXDSP_SliceNum;
        },
        std::chrono::milliseconds(5000));
    EXPECT_TRUE(agreed) << "position " << position << " after " << dispatched << " atoms";
    EXPECT_GE(dispatched, 22u);
}

TEST_F(PlxLinkTest, BusWriteToTheForcedHighVoltageRegisterLeavesWithF00) {
    startEmulated();
    const int outBefore = g_mseAtomOutCount;
    dspQAtomPush(dspQ, busWrite({op(kBusWrite, 0x530, 0x12), op(kBusWrite, 0x540, 0x77),
                                 op(kBusRead, 0x530, 0), op(kBusWrite, 0x600, 0x99)}));
    uint32_t* reply = waitForType(replyType(eMSEWrite));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(replyOp(reply, 0).value, 0xF00u);
    EXPECT_EQ(replyOp(reply, 2).value, 0xF00u) << "what the board stored";
    EXPECT_EQ(reply[CAtom::ulSrc], static_cast<uint32_t>(kSrcServer));
    release(reply);
    EXPECT_EQ(board->busMemory().peek(0x530), 0xF00u);
    EXPECT_EQ(g_zanborWriteMap[0x30], 0xF00u);
    EXPECT_EQ(g_zanborWriteMap[0x40], 0x77u);
    EXPECT_EQ(g_zanborWriteMap[0x31], 0xFFFFFFFFu) << "never written";
    EXPECT_EQ(g_mseAtomOutCount, outBefore + 1);
    EXPECT_GE(g_mseAtomInCount, 1);
}

TEST_F(PlxLinkTest, BoardMillisecondsArriveAsSeconds) {
    startEmulated();
    ASSERT_TRUE(waitForTrace("DSP boot cycle complete.", 5.0));
    BoardAtom atom = boardAtom(kAtomHeaderWords + 1);
    atom[CAtom::m_fTimeStamp] = floatToWord(1500.0f);
    board->injectAtom(atom);
    uint32_t* arrived = waitForType(eQQQDSPLog);
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(wordToFloat(arrived[CAtom::m_fTimeStamp]), 1.5f);
    EXPECT_FALSE(dataPoolHolds(arrived)) << "only containers stay in pool buffers";
    release(arrived);

    uint32_t* container = waitForType(eDataContainer, 5.0);
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(dataPoolHolds(container)) << "a container arrives in its pool buffer";
    EXPECT_EQ(container[CAtom::ulLen], kContainerHeadWords + 100'000u);
    release(container);
}

TEST_F(PlxLinkTest, StopSimDataFreesEveryIncomingAtom) {
    startEmulated();
    ASSERT_TRUE(waitForTrace("DSP boot cycle complete.", 5.0));
    while (uint32_t* before = atomPop(dspQ))
        release(before); // the memory checks
    g_stopSimData = 1;
    const uint64_t before = board->counters().atomsDelivered;
    for (int i = 0; i < 5; ++i)
        board->injectAtom(boardAtom(kAtomHeaderWords + 1));
    for (int i = 0; i < 200 && board->counters().atomsDelivered < before + 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(dataAvail(dspQ), 0);
    const dInfo_t pool = dataPoolInfo();
    for (int used : pool.dataAtomUsed)
        EXPECT_EQ(used, 0);
    g_stopSimData = 0;
}

TEST_F(PlxLinkTest, CountLargerThanAPoolBufferIsDroppedAndTheLinkGoesOn) {
    startEmulated();
    ASSERT_TRUE(waitForTrace("DSP boot cycle complete.", 5.0));
    board->injectAtom(boardAtom(600'001));
    board->injectAtom(boardAtom(kAtomHeaderWords + 3, eQQQParmDebug));
    uint32_t* after = waitForType(eQQQParmDebug);
    ASSERT_NE(after, nullptr);
    release(after);
    EXPECT_EQ(linesWith("does not fit a data buffer"), 1);
    EXPECT_EQ(linesWith("FPGA SRAM COUNT SUSPCET = 600001"), 1);
    // The board's own containers go on arriving: once the link drops what
    // comes in, every pool buffer comes back unless the refused atom kept one.
    g_stopSimData = 1;
    EXPECT_TRUE(waitFor(
        [&] {
            while (uint32_t* atom = atomPop(dspQ))
                release(atom);
            int used = 0;
            for (int u : dataPoolInfo().dataAtomUsed)
                used += u;
            return used == 0;
        },
        std::chrono::milliseconds(5000)));
}

TEST_F(PlxLinkTest, UnreadyOrFailedTransfersAreReadAgain) {
    startEmulated();
    ASSERT_TRUE(waitForTrace("DSP boot cycle complete.", 5.0));
    for (BoardDmaFault fault : {BoardDmaFault::unreadyFirstWord, BoardDmaFault::timeout}) {
        const int retries = linesWith("Bad atom read!  Retry...");
        board->injectDmaFault(fault, 3);
        BoardAtom atom = boardAtom(kAtomHeaderWords + 2, eQQQParmDebug);
        atom[kAtomHeaderWords + 1] = 0xC0FFEE;
        board->injectAtom(atom);
        uint32_t* arrived = waitForType(eQQQParmDebug);
        ASSERT_NE(arrived, nullptr);
        EXPECT_EQ(arrived[kAtomHeaderWords + 1], 0xC0FFEEu);
        release(arrived);
        EXPECT_GE(linesWith("Bad atom read!  Retry...") - retries, 3);
    }
}

TEST_F(PlxLinkTest, CalibrationRequestIsAnswered) {
    startEmulated();
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kAtomHeaderWords + 1;
    header[CAtom::ulType] = eTypeTarnix4Cal;
    header[CAtom::ulSrc] = kSrcSystemEngine;
    dspQAtomPush(dspQ, allocateAtom(header));
    uint32_t* reply = waitForType(replyType(eTypeTarnix4Cal));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply[CAtom::ulSrc], static_cast<uint32_t>(kSrcSystemEngine));
    EXPECT_EQ(atomPayload(reply)[0], 0u);
    release(reply);
    EXPECT_EQ(linesWith("mseOutputDaemon():  Calibratoin atom out."), 1);
    EXPECT_EQ(linesWith("mseInputDaemon():  calibration response arrived!"), 1);
}

TEST_F(PlxLinkTest, AtomLongerThanTheBoardsRamIsDiscarded) {
    startEmulated();
    ASSERT_TRUE(waitForTrace("DSP boot cycle complete.", 5.0));
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = 16 * localBus::kSliceWords + 1;
    header[CAtom::ulType] = eSetDataPts;
    dspQAtomPush(dspQ, allocateAtom(header));
    dspQAtomPush(dspQ, makePingAtom());
    uint32_t* reply = waitForAtom(isPing);
    ASSERT_NE(reply, nullptr);
    release(reply);
    EXPECT_EQ(linesWith("is longer than the board's RAM"), 1);
    EXPECT_EQ(board->read(localBus::kHostCount), kPingAtomWords) << "only the ping was handed over";
}

TEST_F(PlxLinkTest, OutputSliceBusyFor1001PollsTakesTheInterfaceDown) {
    const ScopedWaitScale fast(kFastWaits); // a stalled board answers nothing in between
    startEmulated();
    ASSERT_TRUE(waitForTrace("DSP boot cycle complete.", 5.0));
    board->setStalled(true);
    dspQAtomPush(dspQ, makePingAtom()); // handed over, never taken: the slice stays busy
    dspQAtomPush(dspQ, makePingAtom());
    ASSERT_TRUE(waitForTrace("mseOutputDaemon():  PLX INTERFACE LOCKUP!!!!", 30.0));
    // The fault and the state follow the three trace lines.
    EXPECT_TRUE(waitFor([] { return plxLinkState() == PlxLinkState::down; },
                        std::chrono::milliseconds(5000)));
    EXPECT_EQ(linesWith("mseOutputDaemon():  FATAL FIRMMWARE ERROR!!!"), 1);
    EXPECT_EQ(linesWith("mseOutputDaemon():  INSTRUMENT POWER-CYCLE REQUIRED!!!"), 1);
    // A trace every hundredth poll from the tenth: polls 10, 110, ..., 910.
    EXPECT_EQ(linesWith("mseOutputDaemon():  Slice busy.  Retry in 3mS."), 10);
    EXPECT_EQ(internalFaultActive(2), 1);
    EXPECT_EQ(plxLinkState(), PlxLinkState::down);

    dspQAtomPush(dspQ, makePingAtom());
    EXPECT_TRUE(waitForTrace("mseOutputDaemon():  PLX INTERFACE IS  DOWN.  Atom discarded.", 5.0));
    // The input side goes on.
    board->injectAtom(boardAtom(kAtomHeaderWords + 1));
    uint32_t* arrived = waitForType(eQQQDSPLog);
    ASSERT_NE(arrived, nullptr);
    release(arrived);
}

TEST(DeviceTable, ShowsTheSelectedBridgeAndNamesDevicesByChipPortAndClass) {
    ASSERT_EQ(pciBridgeSelectEmulatedBoard(LinkFixture::quickBoard()), kPciBridgeSuccess);
    EXPECT_EQ(DeviceListCreate(), 1);
    DEVICE_NODE* node = GetDevice(0, true);
    ASSERT_NE(node, nullptr);
    node->bSelected = 1;
    const std::string table = captureStdout(DeviceListDisplay);
    EXPECT_NE(table.find("==> 0 03 0A 00 -- 9056 10B5 9056 AA  -- PLX PCI <==> Local Bus bridge"),
              std::string::npos)
        << table;
    EXPECT_EQ(GetDevice(1, false), nullptr);
    EXPECT_EQ(GetDevice(1, true), node) << "the first node stands in for a missing PLX device";
    DeviceListFree();
    EXPECT_NE(captureStdout(DeviceListDisplay).find("***** No devices *****"), std::string::npos);

    struct Case {
        uint16_t chip;
        uint8_t ntPort;
        uint8_t portType;
        bool pcie;
        uint32_t classCode;
        const char* text;
    };
    const Case cases[] = {
        {0x6254, 2, 0, false, 0x068000, "PLX PCI NT Secondary-side"},
        {0x8717, 0, 5, true, 0x060400, "PLX PCIe Upstream port"},
        {0x8717, 1, 6, true, 0x068000, "PLX PCIe NT Virtual-side port"},
        {0x8733, 0, 0, true, 0x088000, "PLX PCIe DMA Controller"},
        {0x8114, 0, 0, false, 0x060400, "PLX PCIe <==> PCI-X bridge"},
        {0, 0, 4, true, 0x060400, "PCIe Root Complex Root Port"},
        {0, 0, 0, false, 0x020000, "Ethernet controller"},
        {0, 0, 0, false, 0x0C0330, "USB controller (XHCI)"},
        {0, 0, 0, false, 0x0C03FE, "USB controller"},
        {0, 0, 0, false, 0x130000, "Unknown device class"},
    };
    for (const Case& c : cases) {
        DEVICE_NODE n{};
        n.Key.chipType = c.chip;
        n.Key.ntPortType = c.ntPort;
        n.PortProp.portType = c.portType;
        n.PortProp.nonPcieDevice = !c.pcie;
        n.PciClass = c.classCode;
        EXPECT_STREQ(deviceClassText(&n), c.text) << std::hex << c.chip << " " << c.classCode;
    }
}

// A DSP parameter set with two experiment sets that claims five.
std::vector<uint32_t> parameterSetWithExperiments() {
    std::vector<uint32_t> atom(kDspParmSetAtomWords + 2 * sizeof(DSPExperimentSets) / 4, 0);
    atom[CAtom::ulLen] = static_cast<uint32_t>(atom.size());
    atom[CAtom::ulType] = eSetDSPParms;
    SdspparmSet set{};
    set.nPoints = 100'000;
    set.nTransients = 10'000;
    set.nExperiments = 5;
    writeRecord(atom.data() + kAtomHeaderWords, set);
    for (int e = 0; e < 2; ++e) {
        DSPExperimentSets exp{};
        exp.nTransients = 1000;
        writeRecord(atom.data() + kDspParmSetAtomWords + 8 * e, exp);
    }
    return atom;
}

TEST(OutgoingSets, PulsersLockedTransientsAndAcquisitionModeAreRewrittenWithinTheAtom) {
    std::vector<uint32_t> atom = parameterSetWithExperiments();
    const int speed = g_acquisitionSpeed;
    g_lockTransients = 250;
    g_acquisitionSpeed = 4;
    kludge4GParms(atom.data());
    g_lockTransients = 0;
    g_acquisitionSpeed = speed;
    const SdspparmSet set = readRecord<SdspparmSet>(atom.data() + kAtomHeaderWords);
    for (const SdspPulserParms& p : set.pulserParms) {
        EXPECT_EQ(p.ulDelay, 92u);
        EXPECT_EQ(p.ulWidth, 500u);
    }
    EXPECT_EQ(set.nTransients, 250u);
    EXPECT_EQ(set.reserved_02, 4u);
    for (int e = 0; e < 2; ++e)
        EXPECT_EQ(
            readRecord<DSPExperimentSets>(atom.data() + kDspParmSetAtomWords + 8 * e).nTransients,
            250u);
    // A set too short for its record is left alone.
    std::vector<uint32_t> stub(kAtomHeaderWords + 10, 0);
    stub[CAtom::ulLen] = static_cast<uint32_t>(stub.size());
    stub[CAtom::ulType] = eSetDSPParms;
    const std::vector<uint32_t> unchanged = stub;
    kludge4GParms(stub.data());
    EXPECT_EQ(stub, unchanged);
}

} // namespace plxLinkTest
