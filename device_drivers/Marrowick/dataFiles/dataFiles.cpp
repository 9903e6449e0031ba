// The data instance's side of a run's data files, kept by CQTofISTD: the
// opening at run preparation, the period change at a time-segment change,
// the per-spectrum record from the spectrum path and the close at the end,
// abort or link loss of a run. Worker thread (the close also on the threads
// that abort a run).
#include <algorithm>
#include <bit>

#include "CTraceScope.h"
#include "cLocale.h"
#include "calibration/CQTofISTD.h"
#include "instance/CDataInstance.h"
#include "instance/CWrapperAtom.h"
#include "spectra/CCentroidPeakFinder.h"

namespace {
constexpr int32_t kReadbackFirmwareVersion = 10;
} // namespace

HRESULT CDataInstance::PrepareISTD() {
    std::lock_guard files(m_DataFilesLock);
    CTraceScope scope(2, "CDataInstance::PrepareISTD");
    if (!m_pQTofISTD)
        return E_POINTER;
    // The firmware's version from the last control block, "5.0" before one arrived.
    std::string version = "5.0";
    {
        CriticalSectionLock lock(g_csGlobal);
        const size_t word = static_cast<size_t>(kReadbackOffset + kReadbackFirmwareVersion);
        if (word < m_LastControlBlock.size() && m_LastControlBlock[word] != 0)
            version = cFormat("%.3f",
                              static_cast<double>(std::bit_cast<float>(m_LastControlBlock[word])));
    }
    const HRESULT hr = m_pQTofISTD->OpenDataFiles(
        m_pIQvlMSSetpoints.get(), m_pIQvlMSDataDependentExperiments.get(), CommDrv().get(),
        m_pParameterTable.get(), m_pTimeToMassTable.get(), ModelName(), m_bstrSerialNumber, 1,
        m_nAcqHoldDelay, Bstr(version), Bstr("5.00.02"));
    return hr;
}

HRESULT CDataInstance::CloseDataFiles(int32_t ts) {
    std::lock_guard files(m_DataFilesLock);
    if (!m_pQTofISTD)
        return S_OK;
    return m_pQTofISTD->CloseDataFiles(ts, m_RefMassRecord);
}

HRESULT CDataInstance::NextDataFilePeriod(int32_t previous, int32_t next) {
    std::lock_guard files(m_DataFilesLock);
    if (!m_pQTofISTD || !m_pQTofISTD->DataFilesOpen())
        return S_OK;
    const HRESULT hr = m_pQTofISTD->ClosePeriods(previous, m_RefMassRecord);
    m_pQTofISTD->UpdateNumberOfMaxExperiments(m_pIQvlMSSetpoints.get(), next);
    return hr;
}

HRESULT CDataInstance::AppendSpectrum(ISTDSpectrum spectrum, const CPeakList* peakList) {
    std::lock_guard files(m_DataFilesLock);
    if (!m_pQTofISTD || !m_pQTofISTD->DataFilesOpen())
        return E_UNEXPECTED;
    spectrum.setpoints = m_pIQvlMSSetpoints.get();
    spectrum.dde = m_pIQvlMSDataDependentExperiments.get();
    const std::shared_ptr<IQTofCommDrv> link = CommDrv();
    spectrum.commDrv = link.get();
    spectrum.parameterTable = m_pParameterTable.get();
    spectrum.timeToMass = m_pTimeToMassTable.get();
    spectrum.ionSourceType = m_nIonSourceType;
    spectrum.holdOffDelayNs = m_nAcqHoldDelay;
    if (!spectrum.notice)
        spectrum.notice = m_RefMassRecord;
    // The peaks as the data file takes them (heights widened to double).
    std::vector<double> heights;
    ISTDPeaks peaks;
    if (peakList) {
        const int32_t count = std::clamp<int32_t>(
            peakList->m_lCount, 0,
            static_cast<int32_t>(std::min({peakList->m_pMasses.size(), peakList->m_pTimes.size(),
                                           peakList->m_pHeights.size()})));
        heights.assign(peakList->m_pHeights.begin(), peakList->m_pHeights.begin() + count);
        peaks.count = count;
        peaks.times = peakList->m_pTimes.data();
        peaks.masses = peakList->m_pMasses.data();
        peaks.heights = heights.data();
        spectrum.peaks = &peaks;
    }
    return m_pQTofISTD->AppendSpectrum(spectrum);
}

std::string CDataInstance::DataFileFailure() {
    std::lock_guard files(m_DataFilesLock);
    return m_pQTofISTD ? m_pQTofISTD->DataFileFailure() : std::string();
}

void CDataInstance::PutDataPath(const Bstr& path) {
    std::lock_guard files(m_DataFilesLock);
    if (m_pQTofISTD)
        m_pQTofISTD->SetDataPath(path);
}
