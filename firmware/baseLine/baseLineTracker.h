// The baseline tracker: compares the baseline measured in each spectrum with
// the one expected for its preamplifier offset and transients, and when it
// strays runs a recovery: a forced acquisition mode switch and back (soft),
// then high voltages off, acquisition suspended, logic reset, registers and
// parameters downloaded again (hard). Driven by the DSP dispatch per data
// container and by the main loop per pass, which blocks client input while it
// is active. Main task only; the record needs no lock.
#pragma once

#include <cstdint>

// Tracker states.
enum : int {
    kTrackerIdle = 0,
    kTrackerModeSwitch = 1,
    kTrackerRevert = 2,
    kTrackerFailed = 4,
    kTrackerHardStart = 5,
    kTrackerAcquisitionSuspended = 6,
    kTrackerSuspendSent = 12,
    kTrackerEngineSuspended = 13,
    kTrackerAcquisitionSuspendSent = 14,
    kTrackerReconfiguring = 15,
    kTrackerAwaitAcqBoard = 16,
    kTrackerRefreshing = 17,
    kTrackerHardVerify = 20,
};

inline constexpr int kBaseLineTableRows = 14;
inline constexpr int kTrackerFirstPeriodTag = 0x10000000;
inline constexpr int kTrackerAcqResetPasses = 12;
inline constexpr int kTrackerReconfigTicks = 120;
inline constexpr int kTrackerAcqResetTicks = 60;
inline constexpr double kTrackerErrorPerTransient = 2'000'000.0 / 10'000.0; // 200
inline constexpr double kTrackerFailedRecoveryBand = 2'000'000.0;
inline constexpr int kTrackerHardRecoveryFault = 25;

struct baseLineTableType {
    double preampOffset;
    double baseLine;   // per transient, without peak picking
    double baseLinePP; // per transient, with peak picking
};

struct trackerType {
    int trackerState;
    uint32_t* pParms_Original;   // the parameter atom in force when the recovery began
    uint32_t* pParms_ModeSwitch; // the mode-switch atom built from it
    int originalParmsSent;
    int modeSwitchParmsSent;
    int currentPeriodTag;
    double trackerReconfigWait;
};

extern baseLineTableType baseLineTable[kBaseLineTableRows];
extern trackerType g_trackerInfo;
extern int g_baseLineTrackerEnabled; // 0: the tracker does nothing
extern int g_enableTrackerTest;      // non-zero: every trouble test reports trouble

void initBaseLineTracker();
// One step per data container with the parameter atom it was taken under;
// 1 when the container must be dropped.
int baseLineTracker(const uint32_t* parmAtom, double baseLine);
int baseLineTrackerActive();
// One step of the recovery per main-loop pass: the next atom to dispatch, or none.
uint32_t* getBaseLineTrackerRecoverySequenceAtom();
void informBaseLineTrackerThatSystemEngineSuspended();
void informBaseLineTrackerThatAcquisitionSuspended();

double estimateBaseLine(double preampOffset, double transients, int peakPicking);
// The block is a parameter block (385 words).
int baseLineTroubleDetected(const uint32_t* block, double estimate, double measured);
// A copy of the parameter atom in the other acquisition mode; the atom itself
// takes the next period tag.
uint32_t* createBaseLineModeSwitchAtom(uint32_t* parmAtom);
