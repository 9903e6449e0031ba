// The time-to-mass table: bin widths, the calculators' copies, the number
// of data points, the centroid finders and their thresholds.
#include "spectrumModel.h"
#include "tests/spectrumFixture.h"

namespace {

// A spectrum of `peaks` well separated peaks of rising height.
std::vector<int32_t> manyPeaks(int peaks, int spacing) {
    std::vector<int32_t> s(static_cast<size_t>(peaks * spacing + 40), 2);
    for (int p = 0; p < peaks; ++p) {
        const auto at = static_cast<size_t>(20 + p * spacing);
        const int32_t h = 1000 + 50 * p;
        for (int d = -3; d <= 3; ++d)
            s[at + static_cast<size_t>(d)] = h / (1 + d * d);
    }
    return s;
}

ComPtr<IQvlTskMTCalc> calculatorWith(double a, double b, int32_t polarity) {
    ComPtr<IQvlTskMTCalc> c;
    EXPECT_EQ(createInstance(CLSID_QvlTskMTCalc, c), S_OK);
    MassTimeCoefficients k = defaultMassTimeCoefficients();
    k.values[0] = a;
    k.values[1] = b;
    EXPECT_EQ(c->PutCoefficients(k), S_OK);
    MassTimeParameters p = defaultMassTimeParameters();
    p.Polarity = polarity;
    EXPECT_EQ(c->PutCalibrationParameters(p), S_OK);
    return c;
}

double coefficientA(IQvlTskMTCalc* c) {
    MassTimeCoefficients k;
    EXPECT_EQ(c->GetCoefficients(&k), S_OK);
    return k.values[0];
}

} // namespace

TEST(BinWidthOfSamplingCode, GivesTheSamplingIntervalOfEachCode) {
    const std::pair<int32_t, double> cases[] = {{1, 1.0}, {5, 1.0},  {0, 1.0},
                                                {2, 0.5}, {3, 0.25}, {4, 0.1}};
    for (const auto& [code, ns] : cases)
        EXPECT_DOUBLE_EQ(BinWidthOfSamplingCode(code), ns) << code;
}

class TimeToMassTableTest : public SpectrumPathTest {
  protected:
    CTimeToMassTable& table() { return *instance().TimeToMassTable(); }
    double binWidth(int32_t polarity) {
        double w = 0.0;
        EXPECT_EQ(table().Calculator(polarity)->GetBinWidth(&w), S_OK);
        return w;
    }
    double points() {
        Variant v;
        EXPECT_EQ(method->get_SetpointValue(method->indexOf("numPts"), 0, 0, &v), S_OK);
        return v.dblVal();
    }
};

TEST_F(TimeToMassTableTest, ASamplingRateChangeSetsBothBinWidthsAndAnnouncesTheDigitizerMode) {
    put("SaveDelta", 0, Variant(static_cast<int16_t>(3)));
    driver->clear();
    instance().UpdateBinWidth();
    EXPECT_DOUBLE_EQ(binWidth(0), 0.25);
    EXPECT_DOUBLE_EQ(binWidth(1), 0.25);
    EXPECT_EQ(driver->notificationsAt("REG[ACTUAL].OBJ[1].NDR[INSTRUMENTSTATE2]").size(), 1u);
}

TEST_F(TimeToMassTableTest, CoefficientsGoToThePolarityTheCalculatorNames) {
    const double before = coefficientA(table().Calculator(0));
    ASSERT_EQ(table().SetTimeToMassCoefficients(calculatorWith(1.0 / 1400.0, 100.0, 1).get()),
              S_OK);
    EXPECT_DOUBLE_EQ(coefficientA(table().Calculator(0)), before);
    EXPECT_DOUBLE_EQ(coefficientA(table().Calculator(1)), 1.0 / 1400.0);
    ComPtr<IQvlTskMTCalc> copy;
    ASSERT_EQ(table().GetTimeToMassCoefficients(7, &copy), S_OK);
    EXPECT_DOUBLE_EQ(coefficientA(copy.get()), 1.0 / 1400.0);
    EXPECT_NE(copy.get(), table().Calculator(1));
}

TEST_F(TimeToMassTableTest, NumberOfFindPeaksRefusesANegativeCount) {
    int32_t count = -1;
    ASSERT_EQ(table().PutNumberOfFindPeaks(12), S_OK);
    EXPECT_EQ(table().PutNumberOfFindPeaks(-1), E_INVALIDARG);
    EXPECT_EQ(table().PutNumberOfFindPeaks(12), S_OK);
    ASSERT_EQ(table().GetNumberOfFindPeaks(&count), S_OK);
    EXPECT_EQ(count, 12);
}

TEST_F(TimeToMassTableTest, AMassTableHoldsTheMassOfEverySampleFromTheStartTime) {
    const std::optional<std::vector<double>> masses = table().UpdateMassTable(0, 50, 2000);
    ASSERT_TRUE(masses);
    ASSERT_EQ(masses->size(), 50u);
    for (const size_t i : {0u, 17u, 49u})
        EXPECT_DOUBLE_EQ((*masses)[i], massOf(2000.0 + static_cast<double>(i)));
}

