// The PCI-bridge API over its two backends: the search, open and close,
// registers, BAR access and DMA with their bounds, interrupts and
// notification waits, and the board link's whole exchange with the emulated
// board (boot, memory checks, requests and replies, spectra by DMA).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <thread>

#include "emulatedBoard.h"
#include "isotopes.h"
#include "pciBridge.h"
#include "support/bridgeHost.h"

namespace pciBridgeTest {

namespace {

using namespace std::chrono_literals;

PciBridgeKey anyKey() {
    PciBridgeKey key;
    std::memset(&key, 0xFF, sizeof key);
    return key;
}

// Polls until the condition holds, for at most ten seconds (the suite runs
// at eight jobs on a shared machine).
template <typename Condition>
bool waitUntil(Condition holds) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

EmulatedBoardConfig quickBoard() {
    EmulatedBoardConfig c;
    c.program.bootSeconds = 0.01;
    c.program.calibrationSeconds = 0.05;
    c.program.spectrum.calibrants = {{"C10H15N", 1, 1.0}};
    return c;
}

class Bridge : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pciBridgeSelectEmulatedBoard(quickBoard()), kPciBridgeSuccess);
    }
    void TearDown() override {
        if (device.handle)
            pciBridgeClose(&device);
        EXPECT_EQ(pciBridgeSelectBackend(PciBridgeBackend::none), kPciBridgeSuccess);
    }
    void openDevice() {
        PciBridgeKey key = anyKey();
        ASSERT_EQ(pciBridgeFind(&key, 0, kPciBridgeApiPci), kPciBridgeSuccess);
        ASSERT_EQ(pciBridgeOpen(&key, &device), kPciBridgeSuccess);
    }
    EmulatedBoard& board() { return *pciBridgeEmulatedBoard(); }

    PciBridgeDevice device{};
};

TEST(BridgeBackend, NoneFindsNoDeviceAndOpensNothing) {
    ASSERT_EQ(pciBridgeSelectBackend(PciBridgeBackend::none), kPciBridgeSuccess);
    PciBridgeKey key = anyKey();
    EXPECT_EQ(pciBridgeFind(&key, 0, kPciBridgeApiPci), kPciBridgeNoDevice);
    PciBridgeDevice device{};
    EXPECT_EQ(pciBridgeOpen(&key, &device), kPciBridgeNoDevice);
    EXPECT_EQ(pciBridgeReset(&device), kPciBridgeInvalidHandle);
    uint32_t value = 0;
    EXPECT_EQ(pciBridgeBarRead(&device, 2, 0xD00000, &value, 4, PciBridgeAccess::bits32, true),
              kPciBridgeInvalidHandle);
    EXPECT_EQ(pciBridgeEmulatedBoard(), nullptr);
    EXPECT_EQ(pciBridgeFind(nullptr, 0, kPciBridgeApiPci), kPciBridgeNullParam);
}

TEST(BridgeBackend, NamesMapOntoBackends) {
    PciBridgeBackend b = PciBridgeBackend::none;
    EXPECT_TRUE(pciBridgeBackendFromName("emulated", &b));
    EXPECT_EQ(b, PciBridgeBackend::emulated);
    EXPECT_STREQ(pciBridgeBackendName(b), "emulated");
    EXPECT_TRUE(pciBridgeBackendFromName("none", &b));
    EXPECT_EQ(b, PciBridgeBackend::none);
    EXPECT_FALSE(pciBridgeBackendFromName("real", &b));
    EXPECT_STREQ(pciBridgeStatusText(kPciBridgeWaitTimeout), "wait timeout");
}

