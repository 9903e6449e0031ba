// The abundance-immune collection over the simulated driver: the settling
// wait, the shuffle and the periodic display, the RF ramp with its
// refinement, the quadrupole search, the plugged values, the two orders of
// the additional measurements and the plain averaged flight times.
#include <gtest/gtest.h>

#include <numeric>
#include <iostream>
#include <set>

#include "massAxisTestSupport.h"
#include "tuneMessageQueue.h"

namespace {

constexpr int32_t kRf = SetpointIndexes::eTuneOct1RF;
constexpr int32_t kQuadAmu = SetpointIndexes::eQuadAMU;

// ---- primitives

TEST_F(MassAxisTest, SettlingWaitsInSlicesOf400msAndAnAbortEndsIt) {
    standUp();
    MassAxisTestAccess a = massAccess();
    struct Case {
        double seconds;
        size_t slices;
    } cases[] = {{2.5, 2}, {3.5, 4}, {0.0, 0}, {-1.0, 0}};
    for (const Case& c : cases) {
        const size_t before = settlingWaits();
        a.setSettlingTime(c.seconds);
        a.waitForAICSettling();
        EXPECT_EQ(settlingWaits() - before, c.slices) << c.seconds;
    }
    a.setSettlingTime(5.0);
    int pumped = 0;
    ScopedTuneEventPump pump([&] {
        if (++pumped == 2)
            setPreference("AbortFlag", "1");
    });
    try {
        a.waitForAICSettling();
        FAIL() << "no abort";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 1);
        EXPECT_EQ(e.description(), "User aborted");
    }
    EXPECT_EQ(pumped, 2);
}

TEST_F(MassAxisTest, ShuffleYieldsAPermutation) {
    standUp();
    MassAxisTestAccess a = massAccess();
    for (const size_t n : {1u, 2u, 10u, 37u})
        for (const uint32_t seed : {1u, 7u, 12345u}) {
            std::vector<int32_t> order(n);
            std::iota(order.begin(), order.end(), 0);
            a.setSeed(seed);
            a.randomize(order);
            std::vector<int32_t> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            std::vector<int32_t> identity(n);
            std::iota(identity.begin(), identity.end(), 0);
            EXPECT_EQ(sorted, identity) << n << " " << seed;
        }
    std::vector<int32_t> many(50);
    std::iota(many.begin(), many.end(), 0);
    a.setSeed(3);
    a.randomize(many);
    EXPECT_FALSE(std::is_sorted(many.begin(), many.end()));
}

TEST_F(MassAxisTest, ObfuscationTwoShufflesTheRampAndShowsASpectrumBeforeEveryFifthStep) {
    SimulatedInstrument& instrument = standUp();
    MassAxisTestAccess a = massAccess();
    setPreference("ObfuscateCalibAlg", "2");
    openAICLog();
    a.setMasses(firstMasses(2));
    a.setAICSetpoint(kRf);
    a.setSeed(11);
    std::vector<MassAxisTestAccess::Step> steps(10);
    for (size_t k = 0; k < steps.size(); ++k) {
        steps[k].Voltage = 100.0 + 10.0 * static_cast<double>(k);
        steps[k].Times.assign(2, 0.0);
        steps[k].Abundances.assign(2, 0);
    }
    const int32_t fetches = instrument.fetches();
    a.measureSteps(steps);
    EXPECT_EQ(instrument.fetches() - fetches, 10);
    EXPECT_EQ(instrument.liveDisplaySwitches(), (std::vector<bool>{true, false, true, false}));
    for (const auto& step : steps)
        EXPECT_GT(step.Times[0], 0.0);

    const std::vector<std::string> log = aicLog();
    const size_t original = indexOf(log, "Original Idx Array: ");
    ASSERT_NE(original, std::string::npos);
    EXPECT_EQ(log[original], "Original Idx Array: , 0, 1, 2, 3, 4, 5, 6, 7, 8, 9");
    ASSERT_EQ(log[original + 1].rfind("Randomized Array: ", 0), 0u);
    EXPECT_NE(log[original + 1], "Randomized Array: , 0, 1, 2, 3, 4, 5, 6, 7, 8, 9");
    // The display pairs come before the 5th and the 10th survey line; none at the start.
    const size_t survey = indexOf(log, "Survey: Voltage, [Time, Abundance]s ");
    ASSERT_NE(survey, std::string::npos);
    std::vector<std::string> kinds;
    for (size_t i = survey + 1; i < log.size(); ++i)
        kinds.push_back(log[i] == "Unfreeze" || log[i] == "Freeze" ? log[i] : "step");
    const std::vector<std::string> expected = {
        "step", "step", "step", "step", "Unfreeze", "Freeze", "step",
        "step", "step", "step", "step", "Unfreeze", "Freeze", "step"};
    EXPECT_EQ(kinds, expected);
}

