// Building the DSP parameter set of a parameter atom: acquisition settings,
// the address/data pairs of the set and the experiment sets. The pair arrays
// hold 100 pairs: the change scan's bus writes get what the fixed pairs of
// the set leave, so no set is ever written past its arrays, and every count
// in a set is the number of pairs really written.
#include "dspParmSets.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "atomMakers.h"
#include "conversions.h"
#include "parmChange.h"
#include "parmEngine.h"
#include "runTable.h"
#include "sideFiles.h"
#include "trace.h"
#include "zanbor.h"

int g_acquisitionSpeed = static_cast<int>(kAcqMode1GHz);
int g_acquistionJitterMode = kSpacing1GHz;
double g_dataDelay = 0.0;
double g_dualGainScale = 1.0;
uint32_t g_acquisitionHoldOffTime = 0;
int g_Period_tag = 0;
float g_modeChange = 0.0f;
float g_analyzerModeChange = 0.0f;
int g_experiment = 0;
int g_experimentDSPAtomType = 0;
int g_dualGainEnable = 0;
int g_dualGainMode = 0;
int g_peakPickingEnabled = 0;
int gRepeatExperiments = 1;
int g_forceAcqSpeed = 0;
int g_forcedAcqSpeed = kSpacing1GHz;
int g_forcedGainMode = 0;
int gZanborModeOverride = 0;
int g_fastSwitchDelay = 400'000;
experimentType g_experimentList[kExperimentArrays];

