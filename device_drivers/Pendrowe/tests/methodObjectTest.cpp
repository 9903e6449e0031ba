// The method and setpoint object through its interfaces, created from the
// class registry as the driver creates it, over the configuration server
// with the small configuration: registration and interface identity,
// construction (the configuration's interfaces, special indexes, version),
// every forwarded slot, the fixed answers, the members answered from the
// methods, data access, and an object whose configuration server is missing.
#include <gtest/gtest.h>

#include "CMSSignalObject.h"
#include "CQvlMSSp.h"
#include "Pendrowe.h"
#include "SystemInfo.h"
#include "pendroweTestSupport.h"
#include "traceLibrary.h"

namespace {

// Configuration servers that record the roles asked, answer no data-dependent
// interface, or record the locations asked.
class RolesRecorded : public RecordingConfig {
  public:
    using RecordingConfig::RecordingConfig;
    HRESULT SpecialSetpointIndex(int32_t role, int32_t* index) override {
        record("role " + std::to_string(role));
        return CQvlMSConfig::SpecialSetpointIndex(role, index);
    }
};

class WithoutDataDependent : public RecordingConfig {
  public:
    using RecordingConfig::RecordingConfig;
    using Interfaces =
        ComInterfaces<ComInterface<IQvlMSGeneral>, ComInterface<IDispatch, IQvlMSGeneral>,
                      ComInterface<IQvlMSCalibrations>, ComInterface<IQvlMSActuals>,
                      ComInterface<IQvlMSSetpoints>, ComInterface<IQvlMSSignals>>;
};

class LocationsRecorded : public RecordingConfig {
  public:
    using RecordingConfig::RecordingConfig;
    HRESULT GetValueFromLocation(const Bstr& location, Variant* value) override {
        record(location.str());
        return CQvlMSConfig::GetValueFromLocation(location, value);
    }
};

class MethodObject : public SmallConfigurationTest {
  protected:
    static CQvlMSSp& object(const ComPtr<IQvlMSSp>& sp) {
        return *static_cast<CQvlMSSp*>(sp.get());
    }
};

// ---- registration and identity

TEST_F(MethodObject, BothProgIdsResolveToTheClass) {
    for (const char* progId : {"Pendrowe.QvlMSSp.1", "Pendrowe.QvlMSSp", "pendrowe.qvlmssp"}) {
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
        EXPECT_EQ(clsid, CLSID_QvlMSSp) << progId;
    }
    EXPECT_EQ(ClassRegistry::instance().currentVersion("Pendrowe.QvlMSSp"), "Pendrowe.QvlMSSp.1");
    const std::optional<ClassInfo> info = ClassRegistry::instance().info(CLSID_QvlMSSp);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->threadingModel, "Free");
    EXPECT_EQ(info->description, "QvlMSSp Class");
    ComPtr<IQvlMSSetpoints> setpoints;
    EXPECT_EQ(createInstance("Pendrowe.QvlMSSp", setpoints), S_OK);
    CLSID signal;
    ASSERT_EQ(CLSIDFromProgID("Pendrowe.MSSignalObject.1", &signal), S_OK);
    EXPECT_EQ(signal, CLSID_MSSignalObject);
    EXPECT_EQ(ClassRegistry::instance().currentVersion("Pendrowe.MSSignalObject"),
              "Pendrowe.MSSignalObject.1");
}

