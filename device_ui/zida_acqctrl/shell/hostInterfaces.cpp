// The control's answers to the framework's host interfaces: help topics, the
// consistency check, the dirty flags with their traces, run state, the edit
// menu and toolbar, and the context switches. The interface members run the
// public members and turn a raised VbError into the call's HRESULT (with the
// error kept as the thread's error info).
#include "prompt.h"
#include "safeArray.h"
#include "shell/UserControl1.h"
#include "shell/UserControl1Procedure.h"

namespace {
constexpr int32_t kEditMenuItems = 4;
constexpr const char* kEditRightAction = "MEP.ENABLEMSSPUI";

VARIANT_BOOL toVariantBool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}
} // namespace

int32_t UserControl1::IQvlTskDeviceSetpointUI_GetCurrentHelpTopicId() {
    const EditorThreadState& s = *state_;
    switch (s.g_SelectedMainTab) {
    case 0:
        return 56810;
    case 1:
        return 56811;
    case 2:
        return 56812;
    case 3:
        if (form.get<OptionButton>(ctl::optMS).value())
            return 56850;
        if (form.get<OptionButton>(ctl::optAuto).value()) {
            switch (s.g_SelectedAutoSubTab) {
            case 2:
                return 56852;
            case 3:
                return 56853;
            case 4:
                return 56854;
            case 5:
                return 56855;
            default:
                return 56851;
            }
        }
        if (form.get<OptionButton>(ctl::optTargeted).value()) {
            switch (s.g_SelectedTargetedSubTab) {
            case 2:
                return 56857;
            case 3:
                return 56858;
            default:
                return 56856;
            }
        }
        return 56813;
    case 4:
        return 56814;
    case 5:
        return 56815;
    default:
        return 0;
    }
}

void UserControl1::IQvlTskDeviceSetpointUI_Init() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "IQvlTskDeviceSetpointUI_Init");
}

void UserControl1::IQvlTskDeviceSetpointUI_Activate(bool) {
    procedure("IQvlTskDeviceSetpointUI_Activate", [](const TraceObj&) {});
}

bool UserControl1::IQvlTskDeviceSetpointUI_IsConsistent() {
    return procedure("IQvlTskDeviceSetpointUI_IsConsistent", [&](const TraceObj&) {
        // Every page is checked, so that each paints its invalid fields.
        bool valid = pages_->GeneralTab_IsValid();
        valid = pages_->CommonArea_IsValid() && valid;
        valid = pages_->SourceTab_IsValid() && valid;
        valid = pages_->AcqTab_IsValid() && valid;
        valid = pages_->RefMassTab_IsValid() && valid;
        valid = pages_->ChromTab_IsValid() && valid;
        return valid;
    });
}

void UserControl1::IQvlTskDeviceSetpointUI_ApplyDirty(bool value) {
    procedure("IQvlTskDeviceSetpointUI_ApplyDirty", [&](const TraceObj& trace) {
        state_->g_bApplyDirty = value;
        trace.TR_PRINT(typeString() + " apply dirty flag is set to be " + trueFalse(value));
    });
}

bool UserControl1::IQvlTskDeviceSetpointUI_ApplyDirty() {
    return procedure("IQvlTskDeviceSetpointUI_ApplyDirty", [&](const TraceObj& trace) {
        trace.TR_PRINT(typeString() + " apply dirty flag = " + trueFalse(state_->g_bApplyDirty));
        return state_->g_bApplyDirty;
    });
}

void UserControl1::IQvlTskDeviceSetpointUI_SaveDirty(bool value) {
    procedure("IQvlTskDeviceSetpointUI_SaveDirty", [&](const TraceObj& trace) {
        state_->g_bSaveDirty = value;
        trace.TR_PRINT(typeString() + " method save dirty flag is set to be " + trueFalse(value));
    });
}

bool UserControl1::IQvlTskDeviceSetpointUI_SaveDirty() {
    return procedure("IQvlTskDeviceSetpointUI_SaveDirty", [&](const TraceObj& trace) {
        trace.TR_PRINT(typeString() +
                       " method save dirty flag = " + trueFalse(state_->g_bSaveDirty));
        return state_->g_bSaveDirty;
    });
}

