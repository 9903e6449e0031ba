// The data instance's host notifications: the location and value each one
// sends to its first driver object, and nothing without a driver object.
#include "tests/dataInstanceFixture.h"

namespace {

TEST_F(DataInstanceTest, HostNotificationsCarryTheirLocationAndValue) {
    instance().BrolNotifyCurrentCoefficients(1); // no driver object yet: nothing
    FakeDriverObject& first = addDriver();
    FakeDriverObject& second = addDriver();
    first.clear();
    instance().UpdateNotReadyStates(kNotReadyTuneFile, 1);
    instance().BrolNotifyNotReadyChanged();
    instance().BrolNotifyCurrentCoefficients(1);
    instance().BrolNotifyCurrentCoefficients(0);
    instance().BrolNotifyActualChanged(7, 2.5);
    instance().BrolNotifyCurrentTimeSegmentChanged(2);
    instance().BrolNotifyCalibrateSolution();
    instance().BrolNotifyLCStreamToMS();
    instance().BrolNotifyAppiUvLampOn();
    const auto last = [&](const std::string& location) {
        const std::vector<RecordedNotification> at = first.notificationsAt(location);
        return at.empty() ? Variant() : at.back().value;
    };
    EXPECT_EQ(last("REG[ACTUAL].OBJ[1].NDR[NRDYSTATE]"), Variant(int16_t{-1}));
    EXPECT_EQ(first.notificationsAt("Coefficients").size(), 2u);
    EXPECT_EQ(first.notificationsAt("Coefficients")[0].value, Variant(1.0));
    EXPECT_EQ(last("Coefficients"), Variant(0.0));
    EXPECT_EQ(last("NonscanActualsValueFromIndex(7)"), Variant(2.5));
    EXPECT_EQ(last("CurrentTimeSegment"), Variant(2.0));
    EXPECT_EQ(last("CalibrateSolution").vt(), VT_I4);
    EXPECT_EQ(last("LCStreamToMS").vt(), VT_I2);
    EXPECT_EQ(last("APPIUVLampOn"), Variant(int16_t{0}));
    for (const RecordedNotification& n : first.notifications())
        EXPECT_EQ(n.type, "VARIANT");
    EXPECT_TRUE(second.notifications().empty());
}

} // namespace
