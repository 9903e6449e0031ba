// The DSP board link (see plxLink.h): start-up, reset and boot of the DSP,
// single-word local-bus access, and the input and output tasks. The boot image
// is written in blocks under one hold of g_busAccessSem. The input task
// holds g_busAccessSem for the register reads of one arrival and again for its
// DMA, slice release and position update, never while it waits for a pool
// buffer or the interrupt; the output task holds it across the busy polls of
// one atom (giving it up for each one-tick wait) and the atom's words.
#include "plxLink.h"
#include "ionFunnel.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "acqBoard.h"
#include "atomMakers.h"
#include "dataPool.h"
#include "dspDispatch.h"
#include "dspParmSets.h"
#include "dspSimulator.h"
#include "faults.h"
#include "mainboards.h"
#include "settings.h"
#include "sharedMemoryAtoms.h"
#include "systemEngine.h"
#include "trace.h"
#include "velmond.h"

PciBridgeDevice PLX_DEVICE{};
DEVICE_NODE* pDeviceSelected = nullptr;
uint32_t PLXDSP_CONTROL = localBus::kNewInterface.control;
uint32_t PLXDSP_STATUS = localBus::kNewInterface.status;
uint32_t PLXDSP_DSPADDR = localBus::kNewInterface.dspAddress;
uint32_t PLXDSP_DSPCOUNT = localBus::kNewInterface.dspCount;
uint32_t PLXDSP_SliceNum = localBus::kNewInterface.slices;
SEM_ID g_busAccessSem = -1;
SEM_ID g_dspBootCompleteSem = -1;
SEM_ID g_dspSem = -1;
int g_mseAtomInCount = 0;
int g_mseAtomOutCount = 0;
int g_stopSimData = 0;
int g_lockTransients = 0;

