// The PCI-bridge API (see pciBridge.h) and its two backends. Module state is
// one process-wide record under bridgeMutex: the backend, the emulated bridge
// (its registers, interrupt enables, DMA channels) and the open devices with
// their notification registrations. The lock is never held across a call
// into the board that can call back (local-bus accesses, reset, DMA); the
// board's interrupt listener takes it after the board's listener lock.
#include "pciBridge.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "emulatedBoard.h"

namespace {

// The emulated bridge: a PCI-to-local-bus bridge, chip 9056 revision AA, at
// bus 3 slot 10, conventional PCI, class "other bridge" (0x068000).
constexpr PciBridgeKey kEmulatedKey = {
    3, 10, 0, 0x10B5, 0x9056, 0x10B5, 0x9056, 0xAA, 0x9056, 0xAA, kPciBridgeApiPci, 0, 0, 0, 0};
constexpr uint32_t kEmulatedClassCode = 0x068000;
constexpr uint32_t kEmulatedHeaderType = 0; // a plain (type 0) function
constexpr PciBridgeCommonBuffer kEmulatedCommonBuffer = {0x3F000000, 0, 0x10000};

constexpr uint32_t kPciConfigBytes = 256;
constexpr uint32_t kBridgeRegisterWords = kPciBridgeRegisterBytes / 4;

struct Registration {
    uint32_t handle;
    uint32_t irqs;
    bool signalled = false;
    bool cancelled = false;
    uint32_t waiting = 0; // waits in progress on it
};

struct Bridge {
    std::mutex mutex;
    std::condition_variable notified;
    PciBridgeBackend backend = PciBridgeBackend::none;
    std::shared_ptr<EmulatedBoard> board;
    std::array<uint32_t, kBridgeRegisterWords> registers{};
    uint32_t irqEnabled = 0;
    std::array<uint32_t, kPciBridgeDmaChannels> dmaOwner{}; // handle, 0 = closed
    std::map<uint32_t, PciBridgeKey> open;                  // by handle
    std::map<uint32_t, Registration> registrations;         // by event id
    uint32_t nextHandle = 1;
    uint32_t nextEvent = 1;
};

// Never destroyed: the board's thread may still call back while the process ends.
Bridge& bridge() {
    static Bridge* b = new Bridge;
    return *b;
}

template <class T>
bool fieldMatches(T wanted, T actual) {
    return wanted == static_cast<T>(~T{0}) || wanted == actual;
}

bool keyMatches(const PciBridgeKey& k, const PciBridgeKey& d) {
    return fieldMatches(k.bus, d.bus) && fieldMatches(k.slot, d.slot) &&
           fieldMatches(k.function, d.function) && fieldMatches(k.vendorId, d.vendorId) &&
           fieldMatches(k.deviceId, d.deviceId) && fieldMatches(k.subVendorId, d.subVendorId) &&
           fieldMatches(k.subDeviceId, d.subDeviceId) && fieldMatches(k.revision, d.revision) &&
           fieldMatches(k.chipType, d.chipType) && fieldMatches(k.chipRevision, d.chipRevision) &&
           fieldMatches(k.apiMode, d.apiMode) && fieldMatches(k.apiIndex, d.apiIndex) &&
           fieldMatches(k.deviceNumber, d.deviceNumber) && fieldMatches(k.port, d.port) &&
           fieldMatches(k.ntPortType, d.ntPortType);
}

// The devices the backend shows: none, or the one emulated bridge.
bool deviceVisible(const Bridge& b) {
    return b.backend == PciBridgeBackend::emulated && b.board;
}

bool isOpen(const Bridge& b, const PciBridgeDevice* device) {
    return device && device->handle != 0 && b.open.count(device->handle) != 0;
}

// Runs f on the bridge under its lock when the device is open.
template <class F>
PciBridgeStatus onOpenDevice(const PciBridgeDevice* device, F f) {
    Bridge& b = bridge();
    std::lock_guard lock(b.mutex);
    if (!isOpen(b, device))
        return kPciBridgeInvalidHandle;
    return f(b);
}

// Raises the local interrupt to the host when it is enabled and asserted:
// signals its registrations and masks it, as the driver's handler does.
void evaluateInterruptLocked(Bridge& b) {
    const uint32_t needed = kPciBridgeIrqPciMain | kPciBridgeIrqLocal1;
    if ((b.irqEnabled & needed) != needed || !b.board || !b.board->interruptAsserted())
        return;
    b.irqEnabled &= ~kPciBridgeIrqLocal1;
    for (auto& [id, r] : b.registrations)
        if (r.irqs & kPciBridgeIrqLocal1)
            r.signalled = true;
    b.notified.notify_all();
}

void resetBridgeRegistersLocked(Bridge& b) {
    b.registers.fill(0);
    b.irqEnabled = 0;
}

// Takes the board out of the bridge; it is destroyed by the caller, unlocked.
std::shared_ptr<EmulatedBoard> detachBoardLocked(Bridge& b) {
    std::shared_ptr<EmulatedBoard> old = std::move(b.board);
    b.board.reset();
    resetBridgeRegistersLocked(b);
    b.dmaOwner.fill(0);
    return old;
}

void retire(std::shared_ptr<EmulatedBoard> board) {
    if (board)
        board->setInterruptListener(nullptr);
}

PciBridgeStatus selectLocked(Bridge& b, PciBridgeBackend backend,
                             std::shared_ptr<EmulatedBoard> board,
                             std::shared_ptr<EmulatedBoard>* retired) {
    if (!b.open.empty())
        return kPciBridgeInUse;
    *retired = detachBoardLocked(b);
    b.backend = backend;
    b.board = std::move(board);
    return kPciBridgeSuccess;
}

PciBridgeStatus select(PciBridgeBackend backend, const EmulatedBoardConfig* config) {
    std::shared_ptr<EmulatedBoard> board;
    if (backend == PciBridgeBackend::emulated)
        board = std::make_shared<EmulatedBoard>(config ? *config : EmulatedBoardConfig{});
    Bridge& b = bridge();
    std::shared_ptr<EmulatedBoard> retired;
    PciBridgeStatus status;
    {
        std::lock_guard lock(b.mutex);
        status = selectLocked(b, backend, board, &retired);
    }
    if (status != kPciBridgeSuccess) {
        retire(board);
        return status;
    }
    retire(retired);
    if (board) {
        board->setInterruptListener([] {
            Bridge& br = bridge();
            std::lock_guard lock(br.mutex);
            evaluateInterruptLocked(br);
        });
    }
    return kPciBridgeSuccess;
}

// The board of an open device, for a call made without the bridge's lock.
PciBridgeStatus boardOf(PciBridgeDevice* device, std::shared_ptr<EmulatedBoard>* board) {
    return onOpenDevice(device, [&](Bridge& b) {
        *board = b.board;
        return *board ? kPciBridgeSuccess : kPciBridgeInvalidHandle;
    });
}

PciBridgeStatus checkBarAccess(uint8_t bar, uint32_t offset, const void* buffer, uint32_t byteCount,
                               PciBridgeAccess access) {
    if (bar > 5)
        return kPciBridgeInvalidIndex;
    if (bar != kPciBridgeLocalBusBar)
        return kPciBridgeUnsupported;
    if (!buffer)
        return kPciBridgeNullParam;
    if (access != PciBridgeAccess::bits32)
        return kPciBridgeInvalidAccessType;
    if (byteCount == 0 || byteCount % 4 != 0)
        return kPciBridgeInvalidSize;
    if (offset % 4 != 0 || offset >= localBus::kWindowBytes ||
        byteCount > localBus::kWindowBytes - offset)
        return kPciBridgeInvalidAddress;
    return kPciBridgeSuccess;
}

uint32_t pciConfigWord(const PciBridgeKey& k, uint32_t offset) {
    switch (offset) {
    case 0x00:
        return uint32_t(k.deviceId) << 16 | k.vendorId;
    case 0x04:
        return 0x02800007; // status: fast back-to-back, medium timing; command: I/O, memory, master
    case 0x08:
        return kEmulatedClassCode << 8 | k.revision;
    case 0x0C:
        return kEmulatedHeaderType << 16;
    case 0x2C:
        return uint32_t(k.subDeviceId) << 16 | k.subVendorId;
    case 0x3C:
        return 0x0000010B; // interrupt pin A, line 11
    default:
        return 0;
    }
}

} // namespace

