// The instrument globals object (see clsTOFGlobals.h): creation and end, the
// interface variables, the road from the instrument manager to the driver,
// Init, the string constants and the direct firmware setpoint access.
#include "clsTOFGlobals.h"

#include <limits>

#include "BrolSignalBuffer.h"
#include "classRegistry.h"
#include "clsXMLReaderWriter.h"
#include "modStartup.h"
#include "quistrelBinding.h"
#include "tofGlobalsRules.h"
#include "tofGlobalsSupport.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

// The error a missing or incomplete direct access library raises at its first use.
constexpr int32_t kVbErrorFileNotFound = 53;

template <class I>
HRESULT handOut(const ComPtr<I>& held, I** out) {
    if (!out)
        return E_POINTER;
    *out = ComPtr<I>(held).detach();
    return S_OK;
}

// A query that the driver refuses is a type mismatch at that step.
template <class I>
ComPtr<I> queryOrMismatch(const ComPtr<IBrolDataAccess>& driver) {
    ComPtr<I> out;
    if (FAILED(driver.queryInterface(out)))
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    return out;
}

// The engine's answer for one device id, queried for the data-access interface
// (Nothing for an empty answer).
ComPtr<IBrolDataAccess> deviceAsDataAccess(IQvlDaskAcqEngine& engine, const char* deviceId) {
    Variant device;
    vbCheck(engine.GetDevice(Bstr(deviceId), &device));
    if (device.isEmpty())
        return {};
    if (device.vt() != VT_UNKNOWN && device.vt() != VT_DISPATCH)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    if (!device.punkVal())
        return {};
    return ComPtr<IUnknown>(device.punkVal()).as<IBrolDataAccess>();
}

} // namespace

ComModule& clsTOFGlobals::comModule() {
    return pallowin::comModule();
}

clsTOFGlobals::clsTOFGlobals() {
    pallowin::modStartup();
}

clsTOFGlobals::~clsTOFGlobals() {
    if (!directConnectionOpen_)
        return;
    if (const QuistrelFunctions* functions = quistrelBinding().functions())
        functions->CloseInstrumentConnection();
}

#define TOF_INTERFACE_VARIABLE(Name, Interface)                                                    \
    HRESULT clsTOFGlobals::get_##Name(Interface** value) {                                         \
        return handOut(Name##_, value);                                                            \
    }                                                                                              \
    HRESULT clsTOFGlobals::put_##Name(Interface* value) {                                          \
        Name##_ = ComPtr<Interface>(value);                                                        \
        return S_OK;                                                                               \
    }
TOF_INTERFACE_VARIABLE(IDriver, IBrolDataAccess)
TOF_INTERFACE_VARIABLE(IControl, IMSControl)
TOF_INTERFACE_VARIABLE(ISetpoints, IQvlMSSetpoints)
TOF_INTERFACE_VARIABLE(IActuals, IQvlMSActuals)
TOF_INTERFACE_VARIABLE(ISignals, IQvlMSSignals)
TOF_INTERFACE_VARIABLE(ICalibration, IQvlMSCalibrations)
TOF_INTERFACE_VARIABLE(ICDA, IBrolDataAccess)
TOF_INTERFACE_VARIABLE(IDriverESetpoint, IQvlMSDataDependentExperiments)
TOF_INTERFACE_VARIABLE(IGeneral, IQvlMSGeneral)
TOF_INTERFACE_VARIABLE(ITune, IQvlMSSTune)
#undef TOF_INTERFACE_VARIABLE

// --- The road to the driver ---

ComPtr<IQvlDaskAcqEngine> clsTOFGlobals::getInstrumentManagerObject() {
    TraceObj trace;
    trace.TR_ENTRY(1, "GetInstrumentManagerObject");
    // A new manager at every call; nothing of it is kept.
    ComPtr<IQvlInstrumentManager> manager;
    vbCheck(createInstance(CLSID_InstrumentManager, manager));
    ComPtr<IUnknown> answer;
    vbCheck(manager->GetEngine(Bstr(kAcquisitionEngineName), answer.put()));
    ComPtr<IQvlDaskAcqEngine> engine;
    if (answer)
        vbCheck(answer.queryInterface(engine));
    if (!engine)
        throw VbError(kVbErrorObjectNotSet, "The instrument manager has no acquisition engine",
                      "GetInstrumentManagerObject");
    return engine;
}