TEST_F(Bridge, SearchFindsOneLocalBusBridge) {
    PciBridgeKey key = anyKey();
    ASSERT_EQ(pciBridgeFind(&key, 0, kPciBridgeApiPci), kPciBridgeSuccess);
    EXPECT_EQ(key.chipType, 0x9056);
    EXPECT_NE(key.vendorId, 0xFFFF);
    EXPECT_EQ(key.apiMode, kPciBridgeApiPci);
    PciBridgeKey next = anyKey();
    EXPECT_EQ(pciBridgeFind(&next, 1, kPciBridgeApiPci), kPciBridgeNoDevice);
    PciBridgeKey i2c = anyKey();
    EXPECT_EQ(pciBridgeFind(&i2c, 0, kPciBridgeApiI2c), kPciBridgeNoDevice);
    PciBridgeKey other = anyKey();
    other.vendorId = 0x1234;
    EXPECT_EQ(pciBridgeFind(&other, 0, kPciBridgeApiPci), kPciBridgeNoDevice);

    ASSERT_EQ(pciBridgeOpen(&key, &device), kPciBridgeSuccess);
    uint32_t reg = 0;
    ASSERT_EQ(pciBridgePciRegisterRead(&device, 0x0C, &reg), kPciBridgeSuccess);
    EXPECT_EQ((reg >> 16) & 0x3F, 0u); // header type
    ASSERT_EQ(pciBridgePciRegisterRead(&device, 0x08, &reg), kPciBridgeSuccess);
    EXPECT_EQ(reg >> 8, 0x068000u);
    EXPECT_EQ(pciBridgePciRegisterRead(&device, 0x0E, &reg), kPciBridgeInvalidOffset);
    EXPECT_EQ(pciBridgePciRegisterRead(&device, 0x100, &reg), kPciBridgeInvalidOffset);
    PciBridgePortProperties port{};
    ASSERT_EQ(pciBridgePortProperties(&device, &port), kPciBridgeSuccess);
    EXPECT_TRUE(port.nonPcieDevice);
    // The backend stays while a device is open.
    EXPECT_EQ(pciBridgeSelectBackend(PciBridgeBackend::none), kPciBridgeInUse);
    EXPECT_EQ(pciBridgeClose(&device), kPciBridgeSuccess);
    EXPECT_EQ(pciBridgeClose(&device), kPciBridgeInvalidHandle);
}

TEST_F(Bridge, BridgeRegistersKeepTheirValuesUntilReset) {
    openDevice();
    ASSERT_EQ(pciBridgeRegisterWrite(&device, 0x0C, 0x23305500), kPciBridgeSuccess);
    uint32_t value = 0;
    ASSERT_EQ(pciBridgeRegisterRead(&device, 0x0C, &value), kPciBridgeSuccess);
    EXPECT_EQ(value, 0x23305500u);
    EXPECT_EQ(pciBridgeRegisterRead(&device, 0x200, &value), kPciBridgeInvalidOffset);
    EXPECT_EQ(pciBridgeRegisterWrite(&device, 0x06, 1), kPciBridgeInvalidOffset);
    EXPECT_EQ(pciBridgeRegisterRead(&device, 0x0C, nullptr), kPciBridgeNullParam);
    ASSERT_EQ(pciBridgeReset(&device), kPciBridgeSuccess);
    pciBridgeRegisterRead(&device, 0x0C, &value);
    EXPECT_EQ(value, 0u);
}

TEST_F(Bridge, BarAccessIsCheckedAndReachesTheLocalBus) {
    openDevice();
    uint32_t words[2] = {};
    EXPECT_EQ(pciBridgeBarRead(&device, 2, 0xD00000, words, 4, PciBridgeAccess::bits32, true),
              kPciBridgeSuccess);
    EXPECT_EQ(words[0], kEmulatedFpgaVersion);
    struct Case {
        uint8_t bar;
        uint32_t offset;
        uint32_t bytes;
        PciBridgeAccess access;
        PciBridgeStatus status;
    } cases[] = {
        {0, 0xD00000, 4, PciBridgeAccess::bits32, kPciBridgeUnsupported},
        {6, 0xD00000, 4, PciBridgeAccess::bits32, kPciBridgeInvalidIndex},
        {2, 0xD00000, 4, PciBridgeAccess::bits16, kPciBridgeInvalidAccessType},
        {2, 0xD00000, 0, PciBridgeAccess::bits32, kPciBridgeInvalidSize},
        {2, 0xD00000, 6, PciBridgeAccess::bits32, kPciBridgeInvalidSize},
        {2, 0xD00002, 4, PciBridgeAccess::bits32, kPciBridgeInvalidAddress},
        {2, 0x1000000, 4, PciBridgeAccess::bits32, kPciBridgeInvalidAddress},
        {2, 0xFFFFFC, 8, PciBridgeAccess::bits32, kPciBridgeInvalidAddress},
        {2, 0xFFFFFC, 4, PciBridgeAccess::bits32, kPciBridgeSuccess},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pciBridgeBarRead(&device, c.bar, c.offset, words, c.bytes, c.access, true),
                  c.status)
            << std::hex << c.offset;
        EXPECT_EQ(pciBridgeBarWrite(&device, c.bar, c.offset, words, c.bytes, c.access, true),
                  c.status)
            << std::hex << c.offset;
    }
    EXPECT_EQ(pciBridgeBarRead(&device, 2, 0, nullptr, 4, PciBridgeAccess::bits32, true),
              kPciBridgeNullParam);
}

