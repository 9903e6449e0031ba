// The three kinds of method built from the configuration server with the
// small configuration: their segments, the defaults they start with (the
// tune banks negated for polarity-toggled setpoints), value routing and
// bounds, the segment lists, the fast polarity banks and the modified flag.
#include <gtest/gtest.h>

#include "CQvlMSMethod.h"
#include "pendroweTestSupport.h"

namespace methodTest {

namespace {

// Small configuration setpoints of this test only.
constexpr int32_t kViewContext = 4;
constexpr int32_t kCodes = 15;
// Setpoints of this test, after the small configuration's.
constexpr int32_t kToggledFlag = 20;
constexpr int32_t kToggledName = 21;
constexpr int32_t kToggledCount = 22;

const char* const kToggledSetpoints = R"(
    <Setpoint index="20" name="ToggledFlag" type="1" default="true" flags="tune polarity toggle"/>
    <Setpoint index="21" name="ToggledName" type="5" default="bank" flags="tune polarity toggle"/>
    <Setpoint index="22" name="ToggledCount" type="3" min="-9" max="9" default="5" flags="tune polarity toggle"/>
)";

class Method : public ::testing::Test {
  protected:
    Method() : config_(makeComObject<CQvlMSConfig>(smallConfiguration())) {}
    IQvlMSGeneral* general() const { return static_cast<IQvlMSGeneral*>(config_.get()); }
    IQvlMSCalibrations* calibrations() const {
        return static_cast<IQvlMSCalibrations*>(config_.get());
    }

    static Variant value(const CQvlMSMethod& method, int32_t index, int32_t ts, int32_t ss) {
        Variant v;
        EXPECT_EQ(method.GetValue(index, ts, ss, &v), S_OK) << index << " " << ts << " " << ss;
        return v;
    }
    static std::vector<Variant> banks(const CQvlMSMethod& tune, int32_t index) {
        std::vector<Variant> out;
        for (int32_t bank = 0; bank < kTuneBanks; ++bank)
            out.push_back(value(tune, index, 0, bank));
        return out;
    }