ComPtr<IBrolDataAccess> clsTOFGlobals::getIBrolDataAccessPointer() {
    TraceObj trace;
    trace.TR_ENTRY(1, "GetIBrolDataAccessPointer");
    try {
        const ComPtr<IQvlDaskAcqEngine> engine = getInstrumentManagerObject();
        if (!engine) {
            trace.TR_PRINT("p_objIM Is Nothing");
            return {};
        }
        // A Q-TOF driver first; an error of that lookup ends the search.
        ComPtr<IBrolDataAccess> found = deviceAsDataAccess(*engine, kQTofDeviceId);
        if (!found)
            found = deviceAsDataAccess(*engine, kTofDeviceId);
        if (!found)
            trace.TR_PRINT("pICDA Is Nothing (no TOF or ZIRI found)");
        return found;
    } catch (const VbError& e) {
        trace.TR_PRINT("Err.Description = " + e.description());
        return {};
    }
}

ComPtr<IBrolDataAccess> clsTOFGlobals::getDeviceDriverPointer() {
    const ComPtr<IBrolDataAccess> found = getIBrolDataAccessPointer();
    return found ? found.as<IBrolDataAccess>() : found;
}

void clsTOFGlobals::init() {
    TraceObj trace;
    trace.TR_ENTRY(9, "Init");
    xmlReader_ = makeComObject<clsXMLReaderWriter>();
    IDriver_ = getDeviceDriverPointer();
    if (!IDriver_) {
        trace.TR_PRINT("Error IDriver is Nothing");
        return;
    }
    // In this order; a refusal ends Init with what was stored before it kept.
    IControl_ = queryOrMismatch<IMSControl>(IDriver_);
    ISetpoints_ = queryOrMismatch<IQvlMSSetpoints>(IDriver_);
    IActuals_ = queryOrMismatch<IQvlMSActuals>(IDriver_);
    ISignals_ = queryOrMismatch<IQvlMSSignals>(IDriver_);
    ICalibration_ = queryOrMismatch<IQvlMSCalibrations>(IDriver_);
    ICDA_ = queryOrMismatch<IBrolDataAccess>(IDriver_);
    IDriverESetpoint_ = queryOrMismatch<IQvlMSDataDependentExperiments>(IDriver_);
    IGeneral_ = queryOrMismatch<IQvlMSGeneral>(IDriver_);
    ITune_ = queryOrMismatch<IQvlMSSTune>(IDriver_);
    if (!ISetpoints_) {
        trace.TR_PRINT("Error ISetpoints is Nothing");
        return;
    }
    populateSetpointAndActualIndexDecoders();
    overrideSwitch_ = overrideElement("UseRnDInstrComponentFlagOverrides");
    qtofOverride_ = overrideElement("RnDOverride_ThisInstrIsZIDA");
    tofOverride_ = overrideElement("RnDOverride_ThisInstrIsTOF");
}

void clsTOFGlobals::populateSetpointAndActualIndexDecoders() {
    TraceObj trace;
    trace.TR_ENTRY(1, "PopulateSetpointAndActualIndexDecoders");
    if (!ISetpoints_) {
        trace.TR_PRINT("Error ISetpoints is Nothing");
        return;
    }
    if (!IDriverESetpoint_) {
        trace.TR_PRINT("Error IDriverESetpoint is Nothing");
        return;
    }
    if (!IActuals_) {
        trace.TR_PRINT("Error Actuals is Nothing");
        return;
    }
    msOptionDecoder_ = tofGlobalsRules::msOptionDecoderTable();
    trace.TR_PRINT("After Setpoint and IActuals Conversion array Init");
}

std::string clsTOFGlobals::tunePreferencesPath() {
    const VbResult<std::string> folder = tuneFolder();
    if (!folder)
        throw folder.error();
    // The folder ends with a separator: the path holds two in a row, read as one.
    return folder.value() + "\\TunePreferences.xml";
}

bool clsTOFGlobals::overrideElement(const char* element) {
    if (!xmlReader_)
        xmlReader_ = makeComObject<clsXMLReaderWriter>();
    Bstr text;
    vbCheck(xmlReader_->GetValueByXMLPath(Bstr(tunePreferencesPath()), Bstr("TunePreferences"),
                                          Bstr(element), &text));
    return text.str() == "Yes";
}

HRESULT clsTOFGlobals::Init() {
    return vbCall([&] { init(); });
}

