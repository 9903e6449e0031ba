// The board link's bridge adapters, its device list and the interrupt and DMA
// set-up (see plxDevices.h). The list is module state, built and read by the
// main task at start-up; the adapters keep no state.
#include "plxDevices.h"

#include <cstdio>
#include <cstring>

#include "osMap.h"
#include "trace.h"

namespace {

DEVICE_NODE* g_deviceList = nullptr;

constexpr int kPciHeaderTypeRegister = 0x0C;
constexpr int kPciClassRegister = 0x08;
constexpr uint32_t kAllOnesByte = 0xFF;
constexpr uint64_t kNotificationWaitFactor = 5; // the wait is five times the time-out

bool sameFunction(const PciBridgeKey& a, const PciBridgeKey& b) {
    return a.bus == b.bus && a.slot == b.slot && a.function == b.function;
}

// (bus, slot, function) of a before b.
bool locatedBefore(const PciBridgeKey& a, const PciBridgeKey& b) {
    if (a.bus != b.bus)
        return a.bus < b.bus;
    if (a.slot != b.slot)
        return a.slot < b.slot;
    return a.function < b.function;
}

// ---- PCI class codes: the best matching entry names a device of no bridge chip.

constexpr int kAny = -1;
struct PciClassName {
    int base;
    int sub;
    int interface;
    const char* name;
};
constexpr PciClassName kPciClassNames[] = {
    {0x00, 0x00, kAny, "Unclassified device"},
    {0x00, 0x01, kAny, "VGA-compatible unclassified device"},
    {0x01, kAny, kAny, "Mass storage controller"},
    {0x01, 0x00, kAny, "SCSI storage controller"},
    {0x01, 0x01, kAny, "IDE interface"},
    {0x01, 0x02, kAny, "Floppy disk controller"},
    {0x01, 0x04, kAny, "RAID bus controller"},
    {0x01, 0x05, kAny, "ATA controller"},
    {0x01, 0x06, kAny, "SATA controller"},
    {0x01, 0x06, 0x01, "SATA controller (AHCI)"},
    {0x01, 0x07, kAny, "Serial attached SCSI controller"},
    {0x01, 0x08, kAny, "Non-volatile memory controller"},
    {0x01, 0x08, 0x02, "NVM Express controller"},
    {0x02, kAny, kAny, "Network controller"},
    {0x02, 0x00, kAny, "Ethernet controller"},
    {0x02, 0x01, kAny, "Token ring network controller"},
    {0x02, 0x02, kAny, "FDDI network controller"},
    {0x02, 0x03, kAny, "ATM network controller"},
    {0x02, 0x80, kAny, "Network controller"},
    {0x03, kAny, kAny, "Display controller"},
    {0x03, 0x00, 0x00, "VGA compatible controller"},
    {0x03, 0x00, 0x01, "8514 compatible controller"},
    {0x03, 0x01, kAny, "XGA compatible controller"},
    {0x03, 0x02, kAny, "3D controller"},
    {0x04, kAny, kAny, "Multimedia controller"},
    {0x04, 0x00, kAny, "Multimedia video controller"},
    {0x04, 0x01, kAny, "Multimedia audio controller"},
    {0x04, 0x03, kAny, "Audio device"},
    {0x05, kAny, kAny, "Memory controller"},
    {0x05, 0x00, kAny, "RAM memory"},
    {0x05, 0x01, kAny, "FLASH memory"},
    {0x06, kAny, kAny, "Bridge"},
    {0x06, 0x00, kAny, "Host bridge"},
    {0x06, 0x01, kAny, "ISA bridge"},
    {0x06, 0x02, kAny, "EISA bridge"},
    {0x06, 0x04, 0x00, "PCI bridge"},
    {0x06, 0x04, 0x01, "PCI bridge (subtractive decode)"},
    {0x06, 0x05, kAny, "PCMCIA bridge"},
    {0x06, 0x07, kAny, "CardBus bridge"},
    {0x06, 0x09, kAny, "Semi-transparent PCI-to-PCI bridge"},
    {0x06, 0x80, kAny, "Bridge"},
    {0x07, kAny, kAny, "Communication controller"},
    {0x07, 0x00, kAny, "Serial controller"},
    {0x07, 0x01, kAny, "Parallel controller"},
    {0x07, 0x02, kAny, "Multiport serial controller"},
    {0x07, 0x03, kAny, "Modem"},
    {0x08, kAny, kAny, "Generic system peripheral"},
    {0x08, 0x00, kAny, "PIC"},
    {0x08, 0x01, kAny, "DMA controller"},
    {0x08, 0x02, kAny, "Timer"},
    {0x08, 0x03, kAny, "RTC"},
    {0x08, 0x05, kAny, "SD host controller"},
    {0x08, 0x80, kAny, "System peripheral"},
    {0x09, kAny, kAny, "Input device controller"},
    {0x0A, kAny, kAny, "Docking station"},
    {0x0B, kAny, kAny, "Processor"},
    {0x0C, kAny, kAny, "Serial bus controller"},
    {0x0C, 0x00, kAny, "FireWire (IEEE 1394)"},
    {0x0C, 0x03, kAny, "USB controller"},
    {0x0C, 0x03, 0x00, "USB controller (UHCI)"},
    {0x0C, 0x03, 0x10, "USB controller (OHCI)"},
    {0x0C, 0x03, 0x20, "USB controller (EHCI)"},
    {0x0C, 0x03, 0x30, "USB controller (XHCI)"},
    {0x0C, 0x04, kAny, "Fibre Channel"},
    {0x0C, 0x05, kAny, "SMBus"},
    {0x0D, kAny, kAny, "Wireless controller"},
    {0x0E, kAny, kAny, "Intelligent controller"},
    {0x0F, kAny, kAny, "Satellite communications controller"},
    {0x10, kAny, kAny, "Encryption controller"},
    {0x11, kAny, kAny, "Signal processing controller"},
    {0x11, 0x00, kAny, "DPIO module"},
    {0xFF, kAny, kAny, "Unassigned class"},
};

// An exact class scores 0x8000 (a wildcard 0x1000), an exact subclass 2048
// (256), an exact interface 128 (16); a field that differs rules the entry out.
const char* pciClassName(uint32_t classCode) {
    const int base = (classCode >> 16) & 0xFF;
    const int sub = (classCode >> 8) & 0xFF;
    const int interface = classCode & 0xFF;
    const char* best = "Unknown device class";
    int bestScore = 0;
    for (const PciClassName& entry : kPciClassNames) {
        auto score = [](int wanted, int actual, int exact, int wildcard) {
            return wanted == kAny ? wildcard : wanted == actual ? exact : -1;
        };
        const int b = score(entry.base, base, 0x8000, 0x1000);
        const int s = score(entry.sub, sub, 2048, 256);
        const int i = score(entry.interface, interface, 128, 16);
        if (b < 0 || s < 0 || i < 0)
            continue;
        if (b + s + i > bestScore) {
            bestScore = b + s + i;
            best = entry.name;
        }
    }
    return best;
}

bool isNonTransparentPciChip(uint16_t chip) {
    for (uint16_t c :
         {0x6140, 0x6150, 0x6152, 0x6154, 0x6156, 0x6254, 0x6350, 0x6466, 0x6520, 0x6540})
        if (chip == c)
            return true;
    return false;
}

bool isLocalBusChip(uint16_t chip) {
    for (uint16_t c : {0x8311, 0x9030, 0x9050, 0x9054, 0x9056, 0x9080, 0x9656})
        if (chip == c)
            return true;
    return false;
}

constexpr uint8_t kPortRootPort = 4;
constexpr uint8_t kPortUpstream = 5;
constexpr uint8_t kPortDownstream = 6;

} // namespace

