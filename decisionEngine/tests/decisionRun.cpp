// The automatic MS/MS setup of the decision benchmark and the decision
// golden test.
#include "decisionRun.h"

#include "decision/ddeState.h"
#include "isotopes/eicTracker.h"
#include "runtime/deTrace.h"

void prepareAutoMsMs(const RenderedSurvey& first, const AutoMsMsRun& run) {
    constexpr int kMsPerSecond = 1000;
    freeDecisionTables();
    resetDecisionState();
    allocateDecisionTables();
    pg_EICTracker.reset();
    resetRunTime();
    g_printMode = 0;
    setEngineCalibration(first.calibration);
    g_experiment = DDE_AUTOMSMS;
    g_DDE_STATUS = DDE_CONTINUE;
    const double threshold = kAutoMsMsThresholdSigmas * first.noiseCounts;
    pg_PeakFinderSetup->thresholdMSAbs = threshold;
    pg_PeakFinderSetup->thresholdMSRel = 0.001;
    pg_PeakFinderSetup->dReserved01 = 20.0;
    s_ExpSpecifier& spec = *pg_ExpSpecifier;
    spec.scanRangeStartMS = spec.scanRangeStartMSMS = kAutoMsMsLowMz;
    spec.scanRangeEndMS = spec.scanRangeEndMSMS = kAutoMsMsHighMz;
    spec.isolationWidth = 2;
    spec.mediumIsoWindowWidth = 3.0;
    spec.mediumIsoWindowFactor = 0.3;
    spec.endcounter = 1;
    spec.endtime = static_cast<int>(run.exclusionSeconds * kMsPerSecond);
    spec.numTransientsMS = spec.numTransientsMSMS = 1000;
    spec.iFirstPreferredCharge = 1;
    spec.iSecondPreferredCharge = 2;
    spec.iThirdPreferredCharge = 3;
    spec.iForthPreferredCharge = 4;
    spec.lReserved01 = 5;
    pg_DDESetup->MaxNumPrecursors = 3;
    pg_DDESetup->InclusionElements = pg_DDESetup->ExclusionElements = 1;
    pg_DDESetup->CIDTableEntries = pg_DDESetup->NumberTransientEntries = 1;
    pg_DDESetup->CalibrationParms = 2;
    pg_CIDTable[0].iJustOneSlope = 1;
    pg_CIDTable[0].slope_Z1 = 2.0;
    pg_CIDTable[0].offset_Z1 = 5.0;
    pg_calibrationParms[0] = g_A;
    pg_calibrationParms[1] = g_T0;
    g_isotopeModel = 1;
    g_purityStringency = 1.0;
    g_purityCutoff = 0.3;
    g_precursorThresholdAbs = threshold;
    g_precursorThresholdPct = 0.0;
    g_pctOfMaxAbund = run.tracking ? 50.0 : 0.0;
    g_expirationTimeSec = run.tracking ? run.expirySeconds : 0.0;
}

void firmwareRanCycle() {
    g_DDEControlFlag = kNoCycle;
    g_processState = kProcessIdle;
}