TEST_F(MethodObject, ServerEntryPointsAnswerForItsClassOnly) {
    ComPtr<IClassFactory> factory;
    void* raw = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_QvlMSSp, IClassFactory::iid, &raw), S_OK);
    factory.attach(static_cast<IClassFactory*>(raw));
    ASSERT_EQ(DllGetClassObject(CLSID_MSSignalObject, IClassFactory::iid, &raw), S_OK);
    static_cast<IClassFactory*>(raw)->Release();
    EXPECT_EQ(DllGetClassObject(CLSID_QvlMSConfig, IClassFactory::iid, &raw),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    {
        ComPtr<IQvlMSSp> sp = create();
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(MethodObject, AnswersItsInterfacesAndNoOther) {
    const ComPtr<IQvlMSSp> sp = create();
    const IID answered[] = {IUnknown::iid,
                            IDispatch::iid,
                            IQvlMSSp::iid,
                            ISupportErrorInfo::iid,
                            IQvlMSCalibrations::iid,
                            IQvlMSActuals::iid,
                            IQvlMSSetpoints::iid,
                            IQvlMSGeneral::iid,
                            IQvlMSDateTime::iid,
                            IQvlMSSignals::iid,
                            IQvlMSSTune::iid,
                            IPersistStorage::iid,
                            IBrolDataAccess::iid,
                            IConnectionPointContainer::iid,
                            IQvlMSDataDependentExperiments::iid};
    void* unknown = nullptr;
    ASSERT_EQ(sp->QueryInterface(IUnknown::iid, &unknown), S_OK);
    for (const IID& iid : answered) {
        void* raw = nullptr;
        ASSERT_EQ(sp->QueryInterface(iid, &raw), S_OK) << guidToString(iid);
        auto* itf = static_cast<IUnknown*>(raw);
        void* identity = nullptr;
        ASSERT_EQ(itf->QueryInterface(IUnknown::iid, &identity), S_OK);
        EXPECT_EQ(identity, unknown) << guidToString(iid);
        static_cast<IUnknown*>(identity)->Release();
        itf->Release();
    }
    static_cast<IUnknown*>(unknown)->Release();
    const IID refused[] = {IPersist::iid,        IClassFactory::iid,    IQvlMSSignalObject::iid,
                           IBrolNotifySink::iid, IConnectionPoint::iid, IStorage::iid,
                           IBrolSystemInfo::iid};
    for (const IID& iid : refused) {
        void* raw = reinterpret_cast<void*>(1);
        EXPECT_EQ(sp->QueryInterface(iid, &raw), E_NOINTERFACE) << guidToString(iid);
        EXPECT_EQ(raw, nullptr);
    }
}

TEST_F(MethodObject, ErrorInfoIsSupportedOnTheObjectsOwnInterfaceOnly) {
    const ComPtr<ISupportErrorInfo> info = as<ISupportErrorInfo>(create());
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IQvlMSSp::iid), S_OK);
    for (const IID& iid :
         {IQvlMSSetpoints::iid, IQvlMSGeneral::iid, IUnknown::iid, IBrolDataAccess::iid})
        EXPECT_EQ(info->InterfaceSupportsErrorInfo(iid), S_FALSE) << guidToString(iid);
}

TEST_F(MethodObject, OffersOneConnectionPointForChangeNotifications) {
    const ComPtr<IConnectionPointContainer> container = as<IConnectionPointContainer>(create());
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IBrolNotifySink::iid, point.put()), S_OK);
    IID iid;
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, IBrolNotifySink::iid);
    ComPtr<IConnectionPoint> none;
    EXPECT_EQ(container->FindConnectionPoint(IBrolDataAccess::iid, none.put()),
              CONNECT_E_NOCONNECTION);
}

// ---- construction

TEST_F(MethodObject, ReadsVersionAndSpecialIndexesInRoleOrder) {
    ConfigurationDouble<RolesRecorded> config;
    const ComPtr<IQvlMSSp> sp = create();
    ASSERT_NE(config.last(), nullptr);
    std::vector<std::string> roles;
    for (const std::string& call : config.last()->calls())
        if (call.rfind("role ", 0) == 0)
            roles.push_back(call);
    EXPECT_EQ(roles, (std::vector<std::string>{"role 0", "role 1", "role 2", "role 5", "role 3",
                                               "role 4"}));
    for (int32_t role = 0; role < kSpecialSetpointRoles; ++role)
        EXPECT_EQ(object(sp).specialIndex(role), role)
            << "the small configuration's role setpoints";
    EXPECT_EQ(object(sp).configurationVersion(), (std::array<int32_t, 3>{2, 5, 17}));
}

TEST_F(MethodObject, ConfigurationRefusingAnInterfaceLeavesRoleZeroUnread) {
    ConfigurationDouble<WithoutDataDependent> config;
    const ComPtr<IQvlMSSp> sp = create();
    EXPECT_EQ(object(sp).specialIndex(kRoleAcquisitionPolarity), -1);
    for (int32_t role = 1; role < kSpecialSetpointRoles; ++role)
        EXPECT_EQ(object(sp).specialIndex(role), role);
    EXPECT_EQ(object(sp).configurationVersion(), (std::array<int32_t, 3>{0, 0, 0}));
    int32_t count = 0;
    EXPECT_EQ(as<IQvlMSDataDependentExperiments>(sp)->NumberOfDDESetpoints(&count), E_POINTER);
    EXPECT_EQ(as<IQvlMSSetpoints>(sp)->NumberOfSetpoints(&count), S_OK);
    EXPECT_EQ(count, 20);
}

// ---- the forwarded slots

