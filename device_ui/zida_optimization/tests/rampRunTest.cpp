// The ramp run on a scripted instrument whose spectra follow its setpoints
// (read-backs of the values written, a peak whose height grows with Lens1),
// in simulated time: steps sent and clipped, read-back waits and their
// time-out, settling pauses, the three exits with what each puts back, the
// user's choice, and the outlier replacement.
#include "event_object.h"
#include "executor.h"
#include "rampTestSupport.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace rampRunTest {

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr int32_t kLens1 = 77;
constexpr int32_t kLens2 = 70;
constexpr int32_t kCollisionEnergy = 148;
constexpr double kMass = 500.0;

// The rounded 32-bit value, halves to even, as the run stores values.
int32_t toLong(double value) {
    return static_cast<int32_t>(std::nearbyint(value));
}

class RampRunTest : public RampTest {
  protected:
    RampRunTest() {
        addSetpoint(kLens1, "Lens1", -100, 100, 5.0, 0.1);
        addSetpoint(kLens2, "Lens2", -100, 100, 1.0, 0.1);
        addSetpoint(kCollisionEnergy, "CollisionEnergy", 0, 100, 7.0);
        instrument->description = {"(S) Polarity", "(A) Experiment Index", "(S) Lens1 label",
                                   "(S) Lens2 label", ""};
        instrument->driver = ComPtr<IUnknown>(static_cast<IBrolDataAccess*>(driver.get()));
        instrument->onFetch = [this] {
            if (instrument->spectra.empty())
                instrument->spectra.push_back(liveSpectrum());
        };
    }

    // The spectrum the instrument gives now: one peak at the mass whose
    // height follows the setpoints, read-backs of Lens1 and Lens2.
    ScriptedSpectrum liveSpectrum() {
        const double lens1 = instrument->setpoints[kLens1].value;
        const double lens2 = instrument->setpoints[kLens2].value;
        return peakSpectrum(height(lens1, lens2), frozenReadBacks ? -999.0 : lens1, lens2);
    }
    ScriptedSpectrum peakSpectrum(double peakHeight, double lens1, double lens2) {
        const double centre = std::round(timeOfMass(kMass));
        ScriptedSpectrum s = spectrumWithPeaks(centre - 300, 600, {{centre, peakHeight}}, 0.0);
        s.metadata = {Variant(int32_t{0}), Variant(int32_t{0}), Variant(lens1), Variant(lens2),
                      Variant()};
        return s;
    }

    struct Run {
        std::vector<std::string> names = {"Lens1"};
        std::string title;
        double start = 0, end = 10, step = 2;
        int32_t settling = 0;
        int32_t peakType = Height;
        int32_t clientType = UIType::NO_UI;
        std::vector<double> masses = {kMass};
    };
    int32_t run(const Run& r) {
        return engine->optimize(
            calc.get(), r.clientType, r.names, r.title.empty() ? r.names.at(0) : r.title, r.start,
            r.end, r.step, 1.0, 0.0, r.settling, massList(r.masses), r.peakType, 99, result, raw);
    }
    VbError runFails(const Run& r) {
        return raisedBy([&] { run(r); });
    }
    // The values written to one setpoint, in order.
    std::vector<double> writesTo(int32_t index) const {
        std::vector<double> values;
        for (const auto& [i, v] : instrument->writes)
            if (i == index)
                values.push_back(v);
        return values;
    }
    std::vector<std::string> rampLog() { return logLines(folder(), "RampLog_"); }
    std::vector<uint32_t> pauses() const { return time_.pauses(); }
    bool called(const std::string& call) const {
        return std::find(chart.calls.begin(), chart.calls.end(), call) != chart.calls.end();
    }

    std::function<double(double, double)> height = [](double lens1, double) {
        return 200.0 + 20.0 * lens1;
    };
    bool frozenReadBacks = false;
    ComPtr<NotifyingDriver> driver = makeComObject<NotifyingDriver>();
    ComPtr<CQvlTskMTCalc> calc = makeComObject<CQvlTskMTCalc>();
    std::vector<OPTIMUM_POINT_LIST> result;
    RampArray2D<OPTIMUM_POINT_LIST> raw;
};

