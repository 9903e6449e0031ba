// The framework's instrument operations on the driver object. Until their
// bodies come, DoOperation and Abort answer E_NOTIMPL (E_POINTER for a null
// out pointer); the third and fourth instrument-component members answer S_OK.
#include "CMarrowick.h"

HRESULT CMarrowick::DoOperation(const Bstr&, int32_t, Variant*, Variant*, Variant*, Variant*,
                                int32_t* returnCode) {
    return returnCode ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::Abort() {
    return E_NOTIMPL;
}

HRESULT CMarrowick::Reserved9() {
    return S_OK;
}

HRESULT CMarrowick::Reserved10(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return S_OK;
}
