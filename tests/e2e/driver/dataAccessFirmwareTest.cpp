// The driver object's data access against the real Velmond: the real driver
// class over the real data instance, online over its own firmware link on
// the healthy emulated instrument. What Get answers for the control state
// and the firmware version comes from the firmware's containers once they
// arrive; before that, from the configuration. The members beside Get and
// Set leave an online driver as it was.
#include <gtest/gtest.h>

#include <string>

#include "classRegistry.h"
#include "com/CMarrowick.h"
#include "driver/driverFirmwareFixture.h"
#include "instance/CDataInstance.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"

namespace {

constexpr const char* kControlState = "REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]";
constexpr const char* kFirmwareVersion = "REG[CONFIGURATION].OBJ[1].NDR[FIRMWAREVERSION]";
// The version the healthy board reports in readback 10.
constexpr const char* kBoardFirmwareVersion = "14.570";

} // namespace

class DataAccessFirmwareTest : public DriverFirmwareTest {
  protected:
    ~DataAccessFirmwareTest() override {
        access_.reset();
        driver_object_.reset();
    }
    Variant get(const char* location) {
        Variant value;
        EXPECT_EQ(access_->Get(Bstr(location), -1, &value), S_OK) << location;
        return value;
    }

    ComPtr<IUnknown> driver_object_;
    ComPtr<IBrolDataAccess> access_;
};

TEST_F(DataAccessFirmwareTest, ControlStateAndFirmwareVersionFollowTheFirmware) {
    writeDriverConfiguration("FirmwareVersion=0.001\r\n");
    ASSERT_TRUE(server_.start(healthyBoardOptions(server_))) << server_.log();
    link_ = std::make_unique<ScopedLinkwellSettings>(
        LinkwellSettings{server_.atomPort(), "127.0.0.2", kLinkwellDefaultReceiveTimeoutMs});
    // The driver class as the host registers it.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    ASSERT_EQ(createInstance(CLSID_Marrowick, driver_object_, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(driver_object_.queryInterface(access_), S_OK);

    // Offline: the configuration's version and the state without readbacks.
    const Variant before = get(kFirmwareVersion);
    ASSERT_EQ(before.vt(), VT_BSTR);
    EXPECT_EQ(before.bstrVal().str(), "0.001");
    const Variant offline = get(kControlState);
    ASSERT_EQ(offline.vt(), VT_I4);
    EXPECT_EQ(offline.lVal(), instance().States().get_ControlState());

    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    ASSERT_TRUE(eventually([&] { return instance().LinkUp(); }, 10.0)) << server_.log();

    // The firmware's containers: its version, and the control state its
    // readbacks report (the instrument pumps down and then stands by).
    EXPECT_TRUE(eventually(
        [&] { return get(kFirmwareVersion).bstrVal().str() == kBoardFirmwareVersion; }, 20.0))
        << get(kFirmwareVersion).bstrVal().str() << "\n"
        << driverLog();
    EXPECT_TRUE(eventually([&] { return get(kControlState).lVal() != offline.lVal(); }, 20.0))
        << driverLog();
    EXPECT_TRUE(eventually(
        [&] { return get(kControlState).lVal() == instance().States().get_ControlState(); }, 5.0));

    // Online too, the members beside Get and Set change and answer nothing.
    const Bstr location(kFirmwareVersion);
    Variant keywords(1.0);
    Bstr type("kept");
    EXPECT_EQ(access_->Add(location, -1, Bstr(kNotifyTypeVariant), Variant("0.002")), S_OK);
    EXPECT_EQ(access_->Delete(location, -1), S_OK);
    EXPECT_EQ(access_->LocKeywords(location, &keywords), S_OK);
    EXPECT_EQ(access_->Formats(location, &keywords), S_OK);
    EXPECT_EQ(access_->SubStructureTypes(location, &keywords), S_OK);
    EXPECT_EQ(access_->GetSubStructureType(location, 0, &type), S_OK);
    EXPECT_EQ(access_->GetSubStructureDescription(type, &type), S_OK);
    EXPECT_EQ(keywords, Variant(1.0));
    EXPECT_EQ(type.str(), "kept");
    EXPECT_EQ(get(kFirmwareVersion).bstrVal().str(), kBoardFirmwareVersion);
    EXPECT_TRUE(instance().LinkUp());
}
