// The framework's data access on the driver object. Until their bodies
// come, the members answer E_NOTIMPL (E_POINTER for a null out pointer).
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