TEST_F(MassAxisTest, OtherObfuscationValuesNeitherShuffleNorShow) {
    SimulatedInstrument& instrument = standUp();
    MassAxisTestAccess a = massAccess();
    setPreference("ObfuscateCalibAlg", "1");
    int32_t counter = 0;
    for (int i = 0; i < 10; ++i)
        a.showSpectrumEveryFifthStep(counter);
    EXPECT_EQ(counter, 0);
    EXPECT_TRUE(instrument.liveDisplaySwitches().empty());
}

// ---- RF path

class RfSearchTest : public MassAxisTest {
  protected:
    // Two calibrants whose RF optima lie apart, no noise; the band in counts
    // (set before the calibrator loads the tune parameters).
    void standUpRf(const RfResponse& rf, double minCounts, double maxCounts) {
        standUp(true).setPeakAbundance(rfResponse(kRf, rf));
        setBand(minCounts, maxCounts);
        setPreference("EnableAICAltSPPlugValues", "No");
        MassAxisTestAccess a = massAccess();
        a.setMasses(firstMasses(2));
        a.setAICSetpoint(kRf);
        a.setSettlingTime(0.0);
        a.initializeTimesArray(1);
        a.readScalars();
    }
};

TEST_F(RfSearchTest, TenStepsBelowTheHighValueAndPointsInEachCalibrantsBand) {
    standUpRf({100.0, 0.4, 30.0, 1.0}, 4000.0, 9000.0); // optima 136 V and 191 V
    openAICLog();
    MassAxisTestAccess a = massAccess();
    a.useFirstSpectrum(100.0, 200.0, 10.0, static_cast<int32_t>(std::lround(a.targetMaxAb())),
                       -1.0);
    const auto writes = writesOf(kRf);
    std::set<double> set;
    for (const auto& w : writes)
        set.insert(w.value);
    EXPECT_EQ(set.count(200.0), 0u);
    for (double v = 100.0; v < 195.0; v += 10.0)
        EXPECT_EQ(set.count(v), 1u) << v;

    const std::vector<std::string> log = aicLog();
    const size_t seeking = indexOf(log, "Seeking target values...");
    ASSERT_NE(seeking, std::string::npos);
    EXPECT_EQ(log[seeking + 1], "RampStepIdx, Voltage = 9, 190");
    for (const CalibrantPeakAttribs& c : a.calibrants()) {
        EXPECT_GE(c.Abundance, a.targetMinAb()) << c.Voltage;
        EXPECT_LE(c.Abundance, 1.1 * a.targetMaxAb()) << c.Voltage;
        EXPECT_GE(c.Voltage, 100.0);
        EXPECT_LT(c.Voltage, 200.0);
    }
    EXPECT_NE(a.calibrants()[0].Voltage, a.calibrants()[1].Voltage);
}

TEST_F(RfSearchTest, RefinementTakesTheHighestAbundanceUnderTheHeadroomAndTheLowestOnTies) {
    // Abundance per RF setting 101 to 109 from a table; m/z 91 only.
    standUp(true);
    const std::map<int, double> scale = {{101, 0.2}, {102, 0.5}, {103, 0.7}, {104, 0.9},
                                         {105, 0.7}, {106, 0.7}, {107, 0.95}, {108, 0.3},
                                         {109, 0.1}};
    driver_->instrument().setPeakAbundance([&](const AcquisitionSettings& s, double) {
        const auto at = scale.find(static_cast<int>(std::lround(s.setpoint(kRf))));
        return at == scale.end() ? 0.05 : at->second;
    });
    // The peak's abundance at scale 0.7 lies within 1.1 x the maximum, 0.9 above it.
    putSetpoint(kRf, 103.0);
    const double at07 = peakHeightNow(90.976644);
    setBand(1.0, at07 / 1.05);
    MassAxisTestAccess a = massAccess();
    a.setMasses(firstMasses(1));
    a.setAICSetpoint(kRf);
    a.setSettlingTime(0.0);
    a.initializeTimesArray(1);
    a.readScalars();
    a.calibrants()[0].Voltage = 100.0;
    a.calibrants()[0].Abundance = 0;
    a.findCloser(0, 10.0);
    EXPECT_EQ(a.calibrants()[0].Voltage, 103.0); // 105 and 106 tie with it
    EXPECT_NEAR(a.calibrants()[0].Abundance, at07, 1.0);
}

