// CCentroidPeakFinder: one TOF peak finder of the driver with the filter
// settings waiting for its next search, and CPeakList, the result of one
// search (centre times, masses and heights of the peaks in ascending apex
// bin). The time-to-mass table owns two finders: one for spectra of kind 1
// and one for every other kind. The finder's own records are touched only
// by the search on the worker; SetThresholds (method-change threads) and
// the hand-over before a search touch the pending record under g_csGlobal,
// so a search never sees half a threshold change.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "peakFinding/tofPeakFind.h"

// The driver's finders keep at most this many peaks once the method's
// thresholds are installed.
inline constexpr long kDriverMaxPeakCount = 6000;
inline constexpr double kDriverRequiredValley = 0.7;

struct CPeakList {
    explicit CPeakList(int32_t count)
        : m_lCount(count), m_pMasses(static_cast<size_t>(count)),
          m_pTimes(static_cast<size_t>(count)), m_pHeights(static_cast<size_t>(count)) {}

    int32_t m_lCount;
    std::vector<double> m_pMasses; // m/z
    std::vector<double> m_pTimes;  // centre flight times, ns
    std::vector<float> m_pHeights; // counts above the baseline
};

class CCentroidPeakFinder {
  public:
    // The library's defaults, with the driver's valley; the pending filter
    // allows 6000 peaks and counts as changed, so that the first search
    // installs it.
    CCentroidPeakFinder();

    // Stores the absolute (counts) and relative (percent) thresholds in the
    // pending filter; nothing when both equal the pending ones.
    void SetThresholds(double absolute, double relative);

    // Installs the pending filter when it changed (under g_csGlobal). Worker only.
    void TakePendingFilter();
    TofPeakFind<double, int>& Finder() { return *m_pPeakFind; }
    S_PeakFilterParameters PendingFilter() const;
    bool FilterChanged() const;

  private:
    std::unique_ptr<TofPeakFind<double, int>> m_pPeakFind;
    S_PeakFilterParameters m_pendingFilter;
    int32_t m_bFilterChanged = 0;
};