TEST_F(Bridge, DmaTransfersAreBoundedByTheBufferAndTheRam) {
    openDevice();
    std::vector<uint32_t> buffer(16);
    PciBridgeDmaParams p{buffer.data(), buffer.size() * 4, 0x240000, 64,
                         PciBridgeDmaDirection::localToPci};
    EXPECT_EQ(pciBridgeDmaTransfer(&device, 0, &p, 1000), kPciBridgeDmaChannelClosed);
    PciBridgeDmaProperties props{1, 3};
    EXPECT_EQ(pciBridgeDmaOpen(&device, 2, &props), kPciBridgeInvalidIndex);
    ASSERT_EQ(pciBridgeDmaOpen(&device, 0, &props), kPciBridgeSuccess);
    EXPECT_EQ(pciBridgeDmaOpen(&device, 0, &props), kPciBridgeInUse);
    PciBridgeCommonBuffer common{};
    EXPECT_EQ(pciBridgeCommonBufferProperties(&device, &common), kPciBridgeSuccess);
    EXPECT_GT(common.size, 0u);

    EXPECT_EQ(pciBridgeDmaTransfer(&device, 0, &p, 1000), kPciBridgeSuccess);
    struct Case {
        uint32_t local;
        uint32_t bytes;
        size_t bufferBytes;
        PciBridgeStatus status;
    } cases[] = {
        {0x240000, 68, 64, kPciBridgeInvalidSize}, // a count past the host buffer
        {0x240000, 0, 64, kPciBridgeInvalidSize},
        {0x240000, 6, 64, kPciBridgeInvalidSize},
        {0x100000, 64, 64, kPciBridgeInvalidAddress},
        {0x600000, 64, 64, kPciBridgeInvalidAddress},
        {0x240002, 64, 64, kPciBridgeInvalidAddress},
        {0x5FFFF0, 64, 64, kPciBridgeInvalidSize}, // runs off the end of the RAM
    };
    for (const Case& c : cases) {
        PciBridgeDmaParams q{buffer.data(), c.bufferBytes, c.local, c.bytes,
                             PciBridgeDmaDirection::localToPci};
        EXPECT_EQ(pciBridgeDmaTransfer(&device, 0, &q, 1000), c.status) << std::hex << c.local;
    }
    board().injectDmaFault(BoardDmaFault::timeout, 1);
    EXPECT_EQ(pciBridgeDmaTransfer(&device, 0, &p, 1000), kPciBridgeWaitTimeout);
    board().injectDmaFault(BoardDmaFault::canceled, 1);
    EXPECT_EQ(pciBridgeDmaTransfer(&device, 0, &p, 1000), kPciBridgeWaitCanceled);
    EXPECT_EQ(pciBridgeDmaClose(&device, 0), kPciBridgeSuccess);
    EXPECT_EQ(pciBridgeDmaTransfer(&device, 0, &p, 1000), kPciBridgeDmaChannelClosed);
}

TEST_F(Bridge, NotificationWaitTimesOutWithNothingToDeliver) {
    openDevice();
    PciBridgeEvent event{};
    ASSERT_EQ(pciBridgeNotifyRegister(&device, kPciBridgeIrqLocal1, &event), kPciBridgeSuccess);
    ASSERT_EQ(pciBridgeInterruptEnable(&device, kPciBridgeIrqPciMain | kPciBridgeIrqLocal1),
              kPciBridgeSuccess);
    EXPECT_EQ(pciBridgeNotifyWait(&device, &event, 20), kPciBridgeWaitTimeout);
    PciBridgeEvent unknown{999};
    EXPECT_EQ(pciBridgeNotifyWait(&device, &unknown, 20), kPciBridgeInvalidHandle);
}