TEST_F(RfSearchTest, ACalibrantNeverUnderTheMaximumFailsWithItsMassNamed) {
    // Flat: every step gives the full height, far above the band.
    standUpRf({150.0, 0.0, 1000.0, 1.0}, 10.0, 20.0);
    MassAxisTestAccess a = massAccess();
    try {
        a.useFirstSpectrum(100.0, 130.0, 10.0, static_cast<int32_t>(std::lround(a.targetMaxAb())),
                           -1.0);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), -815);
        EXPECT_NE(e.description().find("90.976644"), std::string::npos) << e.description();
    }
}

// ---- quadrupole path

// Half of the ions pass near 100: the whole range of the search, 50 to 150.
constexpr QuadAmuResponse kQuad{95.0, 0.02, 8.0, 1.0};

class QuadSearchTest : public MassAxisTest {
  protected:
    void standUpQuad() {
        standUp(true).setPeakAbundance(quadAmuResponse(kQuadAmu, kQuad));
        MassAxisTestAccess a = massAccess();
        a.setMasses(firstMasses(2));
        a.setAICSetpoint(kQuadAmu);
        a.setSettlingTime(0.0);
        a.initializeTimesArray(1);
        setParameter("Calibration", "AIC_LowQuadAMUStartValue", "50");
        setParameter("Calibration", "AIC_LowQuadAMUStopValue", "150");
        putSetpoint(kQuadAmu, 150.0);
    }
};

TEST_F(QuadSearchTest, AnAbundanceNotAboveTheMaximumIsLeftAndAboveItIsBroughtUnder) {
    standUpQuad();
    // The lighter calibrant a third as strong as the heavier one.
    driver_->instrument().setPeakAbundance([](const AcquisitionSettings& s, double mz) {
        return (mz < 100.0 ? 0.3 : 1.0) * quadAmuScale(kQuad, s.setpoint(kQuadAmu), mz);
    });
    MassAxisTestAccess a = massAccess();
    setPreference("AIC_SkipFinalLinearAbAdj", "No");
    const double light = peakHeightNow(90.976644);
    const double heavy = peakHeightNow(226.951491);
    const int32_t max = static_cast<int32_t>(std::ceil(light)); // light == max at most
    ASSERT_GT(heavy, 1.5 * max);
    a.useFirstSpectrum(0, 0, 1, max, -1.0);
    EXPECT_EQ(a.calibrants()[0].Voltage, 150.0);
    EXPECT_NEAR(a.calibrants()[0].Abundance, light, 1.0);
    EXPECT_LE(a.calibrants()[1].Abundance, max);
    EXPECT_LT(a.calibrants()[1].Voltage, 150.0);
    EXPECT_GE(a.calibrants()[1].Voltage, 50.0);
}

TEST_F(QuadSearchTest, WithTheFinalWalkSkippedTheSettingReadBackIsStored) {
    standUpQuad();
    MassAxisTestAccess a = massAccess();
    setPreference("AIC_SkipFinalLinearAbAdj", "Yes");
    const double atStart = peakHeightNow(226.951491);
    a.useFirstSpectrum(0, 0, 1, static_cast<int32_t>(atStart / 2.0), -1.0);
    const auto writes = writesOf(kQuadAmu);
    ASSERT_FALSE(writes.empty());
    // The last calibrant's point is where its search left the setpoint.
    EXPECT_EQ(a.calibrants()[1].Voltage, readSetpoint(kQuadAmu));
    EXPECT_LT(a.calibrants()[1].Voltage, 150.0);
}

TEST_F(QuadSearchTest, TheFinalWalkStopsAtTheSearchsLowerBound) {
    standUpQuad();
    MassAxisTestAccess a = massAccess();
    setPreference("AIC_SkipFinalLinearAbAdj", "No");
    setParameter("Calibration", "AIC_LowQuadAMUStartValue", "149");
    TraceMark mark;
    // No setting in the range brings the heavier calibrant under 1 count.
    a.setMasses({226.951491});
    a.initializeTimesArray(1);
    a.useFirstSpectrum(0, 0, 1, 1, -1.0);
    EXPECT_GE(a.calibrants()[0].Voltage, 149.0 - 1e-9);
    EXPECT_EQ(mark.count("Final linear adjustment stopped at SP Value["), 1u);
}