const std::vector<MemberCall>& forwardedSlots() {
    static const std::vector<MemberCall> slots = {
        memberCall("IQvlMSSetpoints.7", "NumberOfSetpoints", &IQvlMSSetpoints::NumberOfSetpoints),
        memberCall("IQvlMSSetpoints.10", "NumberOfMaxExperiments",
                   &IQvlMSSetpoints::NumberOfMaxExperiments),
        memberCall("IQvlMSSetpoints.20", "SpecialSetpointIndex",
                   &IQvlMSSetpoints::SpecialSetpointIndex),
        memberCall("IQvlMSSetpoints.21", "SetpointDescription",
                   &IQvlMSSetpoints::SetpointDescription),
        memberCall("IQvlMSSetpoints.22", "SetpointDefaultValue",
                   &IQvlMSSetpoints::SetpointDefaultValue),
        memberCall("IQvlMSSetpoints.24", "SetpointIndex", &IQvlMSSetpoints::SetpointIndex),
        memberCall("IQvlMSSetpoints.25", "SetpointName", &IQvlMSSetpoints::SetpointName),
        memberCall("IQvlMSSetpoints.26", "SetpointIsInstrumentCurve",
                   &IQvlMSSetpoints::SetpointIsInstrumentCurve),
        memberCall("IQvlMSSetpoints.27", "SetpointIsValidForSource",
                   &IQvlMSSetpoints::SetpointIsValidForSource),
        memberCall("IQvlMSSetpoints.28", "SetpointIsValidForSourceType",
                   &IQvlMSSetpoints::SetpointIsValidForSourceType),
        memberCall("IQvlMSSetpoints.29", "SetpointValidSources",
                   &IQvlMSSetpoints::SetpointValidSources),
        memberCall("IQvlMSSetpoints.30", "SetpointIsOptimizable",
                   &IQvlMSSetpoints::SetpointIsOptimizable),
        memberCall("IQvlMSSetpoints.31", "SetpointIsValidForPolarity",
                   &IQvlMSSetpoints::SetpointIsValidForPolarity),
        memberCall("IQvlMSSetpoints.32", "SetpointIsPolarityDependent",
                   &IQvlMSSetpoints::SetpointIsPolarityDependent),
        memberCall("IQvlMSSetpoints.33", "SetpointIsScanSegmentDependent",
                   &IQvlMSSetpoints::SetpointIsScanSegmentDependent),
        memberCall("IQvlMSSetpoints.34", "SetpointIsTimeSegmentDependent",
                   &IQvlMSSetpoints::SetpointIsTimeSegmentDependent),
        memberCall("IQvlMSSetpoints.35", "SetpointIsExcluded",
                   &IQvlMSSetpoints::SetpointIsExcluded),
        memberCall("IQvlMSSetpoints.36", "SetpointPolarityToggle",
                   &IQvlMSSetpoints::SetpointPolarityToggle),
        memberCall("IQvlMSSetpoints.37", "SetpointConstraints",
                   &IQvlMSSetpoints::SetpointConstraints),
        memberCall("IQvlMSSetpoints.38", "SetpointIsTuneDependent",
                   &IQvlMSSetpoints::SetpointIsTuneDependent),
        memberCall("IQvlMSSetpoints.39", "SetpointMax", &IQvlMSSetpoints::SetpointMax),
        memberCall("IQvlMSSetpoints.40", "SetpointMin", &IQvlMSSetpoints::SetpointMin),
        memberCall("IQvlMSSetpoints.41", "SetpointLabel", &IQvlMSSetpoints::SetpointLabel),
        memberCall("IQvlMSSetpoints.42", "SetpointResolution",
                   &IQvlMSSetpoints::SetpointResolution),
        memberCall("IQvlMSSetpoints.44", "SetpointUnits", &IQvlMSSetpoints::SetpointUnits),
        memberCall("IQvlMSSetpoints.47", "SetpointType", &IQvlMSSetpoints::SetpointType),
        memberCall("IQvlMSSetpoints.48", "SetpointFormat", &IQvlMSSetpoints::SetpointFormat),
        memberCall("IQvlMSSetpoints.49", "SetpointPrintFormat",
                   &IQvlMSSetpoints::SetpointPrintFormat),
        memberCall("IQvlMSSetpoints.50", "SetpointHasFPSValues",
                   &IQvlMSSetpoints::SetpointHasFPSValues),
        memberCall("IQvlMSActuals.7", "NumberOfActuals", &IQvlMSActuals::NumberOfActuals),
        memberCall("IQvlMSActuals.8", "ActualDescription", &IQvlMSActuals::ActualDescription),
        memberCall("IQvlMSActuals.9", "ActualIndex", &IQvlMSActuals::ActualIndex),
        memberCall("IQvlMSActuals.10", "ActualName", &IQvlMSActuals::ActualName),
        memberCall("IQvlMSActuals.11", "ActualIsInstrumentCurve",
                   &IQvlMSActuals::ActualIsInstrumentCurve),
        memberCall("IQvlMSActuals.12", "ActualIsValidForSource",
                   &IQvlMSActuals::ActualIsValidForSource),
        memberCall("IQvlMSActuals.14", "ActualIsValidForPolarity",
                   &IQvlMSActuals::ActualIsValidForPolarity),
        memberCall("IQvlMSActuals.15", "ActualMax", &IQvlMSActuals::ActualMax),
        memberCall("IQvlMSActuals.16", "ActualMin", &IQvlMSActuals::ActualMin),
        memberCall("IQvlMSActuals.17", "ActualLabel", &IQvlMSActuals::ActualLabel),
        memberCall("IQvlMSActuals.18", "ActualTolerance", &IQvlMSActuals::ActualTolerance),
        memberCall("IQvlMSActuals.19", "ActualUnits", &IQvlMSActuals::ActualUnits),
        memberCall("IQvlMSActuals.20", "ActualValue", &IQvlMSActuals::ActualValue),
        memberCall("IQvlMSActuals.21", "ActualType", &IQvlMSActuals::ActualType),
        memberCall("IQvlMSActuals.22", "ActualFormat", &IQvlMSActuals::ActualFormat),
        memberCall("IQvlMSActuals.23", "ActualPrintFormat", &IQvlMSActuals::ActualPrintFormat),
        memberCall("IQvlMSCalibrations.9", "NumberOfCalibrationValues",
                   &IQvlMSCalibrations::NumberOfCalibrationValues),
        memberCall("IQvlMSCalibrations.10", "CalibrationDefaultValue",
                   &IQvlMSCalibrations::CalibrationDefaultValue),
        memberCall("IQvlMSCalibrations.11", "CalibrationIndex",
                   &IQvlMSCalibrations::CalibrationIndex),
        memberCall("IQvlMSCalibrations.12", "CalibrationName",
                   &IQvlMSCalibrations::CalibrationName),
        memberCall("IQvlMSCalibrations.13", "CalibrationLabel",
                   &IQvlMSCalibrations::CalibrationLabel),
        memberCall("IQvlMSCalibrations.14", "CalibrationUnits",
                   &IQvlMSCalibrations::CalibrationUnits),
        memberCall("IQvlMSCalibrations.17", "CalibrationType",
                   &IQvlMSCalibrations::CalibrationType),
        memberCall("IQvlMSCalibrations.18", "CalibrationFormat",
                   &IQvlMSCalibrations::CalibrationFormat),
        memberCall("IQvlMSCalibrations.19", "CalibrationPrintFormat",
                   &IQvlMSCalibrations::CalibrationPrintFormat),
        memberCall("IQvlMSSignals.7", "MaxNumberOfSignals", &IQvlMSSignals::MaxNumberOfSignals),
        memberCall("IQvlMSSignals.8", "SignalNames", &IQvlMSSignals::SignalNames),
        memberCall("IQvlMSGeneral.8", "ConfigurationVersion", &IQvlMSGeneral::ConfigurationVersion),
        memberCall("IQvlMSGeneral.9", "SprayChamberNames", &IQvlMSGeneral::SprayChamberNames),
        memberCall("IQvlMSGeneral.10", "MSOptionList", &IQvlMSGeneral::MSOptionList),
        memberCall("IQvlMSGeneral.11", "DDEStructureNames", &IQvlMSGeneral::DDEStructureNames),
        memberCall("IQvlMSGeneral.13", "GetValueFromLocation",
                   &IQvlMSGeneral::GetValueFromLocation),
        memberCall("IQvlMSDataDependentExperiments.8", "NumberOfDDESetpoints",
                   &IQvlMSDataDependentExperiments::NumberOfDDESetpoints),
        memberCall("IQvlMSDataDependentExperiments.16", "DDESetpointDefaultValue",
                   &IQvlMSDataDependentExperiments::DDESetpointDefaultValue),
        memberCall("IQvlMSDataDependentExperiments.17", "DDESetpointIndex",
                   &IQvlMSDataDependentExperiments::DDESetpointIndex),
        memberCall("IQvlMSDataDependentExperiments.18", "DDESetpointName",
                   &IQvlMSDataDependentExperiments::DDESetpointName),
        memberCall("IQvlMSDataDependentExperiments.20", "DDESetpointResolution",
                   &IQvlMSDataDependentExperiments::DDESetpointResolution),
        memberCall("IQvlMSDataDependentExperiments.21", "DDESetpointConstraints",
                   &IQvlMSDataDependentExperiments::DDESetpointConstraints),
        memberCall("IQvlMSDataDependentExperiments.22", "DDESetpointLabel",
                   &IQvlMSDataDependentExperiments::DDESetpointLabel),
        memberCall("IQvlMSDataDependentExperiments.23", "DDESetpointMin",
                   &IQvlMSDataDependentExperiments::DDESetpointMin),
        memberCall("IQvlMSDataDependentExperiments.24", "DDESetpointMax",
                   &IQvlMSDataDependentExperiments::DDESetpointMax),
        memberCall("IQvlMSDataDependentExperiments.25", "DDESetpointUnits",
                   &IQvlMSDataDependentExperiments::DDESetpointUnits),
        memberCall("IQvlMSDataDependentExperiments.26", "DDESetpointType",
                   &IQvlMSDataDependentExperiments::DDESetpointType),
        memberCall("IQvlMSDataDependentExperiments.27", "DDEFormat",
                   &IQvlMSDataDependentExperiments::DDEFormat),
        memberCall("IQvlMSDataDependentExperiments.28", "DDESetpointPrintFormat",
                   &IQvlMSDataDependentExperiments::DDESetpointPrintFormat),
        memberCall("IQvlMSDataDependentExperiments.31", "DDESetpointDescription",
                   &IQvlMSDataDependentExperiments::DDESetpointDescription),
        memberCall("IQvlMSDataDependentExperiments.32", "DDESetpointIsOptimizable",
                   &IQvlMSDataDependentExperiments::DDESetpointIsOptimizable),
    };
    return slots;
}

