// The data instance's members that the driver's COM class calls and that
// no other module of the data instance holds (see IDriverDataInstance.h):
// the method object's interfaces, the fast-polarity, tune-polarity and
// transient-length settings under g_csGlobal, the table sent marks, and
// the forwards, in the types the COM class hands over, to the calibration,
// time-to-mass and display-range modules.
#include <string>

#include "CTraceScope.h"
#include "instance/CDataInstance.h"

extern CriticalSection g_csGlobal;

MethodObjectInterfaces CDataInstance::MethodInterfaces() const {
    CriticalSectionLock lock(g_csGlobal);
    return MethodObjectInterfaces{m_pIQvlMSSp,           m_pIQvlMSSetpoints,
                                  m_pIQvlMSGeneral,      m_pIQvlMSActuals,
                                  m_pIQvlMSCalibrations, m_pIQvlMSDataDependentExperiments,
                                  m_pIQvlMSSignals,      m_pIQvlMSSTune};
}

HRESULT CDataInstance::GetCurrentTimeSegment(int32_t* ts) {
    if (!ts)
        return E_POINTER;
    *ts = m_nCurrentTimeSegment.load();
    return S_OK;
}

std::string CDataInstance::TuneFolder() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_strTuneFolder;
}

void CDataInstance::SetTransientLength(int16_t setting) {
    CriticalSectionLock lock(g_csGlobal);
    m_nTransientLength = setting;
    // The same setpoint decides the mass range the spectra and texts name.
    m_nTransientLengthIndex = setting;
}

int16_t CDataInstance::TransientLength() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_nTransientLength;
}

void CDataInstance::SetParametersChanged() {
    m_bSendAllTimeSegments = true;
}

bool CDataInstance::RunPreparedOrRunning() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_bRunPrepared || m_bRunActive;
}

bool CDataInstance::IsQTof() const {
    return globalEnumMSInstumentType.load() == 1;
}

bool CDataInstance::HasCommDrv() const {
    return CommDrv() != nullptr;
}

void CDataInstance::ResetIsolationWidthTableSent() {
    m_bIsolationSent[0] = false;
    m_bIsolationSent[1] = false;
}

void CDataInstance::ResetLens2RFTableSent() {
    m_bLens2RFSent[0] = false;
    m_bLens2RFSent[1] = false;
}

void CDataInstance::ResetLens2DCTableSent() {
    m_bLens2DCSent[0] = false;
    m_bLens2DCSent[1] = false;
}

HRESULT CDataInstance::SendSlicerRunTimes(int32_t reset) {
    const std::shared_ptr<IQTofCommDrv> commDrv = CommDrv();
    return commDrv ? commDrv->SendSlicerRunTimes(reset) : E_POINTER;
}

int32_t CDataInstance::TuneFastPolarity() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_nFastPolarityActual;
}

void CDataInstance::SetTuneFastPolarity(int32_t on) {
    CriticalSectionLock lock(g_csGlobal);
    m_nFastPolarityActual = on;
}

int32_t CDataInstance::AcquisitionFastPolarity() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_nFastPolarityRequested;
}

void CDataInstance::SetAcquisitionFastPolarity(int32_t on) {
    CriticalSectionLock lock(g_csGlobal);
    m_nFastPolarityRequested = on;
}

void CDataInstance::SetTunePolarity(int16_t polarity) {
    CriticalSectionLock lock(g_csGlobal);
    m_nTunePolarity = polarity;
}

int16_t CDataInstance::TunePolarity() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_nTunePolarity;
}

// ---- forwards to the calibration, time-to-mass and display-range modules

HRESULT CDataInstance::GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) {
    if (!calculator)
        return E_POINTER;
    IQvlTskMTCalc* copy = nullptr;
    const HRESULT hr = GetCalibrationCoefficients(polarity, &copy);
    *calculator = copy;
    return hr;
}

HRESULT CDataInstance::PutCalibrationCoefficients(int32_t polarity, IUnknown* calculator) {
    if (!calculator)
        return E_POINTER;
    ComPtr<IQvlTskMTCalc> typed;
    if (FAILED(ComPtr<IUnknown>(calculator).queryInterface(typed)))
        return E_INVALIDARG;
    return PutCalibrationCoefficients(polarity, typed.get());
}

HRESULT CDataInstance::TimeToMassUpdateBinWidth(IQvlMSSetpoints* setpoints) {
    CriticalSectionLock lock(g_csGlobal);
    return m_pTimeToMassTable ? m_pTimeToMassTable->UpdateBinWidth(setpoints) : E_POINTER;
}

HRESULT CDataInstance::SwitchAllCalibrationCoefficients(int32_t flag) {
    return SwitchAllCalibrationCoefficients(flag != 0);
}

HRESULT CDataInstance::DisplayRangePutTimeSegment(int32_t ts) {
    PutDisplayTimeSegment(ts);
    return S_OK;
}
