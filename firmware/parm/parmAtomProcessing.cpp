// processParameterAtom and its helpers: the not-ready lockout and deferral to
// the run table, the client-dependent adjustments, the high-voltage mode and
// polarity changes, the block fix-ups, the change scan, the DSP set with its
// calibration wrap, the commit and the response to every client. Main task
// only; the parameter lock is held from the lockout test to the commit, and
// again while a plain DSP set is built and pushed after the response.
#include "ionFunnel.h"
#include "parmAtom.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>

#include "acquisitionControl.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "atomServer.h"
#include "clientDispatch.h"
#include "conversions.h"
#include "cycleSets.h"
#include "dspParmSets.h"
#include "dspSimulator.h"
#include "faults.h"
#include "fieldText.h"
#include "osMap.h"
#include "parameterBlock.h"
#include "parmChange.h"
#include "parmEngine.h"
#include "runTable.h"
#include "sideFiles.h"
#include "slicer.h"
#include "stageMarks.h"
#include "systemEngine.h"
#include "trace.h"
#include "tuneCycle.h"
#include "velmond.h"
#include "zanbor.h"

int g_zanborStaticCount = 0;
int g_firstParmAtomReceived = 1;
int g_tallowbrookEnable = 1;
int g_lockPoints = 0;
int g_disableFunnelStep = 0;
int g_XRMFrames = 0;
float g_m_analyzer = 0.0f;
float g_m_numberOfPoints = 0.0f;
float g_m_numberOfTransients = 0.0f;
float g_m_valve_3 = 0.0f;
float g_m_esCap = 0.0f;
float g_m_lens2[8] = {};
float g_m_esl2dc[8] = {};
float g_m_fragment[8] = {};
float g_m_skim1[8] = {};
float g_m_lens1[8] = {};
float g_m_quaddc[8] = {};
float g_m_octDC1[8] = {};
float g_m_octDC3[8] = {};
float g_m_esExtra1[8] = {};
float g_m_esExtra2[8] = {};
float g_m_apciChamber[8] = {};

