// A host of the emulated board that reaches it only through the PCI-bridge
// API, in the order and with the calls the DSP board link makes: search,
// open, bridge reset and set-up, FPGA version, DSP reset and boot, incoming
// atoms by interrupt and DMA with slice release and position update, and
// outgoing atoms word by word through the output slice.
#pragma once

#include <cstring>

#include "boardAtoms.h"
#include "localBus.h"
#include "pciBridge.h"

class BridgeHost {
  public:
    ~BridgeHost() { close(); }

    bool open() {
        PciBridgeKey key;
        std::memset(&key, 0xFF, sizeof key);
        if (pciBridgeFind(&key, 0, kPciBridgeApiPci) != kPciBridgeSuccess)
            return false;
        if (pciBridgeOpen(&key, &device) != kPciBridgeSuccess)
            return false;
        pciBridgeReset(&device);
        pciBridgeRegisterWrite(&device, 0x0C, 0x23305500);
        pciBridgeRegisterWrite(&device, 0x04, 1);
        version = peek(localBus::kFpgaVersion);
        regs = localBus::oldInterfaceVersion(version) ? localBus::kOldInterface
                                                      : localBus::kNewInterface;
        PciBridgeDmaProperties dma{1, 3};
        return pciBridgeNotifyRegister(&device, kPciBridgeIrqLocal1, &event) == kPciBridgeSuccess &&
               pciBridgeDmaOpen(&device, 0, &dma) == kPciBridgeSuccess;
    }

    void close() {
        if (device.handle)
            pciBridgeClose(&device);
    }

    uint32_t peek(uint32_t address) {
        uint32_t value = 0;
        pciBridgeBarRead(&device, kPciBridgeLocalBusBar, address, &value, 4,
                         PciBridgeAccess::bits32, true);
        return value;
    }

    void poke(uint32_t address, uint32_t value) {
        pciBridgeBarWrite(&device, kPciBridgeLocalBusBar, address, &value, 4,
                          PciBridgeAccess::bits32, true);
    }

    void boot(const std::vector<uint8_t>& image) {
        poke(localBus::kResetStrobe, 0);
        poke(regs.control, 0);
        for (size_t i = 0; i < image.size(); ++i)
            poke(localBus::kSramBase + 4 * static_cast<uint32_t>(i), image[i]);
        poke(regs.control, 1);
    }

    PciBridgeStatus waitForInterrupt(uint64_t timeoutMs) {
        pciBridgeInterruptDisable(&device, kPciBridgeIrqLocal1);
        pciBridgeInterruptEnable(&device, kPciBridgeIrqPciMain | kPciBridgeIrqLocal1);
        return pciBridgeNotifyWait(&device, &event, timeoutMs);
    }

    // One incoming atom into a buffer of `capacityWords`; empty on time-out.
    Words receive(uint64_t timeoutMs = 3000, size_t capacityWords = 600'000) {
        uint32_t address = peek(regs.dspAddress);
        while (address == 0) {
            if (waitForInterrupt(timeoutMs) != kPciBridgeSuccess)
                return {};
            address = peek(regs.dspAddress);
        }
        uint32_t unused = 0;
        pciBridgeRegisterRead(&device, 0x68, &unused);
        const uint32_t count = peek(regs.dspCount);
        pciBridgeRegisterRead(&device, 0x68, &unused);
        Words buffer(capacityWords);
        PciBridgeDmaParams dma{buffer.data(), buffer.size() * 4, address, 4 * count,
                               PciBridgeDmaDirection::localToPci};
        lastDma = pciBridgeDmaTransfer(&device, 0, &dma, 1000);
        uint32_t mask = 0;
        for (uint32_t k = 1; k < 16; ++k)
            if (address == localBus::sliceAddress(k))
                mask = 1u << k;
        for (uint32_t n = 1; n < (count + localBus::kSliceWords - 1) / localBus::kSliceWords; ++n)
            mask |= mask << 1;
        poke(regs.status, ~mask);
        poke(localBus::kDspPosition, (peek(localBus::kDspPosition) + 1) % regs.slices);
        if (lastDma != kPciBridgeSuccess)
            return {};
        buffer.resize(count);
        return buffer;
    }

    Words receiveType(uint32_t type, int attempts = 30) {
        for (int i = 0; i < attempts; ++i) {
            Words a = receive();
            if (a.empty())
                return a;
            if (a[CAtom::ulType] == type)
                return a;
        }
        return {};
    }

    // Polls the busy bit up to `polls` times; false when it stayed set.
    bool send(const Words& atom, int polls = 100'000) {
        while (peek(regs.status) & localBus::kStatusOutputBusy)
            if (--polls <= 0)
                return false;
        for (size_t i = 0; i < atom.size(); ++i)
            poke(localBus::kSramBase + 4 * static_cast<uint32_t>(i), atom[i]);
        poke(localBus::kHostAddress, localBus::kSramBase);
        poke(localBus::kHostCount, static_cast<uint32_t>(atom.size()));
        return true;
    }

    PciBridgeDevice device{};
    PciBridgeEvent event{};
    localBus::InterfaceRegisters regs{};
    uint32_t version = 0;
    PciBridgeStatus lastDma = kPciBridgeSuccess;
};
