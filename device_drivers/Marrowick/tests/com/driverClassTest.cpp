// The driver class against a recording data instance: its interface map,
// registration and exports, its attachment to the one data instance, its
// connection points, and its reading of the method object's notifications.
// The method object is the real one over the shipped configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "executor.h"
#include "instance/CDataInstance.h"
#include "instance/CNotifySetpointSink.h"
#include "scopedSetting.h"
#include "tests/RecordingDataInstance.h"
#include "tests/driverTestSupport.h"

namespace {

class DriverClassTest : public ::testing::Test {
  protected:
    DriverClassTest() : installSetting("QTOF_INSTALL_FOLDER", QTOF_CONFIG_DIR) {
        RecordingDataInstance::instancesMade = 0;
        setDataInstanceSource({[this]() -> IDriverDataInstance* {
                                   auto* made = new RecordingDataInstance;
                                   made->interfaces = methodInterfaces();
                                   std::lock_guard lock(madeMutex);
                                   last = made;
                                   return made;
                               },
                               [](IDriverDataInstance* gone) { delete gone; }});
    }
    ~DriverClassTest() override {
        drivers.clear();
        if (advisedPoint)
            advisedPoint->Unadvise(advisedCookie);
        setDataInstanceSource({});
    }

    // The method object, made at the first use, and the data instance's sink on it.
    MethodObjectInterfaces methodInterfaces() {
        if (!method.sp) {
            EXPECT_EQ(createInstance(CLSID_QvlMSSp, method.sp), S_OK);
            method.sp.queryInterface(method.setpoints);
            method.sp.queryInterface(method.general);
            method.sp.queryInterface(method.actuals);
            method.sp.queryInterface(method.calibrations);
            method.sp.queryInterface(method.dde);
            method.sp.queryInterface(method.signals);
            method.sp.queryInterface(method.tune);
        }
        return method;
    }
    // Forwards the method object's notifications to the data instance's first driver object.
    void forwardNotifications() {
        sink = makeComObject<CNotifySetpointSink>(last);
        advisedPoint = connectionPoint(method.sp.get(), IBrolNotifySink::iid);
        ASSERT_TRUE(advisedPoint);
        ASSERT_EQ(advisedPoint->Advise(static_cast<IBrolNotifySink*>(sink.get()), &advisedCookie),
                  S_OK);
    }
    ComPtr<IUnknown>& addDriver() {
        drivers.emplace_back();
        EXPECT_EQ(createDriver(drivers.back()), S_OK);
        return drivers.back();
    }
    CMarrowick* driverObject(const ComPtr<IUnknown>& driver) {
        return static_cast<CMarrowick*>(as<IMSControl>(driver).get());
    }
    int32_t setpointIndex(const char* name) {
        int32_t index = -1;
        method.setpoints->SetpointIndex(Bstr(name), &index);
        return index;
    }

    ScopedSetting installSetting;
    MethodObjectInterfaces method;
    std::mutex madeMutex;
    RecordingDataInstance* last = nullptr;
    ComPtr<CNotifySetpointSink> sink;
    ComPtr<IConnectionPoint> advisedPoint;
    uint32_t advisedCookie = 0;
    std::vector<ComPtr<IUnknown>> drivers;
};

// ---- identity, registration, exports

TEST_F(DriverClassTest, QueryInterfaceAnswersTheFourteenInterfacesOfTheMap) {
    const ComPtr<IUnknown>& driver = addDriver();
    const IID answered[] = {IBrolDataAccess::iid,
                            IDispatch::iid,
                            IBrolInstrumentComponent::iid,
                            IMSControl::iid,
                            ISupportErrorInfo::iid,
                            IBrolNotifySink::iid,
                            IConnectionPointContainer::iid,
                            IQvlMSSTune::iid,
                            IQvlMSActuals::iid,
                            IQvlMSCalibrations::iid,
                            IQvlMSSetpoints::iid,
                            IQvlMSSignals::iid,
                            IQvlMSGeneral::iid,
                            IQvlMSDataDependentExperiments::iid};
    for (const IID& iid : answered) {
        void* raw = nullptr;
        EXPECT_EQ(driver->QueryInterface(iid, &raw), S_OK);
        static_cast<IUnknown*>(raw)->Release();
    }
    const IID refused[] = {IMSSpectraEvents::iid, IBrolNotifyDevice::iid, IQvlMSSp::iid,
                           IConnectionPoint::iid, IClassFactory::iid};
    for (const IID& iid : refused) {
        void* raw = reinterpret_cast<void*>(1);
        EXPECT_EQ(driver->QueryInterface(iid, &raw), E_NOINTERFACE);
        EXPECT_EQ(raw, nullptr);
    }
    EXPECT_EQ(as<IDispatch>(driver).get(),
              static_cast<IDispatch*>(as<IBrolDataAccess>(driver).get()));
    const ComPtr<ISupportErrorInfo> errorInfo = as<ISupportErrorInfo>(driver);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IMSControl::iid), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IBrolDataAccess::iid), S_FALSE);
}

