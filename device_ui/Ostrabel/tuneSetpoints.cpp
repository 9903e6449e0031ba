// TuneGlobals: setpoints with the settling wait, the value of a setpoint in
// the next spectrum, the pause and the abort test.
#include "TuneGlobals.h"

HRESULT TuneGlobals::UserHasClickedAbort(bool*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetMetaValue(const Bstr&, double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::WaitThisManySeconds(const Variant&) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::SetMSSetpointValueByInternalName(const Bstr&, double, double, float, bool,
                                                      double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::SetMSSetpointValueByIdx(int32_t, double, double, float, bool, double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetMSSetpointValueByInternalName(const Bstr&, double*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetMSSetpointValueByIdx(int32_t, double*) {
    return E_NOTIMPL;
}