namespace {

constexpr int kMaxRangeCount = 7; // counts 0..7 are accepted
constexpr uint32_t kFastLinerNegative = 0xB4FF;
constexpr uint32_t kFastLinerPositive = 0x4BFF;
// Entries 4 + e of six arrays carry the optics of experiment e (0 to 3).
constexpr int kExperimentsWithOptics = 4;

struct SpacingLimits {
    const char* trace;
    int minPoints;
    int maxPoints;
    int speed;
    int jitterMode;
};

// The limits of a sample-spacing code; an unknown code is rewritten to 1.
SpacingLimits spacingLimits(uint32_t* block, int* code) {
    *code = truncToInt(blockFloat(block, e_acquisitionSpeed));
    switch (*code) {
    case 0:
    case kSpacing1GHz:
        return {"procParmAtom():  1 GHZ data requested\r\n", 70'000, 262'000, 5, 1};
    case kSpacing2GHz: {
        const int gain = truncToInt(blockFloat(block, e_dualGainMode));
        const int maxPoints = gain >= 1 && gain <= 3 ? 286'720 : 524'288;
        return {"procParmAtom():  2 GHZ data requested\r\n", 140'000, maxPoints, 2, 2};
    }
    case kSpacing4GHz:
        return {"procParmAtom():  4 GHZ data requested\r\n", 280'000, kMaxDspPoints, 4, 4};
    default:
        debugTrace(1,
                   "procParmAtom():  (%0d) UNKNOWN sample spacing requested--default to 1GHZ\r\n",
                   *code);
        setBlockFloat(block, e_acquisitionSpeed, 1.0f);
        *code = kSpacing1GHz;
        return {nullptr, 70'000, 260'000, 1, 1};
    }
}

// Dual gain and peak picking: a change in either asks for a calibration.
void updateGainState(uint32_t* block, int code, bool peakRequest, DspSetResult* result) {
    const int mode = truncToInt(blockFloat(block, e_dualGainMode));
    const int peak = peakRequest ? 1 : 0;
    const bool dualAsked = mode >= 1 && mode <= 3;
    if (dualAsked && code != kSpacing2GHz)
        debugTrace(1, "procParmAtom():  Dual gain mode requires 2 GHZ Acquisition.  Dual gain "
                      "request ignored.\r\n");
    // A set whose dual gain is ignored is acquired on one channel: the
    // containers it gives must not be merged as two (the sampling rate and
    // the gain channel come in atoms of their own, the rate first when the
    // tune goes back from 2 GHz dual gain to 1 GHz).
    if (mode == 0 || (dualAsked && code != kSpacing2GHz)) {
        if (g_dualGainEnable || peak != g_peakPickingEnabled) {
            debugTrace(1,
                       "procParmAtom():  Leaving dual gain mode.  Recalibration required...\r\n");
            result->recalRequired = 1;
            result->gainMode = 0;
            g_dualGainEnable = 0;
            g_dualGainMode = 0;
            g_peakPickingEnabled = peak;
        }
    } else if (dualAsked) {
        if (!g_dualGainEnable || peak != g_peakPickingEnabled) {
            debugTrace(1,
                       "procParmAtom():  Entering dual gain mode.  Recalibration required...\r\n");
            result->recalRequired = 1;
            result->gainMode = 1;
            g_dualGainEnable = 1;
            g_peakPickingEnabled = peak;
        }
        g_dualGainMode = mode;
    }
}

// Points, spacing, gain state, ranges, pulser timing and preamplifier offsets.
void applyAcquisitionSettings(const DspSetRequest& request, uint32_t* block, SdspparmSet& set,
                              DspSetResult* result) {
    if (g_forceAcqSpeed == 1) {
        debugTrace(1, "procParmAtom(): Forcing acq speed %d gainMode %d\r\n", g_forcedAcqSpeed,
                   g_forcedGainMode);
        setBlockFloat(block, e_acquisitionSpeed, static_cast<float>(g_forcedAcqSpeed));
        setBlockFloat(block, e_dualGainMode, static_cast<float>(g_forcedGainMode));
    }
    const bool peakRequest = blockFloat(block, e_peakPicking) != 0.0f;
    g_dataDelay = blockFloat(block, e_dataDelay);
    g_dualGainScale = blockFloat(block, e_apciCap + 5);

    int code = 0;
    const SpacingLimits limits = spacingLimits(block, &code);
    if (limits.trace)
        debugTrace(1, "%s", limits.trace);
    g_acquisitionSpeed = limits.speed;
    g_acquistionJitterMode = limits.jitterMode;

    int points = truncToInt(blockFloat(block, e_numberOfPoints));
    if (points < limits.minPoints || points > limits.maxPoints) {
        debugTrace(1,
                   points < limits.minPoints
                       ? "procParmAtom():  WARNING.  Number of points requested (%d) is too low "
                         "for requested acquisition speed (%0d)\r\n"
                       : "procParmAtom():  WARNING.  Number of points requested (%d) is too high "
                         "for requested acquisition speed (%0d)\r\n",
                   points, code);
        points = std::clamp(points, limits.minPoints, limits.maxPoints);
        debugTrace(1, "procParmAtom():  Number of points adjusted to %d\r\n", points);
        setBlockFloat(block, e_numberOfPoints, static_cast<float>(points));
    }
    set.reserved_02 =
        code == 0 || code == kSpacing1GHz ? kAcqMode1GHz : static_cast<uint32_t>(code);
    set.nPoints = static_cast<uint32_t>(points);

    if (request.source != kSrcShutdown)
        updateGainState(block, code, peakRequest, result);

    g_modeChange = blockFloat(block, e_vScint);
    g_analyzerModeChange = blockFloat(block, e_analyzer);
    set.fakeDataRate = static_cast<uint32_t>(truncToInt(g_modeChange));
    set.ms1ms2modechange = set.fakeDataRate;

    int32_t nRanges = blockInt(block, e_numberOfDataRanges);
    if (nRanges > 0)
        checkRanges(points, &nRanges,
                    reinterpret_cast<const int32_t*>(block) + e_range_start_segments,
                    reinterpret_cast<const int32_t*>(block) + e_range_length_segments);
    set.nRanges = nRanges > 0 ? nRanges : 0;
    if (nRanges > 0) {
        for (int i = 0; i < nRanges; ++i) {
            set.rangeStart[i] = block[e_range_start_segments + i];
            set.rangeLength[i] = block[e_range_length_segments + i];
        }
    } else {
        set.rangeStart[0] = 0;
        set.rangeLength[0] = static_cast<uint32_t>(points);
    }

    if (g_dualGainEnable) {
        if (code == kSpacing2GHz) {
            // Both channels arrive interleaved: twice the samples.
            set.nPoints *= 2;
            set.rangeStart[0] *= 2;
            set.rangeLength[0] *= 2;
            set.reserved_02 = kAcqModeDualGain;
            g_acquisitionSpeed = 4;
        } else {
            debugTrace(1, "processParameterAtom():  Dual gain requires 2Ghz mode.  Request "
                          "ignored.\r\n");
        }
    }

    set.nTransients = static_cast<uint32_t>(truncToInt(blockFloat(block, e_numberOfTransients)));
    set.pulserControl = blockFloat(block, e_vLiner) > 0.0f ? kPulserNegative : kPulserPositive;
    const int preampRow = parmNameToIndex("PreAmpOffset");
    set.preampOffsetA = static_cast<uint32_t>(truncToInt(
        reverseAtZeroOffset(preampRow, blockFloat(block, e_preampOffset), kPreampZeroOffset)));
    set.preampOffsetB = static_cast<uint32_t>(truncToInt(
        reverseAtZeroOffset(preampRow, blockFloat(block, e_apciCap + 7), kPreampZeroOffset)));
    for (int i = 0; i < kDspPulsers; ++i) {
        set.pulserParms[i].ulGenerator = 0;
        set.pulserParms[i].ulDelay = block[e_pulse_delay_segments + i];
        set.pulserParms[i].ulWidth = block[e_pulse_width_segments + i];
    }
    const int holdOff = std::max(0, truncToInt(blockFloat(block, e_apciCap + 6)));
    g_acquisitionHoldOffTime = static_cast<uint32_t>(holdOff);
    set.reserved_03 = g_acquisitionHoldOffTime >> kAcquisitionHoldOffShift;
}

// The set's own pair arrays; a pair beyond the 100th is refused.
struct SetPairs {
    SdspparmSet& set;
    int n = 0;
    void add(uint32_t address, uint32_t data) {
        if (n >= kDspMaxPairs) {
            debugTrace(1, "procParmAtom():  pair (%u, 0x%x) dropped: the set is full.\r\n", address,
                       data);
            return;
        }
        set.address[n] = address;
        set.data[n] = data;
        ++n;
    }
};

// The slit lenses' words: volts x their scale about 8192, truncated.
constexpr float kSlitZeroWord = 8192.0f;
constexpr float kMidSlitWordsPerVolt = -20.0f;
constexpr float kLens3WordsPerVolt = -20.0f;
constexpr float kSlitExitWordsPerVolt = -100.0f;

float slitLensScale(uint32_t address) {
    return address == kMidSlitAddress    ? kMidSlitWordsPerVolt
           : address == kLens3Address    ? kLens3WordsPerVolt
           : address == kSlitExitAddress ? kSlitExitWordsPerVolt
                                         : 0.0f;
}

uint32_t funnelPolarity(const uint32_t* block, bool aboveZeroGives16) {
    const bool negative = blockFloat(block, e_esChamber) > 0.0f;
    return negative == aboveZeroGives16 ? kFunnelPolarity16 : kFunnelPolarity20;
}

void addControlRegisters(std::vector<DSPAddressDataSets>& pairs) {
    pairs.push_back({kInletControlRegister1Address, g_inletControlRegister_1});
    pairs.push_back({kAnalyzerControlRegister1Address, g_analyzerControlRegister_1});
    pairs.push_back({kInletControlRegister2Address, g_inletControlRegister_2});
    pairs.push_back({kAnalyzerControlRegister2Address, g_analyzerControlRegister_2});
}

// The pairs of the set itself: bus writes, then the fixed pairs.
void addSetPairs(const DspSetRequest& request, uint32_t* block, const uint32_t* busWrites,
                 int experiments, SdspparmSet& set) {
    const bool fast = g_zanborMode == 1;
    const bool polaritySwitch = request.polaritySwitch != 0;
    int nOps = 0;
    const uint32_t* ops = nullptr;
    if (busWrites) {
        const uint32_t* payload = atomPayload(busWrites);
        const uint32_t count = payload[kMseWriteCountWord];
        if (mseWriteAtomWords(count) <= busWrites[CAtom::ulLen]) {
            nOps = static_cast<int>(count);
            ops = payload + kMseWriteOpsWord;
        }
    }
    const int lead = nOps > 0 && (polaritySwitch || fast) ? 1 : 0;
    int fixed = 1; // the jitter pair
    if (nOps > 0)
        ++fixed; // peak picking
    if (!fast && polaritySwitch && experiments >= 2)
        ++fixed;
    if (fast)
        fixed += experiments >= 2 ? 2 : 1;
    if (experiments < 2)
        fixed += 7 + (polaritySwitch ? 1 : 0); // control registers, slits, funnel polarity
    const int room = kDspMaxPairs - lead - fixed;
    const bool hadBusWrites = nOps > 0;
    if (nOps > room) {
        debugTrace(1, "procParmAtom():  WARNING.  Too many msee operations.\r\n");
        debugTrace(1, "procParmAtom():  %d of %d bus writes sent beside %d fixed pairs.\r\n", room,
                   nOps, lead + fixed);
        nOps = room;
    }

    SetPairs pairs{set};
    if (lead)
        pairs.add(kFunnelControlAddress, 0);
    for (int i = 0; i < nOps; ++i) {
        const xActionType op = readRecord<xActionType>(ops + kActionWords * i);
        pairs.add(op.address, op.value);
    }
    if (hadBusWrites)
        pairs.add(kPeakPickingAddress, g_peakPickingEnabled ? kPeakPickingOn : 0);
    if (g_acquistionJitterMode == kSpacing2GHz && !fast) {
        debugTrace(1, "procParmAtom(): Jittering 0x%x \r\n", g_ionJittering);
        pairs.add(kJitterAddress, g_ionJittering);
    } else {
        pairs.add(kJitterAddress, 0);
    }
    if (!fast && polaritySwitch && experiments >= 2) {
        debugTrace(1, "procParmAtom():  Changing Funnel Polarity.\r\n");
        pairs.add(kFunnelControlAddress, funnelPolarity(block, false));
    }
    if (fast) {
        debugTrace(1, "procParmAtom():  Fast Polarity: Setting zanbor control reg to 0x0000\r\n");
        pairs.add(kZanborControlAddress, 0);
        if (experiments >= 2) {
            debugTrace(1, "procParmAtom():  Setting Funnel Fast Polarity.\r\n");
            pairs.add(kFunnelControlAddress, funnelPolarity(block, true));
        }
    }
    if (experiments < 2) {
        const int relay = parmNameToIndex("TTIRelay");
        if (relay >= 0) {
            float mode = blockFloat(block, e_vScint);
            ttiRelayOut(&parms[relay], &mode);
        }
        std::vector<DSPAddressDataSets> registers;
        addControlRegisters(registers);
        for (const DSPAddressDataSets& p : registers)
            pairs.add(p.address, p.data);
        pairs.add(kMidSlitAddress, slitLensWord(kMidSlitAddress, blockFloat(block, e_midSlit)));
        pairs.add(kLens3Address, slitLensWord(kLens3Address, blockFloat(block, e_lens3)));
        pairs.add(kSlitExitAddress, slitLensWord(kSlitExitAddress, blockFloat(block, e_slitExit)));
        if (polaritySwitch)
            pairs.add(kFunnelControlAddress, funnelPolarity(block, true));
    }
    set.nParms = pairs.n;
}

// A single write of a collection, read back by nobody.
xActionType singleWrite(uint32_t address, uint32_t value) {
    return {kBusWrite, address, value, static_cast<uint32_t>(kTagNoReadback)};
}

uint32_t cellWord(const char* row, float value) {
    const int r = parmNameToIndex(row);
    return r >= 0 ? static_cast<uint32_t>(stdFloatToMse(&parms[r], &value)) : 0;
}

// The six optics values of experiment e: entry 4 + e of their arrays, which
// exists for experiments 0 to 3; later experiments take the values a single
// experiment uses.
void opticsWrites(const uint32_t* block, int e, xActionType (&optics)[6]) {
    const bool own = e < kExperimentsWithOptics;
    const float entrance = blockFloat(block, own ? e_esl2dc + 4 + e : e_valve_3);
    const float deltaV = blockFloat(block, own ? e_esl2ph + 4 + e : e_zone3);
    const float exit = blockFloat(block, own ? e_esl2en + 4 + e : e_zone2);
    const float midSlit = blockFloat(block, own ? e_esExtra1 + 4 + e : e_midSlit);
    const float lens3 = blockFloat(block, own ? e_esExtra2 + 4 + e : e_lens3);
    const float slitExit = blockFloat(block, own ? e_apciChamber + 4 + e : e_slitExit);
    optics[0] = singleWrite(kCellEntranceAddress, cellWord("CollisionCellEntrance", entrance));
    optics[1] = singleWrite(kDeltaVAddress, cellWord("DeltaV", deltaV));
    optics[2] = singleWrite(kCellExitAddress, cellWord("CollisionCellExit", exit));
    optics[3] = singleWrite(kMidSlitAddress, slitLensWord(kMidSlitAddress, midSlit));
    optics[4] = singleWrite(kLens3Address, slitLensWord(kLens3Address, lens3));
    optics[5] = singleWrite(kSlitExitAddress, slitLensWord(kSlitExitAddress, slitExit));
}

// The pairs of experiment e: its varied values, the optics, the control
// registers and, in fast switching, its polarity.
std::vector<DSPAddressDataSets> experimentPairs(const uint32_t* block, int e, int nVaried) {
    const bool fast = g_zanborMode == 1;
    mseOpStateStruct* collection = openMseOps();
    for (int v = 0; v < nVaried; ++v) {
        experimentType& varied = g_experimentList[v];
        if (varied.parmIndex < 0 || varied.parmIndex >= nParms)
            continue;
        checkParmRange(&parms[varied.parmIndex], &varied.values[e]);
        processParameterChange(varied.parmIndex, varied.values[e], collection);
    }
    xActionType optics[6];
    opticsWrites(block, e, optics);
    for (xActionType& op : optics)
        addMseOperation(1, &op, collection);
    uint32_t* ops = collection ? closeMseOps(collection) : nullptr;

    std::vector<DSPAddressDataSets> pairs;
    if (!ops) {
        debugTrace(1, "procParmAtom():  Warning.  No value changes detected for experiment %d\r\n",
                   e);
        addControlRegisters(pairs);
        return pairs;
    }
    if (fast)
        pairs.push_back({kFunnelControlAddress, 0});
    const uint32_t* payload = atomPayload(ops);
    for (uint32_t i = 0; i < payload[kMseWriteCountWord]; ++i) {
        const xActionType op =
            readRecord<xActionType>(payload + kMseWriteOpsWord + kActionWords * i);
        pairs.push_back({op.address, op.value});
    }
    bFree(ops);
    addControlRegisters(pairs);
    if (fast) {
        // Experiments 4 to 7 have no liner entry of their own.
        const float liner =
            blockFloat(block, e < kExperimentsWithOptics ? e_esChamber + e : e_vLiner);
        const bool negative = liner > 0.0f;
        pairs.push_back({kZanborLinerAddress, negative ? kFastLinerNegative : kFastLinerPositive});
        pairs.push_back(
            {kAcquisitionPolarityAddress, negative ? kPulserNegative : kPulserPositive});
        pairs.push_back({kZanborFrameAddress, 0});
        pairs.push_back({kFunnelControlAddress, negative ? kFunnelPolarity16 : kFunnelPolarity20});
    }
    return pairs;
}

struct ExperimentSets {
    std::vector<DSPExperimentSets> sets;
    std::vector<DSPAddressDataSets> pairs;
};

ExperimentSets buildExperimentSets(uint32_t* block, int experiments, SdspparmSet& set) {
    ExperimentSets out;
    int nVaried = 0;
    findExperimentParameters(block, &nVaried);
    int repeats = std::max(1, truncToInt(blockFloat(block, e_parm_extra13)));
    if (repeats > kMaxExperimentSets / experiments) {
        debugTrace(1, "procParmAtom():  Too many experiment repeats (%d).  Limiting to %d\r\n",
                   repeats, kMaxExperimentSets / experiments);
        repeats = kMaxExperimentSets / experiments;
    }
    gRepeatExperiments = repeats;
    const uint32_t settling =
        static_cast<uint32_t>(g_zanborMode == 1 ? g_fastSwitchDelay : g_ParmSettling);
    int widest = 0;
    for (int e = 0; e < experiments; ++e) {
        for (int r = 0; r < repeats; ++r) {
            const std::vector<DSPAddressDataSets> pairs = experimentPairs(block, e, nVaried);
            DSPExperimentSets es{};
            es.nPoints = static_cast<uint32_t>(truncToInt(blockFloat(block, e_numberOfPoints)));
            es.nTransients =
                static_cast<uint32_t>(truncToInt(blockFloat(block, e_numberOfTransients)));
            es.nParms = static_cast<int32_t>(pairs.size());
            es.parmSettlingtime = settling;
            out.sets.push_back(es);
            out.pairs.insert(out.pairs.end(), pairs.begin(), pairs.end());
            widest = std::max(widest, static_cast<int>(pairs.size()));
        }
    }
    const int count = experiments * repeats;
    set.nExperimentParms = widest;
    set.nExperiments = gZanborModeOverride == 1 ? 1 : count;
    set.m_ulSignalTag = static_cast<uint32_t>(count);
    set.reserved_01 = 1;
    return out;
}

} // namespace

int g_clientDspSetSent = 0;

namespace {

constexpr size_t kExperimentRecordWords = sizeof(DSPExperimentSets) / 4;
constexpr size_t kPairRecordWords = sizeof(DSPAddressDataSets) / 4;

std::string countText(const char* what, long long value, long long most) {
    return std::string(what) + " " + std::to_string(value) + " (at most " + std::to_string(most) +
           ")";
}

// The points and transients of one record: the set's, or an experiment's.
bool recordFits(const char* whose, uint32_t points, uint32_t transients, std::string* why) {
    if (points > static_cast<uint32_t>(kMaxDspPoints)) {
        *why = countText((std::string(whose) + " nPoints").c_str(), points, kMaxDspPoints);
        return false;
    }
    if (transients > kMaxDspTransients) {
        *why =
            countText((std::string(whose) + " nTransients").c_str(), transients, kMaxDspTransients);
        return false;
    }
    return true;
}

} // namespace

bool dspSetFitsBoard(const uint32_t* atom, size_t words, std::string* why) {
    if (words < kDspParmSetAtomWords) {
        *why = "a set of " + std::to_string(words) + " words (at least " +
               std::to_string(kDspParmSetAtomWords) + ")";
        return false;
    }
    const SdspparmSet set = readRecord<SdspparmSet>(atom + kAtomHeaderWords);
    if (!recordFits("set", set.nPoints, set.nTransients, why))
        return false;
    if (set.nParms < 0 || set.nParms > kDspMaxPairs) {
        *why = countText("nParms", set.nParms, kDspMaxPairs);
        return false;
    }
    if (set.nRanges < 0 || set.nRanges > kDspMaxRanges) {
        *why = countText("nRanges", set.nRanges, kDspMaxRanges);
        return false;
    }
    uint64_t rangePoints = 0;
    for (int r = 0; r < set.nRanges; ++r)
        rangePoints += set.rangeLength[r];
    if (rangePoints > static_cast<uint64_t>(kMaxDspPoints)) {
        *why = countText("range points", static_cast<long long>(rangePoints), kMaxDspPoints);
        return false;
    }
    if (set.nRepeat_experiments < 0 || set.nRepeat_experiments > kMaxDspRepeats) {
        *why = countText("nRepeat_experiments", set.nRepeat_experiments, kMaxDspRepeats);
        return false;
    }
    if (set.nExperiments < 0 || set.nExperiments > kMaxExperimentSets) {
        *why = countText("nExperiments", set.nExperiments, kMaxExperimentSets);
        return false;
    }
    const size_t sets = static_cast<size_t>(set.nExperiments);
    uint64_t needed = kDspParmSetAtomWords + sets * kExperimentRecordWords;
    if (needed > words) {
        *why = std::to_string(sets) + " experiment sets in " + std::to_string(words) + " words";
        return false;
    }
    for (size_t e = 0; e < sets; ++e) {
        const DSPExperimentSets exp =
            readRecord<DSPExperimentSets>(atom + kDspParmSetAtomWords + e * kExperimentRecordWords);
        const std::string whose = "experiment " + std::to_string(e);
        if (!recordFits(whose.c_str(), exp.nPoints, exp.nTransients, why))
            return false;
        if (exp.nParms < 0 || exp.nParms > kDspMaxPairs) {
            *why = countText((whose + " nParms").c_str(), exp.nParms, kDspMaxPairs);
            return false;
        }
        needed += static_cast<uint64_t>(exp.nParms) * kPairRecordWords;
    }
    if (needed > words) {
        *why = "pairs of " + std::to_string(needed) + " words in " + std::to_string(words);
        return false;
    }
    return true;
}

int checkNumberOfPoints(int n) {
    if (n > kMaxDspPoints)
        n = kMaxDspPoints;
    const int rest = n % kDspPointGranule;
    if (rest != 0)
        n += kDspPointGranule - rest;
    return n;
}

void checkRanges(int numDataPoints, int32_t* nRanges, const int32_t* rangeStart,
                 const int32_t* rangeLength) {
    const int32_t n = *nRanges;
    if (n < 0 || n > kMaxRangeCount) {
        debugTrace(1, "checkRanges():  nRanges is out of bounds (%0d).  nRanges->0\r\n", n);
        *nRanges = 0;
        return;
    }
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        if (rangeStart[i] < 0 || rangeStart[i] > numDataPoints - 1) {
            debugTrace(1, "checkRanges():  Illegal rangeStart[%d]=%d.  nRanges->0\r\n", i,
                       rangeStart[i]);
            *nRanges = 0;
            return;
        }
        if (rangeLength[i] < 0 || rangeLength[i] > numDataPoints) {
            debugTrace(1, "checkRanges():  Illegal rangeLength[%d]=%d.  nRanges->0\r\n", i,
                       rangeLength[i]);
            *nRanges = 0;
            return;
        }
        if (i > 0 && rangeStart[i] < rangeStart[i - 1]) {
            debugTrace(1, "checkRanges():  Error:  ranges must be in ascending order.  "
                          "nRanges->0\r\n");
            *nRanges = 0;
            return;
        }
        if (i > 0 && rangeLength[i - 1] != 0 &&
            static_cast<int64_t>(rangeStart[i]) <
                static_cast<int64_t>(rangeStart[i - 1]) + rangeLength[i - 1]) {
            debugTrace(1, "checkRanges():  Error:  ranges cannot intersect.  nRanges->0\r\n");
            *nRanges = 0;
            return;
        }
        total += rangeLength[i];
    }
    if (total == 0) {
        debugTrace(1, "checkRanges():  Total range length = 0!.  Ranging disabled.\r\n");
        *nRanges = 0;
    }
    if (total > numDataPoints) {
        debugTrace(1, "checkRanges():  Total Range lengths are larger than data record length. "
                      "nRanges->0\r\n");
        *nRanges = 0;
    }
}

experimentType* findExperimentParameters(uint32_t* setpoints, int* nExperimentParms) {
    *nExperimentParms = 0;
    const int experiments =
        std::min<int>(blockInt(setpoints, e_experiment_tag), kDspMaxExperiments);
    if (experiments < 1) {
        debugTrace(1, "findExperimentParms():  Number of exeriments < 1\r\n");
        return nullptr;
    }
    if (g_zanborMode == 1)
        setBlockFloat(setpoints, e_ion_polarity + 1,
                      blockFloat(setpoints, e_ion_polarity) < 1.0f ? 1.0f : 0.0f);
    int n = 0;
    for (int a = 0; a < kExperimentArrays; ++a) {
        const int word = e_ion_polarity + kBlockArrayEntries * a;
        bool varied = false;
        for (int e = 1; e < experiments && !varied; ++e)
            varied = blockFloat(setpoints, word + e) != blockFloat(setpoints, word);
        if (!varied)
            continue;
        experimentType& entry = g_experimentList[n++];
        // An unbound word reads 0 in the lookup: only a row that owns the word counts.
        const int row = parmOffsetLookupTable[word];
        entry.parmIndex = row >= 0 && row < nParms && parms[row].parmAtomOffset == word ? row : -1;
        entry.parmOffset = word;
        for (int e = 0; e < kBlockArrayEntries; ++e)
            entry.values[e] = blockFloat(setpoints, word + e);
    }
    *nExperimentParms = n;
    return g_experimentList;
}

DspSetDraft draftDSPParmSet(const DspSetRequest& request, uint32_t* block, DspSetResult* result) {
    *result = DspSetResult{0, 0};
    DspSetDraft draft{request, SdspparmSet{}, 0, blockInt(block, e_numberOfDataRanges) > 0};
    SdspparmSet& set = draft.set;
    set.m_ulSignalTag = request.signalTag;
    set.nRepeat_experiments = 1;
    applyAcquisitionSettings(request, block, set, result);
    set.parmTag = static_cast<uint32_t>(getNextParmIndex());
    g_Period_tag = static_cast<int>(set.parmTag);

    int experiments = blockInt(block, e_experiment_tag);
    if (experiments > kDspMaxExperiments) {
        debugTrace(1, "procParmAtom():  Too many experiments.  Limiting to %d\r\n",
                   kDspMaxExperiments);
        experiments = kDspMaxExperiments;
        setBlockInt(block, e_experiment_tag, experiments);
    }
    draft.experiments = experiments;
    const bool withExperiments = experiments >= 2;
    g_experimentDSPAtomType = withExperiments ? 1 : 0;
    g_experiment = withExperiments ? 1 : 0;
    return draft;
}

uint32_t* finishDSPParmSetAtom(DspSetDraft& draft, uint32_t* block, uint32_t* busWrites) {
    const DspSetRequest& request = draft.request;
    SdspparmSet& set = draft.set;
    const int experiments = draft.experiments;
    addSetPairs(request, block, busWrites, experiments, set);
    bFree(busWrites);
    ExperimentSets sets;
    if (draft.changesBlock())
        sets = buildExperimentSets(block, experiments, set);

    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = static_cast<uint32_t>(
        kDspParmSetAtomWords + sets.sets.size() * (sizeof(DSPExperimentSets) / 4) +
        sets.pairs.size() * (sizeof(DSPAddressDataSets) / 4));
    header[CAtom::ulType] = request.type;
    header[CAtom::ulSrc] = kSrcServer;
    header[CAtom::m_fTimeStamp] = floatToWord(runTime());
    header[CAtom::m_ulDataFormat] = draft.rangesAsked ? 1 : 0;
    header[kCycleTypeWord] = request.cycleKind;
    uint32_t* atom = allocateAtom(header);
    uint32_t* words = atomPayload(atom);
    writeRecord(words, set);
    words += kDspParmSetWords;
    for (const DSPExperimentSets& es : sets.sets) {
        writeRecord(words, es);
        words += sizeof(DSPExperimentSets) / 4;
    }
    for (const DSPAddressDataSets& p : sets.pairs) {
        writeRecord(words, p);
        words += sizeof(DSPAddressDataSets) / 4;
    }
    return atom;
}

uint32_t* makeDSPParmSetAtom(const DspSetRequest& request, uint32_t* block, uint32_t* busWrites,
                             DspSetResult* result) {
    DspSetDraft draft = draftDSPParmSet(request, block, result);
    return finishDSPParmSetAtom(draft, block, busWrites);
}

bool isSlitLensAddress(uint32_t address) {
    return slitLensScale(address) != 0.0f;
}

uint32_t slitLensWord(uint32_t address, float volts) {
    const float scale = slitLensScale(address);
    return scale == 0.0f ? 0u : static_cast<uint32_t>(truncToInt(volts * scale + kSlitZeroWord));
}

int slitLensValue(uint32_t address, uint32_t word, double* volts) {
    const float scale = slitLensScale(address);
    if (scale == 0.0f)
        return 0;
    *volts = (static_cast<int32_t>(word) - static_cast<double>(kSlitZeroWord)) / scale;
    return 1;
}

namespace {
std::atomic<DspSetBlockObserver> g_dspSetBlockObserver{nullptr};
} // namespace

void setDspSetBlockObserver(DspSetBlockObserver observer) {
    g_dspSetBlockObserver = observer;
}

void noteDspSetBlock(uint32_t tag, const uint32_t* block) {
    if (const DspSetBlockObserver observer = g_dspSetBlockObserver.load())
        observer(tag, block);
}

double preampOffsetOfSetWord(uint32_t word) {
    // The mirror about the zero offset is its own inverse.
    return 2.0 * static_cast<double>(kPreampZeroOffset) - static_cast<double>(word);
}