// ---- Bridge adapters ----------------------------------------------------------

void PlxPciDeviceOpen_Local(const DEVICE_NODE* node, PciBridgeDevice* device) {
    pciBridgeOpen(&node->Key, device);
}

PciBridgeStatus PlxPciDeviceClose_Local(PciBridgeDevice* device) {
    return pciBridgeClose(device);
}

PciBridgeStatus PlxPciBoardReset_Local(PciBridgeDevice* device) {
    return pciBridgeReset(device);
}

PciBridgeStatus PlxRegisterRead_Local(PciBridgeDevice* device, uint32_t offset, uint32_t* value) {
    return pciBridgeRegisterRead(device, offset, value);
}

void PlxRegisterWrite_Local(PciBridgeDevice* device, uint32_t offset, uint32_t value) {
    pciBridgeRegisterWrite(device, offset, value);
}

PciBridgeStatus PlxBusIopRead_Local(PciBridgeDevice* device, int, uint32_t address, int remap,
                                    void* buffer, uint32_t byteCount, PciBridgeAccess access) {
    return pciBridgeBarRead(device, kPciBridgeLocalBusBar, address, buffer, byteCount, access,
                            remap != 0);
}

PciBridgeStatus PlxBusIopWrite_Local(PciBridgeDevice* device, int, uint32_t address, int remap,
                                     const void* buffer, uint32_t byteCount,
                                     PciBridgeAccess access) {
    return pciBridgeBarWrite(device, kPciBridgeLocalBusBar, address, buffer, byteCount, access,
                             remap != 0);
}

