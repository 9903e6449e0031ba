// The driver object's data access (IBrolDataAccess): Get answers the key
// table's locations from the data instance under its process-wide lock
// (g_csGlobal), so that no answer mixes two parameter blocks, and passes
// capability-table requests to the tables (capabilityTables.cpp), which run
// without that lock. Set writes the enabled flag, the boot host, the link
// address (a reconnection that may block its caller for up to 53 s) and the
// framework's object type; the seven other members do nothing. The data
// access reads the process's real data instance; with a test double in its
// place Get and Set answer E_UNEXPECTED.
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "BrolSignalBuffer.h"
#include "CTraceScope.h"
#include "cLocale.h"
#include "com/CMarrowick.h"
#include "com/dataAccessKeys.h"
#include "com/variantValues.h"
#include "configuration/Config_File.h"
#include "instance/CDataInstance.h"
#include "instance/clientWaits.h"
#include "prompt.h"

namespace {

// The fixed texts of the identity keys: this system's own.
constexpr const char* kComponentMake = "Q-TOF control stack";
constexpr const char* kComponentName = "Q-TOF control stack Q-TOF";
constexpr const char* kComponentDescription =
    "Q-TOF control stack Quadrupole - Time of Flight Mass Spectrometer Detector";
constexpr const char* kInstrumentTechnique = "Q-TOF control stack LC/MS";
// Only answered, never contacted.
constexpr const char* kGateway = "192.168.10.1";
constexpr const char* kObjectId = "{DECCA895-0688-4948-AC7F-AC54DFBD4A71}";

constexpr int32_t kSlicerReportingVersion = 4455; // above it the firmware reports the slicer
constexpr double kNoStopTimeMs = 1e20;
constexpr int32_t kQTofObjectType = 442;
constexpr int32_t kTofObjectType = 427;
constexpr int32_t kWordBaseAdcRate = 72; // setpoint: the sampling rate in GHz
constexpr int32_t kWordDualGainRatio = 110;
constexpr int32_t kWordPreampOffsetHighGain = 69;
constexpr int32_t kWordPreampOffsetLowGain = 112;

constexpr DWORD kLinkWaitMs = 50000;
constexpr DWORD kModelPauseMs = 3000;
constexpr int32_t kUnreachableMessage = 8714;
constexpr int32_t kUnreachablePriority = 900;
constexpr const char* kObjTypeLocation = "ObjType";

CDataInstance* realInstance(IDriverDataInstance* instance) {
    return dynamic_cast<CDataInstance*>(instance);
}

// The answer of one key, computed under the process-wide lock.
class KeyAnswer {
  public:
    KeyAnswer(CDataInstance& instance, const std::vector<uint32_t>* block)
        : instance_(instance), block_(block) {}

    double word(int32_t w) const {
        return block_ ? static_cast<double>(std::bit_cast<float>((*block_)[static_cast<size_t>(w)]))
                      : 0.0;
    }
    double readback(int32_t p) const { return word(kReadbackOffset + p); }
    bool haveBlock() const { return block_ != nullptr; }
    bool tof() const { return globalEnumMSInstumentType == 0; }
    bool slicerReported() const {
        return instance_.FirmwareVersionNumber() > kSlicerReportingVersion;
    }

    HRESULT answer(const DataKeyEntry& entry, Variant* value) const;

