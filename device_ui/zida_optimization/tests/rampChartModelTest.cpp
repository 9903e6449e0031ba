// The chart window's logic on a prepared ramp state: the click rule, drawn
// values and annotations, axis titles, the progress bar, the frame and the
// buttons by client type, and what the user's actions set.
#include "rampChartModel.h"
#include "rampTestSupport.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace PeakFeatureToOptimizeEnum;

class RampChartModelTest : public RampTest {
  protected:
    RampChartModelTest() {
        model.attach(&engine->state);
        model.setAbortAction([this] { engine->TriggerAbort(); });
        model.setListener([this](const RampChartModel&) { ++changes; });
        addSetpoint(77, "Lens1");
        addSetpoint(70, "Lens2");
    }
    void ramp(const Request& r, const std::vector<std::vector<int32_t>>& y = {}) {
        prepare(r);
        RampState& s = engine->state;
        for (size_t m = 0; m < y.size(); ++m)
            for (size_t k = 0; k < y[m].size(); ++k)
                s.lYArrayForGraph(static_cast<int64_t>(m), static_cast<int64_t>(k)).y = y[m][k];
        s.g_bRampInProgress = true;
        model.Show();
        model.ShowEmptyGraph(s.g_lNumParams, r.peakType);
    }
    RampChartModel model;
    int changes = 0;
};

TEST_F(RampChartModelTest, AClickSnapsToAPointOrAHalfPointInsideTheRamp) {
    ramp({.names = {"Lens1"}, .start = 0, .end = 10, .step = 2, .clientType = UIType::FULL_UI});
    const struct {
        double p;
        float x; // the x of the chosen point
    } cases[] = {{2.2, 2.0f}, {2.3, 3.0f}, {2.7, 3.0f}, {2.75, 3.0f}, {1.0, 0.0f}, {6.0, 10.0f}};
    for (const auto& c : cases) {
        model.OnGraphHotSpot(c.p, 123.456);
        EXPECT_EQ(model.GetCurrentOptimum().x, c.x) << c.p;
        EXPECT_EQ(model.GetCurrentOptimum().y, 123) << c.p;
    }
    EXPECT_EQ(model.snapshot().currentX, "10");
    EXPECT_TRUE(model.snapshot().acceptEnabled);
    model.OnGraphHotSpot(2.2, -7.6);
    EXPECT_EQ(model.GetCurrentOptimum().y, 8);
    for (const double outside : {0.9, 6.1}) {
        model.OnGraphHotSpot(outside, 500);
        EXPECT_EQ(model.GetCurrentOptimum().x, 2.0f) << outside;
    }
}

TEST_F(RampChartModelTest, ValuesAreDrawnWithTheirAnnotationsAndZeroAtOne) {
    ramp({.names = {"Lens1"}, .start = 0, .end = 2, .step = 1}, {{0, 40, 90}});
    model.UpdateGraph(2);
    const ChartSnapshot& v = model.snapshot();
    ASSERT_EQ(v.series.size(), 1u);
    EXPECT_EQ(v.series[0].y, (std::vector<double>{1, 40, 0}));
    ASSERT_EQ(v.annotations.size(), 2u);
    EXPECT_EQ(v.annotations[0].x, 1.0);
    EXPECT_EQ(v.annotations[0].y, 0.0);
    EXPECT_EQ(v.annotations[0].text, "0");
    EXPECT_EQ(v.annotations[1].text, "40");
    EXPECT_EQ(v.message, "In progress");
    EXPECT_EQ(v.pointLabels, (std::vector<std::string>{"0.000", "1.000", "2.000"}));
    EXPECT_EQ(v.series[0].label, "500.0000");
    EXPECT_EQ(v.series[0].axisTitle, "Height");
    model.UpdateGraph(3); // a later call replaces the annotations
    EXPECT_EQ(model.snapshot().annotations.size(), 3u);
    engine->state.g_bValueClipped = true;
    model.UpdateGraph(3);
    EXPECT_EQ(model.snapshot().message, kClippedMessage);
    engine->state.g_bValueClipped = false;
    engine->state.g_bRampInProgress = false;
    model.UpdateGraph(3);
    EXPECT_EQ(model.snapshot().message, "Done");
}