namespace {

constexpr int kSpace = 2; // the local bus behind BAR 2
constexpr int kRemap = 1;
constexpr int kResetTicks = 10;
constexpr int kReleaseTicks = 60;
constexpr uint32_t kResetStrobeValue = 1;
// The programmable logic's reset: 3, then 1, written to this local-bus address.
constexpr uint32_t kFpgaResetAddress = 0x900000;
constexpr uint32_t kFpgaResetAssert = 3;
constexpr uint32_t kFpgaResetRelease = 1;
constexpr uint32_t kUnreadyWord = 0xFFFFFFFFu;
// A board whose RAM keeps reading all ones loses that atom, not the link.
constexpr int kMaxBadReads = 100;
constexpr double kOutOfBuffersTraceSeconds = 2.0;
constexpr int kBusyTraceFirst = 10;
constexpr int kBusyTraceEvery = 100;
constexpr int kMemoryCheckErrorsWord = kAtomHeaderWords + 1;
constexpr int kMemoryCheckAddressWord = kAtomHeaderWords + 2;
constexpr int kMemoryCheckErrorSlots = 8;
constexpr uint32_t kMemoryCheckStaticRam = 2; // payload word 0; 1 is the dynamic RAM
constexpr float kBoardMillisecondsPerSecond = 1000.0f;

std::atomic<PlxLinkState> g_linkState{PlxLinkState::simulated};
// The input task's interrupt registration; stopPlx cancels its wait.
PciBridgeEvent g_inputEvent{};

// Local-bus words under g_busAccessSem, already held.
uint32_t readLocked(uint32_t address) {
    uint32_t value = 0;
    PlxBusIopRead_Local(&PLX_DEVICE, kSpace, address, kRemap, &value, 4, PciBridgeAccess::bits32);
    return value;
}

void writeLocked(uint32_t address, uint32_t value) {
    PlxBusIopWrite_Local(&PLX_DEVICE, kSpace, address, kRemap, &value, 4, PciBridgeAccess::bits32);
}

// Words from the output slice to the end of the interface's static RAM: an
// outgoing atom (or boot image, one byte per word) longer than that would run
// into the interface registers.
uint32_t sramWindowWords() {
    return PLXDSP_SliceNum * localBus::kSliceWords;
}

void selectInterface(uint32_t fpgaVersion) {
    const bool old = localBus::oldInterfaceVersion(fpgaVersion);
    debugTrace(1, old ? "initPlx():  Initializing old sram interface addresses\r\n"
                      : "initPlx():  Initializing new sram interface addresses\r\n");
    const localBus::InterfaceRegisters& r = old ? localBus::kOldInterface : localBus::kNewInterface;
    PLXDSP_CONTROL = r.control;
    PLXDSP_STATUS = r.status;
    PLXDSP_DSPADDR = r.dspAddress;
    PLXDSP_DSPCOUNT = r.dspCount;
    PLXDSP_SliceNum = r.slices;
}

void startSimulator(atomQStruct* dataQ) {
    g_linkState = PlxLinkState::simulated;
    initPlxDataSim(dataQ, 0);
}

// ---- Input task ---------------------------------------------------------------

// A free pool buffer, waiting for one; none when the task is asked to stop.
uint32_t* takePoolBuffer() {
    static double lastTrace = -kOutOfBuffersTraceSeconds; // the input task's own
    while (!taskStopRequested()) {
        if (uint32_t* buffer = allocateDataAtom())
            return buffer;
        const double now = linuxTime();
        if (now - lastTrace >= kOutOfBuffersTraceSeconds) {
            debugTrace(1, "mseInputDaemon():  Out of buffers!  waiting...\r\n");
            lastTrace = now;
        }
        taskDelay(0);
    }
    return nullptr;
}

// The slices of the atom are handed back to the board and its position advanced.
void releaseSlicesLocked(uint32_t sramAddress, uint32_t count) {
    const uint32_t mask = sliceMaskForAtom(sramAddress, count);
    if (PLXDSP_SliceNum == localBus::kOldInterface.slices)
        writeLocked(PLXDSP_STATUS, readLocked(PLXDSP_STATUS) & ~mask);
    else
        writeLocked(PLXDSP_STATUS, ~mask);
    debugTrace(2, "mseInputDaemon():  slice used = 0x%x\r\n", readLocked(PLXDSP_STATUS));
    debugTrace(2, "mseInputDaemon():  DSP PTR = 0x%x\r\n", readLocked(localBus::kDspPointer));
    const uint32_t position = readLocked(localBus::kDspPosition);
    writeLocked(localBus::kDspPosition, (position + 1) % PLXDSP_SliceNum);
    debugTrace(2, "mseInputDaemon():  DSP POS = 0x%x\r\n", readLocked(localBus::kDspPosition));
}

// DMA of the atom into the buffer; a first word of all ones is read again.
// The word is preset, so that a transfer that failed is never taken for an atom.
bool readAtomLocked(dmaInfoType* dmaInfo, uint32_t* buffer, uint32_t sramAddress, uint32_t count) {
    for (int attempt = 0; attempt <= kMaxBadReads; ++attempt) {
        if (attempt > 0)
            debugTrace(1, "mseInputDaemon():  Bad atom read!  Retry...\r\n");
        buffer[0] = kUnreadyWord;
        getDataDma(&PLX_DEVICE, dmaInfo, buffer, sramAddress, count);
        if (buffer[0] != kUnreadyWord)
            return true;
    }
    debugTrace(1, "mseInputDaemon():  Atom at 0x%x unreadable after %d reads.  Atom dropped.\r\n",
               sramAddress, kMaxBadReads + 1);
    return false;
}

void memoryCheckArrived(const uint32_t* atom) {
    debugTrace(1, "mseInputDaemon():  DSP Mem check arrival.\r\n");
    const uint32_t len = atom[CAtom::ulLen];
    const uint32_t memory =
        len > static_cast<uint32_t>(kAtomHeaderWords) ? atomPayload(atom)[0] : 0;
    debugTrace(1, memory == kMemoryCheckStaticRam ? "mseInputDaemon():  DSP SRAM Check.\r\n"
                                                  : "mseInputDaemon():  DSP DRAM Check.\r\n");
    const uint32_t reported =
        len > static_cast<uint32_t>(kMemoryCheckErrorsWord) ? atom[kMemoryCheckErrorsWord] : 0;
    if (reported == 0) {
        debugTrace(1, "mseInputDaemon():  No Error \r\n");
    } else {
        setInternalFault(13, 0);
        // Room for eight errors: addresses, then written, then read words.
        for (uint32_t i = 0; i < reported && i < static_cast<uint32_t>(kMemoryCheckErrorSlots);
             ++i) {
            const uint32_t read = kMemoryCheckAddressWord + 2 * kMemoryCheckErrorSlots + i;
            if (read >= len)
                break;
            debugTrace(1, "mseInputDaemon():  Error %d \r\n", static_cast<int>(i));
            debugTrace(1, "mseInputDaemon():  Address 0x%x \r\n",
                       atom[kMemoryCheckAddressWord + i]);
            debugTrace(1, "mseInputDaemon():  Write Data 0x%x \r\n",
                       atom[kMemoryCheckAddressWord + kMemoryCheckErrorSlots + i]);
            debugTrace(1, "mseInputDaemon():  Read  Data 0x%x \r\n", atom[read]);
        }
    }
    semGive(g_dspBootCompleteSem);
}

// ---- Output task --------------------------------------------------------------

void traceOutgoing(const uint32_t* atom) {
    switch (atom[CAtom::ulType]) {
    case eTypeTarnix4Cal:
        debugTrace(1, "mseOutputDaemon():  Calibratoin atom out.\r\n");
        break;
    case eSetDSPParms:
        debugTrace(1, "mseOutputDaemon():  DSP Parm set out.\r\n");
        break;
    case eTypeResumeAcquisition:
        debugTrace(1, "mseOutputDaemon():  Resume acq out.\r\n");
        break;
    case eTypeSuspendAcquisition:
        debugTrace(1, "mseOutputDaemon():  Suspend acq out.\r\n");
        break;
    default:
        break;
    }
    if (gTraceLevelDataFlow)
        debugTrace(1, "mseOutputDaemon():  Outgoing atom, type=0x%x\r\n", atom[CAtom::ulType]);
}

void declareInterfaceDown() {
    debugTrace(1, "mseOutputDaemon():  PLX INTERFACE LOCKUP!!!!\r\n");
    debugTrace(1, "mseOutputDaemon():  FATAL FIRMMWARE ERROR!!!\r\n");
    debugTrace(1, "mseOutputDaemon():  INSTRUMENT POWER-CYCLE REQUIRED!!!\r\n");
    setInternalFault(2, 0);
    flagFatalDSPCommunicationsFault();
    g_linkState = PlxLinkState::down;
}

// Waits, under g_busAccessSem, until the board has taken the last atom; false
// once the output slice stayed busy too long (the interface is then down), or
// when the task is asked to stop.
bool outputSliceFreeLocked() {
    for (int busyPolls = 0;; ++busyPolls) {
        const uint32_t status = readLocked(PLXDSP_STATUS);
        if (!(status & localBus::kStatusOutputBusy))
            return true;
        if (busyPolls == kOutputBusyPollLimit) {
            declareInterfaceDown();
            return false;
        }
        if (busyPolls % kBusyTraceEvery == kBusyTraceFirst) {
            debugTrace(1, "mseOutputDaemon():  PLXDSP_CONTROL=0x%x\r\n", status);
            debugTrace(1, "mseOutputDaemon():  Slice busy.  Retry in 3mS.\r\n");
        }
        semGive(g_busAccessSem);
        taskDelay(1);
        semTake(g_busAccessSem, WAIT_FOREVER);
        if (taskStopRequested())
            return false;
    }
}

void writeAtomLocked(const uint32_t* atom) {
    const uint32_t len = atom[CAtom::ulLen];
    debugTrace(2, "mseOutputDaemon(): %d words out to SRAM address 0x%x\r\n", static_cast<int>(len),
               localBus::kSramBase);
    debugTrace(2, "Atom out: len=0x%x  type=0x%x\r\n", len, atom[CAtom::ulType]);
    for (uint32_t i = 0; i < len; ++i)
        writeLocked(localBus::kSramBase + 4 * i, atom[i]);
    debugTrace(2, "mseOutputDaemon(): Writing 0x%x to Address reg(0x%x)\r\n", localBus::kSramBase,
               localBus::kHostAddress);
    writeLocked(localBus::kHostAddress, localBus::kSramBase);
    debugTrace(2, "mseOutputDaemon(): Writing 0x%x to Count reg(0x%x)\r\n", len,
               localBus::kHostCount);
    writeLocked(localBus::kHostCount, len);
}

} // namespace