  private:
    CDataInstance& instance_;
    const std::vector<uint32_t>* block_;
};

Variant textOrEmpty(const std::string& text) {
    return text.empty() ? Variant() : Variant(text.c_str());
}

HRESULT KeyAnswer::answer(const DataKeyEntry& entry, Variant* value) const {
    const auto r8 = [&](double v) { *value = Variant(v); };
    const auto i4 = [&](int32_t v) { *value = Variant(v); };
    const auto text = [&](const std::string& v) { *value = Variant(v.c_str()); };
    const int32_t segment = entry.segment - 1;
    switch (entry.key) {
    case DataKey::RoughVac:
        r8(readback(e_roughVac) * (tof() ? kTofVacuumFactor : 1.0));
        break;
    case DataKey::HighVac:
        r8(readback(e_highVac) * (tof() ? kTofVacuumFactor : 1.0));
        break;
    case DataKey::GasTemp:
        r8(readback(e_gasTemp));
        break;
    case DataKey::Vapor:
        r8(readback(e_vaporizer));
        break;
    case DataKey::DryingGas:
        r8(readback(e_dryingGas));
        break;
    case DataKey::Nebulizer:
        r8(readback(e_nebPres));
        break;
    case DataKey::TofVacuum:
        r8(readback(e_octknee));
        break;
    case DataKey::CapCur:
        r8(readback(e_capCur));
        break;
    case DataKey::ChamberCurrent:
        r8(readback(e_chamCur));
        break;
    case DataKey::CoronaVol:
        r8(readback(e_coronaVol));
        break;
    case DataKey::LcStreamToMs:
        r8(readback(e_msstream_valve));
        break;
    case DataKey::Fragmentor:
        r8(std::fabs(word(e_fragment + segment)));
        break;
    case DataKey::Skimmer:
        r8(std::fabs(word(e_skim1 + segment)));
        break;
    case DataKey::OctRfv:
        r8(std::fabs(word(e_octpeak + segment)));
        break;
    case DataKey::Capillary:
        r8(std::fabs(word(e_esCap + segment)));
        break;
    case DataKey::Corona:
        r8(std::fabs(word(e_coronaCur + segment)));
        break;
    case DataKey::SlicerPosition:
        r8(slicerReported() ? readback(e_slicerIndex) : 0.0);
        break;
    case DataKey::RunTime:
        r8(haveBlock() ? readback(e_runRetentionTime) : 1.0);
        break;
    case DataKey::RunState:
        i4(instance_.States().get_RunState());
        break;
    case DataKey::NotReadyState:
        *value = Variant(static_cast<int16_t>(instance_.States().IsNotReadyExcept(0) ? -1 : 0));
        break;
    case DataKey::RawDataState:
        i4(instance_.States().get_RawdataState());
        break;
    case DataKey::NotReadyTextLong:
        *value = Variant(instance_.HighestPriorityErrorStrings(0));
        break;
    case DataKey::NotReadyTextShort:
        *value = Variant(instance_.HighestPriorityErrorStrings(1));
        break;
    case DataKey::ErrorState:
        *value = Variant(static_cast<int16_t>(instance_.ErrorStateFlag() ? -1 : 0));
        break;
    case DataKey::ControlState:
        i4(instance_.States().get_ControlState());
        break;
    case DataKey::RefMassIonsFound:
        i4(instance_.ReferenceMassState());
        break;
    case DataKey::IonSource:
        i4(instance_.IonSourceType());
        break;
    case DataKey::CalibrateSolution:
        r8(readback(e_cds_valve));
        break;
    case DataKey::FirmwareVersion:
        if (!haveBlock())
            text(instance_.ConfiguredFirmwareVersion());
        else if (readback(e_parm_version) == 0.0)
            text("Unknown");
        else
            text(cFormat("%.3f", readback(e_parm_version)));
        break;
    case DataKey::ComponentModel:
        *value = textOrEmpty(instance_.ModelName().str());
        break;
    case DataKey::ComponentName:
        text(kComponentName);
        break;
    case DataKey::ComponentSerialNumber:
        *value = Variant(instance_.SerialNumber());
        break;
    case DataKey::ComponentMake:
        text(kComponentMake);
        break;
    case DataKey::ComponentBarcode:
        text("111");
        break;
    case DataKey::ComponentType:
        text(std::string(kComponentMake) + " " + instance_.ModelName().str() + " " +
             (tof() ? "Time Of Flight Detector" : "Quadrupole - Time Of Flight Detector"));
        break;
    case DataKey::ComponentDescription:
        text(kComponentDescription);
        break;
    case DataKey::InstrumentTechnique:
        text(kInstrumentTechnique);
        break;
    case DataKey::InstrumentName:
        text("Dummy Name");
        break;
    case DataKey::CoreInstrumentName: {
        // The settings file's "InstrumentName", else the configured model.
        char name[MAX_PATH];
        text(g_ConfigFile.GetValue("InstrumentName", name, sizeof name)
                 ? std::string(name)
                 : instance_.ModelName().str());
        break;
    }
    case DataKey::TuneFileNotice:
        text(instance_.TuneFileNotice());
        break;
    case DataKey::BootpHost:
        *value = textOrEmpty(instance_.BootHost().str());
        break;
    case DataKey::HardwareAddress:
        text("1010");
        break;
    case DataKey::LinkAddress:
        *value = textOrEmpty(instance_.LinkAddress());
        break;
    case DataKey::SubnetMask:
        text("255.255.255.0");
        break;
    case DataKey::Gateway:
        text(kGateway);
        break;
    case DataKey::BootpComment:
        text("Comment for Bootp");
        break;
    case DataKey::ObjectId:
        text(kObjectId);
        break;
    case DataKey::ComponentOrdinal:
    case DataKey::PhysicalFlag:
        r8(1.0);
        break;
    case DataKey::ObjectType:
        i4(tof() ? kTofObjectType : kQTofObjectType);
        break;
    case DataKey::ObjectRevision:
        i4(1);
        break;
    case DataKey::IsSetpointDirty:
        r8(1.0); // the clean case is the method object's (Get)
        break;
    case DataKey::SpectralDeviceId:
    case DataKey::SpectralProfileId:
    case DataKey::SpectralCentroidId: {
        uint64_t cookie = 0;
        if (!instance_.SignalBufferDeviceCookie(&cookie)) {
            i4(0);
            return E_FAIL;
        }
        if (entry.key == DataKey::SpectralProfileId)
            i4(kProfileStream);
        else if (entry.key == DataKey::SpectralCentroidId)
            i4(kCentroidStream);
        else if (cookie <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            i4(static_cast<int32_t>(cookie));
        else
            *value = Variant::fromUInt(VT_UI8, cookie); // a cookie wider than 32 bits
        break;
    }
    case DataKey::ComponentOptions:
    case DataKey::ChannelName:
        text("");
        break;
    case DataKey::ConfigurationDirty:
        i4(instance_.ConfigurationDirty() ? 1 : 0);
        break;
    case DataKey::IonPolarity:
        r8(readback(e_ion_polarity));
        break;
    case DataKey::AppiUvLampOn:
        i4(static_cast<int32_t>(readback(e_parm_appiLamp)));
        break;
    case DataKey::InstrumentState1: {
        Bstr description;
        instance_.GetMassRangeDescription(&description);
        *value = Variant(description);
        break;
    }
    case DataKey::InstrumentState2: {
        Bstr description;
        instance_.GetDigitizerModeDescription(&description);
        *value = Variant(description);
        break;
    }
    case DataKey::InstrumentState3:
        if (!slicerReported())
            text("");
        else if (!haveBlock())
            text("?");
        else
            text(cFormat("Slicer:%1d", static_cast<int>(readback(e_slicerIndex))));
        break;
    case DataKey::BaseAdcInterval: {
        // A rate of 0 (no block yet, or an unset word) answers the no-block value.
        const double rate = word(kWordBaseAdcRate);
        r8(rate == 0.0 ? 1.0 : 1.0 / rate);
        break;
    }
    case DataKey::DualGainRatio:
        r8(word(kWordDualGainRatio));
        break;
    case DataKey::MsProcessingMode:
        i4(instance_.GetDigitizerModeDescription(nullptr));
        break;
    case DataKey::PreampOffsetHighGain:
        r8(word(kWordPreampOffsetHighGain));
        break;
    case DataKey::PreampOffsetLowGain:
        r8(word(kWordPreampOffsetLowGain));
        break;
    case DataKey::TuneMassRangeMin:
    case DataKey::TuneMassRangeMax: {
        double minimum = 20.0;
        double maximum = 3200.0;
        if (FAILED(instance_.GetTuneMassRange(&minimum, &maximum))) {
            minimum = 20.0;
            maximum = 3200.0;
        }
        r8(entry.key == DataKey::TuneMassRangeMin ? minimum : maximum);
        break;
    }
    case DataKey::NominalMassResolution:
        r8(instance_.GetNominalMassResolution());
        break;
    case DataKey::FastPolaritySwitch: {
        const int32_t on = instance_.ViewContext() == 1 ? instance_.TuneFastPolarity()
                                                        : instance_.AcquisitionFastPolarity();
        i4(on != 0 ? 1 : 0);
        break;
    }
    case DataKey::StopTime: {
        const double ms = instance_.StopTimeMs();
        r8(ms > kNoStopTimeMs ? std::numeric_limits<double>::max() : ms / 60000.0);
        break;
    }
    case DataKey::Enabled:
        break; // written only
    }
    return S_OK;
}

void traceResult(CTraceScope& scope, const Variant& value) {
    switch (value.vt()) {
    case VT_I2:
        scope.TracePrint("Result=%d", value.iVal());
        break;
    case VT_I4:
        scope.TracePrint("Result=%ld", static_cast<long>(value.lVal()));
        break;
    case VT_R8:
        scope.TracePrint("Result=%g", value.dblVal());
        break;
    case VT_BSTR:
        scope.TracePrint("Result=%s", value.bstrVal().c_str());
        break;
    case VT_BOOL:
        scope.TracePrint("Result=%s", value.boolVal() != VARIANT_FALSE ? "TRUE" : "FALSE");
        break;
    case VT_EMPTY:
        scope.TracePrint("Result=Empty");
        break;
    default:
        scope.TracePrint("Result=Unknowm");
        break;
    }
}

} // namespace

HRESULT CMarrowick::Get(const Bstr& location, int32_t element, Variant* value) {
    CTraceScope scope(5, "CMarrowick::Get");
    if (!value)
        return E_POINTER;
    if (location.str().empty())
        return E_INVALIDARG;
    value->clear();
    scope.TracePrint("Location = %s", location.c_str());
    CDataInstance* instance = realInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    const std::string normalized = normalizeDataLocation(location.str());
    if (const DataKeyEntry* entry = findDataKey(normalized)) {
        HRESULT hr = S_OK;
        {
            CriticalSectionLock lock(g_csGlobal);
            if (entry->key == DataKey::IsSetpointDirty && !instance->SetpointsDirty()) {
                // The method object answers from its own state, with the caller's text.
                ComPtr<IBrolDataAccess> method;
                hr = m_pSp ? m_pSp.queryInterface(method) : E_POINTER;
                if (SUCCEEDED(hr))
                    hr = method->Get(location, element, value);
            } else {
                hr = KeyAnswer(*instance, instance->LatestParameterBlock()).answer(*entry, value);
            }
        }
        traceResult(scope, *value);
        return hr;
    }
    CapabilityRequest request;
    switch (parseCapabilityRequest(normalized, &request)) {
    case CapabilitySelector::NotATable:
        return S_OK;
    case CapabilitySelector::Malformed:
        scope.TracePrint("*********BrolDataAccess::Get %s", normalized.c_str());
        return E_FAIL;
    case CapabilitySelector::Request:
        break;
    }
    return request.table == CapabilityTable::ActualCap
               ? GetActualCap(request.row, request.column, value)
               : GetMSOptimCap(request.row, request.column, value);
}

HRESULT CMarrowick::Set(const Bstr& location, int32_t, const Variant& value) {
    CTraceScope scope(5, "CMarrowick::Set");
    CDataInstance* instance = realInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    if (location.str() == kObjTypeLocation) {
        Variant textValue;
        if (SUCCEEDED(Variant::changeType(textValue, value, VT_BSTR)))
            instance->PutObjType(textValue.bstrVal());
        else
            instance->PutObjType(Bstr(""));
        return S_OK;
    }
    const DataKeyEntry* entry = findWritableDataKey(normalizeDataLocation(location.str()));
    if (!entry)
        return S_OK;
    switch (entry->key) {
    case DataKey::Enabled: {
        bool flag = false;
        if (!numericFlag(value, &flag))
            return S_OK;
        if (instance->ExchangeEnabled(flag) != flag)
            BrolNotifyMSEnabled(flag ? 1 : 0);
        return S_OK;
    }
    case DataKey::BootpHost:
        if (value.vt() == VT_BSTR && instance->ReplaceBootHost(value.bstrVal()))
            instance->SetConfigurationDirty();
        return S_OK;
    case DataKey::LinkAddress:
        if (value.vt() != VT_BSTR)
            return S_OK;
        return SetLinkAddress(*instance, value.bstrVal());
    default:
        return S_OK;
    }
}

// The members of a store that adds, deletes and describes its values: the
// driver is none, so each only traces that it was called.
HRESULT CMarrowick::Add(const Bstr&, int32_t, const Bstr&, const Variant&) {
    CTraceScope scope(5, "MSMODELCLASS_DEVICEDRIVER::Add");
    return S_OK;
}

HRESULT CMarrowick::Delete(const Bstr&, int32_t) {
    CTraceScope scope(5, "MSMODELCLASS_DEVICEDRIVER::Delete");
    return S_OK;
}

HRESULT CMarrowick::LocKeywords(const Bstr&, Variant*) {
    CTraceScope scope(5, "MSMODELCLASS_DEVICEDRIVER::LocKeywords");
    return S_OK;
}

HRESULT CMarrowick::Formats(const Bstr&, Variant*) {
    CTraceScope scope(5, "MSMODELCLASS_DEVICEDRIVER::Formats");
    return S_OK;
}

HRESULT CMarrowick::SubStructureTypes(const Bstr&, Variant*) {
    CTraceScope scope(5, "MSMODELCLASS_DEVICEDRIVER::SubStructureTypes");
    return S_OK;
}

HRESULT CMarrowick::GetSubStructureType(const Bstr&, int32_t, Bstr*) {
    CTraceScope scope(5, "MSMODELCLASS_DEVICEDRIVER::GetSubStructureType");
    return S_OK;
}

HRESULT CMarrowick::GetSubStructureDescription(const Bstr&, Bstr*) {
    CTraceScope scope(5, "MSMODELCLASS_DEVICEDRIVER::GetSubStructureDescription");
    return S_OK;
}

HRESULT CMarrowick::SetLinkAddress(CDataInstance& instance, const Bstr& address) {
    CTraceScope scope(5, "CMarrowick::SetLinkAddress");
    // 1-3.
    if (instance.ReplaceLinkAddress(address.str()))
        instance.SetConfigurationDirty();
    g_ConfigFile.SetValue("Host", address.c_str());
    if (instance.ConfigurationDirty())
        instance.ResetConnectedEvent();
    // 4, 5.
    const bool wasUp = instance.LinkUp();
    HRESULT hr = instance.ReloadTuneFile();
    if (FAILED(hr)) {
        scope.TracePrint("ReloadTuneFile hr=0x%x", static_cast<unsigned>(hr));
        return hr;
    }
    if (wasUp && instance.ModelError())
        instance.UpdateMSFlavors(instance.FirmwareVersionNumber(), 0);
    // 6-8.
    const bool connected = instance.WaitForMSOptions(scaledWaitMs(kLinkWaitMs));
    const auto learned = [&] {
        g_ConfigFile.SetValue("Model", instance.ModelName().c_str());
        return instance.ModelError() ? E_FAIL : S_OK;
    };
    if (connected) {
        const HRESULT result = learned();
        std::this_thread::sleep_for(std::chrono::milliseconds(scaledWaitMs(kModelPauseMs)));
        instance.GoOffline();
        return result;
    }
    instance.GoOffline();
    if (instance.LinkUp())
        return learned();
    const MessageCatalogue* messages = instance.MessageModule();
    const std::string text = messages ? messages->textOrFallback(kUnreachableMessage)
                                      : messageCatalogue().textOrFallback(kUnreachableMessage);
    showPrompt(text, "Device Error", PromptButtons::Ok, PromptIcon::Error);
    instance.ReportErrorById(kUnreachableMessage);
    instance.AddErrorString(kUnreachableMessage, kUnreachablePriority, 1, Bstr());
    return E_FAIL;
}

HRESULT CMarrowick::DataAccessGet(const Bstr& location, int32_t element, Variant* value) {
    return Get(location, element, value);
}