TEST_F(DriverClassTest, RegistrationEntersBothProgIdsWithTheCurrentVersion) {
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID("Marrowick.Marrowick", &clsid), CO_E_CLASSSTRING);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    ASSERT_EQ(CLSIDFromProgID("Marrowick.Marrowick.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Marrowick);
    clsid = CLSID{};
    ASSERT_EQ(CLSIDFromProgID("marrowick.marrowick", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Marrowick);
    EXPECT_EQ(ClassRegistry::instance().currentVersion("Marrowick.Marrowick"),
              std::optional<std::string>("Marrowick.Marrowick.1"));
    EXPECT_EQ(ClassRegistry::instance().info(CLSID_Marrowick)->threadingModel, "Free");
}

TEST_F(DriverClassTest, ClassObjectIsOnlyForTheDriverClass) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(CLSID_Marrowick, IClassFactory::iid,
                                reinterpret_cast<void**>(factory.put())),
              S_OK);
    void* raw = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_QvlMSSp, IClassFactory::iid, &raw),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory->CreateInstance(as<IUnknown>(addDriver()).get(), IUnknown::iid, &raw),
              CLASS_E_NOAGGREGATION);
}

TEST_F(DriverClassTest, ModuleCannotUnloadWhileAnObjectLivesOrTheServerIsLocked) {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    addDriver();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    drivers.clear();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    DllGetClassObject(CLSID_Marrowick, IClassFactory::iid, reinterpret_cast<void**>(factory.put()));
    factory->LockServer(true);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory->LockServer(false);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// ---- the one data instance

TEST_F(DriverClassTest, ObjectsShareOneDataInstanceUntilTheLastGoes) {
    addDriver();
    addDriver();
    EXPECT_EQ(RecordingDataInstance::instancesMade, 1);
    EXPECT_EQ(last->calls(), (std::vector<std::string>{"InitializeMemory()", "AddClient()"}));
    drivers.erase(drivers.begin());
    // The second still reaches the same data instance and method object.
    int32_t ts = -1;
    last->currentTimeSegment = 3;
    EXPECT_EQ(as<IQvlMSSetpoints>(drivers[0])->GetCurrentTimeSegment(&ts), S_OK);
    EXPECT_EQ(ts, 3);
    EXPECT_EQ(RecordingDataInstance::instancesAlive, 1);
    drivers.clear();
    EXPECT_EQ(RecordingDataInstance::instancesAlive, 0);
    EXPECT_EQ(driverDataInstance(), nullptr);
    addDriver();
    EXPECT_EQ(RecordingDataInstance::instancesMade, 2);
    EXPECT_EQ(last->calls(), (std::vector<std::string>{"InitializeMemory()"}));
}

TEST_F(DriverClassTest, TenthObjectIsRefusedWith8220AndTheNineStay) {
    for (int i = 0; i < 9; ++i)
        addDriver();
    ComPtr<IUnknown> tenth;
    EXPECT_EQ(createDriver(tenth), E_ACCESSDENIED);
    EXPECT_FALSE(tenth);
    EXPECT_EQ(last->count("report(8220)"), 1u);
    EXPECT_EQ(last->ClientCount(), 9);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    drivers.clear();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(DriverClassTest, ConcurrentCreationsNeverMakeASecondDataInstance) {
    std::atomic<int> mostAlive{0};
    setDataInstanceSource({[&]() -> IDriverDataInstance* {
                               auto* made = new RecordingDataInstance;
                               const int alive = RecordingDataInstance::instancesAlive;
                               int seen = mostAlive.load();
                               while (alive > seen &&
                                      !mostAlive.compare_exchange_weak(seen, alive)) {
                               }
                               return made;
                           },
                           [](IDriverDataInstance* gone) { delete gone; }});
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                ComPtr<IUnknown> driver;
                if (FAILED(createDriver(driver)) || !as<IMSControl>(driver))
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mostAlive, 1);
    EXPECT_EQ(RecordingDataInstance::instancesAlive, 0);
}

// ---- connection points

TEST_F(DriverClassTest, SinksAreCalledInSlotOrderAndFreedCookiesAreReused) {
    const ComPtr<IUnknown>& driver = addDriver();
    const ComPtr<IConnectionPoint> point = connectionPoint(driver.get(), IBrolNotifySink::iid);
    std::vector<ComPtr<HostSink>> sinks;
    std::vector<uint32_t> cookies;
    for (int i = 0; i < 3; ++i) {
        sinks.push_back(makeComObject<HostSink>());
        cookies.push_back(0);
        ASSERT_EQ(point->Advise(static_cast<IBrolNotifySink*>(sinks[i].get()), &cookies[i]), S_OK);
    }
    EXPECT_EQ(cookies, (std::vector<uint32_t>{1, 2, 3}));
    ASSERT_EQ(point->Unadvise(2), S_OK);
    EXPECT_EQ(point->Unadvise(2), CONNECT_E_NOCONNECTION);
    std::vector<std::string> order;
    std::mutex orderMutex;
    for (int i = 0; i < 3; ++i)
        sinks[i]->during = [&, i] {
            std::lock_guard lock(orderMutex);
            order.push_back("sink" + std::to_string(i + 1));
        };
    driverObject(driver)->Fire_NotifyChanged(1, Bstr("X"), Bstr("VARIANT"), Variant(1.0));
    EXPECT_EQ(order, (std::vector<std::string>{"sink1", "sink3"}));
    uint32_t cookie = 0;
    const ComPtr<HostSink> again = makeComObject<HostSink>();
    ASSERT_EQ(point->Advise(static_cast<IBrolNotifySink*>(again.get()), &cookie), S_OK);
    EXPECT_EQ(cookie, 2u);
    ASSERT_EQ(point->Advise(static_cast<IBrolNotifySink*>(again.get()), &cookie), S_OK);
    EXPECT_EQ(cookie, 4u);
    ASSERT_EQ(point->Advise(static_cast<IBrolNotifySink*>(again.get()), &cookie), S_OK);
    EXPECT_EQ(cookie, 5u); // the list grew from 4 to 8 slots
}

TEST_F(DriverClassTest, SinkWithoutTheInterfaceCannotConnect) {
    const ComPtr<IUnknown>& driver = addDriver();
    const ComPtr<DeviceOnlySink> wrong = makeComObject<DeviceOnlySink>();
    uint32_t cookie = 7;
    for (const IID& iid : {IBrolNotifySink::iid, IMSSpectraEvents::iid}) {
        EXPECT_EQ(connectionPoint(driver.get(), iid)
                      ->Advise(static_cast<IBrolNotifyDevice*>(wrong.get()), &cookie),
                  CONNECT_E_CANNOTCONNECT);
        EXPECT_EQ(cookie, 0u);
    }
    EXPECT_EQ(connectionPoint(driver.get(), IBrolNotifyDevice::iid)
                  ->Advise(static_cast<IBrolNotifyDevice*>(wrong.get()), &cookie),
              S_OK);
    EXPECT_FALSE(connectionPoint(driver.get(), IQvlMSSetpoints::iid));
}

TEST_F(DriverClassTest, FailingSinkDoesNotStopTheOthersAndTheLastResultIsAnswered) {
    const ComPtr<IUnknown>& driver = addDriver();
    const ComPtr<IConnectionPoint> point = connectionPoint(driver.get(), IBrolNotifySink::iid);
    const ComPtr<HostSink> failing = makeComObject<HostSink>();
    const ComPtr<HostSink> fine = makeComObject<HostSink>();
    failing->answer = E_FAIL;
    uint32_t cookie = 0;
    EXPECT_EQ(driverObject(driver)->Fire_NotifyChanged(1, Bstr("X"), Bstr(""), Variant()), S_OK);
    point->Advise(static_cast<IBrolNotifySink*>(failing.get()), &cookie);
    point->Advise(static_cast<IBrolNotifySink*>(fine.get()), &cookie);
    EXPECT_EQ(driverObject(driver)->Fire_NotifyChanged(1, Bstr("X"), Bstr(""), Variant()), S_OK);
    EXPECT_EQ(fine->entries().size(), 1u);
    fine->answer = E_UNEXPECTED;
    EXPECT_EQ(driverObject(driver)->Fire_NotifyDeleted(1, Bstr("X")), E_UNEXPECTED);
    EXPECT_EQ(failing->whats(), (std::vector<std::string>{"Changed X", "Deleted X"}));
}

// A sink advised on an event-loop thread runs there; the raiser never waits,
// not even while the owner thread waits for a lock the raiser holds.
TEST_F(DriverClassTest, SinkOfAnEventLoopThreadRunsOnItsOwnerWithoutBlockingTheRaiser) {
    const ComPtr<IUnknown>& driver = addDriver();
    const std::shared_ptr<ThreadExecutor> owner = ThreadExecutor::start("sinkOwner");
    const ComPtr<HostSink> sink = makeComObject<HostSink>();
    std::mutex step;
    std::condition_variable changed;
    bool advised = false;
    std::thread::id ownerThread;
    owner->post([&] {
        uint32_t cookie = 0;
        connectionPoint(driver.get(), IBrolNotifySink::iid)
            ->Advise(static_cast<IBrolNotifySink*>(sink.get()), &cookie);
        std::lock_guard lock(step);
        ownerThread = std::this_thread::get_id();
        advised = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(step);
        changed.wait(lock, [&] { return advised; });
    }
    std::mutex held;
    std::unique_lock raiserHolds(held);
    owner->post([&] { std::lock_guard waits(held); }); // the owner now waits for `held`
    EXPECT_EQ(driverObject(driver)->Fire_NotifyChanged(1, Bstr("Posted"), Bstr(""), Variant()),
              S_OK);
    EXPECT_TRUE(sink->entries().empty());
    raiserHolds.unlock();
    for (int i = 0; i < 5000 && sink->entries().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    owner->stop();
    ASSERT_EQ(sink->entries().size(), 1u);
    EXPECT_EQ(sink->entries()[0].what, "Changed Posted");
    EXPECT_EQ(sink->entries()[0].thread, ownerThread);
}

TEST_F(DriverClassTest, EnabledNotificationReachesOnlyTheObjectCalled) {
    const ComPtr<IUnknown> first = addDriver();
    const ComPtr<IUnknown> second = addDriver();
    const ComPtr<HostSink> firstSink = makeComObject<HostSink>();
    const ComPtr<HostSink> secondSink = makeComObject<HostSink>();
    uint32_t cookie = 0;
    connectionPoint(first.get(), IBrolNotifySink::iid)
        ->Advise(static_cast<IBrolNotifySink*>(firstSink.get()), &cookie);
    connectionPoint(second.get(), IBrolNotifySink::iid)
        ->Advise(static_cast<IBrolNotifySink*>(secondSink.get()), &cookie);
    driverObject(second)->BrolNotifyMSEnabled(5);
    EXPECT_TRUE(firstSink->entries().empty());
    ASSERT_EQ(secondSink->entries().size(), 1u);
    EXPECT_EQ(secondSink->entries()[0].what, "Changed REG[ACTUAL].OBJ[1].NDR[ENABLED]");
    EXPECT_EQ(secondSink->entries()[0].value, Variant::fromBool(true));
    // What the data instance raises goes to its first driver object only.
    last->FindClient(0)->NotifyChanged(Bstr("CurrentTimeSegment"), Bstr("VARIANT"), Variant(1.0));
    EXPECT_EQ(firstSink->whats(), (std::vector<std::string>{"Changed CurrentTimeSegment"}));
    // The driver's own sink members have no effect.
    const ComPtr<IBrolNotifySink> own = as<IBrolNotifySink>(first);
    EXPECT_EQ(own->NotifyChanged(1, Bstr("X"), Bstr(""), Variant()), S_OK);
    EXPECT_EQ(own->NotifyCreated(1, Bstr("X"), Bstr(""), Variant()), E_NOTIMPL);
    EXPECT_EQ(own->NotifyExchanged(1, Bstr("A"), Bstr("B")), E_NOTIMPL);
}

// ---- the method object's notifications

struct InterceptCase {
    const char* location;
    const char* valueKind; // "r8", "i4" or "" (empty)
    bool runPrepared;
    std::vector<std::string> calls;
};

class InterceptTest : public DriverClassTest,
                      public ::testing::WithParamInterface<InterceptCase> {};

TEST_P(InterceptTest, LocationWordSelectsTheDataInstanceAction) {
    const InterceptCase& c = GetParam();
    const ComPtr<IUnknown>& driver = addDriver();
    last->clear();
    last->runPrepared = c.runPrepared;
    const Variant value = std::string(c.valueKind) == "r8"   ? Variant(3.0)
                          : std::string(c.valueKind) == "i4" ? Variant(int32_t{3})
                                                             : Variant();
    const ComPtr<HostSink> host = makeComObject<HostSink>();
    uint32_t cookie = 0;
    connectionPoint(driver.get(), IBrolNotifySink::iid)
        ->Advise(static_cast<IBrolNotifySink*>(host.get()), &cookie);
    driverObject(driver)->MyNotifyChanged(1, Bstr(c.location), Bstr("VARIANT"), value);
    EXPECT_EQ(last->calls(), c.calls) << c.location;
    // Whatever the data instance did, the host hears of it.
    EXPECT_EQ(host->whats(), (std::vector<std::string>{std::string("Changed ") + c.location}));
}

// Setpoint 5 of the shipped configuration is not tune-dependent and has no follow-up.
INSTANTIATE_TEST_SUITE_P(
    Words, InterceptTest,
    ::testing::Values(
        InterceptCase{"ParameterValueFromIndex(5,2,0)",
                      "r8",
                      true,
                      {"NewTimeSegment(2)", "SetParametersChanged()"}},
        InterceptCase{"parametervaluefromindex(5,2,0)", "r8", false, {"NewTimeSegment(2)"}},
        InterceptCase{"ParameterValueFromIndex( 5, 2,0)", "r8", false, {"NewTimeSegment(2)"}},
        InterceptCase{"ParameterValueFromIndex(5,2)", "r8", false, {}},
        InterceptCase{"ParameterValueFromIndex(5;2;0)", "r8", false, {}},
        InterceptCase{"ParameterValueFromIndex(5,99999999999,0)", "r8", false, {}},
        InterceptCase{"ModifiedSignal", "r8", false, {"UpdateChromatogramIndex(3)"}},
        InterceptCase{"ModifiedSignal", "i4", false, {}},
        InterceptCase{"AddSignal", "r8", false, {"UpdateNewChromatogramIndex(3)"}},
        InterceptCase{"DeleteSignal(4)", "", false, {"DeleteChromatogramIndex(4)"}},
        InterceptCase{"DeleteSignal(-1", "", false, {"DeleteChromatogramIndex(-1)"}},
        InterceptCase{"DeleteSignal()", "", false, {}},
        InterceptCase{"ParameterAllValues(1)",
                      "",
                      false,
                      {"NewTimeSegment(1)", "SetParametersChanged()", "UpdateCentroidThresholds(1)",
                       "UpdateIonSource()", "UpdateStorageMode()"}},
        InterceptCase{"Coefficients",
                      "",
                      false,
                      {"UpdateCalibrationCoefficients(0)", "UpdateCalibrationCoefficients(1)"}},
        InterceptCase{
            "DDEValues(0,3)", "", false, {"UpdateDDEForTimeSegment(0)", "SetParametersChanged()"}},
        InterceptCase{"DDEValues(1,3)", "", false, {"SetParametersChanged()"}},
        InterceptCase{"LoadTuneParameters",
                      "",
                      false,
                      {"ResetIsolationWidthTableSent()", "ResetLens2RFTableSent()",
                       "ResetLens2DCTableSent()", "NewTimeSegment()"}},
        InterceptCase{"AddTimeSegment(1)", "r8", false, {}},
        InterceptCase{"StartTimeSegment(1)", "r8", false, {}},
        InterceptCase{"UnknownWord(1,2,3)", "r8", false, {}}));

TEST_F(DriverClassTest, DeletedAndCreatedLocationsAreRaisedAgainByTheirOwnMembers) {
    const ComPtr<IUnknown>& driver = addDriver();
    const ComPtr<HostSink> host = makeComObject<HostSink>();
    uint32_t cookie = 0;
    connectionPoint(driver.get(), IBrolNotifySink::iid)
        ->Advise(static_cast<IBrolNotifySink*>(host.get()), &cookie);
    last->clear();
    CMarrowick* object = driverObject(driver);
    object->MyNotifyCreated(1, Bstr("AddTimeSegment(1)"), Bstr("VARIANT"), Variant(0.5));
    object->MyNotifyDeleted(1, Bstr("DeleteSignal(2)"));
    object->MyNotifyMoved(1, Bstr("A"), Bstr("B"));
    object->MyInitConnection(1, 2, 3);
    EXPECT_EQ(object->MyNotifyExchanged(1, Bstr("OldMethod"), Bstr("NewMethod")), S_OK);
    EXPECT_EQ(host->whats(),
              (std::vector<std::string>{"Created AddTimeSegment(1)", "Deleted DeleteSignal(2)",
                                        "Moved A>B", "Init 1,2,3"}));
    EXPECT_EQ(last->calls(),
              (std::vector<std::string>{"DeleteChromatogramIndex(2)", "UpdateNewMethod()"}));
}

TEST_F(DriverClassTest, TuneDependentSetpointDuringARunQueuesEveryTimeSegment) {
    const ComPtr<IUnknown>& driver = addDriver();
    int32_t added = 0;
    ASSERT_EQ(method.setpoints->InsertTimeSegment(1.0, &added), S_OK);
    const int32_t tuneSetpoint = setpointIndex("SheathGasFlowTune");
    VARIANT_BOOL tune = VARIANT_FALSE;
    ASSERT_EQ(method.setpoints->SetpointIsTuneDependent(tuneSetpoint, &tune), S_OK);
    ASSERT_EQ(tune, VARIANT_TRUE);
    last->clear();
    last->runPrepared = true;
    last->viewContext = 1;
    const std::string location =
        "ParameterValueFromIndex(" + std::to_string(tuneSetpoint) + ",1,0)";
    driverObject(driver)->MyNotifyChanged(1, Bstr(location), Bstr("VARIANT"), Variant(3.0));
    const std::vector<std::string> calls = last->calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"NewTimeSegment(0)", "NewTimeSegment(1)",
                                        "SetParametersChanged()", "SetParametersChanged()"}));
}

