// The fixture of the instrument-operation and IMSControl tests: the driver
// class over the real data instance and the real method and setpoint
// object with the shipped configuration, in a temporary base folder whose
// zida_config.ini names no controller (Host=none), with the client waits
// scaled to 100 ms. A host sink records the driver's notifications; a
// second method object (the caller's, as the framework or an editor holds
// one) can be made.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "offlineDriverFolders.h"
#include "tests/driverTestSupport.h"

class DriverOperationsTest : public ::testing::Test {
  protected:
    DriverOperationsTest() {}
    ~DriverOperationsTest() override {
        component.reset();
        control.reset();
        setpoints.reset();
        driver.reset();
        Log_File::Close();
    }
    void SetUp() override { startDriver(); }

    void startDriver() {
        ASSERT_EQ(createDriver(driver), S_OK);
        component = as<IBrolInstrumentComponent>(driver);
        control = as<IMSControl>(driver);
        setpoints = as<IQvlMSSetpoints>(driver);
        ASSERT_TRUE(component && control && setpoints);
        uint32_t cookie = 0;
        ASSERT_EQ(connectionPoint(driver.get(), IBrolNotifySink::iid)
                      ->Advise(static_cast<IBrolNotifySink*>(host.get()), &cookie),
                  S_OK);
    }
    CDataInstance& instance() { return CDataInstance::Shared(); }

    // DoOperation with the arguments; the return code in *code.
    HRESULT operation(int32_t code, Variant* first, Variant* second, Variant* third,
                      int32_t* returnCode) {
        Variant fourth;
        return component->DoOperation(Bstr(""), code, first, second, third, &fourth, returnCode);
    }

    // A method object of the caller's own.
    ComPtr<IQvlMSSp> callerMethod() {
        ComPtr<IQvlMSSp> method;
        EXPECT_EQ(createInstance(CLSID_QvlMSSp, method), S_OK);
        return method;
    }
    static Variant objectArgument(const ComPtr<IQvlMSSp>& method) {
        return Variant(ComPtr<IUnknown>(method.get()));
    }

    int32_t index(const char* name) {
        int32_t i = -1;
        setpoints->SetpointIndex(Bstr(name), &i);
        return i;
    }
    static double number(IQvlMSSetpoints& from, int32_t index, int32_t ts, int32_t ss) {
        Variant value;
        EXPECT_EQ(from.get_SetpointValue(index, ts, ss, &value), S_OK) << index;
        Variant converted;
        Variant::changeType(converted, value, VT_R8);
        return converted.dblVal();
    }
    double valueOf(const char* name, int32_t ts = 0, int32_t ss = 0) {
        return number(*setpoints, index(name), ts, ss);
    }
    size_t exchanges() const {
        size_t n = 0;
        for (const std::string& what : host->whats())
            n += what == "Exchanged OldMethod>NewMethod";
        return n;
    }

    OfflineDriverFolders folders{QTOF_CONFIG_DIR, "0.002"};
    ComPtr<HostSink> host = makeComObject<HostSink>();
    ComPtr<IUnknown> driver;
    ComPtr<IBrolInstrumentComponent> component;
    ComPtr<IMSControl> control;
    ComPtr<IQvlMSSetpoints> setpoints;
};