const char* pciBridgeStatusText(PciBridgeStatus status) {
    switch (status) {
    case kPciBridgeSuccess:
        return "success";
    case kPciBridgeFailed:
        return "failed";
    case kPciBridgeNoDevice:
        return "no device";
    case kPciBridgeNullParam:
        return "null parameter";
    case kPciBridgeInvalidHandle:
        return "invalid handle";
    case kPciBridgeInvalidOffset:
        return "invalid offset";
    case kPciBridgeInvalidAddress:
        return "invalid address";
    case kPciBridgeInvalidSize:
        return "invalid size";
    case kPciBridgeInvalidAccessType:
        return "invalid access type";
    case kPciBridgeInvalidIndex:
        return "invalid index";
    case kPciBridgeUnsupported:
        return "unsupported";
    case kPciBridgeInUse:
        return "in use";
    case kPciBridgeDmaChannelClosed:
        return "DMA channel closed";
    case kPciBridgeWaitTimeout:
        return "wait timeout";
    case kPciBridgeWaitCanceled:
        return "wait cancelled";
    }
    return "unknown status";
}

// ---- Backend ------------------------------------------------------------------

bool pciBridgeBackendFromName(const char* name, PciBridgeBackend* backend) {
    if (name && std::strcmp(name, "none") == 0) {
        *backend = PciBridgeBackend::none;
        return true;
    }
    if (name && std::strcmp(name, "emulated") == 0) {
        *backend = PciBridgeBackend::emulated;
        return true;
    }
    return false;
}