TEST_F(TimeToMassTableTest, PointsAreTheFlightTimeOfTheUpperMassOverTheBinWidth) {
    ASSERT_EQ(instance().UpdateNumberOfDataPoints(1), S_OK);
    EXPECT_DOUBLE_EQ(points(), 120.0 + 1450.0 * std::sqrt(3200.0));
    ASSERT_EQ(instance().UpdateNumberOfDataPoints(3), S_OK);
    EXPECT_DOUBLE_EQ(points(), (120.0 + 1450.0 * std::sqrt(3200.0)) / 0.25);
}

TEST_F(TimeToMassTableTest, TwoGigahertzWithoutTheDigitizerFlagIsLimitedToHalfTheMaximum) {
    // A slow calibration: far more points than any limit.
    table().SetTimeToMassCoefficients(calculatorWith(1e-7, 100.0, 0).get());
    double max = 0.0;
    ASSERT_EQ(method->SetpointMax(method->indexOf("numPts"), &max), S_OK);
    ASSERT_EQ(instance().UpdateNumberOfDataPoints(2), S_OK);
    EXPECT_DOUBLE_EQ(points(), max / 2.0);
}

TEST_F(TimeToMassTableTest, TheDigitizerAtTwoGigahertzSingleGainUsesItsOwnLimit) {
    globalNewGenerationFlag = 1;
    table().SetTimeToMassCoefficients(calculatorWith(1e-7, 100.0, 0).get());
    method->failSetpoint(39, "MaxNumPts2GHzNonDual", E_ACCESSDENIED);
    put("GainChannel", 0, Variant(static_cast<int16_t>(0)));
    EXPECT_EQ(instance().UpdateNumberOfDataPoints(2), E_ACCESSDENIED);
    put("GainChannel", 0, Variant(static_cast<int16_t>(3)));
    EXPECT_EQ(instance().UpdateNumberOfDataPoints(2), S_OK);
}

TEST_F(TimeToMassTableTest, AHoldOffLongerThanTheTimeRangeLeavesOneNanosecond) {
    globalNewGenerationFlag = 1;
    put("AcqHoldOffDelayTime", 0, Variant(int32_t{100000}));
    ASSERT_EQ(instance().UpdateNumberOfDataPoints(3), S_OK);
    EXPECT_DOUBLE_EQ(points(), 1.0 / 0.25);
}

class CentroidFinderTest : public TimeToMassTableTest {
  protected:
    HRESULT search(const std::vector<int32_t>& counts, int32_t kind,
                   std::unique_ptr<CPeakList>* list, double binWidth = 1.0) {
        return table().PeakFinder(20000 + static_cast<int32_t>(counts.size()), 20000, counts.data(),
                                  list, 0, kind, binWidth);
    }
    void setThresholds(double abs, double rel, double absSurvey, double relSurvey) {
        put("CenThrshldAbs", 0, Variant(abs));
        put("CenThrshldRel", 0, Variant(rel));
        put("CenThrshldAbsSurvey", 0, Variant(absSurvey));
        put("CenThrshldRelSurvey", 0, Variant(relSurvey));
    }
};

TEST_F(CentroidFinderTest, AFreshFinderReportsMoreThanTwentyPeaksWithMassesOfTheirCentres) {
    std::unique_ptr<CPeakList> list;
    ASSERT_EQ(search(manyPeaks(30, 40), 1, &list), S_OK);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->m_lCount, 30);
    EXPECT_TRUE(std::is_sorted(list->m_pTimes.begin(), list->m_pTimes.end()));
    for (int32_t i = 0; i < list->m_lCount; ++i)
        EXPECT_DOUBLE_EQ(list->m_pMasses[static_cast<size_t>(i)],
                         massOf(list->m_pTimes[static_cast<size_t>(i)]));
    EXPECT_NEAR(list->m_pTimes[0], 20020.0, 0.01);
    EXPECT_GT(list->m_pHeights[29], list->m_pHeights[0]);
}

TEST_F(CentroidFinderTest, NoPeakAboveTheThresholdsGivesNoList) {
    std::unique_ptr<CPeakList> list;
    EXPECT_EQ(search(std::vector<int32_t>(400, 40), 1, &list), S_OK);
    EXPECT_FALSE(list);
}

TEST_F(CentroidFinderTest, AZeroBinWidthGivesTheFindersStatus) {
    std::unique_ptr<CPeakList> list;
    EXPECT_EQ(search(manyPeaks(3, 40), 1, &list, 0.0), static_cast<HRESULT>(kTofPfZeroBinWidth));
    EXPECT_FALSE(list);
}

TEST_F(CentroidFinderTest, EachKindSearchesWithItsOwnThresholds) {
    instance().SetCommDrv(std::make_shared<RecordingCommDrv>());
    setThresholds(1e6, 1.0, 5.0, 1.0);
    ASSERT_EQ(instance().UpdateCentroidThresholds(0), S_OK);
    std::unique_ptr<CPeakList> list;
    ASSERT_EQ(search(manyPeaks(3, 40), 1, &list), S_OK);
    EXPECT_FALSE(list);
    ASSERT_EQ(search(manyPeaks(3, 40), 2, &list), S_OK);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->m_lCount, 3);
}

