// A fixture for the selection's tests: the worker-state fixture with the
// emulated board's calibration in force and helpers that fill the peak
// table, the cluster table and the setup records directly.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ddeRecords.h"
#include "engineFixture.h"

// An inclusion (or exclusion) entry at `mz`: its own window in ppm (0: the
// default), a retention-time window in tenths of a second, charge 2, energies
// from the collision-energy table and the experiment's isolation width.
s_PeakInclusion inclusionEntry(double mz, double widthPpm = 0.0, int32_t start = 0,
                               int32_t end = 99999990);

class SelectionTest : public EngineStateTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Peaks (m/z, height) into pg_PeakLoc in ascending flight time, with
    // their m/z as the selection gives it; g_numpeaks set.
    void setPeaks(const std::vector<std::pair<double, double>>& mzHeight);
    // Row `row` of the cluster table: peak rows and charge; the count of
    // clusters becomes at least row + 1.
    void setCluster(int row, const std::vector<int>& peaks, int charge);
    // The inclusion list in force as a setup leaves it (indexed by m/z).
    void setInclusions(const std::vector<s_PeakInclusion>& entries);
    // What Isotopes.dat holds so far.
    std::string isotopeLog() const;
};
