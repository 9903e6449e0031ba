// The likely A and t0 search: on peak lists made from a known mass axis with
// distractor peaks, and over the simulated driver for its preferences, the
// detector mode, the ready wait with its limit and the abort flag, and the
// peak lists it measures itself.
#include <gtest/gtest.h>

#include <cmath>

#include "calibratorTestSupport.h"
#include "shell/AbortHelper.h"
#include "tuneMessageQueue.h"

namespace {

// The emulated board's law: t = 120 ns + 1450 ns sqrt(m/z), so A = 1000 / 1450
// for microseconds and t0 = 0.12 us.
constexpr double kNsPerSqrtMz = 1450.0;
constexpr double kT0Ns = 120.0;
constexpr double kTrueA = 1000.0 / kNsPerSqrtMz;
const std::vector<double> kMasses = {118.086, 322.048, 622.029, 922.01, 1221.99, 1521.97};

double flightTimeNs(double mz) {
    return kT0Ns + kNsPerSqrtMz * std::sqrt(mz);
}

class LikelyASearchTest : public CalibratorTest {
  protected:
    LikelyASearchTest() {
        standUpDriver();
        // The default A the search aims at: 2 % off the true one.
        setPreference("DefaultCalib_UseOverrideValues", "Yes");
        setParameter("Calibration", "DefaultCalibACoef_Override",
                     std::to_string(1.02 / kNsPerSqrtMz), "ManualTuneParameters");
    }
    // The calibrants' peaks (a little noise in their positions) and two more.
    static ComPtr<IQvlTskPeakList> knownAxisPeaks() {
        std::vector<double> times;
        const double jitter[] = {0.3, -0.2, 0.4, -0.4, 0.1, -0.3};
        for (size_t i = 0; i < kMasses.size(); ++i)
            times.push_back(flightTimeNs(kMasses[i]) + jitter[i]);
        times.push_back(flightTimeNs(200.0));
        times.push_back(flightTimeNs(1500.5));
        return peakListOf(times);
    }
    double setpoint(int32_t index) { return driver_->setpointValue(index); }
    // The search over the given lists, t0 0.12 us.
    bool searchLists(ComPtr<IQvlTskPeakList> first, ComPtr<IQvlTskPeakList> repeat,
                     std::vector<double> masses, double& LikelyA) {
        setPreference("Calibration_t0ToUseToStartLookingforA_usec", "0.12");
        access().usePeakLists(std::move(first), std::move(repeat));
        double t0 = 0.0;
        const bool found = access().likelyA(LikelyA, t0, masses);
        EXPECT_EQ(t0, 0.12);
        return found;
    }
};

TEST_F(LikelyASearchTest, AKnownAxisWithDistractorsGivesItsAWithinTheTolerance) {
    const ComPtr<IQvlTskPeakList> first = knownAxisPeaks();
    const ComPtr<IQvlTskPeakList> repeat = knownAxisPeaks();
    double LikelyA = 0.0;
    TraceMark trace;
    ASSERT_TRUE(searchLists(first, repeat, kMasses, LikelyA));
    EXPECT_NEAR(LikelyA, kTrueA, kTrueA * 0.001);
    EXPECT_EQ(trace.count("3 likely candidates not found"), 0u);
    EXPECT_EQ(trace.count("Successful: LikelyA["), 1u);
}

TEST_F(LikelyASearchTest, FewerThanThreeEntriesGiveFalse) {
    const ComPtr<IQvlTskPeakList> two = peakListOf({flightTimeNs(118.086), flightTimeNs(322.048)});
    double LikelyA = 0.0;
    TraceMark trace;
    EXPECT_FALSE(searchLists(two, two, kMasses, LikelyA));
    EXPECT_EQ(trace.count("Peakfinder found less than 3 peaks in the spectrum; returning..."), 1u);
}

TEST_F(LikelyASearchTest, ThreeFirstPassRowsSkipTheLoosenedPassEvenWhenTheFinalTestFails) {
    // A negative tolerance: the first pass compares magnitudes, the final test does not.
    setParameter("Calibration", "TargetAPercentError", "-0.05");
    const ComPtr<IQvlTskPeakList> first = knownAxisPeaks();
    double LikelyA = 0.0;
    TraceMark trace;
    EXPECT_FALSE(searchLists(first, first, kMasses, LikelyA));
    EXPECT_EQ(trace.count("3 likely candidates not found"), 0u);
    EXPECT_NEAR(LikelyA, kTrueA, kTrueA * 0.001); // written before the test
}

TEST_F(LikelyASearchTest, TheLoosenedPassSearchesASmallTableWithinItsRows) {
    // Two masses and four peaks: eight rows, the loosened pass takes rows 1 to 5.
    setParameter("Calibration", "DefaultCalibACoef_Override", std::to_string(2.0 / kNsPerSqrtMz),
                 "ManualTuneParameters");
    const ComPtr<IQvlTskPeakList> peaks = peakListOf(
        {flightTimeNs(400.0), flightTimeNs(900.0), flightTimeNs(250.0), flightTimeNs(1300.0)});
    double LikelyA = 0.0;
    TraceMark trace;
    searchLists(peaks, peaks, {400.0, 900.0}, LikelyA);
    EXPECT_EQ(trace.count("3 likely candidates not found; loosening criteria..."), 1u);
    EXPECT_EQ(trace.count("Error["), 0u);
    std::string loosened;
    for (const std::string& line : trace.lines())
        if (line.find("AssumedMass[") != std::string::npos &&
            line.find("Top candidates") == std::string::npos)
            loosened = line;
    size_t rows = 0;
    for (size_t at = loosened.find("AssumedMass["); at != std::string::npos;
         at = loosened.find("AssumedMass[", at + 1))
        ++rows;
    EXPECT_EQ(rows, 5u) << loosened;
}

TEST_F(LikelyASearchTest, TheSkipPreferenceGivesItsValuesWithoutASpectrumOrAWait) {
    setPreference("SkipCalcLikelyABeforeCalibration", "Yes");
    setPreference("SkipCalcLikelyABeforeCalibration_LikelyA", "0.6875");
    setPreference("SkipCalcLikelyABeforeCalibration_t0", "0.125");
    driver_->instrument().setNotReady(true);
    ASSERT_EQ(driver_->putSetpoint(SetpointIndexes::eScint, Variant(5.0)), S_OK);
    access();
    const int32_t fetches = driver_->instrument().fetches();
    const uint64_t started = time_.clock().milliseconds();
    double LikelyA = 0.0;
    double t0 = 0.0;
    std::vector<double> masses = kMasses;
    EXPECT_TRUE(access().likelyA(LikelyA, t0, masses));
    EXPECT_EQ(LikelyA, 0.6875);
    EXPECT_EQ(t0, 0.125);
    EXPECT_EQ(driver_->instrument().fetches(), fetches);
    EXPECT_LT(time_.clock().milliseconds() - started, 1000u);
    EXPECT_EQ(setpoint(SetpointIndexes::eScint), 0.0);
}

TEST_F(LikelyASearchTest, TheAutotuneSkipAnswersFalseBeforeTheOtherSkipIsReadUnlessManual) {
    setPreference("SkipTOFCalibrationDuringAutotunes", "Yes");
    removeElement("TunePreferences.xml", "SkipCalcLikelyABeforeCalibration");
    ASSERT_EQ(driver_->putSetpoint(SetpointIndexes::eScint, Variant(7.0)), S_OK);
    double LikelyA = -1.0;
    double t0 = -1.0;
    std::vector<double> masses = kMasses;
    TraceMark trace;
    EXPECT_FALSE(access().likelyA(LikelyA, t0, masses));
    EXPECT_EQ(trace.count("Skipping Calibration based on XML flag being set"), 1u);
    EXPECT_EQ(trace.count("Error["), 0u);
    EXPECT_EQ(setpoint(SetpointIndexes::eScint), 0.0);
}

TEST_F(LikelyASearchTest, AManualCalibrationIgnoresTheAutotuneSkip) {
    setPreference("SkipTOFCalibrationDuringAutotunes", "Yes");
    setPreference("SkipCalcLikelyABeforeCalibration", "Yes");
    setPreference("SkipCalcLikelyABeforeCalibration_LikelyA", "0.7");
    double LikelyA = 0.0;
    double t0 = -1.0;
    std::vector<double> masses = kMasses;
    EXPECT_TRUE(access().likelyA(LikelyA, t0, masses, true));
    EXPECT_EQ(LikelyA, 0.7);
    EXPECT_EQ(t0, 0.0);

    // And so does procedure A: the search over real lists finds the axis.
    setPreference("SkipCalcLikelyABeforeCalibration", "No");
    setPreference("Calibration_t0ToUseToStartLookingforA_usec", "0.12");
    access().usePeakLists(knownAxisPeaks(), knownAxisPeaks());
    EXPECT_TRUE(access().likelyA(LikelyA, t0, masses, true));
    EXPECT_NEAR(LikelyA, kTrueA, kTrueA * 0.001);
}

TEST_F(LikelyASearchTest, MissingMassesTakeTheDefaultListOfTheSourceAndPolarity) {
    setPreference("SkipCalcLikelyABeforeCalibration", "Yes");
    std::vector<double> masses;
    double LikelyA = 0.0;
    double t0 = 0.0;
    EXPECT_TRUE(access().likelyA(LikelyA, t0, masses));
    EXPECT_FALSE(masses.empty());
}

TEST_F(LikelyASearchTest, TheReadyWaitGivesUpAfterAMinuteOfMonotonicTime) {
    driver_->instrument().setNotReady(true);
    access();
    // Also half a minute before midnight, where a time-of-day difference
    // turns negative and never reaches the limit.
    const TuneLocalTime starts[] = {{2012, 3, 5, 14, 7, 9}, {2012, 3, 5, 23, 59, 30}};
    for (const TuneLocalTime& start : starts) {
        SCOPED_TRACE(start.hour);
        SimulatedTuneTime time(start);
        const uint64_t started = time.clock().milliseconds();
        double LikelyA = 0.0;
        double t0 = 0.0;
        std::vector<double> masses = kMasses;
        TraceMark trace;
        EXPECT_FALSE(access().likelyA(LikelyA, t0, masses));
        const uint64_t waited = time.clock().milliseconds() - started;
        EXPECT_GE(waited, 60'000u);
        EXPECT_LT(waited, 65'000u);
        EXPECT_GE(trace.count("In While: NReady[-1], RunState[2]"), 50u);
        EXPECT_EQ(trace.count("CalculateLIkelyAAndt0Values.Error[-1]: "), 1u);
        EXPECT_EQ(tuneLocalTime().day, start.hour == 23 ? 6 : 5);
    }
}

TEST_F(LikelyASearchTest, TheReadyWaitPumpsTheCallersQueueAndEndsAtItsAbortButton) {
    driver_->instrument().setNotReady(true);
    access();
    // The caller's abort button, pressed by its handler at the 25th pump.
    int pumps = 0;
    const ScopedTuneEventPump button([&] {
        if (++pumps == 25)
            makeComObject<AbortHelper>()->TriggerAbort(nullptr);
    });
    const uint64_t started = time_.clock().milliseconds();
    double LikelyA = 0.0;
    double t0 = 0.0;
    std::vector<double> masses = kMasses;
    TraceMark trace;
    EXPECT_FALSE(access().likelyA(LikelyA, t0, masses));
    // Polled once a second: the wait ends at the first poll after the press.
    EXPECT_EQ(pumps, 30);
    EXPECT_LT(time_.clock().milliseconds() - started, 4'000u);
    EXPECT_EQ(trace.count("CalculateLIkelyAAndt0Values.Error[1]: User aborted"), 1u);
}

TEST_F(LikelyASearchTest, WithoutThePartitionBothListsAreTheStrongestPeaksOfTwoSpectra) {
    setPreference("CalcLikelyA_PartitionSpec", "No");
    access();
    const int32_t fetches = driver_->instrument().fetches();
    ComPtr<IQvlTskPeakList> first;
    ComPtr<IQvlTskPeakList> repeat;
    access().peakLists(first, repeat, 4, kMasses);
    // Two spectra for the window's ends, one for each list.
    EXPECT_EQ(driver_->instrument().fetches() - fetches, 4);
    const SimulatedInstrumentOptions& options = driver_->instrument().options();
    for (IQvlTskPeakList* list : {first.get(), repeat.get()}) {
        int32_t count = 0;
        ASSERT_EQ(list->get_PeakCount(&count), S_OK);
        EXPECT_GE(count, 1);
        EXPECT_LE(count, 4);
        double previous = INFINITY;
        for (int32_t k = 0; k < count; ++k) {
            PeakAttribs peak{};
            ASSERT_EQ(list->GetPeakAttributeInfo(k, true, &peak), S_OK);
            EXPECT_GT(peak.pkApexX, options.startNs - 1000.0);
            EXPECT_LT(peak.pkApexX, options.endNs + 1000.0);
            EXPECT_GT(peak.pkHeight, 0.0);
            EXPECT_LE(peak.pkHeight, previous);
            previous = peak.pkHeight;
        }
    }
}

} // namespace