    ComPtr<CQvlMSConfig> config_;
};

TEST_F(Method, NewAcquisitionMethodHasOneOfEachSegmentAndItsDefaults) {
    const CQvlMSMethod method(general(), kMethodAcquisition, true);
    EXPECT_EQ(method.GetNumberOfTimeSegments(), 1);
    EXPECT_EQ(method.GetNumberOfDDESegments(), 1);
    int32_t scans = 0;
    ASSERT_EQ(method.GetNumberOfScanSegments(0, &scans), S_OK);
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(method.GetNumberOfScanSegments(1, &scans), E_INVALIDARG);
    EXPECT_EQ(method.numberOfParameters(), 20);
    EXPECT_EQ(method.numberOfDDESetpoints(), 4);
    EXPECT_EQ(method.scanSegmentLimit(), 4);

    for (const int32_t tuneDependent :
         {kPolarityTune, kViewContext, kFastPolarityTuneEnabled, kVPulse})
        EXPECT_TRUE(value(method, tuneDependent, 0, 0).isEmpty()) << tuneDependent;
    EXPECT_EQ(value(method, kPolarity, 0, 0), Variant(int16_t{0}));
    EXPECT_EQ(value(method, kMinRange, 0, 0), Variant(int32_t{100}));
    EXPECT_EQ(value(method, kGasTemp, 0, 0), Variant(300.0));
    Variant dde;
    ASSERT_EQ(method.GetDDEValue(0, 0, &dde), S_OK);
    EXPECT_EQ(dde, Variant(20.0));
    EXPECT_FALSE(method.IsModified());
}

TEST_F(Method, ScanSegmentOutsideThoseInUseIsRefusedThoughTheGridHasRoom) {
    CQvlMSMethod method(general(), kMethodAcquisition, true);
    Variant v;
    int32_t changed = -1;
    EXPECT_EQ(method.GetValue(kMinRange, 0, 1, &v), E_INVALIDARG);
    EXPECT_EQ(
        method.PutValue(kMinRange, 0, 1, Variant(int32_t{200}), kStoreAcquisition, &changed, false),
        E_INVALIDARG);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(method.GetValue(kMinRange, 1, 0, &v), E_INVALIDARG) << "no time segment 1";
    EXPECT_EQ(method.GetValue(20, 0, 0, &v), E_INVALIDARG) << "no parameter 20";
    EXPECT_EQ(method.GetDDEValue(1, 0, &v), E_INVALIDARG);
    EXPECT_EQ(method.GetDDEValue(0, 4, &v), E_INVALIDARG);
    EXPECT_EQ(method.PutDDEValue(0, 4, Variant(1.0), &changed, false), E_INVALIDARG);
}

TEST_F(Method, PutValueReachesItsCellAndReportsTheChange) {
    CQvlMSMethod method(general(), kMethodAcquisition, true);
    int32_t changed = -1;
    ASSERT_EQ(method.PutValue(kGasTemp, 0, 0, Variant(250.4), kStoreAcquisition, &changed, false),
              S_OK);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(value(method, kGasTemp, 0, 0), Variant(250.0)) << "resolution 1";
    ASSERT_EQ(method.PutDDEValue(0, 1, Variant(int32_t{7}), &changed, false), S_OK);
    EXPECT_EQ(changed, 1);
    Variant dde;
    ASSERT_EQ(method.GetDDEValue(0, 1, &dde), S_OK);
    EXPECT_EQ(dde, Variant(int32_t{7}));
}

TEST_F(Method, NewTuneMethodNegatesTheOppositeBanksOfToggledSetpointsOnly) {
    const CQvlMSMethod tune(general(), kMethodTune, false);
    int32_t scans = 0;
    ASSERT_EQ(tune.GetNumberOfScanSegments(0, &scans), S_OK);
    EXPECT_EQ(scans, kTuneBanks);
    EXPECT_EQ(tune.GetNumberOfDDESegments(), 0);
    EXPECT_EQ(banks(tune, kVPulse), (std::vector<Variant>{Variant(960.0), Variant(-960.0),
                                                          Variant(960.0), Variant(-960.0)}));
    EXPECT_EQ(banks(tune, kFastPolarityTuneEnabled),
              std::vector<Variant>(kTuneBanks, Variant::fromBool(false)));
    EXPECT_EQ(banks(tune, kPolarityTune), std::vector<Variant>(kTuneBanks, Variant(int16_t{0})));
    EXPECT_TRUE(value(tune, kMinRange, 0, 0).isEmpty()) << "not tune-dependent";
}

TEST_F(Method, ToggledBooleanAndStringDefaultsAreTheSameInAllBanks) {
    const ComPtr<CQvlMSConfig> config =
        makeComObject<CQvlMSConfig>(smallConfigurationWith(kToggledSetpoints));
    const CQvlMSMethod tune(static_cast<IQvlMSGeneral*>(config.get()), kMethodTune, false);
    EXPECT_EQ(banks(tune, kToggledFlag), std::vector<Variant>(kTuneBanks, Variant::fromBool(true)));
    EXPECT_EQ(banks(tune, kToggledName), std::vector<Variant>(kTuneBanks, Variant("bank")));
    EXPECT_EQ(banks(tune, kToggledCount),
              (std::vector<Variant>{Variant(int32_t{5}), Variant(int32_t{-5}), Variant(int32_t{5}),
                                    Variant(int32_t{-5})}));
}

TEST_F(Method, CalibrationDefaultsStandInBothColumns) {
    const CQvlMSMethod calibration(calibrations());
    EXPECT_EQ(calibration.interfaceType(), kMethodCalibration);
    int32_t scans = 0;
    ASSERT_EQ(calibration.GetNumberOfScanSegments(0, &scans), S_OK);
    EXPECT_EQ(scans, kCalibrationColumns);
    for (int32_t polarity = 0; polarity < kCalibrationColumns; ++polarity) {
        EXPECT_EQ(value(calibration, 0, 0, polarity), Variant(2.0));
        EXPECT_EQ(value(calibration, 2, 0, polarity), Variant(120.0));
        EXPECT_TRUE(value(calibration, 3, 0, polarity).isEmpty()) << "an empty array default";
    }
}

TEST_F(Method, MethodWithoutConfigurationExistsAndStoresNothing) {
    CQvlMSMethod method(nullptr, kMethodAcquisition, true);
    EXPECT_EQ(method.GetNumberOfTimeSegments(), 1);
    EXPECT_EQ(method.GetNumberOfDDESegments(), 1);
    Variant v;
    EXPECT_EQ(method.GetValue(0, 0, 0, &v), E_INVALIDARG);
    EXPECT_EQ(method.CopyTuneValuesToFPSBanks(), E_POINTER);
    int32_t index = 0;
    EXPECT_EQ(method.ParameterIndexFromName(Bstr("GasTemp"), &index), E_POINTER);
    CQvlMSMethod calibration(nullptr);
    EXPECT_EQ(calibration.GetNumberOfTimeSegments(), 1);
    EXPECT_EQ(calibration.GetValue(0, 0, 0, &v), E_INVALIDARG);
}

TEST_F(Method, SegmentListsInsertAfterRemoveAndRetrieveByNumber) {
    CQvlMSMethod method(general(), kMethodAcquisition, true);
    for (int i = 1; i <= 2; ++i) {
        auto block = std::make_unique<CParameterBlock>(*method.RetrieveTimeSegmentParameters(0));
        block->setStartTime(i);
        ASSERT_EQ(method.InsertTimeSegment(std::move(block), i - 1), S_OK);
    }
    auto early = std::make_unique<CParameterBlock>(*method.RetrieveTimeSegmentParameters(0));
    early->setStartTime(0.5);
    ASSERT_EQ(method.InsertTimeSegment(std::move(early), 0), S_OK);
    auto starts = [&] {
        std::vector<double> out;
        for (int32_t ts = 0; ts < method.GetNumberOfTimeSegments(); ++ts)
            out.push_back(method.RetrieveTimeSegmentParameters(ts)->startTime());
        return out;
    };
    EXPECT_EQ(starts(), (std::vector<double>{0.0, 0.5, 1.0, 2.0}));
    EXPECT_EQ(value(method, kMinRange, 3, 0), Variant(int32_t{100})) << "a copy of segment 0";
    EXPECT_EQ(method.RetrieveTimeSegmentParameters(4), nullptr);
    EXPECT_EQ(method.InsertTimeSegment(
                  std::make_unique<CParameterBlock>(*method.RetrieveTimeSegmentParameters(0)), 4),
              E_FAIL);

    std::unique_ptr<CParameterBlock> removed;
    ASSERT_EQ(method.RemoveTimeSegment(0, &removed), S_OK);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->startTime(), 0.0);
    EXPECT_EQ(starts(), (std::vector<double>{0.5, 1.0, 2.0}));
    EXPECT_EQ(method.RemoveTimeSegment(1), S_OK);
    EXPECT_EQ(starts(), (std::vector<double>{0.5, 2.0}));
    EXPECT_EQ(method.RemoveTimeSegment(2), E_FAIL);