int PlxDmaBlockTransfer_Local(PciBridgeDevice* device, uint32_t* buffer, uint32_t localAddress,
                              uint32_t wordCount) {
    PciBridgeDmaParams params{};
    params.userBuffer = buffer;
    params.userBufferBytes = static_cast<size_t>(wordCount) * 4;
    params.localAddress = localAddress;
    params.byteCount = wordCount * 4;
    params.direction = PciBridgeDmaDirection::localToPci;
    switch (pciBridgeDmaTransfer(device, kLinkDmaChannel, &params, kDmaTimeoutMs)) {
    case kPciBridgeSuccess:
        debugTrace(2, "getDataDma(): Done.\r\n");
        return 0;
    case kPciBridgeWaitTimeout:
        debugTrace(1, "getDataDma(): *ERROR* - Timeout waiting for Dma Event\r\n");
        return 1;
    case kPciBridgeWaitCanceled:
        debugTrace(1, "getDataDma(): *ERROR* - Interrupt event cancelled\r\n");
        return 1;
    default:
        debugTrace(1, "getDataDma(): *ERROR* - API failed \r\n");
        return 1;
    }
}

// ---- Device list --------------------------------------------------------------

int DeviceListCreate() {
    int added = 0;
    for (uint16_t number = 0;; ++number) {
        PciBridgeKey key;
        std::memset(&key, kAllOnesByte, sizeof key);
        if (pciBridgeFind(&key, number, kPciBridgeApiPci) != kPciBridgeSuccess)
            break;
        DEVICE_NODE* node = DeviceNodeAdd(&key);
        if (!node)
            continue;
        ++added;
        PciBridgeDevice device{};
        if (pciBridgeOpen(&node->Key, &device) != kPciBridgeSuccess)
            continue;
        uint32_t word = 0;
        pciBridgePciRegisterRead(&device, kPciHeaderTypeRegister, &word);
        node->PciHeaderType = static_cast<uint8_t>((word >> 16) & 0x3F);
        pciBridgePortProperties(&device, &node->PortProp);
        word = 0;
        pciBridgePciRegisterRead(&device, kPciClassRegister, &word);
        node->PciClass = word >> 8;
        pciBridgeClose(&device);
    }
    return added & 0xFF;
}

bool DeviceNodeExist(const PciBridgeKey* key) {
    for (const DEVICE_NODE* n = g_deviceList; n; n = n->pNext) {
        if (!sameFunction(n->Key, *key) || n->Key.apiMode != key->apiMode)
            continue;
        if (key->apiMode == kPciBridgeApiI2c &&
            (n->Key.apiIndex != key->apiIndex || n->Key.port != key->port))
            continue;
        return true;
    }
    return false;
}

