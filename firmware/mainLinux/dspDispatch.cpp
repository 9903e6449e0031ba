// DSP atom dispatch and data stamping (see dspDispatch.h). A container lives
// in its pool buffer from the pop until it is handed to networkOutputDaemon
// (or the cycle assembly) or given back with freeDataAtom; the current-state
// copy made for stamping is released on every path.
#include "dspDispatch.h"
#include "baseLineTracker.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "acquisitionControl.h"
#include "atom.h"
#include "atomServer.h"
#include "clientDispatch.h"
#include "cycleAssembly.h"
#include "dataContainer.h"
#include "dataPool.h"
#include "dspParmSets.h"
#include "dualGain.h"
#include "faults.h"
#include "ionFunnel.h"
#include "ionSource.h"
#include "mainboards.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "parmAtomTrace.h"
#include "parmEngine.h"
#include "runTable.h"
#include "settings.h"
#include "sideFiles.h"
#include "slicer.h"
#include "systemEngine.h"
#include "trace.h"
#include "tuneCycle.h"
#include "velmond.h"
#include "zanbor.h"

int g_reverseData = 0;
int gUnpackAllDataAtoms = 0;
int g_cycleDualGainEnable = 0;
int gTraceLevelDataFlow = 0;
int g_tossDataAtom = 0;

namespace {

// The console's save request, taken whole by the main task: the flag is
// cleared as the path is taken, so that a request made while a container is
// being written is kept for the next one.
std::mutex g_saveAtomLock;
bool g_saveAtomRequested = false;
std::string g_saveAtomPath;

} // namespace

void requestAtomSave(const std::string& path) {
    const std::lock_guard<std::mutex> lock(g_saveAtomLock);
    g_saveAtomPath = path;
    g_saveAtomRequested = true;
}

bool takeAtomSaveRequest(std::string* path) {
    const std::lock_guard<std::mutex> lock(g_saveAtomLock);
    if (!g_saveAtomRequested)
        return false;
    *path = std::move(g_saveAtomPath);
    g_saveAtomPath.clear();
    g_saveAtomRequested = false;
    return true;
}
float g_ttiTimeStamp = 0.0f;
double g_lastAcqFault = 0.0;
int g_cycleDualGainCounter = 0;
float lastDSPAtomArrived = 0.0f;

