// The data instance's clients, start-up and teardown.
#include "tests/dataInstanceFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

TEST_F(DataInstanceTest, SecondDriverObjectSharesTheInstanceWithoutSecondStartUp) {
    FakeDriverObject& first = addDriver();
    ASSERT_EQ(first.addResult(), S_OK);
    CDataInstance* shared = g_pDataInstance;
    FakeDriverObject& second = addDriver();
    EXPECT_EQ(second.addResult(), S_OK);
    EXPECT_EQ(g_pDataInstance, shared);
    EXPECT_EQ(methodObjects.created(), 1u);
    EXPECT_EQ(instance().ClientCount(), 2);
    EXPECT_EQ(instance().FindClient(0).get(), &first);
    EXPECT_TRUE(instance().WorkerRunning());
}

TEST_F(DataInstanceTest, TenthDriverObjectIsRefusedWithMessage8220) {
    for (int i = 0; i < kMaxClients; ++i)
        ASSERT_EQ(addDriver().addResult(), S_OK);
    FakeDriverObject& tenth = addDriver();
    EXPECT_EQ(tenth.addResult(), E_ACCESSDENIED);
    EXPECT_EQ(instance().ClientCount(), kMaxClients);
    EXPECT_EQ(reportsOf(*drivers.front(), 8220), 1u);
    EXPECT_FALSE(drivers.front()->reports().front().error);
    EXPECT_EQ(drivers.front()->reports().front().fields.sourceCode, kSourceGeneral);
    // The refused one is not registered: its DeleteClient finds nothing.
    EXPECT_EQ(tenth.unregister(), S_FALSE);
}

// A notification in flight on another thread holds the removal of its
// driver until it ends; one of the removing thread's own does not.
TEST_F(DataInstanceTest, ADriverLeavesOnlyAfterAnotherThreadsCallOnItEnded) {
    FakeDriverObject& first = addDriver();
    ASSERT_EQ(first.addResult(), S_OK);
    ASSERT_EQ(addDriver().addResult(), S_OK); // keeps the instance up
    std::atomic<bool> callHeld{false};
    std::atomic<bool> endCall{false};
    std::thread notifier([&] {
        const ClientRef call = instance().FindClient(0);
        callHeld = true;
        while (!endCall)
            std::this_thread::yield();
    });
    while (!callHeld)
        std::this_thread::yield();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        first.unregister();
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed);
    endCall = true;
    notifier.join();
    remover.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(instance().ClientCount(), 1);
    {
        const ClientRef own = instance().FindClient(0);
        ASSERT_TRUE(own);
        EXPECT_EQ(instance().DeleteClient(own.get()), S_OK);
    }
    EXPECT_EQ(instance().ClientCount(), 0);
}

TEST_F(DataInstanceTest, UnknownDeleteClientAnswersSFalse) {
    FakeDriverObject& driver = addDriver();
    FakeDriverObject* stranger = reinterpret_cast<FakeDriverObject*>(&driver + 1);
    EXPECT_EQ(instance().DeleteClient(stranger), S_FALSE);
    EXPECT_EQ(instance().ClientCount(), 1);
}

TEST_F(DataInstanceTest, LastClientTearsDownAndTheNextInitialisesAgain) {
    {
        FakeDriverObject& driver = addDriver();
        ASSERT_EQ(driver.addResult(), S_OK);
        EXPECT_EQ(driver.unregister(), S_OK);
    }
    EXPECT_FALSE(instance().WorkerRunning());
    EXPECT_FALSE(instance().Initialized());
    EXPECT_EQ(addDriver().addResult(), S_OK);
    EXPECT_EQ(methodObjects.created(), 2u);
    EXPECT_TRUE(instance().Initialized());
}

struct FailingStartUp {
    const char* name;
    int32_t message;
    bool error;
};

class FailingStartUpTest : public DataInstanceTest,
                           public ::testing::WithParamInterface<FailingStartUp> {};

