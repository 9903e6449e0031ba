// The framework's change notifications and data access: IBrolNotifySink is
// the outgoing interface on which a component reports a changed value by
// its data-access location ("ParameterValueFromIndex(1,0,0)",
// "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]") with the value's type name
// ("VARIANT") and the value; NotifyExchanged says that the whole method was
// replaced. IBrolDataAccess reads and writes values by location; element -1
// addresses a single value. The method and setpoint object raises the sink
// for its changes and answers the data access; the driver does both for the
// host.
#pragma once

#include <cstdint>

#include "bstr.h"
#include "comVariant.h"
#include "unknown.h"

struct IBrolNotifySink : IDispatch {
    static constexpr IID iid = makeGuid("{6A3F2C10-5B7E-4D21-9C84-3E1F0A6B7D52}");
    virtual HRESULT NotifyChanged(const Bstr& location, const Bstr& type, const Variant& value) = 0;
    virtual HRESULT NotifyExchanged() = 0;
};

struct IBrolDataAccess : IDispatch {
    static constexpr IID iid = makeGuid("{6A3F2C11-5B7E-4D21-9C84-3E1F0A6B7D52}");
    virtual HRESULT Get(const Bstr& location, int32_t element, Variant* value) = 0;
    virtual HRESULT Set(const Bstr& location, int32_t element, const Variant& value) = 0;
};

// The type name every notification of the system carries.
inline constexpr const char* kNotifyTypeVariant = "VARIANT";
