// The framework's change notifications and data access: IBrolNotifySink is
// the outgoing interface on which a component reports a created, deleted,
// changed, moved or exchanged value by its data-access location
// ("ParameterValueFromIndex(1,0,0)", "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]"),
// with a cookie (1 in this system), the value's format name ("VARIANT") and
// the value; NotifyExchanged says that the whole method was replaced (old
// and new location words). IBrolDataAccess reads and writes values by
// location; element -1 addresses a single value. Beside them it carries the
// members of a store whose values can be added and deleted and that
// describes its own structure (keywords and formats of a location, the types
// of the structures below it and their descriptions). Neither component of
// this system is such a store: those members change and describe nothing
// (each class says what it answers).
// The method and setpoint object raises the sink for its changes and
// answers the data access; the driver does both for the host.
#pragma once

#include <cstdint>

#include "bstr.h"
#include "comVariant.h"
#include "unknown.h"

struct IBrolNotifySink : IDispatch {
    static constexpr IID iid = makeGuid("{EB4C4212-6670-11D1-9883-0060B03CFD68}");
    virtual HRESULT InitConnection(int32_t a, int32_t b, int32_t c) = 0;                    // 7
    virtual HRESULT NotifyCreated(int32_t cookie, const Bstr& location, const Bstr& format, // 8
                                  const Variant& value) = 0;
    virtual HRESULT NotifyDeleted(int32_t cookie, const Bstr& location) = 0;                // 9
    virtual HRESULT NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format, // 10
                                  const Variant& value) = 0;
    virtual HRESULT NotifyMoved(int32_t cookie, const Bstr& oldLocation, // 11
                                const Bstr& newLocation) = 0;
    virtual HRESULT NotifyExchanged(int32_t cookie, const Bstr& oldLocation, // 12
                                    const Bstr& newLocation) = 0;
};

struct IBrolDataAccess : IDispatch {
    static constexpr IID iid = makeGuid("{6A3F2C11-5B7E-4D21-9C84-3E1F0A6B7D52}");
    virtual HRESULT Get(const Bstr& location, int32_t element, Variant* value) = 0;       // 7
    virtual HRESULT Set(const Bstr& location, int32_t element, const Variant& value) = 0; // 8
    virtual HRESULT Add(const Bstr& location, int32_t element, const Bstr& format,        // 9
                        const Variant& value) = 0;
    virtual HRESULT Delete(const Bstr& location, int32_t element) = 0;           // 10
    virtual HRESULT LocKeywords(const Bstr& location, Variant* keywords) = 0;    // 11
    virtual HRESULT Formats(const Bstr& location, Variant* formats) = 0;         // 12
    virtual HRESULT SubStructureTypes(const Bstr& location, Variant* types) = 0; // 13
    virtual HRESULT GetSubStructureType(const Bstr& location, int32_t element,   // 14
                                        Bstr* type) = 0;
    virtual HRESULT GetSubStructureDescription(const Bstr& type, Bstr* description) = 0; // 15
};

// For a component that answers only Get and Set (a stand-in of a driver or a
// method object): the other members do nothing and answer S_OK.
struct BrolDataAccessGetSet : IBrolDataAccess {
    HRESULT Add(const Bstr&, int32_t, const Bstr&, const Variant&) override { return S_OK; }
    HRESULT Delete(const Bstr&, int32_t) override { return S_OK; }
    HRESULT LocKeywords(const Bstr&, Variant*) override { return S_OK; }
    HRESULT Formats(const Bstr&, Variant*) override { return S_OK; }
    HRESULT SubStructureTypes(const Bstr&, Variant*) override { return S_OK; }
    HRESULT GetSubStructureType(const Bstr&, int32_t, Bstr*) override { return S_OK; }
    HRESULT GetSubStructureDescription(const Bstr&, Bstr*) override { return S_OK; }
};

// The framework's entry point into an instrument component: DoOperation
// runs one operation code with four in/out arguments and a return code;
// Abort stops what runs. The third and fourth members have no use in this
// system and only answer S_OK.
struct IBrolInstrumentComponent : IDispatch {
    static constexpr IID iid = makeGuid("{6A3F2C12-5B7E-4D21-9C84-3E1F0A6B7D52}");
    virtual HRESULT DoOperation(const Bstr& component, int32_t operation, Variant* first, // 7
                                Variant* second, Variant* third, Variant* fourth,
                                int32_t* returnCode) = 0;
    virtual HRESULT Abort() = 0;                                           // 8
    virtual HRESULT Reserved9() = 0;                                       // 9
    virtual HRESULT Reserved10(int32_t a, int32_t b, int32_t c, int32_t d, // 10
                               int32_t e) = 0;
};

// The type name every notification of the system carries, and its cookie.
inline constexpr const char* kNotifyTypeVariant = "VARIANT";
inline constexpr int32_t kNotifyCookie = 1;
