// The selection fixture (see selectionFixture.h).
#include "selectionFixture.h"

#include <algorithm>

#include "ddeLists.h"
#include "ddeState.h"
#include "engineProcess.h"
#include "massTime.h"
#include "peakInvestigation.h"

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

std::string SelectionTest::isotopeLog() const {
    return readFileText(base_ + "/DE/Isotopes.dat");
}
