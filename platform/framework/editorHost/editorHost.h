// The framework's interfaces to a setpoint editor panel: the setpoint-editor
// contract IQvlTskDeviceSetpointUI (binding, loading, saving, dirty state,
// consistency, run state, help), the context switches IQvlTskContext with the
// context-information object IQvlTskContextInfo, and the shared edit menu and
// toolbar (ISharedMenu, ISharedToolbarButton). The panel implements them; the
// framework's host calls them on the panel's user-interface thread. Members
// take the slots from 7 on in the order declared; a bool is a VARIANT_BOOL.
#pragma once

#include <cstdint>

#include "BrolNotify.h"
#include "bstr.h"
#include "comVariant.h"
#include "unknown.h"

// What the framework tells about a context (acquisition, tune, ...).
struct IQvlTskContextInfo : IDispatch {
    static constexpr IID iid = makeGuid("{263864fc-a53b-4d05-b880-11f3ef2809c6}");
    virtual HRESULT get_Name(Bstr* name) = 0;                 // 7: "Acquisition", "Tune", ...
    virtual HRESULT get_DisplayName(Bstr* name) = 0;          // 8: for traces only
    virtual HRESULT get_Reserved9(Variant* value) = 0;        // 9
    virtual HRESULT get_Reserved10(Variant* value) = 0;       // 10
    virtual HRESULT GetActionsAndPrivileges(Variant* actions, // 11: two string arrays
                                            Variant* privileges) = 0;
    // 12: the compliance object, null while compliance is off on the host
    // (what a host without compliance answers).
    virtual HRESULT get_ComplianceObject(IUnknown** object) {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        return S_OK;
    }
};

// The compliance object a context hands its panels (no member is called).
struct IQvlTskCompliance : IDispatch {
    static constexpr IID iid = makeGuid("{0c90f014-cbf9-44ce-9631-84da9640c178}");
};

struct IQvlTskDeviceSetpointUI : IDispatch {
    static constexpr IID iid = makeGuid("{a019f689-6d87-4ee2-acab-d6c9b8919496}");
    virtual HRESULT Init() = 0;                                         // 7
    virtual HRESULT GetCurrentHelpTopicId(int32_t* topic) = 0;          // 8
    virtual HRESULT Activate(VARIANT_BOOL activate) = 0;                // 9
    virtual HRESULT IsConsistent(VARIANT_BOOL* consistent) = 0;         // 10
    virtual HRESULT get_ApplyDirty(VARIANT_BOOL* dirty) = 0;            // 11
    virtual HRESULT put_ApplyDirty(VARIANT_BOOL dirty) = 0;             // 12
    virtual HRESULT get_SaveDirty(VARIANT_BOOL* dirty) = 0;             // 13
    virtual HRESULT put_SaveDirty(VARIANT_BOOL dirty) = 0;              // 14
    virtual HRESULT ReadFromSPIMOToUI(IBrolDataAccess* method) = 0;     // 15
    virtual HRESULT WriteUISPToSPIMO(IBrolDataAccess* method) = 0;      // 16
    virtual HRESULT SetDeviceDriver(IBrolInstrumentComponent* drv) = 0; // 17
    virtual HRESULT NotifyRunState(VARIANT_BOOL running) = 0;           // 18
    virtual HRESULT NotifyLockedRunState(VARIANT_BOOL locked) = 0;      // 19
};

struct ISharedToolbarButton : IDispatch {
    static constexpr IID iid = makeGuid("{d1be15a4-15ee-40a9-9f3c-1b5d593e02bc}");
    virtual HRESULT SelectEditButton(int32_t button) = 0; // 7
};

struct ISharedMenu : IDispatch {
    static constexpr IID iid = makeGuid("{7dd15db4-0da8-40b0-85f3-cb6745cc4e49}");
    // The states of the shared edit-menu items: VT_ARRAY | VT_I4.
    virtual HRESULT UpdateEditMenu(Variant* states) = 0; // 7
    virtual HRESULT SelectEditMenu(int32_t item) = 0;    // 8
};

struct IQvlTskContext : IDispatch {
    static constexpr IID iid = makeGuid("{4d3c3d79-048d-426d-8bb7-ffdd667010d7}");
    // reason is in/out: the panel leaves it as passed when it is ready.
    virtual HRESULT IsReadyToSwitch(IQvlTskContextInfo* next, VARIANT_BOOL* ready, // 7
                                    Bstr* reason) = 0;
    virtual HRESULT SetContext(IQvlTskContextInfo* context) = 0; // 8
    virtual HRESULT PreSetContext(IQvlTskContextInfo* next) = 0; // 9
};