TEST_F(RampChartModelTest, TheAxisTitlesFollowTheSetpointTheGroupAndTheKindOfRamp) {
    struct Case {
        const char* what;
        std::string label, units;
        Request request;
        std::string xTitle;
        std::vector<std::string> axisTitles;
    };
    const Case cases[] = {
        {"label before the colon, units",
         "Lens 1: entrance",
         "V",
         {.names = {"Lens1"}},
         "Lens 1  ( V )",
         {"Height"}},
        {"no units", "Lens 1", "", {.names = {"Lens1"}, .peakType = Area}, "Lens 1", {"Area"}},
        {"a group",
         "Lens 1",
         "V",
         {.names = {"Lens1", "Lens2"}, .title = "Quad Offset"},
         "Quad Offset",
         {"Height"}},
        {"several masses",
         "Lens 1",
         "V",
         {.names = {"Lens1"}, .masses = {118.0863, 322.0481}},
         "Lens 1  ( V )",
         {"118.0863", "322.0481", "Geo. Mean"}},
        {"height times resolution",
         "Lens 1",
         "V",
         {.names = {"Lens1"}, .peakType = ResxHeight},
         "Lens 1  ( V )",
         {"(Ht * res) /1000", "Height", "Resolution"}},
        {"baseline",
         "Lens 1",
         "V",
         {.names = {"Lens1"}, .peakType = baseLine, .masses = {}},
         "Lens 1  ( V )",
         {"Baseline"}},
    };
    for (const Case& c : cases) {
        instrument->setpoints[77].label = c.label;
        instrument->setpoints[77].units = c.units;
        ramp(c.request);
        const ChartSnapshot& v = model.snapshot();
        EXPECT_EQ(v.xAxisTitle, c.xTitle) << c.what;
        std::vector<std::string> titles;
        for (const RampChartSeries& s : v.series)
            titles.push_back(s.axisTitle);
        EXPECT_EQ(titles, c.axisTitles) << c.what;
    }
    EXPECT_EQ(model.snapshot().series[0].label, ""); // a baseline names no mass
}

TEST_F(RampChartModelTest, TheProgressBarGrowsToSixteenCyclesAtFifteenAndIsFullAfterTheRamp) {
    ramp({.names = {"Lens1"}});
    EXPECT_FALSE(model.statusTimerEnabled());
    model.StartProgressBarTicking();
    EXPECT_TRUE(model.statusTimerEnabled());
    EXPECT_EQ(model.statusTimerInterval(), 1000u);
    std::vector<size_t> lengths;
    for (int tick = 0; tick < 34; ++tick) {
        model.TickStatus();
        lengths.push_back(model.snapshot().status.size());
    }
    EXPECT_EQ(lengths[15], 16u);
    EXPECT_EQ(lengths[16], 0u);
    EXPECT_EQ(*std::max_element(lengths.begin() + 17, lengths.end()), 15u);
    EXPECT_EQ(lengths[31], 15u);
    EXPECT_EQ(lengths[32], 0u);
    EXPECT_EQ(lengths[33], 1u);
    engine->state.g_bRampInProgress = false;
    model.UpdateGraphSettings();
    EXPECT_EQ(model.snapshot().status, std::string(49, '|'));
    EXPECT_FALSE(model.statusTimerEnabled());
    EXPECT_FALSE(model.snapshot().running);
}

TEST_F(RampChartModelTest, APartialUiChartHidesTheFrameAndNeverEnablesAccept) {
    ramp({.names = {"Lens1"}, .clientType = UIType::PARTIAL_UI});
    EXPECT_FALSE(model.snapshot().acceptedFrameVisible);
    model.OnGraphHotSpot(2.0, 10);
    EXPECT_FALSE(model.snapshot().acceptEnabled);
    ramp({.names = {"Lens1"}, .clientType = UIType::FULL_UI});
    EXPECT_TRUE(model.snapshot().acceptedFrameVisible);
}

TEST_F(RampChartModelTest, AcceptAcceptsAbortAndClosingCancel) {
    ramp({.names = {"Lens1"}, .clientType = UIType::FULL_UI});
    model.OnAccept();
    EXPECT_TRUE(engine->state.g_bUserAccepted);
    EXPECT_FALSE(engine->state.g_bUserCancelled);
    model.OnAbort();
    EXPECT_TRUE(engine->state.g_bUserCancelled);
    EXPECT_EQ(abortFlag(), "1");

    writePreferences({});
    ramp({.names = {"Lens1"}, .clientType = UIType::FULL_UI});
    EXPECT_FALSE(engine->state.g_bUserCancelled); // the set-up cleared it
    const int before = changes;
    model.OnClose();
    EXPECT_TRUE(engine->state.g_bUserCancelled);
    EXPECT_FALSE(model.Visible());
    EXPECT_GT(changes, before);
    EXPECT_EQ(abortFlag(), "0");
    // A closed window is loaded afresh: no choice, no bar, no timers.
    model.ArmEndTimer(50);
    EXPECT_TRUE(model.endTimerEnabled());
    EXPECT_EQ(model.GetCurrentOptimum().x, 0.0f);
    EXPECT_TRUE(model.TickEnd());
    EXPECT_FALSE(model.TickEnd());
}

} // namespace

#pragma GCC diagnostic pop
