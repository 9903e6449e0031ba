// The framework's data access and instrument operations on the driver
// object. Until their bodies come with the instrument operations, the
// members answer E_NOTIMPL (E_POINTER for a null out pointer); the third and
// fourth instrument-component members answer S_OK.
#include "CMarrowick.h"

HRESULT CMarrowick::Get(const Bstr&, int32_t, Variant* value) {
    return value ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::Set(const Bstr&, int32_t, const Variant&) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::DataAccessGet(const Bstr& location, int32_t element, Variant* value) {
    return Get(location, element, value);
}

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