HRESULT clsTOFGlobals::GetInstrumentManagerObject(IQvlDaskAcqEngine** engine) {
    if (!engine)
        return E_POINTER;
    return vbCall([&] { *engine = getInstrumentManagerObject().detach(); });
}

HRESULT clsTOFGlobals::GetIBrolDataAccessPointer(IBrolDataAccess** driver) {
    if (!driver)
        return E_POINTER;
    *driver = getIBrolDataAccessPointer().detach();
    return S_OK;
}

HRESULT clsTOFGlobals::GetDeviceDriverPointer(IBrolDataAccess** driver) {
    if (!driver)
        return E_POINTER;
    *driver = getDeviceDriverPointer().detach();
    return S_OK;
}

HRESULT clsTOFGlobals::GetSignalBufferService(IUnknown** service) {
    if (!service)
        return E_POINTER;
    return vbCall([&] {
        const ComPtr<IQvlDaskAcqEngine> engine = getInstrumentManagerObject();
        Variant answer;
        vbCheck(engine->GetSignalBufferService(&answer));
        if (answer.vt() != VT_UNKNOWN && answer.vt() != VT_DISPATCH)
            throw VbError::fromNumber(kVbErrorTypeMismatch);
        ComPtr<IBrolSignalBuffer> buffer;
        vbCheck(ComPtr<IUnknown>(answer.punkVal()).queryInterface(buffer));
        *service = ComPtr<IUnknown>(buffer.get()).detach();
    });
}

HRESULT clsTOFGlobals::GetStringConstant(const Bstr& strConstantName, Bstr* text) {
    if (!text)
        return E_POINTER;
    *text = Bstr(tofGlobalsRules::stringConstant(strConstantName.str()));
    return S_OK;
}

// --- Direct firmware access ---

// The bound functions, the instance's connection opened unless it is.

const QuistrelFunctions& clsTOFGlobals::quistrel() {
    std::string reason;
    const QuistrelFunctions* functions = quistrelBinding().functions(&reason);
    if (!functions)
        throw VbError(kVbErrorFileNotFound,
                      "File not found: " + quistrelLibraryName() + ": " + reason, "clsTOFGlobals");
    // A failed open leaves the flag down: the call goes ahead all the same and
    // the next one tries to open again.
    if (!directConnectionOpen_ && functions->OpenInstrumentConnection() == 1)
        directConnectionOpen_ = true;
    return *functions;
}

double clsTOFGlobals::getSetpointValueDirectToFW(int32_t FWSPIdx) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetSetpointValueDirectToFW");
    const double value = quistrel().GetSetpointValue(FWSPIdx);
    trace.TR_PRINT("Returned from direct call: " + CStr(value));
    return value;
}

float clsTOFGlobals::setSetpointValueDirectToFW(int32_t FWSPIdx, float sNewValue) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SetSetpointValueDirectToFW");
    const double value = quistrel().SetSetpointValue(FWSPIdx, sNewValue);
    trace.TR_PRINT("Returned from direct call: " + CStr(value));
    return static_cast<float>(value);
}

float clsTOFGlobals::binarySearchForTargetAbDirectToFW(int32_t FWSPIdx, float minAb, float maxAb,
                                                       float speedUp, float resolution, float low,
                                                       float high, int32_t lowerToReduce,
                                                       float startNs, float endNs) {
    TraceObj trace;
    trace.TR_ENTRY(9, "BinarySearchForTargetAbDirectToFW");
    const QuistrelFunctions& functions = quistrel();
    if (!functions.BinarySearchForTargetAb) {
        trace.TR_PRINT("The direct library has no BinarySearchForTargetAb");
        return std::numeric_limits<float>::quiet_NaN();
    }
    const float value = functions.BinarySearchForTargetAb(
        FWSPIdx, minAb, maxAb, speedUp, resolution, low, high, lowerToReduce, startNs, endNs);
    trace.TR_PRINT("Returned from direct call: " + CStr(value));
    return value;
}

HRESULT clsTOFGlobals::GetSetpointValueDirectToFW(int32_t FWSPIdx, double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] { *value = getSetpointValueDirectToFW(FWSPIdx); });
}

HRESULT clsTOFGlobals::SetSetpointValueDirectToFW(int32_t FWSPIdx, float sNewValue, float* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] { *value = setSetpointValueDirectToFW(FWSPIdx, sNewValue); });
}