PlxLinkState plxLinkState() {
    return g_linkState.load();
}

uint32_t sliceMaskForAtom(uint32_t sramAddress, uint32_t wordCount) {
    uint32_t mask = 0;
    for (uint32_t k = 1; k < localBus::kMaxSlices; ++k)
        if (sramAddress == localBus::sliceAddress(k))
            mask = 1u << k;
    if (!mask) {
        debugTrace(1, "mseInputDaemon():  CAN'T FIND SLICE TO CLEAR (sramAddr=0x%x)!\r\n",
                   sramAddress);
        return 0;
    }
    // An atom longer than a slice runs on into the slices above it.
    const uint32_t slices = (wordCount + localBus::kSliceWords - 1) / localBus::kSliceWords;
    for (uint32_t n = 1; n < slices && n < localBus::kMaxSlices; ++n)
        mask |= mask << 1;
    return mask & ((1u << localBus::kMaxSlices) - 1u);
}

uint32_t plxPeek(uint32_t address) {
    semTake(g_busAccessSem, WAIT_FOREVER);
    const uint32_t value = readLocked(address);
    semGive(g_busAccessSem);
    return value;
}

void plxPoke(uint32_t address, uint32_t value) {
    semTake(g_busAccessSem, WAIT_FOREVER);
    writeLocked(address, value);
    semGive(g_busAccessSem);
}

