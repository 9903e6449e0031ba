// The method and setpoint object: construction, its own members, data access
// and the forwarders to the configuration server (see CQvlMSSp.h; the
// setpoint values and notifications are in CQvlMSSpValues.cpp, the segment
// operations, signals and method copy in CQvlMSSpSegments.cpp).
#include "CQvlMSSp.h"

#include <cstdio>

#include "CTraceScope.h"
#include "QvlMSConfig.h"
#include "SystemInfo.h"
#include "asciiText.h"
#include "classRegistry.h"

namespace {

// Trace levels of the object's scopes.
constexpr int32_t kDataAccessLevel = 1;

// Roles in the order construction reads them after role 0.
constexpr int32_t kLaterRoles[] = {kRoleAcquisitionPolarityCompanion,
                                   kRoleAcquisitionPolaritySwitch, kRoleTunePolaritySwitch,
                                   kRoleTunePolarity, kRoleTuneFileSkipped};

// The instrument technique of the Q-TOF models, and the object type and
// model the data access answers for it and for the TOF models.
constexpr const char* kQtofTechnique = "ZIRI";
constexpr double kQtofObjectType = 191.0;
constexpr double kTofObjectType = 176.0;
constexpr const char* kQtofModel = "R4801A";
constexpr const char* kTofModel = "R4701A";

bool isDirtyLocation(const std::string& upper) {
    return upper == "ACTUAL.NDR[ISSETPOINTDIRTY]" ||
           upper == "REG[ACTUAL].OBJ[1].NDR[ISSETPOINTDIRTY]" || upper == "ACTUAL.NDR[ISDIRTY]" ||
           upper == "REG[ACTUAL].OBJ[1].NDR[ISDIRTY]";
}

bool isModelLocation(const std::string& upper) {
    return upper == "OBJTYPE" || upper == "CONFIGURATION.NDR[COMPONENTMODEL]" ||
           upper == "REG[CONFIGURATION].OBJ[1].NDR[COMPONENTMODEL]";
}

// "word major.minor.build"; false when the text is not of that form.
bool parseVersion(const std::string& text, std::array<int32_t, 3>* version) {
    int major = 0, minor = 0, build = 0;
    if (std::sscanf(text.c_str(), "%*s%d.%d.%d", &major, &minor, &build) != 3)
        return false;
    *version = {major, minor, build};
    return true;
}

// A question the method object has no answer for: its result stays as it is.
template <class Result>
HRESULT noAnswer(const char* member, Result* result) {
    CTraceScope scope(kDataAccessLevel, member);
    return result ? S_OK : E_POINTER;
}

} // namespace

ComModule& CQvlMSSp::comModule() {
    static ComModule module;
    return module;
}

template <>
IQvlMSSetpoints* CQvlMSSp::configuration<IQvlMSSetpoints>() const {
    return setpoints_.get();
}
template <>
IQvlMSActuals* CQvlMSSp::configuration<IQvlMSActuals>() const {
    return actuals_.get();
}
template <>
IQvlMSCalibrations* CQvlMSSp::configuration<IQvlMSCalibrations>() const {
    return calibrations_.get();
}
template <>
IQvlMSGeneral* CQvlMSSp::configuration<IQvlMSGeneral>() const {
    return general_.get();
}
template <>
IQvlMSSignals* CQvlMSSp::configuration<IQvlMSSignals>() const {
    return signals_.get();
}
template <>
IQvlMSDataDependentExperiments* CQvlMSSp::configuration<IQvlMSDataDependentExperiments>() const {
    return dataDependent_.get();
}