TEST_F(RampRunTest, ARampSendsEveryStepMeasuresItAndPutsTheInstrumentBack) {
    ASSERT_EQ(run({}), 0);
    EXPECT_EQ(writesTo(kLens1), (std::vector<double>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(writesTo(kCollisionEnergy), (std::vector<double>{7.0}));
    EXPECT_EQ(instrument->findPeakCounts, (std::vector<int32_t>{1, 0}));
    std::vector<int32_t> heights;
    for (int32_t j = 0; j <= raw.ubound(2); ++j)
        heights.push_back(raw(0, j).y);
    ASSERT_EQ(heights.size(), 6u);
    EXPECT_TRUE(std::is_sorted(heights.begin(), heights.end())) << heights.front();
    EXPECT_GT(heights.back(), heights.front());
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(xValues(result[0]), (std::vector<float>{10.0f}));
    // NO_UI draws nothing but still switches the chart's settings.
    EXPECT_FALSE(called("Show"));
    EXPECT_EQ(std::count(chart.calls.begin(), chart.calls.end(), "UpdateGraphSettings"), 2);
    // After smoothing every step is drawn again, the last one too.
    EXPECT_EQ(std::count(chart.calls.begin(), chart.calls.end(), "UpdateGraph(6)"), 1);
    EXPECT_TRUE(
        called("SetMessage(New value ( 10.0000 ) sent to instrument, processing spectrum)"));
    EXPECT_TRUE(called("SetAbortCaption(Cancel)"));
    EXPECT_FALSE(engine->state.g_bRampInProgress);
    EXPECT_GT(driver->sinkSlots(), 0u); // the sink was connected ...
    driver->notify(kDriverErrorStateLocation, Variant(int32_t{3}));
    EXPECT_EQ(abortFlag(), "0"); // ... and released at the end
    const std::vector<std::string> log = rampLog();
    EXPECT_TRUE(hasLine(log, "Ramp Type = 0"));
    EXPECT_TRUE(hasLine(log, "RAMP LOG: INFO: Sending Lens1 label[4]"));
    EXPECT_TRUE(hasLine(log, "RAMP LOG: STATUS: Waiting for settling time[0]"));
}

// A ramp that starts at the setpoint's current value: the spectrum that
// arrives first after the first write was acquired before it, under the
// settings before the ramp (no peak), and its read-back already shows the
// start value. Step 0 is measured on a spectrum acquired under the ramp's
// settings, as every later step is.
TEST_F(RampRunTest, AStepZeroAtTheCurrentValueIsMeasuredUnderTheRampsSettings) {
    const double current = instrument->setpoints[kLens1].value;
    // The feed check's spectrum and the one in acquisition while step 0 is sent.
    instrument->spectra.push_back(peakSpectrum(0.0, current, 1.0));
    instrument->spectra.push_back(peakSpectrum(0.0, current, 1.0));
    ASSERT_EQ(run({.start = current, .end = current + 4, .step = 2}), 0);
    EXPECT_EQ(writesTo(kLens1), (std::vector<double>{current, current + 2, current + 4}));
    ASSERT_EQ(raw.ubound(2), 2);
    EXPECT_EQ(raw(0, 0).y, toLong(height(current, 1.0)));
    EXPECT_LT(raw(0, 0).y, raw(0, 1).y);
    EXPECT_TRUE(hasLine(rampLog(), "RAMP LOG: STATUS: Passing over a spectrum whose setpoint "
                                   "read-backs are those before the ramp"));
}

// The driver names the setpoints of block words without a readback of their
// own without the pairing prefix ("Lens1 label", not "(S) Lens1 label"). A
// step 0 that moves the setpoint away from its value before the ramp is
// measured on the first spectrum that shows it, which was made under it:
// nothing is passed over (each ramp of a tune lost three spectra to it).
TEST_F(RampRunTest, AStepZeroThatMovesTheSetpointPassesNoSpectrumOver) {
    instrument->description = {"(S) Polarity", "(A) Experiment Index", "Lens1 label", "Lens2 label",
                               ""};
    int fetches = 0;
    instrument->onFetch = [&] {
        ++fetches;
        if (instrument->spectra.empty())
            instrument->spectra.push_back(liveSpectrum());
    };
    ASSERT_EQ(instrument->setpoints[kLens1].value, 5.0);
    ASSERT_EQ(run({}), 0); // from 0
    EXPECT_FALSE(hasLine(rampLog(), "RAMP LOG: STATUS: Passing over a spectrum whose setpoint "
                                    "read-backs are those before the ramp"));
    EXPECT_EQ(fetches, 7); // the feed check, then one a step
}

TEST_F(RampRunTest, AGroupMemberAndASingleValueAreClippedToTheirLimits) {
    instrument->setpoints[kLens2].max = 5.0; // starts at 1: offsets above 4 clip
    ASSERT_EQ(run({.names = {"Lens1", "Lens2"}, .title = "Quad"}), 0);
    EXPECT_EQ(writesTo(kLens1), (std::vector<double>{5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(writesTo(kLens2), (std::vector<double>{1, 3, 5, 5, 5, 5}));
    EXPECT_TRUE(engine->state.g_bValueClipped);
    EXPECT_EQ(engine->state.g_sngXValues.back(), 10.0f); // the offset stays unclipped
    EXPECT_TRUE(hasLine(rampLog(), "RAMP LOG: INFO: Sending, Lens1 label[15], Lens2 label[5]"));

    instrument->writes.clear();
    instrument->setpoints[kLens1].max = 6.0;
    ASSERT_EQ(run({.start = 0, .end = 10, .step = 2, .clientType = UIType::PARTIAL_UI}), 0);
    EXPECT_EQ(writesTo(kLens1), (std::vector<double>{0, 2, 4, 6}));
    EXPECT_EQ(xValues(raw(0, 3)), (std::vector<float>{6.0f})); // the step's x is the maximum
}

TEST_F(RampRunTest, TheFirstStepSettlesForItsOwnTimeLaterStepsForTheRequestLessHalfASecond) {
    const struct {
        int32_t firstPoint, settling;
        std::vector<uint32_t> pauses;
    } cases[] = {
        {250, 0, {200, 200}},
        {0, 500, {}},
        {0, 1000, {200, 200, 200, 200, 200, 200}}, // 500 ms a step as whole slices: 600
    };
    for (const auto& c : cases) {
        writeParams({{"FirstPointSettlingTimeInms", std::to_string(c.firstPoint)}});
        const size_t before = pauses().size();
        ASSERT_EQ(run({.start = 0, .end = 2, .step = 1, .settling = c.settling}), 0);
        const std::vector<uint32_t> all = pauses();
        std::vector<uint32_t> slices(all.begin() + static_cast<long>(before), all.end());
        slices.erase(
            std::remove_if(slices.begin(), slices.end(), [](uint32_t ms) { return ms != 200; }),
            slices.end());
        EXPECT_EQ(slices, c.pauses) << c.firstPoint << " " << c.settling;
    }
}

TEST_F(RampRunTest, ReadBacksThatNeverArriveTimeOutWithMinus8AndTheStartingValueBack) {
    frozenReadBacks = true;
    const VbError e = runFails({});
    EXPECT_EQ(e.number(), -8);
    EXPECT_EQ(e.description(),
              "Timeout. No spectrum received or values did not reach expected values");
    EXPECT_EQ(writesTo(kLens1), (std::vector<double>{0, 5})); // the start written back
    EXPECT_EQ(writesTo(kCollisionEnergy), (std::vector<double>{7.0}));
    EXPECT_EQ(instrument->findPeakCounts.back(), 0);
    EXPECT_TRUE(called("SetMessage(No spectrum received or parameter(s) did not reach expected "
                       "value(s))"));
    EXPECT_TRUE(hasLine(rampLog(), "RAMP LOG: WARNING: Timed out waiting for new setpoint values "
                                   "to take effect"));
    EXPECT_FALSE(engine->state.g_bRampInProgress);
}

TEST_F(RampRunTest, AnAbortBeforeTheRunWritesOnlyTheCollisionEnergy) {
    for (const bool faulted : {false, true}) {
        writePreferences({{"AbortFlag", "1"}});
        instrument->writes.clear();
        instrument->faulted = faulted;
        EXPECT_EQ(run({}), faulted ? -9 : 2);
        EXPECT_EQ(instrument->writes,
                  (std::vector<std::pair<int32_t, double>>{{kCollisionEnergy, 7.0}}));
        EXPECT_EQ(instrument->findPeakCounts.back(), 0);
        const std::vector<std::string> log = rampLog();
        ASSERT_EQ(log.size(), 3u) << faulted;
        EXPECT_EQ(log[1], "Ramp Type = 0");
        EXPECT_EQ(log[2], "RAMP LOG: STATUS: Ensuring Spectrum feed is alive");
        std::filesystem::remove_all(folder() + "Logfiles");
    }
}

TEST_F(RampRunTest, AnAbortInAReadBackWaitIsACancelAndInAnOutlierRemeasureAnError) {
    int fetches = 0;
    instrument->onFetch = [&] {
        if (++fetches == 4) // the wait of the third step
            writePreferences({{"AbortFlag", "1"}});
        if (instrument->spectra.empty())
            instrument->spectra.push_back(liveSpectrum());
    };
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(writesTo(kLens1), (std::vector<double>{0, 2, 4, 5}));
    EXPECT_EQ(writesTo(kCollisionEnergy), (std::vector<double>{7.0}));

    // A jump at the second step is flagged; the abort comes in its re-measure.
    writePreferences({});
    instrument->writes.clear();
    fetches = 0;
    height = [](double lens1, double) { return lens1 < 6 ? 2000.0 : 6000.0; };
    // Step 0 of the group starts at the members' values: its read-backs are
    // those before the ramp, and three spectra are passed over first.
    instrument->onFetch = [&] {
        if (++fetches == 7)
            writePreferences({{"AbortFlag", "1"}});
        if (instrument->spectra.empty())
            instrument->spectra.push_back(liveSpectrum());
    };
    // A group ramp (not a gentle one) of Lens1 from 5 and Lens2 from 1.
    const VbError e =
        runFails({.names = {"Lens1", "Lens2"}, .title = "Quad", .start = 0, .end = 4, .step = 2});
    EXPECT_EQ(e.number(), 2);
    EXPECT_EQ(writesTo(kLens1), (std::vector<double>{5, 7, 5})); // written back all the same
    EXPECT_EQ(writesTo(kLens2), (std::vector<double>{1, 3, 1}));
    EXPECT_EQ(writesTo(kCollisionEnergy), (std::vector<double>{7.0}));
    EXPECT_EQ(instrument->findPeakCounts.back(), 0);
}

TEST_F(RampRunTest, AFullUiRampEndsWithTheUsersAcceptOrCancel) {
    const auto queue = std::make_shared<QueueExecutor>();
    const ExecutorBinding binding(queue);
    // The user's press arrives on the run's thread after the last step's spectrum.
    int fetches = 0;
    std::function<void()> press;
    instrument->onFetch = [&] {
        if (++fetches == 7)
            queue->post(press);
        if (instrument->spectra.empty())
            instrument->spectra.push_back(liveSpectrum());
    };
    // Cancel: the starting value goes back.
    chart.calls.clear();
    press = [this] { engine->state.g_bUserCancelled = true; };
    EXPECT_EQ(run({.clientType = UIType::FULL_UI}), 2);
    EXPECT_EQ(writesTo(kLens1).back(), 5.0);
    EXPECT_TRUE(called("Show"));
    EXPECT_TRUE(called("UpdateGraph(1)"));

    // Accept: the clicked point is the result.
    instrument->writes.clear();
    chart.chosen = {4.5f, 321};
    fetches = 0;
    press = [this] { engine->state.g_bUserAccepted = true; };
    EXPECT_EQ(run({.clientType = UIType::FULL_UI}), 0);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(xValues(result[0]), (std::vector<float>{4.5f}));
    EXPECT_EQ(result[0].y, 321);
    EXPECT_EQ(writesTo(kLens1).back(), 10.0); // the last step stays
    EXPECT_EQ(writesTo(kCollisionEnergy), (std::vector<double>{7.0}));
    EXPECT_EQ(instrument->findPeakCounts.back(), 0);
}

TEST_F(RampRunTest, AValidationFailureRaisesItsReasonAndWritesNothingButTheCollisionEnergy) {
    struct Case {
        Run run;
        int32_t code;
        const char* reason;
    };
    const Case cases[] = {
        {{.masses = {-5.0}},
         RampStatusEnum::InvalidMassValue,
         "Invalid massvalue - should be zero or positive"},
        {{.step = 0}, RampStatusEnum::InvalidArgument, "Invalid stepSize - should be nonzero"},
        {{.peakType = ResxHeight, .masses = {kMass, 2 * kMass}},
         RampStatusEnum::TooManyMasses,
         "Too many masses for ht*resolution ramp"},
    };
    for (const Case& c : cases) {
        instrument->writes.clear();
        const VbError e = runFails(c.run);
        EXPECT_EQ(e.number(), c.code) << c.reason;
        EXPECT_EQ(e.description(), c.reason);
        EXPECT_EQ(instrument->writes,
                  (std::vector<std::pair<int32_t, double>>{{kCollisionEnergy, 7.0}}))
            << c.reason;
    }
}

TEST_F(RampRunTest, AStepBelowTheResolutionFailsWithMinus2BeforeAnyStepIsSent) {
    const VbError e = runFails({.start = 0, .end = 10, .step = 0.05}); // resolution 0.1
    EXPECT_EQ(e.number(), -2);
    EXPECT_EQ(e.description(), "The step size is below the resolution of the setpoint. "
                               "Optimization cannot proceed.");
    EXPECT_TRUE(writesTo(kLens1).empty());
}

class OutlierReplacementTest : public RampRunTest {
  protected:
    // A ramp of one step prepared and measured on a spectrum of the first
    // height; the next two fetches give the other two.
    void measureThree(int32_t peakType, const std::vector<double>& heights) {
        engine->OpenRampLogs();
        prepare({.names = {"Lens1"}, .peakType = peakType, .start = 0, .end = 1, .step = 1});
        RampState& s = engine->state;
        s.g_lSpectrumWaitSec = 15;
        ASSERT_FALSE(engine->GetNewSpectrum(true));
        engine->SetExperimentNumberToUse(calc.get());
        engine->CalculateTimeIndex(calc.get(), s.g_dMassList, 1.0, 0.0);
        instrument->onFetch = nullptr;
        instrument->spectra.clear();
        for (const double h : heights)
            instrument->spectra.push_back(peakSpectrum(h, 0.0, 0.0));
        ASSERT_FALSE(engine->GetNewSpectrum(true));
        s.g_dStepValues = {0.0};
        s.g_dOutlierPoints.redim(2, 2);
        engine->MoveXValuesForThisStepIntoRampArray(0);
        engine->MoveYValuesForThisStepIntoRampArray(0);
        flagged = s.lYArrayForGraph(0, 0).y;
        engine->ReplaceOutlierAtThisStep(0);
        engine->CloseRampLog();
    }
    int32_t flagged = 0;
};

TEST_F(OutlierReplacementTest, TheOutlierOfThreeIsReplacedByTheMeanOfTheOtherTwo) {
    measureThree(Height, {1000, 2000, 1200});
    const RampState& s = engine->state;
    const int32_t a0 = toLong(s.g_dOutlierPoints(0, 0));
    const int32_t a2 = toLong(s.g_dOutlierPoints(2, 0));
    EXPECT_EQ(s.lYArrayForGraph(0, 0).y, toLong((a0 + a2) / 2.0));
    EXPECT_NEAR(s.lYArrayForGraph(0, 0).y, 1100, 15);
    const std::vector<std::string> log = logLines(folder(), "OutlierLog_");
    EXPECT_TRUE(hasLine(log, "Second point is outlier"));
    EXPECT_TRUE(
        hasLine(log, "2-pt Average Ab Value = " + std::to_string(s.lYArrayForGraph(0, 0).y)));
}

TEST_F(OutlierReplacementTest, WithNoSingleOutlierTheFlaggedMeasurementStays) {
    measureThree(Height, {2000, 2000, 2000}); // no distance is the largest
    EXPECT_EQ(engine->state.lYArrayForGraph(0, 0).y, flagged);
    const std::vector<std::string> log = logLines(folder(), "OutlierLog_");
    EXPECT_TRUE(hasLine(log, "No single outlier among the three points"));
    for (const char* verdict :
         {"First point is outlier", "Second point is outlier", "Third point is outlier"})
        EXPECT_FALSE(hasLine(log, verdict)) << verdict;
}

TEST_F(OutlierReplacementTest, AHeightTimesResolutionReplacementRecomputesTheProduct) {
    measureThree(ResxHeight, {3000, 9000, 3300});
    const RampState& s = engine->state;
    const int32_t h = s.lYArrayForGraph(1, 0).y;
    const int32_t r = s.lYArrayForGraph(2, 0).y;
    EXPECT_NEAR(h, 3150, 40);
    EXPECT_EQ(s.lYArrayForGraph(0, 0).y, toLong(static_cast<double>(h) * r / 1000.0));
}

} // namespace

} // namespace rampRunTest

#pragma GCC diagnostic pop