TEST_F(MethodObject, ForwardedSlotsCheckTheirResultFirstAndPassTheAnswerBack) {
    ConfigurationDouble<RecordingConfig> config;
    const ComPtr<IQvlMSSp> sp = create();
    RecordingConfig* recorder = config.last();
    ASSERT_NE(recorder, nullptr);
    const ComPtr<CQvlMSConfig> reference = makeComObject<CQvlMSConfig>(smallConfiguration());
    IUnknown* referenceUnknown = static_cast<IQvlMSGeneral*>(reference.get());
    for (const MemberCall& slot : forwardedSlots()) {
        recorder->clear();
        EXPECT_EQ(slot.call(sp.get(), true), E_POINTER) << slot.slot;
        EXPECT_TRUE(recorder->calls().empty()) << slot.slot << " reached the configuration";
        EXPECT_EQ(slot.call(sp.get(), false), slot.call(referenceUnknown, false)) << slot.slot;
        EXPECT_EQ(recorder->calls(), std::vector<std::string>{slot.member}) << slot.slot;
    }
    recorder->clear();
    EXPECT_EQ(as<IQvlMSGeneral>(sp)->ApplyMSOption(), S_OK);
    EXPECT_EQ(recorder->calls(), std::vector<std::string>{"ApplyMSOption"});
}