namespace {

float s_acquisitionMode = 1.0f;

constexpr float kAcquisitionSpeedOneGigahertz = 5.0f; // shown to clients as 1.0
constexpr int kMaxSampleValue = 255;                  // one 8-bit digitizer sample
constexpr int kDualGainModes = 3;
constexpr int kSegmentsCopied = 3; // segments 1 to 3 of the optics words
constexpr uint32_t kSourceTypeUnknown = 12;
constexpr int kFlavourReadback = 109;
constexpr int kHoldOffReadback = 111;
constexpr int kLowGainOffset = 112;
constexpr int kHoldOffFactor = 8;

void copyWord(uint32_t* to, const uint32_t* from, int index) {
    to[index] = from[index];
}

bool isCycleType(uint32_t type) {
    return type == eTUNERamping || type == eTUNEProfile || type == eDDECycle;
}

// ---- Replies and reports ------------------------------------------------------

bool hasPayload(const uint32_t* atom, int words) {
    return atom[CAtom::ulLen] >= static_cast<uint32_t>(kAtomHeaderWords + words);
}

void boardLog(const uint32_t* atom) {
    const uint32_t* p = atomPayload(atom);
    const uint32_t held = atom[CAtom::ulLen] - kAtomHeaderWords;
    const uint32_t n = held > 0 ? p[0] : 0;
    debugTrace(1, "DSP Log Atom:  buffSize=%d\r\n", static_cast<int>(n));
    debugTrace(1, "-----------DSP LOG---------------\r\n");
    for (uint32_t i = 1; i <= n && i < held; ++i) {
        const char c = static_cast<char>(p[i] & 0xFF);
        if (c)
            debugTrace(-1, "%c", c);
    }
    debugTrace(-1, "\r\n");
    debugTrace(1, "-------END DSP LOG---------------\r\n");
}

void boardProblem() {
    debugTrace(1, "dispatchDSPAtom():  DSP reports acq board problem\r\n");
    const double now = linuxTime();
    if (!(g_lastAcqFault > 0.0))
        g_lastAcqFault = now;
    else if (now - g_lastAcqFault < kAcqFaultWindowSeconds)
        setInternalFault(kAcqBoardFault, 1);
}

// The board's log, one reply at a time, until it reports it is empty.
void logReply(uint32_t* atom, atomQStruct* dspQ) {
    char text[kMaxLogReplyChars + 1];
    int n = 0;
    const uint32_t held = atom[CAtom::ulLen] - kAtomHeaderWords;
    for (uint32_t i = 0; i < held && n < kMaxLogReplyChars; ++i) {
        const uint32_t w = atomPayload(atom)[i];
        if (w == 0)
            break;
        text[n++] = static_cast<char>(w & 0xFF);
    }
    text[n] = '\0';
    if (std::strcmp(text, "EMPTY LOG") == 0) {
        bFree(atom);
        setTraceLevel(g_traceLevel);
        return;
    }
    atom[CAtom::ulType] = eGetLog;
    dspQAtomPush(dspQ, atom);
    debugTrace(1, "DSP%s\n\r", text);
}

void loopBackResult(const uint32_t* atom) {
    static const char* const kResults[] = {
        "Velmond(): Serdes Loopback Success\r\n",
        "Velmond(): Serdes Loopback Out of Sync\r\n",
        "Velmond(): Serdes Loopback doesn't receive data\r\n",
        "Velmond(): Serdes Loopback Receive Error Data\r\n",
        "Velmond(): Serdes Loopback Data Check Fail\r\n",
    };
    if (!hasPayload(atom, 1))
        return;
    const uint32_t result = atomPayload(atom)[0];
    if (result < sizeof kResults / sizeof kResults[0])
        debugTrace(1, "%s", kResults[result]);
}

// ---- Stamping -----------------------------------------------------------------

struct Delivered {
    uint32_t msLevel, points, transients, rangeStart, rangeLength; // setpoints 8, 16, 17, 361, 369
    uint32_t holdOff;                                              // readback 111
};

struct Stamp {
    uint32_t* saved = nullptr; // lent by the saved states
    uint32_t* state = nullptr; // the current-state copy, owned
    Delivered delivered{};
};

void fillReadbacks(uint32_t* c, const uint32_t* current, const Delivered& d) {
    uint32_t* sp = setpointBlock(c);
    uint32_t* rb = readbackBlock(c);
    std::memcpy(rb, current + kParmReadbackWord, kParmBlockWords * sizeof(uint32_t));
    const float holdOff = wordToFloat(d.holdOff) * kHoldOffFactor;
    rb[kHoldOffReadback] = floatToWord(std::isfinite(holdOff) ? std::trunc(holdOff) : 0.0f);
    copyWord(rb, sp, kLowGainOffset);
    rb[kFlavourReadback] = floatToWord(static_cast<float>(getInstrumentFlavor()));
    if (g_lockCalEnable) {
        rb[e_msstream_valve] = sp[e_msstream_valve] = floatToWord(static_cast<float>(g_SSSelect));
        rb[e_cds_valve] = sp[e_cds_valve] = floatToWord(static_cast<float>(g_calSelect));
    }
    rb[e_acquisitionSpeed] = floatToWord(s_acquisitionMode);
    copyWord(rb, sp, e_peakPicking);
    rb[e_ion_polarity] = floatToWord(blockFloat(rb, e_esChamber) > 0.0f ? 1.0f : 0.0f);
    const int source = sourceType();
    rb[e_sprayChamberType] =
        intToWord(static_cast<uint32_t>(source) == kSourceTypeUnknown ? -1 : source);
    rb[e_esl2dc + 4] = rb[e_valve_3];
    rb[e_esl2en + 4] = rb[e_zone2];
    rb[e_esl2ph + 4] = rb[e_zone3];
    for (int index :
         {static_cast<int>(e_midSlit), static_cast<int>(e_lens3), static_cast<int>(e_slitExit)})
        copyWord(rb, sp, index);
    rb[e_slicerIndex] = floatToWord(static_cast<float>(getCurrentSlicerIndex()));
    for (int index = e_esCap + 4; index <= e_esCap + 7; ++index)
        copyWord(rb, sp, index);
    copyWord(rb, sp, e_esChamber + 4);
    if (g_disableDesolvationAssembly) {
        rb[e_gasTemp] = floatToWord(m_gasTemp);
        rb[e_dryingGas] = floatToWord(m_dryingGas);
        rb[e_nebPres] = floatToWord(m_nebPres);
    }
}

// The optics of experiments beyond the first, from the source block.
void fillExperimentOptics(uint32_t* c) {
    uint32_t* sp = setpointBlock(c);
    uint32_t* rb = readbackBlock(c);
    if (blockInt(sp, e_experiment_tag) > 1) {
        for (int s = 0; s < kBlockArrayEntries; ++s) {
            copyWord(rb, sp, e_fragment + s);
            copyWord(rb, sp, e_skim1 + s);
            copyWord(rb, sp, e_octpeak + s);
        }
        for (int s = 1; s < kBlockArrayEntries; ++s) {
            debugTrace(2, "Velmond(Pellam): %d VcapdA[%.2f] VcapS[%.2f] VcapdS[%.2f]\r\n", s,
                       static_cast<double>(blockFloat(rb, e_esCap + s)),
                       static_cast<double>(blockFloat(sp, e_esCap)),
                       static_cast<double>(blockFloat(sp, e_esCap + s)));
            copyWord(rb, sp, e_esCap + s);
        }
        for (int s = 1; s <= kSegmentsCopied; ++s)
            for (int index : {e_esl2dc + 4, e_esl2en + 4, e_esl2ph + 4, e_midSlit + 0, e_lens3 + 0,
                              e_slitExit + 0})
                copyWord(rb, sp, index + s);
    }
    copyWord(rb, sp, e_esCap);
}

// Stamping of the container; returns the current-state copy, or none when
// there is no current state (the readback block then stays as delivered).
Stamp stamp(uint32_t* c) {
    Stamp s;
    uint32_t* sp = setpointBlock(c);
    uint32_t* rb = readbackBlock(c);
    s.delivered = {sp[e_vScint],
                   sp[e_numberOfPoints],
                   sp[e_numberOfTransients],
                   sp[e_range_start_segments],
                   sp[e_range_length_segments],
                   rb[kHoldOffReadback]};
    const float mode = blockFloat(sp, e_acquisitionSpeed);
    s_acquisitionMode = mode == kAcquisitionSpeedOneGigahertz ? 1.0f : mode;
    setBlockFloat(sp, e_acquisitionSpeed, static_cast<float>(g_acquisitionSpeed));
    if (c[kCycleTypeWord] != eDDECycle)
        g_ttiTimeStamp = wordToFloat(c[CAtom::m_fTimeStamp]);
    const uint32_t experimentTag = c[CAtom::m_ulSignalTag];

    const int index = wordToInt(c[kParmTagWord]);
    debugTrace(2, "Velmond():  parmAtom start: m_ulReserved6[%d]\r\n", index);
    s.saved = findOldParmByIndex(index);
    if (s.saved && s.saved[CAtom::ulLen] < static_cast<uint32_t>(kParmReadbackWord))
        s.saved = nullptr; // a state without its setpoint block is no state
    if (s.saved && getTraceLevel() > 1)
        traceParameterAtom(2, s.saved, c, nullptr);
    debugTrace(2, "Velmond():  parmAtom end***********************\r\n");

    if (s.saved) {
        std::memcpy(sp, s.saved + kParmSetpointWord, kParmBlockWords * sizeof(uint32_t));
        setBlockFloat(sp, e_acquisitionSpeed, static_cast<float>(g_acquisitionSpeed));
        debugTrace(2, "  periodTag(data)=%d\r\n", blockInt(sp, e_period_tag));
        debugTrace(2, "  experimentTag=%d\r\n", static_cast<int>(experimentTag));
        debugTrace(2, "  Low gain preamp offset=%d\r\n",
                   static_cast<int>(blockFloat(sp, kLowGainOffset)));
        clearOldParmsToIndex(index);
    } else {
        if (g_parmAtomSetpoint) {
            std::memcpy(sp, g_parmAtomSetpoint + kParmSetpointWord,
                        kParmBlockWords * sizeof(uint32_t));
            setBlockFloat(sp, e_acquisitionSpeed, s_acquisitionMode);
        }
        debugTrace(1, "Velmond():  Can't find parm index %d!\r\n", index);
        debugTrace(1, "Velmond():  Current parm index = %d!\r\n", g_parmIndex - 1);
        debugTrace(1, "Velmond():  Data atom will not be transmitted\r\n");
        debugTrace(1, "           :  Reserved9=%d\r\n", static_cast<int>(c[CAtom::m_ulReserved9]));
        g_tossDataAtom = 1;
    }
    const float pointsAsked = blockFloat(sp, e_numberOfPoints);
    const int points =
        pointsAsked >= 1.0f && pointsAsked < 2.0e9f ? static_cast<int>(pointsAsked) : 0;
    const int32_t periodTag = blockInt(sp, e_period_tag);

    s.state = getCurrentParmState();
    if (s.state && s.state[CAtom::ulLen] < kParmAtomWords) {
        bFree(s.state);
        s.state = nullptr;
    }
    if (!s.state) {
        debugTrace(1, "Velmond():  Can't find actuals data!\r\n");
        writeMessageFiles(controllerFile("qtoflog.txt").c_str(),
                          "Velmond(): Can't find actuals data!\r\n");
        return s;
    }
    fillReadbacks(c, s.state, s.delivered);
    if (g_removeRing) {
        // Ring removal works on unpacked points.
        expandDataAtom(c);
        removeRingFromDataAtom(c);
    }
    fillExperimentOptics(c);
    if (points != 0) {
        setBlockFloat(rb, e_numberOfPoints, static_cast<float>(checkNumberOfPoints(points)));
        setBlockInt(rb, e_experiment_tag, static_cast<int32_t>(experimentTag));
        adjustExperimentTag(sp, rb);
        setBlockInt(rb, e_period_tag, periodTag);
        const int runState =
            getRunStateAndFaults(wordToFloat(c[CAtom::m_fTimeStamp]), rb + e_fault_registers);
        setBlockInt(rb, e_run_state, runState);
        debugTrace(2, "Velmond(): Runstate[%d]\r\n", runState);
    }
    return s;
}

void output(uint32_t* c) {
    if (g_tossDataAtom) {
        freeDataAtom(c);
        return;
    }
    readbackBlock(c)[e_acquisitionSpeed] = floatToWord(s_acquisitionMode);
    setpointBlock(c)[e_acquisitionSpeed] = floatToWord(s_acquisitionMode);
    std::string savePath;
    if (takeAtomSaveRequest(&savePath))
        storeAtom(c, savePath.c_str());
    networkOutputDaemon(c);
}

void dataContainer(uint32_t* c, atomQStruct* dspQ) {
    if (gTraceLevelDataFlow > 0)
        debugTrace(1, "dispatchDSPAtom():  eDataContainer\r\n");
    noteDataAtomArrival();
    g_tossDataAtom = 0;
    // The blocks must lie inside the atom and the atom inside its buffer.
    if (c[CAtom::ulLen] < static_cast<uint32_t>(kContainerHeadWords) ||
        c[CAtom::ulLen] > atomCapacityWords(c)) {
        debugTrace(1, "dispatchDSPAtom():  data container of %u words dropped.\r\n",
                   c[CAtom::ulLen]);
        releaseDataAtom(c);
        return;
    }
    double baseLine = 0.0;
    if (g_reverseData)
        reverseDataAtom(c, &baseLine);
    else
        calculateNonInvertedBaseLine(c, &baseLine);
    if (gUnpackAllDataAtoms)
        expandDataAtom(c);
    if (g_dualGainEnable) {
        const int mode = g_cycleDualGainEnable == 1
                             ? (g_cycleDualGainCounter++ % kDualGainModes) + 1
                             : g_dualGainMode;
        expandDataAtom(c);
        processDualGain(c, mode, g_dualGainScale, g_saturationThreshhold, g_delayFilterEnable,
                        g_delayFilterSelect, g_dataDelay);
    }

    const int number = wordToInt(c[CAtom::m_ulReserved9]);
    if (g_lastDataAtomIndex != -1 && number - 1 != g_lastDataAtomIndex)
        debugTrace(1, "Velmond():  ERROR!  Data atom out of sequence: 0x%x/0x%x\r\n",
                   static_cast<unsigned>(number), static_cast<unsigned>(g_lastDataAtomIndex));
    g_lastDataAtomIndex = number;
    ++g_totalDataAtoms;

    g_runState = getRunState();
    if (g_lastRunState == kRunStateRunning && g_runState < kRunStateRunning)
        g_killCycles = 1;
    g_lastRunState = g_runState;

    Stamp s = stamp(c);
    if (s.state) {
        if (s.saved)
            g_tossDataAtom = baseLineTracker(s.saved, baseLine) || g_tossDataAtom;
        if (!g_killCycles && c[kCycleTypeWord] == eDDECycle && c[CAtom::m_ulSignalTag] == 0) {
            debugTrace(1, "Velmond(): 1st DDE Cycle eDataContainer.\r\n");
            resetCycleGlobals();
        }
        if (wordToInt(c[kParmTagWord]) != g_Period_tag) {
            debugTrace(
                2, "Velmond(): DataAtom/metadata periodtag mismatch,toss Atom[%ld][%ld].\r\n",
                static_cast<long>(wordToInt(c[kParmTagWord])), static_cast<long>(g_Period_tag));
            g_tossDataAtom = 1;
        }
        const DeliveredCycleWords delivered{s.delivered.msLevel,     s.delivered.points,
                                            s.delivered.transients,  s.delivered.rangeStart,
                                            s.delivered.rangeLength, s_acquisitionMode};
        if (g_killCycles && abandonTuneCycle(c, delivered))
            g_tossDataAtom = 1;
        if (isCycleType(c[kCycleTypeWord])) {
            processTuneDataAtom(c, s.state, g_tossDataAtom, delivered, dspQ);
            return;
        }
        bFree(s.state);
        if (blockInt(readbackBlock(c), e_run_state) == kRunStateTransitioning) {
            debugTrace(1, "Velmond():  state transition in progress, data dropped\r\n");
            freeDataAtom(c);
            return;
        }
    }
    output(c);
}

// The samples of the data range (format 1: its one range; else the full
// spectrum), bounded by the words the container holds; false for more than
// one range.
bool dataRange(uint32_t* c, uint32_t** samples, int* count) {
    uint32_t* sp = setpointBlock(c);
    const uint32_t len = c[CAtom::ulLen];
    int first = kContainerHeadWords;
    int64_t asked = 0;
    if (c[CAtom::m_ulDataFormat] == kFormatRanges) {
        if (blockInt(sp, e_numberOfDataRanges) > 1) {
            std::printf("processDataAtom():  only 1 data range supported here.\r");
            std::fflush(stdout);
            return false;
        }
        first = kFirstRangePointsWord;
        asked = len > static_cast<uint32_t>(kFirstRangeCountWord) ? c[kFirstRangeCountWord] : 0;
    } else {
        const float n = blockFloat(sp, e_numberOfPoints);
        asked = n >= 1.0f && n < 4.0e9f ? static_cast<int64_t>(n) : 0;
    }
    const int64_t held = len > static_cast<uint32_t>(first) ? int64_t(len) - first : 0;
    *samples = c + first;
    *count = static_cast<int>(asked < held ? asked : held);
    return true;
}

void writeAcquisitionSpeed(uint32_t* c, bool withGainMode) {
    const int speed = g_forceAcqSpeed == 1 ? g_forcedAcqSpeed : g_acquisitionSpeed;
    setBlockFloat(setpointBlock(c), e_acquisitionSpeed, static_cast<float>(speed));
    setBlockFloat(readbackBlock(c), e_acquisitionSpeed, static_cast<float>(speed));
    if (withGainMode && g_forceAcqSpeed == 1)
        setBlockFloat(setpointBlock(c), e_dualGainMode, static_cast<float>(g_forcedGainMode));
}

// The sum of the even-numbered samples, exact. Two neighbouring samples are
// read as one 64-bit lane and the lane's first word kept, so a vector of
// lanes adds as many even samples at once: four with the 32-byte registers
// of processors that have them, else two; two vectors side by side, so that
// the additions do not wait on one another. Only whole pairs are read: the
// word after an odd count's last sample may lie outside the container. The
// spectrum comes from memory (the board wrote it, or the last send pushed it
// out of the cache): asking for the words 16 KB ahead took a third off the
// pass on the development machine.
constexpr size_t kPrefetchWords = 4096;
using TwoSamplePairs = uint64_t __attribute__((vector_size(16)));
using FourSamplePairs = uint64_t __attribute__((vector_size(32)));

template <class Pairs>
__attribute__((always_inline)) inline uint64_t evenSampleSumBy(const uint32_t* samples,
                                                              size_t count) {
    constexpr size_t kLanes = sizeof(Pairs) / sizeof(uint64_t);
    constexpr int kFirstWordShift = std::endian::native == std::endian::little ? 0 : 32;
    const size_t pairs = count / 2;
    Pairs a = {}, b = {};
    size_t p = 0;
    for (; p + 2 * kLanes <= pairs; p += 2 * kLanes) {
        if (2 * p + kPrefetchWords < count)
            __builtin_prefetch(samples + 2 * p + kPrefetchWords);
        Pairs x, y;
        std::memcpy(&x, samples + 2 * p, sizeof x);
        std::memcpy(&y, samples + 2 * (p + kLanes), sizeof y);
        a += (x >> kFirstWordShift) & 0xFFFFFFFFu;
        b += (y >> kFirstWordShift) & 0xFFFFFFFFu;
    }
    a += b;
    uint64_t sum = 0;
    for (size_t lane = 0; lane < kLanes; ++lane)
        sum += a[lane];
    for (; p < pairs; ++p)
        sum += samples[2 * p];
    if (count % 2)
        sum += samples[count - 1];
    return sum;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t evenSampleSumWide(const uint32_t* samples,
                                                           size_t count) {
    return evenSampleSumBy<FourSamplePairs>(samples, count);
}
#endif

uint64_t evenSampleSum(const uint32_t* samples, size_t count) {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return evenSampleSumWide(samples, count);
#endif
    return evenSampleSumBy<TwoSamplePairs>(samples, count);
}

// The mean over the even-numbered samples: n / 2 of them; none for no samples.
double evenSampleMean(double sum, int count) {
    return count > 0 ? sum / (count / 2.0) : 0.0;
}

} // namespace

void reverseData(int count, int transients, uint32_t* samples, double* baseLine) {
    const int64_t full = static_cast<int64_t>(transients < 1 ? 1 : transients) * kMaxSampleValue;
    uint32_t smallest = 0xFFFFFFFFu, largest = 0;
    int smallestAt = 0, largestAt = 0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const uint32_t raw = samples[i];
        if (raw < smallest) {
            smallest = raw;
            smallestAt = i;
        }
        if (raw > largest) {
            largest = raw;
            largestAt = i;
        }
        int64_t inverted = full - wordToInt(raw);
        if (inverted < 0)
            inverted = 0;
        if (inverted > 0xFFFFFFFFll)
            inverted = 0xFFFFFFFFll;
        samples[i] = static_cast<uint32_t>(inverted);
        if (i % 2 == 0)
            sum += static_cast<double>(inverted);
    }
    *baseLine = evenSampleMean(*baseLine + sum, count);
    debugTrace(2, "reverseData():  min(%0d)=%x  max(%0d)=%x\r\n", smallestAt, smallest, largestAt,
               largest);
}

