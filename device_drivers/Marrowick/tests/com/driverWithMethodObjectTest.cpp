// The driver class over the real data instance and the real method and
// setpoint object with the shipped configuration: a value written through
// the driver's IQvlMSSetpoints reaches the method object, comes back through
// the data instance's change sink into the first driver object, whose
// follow-ups write into the method object again (nested notifications),
// and is raised to the driver's own sinks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "offlineDriverFolders.h"
#include "tests/driverTestSupport.h"

namespace {

class DriverWithMethodObjectTest : public ::testing::Test {
  protected:
    DriverWithMethodObjectTest() {
        setDataInstanceSource({});
        EXPECT_EQ(createDriver(driver), S_OK);
        setpoints = as<IQvlMSSetpoints>(driver);
        uint32_t cookie = 0;
        connectionPoint(driver.get(), IBrolNotifySink::iid)
            ->Advise(static_cast<IBrolNotifySink*>(host.get()), &cookie);
    }
    ~DriverWithMethodObjectTest() override {
        setpoints.reset();
        driver.reset();
        Log_File::Close();
    }

    int32_t index(const char* name) {
        int32_t i = -1;
        setpoints->SetpointIndex(Bstr(name), &i);
        return i;
    }
    double valueOf(const char* name, int32_t ts, int32_t ss = 0) {
        Variant value;
        EXPECT_EQ(setpoints->get_SetpointValue(index(name), ts, ss, &value), S_OK) << name;
        Variant converted;
        Variant::changeType(converted, value, VT_R8);
        return converted.dblVal();
    }
    std::string changed(const char* name, int32_t ts, int32_t ss = 0) {
        return "Changed ParameterValueFromIndex(" + std::to_string(index(name)) + "," +
               std::to_string(ts) + "," + std::to_string(ss) + ")";
    }

    OfflineDriverFolders folders{QTOF_CONFIG_DIR};
    ComPtr<IUnknown> driver;
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<HostSink> host = makeComObject<HostSink>();
};

TEST_F(DriverWithMethodObjectTest, SheathGasFlowCapsTheTemperatureThroughTheChangeSink) {
    ASSERT_TRUE(setpoints);
    ASSERT_EQ(setpoints->put_SetpointValue(index("SheathGasTemp"), 0, 0, Variant(300.0)), S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(index("SheathGasFlow"), 0, 0, Variant(3.0)), S_OK);
    EXPECT_EQ(valueOf("SheathGasTemp", 0), 150.0);
    EXPECT_EQ(valueOf("SheathGasFlow", 0), 3.0);
    // The companion's nested notification reaches the host before the first one's re-raise.
    std::vector<std::string> parameters;
    for (const std::string& what : host->whats())
        if (what.find("ParameterValueFromIndex") != std::string::npos)
            parameters.push_back(what);
    EXPECT_EQ(parameters,
              (std::vector<std::string>{changed("SheathGasTemp", 0), changed("SheathGasTemp", 0),
                                        changed("SheathGasFlow", 0)}));
}

TEST_F(DriverWithMethodObjectTest, SheathGasTemperatureRaisesTheFlowToItsMinimum) {
    ASSERT_EQ(setpoints->put_SetpointValue(index("SheathGasFlow"), 0, 0, Variant(5.0)), S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(index("SheathGasTemp"), 0, 0, Variant(355.0)), S_OK);
    EXPECT_EQ(valueOf("SheathGasFlow", 0), 7.5);
    EXPECT_EQ(valueOf("SheathGasTemp", 0), 355.0);
}

TEST_F(DriverWithMethodObjectTest, TuneFlowInTheAcquisitionViewAdjustsTheAcquisitionTemperature) {
    ASSERT_EQ(setpoints->put_SetpointValue(index("SheathGasTemp"), 0, 0, Variant(300.0)), S_OK);
    const double tuneTemp = valueOf("SheathGasTempTune", 0);
    ASSERT_EQ(setpoints->put_SetpointValue(index("SheathGasFlowTune"), 0, 0, Variant(2.5)), S_OK);
    EXPECT_EQ(valueOf("SheathGasTemp", 0), 150.0);
    EXPECT_EQ(valueOf("SheathGasTempTune", 0), tuneTemp);
}

TEST_F(DriverWithMethodObjectTest, FastPolarityGivesEveryTimeSegmentTwoOppositeScanSegments) {
    int32_t added = 0;
    ASSERT_EQ(setpoints->InsertTimeSegment(1.0, &added), S_OK);
    ASSERT_EQ(added, 1);
    // Time segment 0 keeps one scan segment, time segment 1 gets three.
    ASSERT_EQ(setpoints->AppendScanSegment(1), S_OK);
    ASSERT_EQ(setpoints->AppendScanSegment(1), S_OK);
    ASSERT_EQ(
        setpoints->put_SetpointValue(index("FastPolarityEnabled"), 0, 0, Variant::fromBool(true)),
        S_OK);
    for (int32_t ts = 0; ts < 2; ++ts) {
        int32_t scans = 0;
        ASSERT_EQ(setpoints->NumberOfScanSegments(ts, &scans), S_OK);
        EXPECT_EQ(scans, 2) << ts;
        EXPECT_EQ(valueOf("numTrans", ts), 5000.0) << ts;
        EXPECT_NE(valueOf("Polarity", ts, 0), valueOf("Polarity", ts, 1)) << ts;
    }
    // Switched off, the second scan segment takes the first one's polarity.
    ASSERT_EQ(
        setpoints->put_SetpointValue(index("FastPolarityEnabled"), 0, 0, Variant::fromBool(false)),
        S_OK);
    EXPECT_EQ(valueOf("Polarity", 1, 0), valueOf("Polarity", 1, 1));
}

TEST_F(DriverWithMethodObjectTest, SecondObjectSharesTheDataInstanceAndTakesOverItsNotifications) {
    ComPtr<IUnknown> second;
    ASSERT_EQ(createDriver(second), S_OK);
    EXPECT_EQ(CDataInstance::Shared().ClientCount(), 2);
    const ComPtr<HostSink> secondHost = makeComObject<HostSink>();
    uint32_t cookie = 0;
    connectionPoint(second.get(), IBrolNotifySink::iid)
        ->Advise(static_cast<IBrolNotifySink*>(secondHost.get()), &cookie);
    setpoints.reset();
    driver.reset();
    EXPECT_EQ(CDataInstance::Shared().ClientCount(), 1);
    ComPtr<IQvlMSSetpoints> left = as<IQvlMSSetpoints>(second);
    int32_t flow = -1;
    left->SetpointIndex(Bstr("SheathGasFlow"), &flow);
    ASSERT_EQ(left->put_SetpointValue(flow, 0, 0, Variant(4.0)), S_OK);
    EXPECT_FALSE(secondHost->entries().empty());
    left.reset();
    second.reset();
    EXPECT_EQ(driverDataInstance(), nullptr);
}

} // namespace