void UserControl1::IQvlTskDeviceSetpointUI_NotifyRunState(bool bRunState) {
    procedure("IQvlTskDeviceSetpointUI_NotifyRunState", [&](const TraceObj& trace) {
        m_bRunning = bRunState;
        trace.TR_PRINT("bRunState = " + trueFalse(bRunState));
        DisableEnableControls(m_bRunning);
    });
}

void UserControl1::IQvlTskDeviceSetpointUI_NotifyLockedRunState(bool bLockedRunState) {
    procedure("IQvlTskDeviceSetpointUI_NotifyLockedRunState", [&](const TraceObj& trace) {
        trace.TR_PRINT("bLockedRunState = " + trueFalse(bLockedRunState));
    });
}

// ---- IQvlTskDeviceSetpointUI

// Init reports its errors in a message box and returns normally.
HRESULT UserControl1::Init() {
    try {
        IQvlTskDeviceSetpointUI_Init();
    } catch (const VbError& error) {
        TraceObj trace;
        trace.TR_PRINT(uiErrorText(typeString(), error));
        showError(error);
    }
    return S_OK;
}

HRESULT UserControl1::GetCurrentHelpTopicId(int32_t* topic) {
    if (!topic)
        return E_POINTER;
    return vbCall([&] { *topic = IQvlTskDeviceSetpointUI_GetCurrentHelpTopicId(); });
}

HRESULT UserControl1::Activate(VARIANT_BOOL activate) {
    return vbCall([&] { IQvlTskDeviceSetpointUI_Activate(activate != VARIANT_FALSE); });
}

HRESULT UserControl1::IsConsistent(VARIANT_BOOL* consistent) {
    if (!consistent)
        return E_POINTER;
    return vbCall([&] { *consistent = toVariantBool(IQvlTskDeviceSetpointUI_IsConsistent()); });
}

HRESULT UserControl1::get_ApplyDirty(VARIANT_BOOL* dirty) {
    if (!dirty)
        return E_POINTER;
    return vbCall([&] { *dirty = toVariantBool(IQvlTskDeviceSetpointUI_ApplyDirty()); });
}

HRESULT UserControl1::put_ApplyDirty(VARIANT_BOOL dirty) {
    return vbCall([&] { IQvlTskDeviceSetpointUI_ApplyDirty(dirty != VARIANT_FALSE); });
}

HRESULT UserControl1::get_SaveDirty(VARIANT_BOOL* dirty) {
    if (!dirty)
        return E_POINTER;
    return vbCall([&] { *dirty = toVariantBool(IQvlTskDeviceSetpointUI_SaveDirty()); });
}

HRESULT UserControl1::put_SaveDirty(VARIANT_BOOL dirty) {
    return vbCall([&] { IQvlTskDeviceSetpointUI_SaveDirty(dirty != VARIANT_FALSE); });
}

HRESULT UserControl1::ReadFromSPIMOToUI(IBrolDataAccess* method) {
    return vbCall([&] { IQvlTskDeviceSetpointUI_ReadFromSPIMOToUI(method); });
}

HRESULT UserControl1::WriteUISPToSPIMO(IBrolDataAccess* method) {
    return vbCall([&] { IQvlTskDeviceSetpointUI_WriteUISPToSPIMO(method); });
}

HRESULT UserControl1::SetDeviceDriver(IBrolInstrumentComponent* drv) {
    return vbCall([&] { IQvlTskDeviceSetpointUI_SetDeviceDriver(drv); });
}

HRESULT UserControl1::NotifyRunState(VARIANT_BOOL running) {
    return vbCall([&] { IQvlTskDeviceSetpointUI_NotifyRunState(running != VARIANT_FALSE); });
}

HRESULT UserControl1::NotifyLockedRunState(VARIANT_BOOL locked) {
    return vbCall([&] { IQvlTskDeviceSetpointUI_NotifyLockedRunState(locked != VARIANT_FALSE); });
}

// ---- ISharedToolbarButton, ISharedMenu

HRESULT UserControl1::SelectEditButton(int32_t) {
    return vbCall(
        [&] { procedure("ISharedToolbarButton_SelectEditButton", [](const TraceObj&) {}); });
}