CQvlMSSp::CQvlMSSp() : notifySink_(static_cast<IQvlMSSp&>(*this), objectLock()) {
    CTraceScope scope(kWrapperLevel, "CQvlMSSp::CQvlMSSp");
    const HRESULT created = createInstance(CLSID_QvlMSConfig, general_, CLSCTX_LOCAL_SERVER);
    const bool complete = SUCCEEDED(created) && SUCCEEDED(general_.queryInterface(calibrations_)) &&
                          SUCCEEDED(general_.queryInterface(actuals_)) &&
                          SUCCEEDED(general_.queryInterface(setpoints_)) &&
                          SUCCEEDED(general_.queryInterface(signals_)) &&
                          SUCCEEDED(general_.queryInterface(dataDependent_));
    scope.TracePrint("CQvlMsSp: CoCreateInstance - CLSID_QvlMSConfig hr=%d", created);

    acquisition_ = std::make_unique<CQvlMSMethod>(general_.get(), kMethodAcquisition, true);
    tune_ = std::make_unique<CQvlMSMethod>(general_.get(), kMethodTune, false);
    calibration_ = std::make_unique<CQvlMSMethod>(calibrations_.get());

    if (complete) {
        Bstr version;
        if (SUCCEEDED(general_->ConfigurationVersion(&version))) {
            parseVersion(version.str(), &version_);
            int32_t index = -1;
            if (SUCCEEDED(setpoints_->SpecialSetpointIndex(kRoleAcquisitionPolarity, &index)))
                specialIndexes_[kRoleAcquisitionPolarity] = index;
        }
    }
    if (setpoints_) {
        for (const int32_t role : kLaterRoles) {
            int32_t index = -1;
            if (SUCCEEDED(setpoints_->SpecialSetpointIndex(role, &index)))
                specialIndexes_[static_cast<size_t>(role)] = index;
        }
    }
}

CQvlMSSp::~CQvlMSSp() {
    CTraceScope scope(kWrapperLevel, "CQvlMSSp::~CQvlMSSp");
    acquisition_.reset();
    calibration_.reset();
    tune_.reset();
    signals_.reset();
    setpoints_.reset();
    actuals_.reset();
    calibrations_.reset();
    general_.reset();
    dataDependent_.reset();
    // The connected sinks go with the connection point, after the data lock.
}

// ---- the class's own operations

HRESULT CQvlMSSp::PutDDEStructureValues(const Bstr&, const Variant&) {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::PutDDEStructureValues");
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(S_OK));
    return S_OK;
}

HRESULT CQvlMSSp::ParameterIndexFromName(const Bstr& name, int32_t* index) {
    CTraceScope scope(kWrapperLevel, "CQvlMSSp::ParameterIndexFromName");
    if (!index)
        return E_NOTIMPL;
    CriticalSectionLock lock(dataLock_);
    return acquisition_->ParameterIndexFromName(name, index);
}

HRESULT CQvlMSSp::InterfaceSupportsErrorInfo(REFIID iid) {
    CTraceScope scope(kWrapperLevel, "CQvlMSSp::InterfaceSupportsErrorInfo");
    return iid == IQvlMSSp::iid ? S_OK : S_FALSE;
}

// ---- forwarders: the result pointer and the configuration interface are
// checked before the configuration server is called; its answer is passed back.