TEST_F(MethodObject, ForwardedAnswersCarryTheConfigurationsValues) {
    const ComPtr<IQvlMSSp> sp = create();
    Bstr name;
    ASSERT_EQ(as<IQvlMSSetpoints>(sp)->SetpointName(9, &name), S_OK);
    EXPECT_EQ(name, Bstr("GasTemp"));
    int32_t index = -1;
    ASSERT_EQ(as<IQvlMSSetpoints>(sp)->SetpointIndex(Bstr("VPulse"), &index), S_OK);
    EXPECT_EQ(index, 6);
    EXPECT_EQ(as<IQvlMSSetpoints>(sp)->SetpointIndex(Bstr("NoSuchSetpoint"), &index), E_INVALIDARG);
    double max = 0.0;
    ASSERT_EQ(as<IQvlMSDataDependentExperiments>(sp)->DDESetpointMax(0, &max), S_OK);
    EXPECT_EQ(max, 150.0);
}

// ---- fixed answers and the members answered from the methods

TEST_F(MethodObject, FixedAnswers) {
    const ComPtr<IQvlMSSp> sp = create();
    IUnknown* o = sp.get();
    struct Fixed {
        MemberCall member;
        HRESULT withResult;
        HRESULT nullResult;
    };
    const Fixed fixed[] = {
        {memberCall("IQvlMSGeneral.7", "", &IQvlMSGeneral::IsConfigurationChanged), S_FALSE,
         E_POINTER},
        {memberCall("IQvlMSSetpoints.18", "", &IQvlMSSetpoints::GetCurrentTimeSegment), E_NOTIMPL,
         E_NOTIMPL},
        {memberCall("IQvlMSSetpoints.23", "", &IQvlMSSetpoints::SetpointReserved23), E_NOTIMPL,
         E_POINTER},
        {memberCall("IQvlMSSetpoints.43", "", &IQvlMSSetpoints::SetpointReserved43), E_NOTIMPL,
         E_POINTER},
        {memberCall("IQvlMSActuals.13", "", &IQvlMSActuals::ActualReserved13), E_NOTIMPL,
         E_NOTIMPL},
        {memberCall("IQvlMSCalibrations.20", "", &IQvlMSCalibrations::GetCalibrationCoefficients),
         E_NOTIMPL, E_POINTER},
        {memberCall("IQvlMSCalibrations.21", "", &IQvlMSCalibrations::PutCalibrationCoefficients),
         E_NOTIMPL, E_NOTIMPL},
        {memberCall("IQvlMSDataDependentExperiments.11", "",
                    &IQvlMSDataDependentExperiments::GetStartDDESegment),
         E_NOTIMPL, E_NOTIMPL},
        {memberCall("IQvlMSDataDependentExperiments.13", "",
                    &IQvlMSDataDependentExperiments::DDEReserved13),
         E_NOTIMPL, E_NOTIMPL},
        {memberCall("IQvlMSDataDependentExperiments.14", "",
                    &IQvlMSDataDependentExperiments::DDEReserved14),
         E_NOTIMPL, E_NOTIMPL},
        {memberCall("IQvlMSDataDependentExperiments.15", "",
                    &IQvlMSDataDependentExperiments::DDEReserved15),
         E_NOTIMPL, E_NOTIMPL},
        {memberCall("IQvlMSDataDependentExperiments.19", "",
                    &IQvlMSDataDependentExperiments::DDEReserved19),
         E_NOTIMPL, E_POINTER},
        {memberCall("IQvlMSDateTime.4", "", &IQvlMSDateTime::PutDateAndTime), S_OK, S_OK},
    };
    for (const Fixed& f : fixed) {
        EXPECT_EQ(f.member.call(o, false), f.withResult) << f.member.slot;
        EXPECT_EQ(f.member.call(o, true), f.nullResult) << f.member.slot;
    }

    const ComPtr<IQvlMSDateTime> dateTime = as<IQvlMSDateTime>(sp);
    int32_t v[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(dateTime->GetDateAndTime(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), S_OK);
    for (const int32_t written : v)
        EXPECT_EQ(written, 7) << "nothing is written";
    for (int null = 0; null < 6; ++null) {
        int32_t* p[6] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]};
        p[null] = nullptr;
        EXPECT_EQ(dateTime->GetDateAndTime(p[0], p[1], p[2], p[3], p[4], p[5]), E_POINTER) << null;
    }
}

