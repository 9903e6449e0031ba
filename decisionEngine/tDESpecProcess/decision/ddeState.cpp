// Initial values and the fixed tables of the decision state.
#include "decision/ddeState.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "decision/ddeLists.h"
#include "isotopes/eicTracker.h"

// Values set by resetDecisionState, at load and when the worker starts.
int g_DDE_STATUS;
int g_iLastDDE_STATUS;
int g_processState;
int g_DDEControlFlag;
int g_num_eDDECycle_atoms;
int g_icyclic;
int g_experiment;
int g_pg_params;
double g_A;
double g_T0;
double pg_PeakInclusionMaxWidthPPM;

int g_DirectedMSMS;
int g_powerRampUseMS2AccLimit;
double g_purityStringency;
double g_purityCutoff;
double g_targetTIC;
int g_isotopeModel;
int g_powerRampDynamicThreshold;
double g_precursorThresholdAbs;
double g_precursorThresholdPct;
double g_abundMin;
int g_highLowCollision;

double g_abundMax;
long g_numTrans_min;
int g_neutralMassExclusion;
double g_powerRampSlope;
double g_powerRampIntercept;
int g_igMaxPeaks;
int g_minMS2Transients;

s_DDESetup_Header* pg_DDESetup = nullptr;
s_PeakInclusion* pg_PeakInclusion = nullptr;
s_PeakInclusion* pg_OrgPeakInclusion = nullptr;
int* pg_PeakInclusionMzIndex = nullptr;
s_PeakExclusion* pg_PeakExclusion = nullptr;
s_PeakFinderSetup* pg_PeakFinderSetup = nullptr;
s_CIDTable* pg_CIDTable = nullptr;
s_NumTransientTable* pg_NumTransTable = nullptr;
s_ExpSpecifier* pg_ExpSpecifier = nullptr;
double* pg_calibrationParms = nullptr;
s_DE_ExtraParms* pg_DE_ExtraParms = nullptr;
double* g_a = nullptr;
s_DDECycleBuffer* pg_DDECycle = nullptr;
CCntlParamsStruct_t* pg_params = nullptr;

int g_rescuePeriodTag;
int g_rescueExperimentTag;
int g_rescueRunState;
double g_ANew;
double g_T0New;
double g_MS1RangeStart;
double g_MS1RangeEnd;
double g_MS2RangeStart;
double g_MS2RangeEnd;
int g_numpeaks;
s_PeakLoc* pg_PeakLoc = nullptr;
double g_pctOfMaxAbund;
double g_expirationTimeSec;
int g_setupCount;
s_IsotopeCluster* pg_IsotopeClusters = nullptr;
int g_numIsotopicClusters;
s_Peaks* pg_selectedCompoundPeaks = nullptr;
s_PeakInclusion* pg_selectedPreferredPeaks = nullptr;
s_ActiveExclusion* pg_ActiveExclusion = nullptr;
int g_numElementsActiveExclusion;
float g_current_cycle_time;

namespace {
int* pg_clusterPeakIndexes = nullptr; // the clusters' index arrays, one block
} // namespace

void resetDecisionState() {
    g_DDE_STATUS = DDE_PAUSE;
    g_iLastDDE_STATUS = 0;
    g_processState = kProcessIdle;
    g_DDEControlFlag = kNoCycle;
    g_num_eDDECycle_atoms = 0;
    g_icyclic = 0;
    g_experiment = 0;
    g_pg_params = 0;
    g_A = 0.0;
    g_T0 = 0.0;
    pg_PeakInclusionMaxWidthPPM = 0.0;
    g_DirectedMSMS = 0;
    g_powerRampUseMS2AccLimit = 0;
    g_purityStringency = 1.0;
    g_purityCutoff = 0.3;
    g_targetTIC = 25000.0;
    g_isotopeModel = 0;
    g_powerRampDynamicThreshold = 0;
    g_precursorThresholdAbs = 1000.0;
    g_precursorThresholdPct = 0.001;
    g_abundMin = 0.0;
    g_highLowCollision = 0;
    g_abundMax = 50000.0;
    g_numTrans_min = 500;
    g_neutralMassExclusion = 0;
    g_powerRampSlope = 0.72;
    g_powerRampIntercept = 0.70;
    g_igMaxPeaks = 8192;
    g_minMS2Transients = 500;
    g_rescuePeriodTag = g_rescueExperimentTag = g_rescueRunState = 0;
    g_ANew = g_T0New = 0.0;
    g_MS1RangeStart = g_MS1RangeEnd = g_MS2RangeStart = g_MS2RangeEnd = 0.0;
    g_numpeaks = 0;
    g_pctOfMaxAbund = 0.0;
    g_expirationTimeSec = 0.0;
    g_setupCount = 0;
    g_numIsotopicClusters = 0;
    g_numElementsActiveExclusion = 0;
    g_current_cycle_time = 0.0f;
}

namespace {

[[maybe_unused]] const bool g_initialValuesSet = (resetDecisionState(), true);

// Every table with its capacity.
template <class F>
void forEachTable(F&& visit) {
    visit(&pg_DDESetup, 1);
    visit(&pg_PeakInclusion, kMaxInclusionEntries);
    visit(&pg_OrgPeakInclusion, kMaxInclusionEntries);
    visit(&pg_PeakInclusionMzIndex, kMaxInclusionEntries);
    visit(&pg_PeakExclusion, kMaxExclusionEntries);
    visit(&pg_PeakFinderSetup, 1);
    visit(&pg_CIDTable, kMaxCIDEntries);
    visit(&pg_NumTransTable, kMaxNumTransEntries);
    visit(&pg_ExpSpecifier, 1);
    visit(&pg_calibrationParms, kMaxCalibrationParms);
    visit(&pg_DE_ExtraParms, 1);
    visit(&g_a, kHigherCalibrationTerms);
    visit(&pg_DDECycle, 1);
    visit(&pg_params, 1);
    visit(&pg_PeakLoc, kMaxPeaks);
    visit(&pg_IsotopeClusters, kMaxIsotopeClusters);
    visit(&pg_clusterPeakIndexes, size_t{kMaxIsotopeClusters} * kMaxPeaksPerCluster);
    visit(&pg_selectedCompoundPeaks, kMaxCandidates);
    visit(&pg_selectedPreferredPeaks, kMaxSelected);
    visit(&pg_ActiveExclusion, kMaxActiveExclusions);
}

} // namespace

void allocateDecisionTables() {
    forEachTable([](auto** table, size_t count) {
        using T = std::remove_reference_t<decltype(**table)>;
        *table = static_cast<T*>(std::calloc(count, sizeof(T)));
        if (!*table) {
            std::printf("allocateDecisionTables():  ERROR!! calloc failed...\n");
            std::fflush(stdout);
            std::exit(1);
        }
    });
    for (int k = 0; k < kMaxIsotopeClusters; ++k)
        pg_IsotopeClusters[k].pPeakIndex = pg_clusterPeakIndexes + size_t{kMaxPeaksPerCluster} * k;
}

void freeDecisionTables() {
    destroyEICTracker(pg_EICTracker);
    resetListState();
    forEachTable([](auto** table, size_t) {
        std::free(*table);
        *table = nullptr;
    });
}
