// The PCI-bridge API of this system: finding the acquisition board's
// PCI-to-local-bus bridge, opening it, its own and its PCI registers, the
// local bus behind BAR 2, DMA, interrupts and interrupt notification. The
// DSP board link calls it. Two backends, chosen at run time: "none" (the
// search finds no bridge, as on a machine without the board) and "emulated"
// (one bridge whose local bus is the emulated acquisition board). Every call
// is thread-safe; calls return a PciBridgeStatus and never throw.
#pragma once

#include <cstddef>
#include <cstdint>

struct EmulatedBoardConfig;
class EmulatedBoard;

enum PciBridgeStatus : int {
    kPciBridgeSuccess = 0,
    kPciBridgeFailed,            // the operation could not be carried out
    kPciBridgeNoDevice,          // no (further) device matches the search key
    kPciBridgeNullParam,         // a required pointer is null
    kPciBridgeInvalidHandle,     // the device is not open (or was closed)
    kPciBridgeInvalidOffset,     // a register offset out of range or not word-aligned
    kPciBridgeInvalidAddress,    // a BAR or local address outside the space or unaligned
    kPciBridgeInvalidSize,       // a byte count of 0, not whole accesses, or past the buffer
    kPciBridgeInvalidAccessType, // an access width the space does not support
    kPciBridgeInvalidIndex,      // no such BAR or DMA channel
    kPciBridgeUnsupported,       // the device does not offer this
    kPciBridgeInUse,             // a DMA channel open already; a backend switch while open
    kPciBridgeDmaChannelClosed,  // a transfer on a channel that is not open
    kPciBridgeWaitTimeout,       // nothing arrived (or completed) in time
    kPciBridgeWaitCanceled,      // the wait (or transfer) was cancelled
};

const char* pciBridgeStatusText(PciBridgeStatus status);

// ---- Backend ------------------------------------------------------------------

enum class PciBridgeBackend { none, emulated };

// "none" and "emulated"; false (and *backend untouched) for any other name.
bool pciBridgeBackendFromName(const char* name, PciBridgeBackend* backend);
const char* pciBridgeBackendName(PciBridgeBackend backend);

// Selects the backend of every later search. "emulated" builds a new board
// from the configuration (the default configuration when none is given).
// Refused with kPciBridgeInUse while a device is open.
PciBridgeStatus pciBridgeSelectBackend(PciBridgeBackend backend);
PciBridgeStatus pciBridgeSelectEmulatedBoard(const EmulatedBoardConfig& config);
PciBridgeBackend pciBridgeBackend();
// The board behind the emulated bridge (service and test access), or null.
EmulatedBoard* pciBridgeEmulatedBoard();

// ---- Devices ------------------------------------------------------------------

enum PciBridgeApiMode : uint8_t {
    kPciBridgeApiPci = 0, // devices on the PCI bus
    kPciBridgeApiI2c = 1, // devices behind an I2C adapter (none here)
};

// Identifies a device. In a search key a field with all its bits set
// matches anything, so a key filled with 0xFF bytes matches every device.
struct PciBridgeKey {
    uint8_t bus;
    uint8_t slot;
    uint8_t function;
    uint16_t vendorId;
    uint16_t deviceId;
    uint16_t subVendorId;
    uint16_t subDeviceId;
    uint8_t revision;
    uint16_t chipType;     // bridge chip number (e.g. 0x9056); 0 for a device of another kind
    uint8_t chipRevision;  // 0 when unknown
    uint8_t apiMode;       // PciBridgeApiMode
    uint8_t apiIndex;      // I2C adapter number
    uint16_t deviceNumber; // I2C device address
    uint8_t port;          // PCIe port number
    uint8_t ntPortType; // non-transparent port: 0 none, 1 primary or virtual, 2 secondary or link
};

// An open device: the caller owns it; handle 0 means not open.
struct PciBridgeDevice {
    PciBridgeKey key;
    uint32_t handle;
};

struct PciBridgePortProperties {
    uint8_t portType; // PCIe port type: 4 root port, 5 upstream, 6 downstream
    uint8_t portNumber;
    uint8_t linkWidth;
    uint8_t maxLinkWidth;
    uint8_t linkSpeed;
    uint8_t maxLinkSpeed;
    uint16_t maxPayloadBytes;
    bool nonPcieDevice; // a conventional PCI device: no port properties apply
};

// Finds the deviceNumber-th device (from 0) that matches *key and fills
// *key with its full identity. kPciBridgeNoDevice past the last one.
PciBridgeStatus pciBridgeFind(PciBridgeKey* key, uint16_t deviceNumber, PciBridgeApiMode mode);
// Opens the first device that matches *key (as found by pciBridgeFind).
PciBridgeStatus pciBridgeOpen(const PciBridgeKey* key, PciBridgeDevice* device);
// Closes the device: its notifications are cancelled, its DMA channels closed.
PciBridgeStatus pciBridgeClose(PciBridgeDevice* device);
// Resets the bridge: its registers and interrupt enables return to their
// power-up values and the local bus is reset (the board's interface and DSP).
PciBridgeStatus pciBridgeReset(PciBridgeDevice* device);

// The device's PCI configuration space: a word-aligned offset below 256.
PciBridgeStatus pciBridgePciRegisterRead(PciBridgeDevice* device, uint16_t offset, uint32_t* value);
PciBridgeStatus pciBridgePortProperties(PciBridgeDevice* device, PciBridgePortProperties* props);

