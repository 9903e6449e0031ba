// The DSP simulator (see dspSimulator.h). Its three tasks share the template,
// the poll atom, the parameter-set copies and the change requests under
// g_dspSem; what they produce reaches the main task only through the DSP
// queue's pop side and GlobalEventSem, as the board's input task does.
#include "dspSimulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "clientDispatch.h"
#include "dataContainer.h"
#include "dataPool.h"
#include "instrumentPresets.h"
#include "dspParmSets.h"
#include "plxLink.h"
#include "records.h"
#include "settings.h"
#include "sharedMemoryAtoms.h"
#include "trace.h"
#include "velmond.h"

BusRegisterMemory mseSimData;
uint32_t* g_fakeDataAtom = nullptr;
uint32_t* g_pollAtom = nullptr;
SdspparmSet g_newDspParms{};
SdspparmSet g_dspCycleParms{};
int g_dspParmChangeRequested = 0;
int g_dspCycleChangeRequested = 0;
int g_atomType = 0;

namespace {

constexpr uint32_t kSimulatedSource = kSrcDspSimulator;
constexpr double kOneGigahertz = 1e9;
constexpr uint32_t kInitialPoints = 100'000;
constexpr uint32_t kInitialTransients = 10'000;
constexpr uint32_t kInitialPulser = 10;
constexpr uint32_t kInitialRangeLength = 25'000;
constexpr int kOneGigahertzCode = 5; // what 0 and 1 become in a DSP set

// Transients of each step of the last cycle set, from its experiment sets (one
// per step); the data task paces the cycle's containers by them.
std::vector<uint32_t> g_cycleStepTransients;

void replyToQueue(atomQStruct* dspQ, const uint32_t* request) {
    uint32_t* reply = copyAtom(request);
    reply[CAtom::ulType] = replyType(request[CAtom::ulType]);
    dispatchAtom(dspQ, reply);
    semGive(GlobalEventSem);
}

// Carries out the operations of a bus-write or sequence atom on the register memory.
void applyBusOperations(uint32_t* atom, const char* traceFormat) {
    const int ops = mseAtomOperations(atom);
    for (int i = 0; i < ops; ++i) {
        uint32_t* words = atom + kMseFirstOpWord + kActionWords * i;
        xActionType op = readRecord<xActionType>(words);
        mseSimData.execute(op);
        writeRecord(words, op);
        debugTrace(2, traceFormat, op.direction == kBusWrite ? "WRITE" : "READ", op.address,
                   op.value, static_cast<int>(op.readBackTag));
    }
}

// The atom takes the place of the one kept before, which is freed.
void keepUnderDspSem(uint32_t** kept, uint32_t* atom) {
    semTake(g_dspSem, WAIT_FOREVER);
    bFree(*kept);
    *kept = atom;
    semGive(g_dspSem);
}

void takeTemplate(uint32_t* atom) {
    debugTrace(1, "simOutputDaemon():  fake data atom received.\r\n");
    if (atom[CAtom::ulLen] < static_cast<uint32_t>(kContainerHeadWords)) {
        debugTrace(1, "simOutputDaemon():  template of %u words has no spectrum.  Dropped.\r\n",
                   atom[CAtom::ulLen]);
        bFree(atom);
        return;
    }
    keepUnderDspSem(&g_fakeDataAtom, atom);
}

void takePoll(uint32_t* atom) {
    debugTrace(1, "simOutputDaemon():  Establishing eMSEPoll atom.\r\n");
    keepUnderDspSem(&g_pollAtom, atom);
}

void takeParameterSet(uint32_t* atom) {
    const bool instant = atom[CAtom::ulType] == eSetDSPParmsInst;
    debugTrace(1, instant ? "simOutputDaemon(): Incoming eSetDSPParmsInst atom.\r\n"
                          : "simOutputDaemon(): Incoming eSetDSPParms atom.\r\n");
    if (atom[CAtom::ulLen] < kDspParmSetAtomWords) {
        debugTrace(1, "simOutputDaemon():  parameter set of %u words dropped.\r\n",
                   atom[CAtom::ulLen]);
        bFree(atom);
        return;
    }
    semTake(g_dspSem, WAIT_FOREVER);
    kludge4GParms(atom);
    g_atomType = static_cast<int>(atom[kCycleTypeWord]);
    g_newDspParms = readRecord<SdspparmSet>(atomPayload(atom));
    g_dspCycleParms = g_newDspParms;
    const int pairs = std::clamp(g_newDspParms.nParms, 0, kDspMaxPairs);
    for (int i = 0; i < pairs; ++i) {
        debugTrace(2, "simOutputDaemon():  mse[0x%x]->0x%x\r\n", g_newDspParms.address[i],
                   g_newDspParms.data[i]);
        mseSimData.write(g_newDspParms.address[i], g_newDspParms.data[i]);
    }
    g_cycleStepTransients.clear();
    const size_t held = (atom[CAtom::ulLen] - kDspParmSetAtomWords) / kExperimentSetWords;
    const size_t steps =
        std::min(held, static_cast<size_t>(std::max(g_newDspParms.nExperiments, 0)));
    for (size_t e = 0; e < steps; ++e)
        g_cycleStepTransients.push_back(
            readRecord<DSPExperimentSets>(atom + kDspParmSetAtomWords + e * kExperimentSetWords)
                .nTransients);
    g_dspParmChangeRequested = 1;
    g_dspCycleChangeRequested = 1;
    semGive(g_dspSem);
    bFree(atom);
}

// ---- Containers ---------------------------------------------------------------

struct TemplatePoints {
    const uint32_t* points = nullptr;
    uint64_t count = 0;
    int stride = 1;
};

// The template's first range, or its full spectrum, as far as its length holds it.
TemplatePoints templatePoints(const uint32_t* t, int requestedCode) {
    TemplatePoints tp;
    const uint32_t len = t[CAtom::ulLen];
    const uint32_t* setpoints = t + kSetpointBlockWord;
    if (wordToInt(setpoints[kBlockDataRanges]) >= 1) {
        if (len > static_cast<uint32_t>(kFirstRangePointsWord)) {
            tp.points = t + kFirstRangePointsWord;
            tp.count = std::min<uint64_t>(t[kFirstRangeCountWord], len - kFirstRangePointsWord);
        }
    } else {
        const float n = wordToFloat(setpoints[kBlockPoints]);
        tp.points = t + kContainerHeadWords;
        tp.count = std::min<uint64_t>(n >= 1.0f && n < 4.0e9f ? static_cast<uint64_t>(n) : 0,
                                      len - kContainerHeadWords);
    }
    const float code = wordToFloat(setpoints[kBlockSampleSpacing]);
    tp.stride =
        templateStride(requestedCode, code >= 0.0f && code < 16.0f ? static_cast<int>(code) : 0);
    return tp;
}

// Points j of the run: template point (start + j) x stride, while the template has them.
void sampleTemplate(uint32_t* out, uint32_t count, uint64_t start, const TemplatePoints& tp) {
    const uint64_t usable = tp.count / static_cast<uint64_t>(tp.stride);
    if (usable <= start)
        return;
    const uint64_t n = std::min<uint64_t>(count, usable - start);
    for (uint64_t j = 0; j < n; ++j)
        out[j] = tp.points[(start + j) * tp.stride];
}

} // namespace

