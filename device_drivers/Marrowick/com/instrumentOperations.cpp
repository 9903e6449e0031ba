// The framework's instrument operations on the driver object
// (IBrolInstrumentComponent): DoOperation handles initialisation (code 0)
// and the setpoint load (code 3) itself and passes every other code to the
// MS operation dispatcher, which passes code 22 on to the extended
// commands. Everything an operation changes lives in the process's data
// instance; the object keeps only its offline-method-editor flag. Any
// thread may call; the data instance's members take its lock themselves.
#include <cstdint>
#include <string>

#include "BrolNotify.h"
#include "CTraceScope.h"
#include "com/CMarrowick.h"
#include "com/instrumentOperationSteps.h"
#include "com/operationInstance.h"
#include "com/variantValues.h"
#include "configuration/Config_File.h"

namespace {

enum OperationCode : int32_t {
    kInit = 0,
    kOffline = 1,
    kOnline = 2,
    kLoadSetpoints = 3,
    kSaveSetpoints = 5,
    kStartRun = 9,
    kStopRun = 10,
    kPrepareRun = 11,
    kGotoStandby = 12,
    kSetIOItem = 13,
    kAbort = 14,
    kExtendedCommand = 22,
    kReady = 25,
    kVerifySetpoints = 27,
    kReserved28 = 28,
};

enum IOItem : int32_t {
    kItemSampleTable = 601,
    kItemDataPath = 20000,
    kItemReserved1 = 20001,
    kItemReserved2 = 20002,
};

// The return code of setpoints that fail the verification (bit 27).
inline constexpr int32_t kSetpointsNotVerified = 0x8000000;
inline constexpr int32_t kMessageSetpointsInvalid = 8448;
inline constexpr int32_t kMessageFastPolarityMismatch = 8595;
// The control state applied after start-up when the configuration names none.
inline constexpr int32_t kDefaultControlState = ACQ_Standby;

// What code 0 answers beside the module token.
inline constexpr const char* kInitSerialNumber = "US00-00-00-00";
inline constexpr const char* kInitTechnique = "RTof";

// The object a VT_UNKNOWN or VT_DISPATCH argument holds (null for any other).
IUnknown* objectOf(const Variant* argument) {
    if (!argument || (argument->vt() != VT_UNKNOWN && argument->vt() != VT_DISPATCH))
        return nullptr;
    return argument->punkVal();
}

bool present(const Variant* argument) {
    return argument && !argument->isEmpty();
}

// The IO item number: VT_I4 or a reference to one.
bool ioItemOf(const Variant* argument, int32_t* item) {
    if (!argument)
        return false;
    if (argument->vt() == VT_I4) {
        *item = argument->lVal();
        return true;
    }
    if (argument->vt() == (VT_I4 | VT_BYREF) && argument->byref()) {
        *item = *static_cast<const int32_t*>(argument->byref());
        return true;
    }
    return false;
}

// The low 16 bits of a one-word value (VT_EMPTY and wider types converted).
int16_t word16Of(const Variant& value) {
    switch (value.vt()) {
    case VT_I2:
        return value.iVal();
    case VT_BOOL:
        return value.boolVal();
    case VT_I4:
        return static_cast<int16_t>(value.lVal());
    default: {
        Variant converted;
        if (FAILED(Variant::changeType(converted, value, VT_I4)))
            return 0;
        return static_cast<int16_t>(converted.lVal());
    }
    }
}

// A non-zero 32-bit token of this module, in place of the instance handle
// the framework asks for (a 64-bit address does not fit its word).
int32_t moduleToken() {
    static const char anchor = 0;
    const auto address = reinterpret_cast<uintptr_t>(&anchor);
    const auto folded = static_cast<uint32_t>(address ^ (address >> 32));
    return static_cast<int32_t>(folded != 0 ? folded : 1);
}

void putMessage(const CDataInstance& instance, int32_t id, Variant* argument) {
    if (!argument)
        return;
    if (const std::optional<std::string> text = instance.MessageText(id))
        *argument = Variant(text->c_str());
}

// Reads a setpoint of the caller's method by name.
HRESULT readCallerSetpoint(IQvlMSSetpoints& setpoints, const char* name, Variant* value) {
    int32_t index = -1;
    HRESULT hr = setpoints.SetpointIndex(Bstr(name), &index);
    if (FAILED(hr))
        return hr;
    return setpoints.get_SetpointValue(index, 0, 0, value);
}

// What the MS operations reach: the data instance and its method object's
// IQvlMSSp and IQvlMSSetpoints (either may be null when start-up failed).
struct Operation {
    CDataInstance& instance;
    IQvlMSSp* sp;
    IQvlMSSetpoints* setpoints;
};

HRESULT setIOItem(Operation& op, Variant* first, Variant* second, Variant* third);
HRESULT doExtendedCommand(Operation& op, const Variant* first);
HRESULT verifySetpoints(Operation& op, const Variant* first, Variant* second, int32_t* returnCode);
HRESULT doMSOperation(Operation& op, int32_t operation, Variant* first, Variant* second,
                      Variant* third, int32_t* returnCode);

} // namespace