// ---- parameter interfaces

TEST_F(DriverClassTest, CurrentTimeSegmentComesFromTheDataInstance) {
    const ComPtr<IUnknown>& driver = addDriver();
    int32_t ts = -1;
    EXPECT_EQ(method.setpoints->GetCurrentTimeSegment(&ts), E_NOTIMPL);
    last->currentTimeSegment = 2;
    EXPECT_EQ(as<IQvlMSSetpoints>(driver)->GetCurrentTimeSegment(&ts), S_OK);
    EXPECT_EQ(ts, 2);
    EXPECT_EQ(as<IQvlMSSetpoints>(driver)->GetCurrentTimeSegment(nullptr), E_POINTER);
    Variant actual;
    EXPECT_EQ(as<IQvlMSActuals>(driver)->ActualValue(7, &actual), S_OK);
    EXPECT_EQ(actual, Variant(2.5));
    EXPECT_EQ(as<IQvlMSCalibrations>(driver)->PutCalibrationCoefficients(0, nullptr), E_POINTER);
    VARIANT_BOOL changed = VARIANT_TRUE;
    EXPECT_EQ(as<IQvlMSGeneral>(driver)->IsConfigurationChanged(&changed), S_OK);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(as<IQvlMSGeneral>(driver)->ApplyMSOption(), E_NOTIMPL);
    int32_t count = 0;
    EXPECT_EQ(as<IQvlMSSetpoints>(driver)->NumberOfTimeSegments(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(as<IQvlMSSetpoints>(driver)->NumberOfTimeSegments(nullptr), E_POINTER);
    EXPECT_EQ(as<IQvlMSSetpoints>(driver)->AppendScanSegment(0), S_OK);
    EXPECT_EQ(last->count("AddScanSegment(0)"), 1u);
}

TEST_F(DriverClassTest, WithoutAMethodObjectEveryMemberAnswersEPointer) {
    setDataInstanceSource(
        {[this]() -> IDriverDataInstance* { return last = new RecordingDataInstance; },
         [](IDriverDataInstance* gone) { delete gone; }});
    const ComPtr<IUnknown>& driver = addDriver();
    int32_t ts = 0;
    Variant value;
    EXPECT_EQ(as<IQvlMSSetpoints>(driver)->GetCurrentTimeSegment(&ts), E_POINTER);
    EXPECT_EQ(as<IQvlMSSetpoints>(driver)->put_SetpointValue(1, 0, 0, Variant(1.0)), E_POINTER);
    EXPECT_EQ(as<IQvlMSSetpoints>(driver)->get_SetpointValue(1, 0, 0, &value), E_POINTER);
    EXPECT_EQ(as<IQvlMSSTune>(driver)->LoadTuneFromFile(Bstr("a.tun")), E_POINTER);
    EXPECT_EQ(as<IQvlMSActuals>(driver)->ActualValue(1, &value), E_POINTER);
    EXPECT_EQ(as<IQvlMSSignals>(driver)->PutSignal(0, nullptr), E_POINTER);
}

TEST_F(DriverClassTest, PolarityPutsSwapSpreadOrRefuse) {
    const ComPtr<IUnknown>& driver = addDriver();
    const ComPtr<IQvlMSSetpoints> setpoints = as<IQvlMSSetpoints>(driver);
    const int32_t polarity = setpointIndex("Polarity");
    const int32_t fast = setpointIndex("FastPolarityEnabled");
    // Without fast polarity switching one put writes every scan segment.
    ASSERT_EQ(method.setpoints->AppendScanSegment(0), S_OK);
    EXPECT_EQ(setpoints->put_SetpointValue(polarity, 0, 0, Variant(int16_t{1})), S_OK);
    Variant v0;
    Variant v1;
    method.setpoints->get_SetpointValue(polarity, 0, 0, &v0);
    method.setpoints->get_SetpointValue(polarity, 0, 1, &v1);
    EXPECT_EQ(v0, Variant(int16_t{1}));
    EXPECT_EQ(v1, Variant(int16_t{1}));
    EXPECT_EQ(setpoints->put_SetpointValue(polarity, 0, 0, Variant(1.0)), E_INVALIDARG);
    EXPECT_EQ(setpoints->put_SetpointValue(polarity, 0, 0, Variant(int16_t{2})), E_INVALIDARG);
    // With it, the two scan segments swap.
    ASSERT_EQ(method.setpoints->put_SetpointValue(polarity, 0, 1, Variant(int16_t{0})), S_OK);
    ASSERT_EQ(method.setpoints->put_SetpointValue(fast, 0, 0, Variant::fromBool(true)), S_OK);
    EXPECT_EQ(setpoints->put_SetpointValue(polarity, 0, 1, Variant(int16_t{1})), S_OK);
    method.setpoints->get_SetpointValue(polarity, 0, 0, &v0);
    method.setpoints->get_SetpointValue(polarity, 0, 1, &v1);
    EXPECT_EQ(v0, Variant(int16_t{0}));
    EXPECT_EQ(v1, Variant(int16_t{1}));
    EXPECT_EQ(setpoints->put_SetpointValueForViewContext(polarity, 0, 0, 0, Variant(int16_t{1})),
              E_ACCESSDENIED);
    EXPECT_EQ(setpoints->put_SetpointValueForViewContext(polarity, 0, 0, 0, Variant(int16_t{0})),
              S_OK);
    // A time segment of three scan segments is left alone.
    ASSERT_EQ(method.setpoints->AppendScanSegment(0), S_OK);
    EXPECT_EQ(setpoints->put_SetpointValue(polarity, 0, 0, Variant(int16_t{1})), S_OK);
    method.setpoints->get_SetpointValue(polarity, 0, 0, &v0);
    EXPECT_EQ(v0, Variant(int16_t{0}));
}

TEST_F(DriverClassTest, TuneFileNamePutGoesToTheDataInstance) {
    const ComPtr<IUnknown>& driver = addDriver();
    last->clear();
    EXPECT_EQ(as<IQvlMSSetpoints>(driver)->put_SetpointValue(setpointIndex("TuneFileName"), 3, 4,
                                                             Variant("a.tun")),
              S_OK);
    EXPECT_EQ(last->calls(), (std::vector<std::string>{"LoadTuneFileName()"}));
}

TEST_F(DriverClassTest, FailedTuneLoadLeavesTheNotReadyStateAlone) {
    const ComPtr<IUnknown>& driver = addDriver();
    last->clear();
    last->tuneFolder = "/nonexistent-tune-folder/";
    EXPECT_TRUE(FAILED(as<IQvlMSSTune>(driver)->LoadTuneFromFile(Bstr(""))));
    EXPECT_TRUE(FAILED(as<IQvlMSSTune>(driver)->SaveTuneToFile(Bstr("x.tun"))));
    EXPECT_EQ(last->calls(), std::vector<std::string>{});
}

TEST_F(DriverClassTest, NumPtsMaximumOnExtendedModelsFollowsSamplingAndGainChannel) {
    const ComPtr<IUnknown>& driver = addDriver();
    const ComPtr<IQvlMSSetpoints> setpoints = as<IQvlMSSetpoints>(driver);
    const int32_t numPts = setpointIndex("numPts");
    double ownMax = 0;
    double nonDualMax = 0;
    ASSERT_EQ(method.setpoints->SetpointMax(numPts, &ownMax), S_OK);
    ASSERT_EQ(method.setpoints->SetpointMax(setpointIndex("MaxNumPts2GHzNonDual"), &nonDualMax),
              S_OK);
    ASSERT_NE(ownMax, nonDualMax);
    method.setpoints->put_SetpointValue(setpointIndex("SaveDelta"), 0, 0, Variant(int16_t{2}));
    method.setpoints->put_SetpointValue(setpointIndex("GainChannel"), 0, 0, Variant(int16_t{0}));
    double max = 0;
    globalNewGenerationFlag = 1;
    EXPECT_EQ(setpoints->SetpointMax(numPts, &max), S_OK);
    EXPECT_EQ(max, nonDualMax);
    globalNewGenerationFlag = 0;
    EXPECT_EQ(setpoints->SetpointMax(numPts, &max), S_OK);
    EXPECT_EQ(max, ownMax);
    globalNewGenerationFlag = 1;
    method.setpoints->put_SetpointValue(setpointIndex("SaveDelta"), 0, 0, Variant(int16_t{1}));
    EXPECT_EQ(setpoints->SetpointMax(numPts, &max), S_OK);
    EXPECT_EQ(max, ownMax);
    globalNewGenerationFlag = 0;
}

} // namespace