namespace {

constexpr int kUnlinkSegments = 4;
constexpr float kUnlinkThreshold = 0.01f;
constexpr float kMsModeLimit = 0.1f;
constexpr float kQuadDacCentre = 2048.0f;
constexpr uint32_t kEchoWordsCleared[] = {CAtom::m_ulDataFormat, kCycleTypeWord};

// Rows driven by their high-voltage sequences, never by the change scan.
constexpr const char* kSequenceRows[] = {"VP1",          "VLiner",        "PulserVoltage1",
                                         "PullerOffset", "VMirror1",      "VMirror2",
                                         "MCPBack",      "PulserVoltage2"};

bool rowLeftToSequences(const parmType& r) {
    for (const char* name : kSequenceRows)
        if (strcasecmp(r.name, name) == 0)
            return true;
    return false;
}

// The atom as a reply (type with the reply bit, words 6 and 12 zero) to every
// client; the atom passes to the sender.
void sendAsReply(uint32_t* atom) {
    atom[CAtom::ulType] |= kReplyBit;
    for (uint32_t word : kEchoWordsCleared)
        atom[word] = 0;
    networkOutputDaemon(atom);
}

void pushToDsp(atomQStruct* dspQ, uint32_t* atom) {
    if (atom)
        dspQ->Push(dspQ, atom);
}

float awayFromZero(float value, float offset) {
    return value >= 0.0f ? value + offset : value - offset;
}

void clampFragmentor(uint32_t* block) {
    for (int s = 0; s < kBlockArrayEntries; ++s) {
        const float skim = blockFloat(block, e_skim1 + s);
        const float frag = blockFloat(block, e_fragment + s);
        if (frag >= skim + kFragmentorSkimmerSpan)
            setBlockFloat(block, e_fragment + s, skim + kFragmentorSkimmerSpan);
        else if (frag < skim - kFragmentorSkimmerSpan)
            setBlockFloat(block, e_fragment + s, skim - kFragmentorSkimmerSpan);
    }
}

void snapshotArray(const uint32_t* block, int first, float (&into)[8]) {
    for (int e = 0; e < kBlockArrayEntries; ++e)
        into[e] = blockFloat(block, first + e);
}

void takeSnapshot(const uint32_t* block) {
    g_m_analyzer = blockFloat(block, e_analyzer);
    g_m_numberOfPoints = blockFloat(block, e_numberOfPoints);
    g_m_numberOfTransients = blockFloat(block, e_numberOfTransients);
    g_m_valve_3 = blockFloat(block, e_valve_3);
    g_m_esCap = blockFloat(block, e_esCap);
    snapshotArray(block, e_lens2, g_m_lens2);
    snapshotArray(block, e_esl2dc, g_m_esl2dc);
    snapshotArray(block, e_fragment, g_m_fragment);
    snapshotArray(block, e_skim1, g_m_skim1);
    snapshotArray(block, e_lens1, g_m_lens1);
    snapshotArray(block, e_quaddc, g_m_quaddc);
    snapshotArray(block, e_octDC1, g_m_octDC1);
    snapshotArray(block, e_octDC3, g_m_octDC3);
    snapshotArray(block, e_esExtra1, g_m_esExtra1);
    snapshotArray(block, e_esExtra2, g_m_esExtra2);
    snapshotArray(block, e_apciChamber, g_m_apciChamber);
}

// Segments with an unlink offset of at least 0.01 move their optics away from
// zero by it. The scalar cell entrance belongs to segment 0 and moves once,
// by segment 0's offset.
void applyUnlinkOffsets(uint32_t* block) {
    static constexpr int kUnlinked[] = {e_fragment, e_skim1,  e_octDC1, e_lens1,
                                        e_lens2,    e_quaddc, e_octDC3};
    for (int s = 0; s < kUnlinkSegments; ++s) {
        const float offset = blockFloat(block, e_fragUnlnk + s);
        if (!(offset >= kUnlinkThreshold))
            continue;
        for (int first : kUnlinked)
            setBlockFloat(block, first + s, awayFromZero(blockFloat(block, first + s), offset));
        if (s == 0)
            setBlockFloat(block, e_valve_3, awayFromZero(blockFloat(block, e_valve_3), offset));
    }
}

void applyLens2Tables(uint32_t* block) {
    const bool msms = blockFloat(block, e_vScint) >= 1.0f;
    const float amu = blockFloat(block, e_analyzer);
    if (blockFloat(block, e_lens2 + 5) == 1.0f && msms && g_rampAtom_lens2DC) {
        const float dc = getLens2DCRampAtomValue(amu);
        for (int s = 0; s < kUnlinkSegments; ++s)
            setBlockFloat(block, e_lens2 + s, awayFromZero(dc, blockFloat(block, e_fragUnlnk + s)));
    }
    if (msms && blockFloat(block, e_esl2dc + 5) == 1.0f && g_rampAtom_lens2RF) {
        const float rf = getLens2RFRampAtomValue(amu);
        for (int s = 0; s < kUnlinkSegments; ++s)
            setBlockFloat(block, e_esl2dc + s, rf);
    }
}

void applyQuadrupoleDacs(uint32_t* block) {
    if (blockFloat(block, e_vScint) < kMsModeLimit) {
        setBlockFloat(block, e_zone15, kQuadDacCentre);
        setBlockFloat(block, e_zone0, kQuadDacCentre);
        setBlockFloat(block, e_parm_extra16, 0.0f);
        setBlockFloat(block, e_parm_extra15, 0.0f);
    }
    const int width = checkIsolationTableValues(truncToInt(blockFloat(block, e_valve_4)));
    if (width < 1 || width > 3)
        return;
    const auto table = readRecord<gpIsolationWidth_t>(atomPayload(g_quadDacSet));
    const gpQuadTuneDacSet_t& set = width == 1   ? table.narrowTable
                                    : width == 2 ? table.mediumTable
                                                 : table.wideTable;
    setBlockFloat(block, e_zone15, static_cast<float>(set.axisOffsetDac));
    setBlockFloat(block, e_zone0, static_cast<float>(set.axisGainDac));
    setBlockFloat(block, e_parm_extra16, static_cast<float>(set.widthOffsetDac));
    setBlockFloat(block, e_parm_extra15, static_cast<float>(set.widthGainDac));
}

// Step 18: the fix-ups of the new block, in their order.
void fixUpBlock(uint32_t* block, uint32_t* current) {
    const int heater = parmNameToIndex("MS1Heater");
    if (heater >= 0)
        setBlockFloat(block, e_temperature, parms[heater].initValue);
    setBlockInt(block, e_long_extra1, decimalInt(g_serialNumber));

    setBlockFloat(current, e_slicerIndex, static_cast<float>(getCurrentSlicerIndex()));
    if (blockFloat(block, e_slicerIndex) != blockFloat(current, e_slicerIndex)) {
        debugTrace(1, "procParmAtom():  detected change in slicer index!\r\n");
        slicerMoveToIndex(truncToInt(blockFloat(block, e_slicerIndex)));
    }
    clampFragmentor(block);
    takeSnapshot(block);
    applyUnlinkOffsets(block);
    clampFragmentor(block);
    applyLens2Tables(block);
    applyQuadrupoleDacs(block);
}

// Step 19: the rows whose first word changed, into the collection.
void scanChanges(uint32_t* block, const uint32_t* current, mseOpStateStruct* collection) {
    uint32_t* readback = g_parmAtomReadback ? setpointBlock(g_parmAtomReadback) : nullptr;
    for (int word = findParmDelta(block, current, 0); word < maxParmOffset();
         word = findParmDelta(block, current, word + 1)) {
        const int row = parmOffsetToIndex(word);
        if (row < 0 || row >= nParms) {
            debugTrace(1, "procParmAtom():  Invalid parm index (%d)\r\n", row);
            continue;
        }
        const float value = parmValueOffset(block, word);
        const parmType& r = parms[row];
        if (!r.valid || r.parmAtomOffset != word)
            continue;
        if (r.direction == PARM_WRITE && readback) {
            setBlockFloat(readback, r.parmAtomOffset, value);
        } else if (r.direction == PARM_READ) {
            debugTrace(1, "procParmAtom(): Parm <%s(%d)> is READ ONLY.  Setpoint ignored.\r\n",
                       r.name, row);
            continue;
        }
        if (rowLeftToSequences(r))
            continue;
        processParameterChange(row, value, collection);
    }
}

void checkControlRegisters() {
    if (!(g_inletControlRegister_1 & kInletSprayOn))
        debugTrace(1, "procParmAtom():  ERROR -> VCAP Not Enabled!\r\n");
    if (!(g_analyzerControlRegister_1 & kAnalyzerOctopolePeak))
        debugTrace(1, "procParmAtom():  ERROR -> OctoPoleRF1 Not Enabled!\r\n");
    if (!(g_analyzerControlRegister_1 & kAnalyzerPmt))
        debugTrace(1, "procParmAtom():  ERROR -> PMT Not Enabled!\r\n");
    if (!(g_analyzerControlRegister_1 & 0x100))
        debugTrace(1, "procParmAtom(): ERROR -> Test mode Enabled!\r\n");
}

// Step 28: the set alone, or wrapped in a calibration (the first set ever
// reaches the board twice: before and inside its calibration).
void pushDspSet(atomQStruct* dspQ, uint32_t* set, const DspSetResult& result) {
    if (g_clientDspSetSent) {
        // A client's own set may run a round of any length: it ends here.
        debugTrace(1, "procParmAtom():  Ending the client's DSP set.\r\n");
        pushToDsp(dspQ, makeKillAtomQueueAtom());
    }
    if (!result.recalRequired && !g_firstParmAtomReceived) {
        pushToDsp(dspQ, set);
        return;
    }
    if (g_firstParmAtomReceived) {
        g_firstParmAtomReceived = 0;
        uint32_t* copy = copyAtom(set);
        pushToDsp(dspQ, set);
        set = copy;
    }
    launchCalibration(dspQ, result.gainMode);
    pushToDsp(dspQ, set);
    completeCalibration(dspQ, result.gainMode);
}

// Step 31: the readback words that follow the applied setpoints.
void mirrorIntoReadbacks(const uint32_t* block) {
    if (!g_parmAtomReadback)
        return;
    uint32_t* readback = setpointBlock(g_parmAtomReadback);
    static constexpr int kMirrored[] = {e_preampOffset, e_numberOfPoints, e_numberOfTransients,
                                        e_extra_valve3, e_parm_extra15,   e_parm_extra16,
                                        e_zone0,        e_zone15,         e_numberOfDataRanges};
    for (int word : kMirrored)
        readback[word] = block[word];
    for (int s = 0; s < kUnlinkSegments; ++s) {
        readback[e_esCap + s] = block[e_esCap + s];
        readback[e_fragUnlnk + s] = block[e_fragUnlnk + s];
    }
}

void copyWords(uint32_t* to, const uint32_t* from, int first, int count) {
    std::memcpy(to + first, from + first, static_cast<size_t>(count) * 4);
}

void spreadFirstEntry(uint32_t* block, int first) {
    for (int i = 1; i < kBlockArrayEntries; ++i)
        block[first + i] = block[first];
}

} // namespace

