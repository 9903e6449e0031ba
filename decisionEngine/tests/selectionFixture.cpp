// The selection fixture (see selectionFixture.h).
#include "selectionFixture.h"

#include <algorithm>

#include "decision/ddeLists.h"
#include "decision/ddeState.h"
#include "decision/massTime.h"
#include "decision/peakInvestigation.h"
#include "engineProcess.h"

void SelectionTest::SetUp() {
    EngineStateTest::SetUp();
    g_A = 1000.0 / 1450.0; // the emulated board's axis: t = 120 + 1450 sqrt(m/z) ns
    g_T0 = 0.12;
    pg_DDESetup->InclusionElements = 1;
    pg_DDESetup->ExclusionElements = 1;
    pg_DDESetup->CIDTableEntries = 1;
    pg_DDESetup->NumberTransientEntries = 1;
    pg_DDESetup->CalibrationParms = 2;
    pg_DDESetup->MaxNumPrecursors = 3;
    pg_calibrationParms[0] = g_A;
    pg_calibrationParms[1] = g_T0;
    setExclusionSettings(1, 0.0f);
    setStaticExclusionCount(1);
}

void SelectionTest::TearDown() {
    EngineStateTest::TearDown(); // the lists go with the tables
}

void SelectionTest::setPeaks(const std::vector<std::pair<double, double>>& mzHeight) {
    std::vector<std::pair<double, double>> sorted = mzHeight;
    std::sort(sorted.begin(), sorted.end());
    g_numpeaks = static_cast<int>(sorted.size());
    for (size_t k = 0; k < sorted.size(); ++k) {
        s_PeakLoc& row = pg_PeakLoc[k];
        row = s_PeakLoc{};
        row.peakCenter = mass2time(sorted[k].first);
        row.peakHeight = sorted[k].second;
    }
    calculatePeakMZ();
}

void SelectionTest::setCluster(int row, const std::vector<int>& peaks, int charge) {
    s_IsotopeCluster& c = pg_IsotopeClusters[row];
    c.numPeaksInCluster = static_cast<int>(peaks.size());
    std::copy(peaks.begin(), peaks.end(), c.pPeakIndex);
    c.iCharge = charge;
    g_numIsotopicClusters = std::max(g_numIsotopicClusters, row + 1);
}

s_PeakInclusion inclusionEntry(double mz, double widthPpm, int32_t start, int32_t end) {
    s_PeakInclusion e{};
    e.peakCenter = mz;
    e.width = widthPpm;
    e.starttime = start;
    e.endtime = end;
    e.iCharge = 2;
    e.collisionEnergy = -1.0;
    e.lReserved01 = -1;
    return e;
}

void SelectionTest::setInclusions(const std::vector<s_PeakInclusion>& entries) {
    pg_DDESetup->InclusionElements = static_cast<int>(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        pg_PeakInclusion[k] = pg_OrgPeakInclusion[k] = entries[k];
        pg_PeakInclusionMzIndex[k] = static_cast<int>(k);
    }
    std::sort(pg_PeakInclusionMzIndex, pg_PeakInclusionMzIndex + entries.size(), [](int a, int b) {
        return pg_PeakInclusion[a].peakCenter < pg_PeakInclusion[b].peakCenter;
    });
    pg_PeakInclusionMaxWidthPPM = 100.0;
    for (const s_PeakInclusion& e : entries)
        pg_PeakInclusionMaxWidthPPM = std::max(pg_PeakInclusionMaxWidthPPM, e.width);
}

std::string SelectionTest::isotopeLog() const {
    return readFileText(base_ + "/DE/Isotopes.dat");
}
