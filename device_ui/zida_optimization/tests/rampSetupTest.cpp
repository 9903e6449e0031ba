// The set-up of a ramp: the validation codes in their order with their
// reasons, the steps and the setpoint limits, the shapes of the data and
// optimum arrays, the saved starting values, the two logs and a second ramp
// on the same module.
#include "rampTestSupport.h"

// Requests name only the fields that differ from the defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace PeakFeatureToOptimizeEnum;

class RampSetupTest : public RampTest {};

TEST_F(RampSetupTest, ValidationGivesTheFirstFailingCodeInItsOrder) {
    struct Case {
        const char* what;
        int32_t clientType;
        int32_t settlingTime;
        std::vector<std::string> names;
        double start, end, step;
        int32_t peakType;
        Variant masses;
        int32_t code;
        const char* trace;
    };
    const Variant one = massList({150.0});
    const Case cases[] = {
        {"client type 3", 3, 0, {"a"}, 0, 10, 1, Height, one, -2, "Invalid ClientType"},
        {"settling time 0", 0, 0, {"a"}, 0, 10, 1, Height, one, 0, nullptr},
        {"settling time -1",
         0,
         -1,
         {"a"},
         0,
         10,
         1,
         Height,
         one,
         -2,
         "Invalid settlingTime - should be zero or positive"},
        {"an empty name", 0, 0, {"a", ""}, 0, 10, 1, Height, one, -4, "Invalid ParamName"},
        {"step 0", 0, 0, {"a"}, 0, 10, 0, Height, one, -2, "Invalid stepSize - should be nonzero"},
        {"start equal to end",
         0,
         0,
         {"a"},
         5,
         5,
         1,
         Height,
         one,
         -2,
         "stepStart and StepEnd can't be same. Atleast two steps are required."},
        {"peak type 5", 0, 0, {"a"}, 0, 10, 1, 5, one, -2, "Invalid peakType - should be 0-4"},
        {"a negative mass before a negative settling time",
         0,
         -1,
         {"a"},
         0,
         10,
         1,
         Height,
         massList({150.0, -1.0}),
         -5,
         "Invalid massvalue - should be zero or positive"},
        {"no list for a height ramp",
         0,
         0,
         {"a"},
         0,
         10,
         1,
         Height,
         Variant(),
         -3,
         "MassList is Empty - Invalid masslist"},
        {"masses 0 and 150", 2, 0, {"a"}, 0, 10, 1, Height, massList({0.0, 150.0}), 0, nullptr},
        {"two masses for height times resolution",
         1,
         0,
         {"a"},
         0,
         10,
         1,
         ResxHeight,
         massList({150.0, 300.0}),
         -6,
         "Too many masses for ht*resolution ramp"},
        {"one mass for height times resolution",
         0,
         0,
         {"a"},
         0,
         10,
         1,
         ResxHeight,
         massList({300.0}),
         0,
         nullptr},
        {"a baseline ramp without masses in an empty array",
         0,
         0,
         {"a"},
         0,
         10,
         1,
         baseLine,
         massList({}),
         0,
         nullptr},
    };
    for (const Case& c : cases) {
        const TraceMark mark;
        std::string reason = "untouched";
        EXPECT_EQ(engine->ValidateRampArguments(c.settlingTime, c.masses, c.names, c.start, c.end,
                                                c.step, c.clientType, c.peakType, &reason),
                  c.code)
            << c.what;
        // The reason handed back is the text traced; a valid request leaves it.
        EXPECT_EQ(reason, c.trace ? c.trace : "untouched") << c.what;
        if (c.trace) {
            EXPECT_EQ(mark.count(c.trace), 1u) << c.what;
        }
    }
}

TEST_F(RampSetupTest, ABaselineRampWithNoListAtAllFailsTheMassCheckWithAnError) {
    const TraceMark mark;
    try {
        engine->ValidateRampArguments(0, Variant(), {"a"}, 0, 10, 1, 0, baseLine);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 13);
    }
    EXPECT_EQ(mark.count("Error[13] in tof_optimize.ValidateMassList(): "), 1u);
}