DEVICE_NODE* DeviceNodeAdd(const PciBridgeKey* key) {
    if (DeviceNodeExist(key))
        return nullptr;
    auto* node = static_cast<DEVICE_NODE*>(bMalloc(sizeof(DEVICE_NODE)));
    if (!node)
        return nullptr;
    std::memset(node, 0, sizeof *node);
    node->Key = *key;
    node->bSelected = 0;
    // Before the first node of the same API mode that lies further on the bus.
    DEVICE_NODE** link = &g_deviceList;
    while (*link && !((*link)->Key.apiMode == key->apiMode && locatedBefore(*key, (*link)->Key)))
        link = &(*link)->pNext;
    node->pNext = *link;
    *link = node;
    return node;
}

DEVICE_NODE* GetDevice(int index, bool plxOnly) {
    int position = 0;
    for (DEVICE_NODE* n = g_deviceList; n; n = n->pNext) {
        if (plxOnly && n->Key.chipType == 0)
            continue;
        if (position++ == index)
            return n;
    }
    return plxOnly && g_deviceList ? g_deviceList : nullptr;
}

void DeviceListFree() {
    while (DEVICE_NODE* n = g_deviceList) {
        g_deviceList = n->pNext;
        bFree(n);
    }
}

const char* deviceClassText(const DEVICE_NODE* node) {
    const PciBridgeKey& k = node->Key;
    const uint16_t chip = k.chipType;
    const uint8_t portType = node->PortProp.portType;
    if (isNonTransparentPciChip(chip))
        return k.ntPortType == 1   ? "PLX PCI NT Primary-side"
               : k.ntPortType == 2 ? "PLX PCI NT Secondary-side"
                                   : "PLX PCI <==> PCI bridge";
    if (chip == 0x8000 || (chip >= 0x8500 && chip <= 0x87FF)) {
        if (k.ntPortType == 1)
            return "PLX PCIe NT Virtual-side port";
        if (k.ntPortType == 2)
            return "PLX PCIe NT Link-side port";
        if (portType == kPortUpstream)
            return "PLX PCIe Upstream port";
        if (portType == kPortDownstream)
            return "PLX PCIe Downstream port";
        if (portType != 0)
            return "* PLX PCIe Unknown port type *";
        const uint32_t baseAndSub = node->PciClass >> 8;
        return baseAndSub == 0x0880 ? "PLX PCIe DMA Controller" : "* PLX Unknown Endpoint *";
    }
    if (chip == 0x8111 || chip == 0x8112)
        return "PLX PCIe <==> PCI bridge";
    if (chip == 0x8114)
        return "PLX PCIe <==> PCI-X bridge";
    if (isLocalBusChip(chip))
        return "PLX PCI <==> Local Bus bridge";
    if (!node->PortProp.nonPcieDevice) {
        if (portType == kPortUpstream)
            return "PCIe Upstream port";
        if (portType == kPortDownstream)
            return "PCIe Downstream port";
        if (portType == kPortRootPort)
            return "PCIe Root Complex Root Port";
    }
    return pciClassName(node->PciClass);
}

void DeviceListDisplay() {
    std::printf("\n    # Bs Sl Fn Pt Dev  Ven  Chip Rv I2C Device Type\n   "
                "---------------------------------------------------------------------------\n");
    if (!g_deviceList)
        std::printf("                  ***** No devices *****\n");
    int index = 0;
    for (const DEVICE_NODE* n = g_deviceList; n; n = n->pNext, ++index) {
        const PciBridgeKey& k = n->Key;
        char port[8] = "--";
        if (!n->PortProp.nonPcieDevice)
            std::snprintf(port, sizeof port, "%02d", n->PortProp.portNumber);
        std::printf("%s%2X %02X %02X %02X %s %04X %04X ", n->bSelected ? "==>" : "   ", index,
                    k.bus, k.slot, k.function, port, k.deviceId, k.vendorId);
        if (k.chipType == 0)
            std::printf(" --  --");
        else if (k.chipType == 0x9050 && k.chipRevision == 2)
            std::printf("9052 01");
        else if (k.chipRevision == 0)
            std::printf("%04X ??", k.chipType);
        else
            std::printf("%04X %02X", k.chipType, k.chipRevision);
        if (k.apiMode == kPciBridgeApiI2c)
            std::printf("  %02X", k.deviceNumber);
        else
            std::printf("  --");
        std::printf(" %s\n", deviceClassText(n));
    }
    std::fflush(stdout);
}

