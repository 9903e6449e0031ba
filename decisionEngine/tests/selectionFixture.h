// A fixture for the selection's tests: the worker-state fixture with the
// emulated board's calibration in force and helpers that fill the peak
// table, the cluster table and the setup records directly.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engineFixture.h"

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
    // What Isotopes.dat holds so far.
    std::string isotopeLog() const;
};