TEST_F(Bridge, BoardInterruptWakesTheWaiterAndMasksItself) {
    BridgeHost host;
    ASSERT_TRUE(host.open());
    auto waiter = std::async(std::launch::async, [&] { return host.waitForInterrupt(3000); });
    std::this_thread::sleep_for(20ms);
    host.boot({1, 2, 3});
    EXPECT_EQ(waiter.get(), kPciBridgeSuccess);
    uint32_t irq = 0;
    pciBridgeRegisterRead(&host.device, kPciBridgeIrqStatusRegister, &irq);
    EXPECT_EQ(irq & kPciBridgeIrqLocal1, 0u); // masked until enabled again
    EXPECT_TRUE(irq & kPciBridgeIrqStatusLocal1Active);
    // Disabled, the line reaches nobody; enabled again it fires at once.
    EXPECT_EQ(pciBridgeNotifyWait(&host.device, &host.event, 20), kPciBridgeWaitTimeout);
    EXPECT_EQ(host.waitForInterrupt(1000), kPciBridgeSuccess);
}

TEST_F(Bridge, CancelEndsOneWaitAndCloseEndsAll) {
    openDevice();
    PciBridgeEvent event{};
    ASSERT_EQ(pciBridgeNotifyRegister(&device, kPciBridgeIrqLocal1, &event), kPciBridgeSuccess);
    auto waiter = std::async(std::launch::async, [&] {
        return pciBridgeNotifyWait(&device, &event, kPciBridgeWaitForever);
    });
    ASSERT_TRUE(waitUntil([&] { return pciBridgeNotifyWaiting(&device, &event) == 1; }));
    ASSERT_EQ(pciBridgeNotifyCancel(&device, &event), kPciBridgeSuccess);
    EXPECT_EQ(waiter.get(), kPciBridgeWaitCanceled);
    EXPECT_EQ(pciBridgeNotifyWaiting(&device, &event), 0u);
    EXPECT_EQ(pciBridgeNotifyWait(&device, &event, 10), kPciBridgeWaitTimeout);

    PciBridgeDevice copy = device;
    auto closed = std::async(std::launch::async, [&] {
        return pciBridgeNotifyWait(&copy, &event, kPciBridgeWaitForever);
    });
    // A wait begun after the close would find the device closed instead.
    ASSERT_TRUE(waitUntil([&] { return pciBridgeNotifyWaiting(&device, &event) == 1; }));
    ASSERT_EQ(pciBridgeClose(&device), kPciBridgeSuccess);
    EXPECT_EQ(closed.get(), kPciBridgeWaitCanceled);
}

TEST_F(Bridge, ResetOfTheBridgeResetsTheBoard) {
    BridgeHost host;
    ASSERT_TRUE(host.open());
    host.boot({1});
    ASSERT_FALSE(host.receive().empty());
    EXPECT_TRUE(board().dspRunning());
    ASSERT_EQ(pciBridgeReset(&host.device), kPciBridgeSuccess);
    EXPECT_FALSE(board().dspRunning());
    EXPECT_EQ(host.peek(host.regs.status), 0u);
}

// The board link's whole exchange, on a healthy instrument.
class BoardLink : public Bridge {
  protected:
    void SetUp() override {
        EmulatedBoardConfig c = quickBoard();
        c.preset = BusPreset::healthy;
        c.program.spectrum = SpectrumConfig{};
        c.program.spectrum.calibration = {150.0, 1480.0};
        ASSERT_EQ(pciBridgeSelectEmulatedBoard(c), kPciBridgeSuccess);
        ASSERT_TRUE(host.open());
        host.boot({0x12, 0x34, 0x56});
        ASSERT_EQ(host.receiveType(eDSPMemoryCheck, 1)[25], kMemoryCheckSram);
        ASSERT_EQ(host.receiveType(eDSPMemoryCheck, 1)[25], kMemoryCheckDram);
        host.poke(host.regs.status, 0);
    }
    void TearDown() override {
        host.close();
        Bridge::TearDown();
    }
    BridgeHost host;
};

