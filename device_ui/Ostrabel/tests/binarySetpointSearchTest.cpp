// The binary setpoint search over an instrument whose peak grows with the
// searched setpoint along a noisy monotone curve and with the transients
// summed: step counts and results over ranges, resolutions and directions,
// the two exits, the error and abort paths with what they put back, the
// fast variant's firmware writes, and the argument checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TOFGlobals.h"
#include "abundance/binarySetpointSearch.h"
#include "shell/modStartup.h"
#include "tuneTestSupport.h"

namespace {

using namespace SetpointIndexes;

constexpr int32_t kSearched = eTuneFragmentor;
using Write = std::pair<int32_t, double>; // a setpoint index and the value written
constexpr double kFullCount = 10'000;
constexpr double kSpeedUp = 4;

class CurveInstrument : public AbundanceSearchInstrument {
  public:
    CurveInstrument() {
        setpoints[eNumTransTune] = kFullCount;
        setpoints[kSearched] = 37.5;
        setpoints[eQuadAMU] = 37.5;
        setpoints[eTunePolaritySwitch] = 0;
    }

    // The peak height at full transients for a value of the searched setpoint.
    std::function<double(double)> curve = [](double v) { return 1000.0 * v; };
    double noise = 0.01; // relative, uniform
    double min = 0, max = 100, resolution = 0.1;
    std::map<std::string, std::string> preferences{{"AIC_RunFastVersion", "No"},
                                                   {"BinarySearchLoggingEnabled", "0"}};
    std::map<std::string, double> limits{{"AIC_SearchSpeedUpFactor", kSpeedUp},
                                         {"BinarySearchAbTolerance", 0}};
    std::map<int32_t, double> setpoints;
    int32_t vCap = eTuneVCapESI;
    int abortAtCheck = -1; // the abort test that first answers true
    bool alwaysReady = true;
    std::function<void(int measurement)> failMeasurement = [](int) {};

    // What happened.
    std::vector<std::pair<int32_t, double>> puts;     // putSetpointValue
    std::vector<std::pair<int32_t, double>> waitPuts; // setSetpointAndWait
    std::vector<float> directWrites;                  // firmware setpoint 22
    std::map<double, double> measuredAt;              // searched value -> last height
    std::vector<std::string> logLines;
    int measurements = 0;
    int discarded = 0;

    double searchedValue() const { return directValue_ ? *directValue_ : setpoints.at(kSearched); }

    std::string tunePreference(const std::string& name, bool) override {
        return preferences.at(name);
    }
    double calibrationLimit(const std::string& name) override { return limits.at(name); }
    bool userHasClickedAbort() override {
        return abortAtCheck >= 0 && abortChecks_++ >= abortAtCheck;
    }
    int32_t numTransTuneSetpoint() override { return eNumTransTune; }
    double numTransScalingFactor() override { return setpoints.at(eNumTransTune) / 10'000; }
    int32_t vCapSetpoint() override { return vCap; }
    void setSetpointAndWait(int32_t index, double value) override {
        waitPuts.emplace_back(index, value);
        setpoints[index] = value;
        if (index == kSearched || index == eQuadAMU)
            directValue_.reset();
    }
    double setpointValue(int32_t index) override { return setpoints.at(index); }
    void putSetpointValue(int32_t index, double value) override {
        puts.emplace_back(index, value);
        setpoints[index] = value;
    }
    double setpointMin(int32_t) override { return min; }
    double setpointMax(int32_t) override { return max; }
    double setpointResolution(int32_t) override { return resolution; }
    bool checkInstrumentReadyState() override { return alwaysReady; }
    void pumpMessages() override {}
    double peakAbForThisMass(double) override {
        failMeasurement(measurements++);
        const double value = searchedValue();
        const double height = curve(value) * setpoints.at(eNumTransTune) / kFullCount *
                              (1.0 + noise * (2.0 * uniform_(random_) - 1.0));
        measuredAt[value] = height;
        return height;
    }
    void discardNewSpectrum() override { ++discarded; }
    float setSetpointValueDirectToFW(int32_t index, float value) override {
        EXPECT_EQ(index, kFirmwareQuadAmuSetpoint);
        directWrites.push_back(value);
        directValue_ = value;
        return value;
    }
    double getSetpointValueDirectToFW(int32_t) override { return directValue_.value_or(0); }
    void writeLineToBinarySearchLog(const std::string& line) override { logLines.push_back(line); }

    int32_t transientsNow() const { return static_cast<int32_t>(setpoints.at(eNumTransTune)); }

  private:
    std::optional<double> directValue_;
    int abortChecks_ = 0;
    std::mt19937 random_{12345};
    std::uniform_real_distribution<double> uniform_{0.0, 1.0};
};

class BinarySetpointSearchTest : public ::testing::Test {
  protected:
    BinarySetpointSearchTest() {
        tuneTraceCapture();
        ostrabel::modStartup(); // the library's tracing, as its objects start it
    }

