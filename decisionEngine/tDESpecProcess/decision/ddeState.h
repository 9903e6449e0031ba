// The decision state of the engine: the control state, the cycle bookkeeping,
// the settings taken from setups and from DEparms.txt, and the fixed tables
// of the decision logic, allocated once when the worker starts. Touched only
// by the worker thread, so nothing here takes a lock.
#pragma once

#include <cstdint>

#include "ddeCycle.h"
#include "ddeRecords.h"
#include "decision/peakTable.h"
#include "decision/selectionTables.h"
#include "parameterBlock.h"

// Table sizes: the limits of the decision logic.
inline constexpr int kMaxInclusionEntries = 8192;
inline constexpr int kMaxExclusionEntries = 32000;
inline constexpr int kMaxCIDEntries = 8192;
inline constexpr int kMaxNumTransEntries = 8192;
inline constexpr int kMaxCalibrationParms = 128;
inline constexpr int kHigherCalibrationTerms = 20;
inline constexpr int kMaxCyclePoints = 2048;

// The cycle buffer: the head and its points as the cycle atom carries them.
struct s_DDECycleBuffer {
    s_DDECycle head;
    s_DDECyclePoint points[kMaxCyclePoints];
};

// Process states (g_processState) and cycle flags (g_DDEControlFlag).
enum : int {
    kProcessIdle = 100,    // the next survey spectrum may start a selection
    kProcessPlanned = 200, // a cycle has been planned
};
enum : int {
    kNoCycle = 0,
    kCycleAtFirmware = 1,
    kCycleWaiting = 2, // built, waiting to be sent
};

// Control state and cycle bookkeeping.
extern int g_DDE_STATUS;
extern int g_iLastDDE_STATUS;
extern int g_processState;
extern int g_DDEControlFlag;
extern int g_num_eDDECycle_atoms;
extern int g_icyclic;
extern int g_experiment;
extern int g_pg_params;
extern double g_A;
extern double g_T0;
extern double pg_PeakInclusionMaxWidthPPM;

// Taken from the extra parameters of a full setup.
extern int g_DirectedMSMS;
extern int g_powerRampUseMS2AccLimit;
extern double g_purityStringency;
extern double g_purityCutoff;
extern double g_targetTIC;
extern int g_isotopeModel;
extern int g_powerRampDynamicThreshold;
extern double g_precursorThresholdAbs;
extern double g_precursorThresholdPct;
extern double g_abundMin;
extern int g_highLowCollision; // the marker file existed at the last setup

// From DEparms.txt.
extern double g_abundMax;
extern long g_numTrans_min;
extern int g_neutralMassExclusion;
extern double g_powerRampSlope;
extern double g_powerRampIntercept;
extern int g_igMaxPeaks;
extern int g_minMS2Transients;

// The setup in force and the tables it fills. pg_DDESetup's counts are the
// entries held, at most the table sizes.
extern s_DDESetup_Header* pg_DDESetup;
extern s_PeakInclusion* pg_PeakInclusion;
extern s_PeakInclusion* pg_OrgPeakInclusion;
extern int* pg_PeakInclusionMzIndex;
extern s_PeakExclusion* pg_PeakExclusion;
extern s_PeakFinderSetup* pg_PeakFinderSetup;
extern s_CIDTable* pg_CIDTable;
extern s_NumTransientTable* pg_NumTransTable;
extern s_ExpSpecifier* pg_ExpSpecifier;
extern double* pg_calibrationParms;
extern s_DE_ExtraParms* pg_DE_ExtraParms;
extern double* g_a;
extern s_DDECycleBuffer* pg_DDECycle;
extern CCntlParamsStruct_t* pg_params;

// The survey step: the tags of the latest spectrum, the coefficients the
// calibration refresh proposes (taken over by the selection when A > 0), the
// scan ranges of the setup as the survey step clamped them (m/z), and the
// latest survey's peaks.
extern int g_rescuePeriodTag;
extern int g_rescueExperimentTag;
extern int g_rescueRunState;
extern double g_ANew;
extern double g_T0New;
extern double g_MS1RangeStart;
extern double g_MS1RangeEnd;
extern double g_MS2RangeStart;
extern double g_MS2RangeEnd;
extern int g_numpeaks;
extern s_PeakLoc* pg_PeakLoc;

// Full setups applied since the start: what is kept per setup compares it.
extern int g_setupCount;

// The selection: the isotope clusters of the latest survey, the automatic
// candidates and the selected precursors, the active exclusion list, and
// the cycle time: the engine clock (s) of the survey being selected from (0
// before the first survey of a setup), which stamps each exclusion.
extern s_IsotopeCluster* pg_IsotopeClusters;
extern int g_numIsotopicClusters;
extern s_Peaks* pg_selectedCompoundPeaks;
extern s_PeakInclusion* pg_selectedPreferredPeaks;
extern s_ActiveExclusion* pg_ActiveExclusion;
extern int g_numElementsActiveExclusion;
extern float g_current_cycle_time;

// Chromatogram tracking, taken over when a run is armed: percent of the
// maximum below which a chromatogram counts as falling (0: no tracking) and
// the age in seconds at which a chromatogram is dropped (0: never).
extern double g_pctOfMaxAbund;
extern double g_expirationTimeSec;

// Every value to its initial value (before any setup and any file).
void resetDecisionState();
// Allocates every table zeroed; a table that cannot be had ends the process
// with status 1. freeDecisionTables releases them.
void allocateDecisionTables();
void freeDecisionTables();
