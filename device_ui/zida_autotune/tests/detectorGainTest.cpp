// The detector gain's procedures and the Lens 2 tune on a test tuning object
// over the simulated driver: ramps played from a script (their point tables
// and optima), peak abundances answered by a scripted spectrum parser (as
// functions of the setpoints the instrument holds), the autotune log
// recorded line by line. Tuning mass, baseline line and supply switch,
// preamplifier-offset limits, zero-baseline search, walks, abundance check
// with its test member, and the Lens 2 tune directly and through the
// dispatcher.
#include <cmath>
#include <deque>

#include "detector/gainVoltageBisection.h"
#include "detectorGainFixture.h"
#include "hollisarBinding.h"
#include "prompt.h"
#include "scopedSetting.h"

namespace {

using namespace SetpointIndexes;
using namespace detectorGainFixture;

// ---- Tuning mass

TEST_F(DetectorGainTest, IsotopicSelectionSwitchedOffTakesNoSpectrumAndLogsNothing) {
    setPreference("EnableIsotopicSelectionInSDG", "0");
    double offset = 3.0;
    double target = 8.0;
    tuning().CalculateMassOffsetToUseForSetDetectorGain(1521.97, offset, target);
    EXPECT_EQ(offset, 0.0);
    EXPECT_TRUE(parser->asked.empty());
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(DetectorGainTest, TheWalkUpTheIsotopesStopsAtEightyPercentOfTheThreshold) {
    // Threshold 8 counts per ion x 1000 transients: the walk goes on while
    // the averaged height lies above 6400.
    setPreference("EnableIsotopicSelectionInSDG", "1");
    setTransients(1000);
    struct Case {
        const char* name;
        std::vector<double> heights; // three per mass
        double offset;
        int32_t error; // 0: none
        const char* text;
    };
    const Case cases[] = {
        {"exactly 0.8 x threshold starts no walk", {6400, 6400, 6400}, 0, 0, ""},
        {"the minimum itself is accepted", {1000, 1000, 1000}, 0, 0, ""},
        {"two isotopes up", {9000, 9000, 9000, 7000, 7000, 7000, 5000, 5000, 5000}, 2, 0, ""},
        {"a base peak below the minimum",
         {999, 999, 999},
         0,
         -1,
         "Can't find High Mass Tuning cluster.  Please calibrate before running Set Detector "
         "Gain."},
        {"an isotope below the minimum",
         {9000, 9000, 9000, 900, 900, 900},
         1,
         -1,
         "Can't find High Mass Tuning cluster.  Please calibrant before running Set Detector "
         "Gain."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->lines.clear();
        parser->asked.clear();
        answers(c.heights);
        double offset = 0.0;
        double target = 8.0;
        if (c.error) {
            const VbError e = errorFrom(
                [&] { tuning().CalculateMassOffsetToUseForSetDetectorGain(1000, offset, target); });
            EXPECT_EQ(e.number(), c.error);
            EXPECT_EQ(e.description(), c.text);
            EXPECT_EQ(e.source(), "CalculateMassOffsetToUseForSetDetectorGain");
        } else {
            tuning().CalculateMassOffsetToUseForSetDetectorGain(1000, offset, target);
            EXPECT_TRUE(logged("[Mass, Abundance] = [" + CStr(1000 + c.offset) + ", " +
                               CStr(c.heights.back()) + "] will be used for Detector Gain Tuning"));
        }
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(parser->asked.size(), c.heights.size());
        EXPECT_EQ(log->lines.front(), "SingleIonToDoubleIonEventTreshold = 8000");
    }
    // The walk's lines of the two-isotope case.
    answers({9000, 9000, 9000, 5000, 5000, 5000});
    log->lines.clear();
    double offset = 0.0;
    double target = 8.0;
    tuning().CalculateMassOffsetToUseForSetDetectorGain(1000, offset, target);
    EXPECT_TRUE(logged("MinRequiredAbund = 1000"));
    EXPECT_TRUE(logged("Abundance[9000] > 6400?"));
    EXPECT_TRUE(logged("Abundance[1001, 5000] > 6400?"));
    EXPECT_TRUE(logged("Abundance[1001] = AveragedHeight[5000]"));
}

TEST_F(DetectorGainTest, ThePresenceTestWantsMoreThanTheMinimum) {
    for (const auto& [abundance, present] : {std::pair{1000.0, false}, std::pair{1000.5, true}}) {
        parser->abundance = [a = abundance](double, double) { return a; };
        double mass = 922.0;
        EXPECT_EQ(tuning().ThisMassIsPresentAtAcceptableAbundance(mass, 250.0), present);
    }
    EXPECT_EQ(parser->asked.back(), (std::pair{922.0, 250.0}));
}

TEST_F(DetectorGainTest, AMissedPeakIsMeasuredAgainInAWideningWindow) {
    // The first measurement misses: the retry repeats 0.2, the later ones use 0.3.
    answers({-1, 3000, 4000, 5000});
    EXPECT_EQ(tuning().GetValidPeakHeight(1000, Variant(3.0)), 4000.0);
    ASSERT_EQ(parser->asked.size(), 4u);
    EXPECT_DOUBLE_EQ(parser->asked[0].second, 0.2);
    EXPECT_DOUBLE_EQ(parser->asked[1].second, 0.2);
    EXPECT_DOUBLE_EQ(parser->asked[2].second, 0.3);
    EXPECT_DOUBLE_EQ(parser->asked[3].second, 0.3);
    EXPECT_TRUE(logged("MeasuredIsotopeHeight = 3000, masswindow = 0.2"));
    // Found only by the retry that widens the window to 5.0: a failure all the same.
    parser->asked.clear();
    // The widest window the retries reach is 0.2 + 48 x 0.1 (a little below 5.0).
    parser->abundance = [](double, double window) { return window > 4.95 ? 2000.0 : -1.0; };
    const VbError e = errorFrom([&] { tuning().GetValidPeakHeight(1000, Variant(3.0)); });
    EXPECT_EQ(e.number(), -1);
    EXPECT_EQ(e.description(), "");
    EXPECT_TRUE(logged("Couldn't find mass after expanding peak find mass window to 5.0 m/z"));
    // The shift logs only a change.
    setPreference("EnableIsotopicSelectionInSDG", "1");
    resetTuning();
    setTransients(1000);
    answers({3000, 3000, 3000});
    log->lines.clear();
    double mass = 1000;
    double offset = 0;
    double target = 8;
    tuning().ShiftSelectedIsotopeIfNecessary(mass, offset, target);
    EXPECT_EQ(loggedStarting("Shifting"), 0u);
    answers({9000, 9000, 9000, 3000, 3000, 3000});
    tuning().ShiftSelectedIsotopeIfNecessary(mass, offset, target);
    EXPECT_TRUE(logged("Shifting Detector Tuning mass from 1000 to 1001"));
}

// ---- Baseline line

// A ramp's point table, the baselines summed over `transients`.
void playTable(GainTuning& t, std::vector<double> x, std::vector<double> perTransient,
               double transients) {
    for (double& y : perTransient)
        y *= transients;
    t.onRamp = [&t, x = std::move(x), y = std::move(perTransient)](const RampCall&) {
        t.m_RampDataArray = {x, y};
    };
}

TEST_F(DetectorGainTest, TheBaselineLineAndItsZeroOnTheStepGrid) {
    playTable(tuning(), {100, 200, 300}, {30, 20, 10}, 1000);
    BaselineLinearCurveFitData fit;
    tuning().SetDetGain_CalibrateBaseline(0, 400, fit, 1521.97, 1000, 10.0f);
    EXPECT_NEAR(fit.slope, -0.1, 1e-12);
    EXPECT_NEAR(fit.intercept, 40, 1e-9);
    ASSERT_EQ(tuning().ramps.size(), 1u);
    const RampCall& r = tuning().ramps[0];
    EXPECT_EQ(r.index, ePreAmpOffset);
    EXPECT_EQ(r.masses, (std::vector<double>{1521.97}));
    EXPECT_EQ(r.feature, PeakFeatureToOptimizeEnum::baseLine);
    EXPECT_EQ(r.deltaMass, 10.0);
    EXPECT_EQ(r.start, 0.0f);
    EXPECT_EQ(r.end, 400.0f);
    EXPECT_EQ(r.step, 10.0f);
    EXPECT_EQ(r.settling, 0);
    EXPECT_EQ(r.extend, 0);
    EXPECT_EQ(r.table, 1);
    EXPECT_TRUE(r.suppress);
    EXPECT_TRUE(logged("CalibrateBaseline Zoomed-in Ramp: (x,y) = (200, 20)"));
    EXPECT_EQ(loggedStarting("LinearFit raw data: "), 3u);

    LinearCurveFitResult result;
    tuning().SetDetGain_DoLinearCurveFit({{100, 200, 300}, {30, 20, 10}}, result, 2, 1.0);
    EXPECT_NEAR(result.rSquared, 1.0, 1e-12);

    EXPECT_EQ(tuning().Calculate_PreAmpOffsetAtWhichBaselineIsZero(fit, 10), 410);
    tuning().RaiseBaselineForSetDetGainByThisPreAmpOffsetDelta(fit, 10, 10);
    EXPECT_EQ(value(ePreAmpOffset), 400);
    EXPECT_TRUE(logged("Setting AmpOffset at 400"));

    // Rounding of the zero (halves to even) and the grid above its truncation.
    struct Zero {
        double zero;
        int16_t step;
        int32_t result;
    };
    for (const Zero z : {Zero{42.5, 1, 43}, Zero{43.5, 1, 45}, Zero{40, 10, 50}, Zero{-37, 10, -20},
                         Zero{400, 10, 410}}) {
        SCOPED_TRACE(z.zero);
        const BaselineLinearCurveFitData line{-0.5, 0.5 * z.zero};
        EXPECT_EQ(tuning().Calculate_PreAmpOffsetAtWhichBaselineIsZero(line, z.step), z.result);
    }
}

TEST_F(DetectorGainTest, ZeroPointsEndTheTableAndOnlyPointsAboveOneCountEnterTheFit) {
    // Point 4 of ten reads zero: points 0 to 3 are fitted.
    playTable(tuning(), {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, {50, 40, 30, 20, 0, 5, 5, 5, 5, 5},
              100);
    BaselineLinearCurveFitData fit;
    tuning().SetDetGain_CalibrateBaseline(0, 90, fit, 1000, 100, 10.0f);
    EXPECT_TRUE(logged("CalibrateBaseline::Removing Zero points: npts 9 -> 3"));
    EXPECT_EQ(loggedStarting("LinearFit raw data: "), 4u);
    EXPECT_NEAR(fit.slope, -1.0, 1e-12);
    EXPECT_NEAR(fit.intercept, 50, 1e-9);

    // A first point at zero leaves no line: slope 0, and the zero search fails.
    log->lines.clear();
    playTable(tuning(), {0, 10, 20}, {0, 40, 30}, 100);
    tuning().SetDetGain_CalibrateBaseline(0, 20, fit, 1000, 100, 10.0f);
    EXPECT_TRUE(logged("CalibrateBaseline::Removing Zero points: npts 2 -> -1"));
    EXPECT_EQ(fit.slope, 0.0);
    EXPECT_EQ(fit.intercept, 0.0);
    const VbError e =
        errorFrom([&] { tuning().Calculate_PreAmpOffsetAtWhichBaselineIsZero(fit, 10); });
    EXPECT_EQ(e.number(), -801);
    EXPECT_EQ(e.description(), "Baseline determination: slope is zero");

    // One point above 1.0 (one exactly at 1.0 is logged, not used).
    log->lines.clear();
    LinearCurveFitResult result;
    tuning().SetDetGain_DoLinearCurveFit({{300, 350, 400}, {1.0, 7.0, 0.5}}, result, 2, 1.0);
    EXPECT_EQ(result.slope, 0.0);
    EXPECT_EQ(result.intercept, 350.0);
    EXPECT_EQ(result.rSquared, -999.0);
    EXPECT_EQ(loggedStarting("LinearFit raw data: "), 3u);
}

TEST_F(DetectorGainTest, ASkippedBaselineRampRaisesTheLastRampStatus) {
    tuning().moduleValues().g_lastRampStatus = -21;
    BaselineLinearCurveFitData fit{1, 2};
    const VbError e =
        errorFrom([&] { tuning().SetDetGain_CalibrateBaseline(0, 20, fit, 1000, 100, 10.0f); });
    EXPECT_EQ(e.number(), -21);
    EXPECT_EQ(e.description(), "calibrate baseline/");
    EXPECT_EQ(fit.slope, 1.0); // kept
    EXPECT_TRUE(logged("SetDetGain_CalibrateBaseline Error[-21]: calibrate baseline/"));
}

TEST_F(DetectorGainTest, TheCoarseZeroSearchReturnsTheLastOffsetAboveFifty) {
    struct Case {
        std::vector<double> perTransient;
        double result;
    };
    for (const Case& c :
         {Case{{120, 80, 40, 10}, 10}, Case{{120, 80, 60, 55}, 20}, Case{{50, 80, 60, 55}, 0}}) {
        playTable(tuning(), {0, 10, 20, 30}, c.perTransient, 10);
        BaselineLinearCurveFitData unused;
        EXPECT_EQ(tuning().SetDetGain_GetPAOWhereBaselineIsZero(0, 30, unused, 1000, 10), c.result);
        EXPECT_EQ(tuning().ramps.back().step, 50.0f);
    }
}

// ---- The supply switch

TEST_F(DetectorGainTest, TheFirstSwitchOnWritesWhatItReadAndTwoSwitchOffsLeaveTheSupplyDown) {
    // The 160 cm instrument switches the element the preference names.
    setPreference("ElementToUseToKillIonBeamForSDG", "75");
    set(ePMT, 850);
    markWrites();
    tuning().ToggleAmplifierSystem(false);
    EXPECT_EQ(writesOf(ePMT), (std::vector<double>{850}));
    EXPECT_TRUE(logged("Turning back on  PMT for SetDetGain baseline ramp"));
    tuning().ToggleAmplifierSystem(false); // the saved value is the off value: nothing
    EXPECT_EQ(writesOf(ePMT).size(), 1u);

    resetTuning();
    set(ePMT, 850);
    tuning().ToggleAmplifierSystem(true);
    tuning().ToggleAmplifierSystem(true);
    tuning().ToggleAmplifierSystem(false);
    EXPECT_EQ(value(ePMT), 100);
    EXPECT_EQ(tuning().m_SavedAmplifierValue, 100);
    EXPECT_TRUE(logged("Shutting off  PMT for SetDetGain baseline ramp"));

    resetTuning();
    set(ePMT, 850);
    tuning().ToggleAmplifierSystem(true);
    EXPECT_EQ(value(ePMT), 100);
    tuning().ToggleAmplifierSystem(false);
    EXPECT_EQ(value(ePMT), 850);
}

TEST_F(DetectorGainTest, TheOctopoleRfGoesToZeroOnTheLongFlightTube) {
    setPreference("ElementToUseToKillIonBeamForSDG", "7");
    set(eOpolPeak, 750);
    tuning().ToggleAmplifierSystem(true);
    EXPECT_EQ(value(eOpolPeak), 0);
    tuning().ToggleAmplifierSystem(false);
    EXPECT_EQ(value(eOpolPeak), 750);
    EXPECT_TRUE(logged("Shutting off  Oct 1 RF Vpp for SetDetGain baseline ramp"));
    // Any other element goes to 100.
    resetTuning();
    setPreference("ElementToUseToKillIonBeamForSDG", "68");
    set(eMCP, 905);
    tuning().ToggleAmplifierSystem(true);
    EXPECT_EQ(value(eMCP), 100);
}

TEST_F(FourGigahertzTest, AmpComponentOneSwitchesTheMcpAndAnyOtherThePmt) {
    for (const auto& [component, index] :
         {std::pair{"1", int32_t{eMCP}}, std::pair{"0", int32_t{ePMT}},
          std::pair{"2", int32_t{ePMT}}}) {
        SCOPED_TRACE(component);
        resetTuning();
        setTuneParam("AmpComponentToToggle", component);
        set(eMCP, 880);
        set(ePMT, 870);
        tuning().ToggleAmplifierSystem(true);
        EXPECT_EQ(value(index), 100);
        EXPECT_EQ(value(index == eMCP ? ePMT : eMCP), index == eMCP ? 870 : 880);
        tuning().ToggleAmplifierSystem(false);
        EXPECT_EQ(value(index), index == eMCP ? 880 : 870);
    }
    EXPECT_TRUE(logged("Shutting off PMT for SetDetGain baseline ramp"));
}

// ---- The baseline measurement and its ramp limits

TEST_F(FourGigahertzTest, OnFourGigahertzACoarseRampAtFourTimesTheStepNarrowsTheLimits) {
    setTransients(100);
    set(ePMT, 870);
    // Coarse: baselines fall through 50 per... summed over 100 transients.
    tuning().onRamp = [this](const RampCall& r) {
        if (r.step == 20.0f)
            tuning().m_RampDataArray = {{-20, 0, 20}, {90'000, 3'000, 0}};
        else
            tuning().m_RampDataArray = {{-20, -15, -10, -5, 0, 5, 10, 15, 20},
                                        {1200, 1000, 800, 600, 400, 200, 0, 0, 0}};
    };
    BaselineLinearCurveFitData fit;
    tuning().CalculateBaselineLinearCurveFitData(1521.97, fit);
    ASSERT_EQ(tuning().ramps.size(), 2u);
    const RampCall& coarse = tuning().ramps[0];
    EXPECT_EQ(coarse.step, 20.0f); // the shipped step 5, four times
    EXPECT_EQ(coarse.deltaMass, 0.6);
    EXPECT_EQ(coarse.settling, 1);
    EXPECT_EQ(coarse.start, -20.0f);
    EXPECT_EQ(coarse.end, 20.0f);
    const RampCall& fine = tuning().ramps[1];
    EXPECT_EQ(fine.step, 5.0f);
    EXPECT_EQ(fine.deltaMass, 10.0);
    // Start at the last point above 30,000, stop at the last above 50: one
    // step apart, both moved a step outwards.
    EXPECT_EQ(fine.start, -40.0f);
    EXPECT_EQ(fine.end, 20.0f);
    EXPECT_NEAR(fit.slope, -0.4, 1e-12);
    EXPECT_NEAR(fit.intercept, 4, 1e-9);
    EXPECT_EQ(value(ePMT), 870); // the beam is back on
    EXPECT_TRUE(logged("RampStartDAC and RampStopDAC are only 1 step away from each other.  "
                       "adding one stepsize to each to compensate"));
    EXPECT_TRUE(logged("RampStartDAC and RampStopDAC = [-40, 20]"));
}

TEST_F(DetectorGainTest, TheLongFlightTubeRampsTheConfiguredLimitsDirectly) {
    setTransients(100);
    playTable(tuning(), {-20, -10, 0, 10, 20}, {12, 8, 4, 0, 0}, 100);
    BaselineLinearCurveFitData fit;
    tuning().CalculateBaselineLinearCurveFitData(1521.97, fit);
    ASSERT_EQ(tuning().ramps.size(), 1u);
    EXPECT_EQ(tuning().ramps[0].start, -20.0f);
    EXPECT_EQ(tuning().ramps[0].end, 20.0f);
    EXPECT_EQ(tuning().ramps[0].step, 5.0f);
}

TEST_F(FourGigahertzTest, TheRampStartAndStopFromACoarseBaselineRamp) {
    struct Case {
        const char* name;
        double source;
        std::vector<double> y;
        double start; // the caller's
        double stop;
        double expectedStart;
        double expectedStop;
    };
    const Case cases[] = {
        // Every point above the start threshold: both at the second-to-last, spread a step.
        {"all high", 1, {50'000, 40'000, 35'000, 31'000}, 0, 0, 20 - 20, 20 + 20},
        // The first point at or below 50: the configured stop stays, the start scans only point 0.
        {"first low", 1, {50, 40'000, 35'000, 31'000}, 0, 0, -20, 20},
        // Sources 7 and 8: the caller's limits and the start threshold 200,000.
        {"APCI", 7, {250'000, 150'000, 40, 0}, -100, 300, -40, 20},
        {"APPI", 8, {150'000, 100, 0, 0}, -100, 300, -100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTuning();
        set(eTuneSprayChamType, c.source);
        tuning().onRamp = [this, y = c.y](const RampCall&) {
            tuning().m_RampDataArray = {{-20, 0, 20, 40}, y};
        };
        double start = c.start;
        double stop = c.stop;
        tuning().SetDetGain_FindBaselineRampStartAndStop(1000, 0.6, 4, start, stop, 20.0f, false);
        EXPECT_EQ(start, c.expectedStart);
        EXPECT_EQ(stop, c.expectedStop);
        EXPECT_EQ(tuning().ramps[0].start, static_cast<float>(c.source >= 7 ? c.start : -20));
        EXPECT_EQ(value(ePreAmpOffset), c.expectedStart);
    }
}

TEST_F(FourGigahertzTest, TheLowGainChannelRampsItsOwnOffset) {
    set(eGainChannelSelect, 2);
    // The simulated spectra show the low-gain offset as 0 whatever it holds:
    // the search ends there, so that its write is seen at once.
    tuning().onRamp = [this](const RampCall&) {
        tuning().m_RampDataArray = {{0, 20, 40, 60}, {40'000, 20'000, 10'000, 0}};
    };
    markWrites();
    double start = 0;
    double stop = 0;
    tuning().SetDetGain_FindBaselineRampStartAndStop(1000, 0.6, 4, start, stop, 20.0f, false);
    EXPECT_EQ(tuning().ramps[0].index, eLowGainPreAmpOffSetValue);
    EXPECT_EQ(tuning().ramps[0].start, -20.0f); // the 4 GHz low-gain limits
    EXPECT_EQ(start, 0);
    EXPECT_EQ(stop, 40);
    EXPECT_EQ(writesOf(eLowGainPreAmpOffSetValue), (std::vector<double>{0}));
    EXPECT_TRUE(writesOf(ePreAmpOffset).empty());
}

TEST_F(FourGigahertzTest, ALeftOverRampStatusFailsTheLimitSearchWithoutAWrite) {
    tuning().moduleValues().g_lastRampStatus = -9;
    double start = 0;
    double stop = 0;
    const VbError e = errorFrom([&] {
        tuning().SetDetGain_FindBaselineRampStartAndStop(1000, 0.6, 4, start, stop, 20.0f, false);
    });
    EXPECT_EQ(e.number(), -804);
    EXPECT_EQ(e.description(), "find gain/");
    EXPECT_TRUE(writesOf(ePreAmpOffset).empty());
    EXPECT_TRUE(logged("SetDetGain_FindRampStartAndStop Error[-804]: find gain/"));
    // The x-intercept search: its step and limits from the tune library.
    tuning().moduleValues().g_lastRampStatus = 0;
    tuning().onRamp = [this](const RampCall&) {
        tuning().m_RampDataArray = {{-20, 0, 20}, {900, 100, 10}};
    };
    double step = -999;
    EXPECT_EQ(tuning().SetDetGain_FindXInterceptForPAORamp(1000, 0.6, 4, start, stop, false, step),
              20.0);
    EXPECT_EQ(step, 20.0);
    EXPECT_EQ(tuning().ramps.back().start, -20.0f);
    EXPECT_EQ(value(ePreAmpOffset), 20);
}

// ---- The zero-baseline search of the full autotune

TEST_F(DetectorGainTest, TheZeroSearchSetsTheGridPointAboveTheZeroCrossing) {
    setPreference("ElementToUseToKillIonBeamForSDG", "75");
    struct Case {
        std::vector<double> x;
        std::vector<double> y;
        double result;
    };
    // Lines through their zero crossings; points at or below 500 are left out.
    const auto line = [](double zero) {
        return Case{{zero - 300, zero - 200, zero - 100, zero}, {3000, 2000, 1000, 0}, 0};
    };
    std::vector<Case> cases = {Case{{0, 100, 200}, {1000, 3000, 400}, -25}};
    for (const auto& [zero, result] : {std::pair{100.0, 125.0}, std::pair{101.0, 125.0},
                                       std::pair{124.0, 125.0}, std::pair{125.0, 150.0}}) {
        Case c = line(zero);
        c.result = result;
        cases.push_back(c);
    }
    // The third argument is not read: any value, the same ramp and result.
    cases.push_back(cases.front());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const double third = i + 1 == cases.size() ? -5.0 : 200.0;
        {
            SCOPED_TRACE(c.result);
            resetTuning();
            set(ePMT, 850);
            set(ePreAmpOffset, 7);
            tuning().onRamp = [this, c](const RampCall&) {
                EXPECT_EQ(value(ePMT), 100); // the beam is off while it ramps
                tuning().m_RampDataArray = {c.x, c.y};
            };
            EXPECT_EQ(tuning().find_0_offset(Variant(-200.0), Variant(300.0), third), c.result);
            EXPECT_EQ(value(ePreAmpOffset), c.result);
            EXPECT_EQ(value(ePMT), 850);
            const RampCall& r = tuning().ramps.at(0);
            EXPECT_EQ(r.index, ePreAmpOffset);
            EXPECT_EQ(r.masses, (std::vector<double>{1000.0}));
            EXPECT_EQ(r.deltaMass, 10.0);
            EXPECT_EQ(r.start, -200.0f);
            EXPECT_EQ(r.end, 300.0f);
            EXPECT_EQ(r.step, 5.0f);
            EXPECT_EQ(r.settling, 0);
            EXPECT_EQ(r.extend, 0);
            EXPECT_TRUE(r.suppress);
        }
    }
}

TEST_F(DetectorGainTest, AFailedZeroSearchPutsTheOffsetBackAndTheBeamOn) {
    setPreference("ElementToUseToKillIonBeamForSDG", "75");
    const auto run = [&](std::function<void()> duringRamp) {
        resetTuning();
        set(ePMT, 850);
        set(ePreAmpOffset, 7);
        tuning().onRamp = [this, duringRamp](const RampCall&) {
            set(ePreAmpOffset, 300);
            tuning().m_RampDataArray = {{0, 100, 200}, {600, 500, 400}};
            if (duringRamp)
                duringRamp();
        };
        return errorFrom([&] { tuning().find_0_offset(Variant(0.0), Variant(200.0), 200); });
    };
    // A single point above 500: no slope.
    VbError e = run(nullptr);
    EXPECT_EQ(e.number(), -816);
    EXPECT_EQ(e.description(), "Error[-801]: Slope of HGPAO ramp = 0; this usually means the "
                               "acquisition board needs to be replaced.");
    EXPECT_EQ(value(ePreAmpOffset), 7);
    EXPECT_EQ(value(ePMT), 850);
    // A ramp error keeps its text under -816.
    e = run([] { throw VbError(-9, "the ramp server failed", "Ramp_Parameter"); });
    EXPECT_EQ(e.number(), -816);
    EXPECT_EQ(e.description(), "the ramp server failed");
    EXPECT_EQ(e.source(), "Ramp_Parameter");
    EXPECT_EQ(value(ePreAmpOffset), 7);
    // The user's abort stays the abort.
    e = run([] { throw VbError(1, "User aborted"); });
    EXPECT_EQ(e.number(), 1);
    EXPECT_EQ(value(ePreAmpOffset), 7);
    EXPECT_EQ(value(ePMT), 850);
}

// ---- The walks

class WalkTest : public DetectorGainTest {
  protected:
    // The abundance of a curve falling with the offset.
    void curve(std::function<double(double offset)> f) {
        parser->abundance = [this, f](double, double) { return f(value(ePreAmpOffset)); };
    }
    void search(double& start, double& stop, double step = 10) {
        tuning().CalcPreAmpOffsetRampStartAndStop(start, stop, 922, 0.6, step);
    }
};

TEST_F(WalkTest, TheStartAbundanceChoosesTheCaseAfterRounding) {
    setTuneParam("PreAmpOffsetRampStart_160cm_HighGain", "0");
    struct Case {
        double startAbundance;
        const char* firstWalk;
    };
    for (const Case c : {Case{199.5, "WalkDownCurveUntilRampStopIsFound"},
                         Case{30'000.5, "WalkDownCurveUntilRampStopIsFound"},
                         Case{199.4, "WalkUpTowardCurveUntilRampStopIsFound"},
                         Case{30'001.5, "WalkDownTowardCurveUntilRampStartIsFound"}}) {
        SCOPED_TRACE(c.startAbundance);
        resetTuning();
        log->lines.clear();
        // The start, then a curve that ends every walk at its first move.
        curve([c](double offset) {
            if (offset == 0)
                return c.startAbundance;
            return offset < 0 ? 40'000.0 : 100.0;
        });
        double start = 0;
        double stop = 0;
        search(start, stop);
        ASSERT_GE(log->lines.size(), 3u);
        EXPECT_TRUE(log->lines[1].find(std::string("\"") + c.firstWalk + "()\"") !=
                    std::string::npos)
            << log->lines[1];
    }
    EXPECT_TRUE(logged("AUTOTUNE LOG: INFO: Finding Ramp Start and Stop; abundance(2722) = 30002 "
                       "cts.  calling \"WalkDownTowardCurveUntilRampStartIsFound()\""));
}

TEST_F(WalkTest, OneMoveFromAThousandByTenGivesRampStopNineSeventy) {
    setTuneParam("PreAmpOffsetRampStart_160cm_HighGain", "1000");
    // Beyond the curve's low end at 1000, on it at 950 and below (200 exactly ends the walk).
    curve([](double offset) { return offset >= 1000 ? 100.0 : offset >= 950 ? 200.0 : 40'000.0; });
    double start = 0;
    double stop = 0;
    search(start, stop);
    EXPECT_EQ(stop, 970);
    // The walk up the curve from 950: 920 reads 40,000 above 30,000 and ends it.
    EXPECT_EQ(start, 920);
    EXPECT_TRUE(logged("AUTOTUNE LOG: INFO: WalkUpTowardCurveUntilRampStopIsFound; first "
                       "PreAmpOffset, abundance = 950, 200"));
    EXPECT_TRUE(logged("AUTOTUNE LOG: INFO: Determined RampStart and RampStop = [920, 970]"));
    EXPECT_EQ(value(ePreAmpOffset), 920);
}

TEST_F(WalkTest, OnTheCurveTheWalkUpRestartsFromTheStartOffset) {
    setTuneParam("PreAmpOffsetRampStart_160cm_HighGain", "100");
    // A strict threshold: exactly 30,000 ends the walk up, exactly 200 the walk down.
    curve([](double offset) {
        if (offset >= 160)
            return 200.0;
        if (offset <= 40)
            return 30'000.0;
        return 5'000.0;
    });
    double start = 0;
    double stop = 0;
    search(start, stop);
    EXPECT_EQ(stop, 160);
    EXPECT_EQ(start, 40);
    EXPECT_TRUE(logged("AUTOTUNE LOG: INFO: Finding Ramp Start and Stop; setting PreAmpOffset = "
                       "100 DAC.  calling \"WalkUpCurveUntilRampStartIsFound()\""));
    EXPECT_TRUE(logged("AUTOTUNE LOG: INFO: WalkUpCurveUntilRampStartIsFound; first "
                       "PreAmpOffset, abundance = 70, 5000"));
    // The high case: RampStart two steps below the first offset at or below
    // 30,000; the walk down the curve goes on from that offset.
    resetTuning();
    setTuneParam("PreAmpOffsetRampStart_160cm_HighGain", "-100");
    curve([](double offset) { return offset < 0 ? 40'000.0 : offset < 60 ? 1'000.0 : 50.0; });
    search(start, stop);
    EXPECT_EQ(start, -20);
    EXPECT_EQ(stop, 60); // 0, then 30, 60 by threes
}

TEST_F(WalkTest, AWalkThatWouldLeaveTheOffsetsRangeFails) {
    setTuneParam("PreAmpOffsetRampStart_160cm_HighGain", "900");
    curve([](double) { return 50.0; }); // never on the curve: the walk up never ends
    double start = 0;
    double stop = 0;
    const VbError e = errorFrom([&] { search(start, stop, 100); });
    EXPECT_EQ(e.number(), -804);
    EXPECT_EQ(e.description(), "PreAmpOffset left its range while finding the ramp start and stop");
    EXPECT_EQ(value(ePreAmpOffset), -600); // 400, -100, -600: -1100 lies outside
}

// ---- The abundance check

class CheckAbundanceTest : public DetectorGainTest {
  protected:
    CheckAbundanceTest() {
        setTransients(10'000);
        set(ePMT, 800);
    }
    // Abundance as a function of the photomultiplier voltage.
    void response(std::function<double(double pmt)> f) {
        parser->abundance = [this, f](double, double) { return f(value(ePMT)); };
    }
    int32_t check(int32_t step = 50, int32_t lo = 5000, int32_t hi = 300000) {
        return tuning().check_abundance(622.0, 0.6, lo, hi, step);
    }
};

TEST_F(CheckAbundanceTest, AnAbundanceInsideTheWindowTouchesNothing) {
    response([](double) { return 100'000.0; });
    EXPECT_EQ(check(), 100'000);
    EXPECT_TRUE(writesOf(ePMT).size() == 1u); // the fixture's own
    EXPECT_TRUE(log->lines.empty());
    EXPECT_EQ(parser->asked, (std::vector<std::pair<double, double>>{{622.0, 0.6}}));
    // A low reading confirmed by a good second one; a high one is never re-measured.
    answers({10, 6000});
    EXPECT_EQ(check(), 6000);
    EXPECT_EQ(writesOf(ePMT).size(), 1u);
    // Half the transients, half the window: 2,500 is inside.
    setTransients(5000);
    answers({2500});
    EXPECT_EQ(check(), 2500);
}

TEST_F(CheckAbundanceTest, TheStepHalvesAfterABigMoveAndDoublesAfterASmallOne) {
    // From 800 V: 1000 counts; each volt above adds counts as the table says.
    // Move 1 (+50 to 850): 4,000 — r = 3000 / |4000 - 152500| < 0.3: step 100.
    // Move 2 (+100 to 950): 150,000 would be inside: make it 400,000 above
    // the window, r = 396,000 / 247,500 > 0.9: step 50 and limit 12.
    std::map<double, double> table{{800, 1000}, {850, 4000}, {950, 400'000}, {900, 200'000}};
    response([&](double pmt) { return table.at(pmt); });
    EXPECT_EQ(check(), 200'000);
    EXPECT_EQ(writesOf(ePMT), (std::vector<double>{800, 850, 950, 900}));
    EXPECT_EQ(log->lines, (std::vector<std::string>{"Increasing PMT by 50 to 850",
                                                    "Increasing PMT by 100 to 950",
                                                    "Decreasing PMT by 50 to 900"}));
    // The doubling stops at 100.
    set(ePMT, 800);
    log->lines.clear();
    response([](double pmt) { return pmt < 1500 ? 1000.0 + (pmt - 800) : 200'000.0; });
    EXPECT_EQ(check(), 200'000);
    ASSERT_EQ(log->lines.size(), 8u);
    EXPECT_EQ(log->lines[1], "Increasing PMT by 100 to 950");
    EXPECT_EQ(log->lines[2], "Increasing PMT by 100 to 1050");
    // A step of 3 is never halved, and a halving below 3 gives 3: low five
    // times (the first reading and its confirmations), far too high, inside.
    for (const int32_t step : {3, 5}) {
        SCOPED_TRACE(step);
        set(ePMT, 800);
        log->lines.clear();
        answers({1000, 1000, 1000, 1000, 1000, 600'000, 100'000});
        EXPECT_EQ(check(step), 100'000);
        ASSERT_EQ(log->lines.size(), 2u);
        EXPECT_EQ(log->lines[0], "Increasing PMT by " + std::to_string(step) + " to " +
                                     std::to_string(800 + step));
        EXPECT_EQ(log->lines[1], "Decreasing PMT by 3 to " + std::to_string(800 + step - 3));
    }
}

TEST_F(CheckAbundanceTest, TheWindowOutOfReachPutsThePmtBack) {
    // Never enough signal: 11 moves of 50, 100, 100, ... and -33.
    response([](double) { return 10.0; });
    VbError e = errorFrom([&] { check(); });
    EXPECT_EQ(e.number(), -33);
    EXPECT_EQ(e.description(),
              "CheckAbundance: Could not attain target abundance between 5000 and 300000");
    EXPECT_EQ(value(ePMT), 800);
    EXPECT_EQ(log->lines.size(), 11u);
    // The maximum (3000 V) cuts the move, is measured, and ends the check with -34.
    set(ePMT, 2990);
    log->lines.clear();
    e = errorFrom([&] { check(); });
    EXPECT_EQ(e.number(), -34);
    EXPECT_EQ(e.description(), "CheckAbundance: PMT reached max voltage, but target abundance "
                               "(between 5000 and 300000) was not reached.");
    EXPECT_EQ(writesOf(ePMT).back(), 2990);
    EXPECT_EQ(log->lines, (std::vector<std::string>{"Increasing PMT by 50 to 3040"}));
    EXPECT_EQ(value(ePMT), 2990);
    // A window whose minimum lies above its maximum is refused before a measurement.
    parser->asked.clear();
    e = errorFrom([&] { check(50, 300000, 5000); });
    EXPECT_EQ(e.number(), -33);
    EXPECT_TRUE(parser->asked.empty());
}

TEST_F(CheckAbundanceTest, AnAbortEndsTheCheckWhereThePmtStands) {
    response([this](double pmt) {
        if (pmt > 800)
            setPreference("AbortFlag", "1");
        return 10.0;
    });
    const VbError e = errorFrom([&] { check(); });
    EXPECT_EQ(e.number(), 1);
    EXPECT_EQ(value(ePMT), 850);
}

// ---- The abundance check's test member

// A tuning object whose check answers `result` (or raises `error`).
class AnsweringCheck final : public GainTuning {
  public:
    AnsweringCheck(TuningHost& host, ComPtr<ScriptedParser> parser, ComPtr<RecordingLog> log,
                   int32_t result, std::optional<VbError> error)
        : GainTuning(host, std::move(parser), std::move(log)), result_(result),
          error_(std::move(error)) {}
    int32_t check_abundance(double mass, double window, int32_t lo, int32_t hi,
                            int32_t step) override {
        EXPECT_EQ(mass, 622.0);
        EXPECT_EQ(window, 0.6);
        EXPECT_EQ(lo, 5000);
        EXPECT_EQ(hi, 300000);
        EXPECT_EQ(step, 50);
        if (error_)
            throw *error_;
        return result_;
    }

  private:
    int32_t result_;
    std::optional<VbError> error_;
};

TEST_F(CheckAbundanceTest, TheTestMemberReportsAroundTheCheckAndShowsItsFailures) {
    struct Case {
        const char* name;
        std::optional<int32_t> answer; // nullopt: the real check
        std::optional<VbError> error;
        std::vector<int32_t> codes;
        std::vector<std::string> prompts;
    };
    const Case cases[] = {
        {"the real check, inside at once", std::nullopt, std::nullopt, {105, 106}, {}},
        {"a result of 0", 0, std::nullopt, {105, 106}, {"Error checking abundance"}},
        {"a failure",
         1,
         VbError(-33, "CheckAbundance: Could not attain target abundance between 5000 and 300000"),
         {105},
         {"Error[-33] CheckAbundance: Could not attain target abundance between 5000 and 300000"}},
    };
    response([](double) { return 50'000.0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutotuneServer::setTuningAlgorithmsFactory(
            [this, c](TuningHost& h) -> std::unique_ptr<CTuningAlgorithms> {
                if (!c.answer)
                    return std::make_unique<GainTuning>(h, parser, log);
                return std::make_unique<AnsweringCheck>(h, parser, log, *c.answer, c.error);
            });
        ScopedScriptedPrompt prompts;
        ComPtr<RecordingStatusSink> statuses = makeComObject<RecordingStatusSink>();
        ComPtr<_IAutotune> autotune = create();
        advise(autotune, statuses);
        ASSERT_EQ(autotune->AutotuneTestInterface_CheckAbundance(), S_OK);
        queue->pump();
        EXPECT_EQ(statuses->codes(), c.codes);
        EXPECT_EQ(prompts.texts(), c.prompts);
        EXPECT_EQ(autotune->AutotuneTestInterface_CloseAutotune(), S_OK);
        autotune.reset();
        ASSERT_TRUE(allEnded());
    }
    EXPECT_EQ(value(ePMT), 800);
}

// ---- Lens 2

class Lens2Test : public DetectorGainTest {
  protected:
    Lens2Test() {
        params.Lens2RFDefault = 100;
        params.Lens2RFPhaseMass = 622;
        params.rampSettling = 300;
        params.Lens2RFVoltageRampStartValue = 20;
        params.Lens2RFVoltageRampStopValue = 200;
        params.Lens2RFVoltageRampStepValue = 5;
        for (const double m : {118.0, 622.0, 922.0})
            params.rampMasses.push_back({m, 1, 2, 3});
        passed.lens2RFPhase = 33;
        passed.lens2RFValues = {7, 8};
        passed.lens2DCValues = {9};
        set(eScint, 0);
        set(eQuadAMU, 150);
        set(eLens2RFV, 90);
        set(eLens2, 8);
    }
    // The ramps leave the ramped setpoint at its optimum for the mass.
    void optima(std::function<double(int32_t index, double mass)> f) {
        tuning().onRamp = [this, f](const RampCall& r) {
            set(r.index, f(r.index, r.masses.at(0)));
        };
    }
    static double rfOptimum(double mass) { return 120.0 * mass / 1000.0; }
    void run(bool rf) {
        AutotuneModule& m = tuning().moduleValues();
        m.g_lens2RFParams = params;
        m.g_lens2RFResult = passed;
        m.g_bLens2RF = rf;
        tuning().OptimizeLens2();
    }
    const typeLens2TuneResult& result() { return tuning().moduleValues().g_lens2RFResult; }
    void expectRestored() {
        EXPECT_EQ(value(eScint), 0);
        EXPECT_EQ(value(eQuadAMU), 150);
        EXPECT_EQ(value(eLens2RFV), 90);
        EXPECT_EQ(value(eLens2), 8);
    }

    QuadLens2RFParams params;
    typeLens2TuneResult passed;
};

TEST_F(Lens2Test, TheRfTuneRampsThePhaseThenEachMassAboutThePrevious) {
    set(eLens2DCTableEnabled, 1);
    optima(
        [](int32_t index, double mass) { return index == eLens2RFPhase ? 126 : rfOptimum(mass); });
    run(true);
    const std::vector<RampCall>& r = tuning().ramps;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].index, eLens2RFPhase);
    EXPECT_EQ(r[0].masses, (std::vector<double>{622}));
    EXPECT_EQ((std::vector<float>{r[0].start, r[0].end, r[0].step}),
              (std::vector<float>{0, 360, 18}));
    EXPECT_EQ(r[0].settling, 200);
    EXPECT_EQ(r[0].extend, 0);
    for (const RampCall& c : r) {
        EXPECT_EQ(c.feature, PeakFeatureToOptimizeEnum::Height);
        EXPECT_EQ(c.deltaMass, 10.0);
        EXPECT_EQ(c.table, 0);
        EXPECT_FALSE(c.suppress);
    }
    EXPECT_EQ(r[1].index, eLens2RFV);
    EXPECT_EQ((std::vector<float>{r[1].start, r[1].end, r[1].step}),
              (std::vector<float>{20, 200, 5}));
    EXPECT_EQ(r[1].settling, 300);
    EXPECT_EQ(r[1].extend, 1);
    EXPECT_EQ(r[2].masses, (std::vector<double>{622}));
    // Later masses about the value recorded for the one before (on the setpoint's 0.1 V grid).
    const std::vector<double>& values = result().lens2RFValues;
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(r[2].start, static_cast<float>(values[0] - 50));
    EXPECT_EQ(r[2].end, static_cast<float>(values[0] + 50));
    EXPECT_EQ(r[3].start, static_cast<float>(values[1] - 50));
    EXPECT_EQ(r[3].end, static_cast<float>(values[1] + 50));
    EXPECT_EQ(r[3].step, 5.0f);

    EXPECT_EQ(result().lens2RFPhase, 126);
    EXPECT_EQ(result().masses, (std::vector<double>{118, 622, 922}));
    ASSERT_EQ(result().lens2RFValues.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(result().lens2RFValues[i], rfOptimum(result().masses[i]), 0.051);
    EXPECT_EQ(result().lens2DCValues, passed.lens2DCValues);
    EXPECT_TRUE(result().completed);
    EXPECT_NE(value(eLens2RFTableEnabled), 0);
    EXPECT_EQ(value(eLens2DCTableEnabled), 0);
    EXPECT_NE(value(eLens2RFEnable), 0);
    EXPECT_EQ(value(eLens2RFPhase), 126); // not restored
    expectRestored();
}

TEST_F(Lens2Test, OneMassGivesOneRampAndTheDcTuneEndsWithBothTablesOn) {
    params.rampMasses.resize(1);
    optima(
        [](int32_t index, double mass) { return index == eLens2RFPhase ? 126 : rfOptimum(mass); });
    run(true);
    EXPECT_EQ(tuning().ramps.size(), 2u);
    EXPECT_EQ(result().masses.size(), 1u);

    resetTuning();
    set(eLens1, 30); // 12 keeps the shipped gap of 10
    optima([](int32_t, double) { return 12.0; });
    run(false);
    ASSERT_EQ(tuning().ramps.size(), 1u);
    EXPECT_EQ(tuning().ramps[0].index, eLens2);
    EXPECT_EQ(result().lens2DCValues, (std::vector<double>{12}));
    EXPECT_EQ(result().lens2RFPhase, 33);
    EXPECT_EQ(result().lens2RFValues, passed.lens2RFValues);
    EXPECT_NE(value(eLens2RFTableEnabled), 0);
    EXPECT_NE(value(eLens2DCTableEnabled), 0);
}

TEST_F(Lens2Test, TheDcTuneKeepsTheGapToLensOne) {
    setTuneParam("InitTOFTune_MaxL1L2Delta", "5");
    struct Case {
        double polarity;
        double l1;
        std::vector<double> optima;
        std::vector<double> recorded;
        float start;
        float end;
    };
    const Case cases[] = {
        {0, 20, {17, 12, -3}, {15, 12, -3}, 1, 23},
        {1, -20, {-18, -12, -19}, {-15, -12, -15}, -1, -23},
        {0, 3, {1, 0.5, 2}, {-2, -2, -2}, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.l1);
        resetTuning();
        set(eTunePolarity, c.polarity);
        set(eLens1, c.l1);
        const TraceMark mark;
        auto next = std::make_shared<size_t>(0);
        optima([c, next](int32_t, double) { return c.optima.at((*next)++); });
        run(false);
        EXPECT_EQ(result().lens2DCValues, c.recorded);
        EXPECT_EQ(tuning().ramps.at(0).start, c.start);
        EXPECT_EQ(tuning().ramps.at(0).end, c.end);
        EXPECT_EQ(tuning().ramps.at(0).step, 0.5f);
        if (c.l1 == 20) {
            EXPECT_EQ(mark.count("Lens1/Lens2 Delta[3] too low; setting to max Delta; new "
                                 "Lens2DC value[15]"),
                      1u);
        }
    }
    set(eTunePolarity, 0);
}

TEST_F(Lens2Test, AnAbortRestoresTheSetpointsAndTheTableEnables) {
    set(eLens2DCTableEnabled, 1);
    set(eLens2RFTableEnabled, 0);
    tuning().onRamp = [this](const RampCall& r) {
        if (r.index == eLens2RFV && r.masses.at(0) == 922)
            throw VbError(1, "User aborted");
        set(r.index, r.index == eLens2RFPhase ? 126 : rfOptimum(r.masses.at(0)));
    };
    const VbError e = errorFrom([&] { run(true); });
    EXPECT_EQ(e.number(), 1);
    EXPECT_FALSE(result().completed);
    EXPECT_EQ(result().masses, (std::vector<double>{118, 622, 922}));
    ASSERT_EQ(result().lens2RFValues.size(), 3u);
    EXPECT_NEAR(result().lens2RFValues[1], rfOptimum(622), 0.051);
    EXPECT_EQ(result().lens2RFValues[2], 0);
    EXPECT_NE(value(eLens2DCTableEnabled), 0);
    EXPECT_EQ(value(eLens2RFTableEnabled), 0);
    expectRestored();
}

TEST_F(Lens2Test, BlockedRampsRecordEachValueAsItStood) {
    set(eLens2RFPhase, 45);
    tuning().moduleValues().g_lastRampStatus = -21;
    optima([](int32_t, double) { return 1.0; });
    AutotuneModule& m = tuning().moduleValues();
    m.g_lens2RFParams = params;
    m.g_bLens2RF = true;
    tuning().OptimizeLens2();
    EXPECT_EQ(result().lens2RFPhase, 45);
    EXPECT_EQ(result().lens2RFValues, (std::vector<double>{100, 100, 100}));
    EXPECT_TRUE(result().completed);
}

TEST_F(Lens2Test, TheDispatcherRunsTheRfTuneOnTheRecordsTheClientGave) {
    AutotuneServer::setTuningAlgorithmsFactory([this](TuningHost& h) {
        auto t = std::make_unique<GainTuning>(h, parser, log);
        t->onRamp = [this](const RampCall& r) {
            set(r.index, r.index == eLens2RFPhase ? 126 : rfOptimum(r.masses.at(0)));
        };
        return t;
    });
    ComPtr<_IAutotune> autotune = create();
    advise(autotune, sink);
    bool rf = true;
    bool answered = false;
    ASSERT_EQ(autotune->SetLens2Info(&params, &passed, &rf, &answered), S_OK);
    EXPECT_TRUE(answered);
    ASSERT_EQ(start(autotune, AUTOTUNE_TYPES::AUTO_OPTIMIZE_LENS2RF), S_OK);
    ASSERT_TRUE(runUntilFinal(sink));
    EXPECT_EQ(sink->final()->code, 0);
    typeLens2TuneResult out;
    ASSERT_EQ(autotune->GetLens2Results(&out, &answered), S_OK);
    EXPECT_TRUE(out.completed);
    EXPECT_EQ(out.lens2RFPhase, 126);
    EXPECT_EQ(out.masses, (std::vector<double>{118, 622, 922}));
    EXPECT_NE(value(eLens2RFTableEnabled), 0);
    autotune.reset();
    ASSERT_TRUE(allEnded());
}

// ---- Amplifier voltage by gain coefficients

// The gain-coefficient ramps played from a detector whose gain G(V) (counts
// per ion) depends on the amplifier voltage the instrument holds: a peak of
// height 1e5 x exp(level / G) at each offset's baseline level, the fall of a
// clipped baseline.
class GainSearchTest : public DetectorGainTest {
  protected:
    GainSearchTest() {
        setPreference("SkipTOFCalibrationDuringAutotunes", "Yes");
        setPreference("EnableIsotopicSelectionInSDG", "0");
    }
    void playGain(std::function<double(double voltage)> gain, int32_t amplifier = eMCP) {
        tuning().onRamp = [this, gain = std::move(gain), amplifier](const RampCall& r) {
            const double g = gain(value(amplifier));
            coefficientRamps.push_back(value(amplifier));
            std::vector<double> x, y;
            for (float o = r.start; o <= r.end + 1e-3f; o += r.step) {
                x.push_back(o);
                y.push_back(1e5 * std::exp((line.slope * o + line.intercept) / g));
            }
            tuning().m_RampDataArray = {x, y};
        };
    }
    double search(double initial, double target = 10.0) {
        Variant masses = kestrune::doubleArray({1521.97});
        double window = 0.6;
        return tuning().CalculateNewAmpVoltageViaComplexStatisticalMagic(
            line, masses, target, initial, massOffset, window);
    }
    BaselineLinearCurveFitData line{-0.1, 40}; // zero at offset 400
    double massOffset = 1.0;
    std::vector<double> coefficientRamps; // the amplifier voltage of each ramp
};

TEST_F(GainSearchTest, AStepOfZeroFailsAfterTheStartStatusBeforeAnyVoltageWrite) {
    setTuneParam("MCP_Step", "0");
    playGain([](double) { return 10.0; });
    markWrites();
    const VbError e = errorFrom([&] { search(900); });
    EXPECT_EQ(e.number(), 11);
    EXPECT_EQ(host.statuses, (std::vector<int32_t>{AUTOTUNE_STATUS::DET_SET_PMT_START}));
    EXPECT_TRUE(writesOf(eMCP).empty());
    EXPECT_TRUE(tuning().ramps.empty());
    EXPECT_EQ(loggedStarting("CalculateNewAmpVoltageViaComplexStatisticalMagic Error[11]"), 1u);
}

TEST_F(GainSearchTest, TheVersionChoosesTheScan) {
    // G = V / 90: the target 10 lies at 900 V.
    struct Case {
        const char* version;
        std::vector<double> voltages;
    };
    const Case cases[] = {
        {"1.0", {880, 890, 900}},
        {"2.5", {880, 890, 900}},
        {"0", {880, 890, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        setTuneParam("DetGainAlgVersion", c.version);
        coefficientRamps.clear();
        tuning().ramps.clear();
        playGain([](double v) { return v / 90.0; });
        EXPECT_EQ(search(890), 900);
        EXPECT_EQ(coefficientRamps, c.voltages);
        // Three-point scan: step 5 from the zero on the grid, span 10 steps.
        EXPECT_EQ(tuning().ramps.front().start, 405.0f);
        EXPECT_EQ(tuning().ramps.front().end, 455.0f);
        EXPECT_EQ(tuning().ramps.front().feature, PeakFeatureToOptimizeEnum::Height);
        EXPECT_EQ(tuning().ramps.front().settling, 1);
        EXPECT_EQ(massOffset, 1.0);
    }
    EXPECT_TRUE(logged("[AmpVoltage, gain_coefficient] = [890, " + CStr(890.0 / 90.0) + "]"));
    EXPECT_TRUE(logged("PMTCorrespondingToTargetGainCoefficient = 900"));
}

TEST_F(GainSearchTest, VersionThreeScansEightHundredToAThousandAndZeroesTheMassOffset) {
    setTuneParam("DetGainAlgVersion", "3");
    playGain([](double v) { return v / 95.0; });
    EXPECT_EQ(search(650), 950);
    ASSERT_EQ(coefficientRamps.size(), 21u);
    EXPECT_EQ(coefficientRamps.front(), 800);
    EXPECT_EQ(coefficientRamps[1], 810);
    EXPECT_EQ(coefficientRamps.back(), 1000);
    EXPECT_EQ(tuning().ramps.front().end - tuning().ramps.front().start, 60.0f); // 12 x 5
    EXPECT_EQ(massOffset, 0.0);
}

TEST_F(GainSearchTest, VersionTwoBracketsTheTargetWithThreePoints) {
    setTuneParam("DetGainAlgVersion", "2");
    // Below the target at 900, above it at 910: the third point two steps up.
    playGain([](double v) { return v / 90.5; });
    const double capillary = [&] {
        int32_t index = 0;
        EXPECT_EQ(tuning().m_TuneGlobals->GetSourceSpecificVCapSetpointIndex(&index), S_OK);
        return index;
    }();
    const double savedCapillary = value(static_cast<int32_t>(capillary));
    EXPECT_EQ(search(900), 905);
    EXPECT_EQ(coefficientRamps, (std::vector<double>{900, 910, 920}));
    // Offset step 3 x 10, span 10 x 5.
    EXPECT_EQ(tuning().ramps.front().step, 30.0f);
    EXPECT_EQ(tuning().ramps.front().end - tuning().ramps.front().start, 50.0f);
    EXPECT_TRUE(logged("gain_array(0, 2) = 920"));
    EXPECT_EQ(value(static_cast<int32_t>(capillary)), savedCapillary);

    // Descending: each lower voltage enters first; the highest drops out.
    tuning().ramps.clear();
    coefficientRamps.clear();
    log->lines.clear();
    playGain([](double v) { return v / 85.5; }); // target at 855
    EXPECT_EQ(search(880), 855);
    EXPECT_EQ(coefficientRamps, (std::vector<double>{880, 870, 860, 850}));
    EXPECT_EQ(loggedStarting("Placing this number in first position"), 3u);
    EXPECT_TRUE(logged("gain_array(0, 0) = 850"));
    EXPECT_TRUE(logged("gain_array(0, 2) = 870"));
}

TEST_F(GainSearchTest, VersionTwoTakesATargetHitAsTheCrossing) {
    setTuneParam("DetGainAlgVersion", "2");
    // Exactly the target at 900: no voltage is measured twice, the search ends.
    playGain([](double v) { return v == 900 ? 10.0 : v / 90.0; });
    EXPECT_EQ(search(900), 900);
    EXPECT_EQ(coefficientRamps, (std::vector<double>{900, 910, 920}));
}

TEST_F(GainSearchTest, VersionTwoFailsPastTheAmplifierMaximumEvenAfterTheLastPoint) {
    setTuneParam("DetGainAlgVersion", "2");
    double maximum = 0.0;
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(tuning().m_TOFGlobals->get_ISetpoints(setpoints.put()), S_OK);
    ASSERT_EQ(setpoints->SetpointMax(eMCP, &maximum), S_OK);
    // Below the target up to the maximum, exactly the target there: the third
    // point ends the search, and the voltage after it lies beyond the maximum.
    playGain([maximum](double v) { return v < maximum ? 1.0 : 10.0; });
    const VbError e = errorFrom([&] { search(maximum - 20); });
    EXPECT_EQ(coefficientRamps, (std::vector<double>{maximum - 20, maximum - 10, maximum}));
    EXPECT_EQ(e.number(), AUTOTUNE_STATUS::ERROR_SetDetGain_FindGain_Error);
    EXPECT_EQ(e.description(), "Amplifer Voltage exceeded setpoint maximum.  This likely means "
                               "the detector needs to be replaced.");
}

TEST_F(GainSearchTest, TooFewPointsGiveTheirSlopeErrors) {
    setTuneParam("DetGainAlgVersion", "1");
    // Heights at or below 100 counts everywhere: -802.
    tuning().onRamp = [this](const RampCall&) {
        tuning().m_RampDataArray = {{405, 410, 415}, {100, 50, 20}};
    };
    VbError e = errorFrom([&] { search(890); });
    EXPECT_EQ(e.number(), AUTOTUNE_STATUS::ERROR_SetDetGain_GainDeterimination_SlopeIsZero);
    EXPECT_EQ(e.description(), "Gain determination: slope is zero");
    EXPECT_EQ(loggedStarting("Error[-802] in SDG_RampPAOAndGetGC(): "), 1u);
    // Only one positive gain coefficient (the others negative): -808.
    int call = 0;
    tuning().onRamp = [this, &call](const RampCall&) {
        const double sign = call++ == 1 ? -1.0 : 1.0; // ln(height) falls with the level
        tuning().m_RampDataArray = {{0, 10, 20},
                                    {1000, 1000 * std::exp(sign), 1000 * std::exp(2 * sign)}};
    };
    e = errorFrom([&] { search(890); });
    EXPECT_EQ(e.number(), AUTOTUNE_STATUS::ERROR_SetDetGain_SlopeOfRampIsZero);
    EXPECT_EQ(e.description(), "Slope of PMT ramp is 0.0");
}

TEST_F(GainSearchTest, TheRampStatusIsClearedBeforeEachRampAndAnAbortBecomesOne) {
    setTuneParam("DetGainAlgVersion", "1");
    std::vector<int32_t> seen;
    tuning().onRamp = [this, &seen](const RampCall&) {
        seen.push_back(tuning().moduleValues().g_lastRampStatus);
        tuning().moduleValues().g_lastRampStatus = 1; // the ramp server reports an abort
        throw VbError(1, "User aborted");
    };
    tuning().moduleValues().g_lastRampStatus = 5;
    const VbError e = errorFrom([&] { search(890); });
    EXPECT_EQ(seen, (std::vector<int32_t>{0}));
    EXPECT_EQ(e.number(), 1);
    EXPECT_EQ(e.description(), "Failed while getting gain coefficient");
    EXPECT_EQ(e.source(), "SetDetGain_GetGainCoefficient");
    EXPECT_EQ(loggedStarting("Error[1] in SDG_RampPAOAndGetGC()"), 0u);
}

TEST_F(GainSearchTest, AVoltageOutsideSixteenBitsOverflows) {
    setTuneParam("DetGainAlgVersion", "1");
    playGain([](double) { return 10.0; });
    EXPECT_EQ(errorFrom([&] { search(40000); }).number(), 6);
    // A final voltage out of range from a nearly flat line.
    playGain([](double v) { return 1.0 + v * 1e-6; });
    EXPECT_EQ(errorFrom([&] { search(890); }).number(), 6);
    EXPECT_EQ(loggedStarting("SetDetGain_GetPMTCorrespondingToTargetGainCoefficient Error[6]"), 1u);
}

// ---- Amplifier voltage by directly measured pulse height

TEST(GainVoltageBisectionTest, TheTrialsAndTheirEnd) {
    struct Case {
        const char* name;
        double resolution;
        double maximum;
        double voltageOfTarget; // the pulse height crosses the target here
        std::vector<double> measured;
        double result;
    };
    const Case cases[] = {
        {"resolution 1", 1, 1000, 900, {850, 925, 887.5, 906.25, 896.875, 901.5625}, 901.5625},
        {"resolution 1, low", 1, 1000, 760, {850, 775, 737.5, 756.25, 765.625, 760.9375}, 760.9375},
        {"resolution above 50", 50.5, 1000, 900, {}, 700},
        {"resolution 50", 50, 1000, 900, {850}, 850},
        {"maximum 850", 1, 850, 900, {}, 700},
        {"resolution 0 still ends",
         0,
         1000,
         900,
         {850, 925, 887.5, 906.25, 896.875, 901.5625},
         901.5625},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> applied, measured;
        const double v = kestrune::bisectGainVoltage(
            c.resolution, 0, c.maximum, 10.0, [&](double x) { applied.push_back(x); },
            [&](double x) {
                measured.push_back(x);
                return x > c.voltageOfTarget ? 11.0 : 9.0;
            });
        EXPECT_EQ(measured, c.measured);
        EXPECT_EQ(v, c.result);
        EXPECT_EQ(applied.back(), c.result);
    }
    // A pulse height equal to the target raises the lower bound.
    std::vector<double> measured;
    kestrune::bisectGainVoltage(
        1, 0, 2000, 10.0, [](double) {},
        [&](double x) {
            measured.push_back(x);
            return 10.0;
        });
    ASSERT_GE(measured.size(), 2u);
    EXPECT_EQ(measured[1], 925);
}

class DirectSearchTest : public DetectorGainTest {
  protected:
    DirectSearchTest() {
        int32_t index = 0;
        EXPECT_EQ(tuning().m_TuneGlobals->GetSourceSpecificVCapSetpointIndex(&index), S_OK);
        capillary = index;
        ComPtr<IQvlMSSetpoints> sp;
        EXPECT_EQ(tuning().m_TOFGlobals->get_ISetpoints(sp.put()), S_OK);
        EXPECT_EQ(sp->SetpointMin(bisected, &bisMin), S_OK);
        EXPECT_EQ(sp->SetpointMax(bisected, &bisMax), S_OK);
        EXPECT_EQ(sp->SetpointResolution(bisected, &bisStep), S_OK);
        EXPECT_EQ(tuning().m_TOFGlobals->get_ISetpoints(sp.put()), S_OK);
        EXPECT_EQ(sp->SetpointMin(capillary, &capMin), S_OK);
        EXPECT_EQ(sp->SetpointMax(capillary, &capMax), S_OK);
        EXPECT_EQ(sp->SetpointResolution(capillary, &capStep), S_OK);
    }
    // Abundance grows with the capillary voltage; it crosses `target` at `at`.
    void abundanceRisingTo(double at, double target) {
        parser->abundance = [this, at, target](double, double) {
            trials.push_back(value(capillary));
            return target * value(capillary) / at;
        };
    }
    double direct() {
        Variant masses = kestrune::doubleArray({1521.97});
        BaselineLinearCurveFitData unused;
        double a = 0, b = 0, c = 0, d = 0.6;
        return tuning().CalculateNewAmpVoltageViaDirectPulseHeightMeasurement(unused, masses, a, b,
                                                                              c, d);
    }
    double pulseTarget() {
        double h = 0;
        EXPECT_EQ(tuning().m_TuneGlobals->GetPulseHeightTarget(&h), S_OK);
        return h;
    }
    int32_t capillary = 0;
    double capMin = 0, capMax = 0, capStep = 0;
    // The abundance bisection is tried on a setpoint whose value the
    // simulated spectra carry (its waited writes end); the tune capillary's
    // they do not.
    int32_t bisected = eMCP;
    double bisMin = 0, bisMax = 0, bisStep = 0;
    std::vector<double> trials;
};

TEST_F(DirectSearchTest, TheAbundanceBisectionMovesUpOnTooLittleAndEndsAStepAboveItsLastTrial) {
    double target = 1000;
    double noBounds = 123456789.0;
    // Equal to the target and no peak at all both raise the lower bound.
    for (const bool peakMissing : {false, true}) {
        SCOPED_TRACE(peakMissing);
        trials.clear();
        int calls = 0;
        parser->abundance = [&](double, double) {
            trials.push_back(value(bisected));
            if (calls++ == 0 && peakMissing)
                throw VbError(-1, kNoPeaksDescription);
            return calls == 1 ? target : 2 * target;
        };
        set(bisected, bisMin);
        double lo = noBounds, hi = noBounds;
        tuning().BinaryAdjustAbundanceForSetDetectorGain(bisected, 1521.97, target, 2.0, lo, hi);
        ASSERT_GE(trials.size(), 2u);
        const double first = (bisMin + bisMax) / 2;
        EXPECT_EQ(trials[0], first);
        EXPECT_EQ(trials[1], (first + bisMax) / 2);
        EXPECT_EQ(value(bisected), trials.back() + bisStep);
    }
    EXPECT_EQ(parser->asked.back(), (std::pair{1521.97, 2.0}));
}

TEST_F(DirectSearchTest, TheThreeQuarterGuardFailsWithTheSetpointBack) {
    set(bisected, (bisMin + bisMax) / 3);
    const double start = value(bisected);
    parser->abundance = [](double, double) { return 0.0; };
    double target = 1000, lo = 123456789.0, hi = 123456789.0;
    const VbError e = errorFrom([&] {
        tuning().BinaryAdjustAbundanceForSetDetectorGain(bisected, 1521.97, target, 2.0, lo, hi);
    });
    EXPECT_EQ(e.number(), -1);
    EXPECT_EQ(e.source(), "BinaryAdjustAbundanceForSetDetectorGain");
    EXPECT_EQ(e.description(), "Instrument wants to adjust abundance *up* to reach target.  "
                               "Something else is wrong.");
    EXPECT_EQ(value(bisected), start);
    // The trials climbed past three quarters of the span before the guard.
    EXPECT_GT(driver->instrument().setpointWrites().size(), 2u);
}

TEST_F(DirectSearchTest, AFailedFramePutsTheSettingsAndTheCapillaryBack) {
    set(eBinWidth, 2);
    set(ePeakPicking, 1);
    set(eGainChannelSelect, 1);
    set(capillary, 1234);
    setenv("KESTRUNE_READY_WAIT_SECONDS", "2", 1);
    driver->instrument().setRunState(1); // never ready
    markWrites();
    const VbError e = errorFrom([&] { direct(); });
    unsetenv("KESTRUNE_READY_WAIT_SECONDS");
    EXPECT_EQ(e.number(), AUTOTUNE_STATUS::ERROR_SetDetGain_SetpointNeverReachedNewValue);
    EXPECT_EQ(writesOf(eBinWidth), (std::vector<double>{3, 2}));
    EXPECT_EQ(writesOf(eGainChannelSelect), (std::vector<double>{0, 1}));
    EXPECT_EQ(value(eBinWidth), 2);
    EXPECT_NE(value(ePeakPicking), 0);
    EXPECT_EQ(value(eGainChannelSelect), 1);
    EXPECT_EQ(value(capillary), 1234);
    EXPECT_EQ(tuning().pauses, (std::vector<uint32_t>{1000, 1000}));
    EXPECT_TRUE(tuning().measurements.empty());
    EXPECT_EQ(loggedStarting("CalculateNewAmpVoltageViaDirectPulseHeightMeasurement Error[-807]"),
              1u);
}

TEST_F(DirectSearchTest, TheReadyWaitPollsEachSecondTestsTheAbortAndIsBounded) {
    driver->instrument().queueRunStates({1, 1});
    tuning().WaitForInstrumentReady();
    EXPECT_EQ(tuning().pauses, (std::vector<uint32_t>{1000, 1000}));

    setenv("KESTRUNE_READY_WAIT_SECONDS", "3", 1);
    tuning().pauses.clear();
    driver->instrument().setRunState(1);
    const VbError never = errorFrom([&] { tuning().WaitForInstrumentReady(); });
    EXPECT_EQ(never.number(), AUTOTUNE_STATUS::ERROR_SetDetGain_SetpointNeverReachedNewValue);
    EXPECT_EQ(never.description(), "Instrument did not become ready within 3 s");
    EXPECT_EQ(tuning().pauses.size(), 3u);
    unsetenv("KESTRUNE_READY_WAIT_SECONDS");

    setPreference("AbortFlag", "1");
    tuning().pauses.clear();
    EXPECT_EQ(errorFrom([&] { tuning().WaitForInstrumentReady(); }).number(), 1);
    EXPECT_EQ(tuning().pauses.size(), 1u);
    setPreference("AbortFlag", "0");
}

// The polls are pauses of the tune and shrink with its time scale; the bound
// is the clock's: the driver holds the instrument not ready for seconds of
// it after every parameter block (until the source temperatures have stayed
// in tolerance that long), and at a scale of 0.01 a bound counted in polls
// ran out after 3 s.
TEST_F(DirectSearchTest, TheReadyWaitsBoundIsTheClocksOnAShortTimeScaleToo) {
    const ScopedSetting scale("QTOF_TUNE_TIME_SCALE", "0.01");
    driver->instrument().queueRunStates(std::vector<int32_t>(500, 1));
    const uint64_t before = tuneMilliseconds();
    tuning().WaitForInstrumentReady();
    EXPECT_GE(tuneMilliseconds() - before, 5000u);
    EXPECT_GE(tuning().pauses.size(), 500u);
}

TEST_F(DirectSearchTest, AMissingLibraryOrFunctionIsAnError) {
    HollisarBinding missing("/nonexistent/libHollisar.so");
    VbError e = errorFrom([&] { GainTuning::measurePulseHeightThrough(missing, 50'000, 100); });
    EXPECT_EQ(e.number(), 53);
    EXPECT_NE(e.description().find("nonexistent"), std::string::npos);
    HollisarBinding lacking("libc.so.6");
    e = errorFrom([&] { GainTuning::measurePulseHeightThrough(lacking, 50'000, 100); });
    EXPECT_EQ(e.number(), 453);
}

// ---- Preamplifier offset

TEST_F(DetectorGainTest, TheOffsetFormulaRoundsTheBaselineCrossingDown) {
    struct Case {
        const char* method;
        double cutoff;
        BaselineLinearCurveFitData line;
        double offset;
    };
    const double t = 10 * std::log(0.5);
    const Case cases[] = {
        {"1", 0.5, {-0.1, 40}, 469},
        {"0", -0.5, {-0.1, 40}, 469}, // only the cutoff's size counts
        {"2.5", 0.5, {1.0, t + 3.2}, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        setTuneParam("SpecialDetectorTuningMethod", c.method);
        log->lines.clear();
        EXPECT_EQ(tuning().CalculateNewPAOValue(c.line, 10, c.cutoff), c.offset);
        EXPECT_EQ(loggedStarting("new_offset = PulseHeightTarget * Log(Abs(BaselineCutoff["), 1u);
        EXPECT_EQ(loggedStarting("new_offset = Int((new_offset - "), 1u);
    }
    EXPECT_EQ(errorFrom([&] { tuning().CalculateNewPAOValue({-0.1, 40}, 10, 0); }).number(), 5);
}

TEST_F(DetectorGainTest, TheIsotopeSearchStepsCoarseThenFineAndStopsAtTheSecondReversal) {
    setTuneParam("SpecialDetectorTuningMethod", "2");
    setTuneParam("IR_TheoreticalRatio", "1");
    setTuneParam("IR_TargetPercentOfTheoretical", "1");
    setTuneParam("AdjustmentStepSize", "5");
    // The ratio falls as the offset rises; it crosses the target at 442.
    const auto ratioFromOffset = [this] {
        double numerator = 0;
        tuning().m_TuneParamsXML->GetAutotuneLimitValue(
            Bstr("gainParams"), Bstr("IR_NumeratorMass"), false, &numerator);
        parser->abundance = [this, numerator](double mass, double) {
            return mass == numerator ? 1000.0 * (1.0 + (442 - value(ePreAmpOffset)) / 1000.0)
                                     : 1000.0;
        };
    };
    struct Case {
        const char* coarse;
        double end;
        size_t moves;
    };
    for (const Case& c : {Case{"5", 445, 9}, Case{"20", 440, 7}}) {
        SCOPED_TRACE(c.coarse);
        setTuneParam("amp_step_4GHz", c.coarse);
        resetTuning(); // a new tuning object reads the tune parameters afresh
        set(ePreAmpOffset, 400);
        ratioFromOffset();
        log->lines.clear();
        markWrites();
        EXPECT_EQ(tuning().CalculateNewPAOValue({-0.1, 40}, 10, 0.5), c.end);
        EXPECT_EQ(writesOf(ePreAmpOffset).size(), c.moves);
        EXPECT_TRUE(logged("Starting PAO value[400]"));
        EXPECT_TRUE(logged("Final PAO value = " + CStr(c.end)));
        EXPECT_EQ(loggedStarting("new_offset"), 0u);
    }
}

TEST_F(DetectorGainTest, TheIsotopeSearchFailsWhenTheOffsetWouldLeaveItsRange) {
    setTuneParam("SpecialDetectorTuningMethod", "2");
    setTuneParam("IR_TheoreticalRatio", "1");
    setTuneParam("amp_step_4GHz", "20");
    parser->abundance = [](double, double) { return 1000.0; }; // ratio 1: always below 2
    setTuneParam("IR_TargetPercentOfTheoretical", "2");
    double lowest = 0;
    ComPtr<IQvlMSSetpoints> sp;
    ASSERT_EQ(tuning().m_TOFGlobals->get_ISetpoints(sp.put()), S_OK);
    ASSERT_EQ(sp->SetpointMin(ePreAmpOffset, &lowest), S_OK);
    set(ePreAmpOffset, lowest + 30);
    const VbError e = errorFrom([&] { tuning().CalculateNewPAOValue({-0.1, 40}, 10, 0.5); });
    EXPECT_EQ(e.number(), AUTOTUNE_STATUS::ERROR_SetDetGain_FindGain_Error);
    EXPECT_EQ(value(ePreAmpOffset), lowest + 10);
}

TEST_F(DetectorGainTest, ThePreampOffsetReadyWaitsLastAtLeastThreeSeconds) {
    tuning().WaitForInstrumentReady(3000);
    EXPECT_EQ(tuning().pauses, (std::vector<uint32_t>{3000}));
}

} // namespace