void reverseDataAtom(uint32_t* container, double* baseLine) {
    writeAcquisitionSpeed(container, true);
    uint32_t* samples = nullptr;
    int count = 0;
    if (!dataRange(container, &samples, &count))
        return;
    const float transients = blockFloat(setpointBlock(container), e_numberOfTransients);
    const int t = transients >= 1.0f && transients < 2.0e9f ? static_cast<int>(transients) : 0;
    debugTrace(2, "reverseDataAtom():  transients setpoint %.0f readback %.0f, %d points\r\n",
               static_cast<double>(transients),
               static_cast<double>(blockFloat(readbackBlock(container), e_numberOfTransients)),
               count);
    reverseData(count, t, samples, baseLine);
}

void calculateNonInvertedBaseLine(uint32_t* container, double* baseLine) {
    writeAcquisitionSpeed(container, false);
    uint32_t* samples = nullptr;
    int count = 0;
    if (!dataRange(container, &samples, &count))
        return;
    // Summed as integers: exact (at most 2^19 samples below 2^32 each), in
    // whatever order the vectors take them.
    const uint64_t sum = count > 0 ? evenSampleSum(samples, static_cast<size_t>(count)) : 0;
    *baseLine = evenSampleMean(*baseLine + static_cast<double>(sum), count);
}