TEST_F(RampSetupTest, SetpointLimitsMoveTheRangeOfASingleRampAndRecountItsSteps) {
    struct Case {
        double min, max;
        double start, end;
        int32_t steps;
        std::vector<float> x;
    };
    const Case cases[] = {{20, 50, 20, 50, 4, {20, 30, 40, 50}},
                          {20, 55, 20, 55, 4, {20, 30, 40, 50}},
                          {-100, 200, 0, 100, 11, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}}};
    for (const Case& c : cases) {
        addSetpoint(77, "Lens1", c.min, c.max, 0.0, 1.0);
        prepare({.names = {"Lens1"}, .start = 0, .end = 100, .step = 10});
        const RampState& s = engine->state;
        EXPECT_EQ(s.g_dStepStart, c.start) << c.max;
        EXPECT_EQ(s.g_dStepEnd, c.end) << c.max;
        EXPECT_EQ(s.g_lSteps, c.steps) << c.max;
        EXPECT_EQ(s.g_sngXValues, c.x) << c.max;
    }
}

TEST_F(RampSetupTest, LimitsThatLeaveLessThanOneStepFailWithTheirText) {
    addSetpoint(77, "Lens1", 20, 25, 0.0, 1.0);
    const TraceMark mark;
    try {
        prepare({.names = {"Lens1"}, .start = 0, .end = 100, .step = 10});
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(-2,
                             "Ramp limits forced. New values are less than one stepsize. "
                             "Optimization cannot proceed.",
                             "AdjustParamLimits"));
    }
    EXPECT_EQ(mark.count("Limits Forced. New values are less than one stepsize. Oprimization "
                         "cannot proceed."),
              1u);
}

TEST_F(RampSetupTest, AStepFarBelowItsRangeIsRefusedBeforeAnyArrayIsMade) {
    addSetpoint(50, "HexDC", -1e9, 1e9, 1.0, 1e-9);
    addSetpoint(51, "OctDC1", -1e9, 1e9, 2.0, 1e-9);
    const std::vector<std::vector<std::string>> rampKinds = {{"HexDC"}, {"HexDC", "OctDC1"}};
    for (const auto& names : rampKinds) {
        try {
            prepare({.names = names, .start = 0, .end = 1000, .step = 1e-6});
            FAIL() << "no error for " << names.size() << " setpoints";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), -2) << e.description();
            EXPECT_NE(e.description().find("more than 100000"), std::string::npos);
        }
        EXPECT_LT(engine->state.g_sngXValues.size(), 100001u);
    }
    // The largest ramp still goes.
    prepare({.names = {"HexDC", "OctDC1"}, .start = 0, .end = 99999, .step = 1});
    EXPECT_EQ(engine->state.g_lSteps, 100000);
}

TEST_F(RampSetupTest, StepsRoundHalfToEvenAndASingleRampStepsInWholeResolutions) {
    struct Case {
        std::vector<std::string> names;
        double start, end, step;
        int32_t steps;
        double lastX;
        double stepSize;
    };
    addSetpoint(50, "HexDC", -1e3, 1e3, 1.0, 0.1);
    addSetpoint(51, "OctDC1", -1e3, 1e3, 2.0, 0.1);
    const Case cases[] = {
        {{"HexDC", "OctDC1"}, 10, 0, 2, 6, 10, 2}, // start and end swapped
        {{"HexDC", "OctDC1"}, 0, 7, 2, 5, 8, 2},   // 3.5 rounds to 4
        {{"HexDC", "OctDC1"}, 0, 10, 4, 3, 8, 4},  // 2.5 rounds to 2
        {{"HexDC", "OctDC1"}, 0, 10, 3, 4, 9, 3},  // 3.33 rounds to 3
        {{"HexDC", "OctDC1"}, 0, 1, 5, 2, 1, 1},   // the step shrinks to the range
        {{"HexDC"}, 0, 1, 0.25, 6, 1.0, 0.2},      // 0.25 on a resolution of 0.1
    };
    for (const Case& c : cases) {
        prepare({.names = c.names, .start = c.start, .end = c.end, .step = c.step});
        const RampState& s = engine->state;
        EXPECT_EQ(s.g_lSteps, c.steps) << c.start << " " << c.end << " " << c.step;
        EXPECT_NEAR(s.g_sngXValues.back(), c.lastX, 1e-6) << c.start << " " << c.end;
        EXPECT_NEAR(s.g_dStepSize, c.stepSize, 1e-12) << c.start << " " << c.end;
    }
}