#define PENDROWE_DEFINE_FORWARDER(Itf, Member, params, args, result)                               \
    HRESULT CQvlMSSp::Member params {                                                              \
        CTraceScope scope(kWrapperLevel, "CQvlMSSp::" #Member);                                    \
        Itf* const target = configuration<Itf>();                                                  \
        if (!(result) || !target)                                                                  \
            return E_POINTER;                                                                      \
        return target->Member args;                                                                \
    }
PENDROWE_FORWARDED_MEMBERS(PENDROWE_DEFINE_FORWARDER)
#undef PENDROWE_DEFINE_FORWARDER

HRESULT CQvlMSSp::ApplyMSOption() {
    CTraceScope scope(kWrapperLevel, "CQvlMSSp::ApplyMSOption");
    return general_ ? general_->ApplyMSOption() : E_POINTER;
}

// ---- IQvlMSSetpoints

HRESULT CQvlMSSp::NumberOfTimeSegments(int32_t* count) {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::NumberOfTimeSegments");
    if (!count)
        return E_POINTER;
    CriticalSectionLock lock(dataLock_);
    *count = acquisition_->GetNumberOfTimeSegments();
    return S_OK;
}

HRESULT CQvlMSSp::NumberOfScanSegments(int32_t ts, int32_t* count) {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::NumberOfScanSegments");
    if (!count)
        return E_POINTER;
    CriticalSectionLock lock(dataLock_);
    return acquisition_->GetNumberOfScanSegments(ts, count);
}

// The current time segment is the driver's to answer.
HRESULT CQvlMSSp::GetCurrentTimeSegment(int32_t*) {
    return E_NOTIMPL;
}
HRESULT CQvlMSSp::SetpointReserved23(int32_t, Variant* value) {
    return value ? E_NOTIMPL : E_POINTER;
}
HRESULT CQvlMSSp::SetpointReserved43(int32_t, Variant* value) {
    return value ? E_NOTIMPL : E_POINTER;
}

// ---- IQvlMSActuals

HRESULT CQvlMSSp::ActualReserved13(int32_t, int32_t, Variant*) {
    return E_NOTIMPL;
}

// ---- IQvlMSCalibrations

HRESULT CQvlMSSp::GetCalibrationValue(int32_t index, int32_t polarity, Variant* value) {
    CTraceScope scope(kValueLevel, "CQvlMSSp::GetCalibrationValue");
    if (!value || !calibration_)
        return E_POINTER;
    CriticalSectionLock lock(dataLock_);
    return calibration_->GetValue(index, 0, polarity ? 1 : 0, value);
}

HRESULT CQvlMSSp::PutCalibrationValue(int32_t index, int32_t polarity, const Variant& value) {
    CTraceScope scope(kValueLevel, "CQvlMSSp::PutCalibrationValue");
    if (!calibration_)
        return E_POINTER;
    HRESULT hr = S_OK;
    {
        CriticalSectionLock lock(dataLock_);
        hr = calibration_->PutValue(index, 0, polarity ? 1 : 0, value, kStoreCalibration, nullptr,
                                    false);
    }
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

// The driver answers the calibration coefficients.
HRESULT CQvlMSSp::GetCalibrationCoefficients(int32_t, IUnknown** calculator) {
    return calculator ? E_NOTIMPL : E_POINTER;
}
HRESULT CQvlMSSp::PutCalibrationCoefficients(int32_t, IUnknown*) {
    return E_NOTIMPL;
}

// ---- IQvlMSGeneral

HRESULT CQvlMSSp::IsConfigurationChanged(VARIANT_BOOL* changed) {
    CTraceScope scope(kWrapperLevel, "CQvlMSSp::IsConfigurationChanged");
    return changed ? S_FALSE : E_POINTER;
}

HRESULT CQvlMSSp::CopyTuneValuesToFPSBanks() {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::CopyTuneValuesToFPSBanks");
    CriticalSectionLock lock(dataLock_);
    return tune_->CopyTuneValuesToFPSBanks();
}

// ---- IQvlMSDateTime: the method keeps no date; both members only answer.

HRESULT CQvlMSSp::GetDateAndTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                 int32_t* minute, int32_t* second) {
    CTraceScope scope(kWrapperLevel, "CQvlMSSp::GetDateAndTime");
    if (!year || !month || !day || !hour || !minute || !second)
        return E_POINTER;
    return S_OK;
}

HRESULT CQvlMSSp::PutDateAndTime(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    CTraceScope scope(kWrapperLevel, "CQvlMSSp::PutDateAndTime");
    { CriticalSectionLock lock(dataLock_); }
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(S_OK));
    return S_OK;
}

// ---- IQvlMSDataDependentExperiments

HRESULT CQvlMSSp::NumberOfDDESegments(int32_t* count) {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::NumberOfDDESegments");
    if (!count)
        return E_POINTER;
    CriticalSectionLock lock(dataLock_);
    *count = acquisition_->GetNumberOfDDESegments();
    return S_OK;
}

HRESULT CQvlMSSp::GetStartDDESegment(int32_t, double*) {
    return E_NOTIMPL;
}
HRESULT CQvlMSSp::DDEReserved13(int32_t, int32_t, Variant*) {
    return E_NOTIMPL;
}
HRESULT CQvlMSSp::DDEReserved14(int32_t) {
    return E_NOTIMPL;
}
HRESULT CQvlMSSp::DDEReserved15(int32_t) {
    return E_NOTIMPL;
}
HRESULT CQvlMSSp::DDEReserved19(int32_t, int32_t, Variant* value) {
    return value ? E_NOTIMPL : E_POINTER;
}