    BinarySearchArguments search(double target) const {
        BinarySearchArguments a;
        a.IdxOfSetpointToAdjust = kSearched;
        a.mz = 922.0;
        a.AbTarget = target;
        return a;
    }
    // Runs the search and answers its error (number 0 when none).
    VbError failure(const BinarySearchArguments& a) {
        try {
            binaryAdjustAbundanceDown(io, a);
        } catch (const VbError& e) {
            return e;
        }
        return {};
    }

    CurveInstrument io;
    SimulatedTuneTime time_;
};

struct SearchCase {
    double min, max, resolution;
    bool lowerReduces;
    double target; // at full transients
};

class SearchOverRanges : public BinarySetpointSearchTest,
                         public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchOverRanges, HalvesDownToTheResolutionAndReturnsTheBestValueAtOrBelowTheTarget) {
    const SearchCase c = GetParam();
    io.min = c.min;
    io.max = c.max;
    io.setpoints[kSearched] = c.min;
    if (!c.lowerReduces)
        io.curve = [c](double v) { return 1000.0 * (c.max - v); };
    BinarySearchArguments a = search(c.target);
    a.SPResolution = c.resolution;
    a.bLowerThisSPToReduceAbundance = Variant::fromBool(c.lowerReduces);
    TraceMark mark;

    const double result = binaryAdjustAbundanceDown(io, a);

    const double expectedSteps = std::ceil(std::log2((c.max - c.min) / c.resolution)) + 1;
    EXPECT_NEAR(static_cast<double>(mark.count("new PreviousVoltage[")), expectedSteps, 1.0);
    EXPECT_TRUE(mark.count("We have reached the limits of resolution"));
    const double effectiveTarget = c.target / kSpeedUp;
    ASSERT_TRUE(io.measuredAt.count(result)) << result;
    EXPECT_LE(io.measuredAt.at(result), effectiveTarget);
    // No measured height at or below the target is higher than the result's.
    for (const auto& [value, height] : io.measuredAt) {
        if (height <= effectiveTarget) {
            EXPECT_LE(height, io.measuredAt.at(result) * 1.0000001) << value;
        }
    }
    // The noise-free curve puts the answer one resolution step from the crossing.
    const double crossing = c.lowerReduces ? c.target / 1000.0 : c.max - c.target / 1000.0;
    EXPECT_NEAR(result, crossing, 0.03 * (c.max - c.min) + 2 * c.resolution);
    EXPECT_EQ(io.setpoints.at(kSearched), result);
    EXPECT_EQ(io.transientsNow(), kFullCount);
    EXPECT_EQ(io.puts.front(), Write(eNumTransTune, kFullCount / kSpeedUp));
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchOverRanges,
                         ::testing::Values(SearchCase{0, 100, 0.1, true, 40'000},
                                           SearchCase{0, 100, 1, false, 40'000},
                                           SearchCase{10, 90, 0.01, true, 70'000},
                                           SearchCase{-50, 50, 0.5, false, 20'000},
                                           SearchCase{0, 1000, 3, true, 555'000}));

TEST_F(BinarySetpointSearchTest, ToleranceExitReturnsTheMiddleButNeverForTheCapillaryVoltage) {
    io.noise = 0;
    io.limits["BinarySearchAbTolerance"] = 20'000; // threshold 20000 * 1/4 / 4 = 1250 counts
    BinarySearchArguments a = search(50'000); // effective 12500; the first middle, 50, gives it
    a.SPResolution = 0.1;

    EXPECT_EQ(binaryAdjustAbundanceDown(io, a), 50.0);
    EXPECT_EQ(io.setpoints.at(kSearched), 50.0);
    EXPECT_EQ(io.transientsNow(), kFullCount);

    CurveInstrument vCapInstrument;
    vCapInstrument.noise = 0;
    vCapInstrument.limits = io.limits;
    vCapInstrument.vCap = kSearched;
    TraceMark mark;
    const double result = binaryAdjustAbundanceDown(vCapInstrument, a);
    EXPECT_EQ(mark.count("within 20k Ab of target"), 0u);
    EXPECT_TRUE(mark.count("We have reached the limits of resolution"));
    EXPECT_NEAR(result, 50.0, 0.2);
    EXPECT_LE(result, 50.0);
}

// Every way out of a search puts the transients back; a failure also the
// searched setpoint's starting value.
struct FailureCase {
    const char* name;
    std::function<void(CurveInstrument&)> arrange;
    int32_t number;
    const char* description;
};

class SearchFailures : public BinarySetpointSearchTest,
                       public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SearchFailures, PutTheStartingValueAndTheTransientsBack) {
    const FailureCase& c = GetParam();
    c.arrange(io);
    const double start = io.setpoints.at(kSearched);

    const VbError e = failure(search(40'000));

    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(e.description(), c.description);
    EXPECT_EQ(io.setpoints.at(kSearched), start);
    EXPECT_EQ(io.transientsNow(), kFullCount);
    ASSERT_GE(io.puts.size(), 3u);
    EXPECT_EQ(io.puts[io.puts.size() - 2], Write(kSearched, start));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFailures,
    ::testing::Values(
        FailureCase{"AbortInTheSecondStep", [](CurveInstrument& io) { io.abortAtCheck = 2; }, 1,
                    "User aborted"},
        FailureCase{"AbortWhileWaitingForReady",
                    [](CurveInstrument& io) {
                        io.alwaysReady = false;
                        io.abortAtCheck = 5;
                    },
                    1, "User aborted"},
        FailureCase{"InstrumentNeverReady", [](CurveInstrument& io) { io.alwaysReady = false; }, -8,
                    "Instrument not ready within 60 s after setting setpoint[101] to [50]"},
        FailureCase{"MeasurementFailure",
                    [](CurveInstrument& io) {
                        io.failMeasurement = [](int n) {
                            if (n == 3)
                                throw VbError(5, "peak finder failed", "FindPeakForMass");
                        };
                    },
                    5, "peak finder failed"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(BinarySetpointSearchTest, FlagThatIsNoBooleanFailsThroughTheErrorPath) {
    BinarySearchArguments a = search(40'000);
    a.bLowerThisSPToReduceAbundance = Variant("sometimes");
    const VbError e = failure(a);
    EXPECT_EQ(e.number(), 13);
    EXPECT_EQ(io.transientsNow(), kFullCount);
}

TEST_F(BinarySetpointSearchTest, MissingPeakCountsAsNoAbundanceAndTheSearchGoesOn) {
    io.failMeasurement = [](int) {
        throw VbError(-11, "No peaks returned by peakfinder", "FindPeakForMass");
    };
    const double start = io.setpoints.at(kSearched);
    TraceMark mark;

    EXPECT_EQ(binaryAdjustAbundanceDown(io, search(40'000)), start);

    // Every step took the abundance as low and moved the low bound up.
    EXPECT_EQ(mark.count("Moving High_Boundary down"), 0u);
    EXPECT_EQ(mark.count("Moving Low_Boundary up"), mark.count("new PreviousVoltage[") - 1);
    EXPECT_EQ(io.setpoints.at(kSearched), start);
}

TEST_F(BinarySetpointSearchTest, IntervalNarrowerThanTwoStepsEndsAtOnceWithTheStartingValue) {
    BinarySearchArguments a = search(40'000);
    a.StartingMinSPValue = 40;
    a.StartingMaxSPValue = 40.15;
    a.SPResolution = 0.1;
    TraceMark mark;

    EXPECT_EQ(binaryAdjustAbundanceDown(io, a), 37.5);

    EXPECT_EQ(mark.count("new PreviousVoltage["), 1u);
    EXPECT_EQ(io.measurements, 0);
    for (const auto& [index, value] : io.puts)
        EXPECT_NE(value, 40.075);
}

TEST_F(BinarySetpointSearchTest, GivenMaximumWithoutMinimumSearchesFromTheSetpointMinimum) {
    io.min = 20;
    BinarySearchArguments a = search(40'000);
    a.StartingMaxSPValue = 60;
    TraceMark mark;

    binaryAdjustAbundanceDown(io, a);

    EXPECT_TRUE(mark.has("Ostrabel 4 - BinaryAdjustAbundanceDownUsingThisSetpoint: new "
                         "PreviousVoltage[20]; new Setpoint_Middle = (60 + 20) / 2 = 40"))
        << ::testing::PrintToString(mark.lines());
}

TEST_F(BinarySetpointSearchTest, TargetOfZeroOrBelowFailsBeforeAnyWrite) {
    for (const double target : {0.0, -5.0}) {
        const VbError e = failure(search(target));
        EXPECT_EQ(e.number(), -2);
        EXPECT_TRUE(io.puts.empty());
        EXPECT_TRUE(io.waitPuts.empty());
    }
}

TEST_F(BinarySetpointSearchTest, LogsEveryStepWhenLoggingIsOnAndNothingOtherwise) {
    binaryAdjustAbundanceDown(io, search(40'000));
    EXPECT_TRUE(io.logLines.empty());

    io.preferences["BinarySearchLoggingEnabled"] = "3000";
    io.setpoints[kSearched] = 37.5;
    TraceMark mark;
    binaryAdjustAbundanceDown(io, search(40'000));
    ASSERT_FALSE(io.logLines.empty());
    EXPECT_EQ(io.logLines.front().rfind(
                  "BinaryAdjustAbundanceDownUsingThisSetpoint(IdxOfSetpointToAdjust[101], mz[922], "
                  "AbTarget[10000], dmz[30], bLowerThisSPToReduceAbundance[True], "
                  "StartingMinSPValue[-123456789], StartingMaxSPValue[-123456789], "
                  "SPResolution[-123456789]",
                  0),
              0u);
    EXPECT_EQ(io.logLines[1], "Original Setpoint value is 37.5");
    EXPECT_EQ(io.logLines.back(), "setting setpoint[127] to [10000]");
    EXPECT_EQ(mark.count("Mark 1"), 1u);
    // "Mark 1" is traced only.
    for (const std::string& line : io.logLines)
        EXPECT_NE(line, "Mark 1");
}

TEST_F(BinarySetpointSearchTest, FastVariantWritesTheFirmwareAndLeavesTheDriverAlone) {
    io.preferences["AIC_RunFastVersion"] = "Yes";
    io.preferences["BinarySearchLoggingEnabled"] = "3000";
    BinarySearchArguments a = search(40'000);
    a.IdxOfSetpointToAdjust = eQuadAMU;
    io.curve = [](double v) { return 1000.0 * v; };
    TraceMark mark;

    const double result = binaryAdjustAbundanceDownFast(io, a);

    EXPECT_FALSE(io.directWrites.empty());
    EXPECT_EQ(io.discarded, 2 * static_cast<int>(io.directWrites.size()));
    EXPECT_TRUE(io.logLines.empty());
    EXPECT_EQ(mark.count("Mark 1"), 0u);
    // Only the transients (down, back) and the final value go through the driver, with the wait.
    for (const auto& [index, value] : io.puts)
        ADD_FAILURE() << "written without the wait: " << index << " = " << value;
    ASSERT_EQ(io.waitPuts.size(), 3u);
    EXPECT_EQ(io.waitPuts[0], Write(eNumTransTune, kFullCount / kSpeedUp));
    EXPECT_EQ(io.waitPuts[1], Write(eQuadAMU, result));
    EXPECT_EQ(io.waitPuts[2], Write(eNumTransTune, kFullCount));
    EXPECT_NEAR(result, 40.0, 2.0);
}

TEST_F(BinarySetpointSearchTest, FastToleranceExitAlsoWritesTheValueThroughTheDriver) {
    io.noise = 0;
    io.limits["BinarySearchAbTolerance"] = 20'000;
    BinarySearchArguments a = search(50'000);
    a.IdxOfSetpointToAdjust = eQuadAMU;
    a.SPResolution = 0.1;
    TraceMark mark;

    EXPECT_EQ(binaryAdjustAbundanceDownFast(io, a), 50.0);

    EXPECT_TRUE(mark.count("] within close range of Ab target; exiting"));
    ASSERT_EQ(io.waitPuts.size(), 3u);
    EXPECT_EQ(io.waitPuts[1], Write(eQuadAMU, 50.0));
    EXPECT_EQ(io.setpoints.at(eQuadAMU), 50.0);
}

TEST_F(BinarySetpointSearchTest, FastVariantRunsOnlyForTheQuadrupoleAmuValue) {
    io.preferences["AIC_RunFastVersion"] = "Yes";
    TraceMark mark;

    binaryAdjustAbundanceDown(io, search(40'000));

    EXPECT_TRUE(io.directWrites.empty());
    EXPECT_TRUE(mark.count("is not the quadrupole AMU value; running the normal search"));

    BinarySearchArguments quad = search(40'000);
    quad.IdxOfSetpointToAdjust = eQuadAMU;
    binaryAdjustAbundanceDown(io, quad);
    EXPECT_FALSE(io.directWrites.empty());
}

TEST_F(BinarySetpointSearchTest, FastVariantResamplesWhileFarFromTheTarget) {
    io.noise = 0;
    BinarySearchArguments a = search(40'000);
    a.IdxOfSetpointToAdjust = eQuadAMU;
    a.SPResolution = 20; // measured steps: 50, then 25
    binaryAdjustAbundanceDownFast(io, a);
    // 50 gives 12500 against 10000 (within half): measured once; 25 gives 6250 (0.375 away): once.
    EXPECT_EQ(io.measurements, 2);

    CurveInstrument far;
    far.noise = 0;
    far.curve = [](double v) { return 10'000.0 * v; };
    binaryAdjustAbundanceDownFast(far, a);
    // Every step far from the target: one measurement and four more.
    EXPECT_EQ(far.measurements % 5, 0);
    EXPECT_GT(far.measurements, 0);
}

TEST_F(BinarySetpointSearchTest, AveragedAbundanceRoundsTheMeanAndRefusesNoMeasurement) {
    io.noise = 0;
    io.curve = [](double) { return 10.5 * 4; }; // at the reduced transients... full here
    EXPECT_EQ(averagedPeakAbundance(io, 922, 3), 42);
    try {
        averagedPeakAbundance(io, 922, 0);
        ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 11);
    }
}

} // namespace