extern "C" void countingQuistrelSetSearchAnswer(float answer);
extern "C" bool countingQuistrelSearchArguments(float* out);

// The direct search's answer is taken inside the search range; outside it,
// or NaN, the tune library's bisection runs instead (traced).
TEST_F(QuadSearchTest, TheDirectSearchsAnswerIsUsedOnlyInsideTheRange) {
    const ScopedSetting library("QUISTREL_LIBRARY", COUNTING_QUISTREL_LIBRARY);
    standUpQuad();
    setPreference("AIC_RunFastVersion", "Yes");
    setPreference("AIC_SkipFinalLinearAbAdj", "Yes");
    setParameter("Calibration", "AIC_SetpointToUse", std::to_string(kQuadAmu));
    const double atStart = peakHeightNow(226.951491);
    struct Case {
        float answer;
        bool used;
    } cases[] = {{120.0f, true}, {200.0f, false}, {NAN, false}};
    for (const Case& c : cases) {
        countingQuistrelSetSearchAnswer(c.answer);
        MassAxisTestAccess a = massAccess();
        a.setMasses({226.951491});
        a.initializeTimesArray(1);
        putSetpoint(kQuadAmu, 150.0);
        TraceMark mark;
        try {
            a.useFirstSpectrum(0, 0, 1, static_cast<int32_t>(atStart / 2.0), -1.0);
        } catch (const VbError& e) {
            // The tune library's bisection takes its own direct-firmware
            // variant under AIC_RunFastVersion, which this library's
            // in-memory words do not carry through; only its start counts here.
            EXPECT_FALSE(c.used) << e.number() << " " << e.description();
        }
        EXPECT_EQ(mark.count("bisecting in the tune library"), c.used ? 0u : 1u) << c.answer;
        EXPECT_EQ(mark.count("Binary Searching Targeted Abundance..."), c.used ? 0u : 1u);
        if (c.used) {
            EXPECT_EQ(a.calibrants()[0].Voltage, 120.0);
        }
    }
    float arguments[10] = {};
    ASSERT_TRUE(countingQuistrelSearchArguments(arguments));
    const MassCalibration board;
    const double t = board.flightTimeNs(226.951491);
    EXPECT_EQ(arguments[0], 22.0f);
    EXPECT_EQ(arguments[4], 0.1f);
    EXPECT_EQ(arguments[5], 20.0f);
    EXPECT_EQ(arguments[6], 160.0f);
    EXPECT_EQ(arguments[7], 1.0f);
    EXPECT_NEAR(arguments[8], t - 15.0, 0.05);
    EXPECT_NEAR(arguments[9], t + 15.0, 0.05);
}

// ---- plugged path

TEST_F(MassAxisTest, PluggedValuesTakeNoSpectrumForUpToTenCalibrants) {
    SimulatedInstrument& instrument = standUp();
    setPreference("EnableAICAltSPPlugValues", "Yes");
    for (int k = 1; k <= 10; ++k)
        setParameter("Calibration", "AICAltSPPlugValueForMass" + std::to_string(k),
                     std::to_string(100 + k));
    MassAxisTestAccess a = massAccess();
    a.setAICSetpoint(kRf);
    for (const size_t n : {3u, 6u, 8u, 10u}) {
        a.setMasses(firstMasses(n));
        a.initializeTimesArray(1);
        const int32_t fetches = instrument.fetches();
        a.useFirstSpectrum(100, 200, 10, 1000, -1.0);
        EXPECT_EQ(instrument.fetches(), fetches) << n;
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(a.calibrants()[i].Voltage, 101.0 + static_cast<double>(i)) << n;
    }
    a.setMasses(firstMasses(12));
    a.initializeTimesArray(1);
    try {
        a.useFirstSpectrum(100, 200, 10, 1000, -1.0);
        FAIL() << "12 plugged";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), -819);
        EXPECT_NE(e.description().find("12"), std::string::npos);
    }
}

// ---- additional measurements and the collection frame