HRESULT UserControl1::UpdateEditMenu(Variant* states) {
    if (!states)
        return E_POINTER;
    return vbCall([&] {
        procedure("ISharedMenu_UpdateEditMenu", [&](const TraceObj&) {
            SafeArray items = SafeArray::vector(VT_I4, kEditMenuItems);
            for (int32_t i = 0; i < kEditMenuItems; ++i) {
                const int32_t index[] = {i};
                vbCheck(items.putElement(index, Variant(int32_t{1})));
            }
            *states = Variant(std::move(items));
        });
    });
}

HRESULT UserControl1::SelectEditMenu(int32_t) {
    return vbCall([&] { procedure("ISharedMenu_SelectEditMenu", [](const TraceObj&) {}); });
}

// ---- IQvlTskContext

HRESULT UserControl1::IsReadyToSwitch(IQvlTskContextInfo*, VARIANT_BOOL* ready, Bstr* reason) {
    if (!ready || !reason)
        return E_POINTER;
    return vbCall([&] {
        try {
            procedure("IQvlTskContext_IsReadyToSwitch", [&](const TraceObj&) {
                if (m_bRunning) {
                    *ready = VARIANT_FALSE;
                    *reason = Bstr("Sample is running.");
                } else {
                    *ready = VARIANT_TRUE;
                }
            });
        } catch (const VbError&) {
            *ready = VARIANT_FALSE;
            throw;
        }
    });
}

HRESULT UserControl1::PreSetContext(IQvlTskContextInfo*) {
    return vbCall([&] { procedure("IQvlTskContext_PreSetContext", [](const TraceObj&) {}); });
}

void UserControl1::applyActionList(IQvlTskContextInfo& context, const TraceObj& trace) {
    Variant actions;
    Variant privileges;
    vbCheck(context.GetActionsAndPrivileges(&actions, &privileges));
    const SafeArray* list = actions.parray();
    if (!list)
        return;
    int32_t lower = 0;
    int32_t upper = -1;
    vbCheck(list->lowerBound(1, &lower));
    vbCheck(list->upperBound(1, &upper));
    for (int32_t i = lower; i <= upper; ++i) {
        Variant entry;
        const int32_t index[] = {i};
        vbCheck(list->getElement(index, entry));
        const std::string action = entry.vt() == VT_BSTR ? entry.bstrVal().str() : "";
        trace.TR_PRINT("index = " + std::to_string(i) + "  action = " + action);
        if (action == kEditRightAction) {
            bCanEditMethod = true;
            return;
        }
        bCanEditMethod = false;
    }
}

HRESULT UserControl1::SetContext(IQvlTskContextInfo* context) {
    return vbCall([&] {
        procedure("IQvlTskContext_SetContext", [&](const TraceObj& trace) {
            if (!context) {
                trace.TR_PRINT("Context = Nothing");
                return;
            }
            Bstr displayName;
            vbCheck(context->get_DisplayName(&displayName));
            trace.TR_PRINT("Context = " + displayName.str());
            Bstr name;
            vbCheck(context->get_Name(&name));
            if (name.str() == "Acquisition") {
                trace.TR_PRINT("Seen as online and switch to Acquisition mode");
                vbCheck(required(state_->g_QvlMSCtl).put_ViewContext(ViewContext_Acquisition));
                if (m_bInstrumentStateChanged) {
                    showPrompt("The Mass Range, Acquisition Rate/Time are changed for the current "
                               "instrument state.",
                               "", PromptButtons::Ok);
                    pages_->UpdateUITOFmode();
                    pages_->UpdateUIAutotMSMSmode();
                    pages_->UpdateUITargetMSMS();
                }
                if (m_bIonSourceChanged) {
                    trace.TR_PRINT("m_enumIonSourceType = " + std::to_string(m_enumIonSourceType));
                    showPrompt("Ion Source in General tab is changed to match the current ion "
                               "source type." +
                                   std::to_string(m_enumIonSourceType),
                               "", PromptButtons::Ok);
                    pages_->SetIonSource(m_enumIonSourceType);
                    m_bIonSourceChanged = false;
                }
                IQvlTskDeviceSetpointUI_IsConsistent();
            } else if (name.str() == "Tune") {
                trace.TR_PRINT("Switch to Tune mode, reset all flags");
                m_bInstrumentStateChanged = false;
                m_bIonSourceChanged = false;
            }
            applyActionList(*context, trace);
        });
    });
}