// The bridge's own registers: a word-aligned offset below kPciBridgeRegisterBytes.
inline constexpr uint32_t kPciBridgeRegisterBytes = 0x200;
// Read-only interrupt control and status: the enables and the local interrupt line.
inline constexpr uint32_t kPciBridgeIrqStatusRegister = 0x68;
inline constexpr uint32_t kPciBridgeIrqStatusLocal1Active = 0x8000;
PciBridgeStatus pciBridgeRegisterRead(PciBridgeDevice* device, uint32_t offset, uint32_t* value);
PciBridgeStatus pciBridgeRegisterWrite(PciBridgeDevice* device, uint32_t offset, uint32_t value);

// ---- Local bus ----------------------------------------------------------------

enum class PciBridgeAccess : uint8_t { bits8 = 1, bits16 = 2, bits32 = 4 };
inline constexpr uint8_t kPciBridgeLocalBusBar = 2;

// Reads or writes byteCount bytes of a BAR space from offset, as accesses of
// the given width; the buffer holds the words in host order. BAR 2 maps the
// local bus from local address 0, so with localAddressing the offset is the
// local address itself (the same value). The emulated board's bus is 32 bits wide.
PciBridgeStatus pciBridgeBarRead(PciBridgeDevice* device, uint8_t bar, uint32_t offset,
                                 void* buffer, uint32_t byteCount, PciBridgeAccess access,
                                 bool localAddressing);
PciBridgeStatus pciBridgeBarWrite(PciBridgeDevice* device, uint8_t bar, uint32_t offset,
                                  const void* buffer, uint32_t byteCount, PciBridgeAccess access,
                                  bool localAddressing);

// ---- DMA ----------------------------------------------------------------------

struct PciBridgeCommonBuffer {
    uint64_t physicalAddress;
    uint64_t cpuAddress;
    uint32_t size;
};

struct PciBridgeDmaProperties {
    uint8_t readyInput;    // 1: wait for the local READY handshake
    uint8_t localBusWidth; // 0 8-bit, 1 16-bit, 3 32-bit
};

enum class PciBridgeDmaDirection : uint8_t { pciToLocal, localToPci };

struct PciBridgeDmaParams {
    void* userBuffer;       // host memory of the transfer
    size_t userBufferBytes; // its size: the transfer may not reach past it
    uint32_t localAddress;
    uint32_t byteCount; // whole 32-bit words
    PciBridgeDmaDirection direction;
};

inline constexpr uint8_t kPciBridgeDmaChannels = 2;
inline constexpr uint64_t kPciBridgeWaitForever = ~0ull;

PciBridgeStatus pciBridgeCommonBufferProperties(PciBridgeDevice* device,
                                                PciBridgeCommonBuffer* buffer);
PciBridgeStatus pciBridgeDmaOpen(PciBridgeDevice* device, uint8_t channel,
                                 const PciBridgeDmaProperties* props);
PciBridgeStatus pciBridgeDmaClose(PciBridgeDevice* device, uint8_t channel);
// One block transfer; returns when it is complete. timeoutMs bounds the wait
// for completion (kPciBridgeWaitTimeout); the emulated board completes at once.
PciBridgeStatus pciBridgeDmaTransfer(PciBridgeDevice* device, uint8_t channel,
                                     const PciBridgeDmaParams* params, uint64_t timeoutMs);

// ---- Interrupts and notification ----------------------------------------------

enum PciBridgeIrq : uint32_t {
    kPciBridgeIrqPciMain = 0x01, // the bridge's interrupt to the host
    kPciBridgeIrqLocal1 = 0x02,  // local-to-PCI interrupt 1: the board has atoms to deliver
    kPciBridgeIrqLocal2 = 0x04,
    kPciBridgeIrqDma0 = 0x08,
    kPciBridgeIrqDma1 = 0x10,
};

// A registration for notification; id 0 means none.
struct PciBridgeEvent {
    uint32_t id;
};

// A local interrupt reaches the host while kPciBridgeIrqPciMain and its own
// enable are set; when it does, every registration for it is signalled and
// its enable is cleared, so the caller enables it again before the next wait.
PciBridgeStatus pciBridgeInterruptEnable(PciBridgeDevice* device, uint32_t irqs);
PciBridgeStatus pciBridgeInterruptDisable(PciBridgeDevice* device, uint32_t irqs);
PciBridgeStatus pciBridgeNotifyRegister(PciBridgeDevice* device, uint32_t irqs,
                                        PciBridgeEvent* event);
// Waits until the registration is signalled (kPciBridgeSuccess, and the
// signal is consumed), timeoutMs milliseconds pass (kPciBridgeWaitTimeout),
// or it is cancelled (kPciBridgeWaitCanceled).
PciBridgeStatus pciBridgeNotifyWait(PciBridgeDevice* device, PciBridgeEvent* event,
                                    uint64_t timeoutMs);
// How many waits on the registration are in progress (0 when the device is
// not open or the registration is not its own): a thread that cancels or
// closes can tell that a wait it means to end has begun.
uint32_t pciBridgeNotifyWaiting(PciBridgeDevice* device, PciBridgeEvent* event);
// Makes the current wait on the registration, or the next one, return
// kPciBridgeWaitCanceled once; the registration stays.
PciBridgeStatus pciBridgeNotifyCancel(PciBridgeDevice* device, PciBridgeEvent* event);