TEST_F(MethodObject, SegmentCountsComeFromTheAcquisitionMethod) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSetpoints> setpoints = as<IQvlMSSetpoints>(sp);
    int32_t count = 0;
    ASSERT_EQ(setpoints->NumberOfTimeSegments(&count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(setpoints->NumberOfScanSegments(0, &count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(setpoints->NumberOfScanSegments(1, &count), E_INVALIDARG);
    ASSERT_EQ(as<IQvlMSDataDependentExperiments>(sp)->NumberOfDDESegments(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(setpoints->NumberOfTimeSegments(nullptr), E_POINTER);
    EXPECT_EQ(setpoints->NumberOfScanSegments(0, nullptr), E_POINTER);
    EXPECT_EQ(as<IQvlMSDataDependentExperiments>(sp)->NumberOfDDESegments(nullptr), E_POINTER);
}

TEST_F(MethodObject, CalibrationValuesByPolarityWithoutChangeMark) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSCalibrations> calibrations = as<IQvlMSCalibrations>(sp);
    Variant value;
    ASSERT_EQ(calibrations->PutCalibrationValue(2, 7, Variant(130.0)), S_OK);
    ASSERT_EQ(calibrations->GetCalibrationValue(2, 1, &value), S_OK);
    EXPECT_EQ(value, Variant(130.0)) << "any nonzero flag is polarity 1";
    ASSERT_EQ(calibrations->GetCalibrationValue(2, 0, &value), S_OK);
    EXPECT_EQ(value, Variant(120.0));
    EXPECT_EQ(calibrations->PutCalibrationValue(2, 0, Variant(int32_t{1})), E_INVALIDARG);
    EXPECT_EQ(calibrations->PutCalibrationValue(9, 0, Variant(1.0)), E_INVALIDARG);
    EXPECT_EQ(calibrations->GetCalibrationValue(2, 0, nullptr), E_POINTER);
    ASSERT_EQ(as<IBrolDataAccess>(sp)->Get(Bstr("ACTUAL.NDR[ISDIRTY]"), -1, &value), S_OK);
    EXPECT_EQ(value, Variant(0.0));
}

TEST_F(MethodObject, DataDependentValuesAndFastPolarityBanks) {
    const ComPtr<IQvlMSSp> sp = create();
    Variant value;
    ASSERT_EQ(as<IQvlMSDataDependentExperiments>(sp)->get_DDEValues(0, 1, &value), S_OK);
    EXPECT_EQ(value, Variant(int32_t{3}));
    EXPECT_EQ(as<IQvlMSDataDependentExperiments>(sp)->get_DDEValues(1, 1, &value), E_INVALIDARG);
    EXPECT_EQ(as<IQvlMSDataDependentExperiments>(sp)->get_DDEValues(0, 1, nullptr), E_POINTER);

    CQvlMSSp& o = object(sp);
    {
        CriticalSectionLock lock(o.dataLock());
        ASSERT_EQ(o.tuneMethod()->PutValue(6, 0, 1, Variant(-700.0), kStoreTune, nullptr, false),
                  S_OK);
    }
    ASSERT_EQ(as<IQvlMSGeneral>(sp)->CopyTuneValuesToFPSBanks(), S_OK);
    CriticalSectionLock lock(o.dataLock());
    ASSERT_EQ(o.tuneMethod()->GetValue(6, 0, 3, &value), S_OK);
    EXPECT_EQ(value, Variant(-700.0));
    EXPECT_FALSE(o.tuneMethod()->IsModified());
}

TEST_F(MethodObject, ClassOperationsOfItsOwn) {
    const ComPtr<IQvlMSSp> sp = create();
    int32_t index = -1;
    ASSERT_EQ(object(sp).ParameterIndexFromName(Bstr("MaxRange"), &index), S_OK);
    EXPECT_EQ(index, 8);
    EXPECT_EQ(object(sp).ParameterIndexFromName(Bstr("MaxRange"), nullptr), E_NOTIMPL);
    EXPECT_EQ(object(sp).PutDDEStructureValues(Bstr("SetupHeader"), Variant(1.0)), S_OK);
    CLSID clsid;
    ASSERT_EQ(as<IPersistStorage>(sp)->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_QvlMSSp);
}

// ---- data access

TEST_F(MethodObject, DirtyLocationsInAnyCaseReadTheThreeMethods) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IBrolDataAccess> access = as<IBrolDataAccess>(sp);
    const char* const locations[] = {"ACTUAL.NDR[ISSETPOINTDIRTY]",
                                     "REG[ACTUAL].OBJ[1].NDR[ISSETPOINTDIRTY]",
                                     "actual.ndr[isdirty]", "Reg[Actual].Obj[1].Ndr[IsDirty]"};
    for (const char* location : locations) {
        Variant value;
        ASSERT_EQ(access->Get(Bstr(location), -1, &value), S_OK) << location;
        EXPECT_EQ(value, Variant(0.0)) << location;
    }
    CQvlMSSp& o = object(sp);
    for (CQvlMSMethod* method : {o.acquisitionMethod(), o.tuneMethod(), o.calibrationMethod()}) {
        {
            CriticalSectionLock lock(o.dataLock());
            method->SetModified(true);
        }
        for (const char* location : locations) {
            Variant value;
            ASSERT_EQ(access->Get(Bstr(location), -1, &value), S_OK);
            EXPECT_EQ(value, Variant(1.0)) << location;
        }
        CriticalSectionLock lock(o.dataLock());
        method->SetModified(false);
    }
    EXPECT_EQ(access->Get(Bstr("ACTUAL.NDR[ISDIRTY]"), -1, nullptr), E_POINTER);
    EXPECT_EQ(access->Set(Bstr("ACTUAL.NDR[ISDIRTY]"), -1, Variant(1.0)), S_OK);
}

TEST_F(MethodObject, TheMembersBesideGetStoreAndDescribeNothing) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IBrolDataAccess> access = as<IBrolDataAccess>(sp);
    TraceCapture capture("MSSPIMO");
    const Bstr location("ACTUAL.NDR[ISDIRTY]");
    EXPECT_EQ(access->Set(location, -1, Variant(1.0)), S_OK);
    EXPECT_EQ(access->Add(location, -1, Bstr(kNotifyTypeVariant), Variant(1.0)), S_OK);
    EXPECT_EQ(access->Delete(location, -1), S_OK);
    Variant value;
    ASSERT_EQ(access->Get(location, -1, &value), S_OK);
    EXPECT_EQ(value, Variant(0.0)) << "nothing was stored, added or deleted";

    Variant keywords(1.0), formats(2.0), types(3.0);
    Bstr type("kept"), description("kept too");
    EXPECT_EQ(access->LocKeywords(location, &keywords), S_OK);
    EXPECT_EQ(access->Formats(location, &formats), S_OK);
    EXPECT_EQ(access->SubStructureTypes(location, &types), S_OK);
    EXPECT_EQ(access->GetSubStructureType(location, 0, &type), S_OK);
    EXPECT_EQ(access->GetSubStructureDescription(type, &description), S_OK);
    EXPECT_EQ(keywords, Variant(1.0));
    EXPECT_EQ(formats, Variant(2.0));
    EXPECT_EQ(types, Variant(3.0));
    EXPECT_EQ(type.str(), "kept");
    EXPECT_EQ(description.str(), "kept too");
    EXPECT_EQ(access->LocKeywords(location, nullptr), E_POINTER);
    EXPECT_EQ(access->Formats(location, nullptr), E_POINTER);
    EXPECT_EQ(access->SubStructureTypes(location, nullptr), E_POINTER);
    EXPECT_EQ(access->GetSubStructureType(location, 0, nullptr), E_POINTER);
    EXPECT_EQ(access->GetSubStructureDescription(type, nullptr), E_POINTER);
    for (const char* member :
         {"Set", "Add", "Delete", "LocKeywords", "Formats", "SubStructureTypes",
          "GetSubStructureType", "GetSubStructureDescription"})
        EXPECT_GE(capture.count(std::string("MSSPIMO 1 > CQvlMSSp::") + member), 1u) << member;
}

TEST_F(MethodObject, ObjectTypeAndModelFollowTheInstrumentTechnique) {
    const ComPtr<IBrolDataAccess> access = as<IBrolDataAccess>(create());
    struct Case {
        const char* technique;
        double objectType;
        const char* model;
    };
    for (const Case& c : {Case{"ZIRI", 191.0, "R4801A"}, Case{"TOF", 176.0, "R4701A"}}) {
        ScopedSetting technique("QTOF_INSTRUMENT_TYPE", c.technique);
        Variant value;
        ASSERT_EQ(access->Get(Bstr("ObjType"), -1, &value), S_OK);
        EXPECT_EQ(value, Variant(c.objectType)) << c.technique;
        for (const char* location : {"configuration.ndr[componentmodel]",
                                     "REG[CONFIGURATION].OBJ[1].NDR[COMPONENTMODEL]"}) {
            ASSERT_EQ(access->Get(Bstr(location), -1, &value), S_OK);
            EXPECT_EQ(value, Variant(c.model)) << c.technique << " " << location;
        }
    }
    ScopedSetting refused("QTOF_INSTRUMENT_TYPE", "QQQ");
    Variant value;
    EXPECT_EQ(access->Get(Bstr("OBJTYPE"), -1, &value), E_INVALIDARG)
        << "the system information's refusal is answered";
}

TEST_F(MethodObject, OtherLocationsReachTheConfigurationUpperCased) {
    ConfigurationDouble<LocationsRecorded> config;
    const ComPtr<IQvlMSSp> sp = create();
    config.last()->clear();
    Variant value;
    ASSERT_EQ(as<IBrolDataAccess>(sp)->Get(Bstr("Configuration.NDR[MaxMass]"), -1, &value), S_OK);
    EXPECT_EQ(value, Variant(3200.0));
    EXPECT_EQ(config.last()->calls(), std::vector<std::string>{"CONFIGURATION.NDR[MAXMASS]"});
    EXPECT_EQ(as<IBrolDataAccess>(sp)->Get(Bstr("ACTUAL.NDR[NOSUCHKEY]"), -1, &value),
              E_INVALIDARG);
}

// ---- tracing

TEST_F(MethodObject, TracesUnderItsOwnModule) {
    TraceCapture capture("MSSPIMO");
    const ComPtr<IQvlMSSp> sp = create();
    Variant value;
    ASSERT_EQ(as<IBrolDataAccess>(sp)->Get(Bstr("actual.ndr[isdirty]"), -1, &value), S_OK);
    const std::string text = capture.text();
    EXPECT_NE(text.find("MSSPIMO 9 > CQvlMSSp::CQvlMSSp"), std::string::npos) << text;
    EXPECT_NE(text.find("CQvlMsSp: CoCreateInstance - CLSID_QvlMSConfig hr=0"), std::string::npos);
    EXPECT_NE(text.find("MSSPIMO 1 > CQvlMSSp::Get"), std::string::npos);
    EXPECT_NE(text.find("Location = ACTUAL.NDR[ISDIRTY]"), std::string::npos);
}

// ---- without the configuration server

TEST_F(MethodObject, WithoutConfigurationServerEveryMemberAnswers) {
    ConfigurationDouble<RecordingConfig> unregistered(REGDB_E_CLASSNOTREG);
    const ComPtr<IQvlMSSp> sp = create();
    ASSERT_NE(sp, nullptr);
    for (int32_t role = 0; role < kSpecialSetpointRoles; ++role)
        EXPECT_EQ(object(sp).specialIndex(role), -1);
    for (const MemberCall& slot : forwardedSlots())
        EXPECT_EQ(slot.call(sp.get(), false), E_POINTER) << slot.slot;
    EXPECT_EQ(as<IQvlMSGeneral>(sp)->ApplyMSOption(), E_POINTER);

    int32_t count = -1;
    ASSERT_EQ(as<IQvlMSSetpoints>(sp)->NumberOfTimeSegments(&count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(as<IQvlMSDataDependentExperiments>(sp)->NumberOfDDESegments(&count), S_OK);
    EXPECT_EQ(count, 1);
    Variant value;
    EXPECT_EQ(as<IQvlMSCalibrations>(sp)->GetCalibrationValue(0, 0, &value), E_INVALIDARG);
    EXPECT_EQ(as<IQvlMSCalibrations>(sp)->PutCalibrationValue(0, 0, Variant(1.0)), E_INVALIDARG);
    EXPECT_EQ(as<IQvlMSDataDependentExperiments>(sp)->get_DDEValues(0, 0, &value), E_INVALIDARG);
    EXPECT_EQ(as<IQvlMSGeneral>(sp)->CopyTuneValuesToFPSBanks(), E_POINTER);
    EXPECT_EQ(object(sp).ParameterIndexFromName(Bstr("GasTemp"), &count), E_POINTER);
    const ComPtr<IBrolDataAccess> access = as<IBrolDataAccess>(sp);
    ASSERT_EQ(access->Get(Bstr("ACTUAL.NDR[ISDIRTY]"), -1, &value), S_OK);
    EXPECT_EQ(value, Variant(0.0));
    EXPECT_EQ(access->Get(Bstr("CONFIGURATION.NDR[MAXMASS]"), -1, &value), E_POINTER);
    ASSERT_EQ(access->Get(Bstr("OBJTYPE"), -1, &value), S_OK) << "system information still answers";
}

} // namespace