    auto dde = std::make_unique<CParameterBlock>(*method.RetrieveDDESegmentParameters(0));
    ASSERT_EQ(method.InsertDDESegment(std::move(dde), 0), S_OK);
    EXPECT_EQ(method.GetNumberOfDDESegments(), 2);
    EXPECT_EQ(method.RemoveDDESegment(0), S_OK);
    EXPECT_EQ(method.RemoveDDESegment(1), E_FAIL);
    EXPECT_EQ(method.GetNumberOfDDESegments(), 1);
}

TEST_F(Method, FastPolarityBanksTakeBanksZeroAndOne) {
    CQvlMSMethod tune(general(), kMethodTune, false);
    ASSERT_EQ(tune.PutValue(kVPulse, 0, 0, Variant(900.0), kStoreTune, nullptr, false), S_OK);
    ASSERT_EQ(tune.PutValue(kVPulse, 0, 1, Variant(-850.0), kStoreTune, nullptr, false), S_OK);
    ASSERT_EQ(tune.CopyTuneValuesToFPSBanks(), S_OK);
    EXPECT_EQ(banks(tune, kVPulse), (std::vector<Variant>{Variant(900.0), Variant(-850.0),
                                                          Variant(900.0), Variant(-850.0)}));
    EXPECT_FALSE(tune.IsModified());
}

TEST_F(Method, ArrayDefaultsAndModifiedFlag) {
    CQvlMSMethod method(general(), kMethodAcquisition, true);
    const Variant codes = value(method, kCodes, 0, 0);
    ASSERT_EQ(codes.vt(), VT_ARRAY | VT_I2);
    EXPECT_EQ(codes.parray()->elementCount(), 2u);
    EXPECT_FALSE(method.SetModified(true));
    EXPECT_TRUE(method.IsModified());
    EXPECT_TRUE(method.SetModified(false));
    int32_t index = -1;
    ASSERT_EQ(method.ParameterIndexFromName(Bstr("GasTemp"), &index), S_OK);
    EXPECT_EQ(index, kGasTemp);
}

} // namespace

} // namespace methodTest