void fpgaHardReset() {
    plxPoke(kFpgaResetAddress, kFpgaResetAssert);
    plxPoke(kFpgaResetAddress, kFpgaResetRelease);
}

int getDataDma(PciBridgeDevice* device, dmaInfoType*, uint32_t* buffer, uint32_t localAddress,
               uint32_t wordCount) {
    debugTrace(2, "getDataDma(): Begin...\r\n");
    PlxDmaBlockTransfer_Local(device, buffer, localAddress, wordCount);
    return 0;
}

void xsetMseBusSpeed(int) {}

void resetDSP(PciBridgeDevice*) {
    plxPoke(localBus::kResetStrobe, kResetStrobeValue);
    plxPoke(PLXDSP_CONTROL, 0);
    startupPause(kResetTicks);
}

int bootDSP(PciBridgeDevice* device, const char* codeFileName) {
    resetDSP(device);
    FILE* file = std::fopen(codeFileName, "rb");
    if (!file) {
        debugTrace(1, "bootDSP():  Could not find code file: %s!\r\n", codeFileName);
        return -1;
    }
    debugTrace(1, "bootDSP():  %s opened for read.\r\n", codeFileName);
    const uint32_t limit = sramWindowWords();
    uint32_t written = 0;
    bool fits = true;
    // The image goes out in blocks of words, one byte each, under one hold of
    // the bus lock: nothing else uses the bus before the DSP runs.
    constexpr size_t kBlockBytes = 4096;
    unsigned char bytes[kBlockBytes];
    uint32_t words[kBlockBytes];
    semTake(g_busAccessSem, WAIT_FOREVER);
    for (size_t n; fits && (n = std::fread(bytes, 1, kBlockBytes, file)) > 0;) {
        if (n > limit - written) {
            fits = false; // what fits is written; the rest would reach the registers
            n = limit - written;
        }
        for (size_t i = 0; i < n; ++i)
            words[i] = bytes[i];
        if (n > 0)
            PlxBusIopWrite_Local(&PLX_DEVICE, kSpace, localBus::kSramBase + 4 * written, kRemap,
                                 words, static_cast<uint32_t>(4 * n), PciBridgeAccess::bits32);
        written += static_cast<uint32_t>(n);
    }
    semGive(g_busAccessSem);
    std::fclose(file);
    if (!fits) {
        debugTrace(1, "bootDSP():  %s is larger than the board's RAM (%u bytes).\r\n", codeFileName,
                   limit);
        return -1;
    }
    debugTrace(1, "bootDSP():  Code loaded.  Releasing DSP reset.\r\n");
    startupPause(kResetTicks);
    plxPoke(PLXDSP_CONTROL, localBus::kControlRelease);
    startupPause(kReleaseTicks);
    return 1;
}

void stopPlx() {
    stopPlxDataSim();
    taskStop("mseOutputDaemon");
    taskStop("mseInputDaemon", [] { pciBridgeNotifyCancel(&PLX_DEVICE, &g_inputEvent); });
    if (PLX_DEVICE.handle != 0)
        PlxPciDeviceClose_Local(&PLX_DEVICE);
    PLX_DEVICE = PciBridgeDevice{};
    g_inputEvent = PciBridgeEvent{};
    DeviceListFree();
    pDeviceSelected = nullptr;
    g_linkState = PlxLinkState::simulated;
    g_fpgaInit = 0;
}