TEST_P(FailingStartUpTest, CountsItsClientTearsDownAndInitialisesAfterAllHaveLeft) {
    writeConfig({"TraceFile=" + logPath()});
    {
        std::unique_ptr<FailingClass> refused;
        if (GetParam().message == 8192)
            refused = std::make_unique<FailingClass>(CLSID_QvlMSSp, REGDB_E_CLASSNOTREG);
        else
            refused = std::make_unique<FailingClass>(CLSID_QvlAuxiliaryComponent, E_FAIL);
        FakeDriverObject& first = addDriver();
        EXPECT_TRUE(FAILED(first.addResult()));
        EXPECT_EQ(instance().ClientCount(), 1);
        EXPECT_FALSE(instance().Initialized());
        EXPECT_FALSE(instance().WorkerRunning());
        // Start-up reports reach no host, only the driver log.
        EXPECT_TRUE(first.reports().empty());
        const std::string text = messageCatalogue().text(GetParam().message).value();
        EXPECT_NE(logText().find(text), std::string::npos) << logText();
        EXPECT_EQ(addDriver().addResult(), S_OK); // a second client does not initialise
        EXPECT_FALSE(instance().Initialized());
        drivers.clear();
    }
    EXPECT_EQ(instance().ClientCount(), 0);
    EXPECT_EQ(addDriver().addResult(), S_OK);
    EXPECT_TRUE(instance().Initialized());
}