uint32_t* extractParmAtom(const uint32_t* atom) {
    if (atom[CAtom::ulLen] != kParmAtomWords) {
        debugTrace(1, "extractParmAtom():  Wrong parm atom size (exp%d/act%d)\n\r",
                   static_cast<int>(kParmAtomWords), static_cast<int>(atom[CAtom::ulLen]));
        return nullptr;
    }
    uint32_t header[kAtomHeaderWords];
    std::memcpy(header, atom, sizeof header);
    header[CAtom::ulLen] = kParmStateAtomWords;
    uint32_t* setpoint = allocateAtom(header);
    std::memcpy(setpoint + kParmSetpointWord, atom + kParmSetpointWord, kBlockWords * 4);
    return setpoint;
}

int checkForFastPolaritySwitch(const uint32_t* block) {
    if (!asksFastPolaritySwitch(block))
        return 0;
    debugTrace(1, "!!Fast polarity reversal ENABLED [liner=%.2f/%.2f]!!\r\n",
               static_cast<double>(blockFloat(block, e_esChamber)),
               static_cast<double>(blockFloat(block, e_esChamber + 1)));
    return 1;
}

void disableAcquisition(atomQStruct* dspQ) {
    pushToDsp(dspQ, makeSuspendAcquisitionAtom());
}

