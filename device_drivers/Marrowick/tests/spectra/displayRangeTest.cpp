// The display range as sample indexes, the transients per scan rate and
// the signal buffer's admission window.
#include "link/CQTofCommDrv.h"
#include "spectra/CDisplayThrottle.h"
#include "tests/spectrumFixture.h"

namespace {

Variant masses(double low, double mid, double high) {
    SafeArray a = SafeArray::vector(VT_R8, 3);
    a.data<double>()[0] = low;
    a.data<double>()[1] = mid;
    a.data<double>()[2] = high;
    return Variant(std::move(a));
}

} // namespace

class DisplayRangeTest : public SpectrumPathTest {
  protected:
    CMinMaxRangeDisplay& display() { return *instance().MinMaxRangeDisplay(); }
    double timeOf(double mz) {
        double t = 0.0;
        EXPECT_EQ(instance().TimeToMassTable()->Calculator(0)->ConvertMassToTime(mz, &t), S_OK);
        return t;
    }
    void setBinWidth(double ns) {
        for (int32_t p : {0, 1}) {
            IQvlTskMTCalc* c = instance().TimeToMassTable()->Calculator(p);
            MassTimeParameters parameters{};
            ASSERT_EQ(c->GetCalibrationParameters(&parameters), S_OK);
            parameters.BinWidth = ns;
            ASSERT_EQ(c->PutCalibrationParameters(parameters), S_OK);
        }
    }
    std::pair<int32_t, int32_t> survey(int32_t ts = 0) {
        int32_t first = 0;
        int32_t last = 0;
        int32_t mode = -1;
        EXPECT_EQ(display().GetMinMaxRangeMS1(1, ts, &first, &last, &mode), S_OK);
        return {first, last};
    }
};

TEST_F(DisplayRangeTest, TheSurveyRangeIsTheFlightTimesOfItsMassesInBins) {
    const auto [first, last] = survey();
    EXPECT_EQ(first, static_cast<int32_t>(std::floor(timeOf(100.0))));
    EXPECT_EQ(last, static_cast<int32_t>(std::ceil(timeOf(3200.0))));
}

TEST_F(DisplayRangeTest, AMassBelow25IsPlacedLinearlyFromTheTimeOf25) {
    put("MinRangeTOF", 0, masses(10.0, 10.0, 10.0));
    EXPECT_EQ(survey().first, static_cast<int32_t>(std::floor(10.0 / 25.0 * timeOf(25.0))));
}

TEST_F(DisplayRangeTest, AHoldOffPastTheFirstMassPutsTheFirstIndexAtOneNanosecond) {
    globalNewGenerationFlag = 1;
    put("AcqHoldOffDelayTime", 0, Variant(int32_t{50000}));
    EXPECT_EQ(survey().first, 1);
    setBinWidth(0.25);
    display().PutTimeSegment(0);
    EXPECT_EQ(survey().first, 4);
}

TEST_F(DisplayRangeTest, TheRangeIsCachedUntilTheTimeSegmentIsPutAgain) {
    const int32_t before = survey().first;
    put("MinRangeTOF", 0, masses(400.0, 400.0, 400.0));
    EXPECT_EQ(survey().first, before);
    display().PutTimeSegment(0);
    EXPECT_EQ(survey().first, static_cast<int32_t>(std::floor(timeOf(400.0))));
}

TEST_F(DisplayRangeTest, TheMSMSRangeComesFromTheDataDependentValues) {
    put("MSMSMode", 0, Variant(static_cast<int16_t>(2)));
    int32_t dde = -1;
    ASSERT_EQ(method->DDESetpointIndex(Bstr("MinRangeAutoMS2"), &dde), S_OK);
    ASSERT_EQ(method->put_DDEValues(0, dde, masses(200.0, 200.0, 200.0)), S_OK);
    ASSERT_EQ(method->DDESetpointIndex(Bstr("MaxRangeAutoMS2"), &dde), S_OK);
    ASSERT_EQ(method->put_DDEValues(0, dde, masses(900.0, 900.0, 900.0)), S_OK);
    int32_t first = 0;
    int32_t last = 0;
    int32_t mode = 0;
    ASSERT_EQ(display().GetMinMaxRangeMS1(2, 0, &first, &last, &mode), S_OK);
    EXPECT_EQ(first, static_cast<int32_t>(std::floor(timeOf(200.0))));
    EXPECT_EQ(last, static_cast<int32_t>(std::ceil(timeOf(900.0))));
    EXPECT_EQ(mode, 2);
}

struct TransientCase {
    const char* model;
    int32_t modelClass;
    double scanRate;
    double binWidth;
    double points;
    double transients;
};

class TransientsTest : public SpectrumPathTest,
                       public ::testing::WithParamInterface<TransientCase> {};

TEST_P(TransientsTest, FitIntoOneSpectrumAtTheScanRate) {
    setGlobalModelName(Bstr(GetParam().model));
    globalEnumMSInstumentType = GetParam().modelClass;
    globalNewGenerationFlag = 0;
    put("numPts", 0, Variant(GetParam().points));
    double n = 0.0;
    ASSERT_EQ(CQTofCommDrv::CalcNumTransientsForScanRate(GetParam().scanRate, method.get(),
                                                         GetParam().binWidth, 0, &n),
              S_OK);
    EXPECT_EQ(n, GetParam().transients);
}

INSTANTIATE_TEST_SUITE_P(Models, TransientsTest,
                         ::testing::Values(TransientCase{"R4801A", 1, 1.0, 1.0, 10000.0, 99870.0},
                                           TransientCase{"R4807A", 1, 2.0, 0.25, 20000.0, 99876.0}),
                         [](const auto& info) { return std::string(info.param.model); });

TEST_F(SpectrumPathTest, NoPointsGiveNoTransientLength) {
    put("numPts", 0, Variant(0.0));
    double n = -1.0;
    EXPECT_EQ(CQTofCommDrv::CalcNumTransientsForScanRate(1.0, method.get(), 1.0, 0, &n),
              E_INVALIDARG);
    EXPECT_EQ(CQTofCommDrv::CalcNumTransientsForScanRate(0.0, method.get(), 1.0, 0, &n),
              E_INVALIDARG);
}

TEST(DisplayThrottle, AdmitsFiveSpectraIn4500Ms) {
    CDisplayThrottle throttle;
    EXPECT_EQ(throttle.IsBusy(1000, 1), 1); // the window starts full at time 0
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(throttle.IsBusy(10000 + 100 * i, 1), 0) << i;
    EXPECT_EQ(throttle.IsBusy(10500, 1), 1);
    EXPECT_EQ(throttle.IsBusy(10500, 2), 1); // MS/MS never displaces
    EXPECT_EQ(throttle.IsBusy(14500, 1), 0); // the oldest is 4500 ms old
}

TEST(DisplayThrottle, ASurveySpectrumMayDisplaceMSMSSpectra) {
    CDisplayThrottle throttle;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(throttle.IsBusy(10000 + 100 * i, 2), 0);
    EXPECT_EQ(throttle.MS2Count(), 5);
    EXPECT_EQ(throttle.IsBusy(10600, 1), 0);
    EXPECT_EQ(throttle.MS1Count(), 1);
    EXPECT_EQ(throttle.MS2Count(), 4);
    throttle.Reset();
    EXPECT_EQ(throttle.MS1Count(), 5);
    EXPECT_EQ(throttle.MS2Count(), 0);
}