HRESULT CMarrowick::DoOperation(const Bstr&, int32_t operation, Variant* first, Variant* second,
                                Variant* third, Variant* fourth, int32_t* returnCode) {
    CTraceScope scope(2, "CMarrowick::DoOperation");
    if (!returnCode)
        return E_POINTER;
    *returnCode = 0;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;

    if (operation == kInit) {
        scope.TracePrint("Going ACQ0_Init:");
        HRESULT hr = S_OK;
        if (IUnknown* service = objectOf(first)) {
            // The framework's signal buffer service: the bridge is made once per data instance.
            hr = instance->CreateSignalBuffer(service);
            m_nOfflineMethodEditor = 0;
        } else {
            // A method editor without an instrument connection.
            m_nOfflineMethodEditor = 1;
        }
        if (second)
            *second = Variant(moduleToken());
        if (third)
            *third = Variant(kInitSerialNumber);
        if (fourth)
            *fourth = Variant(kInitTechnique);
        return hr;
    }

    if (operation == kLoadSetpoints) {
        ComPtr<IQvlMSSp> caller;
        IUnknown* object = objectOf(first);
        HRESULT hr = object ? ComPtr<IUnknown>(object).queryInterface(caller) : E_POINTER;
        if (SUCCEEDED(hr))
            hr = m_pSp ? m_pSp->CopyMethod(caller.get()) : E_UNEXPECTED;
        scope.TracePrint("ACQO_LoadSetpoints hr=0x%x", static_cast<unsigned>(hr));
        const bool firstLoad = instance->FirstLoad();
        if (SUCCEEDED(hr)) {
            instance->ClearFirstLoad();
            Variant fastPolarity;
            hr = readSetpoint("FastPolarityEnabled", 0, 0, &fastPolarity);
            instance->SetAcquisitionFastPolarity(SUCCEEDED(hr) && isTrueSetpoint(fastPolarity));
            if (SUCCEEDED(hr))
                hr = bringUpToDateAfterLoad(*instance, false);
            if (SUCCEEDED(hr)) {
                bool dirty = false;
                // The framework's setpoints-dirty flag; another type leaves it.
                if (third && numericFlag(*third, &dirty))
                    instance->SetSetpointsDirty(dirty);
                Fire_NotifyExchanged(kMethodExchangeCookie, Bstr(kOldMethodLocation),
                                     Bstr(kNewMethodLocation));
            }
        }
        // The configuration's control state, once after the data instance's start.
        if (firstLoad && m_nOfflineMethodEditor == 0)
            instance->PutControlState(g_ConfigFile.GetValue("ControlState", kDefaultControlState));
        *returnCode = hr;
        return hr;
    }
    Operation op{*instance, m_pSp.get(), m_pSetpoints.get()};
    return doMSOperation(op, operation, first, second, third, returnCode);
}