void dispatchDSPAtom(atomQStruct* networkQ, atomQStruct* dspQ, atomQStruct* systemQ) {
    uint32_t* atom = atomPop(dspQ);
    if (!atom)
        return;
    lastDSPAtomArrived = runTime();
    const uint32_t type = atom[CAtom::ulType];
    debugTrace(2, "Velmond():  received dsp atom (t=0x%x/l=%d):\n\r", type,
               static_cast<int>(atom[CAtom::ulLen]));
    if (atom[CAtom::ulSrc] == kSrcSystemEngine) {
        atomPush(systemQ, atom);
        return;
    }
    switch (type) {
    case eError:
        bFree(atom);
        break;
    case eDataContainer:
        dataContainer(atom, dspQ);
        break;
    case eQQQParmDebug:
        debugTrace(1, hasPayload(atom, 1) && atomPayload(atom)[0] == 0
                          ? "Velmond(): Serial Link Check Pass\r\n"
                          : "Velmond(): Serial Link Check Fail\r\n");
        bFree(atom);
        break;
    case eQQQDSPLog:
        boardLog(atom);
        bFree(atom);
        break;
    case eQQQAPGStatus:
    case replyType(eSoftwareVersion):
        atomPush(systemQ, atom);
        break;
    case eDAQNoResponse:
        boardProblem();
        bFree(atom);
        break;
    case eSerdesFault:
        flagSerdesFault(atom);
        bFree(atom);
        break;
    case replyType(eProtocolVersion):
        checkProtocolVersion(atom, 1, "DSP/Server");
        bFree(atom);
        break;
    case replyType(eMSEWrite):
        if (atom[CAtom::ulSrc] == kSrcClient)
            networkOutputDaemon(atom);
        else
            processMseResponse(atom);
        break;
    case replyType(eMSERead):
        debugTrace(2, "Velmond(): MSE Read response from DSP\n\r");
        if (hasPayload(atom, 2))
            debugTrace(2, "\t  MSEE(%d)=0x%x\n\r", static_cast<int>(atomPayload(atom)[0]),
                       atomPayload(atom)[1]);
        bFree(atom);
        break;
    case replyType(eAcquireN):
        debugTrace(2, "Velmond():  DSP acquisition enabled.\n\r");
        bFree(atom);
        break;
    case replyType(eGetLog):
        logReply(atom, dspQ);
        break;
    case replyType(eSetDSPState):
        processDSPStateResponse(atom, dspQ, networkQ);
        break;
    case replyType(eSetDSPParms):
    case replyType(eMSEPoll):
    case replyType(eTypeResumeAcquisition):
    case replyType(eMemCheck):
        bFree(atom);
        break;
    case replyType(eMSESequence):
        processMSESequenceResponse(atom);
        bFree(atom);
        break;
    case replyType(eTypeSuspendAcquisition):
        informBaseLineTrackerThatAcquisitionSuspended();
        bFree(atom);
        break;
    case replyType(eTypeSerdesLoopBackTest):
        loopBackResult(atom);
        bFree(atom);
        break;
    case replyType(eIonFunnelCMDSet):
        debugTrace(1, "Velmond():  Ion funnel: processIonFunnelCMDResponse()\n\r");
        processIonFunnelCMDResponse(atom);
        bFree(atom);
        break;
    case replyType(ePing):
        debugTrace(1, "Velmond():  ping response from DSP\n\r");
        bFree(atom);
        break;
    default:
        networkOutputDaemon(atom);
        break;
    }
}