// Decimal steps and ends that a double holds only nearly: a step that is a
// whole number of resolutions stays that step, and a range of whole steps
// keeps its last point, inside the setpoint's limits or clipped to them.
TEST_F(RampSetupTest, ASingleRampOnDecimalValuesStepsExactlyAsAsked) {
    struct Case {
        double min, max;
        double start, end, step;
        std::vector<double> x;
    };
    const Case cases[] = {
        {-50, 50, 0, 7.2, 1.2, {0, 1.2, 2.4, 3.6, 4.8, 6, 7.2}}, // 1.2 / 0.1 falls short of 12
        {-50, 50, 2, 8, 1.2, {2, 3.2, 4.4, 5.6, 6.8, 8}},
        {-50, 50, 1, 1.2, 0.2, {1, 1.2}},                  // a range of exactly one step
        {-50, 50, -3, -2.7, 0.1, {-3, -2.9, -2.8, -2.7}},  // the steps recounted in the limits
        {-2.7, 50, -5, -2.1, 0.3, {-2.7, -2.4, -2.1}},     // clipped at the minimum
        {-50, 2.8, 1, 9, 0.6, {1, 1.6, 2.2, 2.8}},         // clipped at the maximum
        {-50, 50, 0, 1, 0.25, {0, 0.2, 0.4, 0.6, 0.8, 1}}, // not a whole number of resolutions
        {-50, 2.5, 1, 9, 0.6, {1, 1.6, 2.2}},              // clipped short of a whole step
    };
    for (const Case& c : cases) {
        addSetpoint(77, "Lens1", c.min, c.max, 0.0, 0.1);
        prepare({.names = {"Lens1"}, .start = c.start, .end = c.end, .step = c.step});
        const RampState& s = engine->state;
        const std::string what = CStr(c.start) + " to " + CStr(c.end) + " by " + CStr(c.step);
        EXPECT_EQ(s.g_lSteps, static_cast<int32_t>(c.x.size())) << what;
        if (s.g_sngXValues.size() != c.x.size()) {
            ADD_FAILURE() << what << ": " << s.g_sngXValues.size() << " points";
            continue;
        }
        for (size_t i = 0; i < c.x.size(); ++i)
            EXPECT_NEAR(s.g_sngXValues[i], c.x[i], 1e-5) << what << ", point " << i;
    }
}

TEST_F(RampSetupTest, ADescendingRampKeepsItsOrderWhenNegativeStepsAreAllowed) {
    writePreferences({{"Ramper_AllowNegativeStepSize", "Yes"}});
    reopen();
    addSetpoint(50, "HexDC");
    addSetpoint(51, "OctDC1");
    prepare({.names = {"HexDC", "OctDC1"}, .start = 10, .end = 0, .step = -3});
    EXPECT_EQ(engine->state.g_lSteps, 4);
    EXPECT_EQ(engine->state.g_sngXValues, (std::vector<float>{10, 7, 4, 1}));
    EXPECT_EQ(engine->state.g_dStepSize, 3.0);
}

TEST_F(RampSetupTest, ArrayShapesFollowTheKindOfRampAndTheNumberOfMasses) {
    struct Case {
        const char* what;
        int32_t peakType;
        std::vector<double> masses;
        int32_t series;
        bool geoMean;
        size_t optima;
        int32_t numMasses;
    };
    const Case cases[] = {
        {"height, three masses", Height, {100, 200, 300}, 4, true, 4, 3},
        {"resolution, two masses", Resolution, {100, 200}, 3, true, 3, 2},
        {"height, one mass", Height, {100}, 1, false, 1, 1},
        {"area, one mass", Area, {100}, 1, false, 1, 1},
        {"height times resolution", ResxHeight, {100}, 3, false, 3, 1},
        {"baseline", baseLine, {100, 200}, 1, false, 1, 0},
    };
    addSetpoint(50, "HexDC");
    for (const Case& c : cases) {
        prepare({.names = {"HexDC"}, .peakType = c.peakType, .masses = c.masses});
        engine->InitOptimumArray(massList(c.masses));
        const RampState& s = engine->state;
        EXPECT_EQ(s.lYArrayForGraph.ubound(1) + 1, c.series) << c.what;
        EXPECT_EQ(s.lYArrayForGraph.ubound(2) + 1, s.g_lSteps) << c.what;
        EXPECT_EQ(s.GeoMeanActive, c.geoMean) << c.what;
        EXPECT_EQ(s.XYMaxArray.size(), c.optima) << c.what;
        EXPECT_EQ(s.g_lNumMasses, c.numMasses) << c.what;
    }
}

TEST_F(RampSetupTest, AGroupRampSavesEveryStartingValueAndKeepsItsTitle) {
    addSetpoint(50, "HexDC", -100, 100, 1.5);
    addSetpoint(51, "OctDC1", -100, 100, -2.25);
    addSetpoint(53, "OctDC3", -100, 100, 7.0);
    prepare({.names = {"HexDC", "OctDC1", "OctDC3"}, .title = "Octopole"});
    std::vector<double> saved;
    double single = -1.0;
    engine->SaveInitSetpointValues(saved, single);
    EXPECT_EQ(saved, (std::vector<double>{1.5, -2.25, 7.0}));
    EXPECT_EQ(engine->state.g_dStartValues, saved);
    EXPECT_EQ(engine->state.paramExternalName, "Octopole");
    EXPECT_EQ(single, -1.0);
    EXPECT_EQ(engine->state.g_sSetpointLabels,
              (std::vector<std::string>{"HexDC label", "OctDC1 label", "OctDC3 label"}));
    EXPECT_EQ(engine->state.g_dSetpointLimits(2, 1), 100.0);
}