namespace {

HRESULT doMSOperation(Operation& op, int32_t operation, Variant* first, Variant* second,
                      Variant* third, int32_t* returnCode) {
    CTraceScope scope(2, "CMarrowick::DoMSOperation");
    CDataInstance& instance = op.instance;
    HRESULT hr = S_OK;
    switch (operation) {
    case kOffline:
        scope.TracePrint("ACQO_Offline");
        return instance.GoOffline();
    case kOnline:
        scope.TracePrint("ACQO_Online");
        return instance.ReloadTuneFile();
    case kSaveSetpoints: {
        scope.TracePrint("ACQO_SaveSetpoints");
        ComPtr<IQvlMSSp> caller;
        IUnknown* object = objectOf(first);
        hr = object ? ComPtr<IUnknown>(object).queryInterface(caller) : E_POINTER;
        if (SUCCEEDED(hr)) {
            hr = op.sp ? caller->CopyMethod(op.sp) : E_UNEXPECTED;
            scope.TracePrint("CopyMethod hr=%d", static_cast<int>(hr));
        }
        *returnCode = hr;
        return hr;
    }
    case kStartRun: {
        scope.TracePrint("ACQO_StartRun");
        const bool flag = first && first->vt() == VT_I4 && first->lVal() != 0;
        hr = instance.StartRun(flag ? 1 : 0);
        *returnCode = hr;
        return hr;
    }
    case kStopRun:
        scope.TracePrint("ACQO_StopRun");
        return instance.StopRun();
    case kPrepareRun: {
        scope.TracePrint("ACQO_PrepareRun");
        const bool systemOn = present(first) && word16Of(*first) != 0;
        hr = instance.PrepareRun(systemOn ? 1 : 0);
        *returnCode = hr;
        return hr;
    }
    case kGotoStandby:
        scope.TracePrint("ACQO_GotoStandby");
        return instance.PutControlState(ACQ_Standby);
    case kSetIOItem:
        hr = setIOItem(op, first, second, third);
        *returnCode = hr;
        return hr;
    case kAbort:
        scope.TracePrint("ACQO_Abort was received");
        instance.Abort();
        return S_OK;
    case kExtendedCommand:
        return doExtendedCommand(op, first);
    case kReady:
        scope.TracePrint("ACQO_Ready: Ignore");
        return S_OK;
    case kVerifySetpoints:
        return verifySetpoints(op, first, second, returnCode);
    case kReserved28:
        return S_OK;
    default:
        scope.TracePrint("Not recognized=%d", operation);
        return S_OK;
    }
}

HRESULT setIOItem(Operation& op, Variant* first, Variant* second, Variant* third) {
    CTraceScope scope(2, "CMarrowick::SetIOItem");
    CDataInstance& instance = op.instance;
    int32_t item = 0;
    if (!ioItemOf(second, &item))
        return E_UNEXPECTED;
    scope.TracePrint("ACQO_SetIOItem=%d", item);
    switch (item) {
    case kItemSampleTable: {
        if (!present(first))
            return E_INVALIDARG;
        if (first->vt() != VT_DISPATCH || !first->pdispVal())
            return E_POINTER;
        ComPtr<IBrolDataAccess> access;
        const HRESULT hr = ComPtr<IUnknown>(first->pdispVal()).queryInterface(access);
        if (FAILED(hr))
            return hr;
        return instance.BuildSampleChromDataTable(access.get());
    }
    case kItemDataPath:
        if (!third || third->vt() != VT_BSTR)
            return E_UNEXPECTED;
        instance.PutDataPath(third->bstrVal());
        return S_OK;
    case kItemReserved1:
    case kItemReserved2:
        // Accepted and without effect.
        return third && third->vt() == VT_I2 ? S_OK : E_UNEXPECTED;
    default:
        return E_NOTIMPL;
    }
}

HRESULT doExtendedCommand(Operation& op, const Variant* first) {
    CTraceScope scope(2, "CMarrowick::DoExtendedCommand");
    CDataInstance& instance = op.instance;
    if (!present(first))
        return S_OK;
    Variant converted;
    const HRESULT hr = Variant::changeType(converted, *first, VT_I4);
    if (FAILED(hr))
        return hr;
    const int32_t command = converted.lVal();
    scope.TracePrint("ACQO_ExtendedCommand=%d", command);
    const auto everySegment = [&](const char* name, int16_t value) {
        int32_t index = -1;
        if (op.setpoints && SUCCEEDED(op.setpoints->SetpointIndex(Bstr(name), &index)))
            instance.ModifyMethod(index, Variant(value), -1, -1);
    };
    switch (command) {
    case 1010:
        instance.PutControlState(ACQ_Standby);
        break;
    case 1011:
        instance.PutControlState(ACQ_Off);
        break;
    case 1014:
        instance.PutCalibrateSolution(Calibrate_B);
        break;
    case 1015:
        instance.PutCalibrateSolution(Calibrate_None);
        everySegment("CDS", 0);
        everySegment("DivertValve", 1);
        break;
    case 1016:
        instance.PutLCStreamToMS(1);
        break;
    case 1017:
        instance.PutLCStreamToMS(0);
        break;
    case 1018:
        instance.PutControlState(ACQ_Vent);
        break;
    case 1019:
        instance.PutControlState(ACQ_PumpDown);
        break;
    case 1020:
        instance.PutAPPIUVOn(1);
        break;
    case 1021:
        instance.PutAPPIUVOn(0);
        break;
    case 1022:
        instance.PutInstrumentIonSource(InstrumentIonSource_Unknown);
        break;
    case 1026:
        // The calibrant line to the source; the calibrant selection stays.
        everySegment("CDS", 2);
        everySegment("DivertValve", 0);
        break;
    case 1029:
        instance.PutControlState(ACQ_Operate);
        break;
    default:
        break;
    }
    return S_OK;
}

HRESULT verifySetpoints(Operation& op, const Variant* first, Variant* second, int32_t* returnCode) {
    CTraceScope scope(2, "CMarrowick::VerifySetpoints");
    const CDataInstance& instance = op.instance;
    *returnCode = kSetpointsNotVerified;
    ComPtr<IQvlMSSetpoints> setpoints;
    IUnknown* object = objectOf(first);
    if (!object || FAILED(ComPtr<IUnknown>(object).queryInterface(setpoints)))
        return E_POINTER;
    Variant sprayChamber;
    HRESULT hr = readCallerSetpoint(*setpoints, "SprayChamType", &sprayChamber);
    const bool verified =
        SUCCEEDED(hr) && sprayChamber.vt() == VT_I2 &&
        CDataInstance::GetFWSprayChamType(sprayChamber.iVal()) == instance.IonSourceType();
    if (!verified) {
        scope.TracePrint("ACQO_VerifySetpoints is not valid");
        putMessage(instance, kMessageSetpointsInvalid, second);
        return hr;
    }
    scope.TracePrint("ACQO_VerifySetpoints  spraychambertype is verified");
    *returnCode = 0;
    Variant fastPolarity;
    hr = readCallerSetpoint(*setpoints, "FastPolarityEnabled", &fastPolarity);
    if (SUCCEEDED(hr) && (instance.TuneFastPolarity() != 0) != isNonZeroSetpoint(fastPolarity)) {
        *returnCode = kSetpointsNotVerified;
        scope.TracePrint("ACQO_VerifySetpoints fast polarity b/w method and instrument status "
                         "mismatch");
        putMessage(instance, kMessageFastPolarityMismatch, second);
    }
    return hr;
}

} // namespace

HRESULT CMarrowick::Abort() {
    CTraceScope scope(2, "CMarrowick::Abort");
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->Abort() : E_UNEXPECTED;
}

HRESULT CMarrowick::Reserved9() {
    return S_OK;
}

HRESULT CMarrowick::Reserved10(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return S_OK;
}