// ---- Interrupts and DMA -------------------------------------------------------

void plxIntEnable(PciBridgeDevice* device, PciBridgeEvent* event) {
    std::printf("  Register for notification...... ");
    const PciBridgeStatus status = pciBridgeNotifyRegister(device, kPciBridgeIrqLocal1, event);
    if (status == kPciBridgeSuccess)
        std::printf("Ok\n");
    else
        std::printf("*ERROR* - PlxPci_NotificationRegisterFor() failed, code = %d\n", status);
    std::fflush(stdout);
}

int plxIntAttachAndWait(PciBridgeDevice* device, uint64_t timeout, PciBridgeEvent* event) {
    for (;;) {
        PciBridgeStatus status = pciBridgeInterruptDisable(device, kPciBridgeIrqLocal1);
        if (status != kPciBridgeSuccess)
            debugTrace(1, "*ERROR* - PlxIntrDisable() failed, code = %d\r\n", status);
        status = pciBridgeInterruptEnable(device, kPciBridgeIrqPciMain | kPciBridgeIrqLocal1);
        if (status != kPciBridgeSuccess)
            debugTrace(1, "*ERROR* - PlxPci_InterruptEnable() failed, code = %d\r\n", status);
        debugTrace(2, "plxIntAttachAndWait():  Waiting for ISR...\r\n");
        status = pciBridgeNotifyWait(device, event, kNotificationWaitFactor * timeout);
        switch (status) {
        case kPciBridgeSuccess:
            debugTrace(2, "plxIntAttachAndWait():  IRQ Received.\r\n");
            return 1;
        case kPciBridgeWaitTimeout:
            debugTrace(1, "plxIntAttachAndWait():  *ERROR* - Timeout waiting for Int Event\r\n");
            return 0;
        case kPciBridgeWaitCanceled:
            if (taskStopRequested())
                return 0; // the link is stopping (stopPlx)
            debugTrace(1, "plxIntAttachAndWait():  *ERROR* - Interrupt event cancelled\r\n");
            debugTrace(1, "plxIntAttachAndWait():  retrying...\r\n");
            continue;
        default:
            debugTrace(1, "plxIntAttachAndWait():  *ERROR* - API failed, code = %d\r\n", status);
            return 0;
        }
    }
}

int initDmaInfo(PciBridgeDevice* device, dmaInfoType* dmaInfo) {
    if (pciBridgeCommonBufferProperties(device, &dmaInfo->PciBuffer) != kPciBridgeSuccess) {
        debugTrace(1, "initDmaInfo():  Unable to get Common Buffer Properties\r\n");
        return -1;
    }
    dmaInfo->DmaProp = PciBridgeDmaProperties{};
    dmaInfo->DmaProp.readyInput = 1;
    dmaInfo->DmaProp.localBusWidth = 3; // 32 bits
    std::printf("  Open Channel %i for DMA......... ", kLinkDmaChannel);
    const PciBridgeStatus status = pciBridgeDmaOpen(device, kLinkDmaChannel, &dmaInfo->DmaProp);
    if (status != kPciBridgeSuccess) {
        std::printf("*ERROR* - initDmaInfo() DmaChannelOpen failed, code = %d\n", status);
        std::fflush(stdout);
        return -1;
    }
    std::printf("Ok\n");
    std::fflush(stdout);
    return 1;
}