void resetSimulatorState() {
    g_dspParmChangeRequested = 0;
    g_dspCycleChangeRequested = 0;
    g_pollAtom = nullptr;
    g_fakeDataAtom = nullptr;
}

void stopPlxDataSim() {
    for (const char* task : {"dataEngine", "seOutputDaemon", "dspReadbackEngine"})
        taskStop(task);
    // Nothing runs that could still read them.
    bFree(g_pollAtom);
    bFree(g_fakeDataAtom);
    resetSimulatorState();
    g_newDspParms = SdspparmSet{};
    g_dspCycleParms = SdspparmSet{};
    g_atomType = 0;
    g_cycleStepTransients.clear();
}

int simDataPeriodTicks(double points, double transients, int acquisitionSpeed) {
    const double rate = acquisitionSpeed == 2   ? 2 * kOneGigahertz
                        : acquisitionSpeed == 4 ? 4 * kOneGigahertz
                                                : kOneGigahertz;
    const double ticks = std::trunc(points * transients / rate * kTicksPerSecond);
    // A set of no points or no transients would make containers without pause.
    if (!(ticks >= 1.0))
        return 1;
    return ticks < 2147483647.0 ? static_cast<int>(ticks) : 2147483647;
}

int templateStride(int requestedCode, int templateCode) {
    // A DSP set asks for 1 GHz as 5 (0 and 1 in the block).
    const int q = requestedCode == kOneGigahertzCode ? 1 : requestedCode;
    const int s = templateCode == kOneGigahertzCode ? 1 : templateCode;
    const bool oneGigahertz = q == 0 || q == 1;
    if (q == 2 && s == 4)
        return 2;
    if (oneGigahertz && s == 2)
        return 2;
    if (oneGigahertz && s == 4)
        return 4;
    if ((q == 2 && (s == 0 || s == 1)) || (q == 4 && s >= 0 && s <= 2)) {
        debugTrace(1, "simulatedDataAtom():  WARNING WARNING!  Requested a faster acquisition mode "
                      "than simulated data atom!!!!\r\n");
        debugTrace(1, "simulatedDataAtom():  Returning 1:1 mapping\r\n");
    }
    return 1;
}