TEST_F(MassAxisTest, BothOrdersTakeNTimesMSpectraWithTheirOwnWritesAndWaits) {
    SimulatedInstrument& instrument = standUp();
    MassAxisTestAccess a = massAccess();
    a.setAICSetpoint(kRf);
    a.setSettlingTime(1.0);
    a.setMasses(firstMasses(6));
    struct Case {
        bool byMeasurement;
        size_t writes;
        size_t waits;
    } cases[] = {{false, 6, 24}, {true, 30, 30}};
    for (const Case& c : cases) {
        a.initializeTimesArray(5);
        for (size_t i = 0; i < 6; ++i)
            a.calibrants()[i].Voltage = 110.0 + static_cast<double>(i);
        const int32_t fetches = instrument.fetches();
        const size_t writes = writesOf(kRf).size();
        const size_t waits = settlingWaits();
        double window = -1.0;
        if (c.byMeasurement)
            a.byMeasurement(window);
        else
            a.byMass(window);
        EXPECT_EQ(window, 0.05); // the shipped PeakFindWindowInPercentT, back to the caller
        EXPECT_EQ(instrument.fetches() - fetches, 30) << c.byMeasurement;
        EXPECT_EQ(writesOf(kRf).size() - writes, c.writes) << c.byMeasurement;
        EXPECT_EQ(settlingWaits() - waits, c.waits) << c.byMeasurement;
        for (const CalibrantPeakAttribs& cal : a.calibrants())
            for (const PeakAttribsPair& row : cal.MeasuredPeaks) {
                EXPECT_GT(row[enumPeakInfoUnits::ns].pkCenter, 0.0);
                EXPECT_GT(row[enumPeakInfoUnits::amu].pkHeight, 0.0);
            }
    }
}

TEST_F(MassAxisTest, TheCollectionRestoresTheSetpointAndUnfreezesAfterSuccessAndError) {
    SimulatedInstrument& instrument = standUp();
    MassAxisTestAccess a = massAccess();
    setPreference("EnableAICAltSPPlugValues", "Yes");
    setPreference("ObfuscateCalibAlg", "1");
    openAICLog();
    a.setAICSetpoint(kRf);
    a.setSettlingTime(0.0);
    a.setMasses(firstMasses(2));
    putSetpoint(kRf, 123.0);
    a.sizeRawTimes(3);
    double window = -1.0;
    const std::vector<double> times = a.timeSpanned(3, window);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GT(times[0], 0.0);
    for (const auto& row : a.rawTimes())
        EXPECT_GT(row[1], 0.0);
    EXPECT_EQ(readSetpoint(kRf), 123.0);
    EXPECT_EQ(instrument.liveDisplaySwitches(), (std::vector<bool>{false, true}));
    std::vector<std::string> log = aicLog();
    const size_t freeze = indexOf(log, "Freeze");
    EXPECT_LT(freeze, indexOf(log, "Abundance Threshold = "));
    EXPECT_NE(indexOf(log, "Unfreeze"), std::string::npos);

    // An error in the measurements: the setpoint back, the display on again.
    instrument.setOutcome(SpectrumOutcome::AccessDenied);
    EXPECT_THROW(a.timeSpanned(3, window), VbError);
    EXPECT_EQ(readSetpoint(kRf), 123.0);
    EXPECT_EQ(instrument.liveDisplaySwitches().back(), true);
    log = aicLog();
    EXPECT_EQ(log.back(), "Unfreeze");
}

TEST_F(MassAxisTest, ThePlainPathTakesOneSpectrumMoreThanItRecords) {
    SimulatedInstrument& instrument = standUp();
    MassAxisTestAccess a = massAccess();
    a.setMasses(firstMasses(3));
    a.sizeRawTimes(3);
    const int32_t fetches = instrument.fetches();
    double window = -1.0;
    const std::vector<double> times = a.averagedTimes(firstMasses(3), 3, false, window);
    EXPECT_EQ(instrument.fetches() - fetches, 4);
    ASSERT_EQ(times.size(), 3u);
    const MassCalibration board;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(times[i], board.flightTimeNs(kFormateMasses[i]), 1.0);
        for (const auto& row : a.rawTimes())
            EXPECT_GT(row[i], 0.0);
    }
    // A fresh calibrator without the run's masses fails with a subscript error.
    a.setMasses({});
    a.sizeRawTimes(3);
    try {
        a.averagedTimes(firstMasses(3), 3, false, window);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 9);
    }
}

} // namespace
