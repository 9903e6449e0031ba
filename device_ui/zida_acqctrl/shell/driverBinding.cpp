// The control's binding to the driver (from the host, or created here when
// there is none), the load of every page after the host loaded a method, and
// the save: every page written to the driver, then the driver's save
// operation into the method object the host names. A save the driver
// reports as failed is shown and leaves the apply flag set.
#include "classRegistry.h"
#include "methodAccess/slotTable.h"
#include "prompt.h"
#include "shell/UserControl1.h"
#include "shell/UserControl1Procedure.h"

namespace {

// The interface of the driver object, or error 13 when it has none.
template <class I>
ComPtr<I> driverInterface(IUnknown* driver) {
    ComPtr<I> itf;
    ComPtr<IUnknown>(driver).queryInterface(itf);
    if (!itf)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    return itf;
}

std::string hresultNumber(int32_t result) {
    return std::to_string(result);
}

} // namespace

void UserControl1::bindDriverInterfaces(IUnknown* driver) {
    EditorThreadState& s = *state_;
    s.g_QvlMSCtl = driverInterface<IMSControl>(driver);
    s.g_QvlMSSetpoints = driverInterface<IQvlMSSetpoints>(driver);
    s.g_QvlMSActuals = driverInterface<IQvlMSActuals>(driver);
    s.g_QvlMSSignals = driverInterface<IQvlMSSignals>(driver);
    s.g_QvlMSCalibrations = driverInterface<IQvlMSCalibrations>(driver);
    s.g_QvlMSDataAccess = driverInterface<IBrolDataAccess>(driver);
    s.g_QvlMSDDESetpoint = driverInterface<IQvlMSDataDependentExperiments>(driver);
    s.g_QvlMSGeneral = driverInterface<IQvlMSGeneral>(driver);
}

void UserControl1::IQvlTskDeviceSetpointUI_SetDeviceDriver(IBrolInstrumentComponent* pICIC) {
    procedure("IQvlTskDeviceSetpointUI_SetDeviceDriver", [&](const TraceObj& trace) {
        EditorThreadState& s = *state_;
        if (!pICIC) {
            trace.TR_PRINT("pICIC is Nothing");
            showPrompt("SetDeviceDriver:  pICIC is nothing", "", PromptButtons::Ok);
        } else {
            m_QvlTof = driverInterface<IBrolDataAccess>(pICIC);
            m_pInstrumentComponent = pICIC;
            bindDriverInterfaces(pICIC);
            trace.TR_PRINT("Create DDNotifier object");
            if (m_DDNotifier) {
                m_DDNotifier->Disconnect();
                m_DDNotifier->DeviceDriverNotificationOfChange = nullptr;
            }
            m_DDNotifier = makeComObject<clsDDNotifier>();
            m_DDNotifier->DeviceDriverNotificationOfChange =
                [this](int32_t, const std::string& location, const std::string&,
                       const Variant& value) {
                    m_DDNotifier_DeviceDriverNotificationOfChange(location, value);
                };
            trace.TR_PRINT("DDNotifier object created");
            trace.TR_PRINT("Setting DeviceDriver pointer");
            m_DDNotifier->SetDeviceDriverPointer(s.g_QvlMSSetpoints.get());
            trace.TR_PRINT("DeviceDriver pointer set");
            int32_t offline = 0;
            vbCheck(s.g_QvlMSCtl->IsDDInOfflineMethodEditorMode(&offline));
            m_bOfflineMethodEditor = offline != 0;
            if (m_bOfflineMethodEditor)
                DisableFieldsThatNeedToBeDisabledInOffline();
            InitAllUILabels();
            InitCalibration();
            pages_->SSUltraGridChroms_Init();
        }
        int32_t offline = 0;
        vbCheck(required(s.g_QvlMSCtl).IsDDInOfflineMethodEditorMode(&offline));
        trace.TR_PRINT("g_QvlMSCtl.IsDDInOfflineMethodEditorMode() = " + std::to_string(offline));
        s.g_bApplyDirty = true;
        s.g_bSaveDirty = true;
    });
}

void UserControl1::InitAllUILabels() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "InitAllUILabels");
    InitParmAndActualIntNameArrays(*state_);
    pages_->InitUISourceLabels();
    pages_->InitUIGeneralLabels();
    pages_->InitUITOFmodeLabels();
    pages_->InitUISurveyScanLabels();
}

void UserControl1::InitCalibration() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "InitCalibration");
    const VbResult<int16_t> polarity = CInt(setpointBySlot(*state_, kSlot_Polarity));
    if (!polarity)
        throw polarity.error();
    trace.TR_PRINT("iVal=" + std::to_string(polarity.value()));
}