INSTANTIATE_TEST_SUITE_P(Causes, FailingStartUpTest,
                         ::testing::Values(FailingStartUp{"NoMethodObject", 8192, true},
                                           FailingStartUp{"NoAuxiliaryComponent", 8581, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The number of points is derived from that maximum first: start-up ends
// there, before the spectrum buffer's size is read (and 8518 reported).
TEST_F(DataInstanceTest, UnreadableNumPtsMaximumFailsStartUp) {
    writeConfig({"TraceFile=" + logPath()});
    methodObjects.onCreate([](CFakeMethodObject& m) { m.failSetpoint(39, "numPts", E_FAIL); });
    EXPECT_EQ(addDriver().addResult(), E_FAIL);
    EXPECT_EQ(logText().find(messageCatalogue().text(8518).value()), std::string::npos);
}

struct ModelCase {
    const char* type;
    const char* model;
    int32_t modelClass;
    int32_t extended;
};

class ModelTest : public DataInstanceTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelTest, ModelAndInstrumentTypeGiveClassAndExtendedFlag) {
    ScopedSetting type("QTOF_INSTRUMENT_TYPE", GetParam().type);
    if (*GetParam().model)
        writeConfig({std::string("Model=") + GetParam().model});
    ASSERT_EQ(addDriver().addResult(), S_OK);
    EXPECT_EQ(globalEnumMSInstumentType.load(), GetParam().modelClass);
    EXPECT_EQ(globalNewGenerationFlag.load(), GetParam().extended);
    EXPECT_EQ(globalModelName().str(), GetParam().model);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ModelTest,
    ::testing::Values(ModelCase{"ZIRI", "r4805a", 1, 1}, ModelCase{"ZIRI", "R4801A", 1, 0},
                      ModelCase{"ZIRI", "", 1, 0}, ModelCase{"TOF", "", 0, 0},
                      ModelCase{"TOF", "R4703A", 2, 0}, ModelCase{"TOF", "r4706a", 2, 1},
                      ModelCase{"TOF", "R4805A", 0, 0}),
    [](const auto& info) {
        return std::string(info.param.type) + "_" +
               (*info.param.model ? std::string(info.param.model) : std::string("NoModel"));
    });

// Two instruments driven one after the other in one process: the second,
// a model without the extended flag, does not keep the first one's flag
// (it would take the extended models' names for its block words).
TEST_F(DataInstanceTest, TheExtendedFlagOfAnEarlierInstrumentDoesNotReachTheNext) {
    ScopedSetting type("QTOF_INSTRUMENT_TYPE", "ZIRI");
    writeConfig({"Model=R4807A"});
    ASSERT_EQ(addDriver().addResult(), S_OK);
    ASSERT_EQ(globalNewGenerationFlag.load(), 1);
    drivers.clear();
    CDataInstance::DeleteShared();
    for (const char* next : {"Model=R4802A", ""}) {
        writeConfig(*next ? std::vector<std::string>{next} : std::vector<std::string>{});
        ASSERT_EQ(addDriver().addResult(), S_OK);
        EXPECT_EQ(globalNewGenerationFlag.load(), 0) << next;
        drivers.clear();
        CDataInstance::DeleteShared();
    }
}

TEST_F(DataInstanceTest, StartUpReadsItsSettings) {
    writeConfig({"Host=10.1.1.3", "SerialNumber=SG12345678", "IonSourceType=2", "BeepOn=1",
                 "TraceFile=" + logPath()});
    ASSERT_EQ(addDriver().addResult(), S_OK);
    EXPECT_EQ(instance().ControllerAddress(), "10.1.1.3");
    EXPECT_EQ(instance().SerialNumber().str(), "SG12345678");
    EXPECT_EQ(instance().IonSourceType(), 2);
    EXPECT_TRUE(instance().BeepOn());
    EXPECT_EQ(instance().MaxSpectrumPoints(), 1048576);
    EXPECT_TRUE(Log_File::IsOpen());
    // The stored calibration is loaded from the tune folder.
    EXPECT_EQ(methodObjects.last()->callCount(
                  "IQvlMSCalibrations.7(" + (base.path() / "Tune").string() + "/Coefficients.tun)"),
              1u);
}

TEST_F(DataInstanceTest, WithoutHostTheAddressIsMarrowickHostOrTheDefault) {
    writeConfig({});
    {
        ASSERT_EQ(addDriver().addResult(), S_OK);
        EXPECT_EQ(instance().ControllerAddress(), kDefaultControllerAddress);
        EXPECT_EQ(instance().IonSourceType(), -3);
        drivers.clear();
        CDataInstance::DeleteShared();
    }
    ScopedSetting host("MARROWICK_HOST", "10.9.8.7");
    ASSERT_EQ(addDriver().addResult(), S_OK);
    EXPECT_EQ(instance().ControllerAddress(), "10.9.8.7");
}

TEST_F(DataInstanceTest, MethodObjectNotificationsReachTheFirstDriverObjectUntilTeardown) {
    FakeDriverObject& driver = addDriver();
    ComPtr<CFakeMethodObject> method = methodObjects.last();
    method->notify("ParameterValueFromIndex(3,0,0)", Variant(2.5));
    ASSERT_EQ(driver.intercepted().size(), 1u);
    EXPECT_EQ(driver.intercepted()[0].location, "ParameterValueFromIndex(3,0,0)");
    EXPECT_EQ(driver.intercepted()[0].type, "VARIANT");
    driver.unregister();
    method->notify("Coefficients", Variant());
    EXPECT_EQ(driver.intercepted().size(), 1u);
}

TEST_F(DataInstanceTest, TeardownStopsTheWorkerAndEmptiesEveryList) {
    FakeDriverObject& driver = addDriver();
    auto comm = std::make_shared<RecordingCommDrv>();
    instance().SetCommDrv(comm);
    instance().AddErrorString(8439, 599, 1, Bstr());
    instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, 1));
    instance().QueueCommand(8);
    driver.unregister();
    EXPECT_FALSE(instance().WorkerRunning());
    EXPECT_TRUE(instance().ErrorStrings().empty());
    EXPECT_EQ(instance().OutgoingCount(), 0u);
    // Offline first, and the link goes with the instance.
    EXPECT_GE(comm->count("DoDisconnect"), 1u);
    EXPECT_EQ(comm->calls().front(), "DoDisconnect()");
    EXPECT_EQ(instance().CommDrvInUse(), nullptr);
}