void enableAcquisition(atomQStruct* dspQ) {
    pushToDsp(dspQ, makeResumeAcquisitionAtom());
}

void resyncAcquisition() {
    debugTrace(2, "resyncAcquisition():  no resync needed.\r\n");
}

void clientDependentTweaks(uint32_t* newParms, uint32_t* currentParms, int clientTag) {
    newParms[e_apciCap + 1] = newParms[e_apciCap];
    uint32_t arrived[kBlockWords];
    std::memcpy(arrived, newParms, sizeof arrived);
    takeEditedOldZanborParms(newParms, g_parmArrivedBlock,
                             g_parmSentBlockValid ? g_parmSentBlock : currentParms);
    std::memcpy(g_parmArrivedBlock, arrived, sizeof arrived);
    zanborParmConversion(newParms);
    zanborParmConversion(newParms);
    if (clientTag != kTagAcquisitionClient && clientTag != kTagControlClient)
        clientTag = kTagDataSystemClient;

    if (clientTag != kTagControlClient) {
        int points = truncToInt(blockFloat(newParms, e_numberOfPoints));
        if (points > kMaxDspPoints) {
            points = kMaxDspPoints;
            debugTrace(1, "clientDependentTweaks(): Num points reduced to %d\n\r", points);
            setBlockFloat(newParms, e_numberOfPoints, static_cast<float>(points));
        }
        if (points % kDspPointGranule != 0) {
            const int raised = checkNumberOfPoints(points);
            debugTrace(1, "clientDependentTweaks():  Num points (%0d)MOD(32)!=0. Increased to %d\n",
                       points, raised);
            setBlockFloat(newParms, e_numberOfPoints, static_cast<float>(raised));
        }
    }

    if (clientTag == kTagAcquisitionClient ||
        (clientTag == kTagDataSystemClient && !g_tallowbrookEnable)) {
        debugTrace(1,
                   "clientDependentTweaks():  CLNT_TAG is ZAZOZIZEDO.  NonAcq parms ignored.\r\n");
        if (clientTag == kTagDataSystemClient) {
            spreadFirstEntry(newParms, e_pulse_delay_segments);
            spreadFirstEntry(newParms, e_pulse_width_segments);
        }
        currentParms[e_numberOfPoints] = newParms[e_numberOfPoints];
        currentParms[e_numberOfTransients] = newParms[e_numberOfTransients];
        currentParms[e_period_tag] = newParms[e_period_tag];
        copyWords(currentParms, newParms, e_pulse_delay_segments, 2 * kBlockArrayEntries);
        std::memcpy(newParms, currentParms, kBlockWords * 4);
    } else if (clientTag == kTagControlClient) {
        debugTrace(1, "clientDependentTweaks():  CLNT_TAG is DIDEZARIVO.  Acq parms ignored.\r\n");
        newParms[e_numberOfPoints] = currentParms[e_numberOfPoints];
        newParms[e_numberOfTransients] = currentParms[e_numberOfTransients];
        copyWords(newParms, currentParms, e_pulse_delay_segments, 2 * kBlockArrayEntries);
    } else {
        debugTrace(1, "clientDependentTweaks():  CLNT_TAG is TALLOWBROOK.[%d]\r\n", clientTag);
        spreadFirstEntry(newParms, e_pulse_delay_segments);
        spreadFirstEntry(newParms, e_pulse_width_segments);
    }

    if (g_lockPoints) {
        debugTrace(1, "clientDependentTweaks():  Acq parms locked.\r\n");
        newParms[e_numberOfPoints] = currentParms[e_numberOfPoints];
        newParms[e_numberOfTransients] = currentParms[e_numberOfTransients];
        newParms[e_numberOfDataRanges] = currentParms[e_numberOfDataRanges];
        copyWords(newParms, currentParms, e_pulse_delay_segments, 4 * kBlockArrayEntries);
    }
}