TEST_F(RampSetupTest, ASingleRampSavesItsValueAndTakesTheSetpointsLabel) {
    addSetpoint(77, "Lens1", -100, 100, 12.5);
    prepare({.names = {"Lens1"}});
    std::vector<double> saved;
    double single = 0.0;
    engine->SaveInitSetpointValues(saved, single);
    EXPECT_EQ(single, 12.5);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(engine->state.paramExternalName, "Lens1 label");
    EXPECT_EQ(engine->state.g_dStartValues, std::vector<double>{0.0});
}

TEST_F(RampSetupTest, AnUnknownSetpointFailsTheSetUpBeforeAnyWrite) {
    addSetpoint(77, "Lens1");
    EXPECT_THROW(prepare({.names = {"Lens1", "NoSuchThing"}}), VbError);
    EXPECT_TRUE(instrument->writes.empty());
}

TEST_F(RampSetupTest, TheChartIsShownForBothUserInterfacesAndOnlyPartialDisablesAccept) {
    addSetpoint(77, "Lens1");
    const struct {
        int32_t clientType;
        std::vector<std::string> calls;
    } cases[] = {
        {UIType::NO_UI, {}},
        {UIType::PARTIAL_UI, {"Show", "ShowEmptyGraph(1, 0)", "SetAcceptEnabled(False)"}},
        {UIType::FULL_UI, {"Show", "ShowEmptyGraph(1, 0)"}},
    };
    for (const auto& c : cases) {
        prepare({.names = {"Lens1"}, .clientType = c.clientType});
        chart.calls.clear();
        engine->InitializeRampGraph();
        EXPECT_EQ(chart.calls, c.calls) << c.clientType;
    }
}

TEST_F(RampSetupTest, BothLogsStartWithTheSameDateAndTheOutlierLogStaysOpen) {
    engine->OpenRampLogs();
    engine->RampLog("Ramp Type = 0");
    engine->CloseRampLog();
    engine->RampLog("after the end");
    engine->OutlierLog("StepIdx = 3");
    const std::vector<std::string> ramp = logLines(folder(), "RampLog_");
    const std::vector<std::string> outlier = logLines(folder(), "OutlierLog_");
    EXPECT_EQ(ramp,
              (std::vector<std::string>{"===NEW RAMP 3/5/2012 2:07:09 PM===", "Ramp Type = 0"}));
    EXPECT_EQ(outlier, (std::vector<std::string>{"===NEW OUTLIER LOG 3/5/2012 2:07:09 PM===",
                                                 "StepIdx = 3"}));
}

TEST_F(RampSetupTest, ASecondRampStartsFromInitializesFlagsAndRebuildsEveryArray) {
    addSetpoint(50, "HexDC");
    addSetpoint(51, "OctDC1");
    prepare({.names = {"HexDC", "OctDC1"}, .masses = {100, 200, 300}, .end = 20});
    engine->InitOptimumArray(massList({100, 200, 300}));
    RampState& s = engine->state;
    s.g_bUserCancelled = true;
    s.g_bUserAccepted = true;
    s.g_bRampInProgress = true;
    s.lYArrayForGraph(3, 20).y = 99;

    prepare({.names = {"HexDC"}, .masses = {400}, .end = 4});
    engine->InitOptimumArray(massList({400}));
    EXPECT_FALSE(s.g_bUserCancelled);
    EXPECT_FALSE(s.g_bUserAccepted);
    EXPECT_FALSE(s.g_bRampInProgress);
    EXPECT_FALSE(s.GeoMeanActive);
    EXPECT_EQ(s.lYArrayForGraph.ubound(1), 0);
    EXPECT_EQ(s.lYArrayForGraph.ubound(2), 4);
    EXPECT_EQ(s.lYArrayForGraph(0, 4).y, 0);
    EXPECT_EQ(s.XYMaxArray.size(), 1u);
    EXPECT_EQ(s.g_dMassList, std::vector<double>{400});
    EXPECT_EQ(s.g_lSetpointIdx, std::vector<int32_t>{50});
}

} // namespace

#pragma GCC diagnostic pop
