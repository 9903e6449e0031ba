// TuneGlobals: construction and the public properties (see TuneGlobals.h).
#include "shell/TuneGlobals.h"

#include "classRegistry.h"
#include "tuneErrors.h"

TuneGlobals::TuneGlobals() {
    ostrabel::modStartup();
    // Construction has no handler: a failure of any step fails the creation.
    globals_ = makeComObject<clsTOFGlobals>();
    globals_->init();
    prefs_ = makeComObject<clsTunePrefsXML>();
    params_ = makeComObject<clsTuneParamsXML>();
    abort_ = makeComObject<AbortHelper>();
    vbCheck(createInstance(CLSID_SystemInfo, systemInfo_));
    CurrentTimeSegment_ = 0;
    CurrentScanSegment_ = 0;
    logSetpointTraffic_ = prefs_->getTunePreference("LogSetpointTraffic", false) == "Yes";
}

TuneGlobals::~TuneGlobals() = default;

namespace {

template <class T>
HRESULT readProperty(const T& held, T* out) {
    if (!out)
        return E_POINTER;
    *out = held;
    return S_OK;
}

} // namespace

HRESULT TuneGlobals::get_CurrentTimeSegment(int32_t* value) {
    return readProperty(CurrentTimeSegment_, value);
}

HRESULT TuneGlobals::put_CurrentTimeSegment(int32_t value) {
    CurrentTimeSegment_ = value;
    return S_OK;
}

HRESULT TuneGlobals::get_CurrentScanSegment(int32_t* value) {
    return readProperty(CurrentScanSegment_, value);
}

HRESULT TuneGlobals::put_CurrentScanSegment(int32_t value) {
    CurrentScanSegment_ = value;
    return S_OK;
}

HRESULT TuneGlobals::get_ErrorMsgString(Bstr* value) {
    if (!value)
        return E_POINTER;
    *value = Bstr(ErrorMsgString_);
    return S_OK;
}

HRESULT TuneGlobals::put_ErrorMsgString(const Bstr& value) {
    ErrorMsgString_ = value.str();
    return S_OK;
}

HRESULT TuneGlobals::get_m_AbundanceReductionTechnology_VCap(double* value) {
    return readProperty(m_AbundanceReductionTechnology_VCap_, value);
}

HRESULT TuneGlobals::put_m_AbundanceReductionTechnology_VCap(double value) {
    m_AbundanceReductionTechnology_VCap_ = value;
    return S_OK;
}

HRESULT TuneGlobals::get_m_AbundanceReductionTechnology_Fragmentor(double* value) {
    return readProperty(m_AbundanceReductionTechnology_Fragmentor_, value);
}

HRESULT TuneGlobals::put_m_AbundanceReductionTechnology_Fragmentor(double value) {
    m_AbundanceReductionTechnology_Fragmentor_ = value;
    return S_OK;
}