int checkForZanborPolaritySwitchNew(uint32_t* currentParms, uint32_t* newParms, int wasSwitching,
                                    atomQStruct* dspQ) {
    if (VLINER < 0 || VLINER >= nParms)
        return 0;
    float oldValue = 0.0f;
    float newValue = 0.0f;
    const int changed = parmChanged(currentParms, newParms, VLINER, &oldValue, &newValue);
    if (!changed && !wasSwitching)
        return 0;
    int result = 0;
    if (newValue == 0.0f) {
        debugTrace(1, "checkForZanborPolaritySwitch():  Disabling Zanbor supplies...\r\n");
        pushToDsp(dspQ, rDisableZanbor());
    } else if (!wasSwitching && oldValue != 0.0f) {
        if (diffSign(oldValue, newValue)) {
            result = 1;
            debugTrace(1, "checkForZanborPolaritySwitch():  Vliner polarity changed. Update linked "
                          "parameters...\r\n");
            if (gFunnelCEActive) {
                gFunnelCEActive = 0;
                MSEPoke(kFunnelExitAddress, static_cast<uint32_t>(std::abs(gSaveVEXIT2)));
            }
            if (newValue > 0.0f)
                debugTrace(1,
                           "checkForZanborPolaritySwitch():  Polarity change to negative ion\r\n");
            else
                debugTrace(1,
                           "checkForZanborPolaritySwitch():  Polarity change to positive ion\r\n");
            pushToDsp(dspQ, rZanborPolaritySwitch(newValue > 0.0f ? 0 : 1));
        }
    } else {
        if (wasSwitching) {
            pushToDsp(dspQ, rDisableZanborFastSwitch());
            pushToDsp(dspQ, rDisableZanbor());
        }
        if (newValue <= 0.0f)
            debugTrace(1, "checkForZanborPolaritySwitch():  Enabling zanbor-positive ion\r\n");
        else
            debugTrace(1, "checkForZanborPolaritySwitch():  Enabling zanbor-negative ion\r\n");
        pushToDsp(dspQ, rEnableZanbor(newValue <= 0.0f ? 1 : 0));
        result = 1;
    }
    parms[VLINER].currentValue = newValue;
    return result;
}