const char* pciBridgeBackendName(PciBridgeBackend backend) {
    return backend == PciBridgeBackend::emulated ? "emulated" : "none";
}

PciBridgeStatus pciBridgeSelectBackend(PciBridgeBackend backend) {
    return select(backend, nullptr);
}

PciBridgeStatus pciBridgeSelectEmulatedBoard(const EmulatedBoardConfig& config) {
    return select(PciBridgeBackend::emulated, &config);
}

PciBridgeBackend pciBridgeBackend() {
    Bridge& b = bridge();
    std::lock_guard lock(b.mutex);
    return b.backend;
}

EmulatedBoard* pciBridgeEmulatedBoard() {
    Bridge& b = bridge();
    std::lock_guard lock(b.mutex);
    return b.board.get();
}

// ---- Devices ------------------------------------------------------------------

PciBridgeStatus pciBridgeFind(PciBridgeKey* key, uint16_t deviceNumber, PciBridgeApiMode mode) {
    if (!key)
        return kPciBridgeNullParam;
    Bridge& b = bridge();
    std::lock_guard lock(b.mutex);
    if (mode != kPciBridgeApiPci || !deviceVisible(b) || deviceNumber != 0 ||
        !keyMatches(*key, kEmulatedKey))
        return kPciBridgeNoDevice;
    *key = kEmulatedKey;
    return kPciBridgeSuccess;
}

PciBridgeStatus pciBridgeOpen(const PciBridgeKey* key, PciBridgeDevice* device) {
    if (!key || !device)
        return kPciBridgeNullParam;
    Bridge& b = bridge();
    std::lock_guard lock(b.mutex);
    if (!deviceVisible(b) || !keyMatches(*key, kEmulatedKey))
        return kPciBridgeNoDevice;
    device->key = kEmulatedKey;
    device->handle = b.nextHandle++;
    b.open[device->handle] = kEmulatedKey;
    return kPciBridgeSuccess;
}

