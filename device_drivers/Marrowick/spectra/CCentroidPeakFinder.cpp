// The driver's centroid finders (see CCentroidPeakFinder.h).
#include "spectra/CCentroidPeakFinder.h"

#include "instance/CDataInstance.h"

CCentroidPeakFinder::CCentroidPeakFinder()
    : m_pPeakFind(std::make_unique<TofPeakFind<double, int>>()) {
    S_PeakLocateParameters locate = m_pPeakFind->PeakLocateParameters();
    locate.RequiredValley = kDriverRequiredValley;
    m_pPeakFind->SetPeakLocateParameters(locate);
    m_pendingFilter = m_pPeakFind->PeakFilterParameters();
    m_pendingFilter.MaxPeakCount = kDriverMaxPeakCount;
    // The finder still holds the library's 20 peaks: the pending record
    // differs from it from the start.
    m_bFilterChanged = 1;
}

void CCentroidPeakFinder::SetThresholds(double absolute, double relative) {
    CriticalSectionLock lock(g_csGlobal);
    if (absolute == m_pendingFilter.PkHtThresholdAbs &&
        relative == m_pendingFilter.PkHtThresholdPct)
        return;
    m_pendingFilter.PkHtThresholdAbs = absolute;
    m_pendingFilter.PkHtThresholdPct = relative;
    m_bFilterChanged = 1;
}

void CCentroidPeakFinder::TakePendingFilter() {
    CriticalSectionLock lock(g_csGlobal);
    if (!m_bFilterChanged)
        return;
    m_pPeakFind->SetPeakFilterParameters(m_pendingFilter);
    m_bFilterChanged = 0;
}

S_PeakFilterParameters CCentroidPeakFinder::PendingFilter() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_pendingFilter;
}

bool CCentroidPeakFinder::FilterChanged() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_bFilterChanged != 0;
}