void processParameterAtom(uint32_t* incomingAtom, atomQStruct* dspQ, int pushAllParms, int DDERun) {
    if (!incomingAtom)
        return;
    // 1. Header.
    if (incomingAtom[CAtom::m_ulDataFormat] != 0)
        incomingAtom[CAtom::m_ulDataFormat] = 1;
    incomingAtom[kCycleTypeWord] = 0;
    const uint32_t source = incomingAtom[CAtom::ulSrc];

    // 2. A new block ends a running cycle.
    if (g_currentTuneType != 0 || g_originalAtomBeforeTune) {
        g_killCycles = 1;
        g_dspCycleParms.nExperiments = 0;
        if (g_pushAllParms == 0)
            pushAllParms = 1;
    }

    // 3-6. Lock, push-all, lockout and deferral.
    STAGE_MARK(30);
    lockParms();
    STAGE_MARK(31);
    if (pushAllParms || source == kSrcShutdown)
        setAllParmsDirty();
    // An atom of another length is never parked: step 7 drops it.
    if (incomingAtom[CAtom::ulLen] == kParmAtomWords) {
        // A time that is not a number can be neither compared nor filed.
        const float activation = parmAtomRunTime(incomingAtom);
        if (!std::isfinite(activation)) {
            debugTrace(1, "procParmAtom():  Activation time is not a number.  Taken as 0.\r\n");
            setBlockFloat(setpointBlock(incomingAtom), e_runRetentionTime, 0.0f);
        }
        const bool lockedOut = getRunState() < kRunStateReady && source != kSrcShutdown;
        if (lockedOut || parmAtomRunTime(incomingAtom) > kImmediateRunTimeLimit) {
            if (lockedOut)
                debugTrace(
                    1, "procParmAtom():  System not ready.  Parm atom queued for recovery.\r\n");
            uint32_t* echo = copyAtom(incomingAtom);
            addToRunTable(incomingAtom);
            unlockParms();
            sendAsReply(echo);
            return;
        }
    }

    // 7-8. The setpoint atom; the incoming atom is recorded or freed.
    uint32_t* newAtom = extractParmAtom(incomingAtom);
    STAGE_MARK(32);
    if (!newAtom) {
        bFree(incomingAtom);
        unlockParms();
        return;
    }
    bool recorded = false;
    if (source == kSrcRunTable || source == kSrcShutdown) {
        bFree(incomingAtom);
    } else {
        addToRunTable(incomingAtom);
        recorded = true;
    }
    uint32_t* block = setpointBlock(newAtom);

    // 9-11.
    if (gFunnelCEActive == 1)
        MSEPoke(kFunnelTurboModeAddress, 0);
    if (recorded && blockFloat(block, e_parm_extra11) == 1.0f)
        resyncAcquisition();
    if (!g_parmAtomSetpoint) {
        debugTrace(1, "procParmAtom(): g_parmAtomSetpoint==NULL!\r\n");
        bFree(newAtom);
        unlockParms();
        return;
    }
    uint32_t* current = setpointBlock(g_parmAtomSetpoint);

    // 12-13. Points (a count that is not a number counts as too low).
    if (!(blockFloat(block, e_numberOfPoints) >= kMinParmAtomPoints)) {
        debugTrace(1,
                   "procParmAtom(): ERROR: m_numberOfPoints below minimum, Setting Default.\r\n");
        setBlockFloat(block, e_numberOfPoints, kMinParmAtomPoints);
    }
    clientDependentTweaks(block, current, wordToInt(newAtom[kClientTagWord]));

    // 14-17. Collection, high-voltage mode, linked polarities.
    mseOpStateStruct* collection = openMseOps();
    const int fastSwitch = checkForFastPolaritySwitch(block);
    const int fastSwitchBefore = checkForFastPolaritySwitch(current);
    bool acquisitionSuspended = false;
    if (blockInt(current, e_experiment_tag) > 1)
        setAllParmsDirty();
    if (fastSwitchBefore && !fastSwitch) {
        disableAcquisition(dspQ);
        acquisitionSuspended = true;
    }
    if (fastSwitch) {
        maskFault(kPullerOffsetFault);
        g_zanborMode = 1;
        if (!fastSwitchBefore) {
            debugTrace(1, "procParmAtom():  Entering fast switch mode...\r\n");
            pushToDsp(dspQ, rEnableZanborFastSwitch());
        }
    } else {
        g_zanborMode = 0;
        if (g_zanborStaticCount < kStaticMaskedAtoms) {
            maskFault(kPullerOffsetFault);
            ++g_zanborStaticCount;
        } else {
            unmaskFault(kPullerOffsetFault);
            g_zanborStaticCount = 0;
        }
        if (fastSwitchBefore) {
            debugTrace(1, "procParmAtom():  Entering static mode...\r\n");
            setAllParmsDirty();
        }
    }
    // The bus takes the linked rows with the liner's sign; the saved states
    // carry what the client sent, so that a client's read-back of a linked
    // row meets the value it asked for.
    std::memcpy(g_parmSentBlock, block, sizeof g_parmSentBlock);
    g_parmSentBlockValid = true;
    updateAllLinkedPolaritiesCorrectly(block, fastSwitch);
    int zanborPolarityChanged = 0;
    if (g_zanborMode == 0) {
        zanborPolarityChanged =
            checkForZanborPolaritySwitchNew(current, block, fastSwitchBefore, dspQ);
        if (zanborPolarityChanged) {
            debugTrace(1, "procParmAtom():  Integrater enabled zanbor polarity switch in "
                          "progress\r\n");
            forceZanborParmsDirty(current);
        }
        openZanborTransaction(0);
    }

    // 18-20. Fix-ups, change scan, close.
    STAGE_MARK(33);
    fixUpBlock(block, current);
    scanChanges(block, current, collection);
    uint32_t* busWrites = collection ? closeMseOps(collection) : nullptr;
    uint32_t* valueChange = g_zanborMode == 0 ? closeZanborTransaction() : nullptr;
    STAGE_MARK(34);

    // 21-22. Run state, high-voltage tickle.
    setBlockInt(block, e_run_state, getRunState());
    if (g_zanborMode == 0 && timeSinceLastZanborUpdate() > kZanborTickleTicks && !DDERun) {
        const int gain = truncToInt(blockFloat(block, e_dualGainMode));
        if (gain == 1 || gain == 2)
            debugTrace(1, "procParmAtom(): Tickle disabled while tuning dual gain.\r\n");
        else
            zanborTickle();
    }

    // 23-24. The DSP set.
    uint32_t type = eSetDSPParms;
    const float mode = blockFloat(block, e_vScint);
    if (blockFloat(current, e_vScint) != mode) {
        debugTrace(1, "procParmAtom(): MS<-->MS/MS:[%.2f]\r\n", static_cast<double>(mode));
        type = eSetDSPParmsInst;
    } else if (mode == 1.0f && blockFloat(current, e_analyzer) != blockFloat(block, e_analyzer)) {
        type = eSetDSPParmsInst;
    }
    if (gRepeatExperiments > 1)
        type = eSetDSPParmsInst;
    const DspSetRequest request{type, source, newAtom[CAtom::m_ulSignalTag], 0,
                                zanborPolarityChanged};
    DspSetResult result{};
    DspSetDraft draft = draftDSPParmSet(request, block, &result);
    STAGE_MARK(35);

    // 25-30. The set's pairs and atom, the checks, the pushes. A plain set
    // wakes the board's output task once the clients have their response; a
    // calibration around it goes at once.
    const bool plainSet = !result.recalRequired && !g_firstParmAtomReceived;
    std::optional<PushWakeDeferral> answerFirst;
    const auto buildAndPush = [&] {
        uint32_t* set = finishDSPParmSetAtom(draft, block, busWrites);
        STAGE_MARK(45);
        if (set)
            noteDspSetBlock(draft.set.parmTag, block);
        checkControlRegisters();
        if (!(g_disableFunnelStep > 0) &&
            checkForNewFunnelParms(blockFloat(block, e_vLiner) > 0.0f ? 1 : 0, block, dspQ))
            pokeNewIonFunnelValues();
        if (plainSet)
            answerFirst.emplace();
        pushToDsp(dspQ, valueChange);
        STAGE_MARK(46);
        pushDspSet(dspQ, set, result);
        STAGE_MARK(47);
        g_lastZanborUpdate = linuxTime();
        if (acquisitionSuspended)
            enableAcquisition(dspQ);
    };
    // What the response carries is settled by the draft, unless the set's
    // experiment sets still change the block: a plain set is then built and
    // pushed once the response is out (under the lock again, in the order the
    // board would have had it; the set's tag is the state's saved index).
    const bool setAfterAnswer = plainSet && !draft.changesBlock();
    if (!setAfterAnswer)
        buildAndPush();

    // 31-32. Commit.
    bFree(g_parmAtomSetpoint);
    g_parmAtomSetpoint = newAtom;
    mirrorIntoReadbacks(block);
    const bool answer = g_parmAtomReadback != nullptr;
    unlockParms();
    STAGE_MARK(38);

    // 33-34. Response to every client; the state saved under the set's index.
    uint32_t* state = answer ? getCurrentParmState() : nullptr;
    if (state) {
        uint32_t* response = copyAtom(state);
        setParmResponseHeader(response, wordToFloat(state[CAtom::m_fTimeStamp]));
        STAGE_MARK(39);
        networkOutputDaemon(response);
        // A local client that the response woke is mostly put on this
        // processor, beside its waker, and would wait for all that follows
        // here, which does not wait for it: it runs first.
        taskDelay(0);
    }
    if (setAfterAnswer) {
        lockParms();
        buildAndPush();
        unlockParms();
    }
    if (state) {
        writeHeldTraceLines(); // the lines of the way here, now the clients have it
        answerFirst.reset();
        semGive(GlobalEventSem);
        saveOldParmAtom(state);
    }
    answerFirst.reset();
    clearAllParmsDirty();
}