void initDspParms(SdspparmSet* set, rangeInfoStruct* range) {
    *set = SdspparmSet{};
    for (SdspPulserParms& p : set->pulserParms) {
        p.ulDelay = kInitialPulser;
        p.ulWidth = kInitialPulser;
    }
    set->nPoints = kInitialPoints;
    set->nTransients = kInitialTransients;
    set->parmTag = 0xFFFFFFFFu;
    *range = rangeInfoStruct{kInitialRangeLength, kInitialRangeLength, 0, 0, 0};
}

uint32_t* simulatedDataAtom(SdspparmSet set) {
    uint32_t* c = allocateDataAtom();
    if (!c)
        return nullptr;
    semTake(g_dspSem, WAIT_FOREVER);
    // A set may ask for more than a container can hold: at most the longest
    // spectrum, in at most eight ranges (a negative count: a ranged container
    // without ranges).
    const bool ranged = set.nRanges != 0;
    const int ranges = std::clamp(set.nRanges, 0, kDspMaxRanges);
    std::array<uint32_t, kDspMaxRanges> length{};
    uint64_t total = 0;
    for (int r = 0; r < ranges; ++r) {
        length[r] = static_cast<uint32_t>(
            std::min<uint64_t>(set.rangeLength[r], kMaxSpectrumPoints - total));
        total += length[r];
    }
    const uint32_t fullPoints = std::min(set.nPoints, kMaxSpectrumPoints);
    if (!ranged && set.nPoints > fullPoints)
        debugTrace(1, "simulatedDataAtom():  %u points asked, %u made.\r\n", set.nPoints,
                   fullPoints);
    // The length rule of dataAtomLength, on the bounded counts.
    const uint32_t words = ranged ? static_cast<uint32_t>(kFirstRangeCountWord + 2 * ranges + total)
                                  : static_cast<uint32_t>(kContainerHeadWords + fullPoints);

    std::memset(c, 0, static_cast<size_t>(words) * 4);
    c[CAtom::ulLen] = words;
    c[CAtom::ulType] = eDataContainer;
    c[CAtom::ulSrc] = kSimulatedSource;
    const uint32_t code = floatToWord(static_cast<float>(set.reserved_02));
    c[kSetpointBlockWord + kBlockSampleSpacing] = code;
    c[kReadbackBlockWord + kBlockSampleSpacing] = code;

    TemplatePoints tp;
    if (g_fakeDataAtom)
        tp = templatePoints(g_fakeDataAtom, static_cast<int>(set.reserved_02));
    if (!ranged) {
        c[CAtom::m_ulDataFormat] = kFormatFull;
        if (tp.points)
            sampleTemplate(c + kContainerHeadWords, fullPoints, 0, tp);
    } else {
        c[CAtom::m_ulDataFormat] = kFormatRanges;
        c[kRangeTotalWord] = static_cast<uint32_t>(total);
        c[kRangeMarkerWord] = 1;
        uint32_t word = kFirstRangeCountWord;
        for (int r = 0; r < ranges; ++r) {
            c[word] = length[r];
            c[word + 1] = set.rangeStart[r];
            if (tp.points)
                sampleTemplate(c + word + 2, length[r], set.rangeStart[r], tp);
            word += 2 + length[r];
        }
    }
    semGive(g_dspSem);
    return c;
}

int simOutputDaemon(TaskArgs args) {
    atomQStruct* dspQ = reinterpret_cast<atomQStruct*>(args.a[0]);
    while (!taskStopRequested()) {
        uint32_t* atom = getAtom(dspQ);
        if (!atom) {
            if (!taskStopRequested())
                debugTrace(1, "simOutputDaemon():  getAtom() returned a NULL!\r\n");
            continue;
        }
        switch (atom[CAtom::ulType]) {
        case eSetDataPts:
            takeTemplate(atom);
            break;
        case eMSEPoll:
            takePoll(atom);
            break;
        case eSetDSPParms:
        case eSetDSPParmsInst:
            takeParameterSet(atom);
            break;
        case eMSESequence:
            traceMSESequence(atom);
            debugTrace(2, "simOutputDaemon():  Faking dsp response to eMSESequence (%d ops).\r\n",
                       mseAtomOperations(atom));
            applyBusOperations(atom, "simOutputDaemon()S:  %s Addr[0x%x]  Data[0x%x] (rt=%d)\r\n");
            replyToQueue(dspQ, atom);
            bFree(atom);
            break;
        case eMSEWrite:
            applyBusOperations(atom, "simOutputDaemon():  %s Addr[0x%x]  Data[0x%x] (rt=%d)\r\n");
            replyToQueue(dspQ, atom);
            bFree(atom);
            break;
        default:
            bFree(atom);
            break;
        }
    }
    return 0;
}