void initPlx(atomQStruct* dataQ) {
    traceAcquisitionBoardNotes();
    for (uint32_t& entry : g_zanborWriteMap)
        entry = 0xFFFFFFFFu;
    pDeviceSelected = nullptr;
    resetSimulatorState();
    g_fpgaInit = 1;
    g_dspSem = semCCreate(0, 1);
    noteSem(g_dspSem, "g_dspSem");
    g_dspBootCompleteSem = semCCreate(0, 0);
    noteSem(g_dspBootCompleteSem, "g_dspBootCompleteSem");
    g_busAccessSem = semCCreate(0, 1);
    noteSem(g_busAccessSem, "g_busAccessSem");
    PLX_DEVICE = PciBridgeDevice{};

    DeviceListCreate();
    pDeviceSelected = GetDevice(0, true);
    if (!pDeviceSelected) {
        debugTrace(1, "initPlx():  No PLX device found.\r\n");
        startSimulator(dataQ);
        setInternalFault(0, 0);
        return;
    }
    PlxPciDeviceOpen_Local(pDeviceSelected, &PLX_DEVICE);
    pDeviceSelected->bSelected = 1;
    DeviceListDisplay();
    resetRunTime();

    debugTrace(1, "initPlx():  PCI Device reset...\r\n");
    PlxPciBoardReset_Local(&PLX_DEVICE);
    PlxRegisterWrite_Local(&PLX_DEVICE, 0x0C, 0x23305500);
    PlxRegisterWrite_Local(&PLX_DEVICE, 0x04, 1);

    const uint32_t version = plxPeek(localBus::kFpgaVersion);
    debugTrace(1, "fpgaVersion():  FPGA reports version 0x%x\r\n", version);
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", version);
    setRevision(3, text);
    selectInterface(version);

    resetDSP(&PLX_DEVICE);
    if (bootDSP(&PLX_DEVICE, controllerFile(kDspBootImage).c_str()) == 1) {
        g_linkState = PlxLinkState::booting;
        const long device = reinterpret_cast<long>(&PLX_DEVICE);
        const long queue = reinterpret_cast<long>(dataQ);
        debugTrace(1, "initPlx():  Spawning mse input daemon.\r\n");
        taskSpawn("mseInputDaemon", 60, 0, 10000, mseInputDaemon, device, queue);
        debugTrace(1, "initPlx():  Spawning mse output daemon.\r\n");
        taskSpawn("mseOutputDaemon", 100, 0, 20000, mseOutputDaemon, device, queue);
        return;
    }
    setInternalFault(10, 0);
    debugTrace(1, "initPlx():  Could not boot dsp.  Enabling simulator.\r\n");
    startSimulator(dataQ);
}