PciBridgeStatus pciBridgeClose(PciBridgeDevice* device) {
    return onOpenDevice(device, [&](Bridge& b) {
        const uint32_t handle = device->handle;
        b.open.erase(handle);
        std::erase_if(b.registrations,
                      [handle](const auto& r) { return r.second.handle == handle; });
        for (uint32_t& owner : b.dmaOwner)
            if (owner == handle)
                owner = 0;
        device->handle = 0;
        b.notified.notify_all();
        return kPciBridgeSuccess;
    });
}

PciBridgeStatus pciBridgeReset(PciBridgeDevice* device) {
    std::shared_ptr<EmulatedBoard> board;
    if (PciBridgeStatus s = boardOf(device, &board); s != kPciBridgeSuccess)
        return s;
    {
        Bridge& b = bridge();
        std::lock_guard lock(b.mutex);
        resetBridgeRegistersLocked(b);
    }
    board->localReset();
    return kPciBridgeSuccess;
}

PciBridgeStatus pciBridgePciRegisterRead(PciBridgeDevice* device, uint16_t offset,
                                         uint32_t* value) {
    if (!value)
        return kPciBridgeNullParam;
    return onOpenDevice(device, [&](Bridge& b) {
        if (offset % 4 != 0 || offset >= kPciConfigBytes)
            return kPciBridgeInvalidOffset;
        *value = pciConfigWord(b.open[device->handle], offset);
        return kPciBridgeSuccess;
    });
}

PciBridgeStatus pciBridgePortProperties(PciBridgeDevice* device, PciBridgePortProperties* props) {
    if (!props)
        return kPciBridgeNullParam;
    return onOpenDevice(device, [&](Bridge&) {
        *props = PciBridgePortProperties{};
        props->nonPcieDevice = true;
        return kPciBridgeSuccess;
    });
}

PciBridgeStatus pciBridgeRegisterRead(PciBridgeDevice* device, uint32_t offset, uint32_t* value) {
    if (!value)
        return kPciBridgeNullParam;
    return onOpenDevice(device, [&](Bridge& b) {
        if (offset % 4 != 0 || offset >= kPciBridgeRegisterBytes)
            return kPciBridgeInvalidOffset;
        if (offset == kPciBridgeIrqStatusRegister) {
            const bool line = b.board && b.board->interruptAsserted();
            *value = b.irqEnabled | (line ? kPciBridgeIrqStatusLocal1Active : 0u);
        } else {
            *value = b.registers[offset / 4];
        }
        return kPciBridgeSuccess;
    });
}

PciBridgeStatus pciBridgeRegisterWrite(PciBridgeDevice* device, uint32_t offset, uint32_t value) {
    return onOpenDevice(device, [&](Bridge& b) {
        if (offset % 4 != 0 || offset >= kPciBridgeRegisterBytes)
            return kPciBridgeInvalidOffset;
        if (offset != kPciBridgeIrqStatusRegister)
            b.registers[offset / 4] = value;
        return kPciBridgeSuccess;
    });
}

// ---- Local bus ----------------------------------------------------------------

PciBridgeStatus pciBridgeBarRead(PciBridgeDevice* device, uint8_t bar, uint32_t offset,
                                 void* buffer, uint32_t byteCount, PciBridgeAccess access,
                                 bool localAddressing) {
    (void)localAddressing; // BAR 2 starts at local address 0: both name the same word
    std::shared_ptr<EmulatedBoard> board;
    if (PciBridgeStatus s = boardOf(device, &board); s != kPciBridgeSuccess)
        return s;
    if (PciBridgeStatus s = checkBarAccess(bar, offset, buffer, byteCount, access);
        s != kPciBridgeSuccess)
        return s;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (uint32_t i = 0; i < byteCount; i += 4) {
        const uint32_t word = board->read(offset + i);
        std::memcpy(bytes + i, &word, 4);
    }
    return kPciBridgeSuccess;
}

