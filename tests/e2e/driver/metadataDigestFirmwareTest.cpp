// The readback digest on what the real Velmond sends: the healthy emulated
// instrument's data containers come through the driver's own firmware link
// (libLinkwell.so in this process, from 127.0.0.2) to the worker, whose
// digest takes the MS option of readback 109, the firmware version and the
// serial number from them and notifies the actuals that changed. The
// driver's clock is a manual one, so that the digest's 5 s full passes come
// when the test says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FakeDriverObject.h"
#include "cLocale.h"
#include "configuration/Config_File.h"
#include "configuration/driverStrings.h"
#include "driver/driverFirmwareFixture.h"
#include "instance/CDataInstance.h"
#include "privateProfile.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"
#include "tickCount.h"

namespace metadataDigestFirmwareTest {

namespace {

// The serial number is in the readbacks once the firmware's first readback
// cycle has run, some seconds after start-up.
constexpr double kSerialNumberSeconds = 25.0;
constexpr int32_t kBoardMSOption = 4416 + 40; // the healthy board's readback 109

} // namespace

class MetadataDigestFirmwareTest : public DriverFirmwareTest {
  protected:
    ~MetadataDigestFirmwareTest() override {
        // The worker goes while the test's clock is still in force.
        detachDriver();
    }
    void online() {
        ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
        ASSERT_TRUE(eventually([&] { return instance().LinkUp(); }, 10.0)) << server_.log();
    }
    // Makes the next spectrum's digest a full pass: 5 s more for each atom
    // the worker has taken since, so the link's 30 s watchdog never passes
    // between two atoms.
    void nextFullPass() {
        const int32_t drained = instance().DrainedAtoms();
        if (drained == drained_)
            return;
        drained_ = drained;
        clock_.advance(5000);
    }
    std::string configured(const char* key) const {
        char text[256] = {};
        GetPrivateProfileString("ZIRI", key, "", text, sizeof text, g_ConfigFile.Path().c_str());
        return text;
    }
    std::string lastText(const std::string& location) const {
        const auto notes = driver_->notificationsAt(location);
        return notes.empty() || notes.back().value.vt() != VT_BSTR
                   ? std::string()
                   : notes.back().value.bstrVal().str();
    }

    ManualClock clock_{9'000'000};
    ScopedClock scopedClock_{clock_};
    int32_t drained_ = -1;
};

TEST_F(MetadataDigestFirmwareTest, TheDigestTakesModelVersionAndSerialNumberFromTheReadbacks) {
    const ServerOptions options = healthyBoardOptions(server_);
    // The site's dynamic parameters carry the instrument's serial number.
    std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/ChutewayZIDA/dynamicParms.txt",
                               server_.base() + "/ChutewayZIDA/dynamicParms.txt");
    ASSERT_TRUE(server_.start(options)) << server_.log();
    attachDriver();
    instance().SetFrameworkInstrumentClass(1);
    online();

    // Readback 109 names the model; the version is there from start-up on.
    ASSERT_TRUE(eventually(
        [&] {
            nextFullPass();
            return instance().MSOptionId() == kBoardMSOption && instance().MSOptionsKnown();
        },
        15.0))
        << server_.log();
    EXPECT_EQ(instance().ModelName().str(), "R4807A");
    EXPECT_EQ(globalEnumMSInstumentType.load(), 1);
    EXPECT_EQ(configured("FirmwareVersion"), "14.570");
    EXPECT_EQ(lastText("REG[CONFIGURATION].OBJ[1].NDR[FIRMWAREVERSION]"), " 14.570");

    // The serial number once the firmware's readback cycle has filled it in.
    ASSERT_TRUE(eventually(
        [&] {
            nextFullPass();
            return configured("SerialNumber") == "SG2418QT07";
        },
        kSerialNumberSeconds))
        << server_.log();
    // The file is written first, then the instance's number.
    EXPECT_TRUE(eventually([&] { return instance().SerialNumber().str() == "SG2418QT07"; }, 5.0));
    EXPECT_TRUE(eventually(
        [&] { return lastText("REG[CONFIGURATION].OBJ[1].NDR[COMPONENTSN]") == "SG2418QT07"; },
        5.0));

    // Changed actuals reach the host: the pumped instrument's vacuum and the
    // firmware's run state (their notices follow a readback pass, later on a
    // loaded machine).
    const MSConfiguration& configuration = methodObjects_.last()->configuration();
    for (const char* name : {"RoughVac", "Status"}) {
        const std::string location = cFormat(driverString(IDS_LOC_NONSCANACTUAL).c_str(),
                                             configuration.indexOf(MSParameterKind::Actual, name));
        EXPECT_TRUE(eventually(
            [&] {
                nextFullPass();
                return !driver_->notificationsAt(location).empty();
            },
            10.0))
            << name;
    }
    EXPECT_TRUE(eventually(
        [&] {
            nextFullPass();
            return !driver_->notificationsAt("REG[ACTUAL].OBJ[1].NDR[ROUGHVAC]").empty();
        },
        10.0));
}

} // namespace metadataDigestFirmwareTest