TEST_F(BoardLink, NewInterfaceIsChosenAndTheBootImageWritten) {
    EXPECT_FALSE(localBus::oldInterfaceVersion(host.version));
    EXPECT_EQ(host.regs.control, 0x900000u);
    EXPECT_EQ(board().bootImage(), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
}

TEST_F(BoardLink, RequestsAreAnsweredThroughTheSlices) {
    ASSERT_TRUE(host.send(makeAtom(eProtocolVersion, kSrcSharedMemory, 4)));
    const Words protocol = host.receiveType(replyType(eProtocolVersion));
    ASSERT_FALSE(protocol.empty());
    EXPECT_EQ(protocol[25], 5u);
    EXPECT_EQ(protocol[26], 2u);

    Words calibration = makeAtom(eTypeTarnix4Cal, kSrcSystemEngine, 76);
    calibration[25] = 1;
    ASSERT_TRUE(host.send(calibration));
    const Words calibrated = host.receiveType(0x40000327);
    ASSERT_FALSE(calibrated.empty());
    EXPECT_EQ(calibrated[CAtom::ulSrc], kSrcSystemEngine);
    EXPECT_EQ(calibrated[25], 0u);

    ASSERT_TRUE(host.send(makeBusAtom(
        {busOp(1240, 0, kBusRead, 1), busOp(1334, 41), busOp(1334, 42), busOp(1334, 0, kBusRead)},
        eMSEWrite, kSrcSystemEngine)));
    const Words bus = host.receiveType(replyType(eMSEWrite));
    ASSERT_FALSE(bus.empty());
    EXPECT_GT(bus[27 + 2] * 100.0 / 4095, 90.0); // a turbo at speed
    EXPECT_EQ(bus[27 + 12 + 2], 41u);            // the frame register lags one write
}

TEST_F(BoardLink, SpectraArriveByDmaWithTheCalibrantsWhereTheCalibrationPutsThem) {
    ASSERT_TRUE(host.send(makeParmSet({.tag = 12, .points = 100'000, .transients = 200})));
    const Words c = host.receiveType(eDataContainer);
    ASSERT_EQ(c.size(), 100'795u);
    EXPECT_EQ(c[kParmTagWord], 12u);
    EXPECT_GT(wordToFloat(c[CAtom::m_fTimeStamp]), 10.0f); // milliseconds since boot
    const MassCalibration cal{150.0, 1480.0};
    int found = 0;
    for (const CalibrantIon& ion : defaultCalibrants()) {
        std::string error;
        const double mz = isotopeEnvelope(ion.formula, ion.charge, &error).at(0).mz;
        const long bin = std::lround(cal.flightTimeNs(mz));
        if (bin + 3 >= 100'000)
            continue;
        uint32_t top = 0;
        for (long i = bin - 2; i <= bin + 2; ++i)
            top = std::max(top, c[795 + i]);
        // Far above the baseline of 2 counts a transient, summed over 200.
        EXPECT_GT(top, 200u * 10) << ion.formula;
        EXPECT_LT(c[795 + bin + 10], 200u * 4) << ion.formula; // gone before the next isotope
        ++found;
    }
    EXPECT_GE(found, 15);
}

TEST_F(BoardLink, AnIncomingCountLargerThanTheBufferIsRefused) {
    ASSERT_TRUE(host.send(makeParmSet({.tag = 12, .points = 100'000, .transients = 200})));
    uint32_t address = 0;
    for (int i = 0; i < 100 && (address = host.peek(host.regs.dspAddress)) == 0; ++i)
        host.waitForInterrupt(100);
    ASSERT_NE(address, 0u);
    while (host.peek(host.regs.dspCount) < 100'795) {
        host.receive();
        address = host.peek(host.regs.dspAddress);
        if (address == 0)
            host.waitForInterrupt(3000);
    }
    EXPECT_TRUE(host.receive(3000, 50'000).empty());
    EXPECT_EQ(host.lastDma, kPciBridgeInvalidSize);
}

TEST_F(BoardLink, AStalledBoardKeepsTheOutputSliceBusy) {
    board().setStalled(true);
    ASSERT_TRUE(host.send(makeAtom(ePing, 3, 3)));
    EXPECT_FALSE(host.send(makeAtom(ePing, 3, 3), 1001));
    board().setStalled(false);
    EXPECT_FALSE(host.receiveType(replyType(ePing)).empty());
}

} // namespace

} // namespace pciBridgeTest