int readbackEngine(TaskArgs args) {
    atomQStruct* dspQ = reinterpret_cast<atomQStruct*>(args.a[0]);
    startupPause(kSimulatorStartTicks);
    while (!taskStopRequested()) {
        taskDelay(kPollReplyTicks);
        if (taskStopRequested())
            break;
        semTake(g_dspSem, WAIT_FOREVER);
        uint32_t* reply = g_pollAtom ? copyAtom(g_pollAtom) : nullptr;
        semGive(g_dspSem);
        if (!reply)
            continue;
        reply[CAtom::ulType] = replyType(eMSEPoll);
        dispatchAtom(dspQ, reply);
        semGive(GlobalEventSem);
    }
    return 0;
}

int simDataEngine(TaskArgs args) {
    atomQStruct* dspQ = reinterpret_cast<atomQStruct*>(args.a[0]);
    SdspparmSet active{};
    rangeInfoStruct range{};
    initDspParms(&active, &range);
    int experiment = 0;
    int cycleStep = 0;
    int cycleLength = 0;
    int period = simDataPeriodTicks(active.nPoints, active.nTransients, g_acquisitionSpeed);
    startupPause(kSimulatorStartTicks);
    while (!taskStopRequested()) {
        const bool cycleRequested = __atomic_load_n(&g_tuneAtom, __ATOMIC_RELAXED) != nullptr;
        if (!cycleRequested) {
            period = simDataPeriodTicks(active.nPoints, active.nTransients, g_acquisitionSpeed);
        } else if ((g_atomType == eDDECycle && cycleStep < cycleLength) || cycleLength == 0) {
            semTake(g_dspSem, WAIT_FOREVER);
            const uint32_t transients =
                static_cast<size_t>(cycleStep) < g_cycleStepTransients.size()
                    ? g_cycleStepTransients[cycleStep]
                    : active.nTransients;
            semGive(g_dspSem);
            period = simDataPeriodTicks(active.nPoints, transients, g_acquisitionSpeed);
            debugTrace(2, "simDataEngine()DDE: dly %d nPts %d nTrns %d wC[%d] nCs[%d].\r\n", period,
                       static_cast<int>(active.nPoints), static_cast<int>(transients), cycleStep,
                       cycleLength);
        } else if (cycleStep >= cycleLength) {
            active.nExperiments = 0; // the cycle has run to its end; the last period stays
        }
        taskDelay(period);
        if (g_stopSimData || taskStopRequested())
            continue;
        uint32_t* c = simulatedDataAtom(active);
        if (!c)
            continue;
        // The container carries the tag of the set it was made with, also when
        // a new set is adopted below.
        const uint32_t parmTag = active.parmTag;
        c[CAtom::m_ulSignalTag] = static_cast<uint32_t>(experiment);
        experiment = experiment + 1 >= active.nExperiments ? 0 : experiment + 1;

        semTake(g_dspSem, WAIT_FOREVER);
        if (g_dspParmChangeRequested && (active.nExperiments <= 0 || experiment == 0)) {
            active = g_newDspParms;
            g_dspParmChangeRequested = 0;
        } else if (g_dspCycleChangeRequested && g_dspCycleParms.nExperiments > 0) {
            cycleLength = g_dspCycleParms.nExperiments;
            cycleStep = 0;
            g_dspCycleChangeRequested = 0;
        }
        if (g_dspCycleParms.nExperiments <= 0) {
            cycleStep = 0;
            cycleLength = 0;
            c[kCycleTypeWord] = 0;
        } else if (cycleStep < cycleLength) {
            c[kCycleTypeWord] = static_cast<uint32_t>(g_atomType);
            c[CAtom::m_ulSignalTag] = static_cast<uint32_t>(cycleStep);
            debugTrace(1, "simDataEngine():  Creating simDSP cycle data atom %d/%d\r\n",
                       cycleStep + 1, cycleLength);
            ++cycleStep;
        } else {
            c[kCycleTypeWord] = 0;
        }
        semGive(g_dspSem);

        c[kParmTagWord] = parmTag;
        c[CAtom::m_fTimeStamp] = floatToWord(runTime());
        dispatchAtom(dspQ, c);
        semGive(GlobalEventSem);
    }
    return 0;
}

void initPlxDataSim(atomQStruct* dspQ, int mode) {
    BusPreset preset = BusPreset::zero;
    busPresetFromName(instrumentPresetName().c_str(), &preset);
    applyBusPreset(mseSimData, preset);
    g_dspParmChangeRequested = 0;
    g_pollAtom = nullptr;
    g_fakeDataAtom = nullptr;
    const long queue = reinterpret_cast<long>(dspQ);
    taskSpawn("dataEngine", 60, 0, 10000, simDataEngine, queue);
    if (mode == 0) {
        taskSpawn("seOutputDaemon", 100, 0, 20000, simOutputDaemon, queue);
        taskSpawn("dspReadbackEngine", 100, 0, 20000, readbackEngine, queue);
    }
}
