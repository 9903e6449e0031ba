// The baseline tracker's table, trouble test, mode-switch atom and the state
// machine of its soft and hard recoveries. Per-container steps come from the
// DSP dispatch, per-pass steps from the main loop, both on the main task.
#include "baseLineTracker.h"
#include "acquisitionControl.h"

#include <cmath>
#include <cstring>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "atomServer.h"
#include "conversions.h"
#include "dspParmSets.h"
#include "dualGain.h"
#include "faults.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "plxLink.h"
#include "registers.h"
#include "systemEngine.h"
#include "trace.h"

baseLineTableType baseLineTable[kBaseLineTableRows];
trackerType g_trackerInfo;
int g_baseLineTrackerEnabled = 0;
int g_enableTrackerTest = 0;

namespace {

constexpr baseLineTableType kTable[kBaseLineTableRows] = {
    {27'000, 255.0, 255.0},     {28'000, 242.9, 167.0},   {29'000, 221.87, 158.64},
    {30'000, 200.9, 145.417},   {31'000, 179.57, 129.26}, {32'000, 158.56, 113.102},
    {33'000, 137.411, 100.617}, {34'000, 116.48, 84.092}, {35'000, 95.476, 67.57},
    {36'000, 74.32, 53.0},      {37'000, 53.1, 37.24},    {38'000, 32.17, 22.77},
    {39'000, 11.24, 7.71},      {40'000, 0.0, 0.0},
};

constexpr double kSaturationFraction = 0.8;
constexpr double kSaturationPerTransient = 1.0 / 10'000.0;

const uint32_t* blockOf(const uint32_t* atom) {
    return atom + kParmSetpointWord;
}
uint32_t* blockOf(uint32_t* atom) {
    return atom + kParmSetpointWord;
}

int tagOf(const uint32_t* atom) {
    return blockInt(blockOf(atom), e_period_tag);
}

// A parameter atom as parameter processing takes it: 795 words, type 800, the
// setpoint block (and readbacks, where given) of `atom`, applied at once.
uint32_t* parameterAtomFrom(const uint32_t* atom) {
    uint32_t header[kAtomHeaderWords];
    std::memcpy(header, atom, sizeof header);
    header[CAtom::ulLen] = kParmAtomWords;
    header[CAtom::ulType] = eTypeParameter;
    uint32_t* copy = allocateAtom(header);
    const uint32_t words =
        atom[CAtom::ulLen] < kParmAtomWords ? atom[CAtom::ulLen] : kParmAtomWords;
    std::memcpy(copy + kAtomHeaderWords, atom + kAtomHeaderWords,
                (words - kAtomHeaderWords) * sizeof(uint32_t));
    // A recovery waits for its own atoms: none may be parked in the run table.
    setBlockFloat(blockOf(copy), e_runRetentionTime, 0.0f);
    return copy;
}

double estimateFor(const uint32_t* atom) {
    const uint32_t* block = blockOf(atom);
    return estimateBaseLine(blockFloat(block, e_preampOffset),
                            blockFloat(block, e_numberOfTransients),
                            blockFloat(block, e_peakPicking) != 0.0f ? 1 : 0);
}

bool trouble(const uint32_t* atom, double measured) {
    return baseLineTroubleDetected(blockOf(atom), estimateFor(atom), measured) != 0;
}

void wakeMainLoop() {
    if (GlobalEventSem >= 0)
        semGive(GlobalEventSem);
}

void toSystemEngine(uint32_t* atom) {
    if (g_systemQ)
        atomPush(g_systemQ, atom);
    else
        bFree(atom);
}

void resumeSystemEngine() {
    toSystemEngine(makeSystemEngineResumeAtom());
}

void freeStoredAtoms() {
    bFree(g_trackerInfo.pParms_Original);
    bFree(g_trackerInfo.pParms_ModeSwitch);
    g_trackerInfo.pParms_Original = nullptr;
    g_trackerInfo.pParms_ModeSwitch = nullptr;
}

// The end of a recovery: back to `state`, the engine resumed.
void endRecovery(int state) {
    g_trackerInfo.trackerState = state;
    resumeSystemEngine();
    freeStoredAtoms();
    g_enableTrackerTest = 0;
}

void applyNow(uint32_t* atom, int pushAllParms) {
    if (g_dspQ)
        processParameterAtom(atom, g_dspQ, pushAllParms, 0);
    else
        bFree(atom);
}

// ---------------------------------------------------------------- per container

void idleStep(const uint32_t* parmAtom, double measured) {
    if (getRunState() < kRunStateReady || !trouble(parmAtom, measured))
        return;
    debugTrace(1, "baseLineTracker():  !!!BASELINE EXCURSION DETECTED!!!\r\n");
    debugTrace(1, "baseLineTracker():  Attempting SOFT re-initialization of acq pca\r\n");
    if (g_enableTrackerTest)
        debugTrace(1, "baseLineTracker():  TEST SEQUENCE INITIATED\r\n");
    debugTrace(1, "baseLineTracker():  Suspending system engine.\r\n");
    toSystemEngine(makeSystemEngineSuspendAtom());
    g_trackerInfo.trackerState = kTrackerSuspendSent;
}

void engineSuspendedStep(const uint32_t* parmAtom) {
    debugTrace(1, "baseLineTracker():  System Engine Suspended.\r\n");
    if (getRunState() < kRunStateReady) {
        debugTrace(1, "baseLineTracker():  Active fault.  Processing aborted.\r\n");
        resumeSystemEngine();
        g_trackerInfo.trackerState = kTrackerIdle;
        return;
    }
    g_trackerInfo.originalParmsSent = 0;
    g_trackerInfo.modeSwitchParmsSent = 0;
    freeStoredAtoms();
    g_trackerInfo.pParms_Original = parameterAtomFrom(parmAtom);
    g_trackerInfo.pParms_ModeSwitch = createBaseLineModeSwitchAtom(g_trackerInfo.pParms_Original);
    g_trackerInfo.trackerState = kTrackerModeSwitch;
    wakeMainLoop();
}

void revertStep(const uint32_t* parmAtom, double measured) {
    if (tagOf(parmAtom) != tagOf(g_trackerInfo.pParms_Original)) {
        debugTrace(1, "baseLineTracker():  Waiting for mode reversion.\r\n");
        return;
    }
    if (trouble(parmAtom, measured)) {
        debugTrace(1, "baseLineTracker():  !!SOFT RE-INIT FAILURE!!\r\n");
        if (g_enableTrackerTest > 1)
            debugTrace(1, "baseLineTracker():  TEST SEQUENCE INITIATED\r\n");
        g_trackerInfo.trackerState = kTrackerHardStart;
        wakeMainLoop();
        return;
    }
    debugTrace(1, "baseLineTracker():  Soft Re-initialization SUCCESS!\r\n");
    endRecovery(kTrackerIdle);
}

void hardVerifyStep(const uint32_t* parmAtom, double measured) {
    if (tagOf(parmAtom) != tagOf(g_trackerInfo.pParms_Original)) {
        debugTrace(1, "baseLineTracker():  Hard re-init.  Waiting for restored setpoints\r\n");
        return;
    }
    if (trouble(parmAtom, measured)) {
        debugTrace(1, "baseLineTracker():  Hard re-initialization failure.\r\n");
        endRecovery(kTrackerFailed);
    } else {
        debugTrace(1, "baseLineTracker():  Hard re-initialization SUCCESS!!\r\n");
        endRecovery(kTrackerIdle);
    }
    setInternalFault(kTrackerHardRecoveryFault, 1);
}

// ---------------------------------------------------------------- per pass

uint32_t* hardStartPass() {
    debugTrace(1, "baseLineTracker():  Disabling High Voltages.\r\n");
    uint32_t* off = parameterAtomFrom(g_trackerInfo.pParms_Original);
    setBlockFloat(blockOf(off), e_esChamber, 0.0f);
    setBlockInt(blockOf(off), e_experiment_tag, 0);
    applyNow(off, 0);
    debugTrace(1, "baseLineTracker():  Sending DSP suspend acquisition command atom.\r\n");
    g_trackerInfo.trackerState = kTrackerAcquisitionSuspendSent;
    wakeMainLoop();
    return makeSuspendAcquisitionAtom();
}

void resetLogicPass() {
    debugTrace(1, "baseLineTracker():  Resetting main board/acquisition board logic\r\n");
    fpgaHardReset();
    g_trackerInfo.trackerState = kTrackerReconfiguring;
    g_trackerInfo.trackerReconfigWait = 0;
    wakeMainLoop();
}

void reconfiguringPass() {
    startupPause(kTrackerReconfigTicks); // the boards load their logic
    g_trackerInfo.trackerReconfigWait += 1;
    if (g_trackerInfo.trackerReconfigWait >= 1) {
        debugTrace(1, "baseLineTracker():  Main board(s) reconfigured.\r\n");
        debugTrace(1, "baseLineTracker():  Refreshing mainboard registers.\r\n");
        g_trackerInfo.trackerState = kTrackerAwaitAcqBoard;
        if (g_dspQ) {
            initRegisters(g_dspQ);
            mainBoardInitializationForBaseLineTracker(g_dspQ);
        }
    }
    wakeMainLoop();
}

void awaitAcqBoardPass() {
    startupPause(kTrackerAcqResetTicks); // the acquisition board's reset
    g_trackerInfo.trackerReconfigWait += 1;
    if (g_trackerInfo.trackerReconfigWait < kTrackerAcqResetPasses)
        debugTrace(1, "baseLineTracker():  Waiting for acq reset.\r\n");
    else
        g_trackerInfo.trackerState = kTrackerRefreshing;
    if (uint32_t* report = makeErrorReportAtom())
        networkOutputDaemon(report);
    wakeMainLoop();
}

void refreshingPass() {
    debugTrace(1, "baseLineTracker():  ACQPCA reset complete.\r\n");
    debugTrace(1, "baseLineTracker():  Refreshing acq pca registers.\r\n");
    if (g_dspQ)
        acqPcaInitializationForBaseLineTracker(g_dspQ, g_dualGainEnable ? 1 : 0);
    debugTrace(1, "baseLineTracker():  Refreshing instrument parameters.\r\n");
    uint32_t* restore = parameterAtomFrom(g_trackerInfo.pParms_Original);
    restore[CAtom::ulSrc] = kSrcSystemEngine;
    applyNow(restore, 1);
    debugTrace(1, "baseLineTracker():  Resuming acquisition.\r\n");
    if (g_dspQ)
        dspQAtomPush(g_dspQ, makeResumeAcquisitionAtom());
    g_trackerInfo.trackerState = kTrackerHardVerify;
    wakeMainLoop();
}

} // namespace

void initBaseLineTracker() {
    std::memcpy(baseLineTable, kTable, sizeof kTable);
    g_trackerInfo = trackerType{};
    g_trackerInfo.trackerState = kTrackerIdle;
    g_trackerInfo.currentPeriodTag = kTrackerFirstPeriodTag;
}

double estimateBaseLine(double preampOffset, double transients, int peakPicking) {
    auto value = [peakPicking](int row) {
        return peakPicking ? baseLineTable[row].baseLinePP : baseLineTable[row].baseLine;
    };
    double perTransient = 0.0;
    if (preampOffset <= baseLineTable[0].preampOffset) {
        perTransient = value(0);
    } else if (preampOffset >= baseLineTable[kBaseLineTableRows - 1].preampOffset) {
        perTransient = value(kBaseLineTableRows - 1);
    } else {
        int i = 1;
        while (preampOffset >= baseLineTable[i].preampOffset)
            ++i;
        const double span = baseLineTable[i].preampOffset - baseLineTable[i - 1].preampOffset;
        perTransient = value(i) + (baseLineTable[i].preampOffset - preampOffset) / span *
                                      (value(i - 1) - value(i));
    }
    return transients * perTransient;
}

int baseLineTroubleDetected(const uint32_t* block, double estimate, double measured) {
    const int speed = truncToInt(blockFloat(block, e_acquisitionSpeed));
    const int gain = truncToInt(blockFloat(block, e_dualGainMode));
    const double transients = blockFloat(block, e_numberOfTransients);
    if (speed == 2 && gain == 2)
        return 0;
    if (speed == 2 && gain == 3 &&
        estimate >=
            kSaturationFraction * (g_saturationThreshhold * transients * kSaturationPerTransient))
        return 0;
    const double threshold = transients * kTrackerErrorPerTransient;
    if (std::fabs(estimate - measured) > threshold || g_enableTrackerTest) {
        debugTrace(1, "baseLneTroubleDetected():  eBase=%.2lf  base=%.2lf  errorThres=%.2lf\r\n",
                   estimate, measured, threshold);
        return 1;
    }
    return 0;
}

uint32_t* createBaseLineModeSwitchAtom(uint32_t* parmAtom) {
    uint32_t* copy = copyAtom(parmAtom);
    uint32_t* block = blockOf(copy);
    const int speed = truncToInt(blockFloat(block, e_acquisitionSpeed));
    float points = 0.0f;
    if (speed == 0 || speed == 1 || speed == 4)
        points = 200'000.0f; // mode 2
    else if (speed == 2)
        points = 400'000.0f; // mode 4
    if (points > 0.0f) {
        setBlockFloat(block, e_acquisitionSpeed, 2.0f);
        setBlockFloat(block, e_numberOfPoints, points);
        setBlockInt(block, e_numberOfDataRanges, 1);
        setBlockInt(block, e_range_start_segments, 0);
        setBlockInt(block, e_range_length_segments, static_cast<int32_t>(points));
    }
    if (g_trackerInfo.currentPeriodTag < 0)
        g_trackerInfo.currentPeriodTag = kTrackerFirstPeriodTag;
    setBlockInt(blockOf(parmAtom), e_period_tag, g_trackerInfo.currentPeriodTag);
    // The next tag; past the largest it turns negative and starts again.
    g_trackerInfo.currentPeriodTag =
        static_cast<int>(static_cast<unsigned>(g_trackerInfo.currentPeriodTag) + 1u);
    return copy;
}

int baseLineTracker(const uint32_t* parmAtom, double baseLine) {
    if (!g_baseLineTrackerEnabled || !parmAtom || parmAtom[CAtom::ulLen] < kParmStateAtomWords)
        return 0;
    switch (g_trackerInfo.trackerState) {
    case kTrackerIdle:
        idleStep(parmAtom, baseLine);
        break;
    case kTrackerSuspendSent:
        return 0;
    case kTrackerEngineSuspended:
        engineSuspendedStep(parmAtom);
        break;
    case kTrackerModeSwitch:
        if (tagOf(parmAtom) == tagOf(g_trackerInfo.pParms_ModeSwitch)) {
            debugTrace(1, "baseLineTracker():  Forced mode switch detected. Reverting to original "
                          "parms.\r\n");
            g_trackerInfo.trackerState = kTrackerRevert;
            wakeMainLoop();
        } else {
            debugTrace(1, "baseLineTracker():  Waiting for forced mode switch...\r\n");
        }
        break;
    case kTrackerRevert:
        revertStep(parmAtom, baseLine);
        break;
    case kTrackerHardStart:
    case kTrackerAcquisitionSuspendSent:
    case kTrackerAcquisitionSuspended:
    case kTrackerReconfiguring:
    case kTrackerAwaitAcqBoard:
    case kTrackerRefreshing:
        debugTrace(1, "baseLineTracker():  Fpga Reset Sequence Active...data dropped.\r\n");
        break;
    case kTrackerHardVerify:
        hardVerifyStep(parmAtom, baseLine);
        break;
    case kTrackerFailed:
        if (std::fabs(estimateFor(parmAtom) - baseLine) < kTrackerFailedRecoveryBand)
            g_trackerInfo.trackerState = kTrackerIdle;
        break;
    default:
        break;
    }
    if (baseLineTrackerActive()) {
        debugTrace(1, "baseLineTracker():  Recovery sequence active.  Tossing data atom\r\n");
        return 1;
    }
    return 0;
}

int baseLineTrackerActive() {
    const int state = g_trackerInfo.trackerState;
    if (state == kTrackerIdle || state == kTrackerFailed)
        return 0;
    debugTrace(2, "baseLineTrackerActive():  Active.  Returning %d\r\n", state);
    return 1;
}

uint32_t* getBaseLineTrackerRecoverySequenceAtom() {
    switch (g_trackerInfo.trackerState) {
    case kTrackerModeSwitch:
        if (g_trackerInfo.modeSwitchParmsSent || !g_trackerInfo.pParms_ModeSwitch)
            return nullptr;
        g_trackerInfo.modeSwitchParmsSent = 1;
        return parameterAtomFrom(g_trackerInfo.pParms_ModeSwitch);
    case kTrackerRevert:
        if (g_trackerInfo.originalParmsSent || !g_trackerInfo.pParms_Original)
            return nullptr;
        g_trackerInfo.originalParmsSent = 1;
        return parameterAtomFrom(g_trackerInfo.pParms_Original);
    case kTrackerHardStart:
        return hardStartPass();
    case kTrackerAcquisitionSuspendSent:
        debugTrace(1, "baseLineTracker():  Waiting for acquisition suspend response.\r\n");
        return nullptr;
    case kTrackerAcquisitionSuspended:
        resetLogicPass();
        return nullptr;
    case kTrackerReconfiguring:
        reconfiguringPass();
        return nullptr;
    case kTrackerAwaitAcqBoard:
        awaitAcqBoardPass();
        return nullptr;
    case kTrackerRefreshing:
        refreshingPass();
        return nullptr;
    default:
        return nullptr;
    }
}

void informBaseLineTrackerThatSystemEngineSuspended() {
    if (g_trackerInfo.trackerState == kTrackerSuspendSent) {
        g_trackerInfo.trackerState = kTrackerEngineSuspended;
        return;
    }
    debugTrace(1, "informBaseLineTracker...(): !!WARNING!! systemEngine() suspended when it "
                  "should not have!!\r\n");
    resumeSystemEngine();
}

void informBaseLineTrackerThatAcquisitionSuspended() {
    if (g_trackerInfo.trackerState == kTrackerAcquisitionSuspendSent) {
        g_trackerInfo.trackerState = kTrackerAcquisitionSuspended;
        return;
    }
    debugTrace(1, "informBaseLineTracker...():  !!WARNING!!  Acquisition suspended when it "
                  "should not have!\r\n");
}