PciBridgeStatus pciBridgeBarWrite(PciBridgeDevice* device, uint8_t bar, uint32_t offset,
                                  const void* buffer, uint32_t byteCount, PciBridgeAccess access,
                                  bool localAddressing) {
    (void)localAddressing;
    std::shared_ptr<EmulatedBoard> board;
    if (PciBridgeStatus s = boardOf(device, &board); s != kPciBridgeSuccess)
        return s;
    if (PciBridgeStatus s = checkBarAccess(bar, offset, buffer, byteCount, access);
        s != kPciBridgeSuccess)
        return s;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    for (uint32_t i = 0; i < byteCount; i += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + i, 4);
        board->write(offset + i, word);
    }
    return kPciBridgeSuccess;
}

// ---- DMA ----------------------------------------------------------------------

PciBridgeStatus pciBridgeCommonBufferProperties(PciBridgeDevice* device,
                                                PciBridgeCommonBuffer* buffer) {
    if (!buffer)
        return kPciBridgeNullParam;
    return onOpenDevice(device, [&](Bridge&) {
        *buffer = kEmulatedCommonBuffer;
        return kPciBridgeSuccess;
    });
}

PciBridgeStatus pciBridgeDmaOpen(PciBridgeDevice* device, uint8_t channel,
                                 const PciBridgeDmaProperties* props) {
    if (!props)
        return kPciBridgeNullParam;
    return onOpenDevice(device, [&](Bridge& b) {
        if (channel >= kPciBridgeDmaChannels)
            return kPciBridgeInvalidIndex;
        if (b.dmaOwner[channel] != 0)
            return kPciBridgeInUse;
        b.dmaOwner[channel] = device->handle;
        return kPciBridgeSuccess;
    });
}

PciBridgeStatus pciBridgeDmaClose(PciBridgeDevice* device, uint8_t channel) {
    return onOpenDevice(device, [&](Bridge& b) {
        if (channel >= kPciBridgeDmaChannels)
            return kPciBridgeInvalidIndex;
        if (b.dmaOwner[channel] != device->handle)
            return kPciBridgeDmaChannelClosed;
        b.dmaOwner[channel] = 0;
        return kPciBridgeSuccess;
    });
}

PciBridgeStatus pciBridgeDmaTransfer(PciBridgeDevice* device, uint8_t channel,
                                     const PciBridgeDmaParams* params, uint64_t timeoutMs) {
    (void)timeoutMs; // the emulated transfer completes (or fails) at once
    if (!params || !params->userBuffer)
        return kPciBridgeNullParam;
    std::shared_ptr<EmulatedBoard> board;
    {
        Bridge& b = bridge();
        std::lock_guard lock(b.mutex);
        if (!isOpen(b, device) || !b.board)
            return kPciBridgeInvalidHandle;
        if (channel >= kPciBridgeDmaChannels)
            return kPciBridgeInvalidIndex;
        if (b.dmaOwner[channel] != device->handle)
            return kPciBridgeDmaChannelClosed;
        board = b.board;
    }
    if (params->byteCount == 0 || params->byteCount % 4 != 0 ||
        params->byteCount > params->userBufferBytes)
        return kPciBridgeInvalidSize;
    if (reinterpret_cast<uintptr_t>(params->userBuffer) % alignof(uint32_t) != 0)
        return kPciBridgeInvalidAddress;
    auto* words = static_cast<uint32_t*>(params->userBuffer);
    const size_t count = params->byteCount / 4;
    const BoardDmaResult r = params->direction == PciBridgeDmaDirection::localToPci
                                 ? board->dmaRead(params->localAddress, words, count)
                                 : board->dmaWrite(params->localAddress, words, count);
    switch (r) {
    case BoardDmaResult::ok:
        return kPciBridgeSuccess;
    case BoardDmaResult::badAddress:
        return kPciBridgeInvalidAddress;
    case BoardDmaResult::badSize:
        return kPciBridgeInvalidSize;
    case BoardDmaResult::timeout:
        return kPciBridgeWaitTimeout;
    case BoardDmaResult::canceled:
        return kPciBridgeWaitCanceled;
    }
    return kPciBridgeFailed;
}