void UserControl1::SetZIDADeviceDriver() {
    procedure("SetDeviceDriver", [&](const TraceObj&) {
        if (!m_QvlTof) {
            createInstance(CLSID_Marrowick, m_QvlTof, CLSCTX_INPROC_SERVER);
            if (!m_QvlTof) {
                showPrompt("m_QvlTof Is Nothing", "", PromptButtons::Ok);
                return;
            }
        }
        bindDriverInterfaces(m_QvlTof.get());
        InitAllUILabels();
        pages_->UpdateTimeUIFromDD();
        UpdateAllUI();
        pages_->UpdateCommonArea();
        pages_->UpdateUIRefMass();
        pages_->UpdateChromSetpoints();
    });
}

void UserControl1::IQvlTskDeviceSetpointUI_ReadFromSPIMOToUI(IBrolDataAccess* pICDA) {
    procedure("IQvlTskDeviceSetpointUI_ReadFromSPIMOToUI", [&](const TraceObj&) {
        EditorThreadState& s = *state_;
        m_bReadingMethod = true;
        try {
            if (!pICDA)
                throw VbError(-1, "ReadFromSPIMOToUI:  pICDA is nothing");
            vbCheck(required(s.g_QvlMSSetpoints).GetCurrentTimeSegment(&s.g_CurrentTimeSegment));
            pages_->UpdateScanUIFromDD(s.g_CurrentTimeSegment);
            UpdateAllUI();
            pages_->UpdateCommonArea();
            pages_->UpdateUIRefMass();
            pages_->UpdateChromSetpoints();
            pages_->UpdateTimeAndScanSegmentTables(false);
            if (!bCanEditMethod)
                MethodEditPrivilege(false);
            pages_->EnableRefMassControls();
        } catch (...) {
            m_bReadingMethod = false;
            throw;
        }
        m_bReadingMethod = false;
        s.g_bApplyDirty = false;
        s.g_bSaveDirty = false;
        IQvlTskDeviceSetpointUI_IsConsistent();
    });
}

void UserControl1::IQvlTskDeviceSetpointUI_WriteUISPToSPIMO(IBrolDataAccess* pICDA) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "IQvlTskDeviceSetpointUI_WriteUISPToSPIMO");
    VbError pending(0, "");
    try {
        if (!pICDA) {
            trace.TR_PRINT(typeString() + "UI Error - pICDA is nothing");
        } else {
            Variant objType;
            vbCheck(pICDA->Get(Bstr("ObjType"), -1, &objType));
            if (objType.isEmpty()) {
                trace.TR_PRINT(typeString() + "UI Error - Could not access Object Type ID");
            } else {
                GridModel& segments = form.get<GridModel>(grid::TimeSegments);
                // A start time painted invalid: nothing is written, saved or shown.
                for (int row = segments.firstRow(); row >= 0; row = segments.nextRow(row)) {
                    if (timeCellInvalid(row))
                        return;
                }
                WriteAllUItoDD();
                pages_->WriteCommonArea();
                pages_->WriteRefMass();
                pages_->WriteChromSetpoints();
                const int32_t result = SaveSetPointIMO(pICDA);
                if (result == 0) {
                    state_->g_bApplyDirty = false;
                    segments.refresh();
                    return;
                }
                // The driver did not store the values: say so, and keep the apply flag.
                pending = VbError(result, "ACQO_SaveSetpoints HRESULT = " + hresultNumber(result));
            }
        }
    } catch (const VbError& error) {
        pending = error;
    }
    trace.TR_PRINT(uiErrorText(typeString(), pending));
    showPrompt("Saving the values failed " + pending.description(), "", PromptButtons::Ok);
}

int32_t UserControl1::SaveSetPointIMO(IBrolDataAccess* pICDA) {
    return procedure("SaveSetPointIMO", [&](const TraceObj& trace) {
        Variant objTypeValue;
        vbCheck(required(m_QvlTof).Get(Bstr("objtype "), -1, &objTypeValue));
        const VbResult<int32_t> objType = CLng(objTypeValue);
        if (!objType)
            throw objType.error();
        trace.TR_PRINT(" objType should be 442 = " + std::to_string(objType.value()));
        Variant method(ComPtr<IUnknown>(static_cast<IUnknown*>(pICDA)));
        Variant type(objType.value());
        Variant zero1(int16_t{0});
        Variant zero2(int16_t{0});
        int32_t result = 0;
        vbCheck(required(m_pInstrumentComponent)
                    .DoOperation(Bstr(kSaveComponent), ACQO_SaveSetpoints, &method, &type, &zero1,
                                 &zero2, &result));
        if (result != 0)
            trace.TR_PRINT(typeString() +
                           "UI Error - ACQO_SaveSetpoints HRESULT = " + hresultNumber(result));
        return result;
    });
}