int mseInputDaemon(TaskArgs args) {
    PciBridgeDevice* device = reinterpret_cast<PciBridgeDevice*>(args.a[0]);
    atomQStruct* dspQ = reinterpret_cast<atomQStruct*>(args.a[1]);
    debugTrace(1, "mseInputDaemon():  Initializing...\r\n");
    PciBridgeEvent& event = g_inputEvent;
    plxIntEnable(device, &event);
    dmaInfoType dmaInfo{};
    semTake(g_busAccessSem, WAIT_FOREVER);
    const int dmaOpen = initDmaInfo(device, &dmaInfo);
    semGive(g_busAccessSem);
    if (dmaOpen != 1) {
        debugTrace(1, "mseInputDaemon():  initDmaInfo() FAILED!  FATAL ERROR...\r\n");
        velmondExit(1);
    }
    while (!taskStopRequested()) {
        semTake(g_busAccessSem, WAIT_FOREVER);
        const uint32_t sramAddress = readLocked(PLXDSP_DSPADDR);
        if (sramAddress == 0) {
            semGive(g_busAccessSem);
            plxIntAttachAndWait(device, kInterruptWaitTimeout, &event);
            continue;
        }
        uint32_t unused = 0;
        PlxRegisterRead_Local(device, kBridgeIrqStatusRegister, &unused);
        const uint32_t count = readLocked(PLXDSP_DSPCOUNT);
        PlxRegisterRead_Local(device, kBridgeIrqStatusRegister, &unused);
        debugTrace(2, "mseInputDaemon():  Slice addr=0x%x  Slice count=0x%x\r\n", sramAddress,
                   count);
        if (count > kSuspectSramCount)
            debugTrace(1, "mseInputDaemon():  WARNING!!!  FPGA SRAM COUNT SUSPCET = %d\r\n",
                       static_cast<int>(count));
        semGive(g_busAccessSem);

        uint32_t* buffer = takePoolBuffer();
        if (!buffer)
            break;
        semTake(g_busAccessSem, WAIT_FOREVER);
        // The transfer must end inside the pool buffer, and bring a header at least.
        const bool fits =
            count >= static_cast<uint32_t>(kAtomHeaderWords) && count <= kDataPoolBufferWords;
        if (!fits)
            debugTrace(1,
                       "mseInputDaemon():  Incoming count %u does not fit a data buffer (%u "
                       "words).  Atom dropped.\r\n",
                       count, kDataPoolBufferWords);
        const bool read = fits && readAtomLocked(&dmaInfo, buffer, sramAddress, count);
        releaseSlicesLocked(sramAddress, count);
        if (!read) {
            freeDataAtom(buffer);
            semGive(g_busAccessSem);
            continue;
        }
        const uint32_t len = buffer[CAtom::ulLen];
        if (len > kCorruptAtomLength) {
            debugTrace(1, "mseInputDaemon():  ERROR!!! DSP Atom Length is corrupt: 0x%x\r\n", len);
            debugTrace(1, "mseInputDaemon():  Dropping corrupt atom and retrying...\r\n");
            freeDataAtom(buffer);
            semGive(g_busAccessSem);
            continue;
        }
        if (len < static_cast<uint32_t>(kAtomHeaderWords) || len > count) {
            debugTrace(1,
                       "mseInputDaemon():  Atom length %u does not match the %u words delivered.  "
                       "Atom dropped.\r\n",
                       len, count);
            freeDataAtom(buffer);
            semGive(g_busAccessSem);
            continue;
        }
        const uint32_t type = buffer[CAtom::ulType];
        if (type == eDSPMemoryCheck)
            memoryCheckArrived(buffer);
        if (type == replyType(eMSEWrite))
            ++g_mseAtomInCount;
        uint32_t* atom = buffer;
        if (type != eDataContainer) {
            atom = copyAtom(buffer);
            freeDataAtom(buffer);
        } else if (gTraceLevelDataFlow) {
            debugTrace(1, "mseInputDaemon():  eDataContainer\r\n");
        }
        atom[CAtom::m_fTimeStamp] =
            floatToWord(wordToFloat(atom[CAtom::m_fTimeStamp]) / kBoardMillisecondsPerSecond);
        if (type == replyType(eTypeTarnix4Cal))
            debugTrace(1, "mseInputDaemon():  calibration response arrived!\r\n");
        semGive(g_busAccessSem);
        if (g_stopSimData == 1) {
            if (atom == buffer)
                freeDataAtom(atom);
            else
                bFree(atom);
            continue;
        }
        dispatchAtom(dspQ, atom);
        semGive(GlobalEventSem);
    }
    return 0;
}

int mseOutputDaemon(TaskArgs args) {
    atomQStruct* dspQ = reinterpret_cast<atomQStruct*>(args.a[1]);
    for (int check = 0; check < kBootMemoryCheckAtoms; ++check)
        if (semTakeOrStop(g_dspBootCompleteSem) != 1)
            return 0;
    plxPoke(PLXDSP_STATUS, 0);
    debugTrace(1, "mseOutputDaemon():  DSP boot cycle complete.  Enabling atom flow.\r\n");
    if (g_linkState == PlxLinkState::booting)
        g_linkState = PlxLinkState::running;
    while (!taskStopRequested()) {
        uint32_t* atom = getAtom(dspQ);
        if (!atom)
            continue;
        const uint32_t type = atom[CAtom::ulType];
        traceOutgoing(atom);
        if (type == eMSEWrite) {
            ++g_mseAtomOutCount;
            captureFunnelParms(atom);
        }
        showDspParms(atom);
        traceZanborAccess(atom);
        if (type == eSetDSPParms || type == eSetDSPParmsInst)
            kludge4GParms(atom);
        if (g_linkState == PlxLinkState::down) {
            debugTrace(1, "mseOutputDaemon():  PLX INTERFACE IS  DOWN.  Atom discarded.\r\n");
            bFree(atom);
            continue;
        }
        if (atom[CAtom::ulLen] > sramWindowWords()) {
            debugTrace(1,
                       "mseOutputDaemon():  Atom type 0x%x of %u words is longer than the board's "
                       "RAM (%u words).  Atom discarded.\r\n",
                       type, atom[CAtom::ulLen], sramWindowWords());
            bFree(atom);
            continue;
        }
        semTake(g_busAccessSem, WAIT_FOREVER);
        if (outputSliceFreeLocked()) {
            writeAtomLocked(atom);
            if (gTraceLevelDataFlow)
                debugTrace(1, "mseOutputDaemon():  done\r\n");
        }
        bFree(atom);
        semGive(g_busAccessSem);
    }
    return 0;
}