// ---- Interrupts and notification ----------------------------------------------

PciBridgeStatus pciBridgeInterruptEnable(PciBridgeDevice* device, uint32_t irqs) {
    return onOpenDevice(device, [&](Bridge& b) {
        b.irqEnabled |= irqs;
        evaluateInterruptLocked(b);
        return kPciBridgeSuccess;
    });
}

PciBridgeStatus pciBridgeInterruptDisable(PciBridgeDevice* device, uint32_t irqs) {
    return onOpenDevice(device, [&](Bridge& b) {
        b.irqEnabled &= ~irqs;
        return kPciBridgeSuccess;
    });
}

PciBridgeStatus pciBridgeNotifyRegister(PciBridgeDevice* device, uint32_t irqs,
                                        PciBridgeEvent* event) {
    if (!event)
        return kPciBridgeNullParam;
    return onOpenDevice(device, [&](Bridge& b) {
        event->id = b.nextEvent++;
        b.registrations[event->id] = Registration{device->handle, irqs};
        return kPciBridgeSuccess;
    });
}

PciBridgeStatus pciBridgeNotifyWait(PciBridgeDevice* device, PciBridgeEvent* event,
                                    uint64_t timeoutMs) {
    if (!event)
        return kPciBridgeNullParam;
    Bridge& b = bridge();
    std::unique_lock lock(b.mutex);
    if (!isOpen(b, device))
        return kPciBridgeInvalidHandle;
    const uint32_t id = event->id;
    const uint32_t handle = device->handle;
    auto it = b.registrations.find(id);
    if (it == b.registrations.end() || it->second.handle != handle)
        return kPciBridgeInvalidHandle;
    // The registration goes with its device: a close ends the wait as a cancel.
    auto settled = [&] {
        auto r = b.registrations.find(id);
        return r == b.registrations.end() || r->second.signalled || r->second.cancelled;
    };
    // A wait of more than a day is taken as one without a limit.
    constexpr uint64_t kOneDayMs = 86'400'000;
    ++it->second.waiting;
    bool inTime = true;
    if (timeoutMs == kPciBridgeWaitForever || timeoutMs > kOneDayMs)
        b.notified.wait(lock, settled);
    else
        inTime = b.notified.wait_for(lock, std::chrono::milliseconds(timeoutMs), settled);
    it = b.registrations.find(id);
    if (it == b.registrations.end())
        return kPciBridgeWaitCanceled; // closed: its count went with it
    --it->second.waiting;
    if (!inTime)
        return kPciBridgeWaitTimeout;
    if (it->second.cancelled) {
        it->second.cancelled = false;
        return kPciBridgeWaitCanceled;
    }
    it->second.signalled = false;
    return kPciBridgeSuccess;
}

uint32_t pciBridgeNotifyWaiting(PciBridgeDevice* device, PciBridgeEvent* event) {
    if (!event)
        return 0;
    uint32_t waiting = 0;
    onOpenDevice(device, [&](Bridge& b) {
        auto it = b.registrations.find(event->id);
        if (it != b.registrations.end() && it->second.handle == device->handle)
            waiting = it->second.waiting;
        return kPciBridgeSuccess;
    });
    return waiting;
}

PciBridgeStatus pciBridgeNotifyCancel(PciBridgeDevice* device, PciBridgeEvent* event) {
    if (!event)
        return kPciBridgeNullParam;
    return onOpenDevice(device, [&](Bridge& b) {
        auto it = b.registrations.find(event->id);
        if (it == b.registrations.end() || it->second.handle != device->handle)
            return kPciBridgeInvalidHandle;
        it->second.cancelled = true;
        b.notified.notify_all();
        return kPciBridgeSuccess;
    });
}
