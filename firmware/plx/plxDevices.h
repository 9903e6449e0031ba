// The board link's view of the PCI-bridge API: the adapters that reach the
// bridge (the acquisition board's local bus always through BAR 2), the list of
// devices the search found, interrupt notification and the DMA channel. The
// device list is built once at start-up by the main task; the adapters are
// called under g_busAccessSem where they touch the local bus.
#pragma once

#include <cstdint>

#include "pciBridge.h"

struct DEVICE_NODE {
    PciBridgeKey Key;
    uint8_t PciHeaderType;
    uint32_t PciClass; // class, subclass and programming interface (PCI register 0x08 >> 8)
    PciBridgePortProperties PortProp;
    int bSelected;
    uint64_t Va_PciBar[6];
    DEVICE_NODE* pNext;
};

struct dmaInfoType {
    PciBridgeCommonBuffer PciBuffer;
    PciBridgeDmaProperties DmaProp;
};

inline constexpr uint32_t kBridgeIrqStatusRegister = kPciBridgeIrqStatusRegister; // 0x68
inline constexpr uint8_t kLinkDmaChannel = 0;
inline constexpr uint64_t kDmaTimeoutMs = 1000;

// ---- Bridge adapters ----------------------------------------------------------
void PlxPciDeviceOpen_Local(const DEVICE_NODE* node, PciBridgeDevice* device);
PciBridgeStatus PlxPciDeviceClose_Local(PciBridgeDevice* device);
PciBridgeStatus PlxPciBoardReset_Local(PciBridgeDevice* device);
PciBridgeStatus PlxRegisterRead_Local(PciBridgeDevice* device, uint32_t offset, uint32_t* value);
void PlxRegisterWrite_Local(PciBridgeDevice* device, uint32_t offset, uint32_t value);
// One 32-bit local-bus word per call in the link; `space` is not used.
PciBridgeStatus PlxBusIopRead_Local(PciBridgeDevice* device, int space, uint32_t address, int remap,
                                    void* buffer, uint32_t byteCount, PciBridgeAccess access);
PciBridgeStatus PlxBusIopWrite_Local(PciBridgeDevice* device, int space, uint32_t address,
                                     int remap, const void* buffer, uint32_t byteCount,
                                     PciBridgeAccess access);
// One DMA transfer of wordCount words from the local address into the buffer,
// which must hold them. 0 when it completed, 1 (traced) when it did not.
int PlxDmaBlockTransfer_Local(PciBridgeDevice* device, uint32_t* buffer, uint32_t localAddress,
                              uint32_t wordCount);

// ---- Device list --------------------------------------------------------------
// Finds every device, adds one node each and returns the count in its low byte.
int DeviceListCreate();
bool DeviceNodeExist(const PciBridgeKey* key);
DEVICE_NODE* DeviceNodeAdd(const PciBridgeKey* key);
// The index-th node (with plxOnly, of the bridge chips only); with plxOnly and
// no such node the first node of a non-empty list; else none.
DEVICE_NODE* GetDevice(int index, bool plxOnly);
void DeviceListFree();
void DeviceListDisplay(); // prints the device table on the standard output

// The device class text of the table, by chip type, port type and class code.
const char* deviceClassText(const DEVICE_NODE* node);

// ---- Interrupts and DMA -------------------------------------------------------
void plxIntEnable(PciBridgeDevice* device, PciBridgeEvent* event);
// Waits for the board's interrupt: 1 when it came, 0 on time-out or failure.
int plxIntAttachAndWait(PciBridgeDevice* device, uint64_t timeout, PciBridgeEvent* event);
// Opens DMA channel 0: 1, or -1 with a message.
int initDmaInfo(PciBridgeDevice* device, dmaInfoType* dmaInfo);