TEST_F(CentroidFinderTest, AFailedThresholdReadStopsTheHandOverThere) {
    instance().SetCommDrv(std::make_shared<RecordingCommDrv>());
    setThresholds(300.0, 2.0, 400.0, 3.0);
    CCentroidPeakFinder& finder = *table().CentroidFinder();
    CCentroidPeakFinder& survey = *table().CentroidFinderSurvey();
    method->failSetpoint(45, "CenThrshldRel", E_FAIL);
    EXPECT_EQ(instance().UpdateCentroidThresholds(0), S_OK);
    EXPECT_EQ(reportsOf(*driver, 8569), 1u);
    EXPECT_EQ(finder.PendingFilter().PkHtThresholdAbs, 100.0);
    EXPECT_EQ(survey.PendingFilter().PkHtThresholdAbs, 100.0);
}

TEST_F(CentroidFinderTest, AFailedSurveyThresholdReadLeavesTheFirstFinderUpdated) {
    instance().SetCommDrv(std::make_shared<RecordingCommDrv>());
    setThresholds(300.0, 2.0, 400.0, 3.0);
    CCentroidPeakFinder& finder = *table().CentroidFinder();
    CCentroidPeakFinder& survey = *table().CentroidFinderSurvey();
    method->failSetpoint(45, "CenThrshldRelSurvey", E_FAIL);
    EXPECT_EQ(instance().UpdateCentroidThresholds(0), S_OK);
    EXPECT_EQ(finder.PendingFilter().PkHtThresholdAbs, 300.0);
    EXPECT_EQ(finder.PendingFilter().PkHtThresholdPct, 2.0);
    EXPECT_EQ(survey.PendingFilter().PkHtThresholdAbs, 100.0);
}

// The emulated board's calibrant spectrum of 4,000 transients in 1 ns bins:
// every cluster's monoisotopic centroid lies on its m/z. A peak of
// 1.3-2.5 ns is only a few bins wide; a weighted mean of its bins pulls the
// centre towards the apex bin by up to a tenth of a bin (9 ppm at 227 m/z).
TEST_F(CentroidFinderTest, CalibrantCentroidsLieOnTheirMzAtBothResolvingPowers) {
    const struct { double resolvingPower, ppm; } cases[] = {{20000.0, 2.0}, {8000.0, 5.0}};
    constexpr uint32_t kBins = 62000; // past 1,700 m/z
    constexpr uint32_t kTransients = 4000;
    for (const auto& c : cases) {
        SpectrumConfig config;
        config.resolvingPower = c.resolvingPower;
        const SpectrumModel model(config);
        ASSERT_EQ(model.error(), "");
        for (uint64_t container : {1u, 2u, 3u}) {
            std::vector<uint32_t> rendered(kBins);
            model.render(rendered.data(), 0, kBins, 1.0, kTransients, container, false);
            const std::vector<int32_t> counts(rendered.begin(), rendered.end());
            std::unique_ptr<CPeakList> list;
            ASSERT_EQ(table().PeakFinder(kBins, 0, counts.data(), &list, 0, 2, 1.0), S_OK);
            ASSERT_TRUE(list);
            int clusters = 0;
            for (const SpectrumModel::Peak& p : model.peaks()) {
                const bool monoisotopic = std::none_of(
                    model.peaks().begin(), model.peaks().end(), [&](const SpectrumModel::Peak& q) {
                        return std::abs(p.mz - q.mz - 1.0034) < 0.02;
                    });
                if (!monoisotopic || p.mz < 100.0 || p.mz > 1700.0)
                    continue;
                ++clusters;
                double nearest = 0.0;
                for (double t : list->m_pTimes)
                    if (std::abs(t - p.timeNs) < std::abs(nearest - p.timeNs))
                        nearest = t;
                const double ppm = (config.calibration.mzAtTime(nearest) - p.mz) / p.mz * 1e6;
                EXPECT_LE(std::abs(ppm), c.ppm) << p.mz << " m/z at resolving power "
                                                << c.resolvingPower << ", container " << container;
            }
            EXPECT_EQ(clusters, 11);
        }
    }
}

TEST(CentroidPeakFinder, ThresholdsEqualToThePendingOnesInstallNothing) {
    CCentroidPeakFinder finder;
    EXPECT_TRUE(finder.FilterChanged()); // 6000 peaks wait for the first search
    EXPECT_EQ(finder.PendingFilter().MaxPeakCount, kDriverMaxPeakCount);
    finder.TakePendingFilter();
    EXPECT_EQ(finder.Finder().PeakFilterParameters().MaxPeakCount, kDriverMaxPeakCount);
    EXPECT_EQ(finder.Finder().PeakLocateParameters().RequiredValley, kDriverRequiredValley);
    finder.SetThresholds(100.0, 1.0);
    EXPECT_FALSE(finder.FilterChanged());
    finder.SetThresholds(100.0, 2.5);
    EXPECT_TRUE(finder.FilterChanged());
}