HRESULT CQvlMSSp::get_DDEValues(int32_t segment, int32_t index, Variant* value) {
    CTraceScope scope(kValueLevel, "CQvlMSSp::GetDDEValues");
    if (!value)
        return E_POINTER;
    CriticalSectionLock lock(dataLock_);
    return acquisition_->GetDDEValue(segment, index, value);
}

// ---- IPersistStorage

HRESULT CQvlMSSp::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_QvlMSSp;
    return S_OK;
}

// ---- IBrolDataAccess

HRESULT CQvlMSSp::answerModel(CTraceScope& scope, const std::string& location, Variant* value) {
    ComPtr<IBrolSystemInfo> systemInfo;
    HRESULT hr = createInstance(CLSID_SystemInfo, systemInfo, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) {
        scope.TracePrint("pISystemServices::hr = 0x%x", static_cast<unsigned>(hr));
        return hr;
    }
    Bstr technique;
    hr = systemInfo->GetItem(kSystemInfoInstrumentType, &technique);
    scope.TracePrint("GetMSTechnique::hr = 0x%x", static_cast<unsigned>(hr));
    if (FAILED(hr))
        return hr;
    const bool qtof = equalsIgnoringAsciiCase(technique.str(), kQtofTechnique);
    scope.TracePrint(qtof ? "ZIRI" : "TOF");
    if (location == "OBJTYPE") {
        *value = Variant(qtof ? kQtofObjectType : kTofObjectType);
        scope.TracePrint("%f", value->dblVal());
    } else {
        *value = Variant(qtof ? kQtofModel : kTofModel);
        scope.TracePrint("%s", value->bstrVal().c_str());
    }
    return S_OK;
}

HRESULT CQvlMSSp::Get(const Bstr& location, int32_t, Variant* value) {
    CTraceScope scope(kDataAccessLevel, "CQvlMSSp::Get");
    if (!value)
        return E_POINTER;
    const std::string upper = upperAscii(location.str());
    scope.TracePrint("Location = %s", upper.c_str());
    if (isDirtyLocation(upper)) {
        CriticalSectionLock lock(dataLock_);
        const bool dirty =
            acquisition_->IsModified() || tune_->IsModified() || calibration_->IsModified();
        *value = Variant(dirty ? 1.0 : 0.0);
        return S_OK;
    }
    if (isModelLocation(upper))
        return answerModel(scope, upper, value);
    if (!general_)
        return E_POINTER;
    return general_->GetValueFromLocation(Bstr(upper), value);
}

HRESULT CQvlMSSp::Set(const Bstr&, int32_t, const Variant&) {
    CTraceScope scope(kDataAccessLevel, "CQvlMSSp::Set");
    return S_OK;
}

HRESULT CQvlMSSp::Add(const Bstr&, int32_t, const Bstr&, const Variant&) {
    CTraceScope scope(kDataAccessLevel, "CQvlMSSp::Add");
    return S_OK;
}

HRESULT CQvlMSSp::Delete(const Bstr&, int32_t) {
    CTraceScope scope(kDataAccessLevel, "CQvlMSSp::Delete");
    return S_OK;
}

HRESULT CQvlMSSp::LocKeywords(const Bstr&, Variant* keywords) {
    return noAnswer("CQvlMSSp::LocKeywords", keywords);
}

HRESULT CQvlMSSp::Formats(const Bstr&, Variant* formats) {
    return noAnswer("CQvlMSSp::Formats", formats);
}

HRESULT CQvlMSSp::SubStructureTypes(const Bstr&, Variant* types) {
    return noAnswer("CQvlMSSp::SubStructureTypes", types);
}

HRESULT CQvlMSSp::GetSubStructureType(const Bstr&, int32_t, Bstr* type) {
    return noAnswer("CQvlMSSp::GetSubStructureType", type);
}

HRESULT CQvlMSSp::GetSubStructureDescription(const Bstr&, Bstr* description) {
    return noAnswer("CQvlMSSp::GetSubStructureDescription", description);
}

// ---- IConnectionPointContainer

HRESULT CQvlMSSp::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    CTraceScope scope(kWrapperLevel, "CQvlMSSp::FindConnectionPoint");
    return findConnectionPoint(iid, point, notifySink_);
}
