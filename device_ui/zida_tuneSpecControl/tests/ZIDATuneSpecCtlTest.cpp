// The tune spectrum display control over recording plots: the calls it makes
// on its plots and their order, its layouts on the form's container model,
// its member state and the traces and message boxes of its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tuneSpecTestSupport.h"

namespace {

using Calls = std::vector<std::string>;

// The calls on one plot, in order.
Calls callsOf(const Calls& all, const std::string& plot) {
    Calls out;
    for (const std::string& call : all)
        if (call.rfind(plot + ".", 0) == 0)
            out.push_back(call.substr(plot.size() + 1));
    return out;
}

size_t count(const Calls& all, const std::string& call) {
    return static_cast<size_t>(std::count(all.begin(), all.end(), call));
}

bool contains(const Calls& all, const std::string& call) {
    return count(all, call) > 0;
}

const Calls kOptionSet = {"SetDisplayOption(0,False)", "SetDisplayOption(2,True)",
                          "SetDisplayOption(3,True)",  "SetDisplayOption(1,True)",
                          "SetDisplayOption(4,False)", "SetDisplayOption(5,False)"};

TEST_F(TuneSpecControlTest, InitSetsUpTheSmallPlotsDisabledAndConnectsTheFullPlot) {
    initialise();
    Calls expected;
    for (int n = 0; n < kSmallPlots; ++n) {
        const std::string p = "specPlot(" + std::to_string(n) + ").";
        expected.insert(expected.end(), {p + "ThreeValueSetting(0,3,0)", p + "OneValueSetting(1)",
                                         p + "TwoValueSetting(0,1)",
                                         p + "put_DisplayStyle(" + (n == 2 ? "4" : "2") + ")",
                                         p + "put_Enabled(False)"});
    }
    expected.insert(expected.end(),
                    {"specPlotFull.Connect(sbs)", "specPlotFull.ThreeValueSetting(0,3,0)",
                     "specPlotFull.OneValueSetting(1)", "specPlotFull.TwoValueSetting(0,1)",
                     "specPlotFull.put_DisplayStyle(4)", "specPlotFull.put_Enabled(True)",
                     "specPlotFull.SetXRange(-1,-1)"});
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(plots->full->connected, service());
    EXPECT_EQ(printed(),
              (Calls{"Init: obtained VantrelControl object", "Init: Set full plot done"}));
    EXPECT_EQ(entries(), (Calls{"1 Init"}));
    EXPECT_EQ(control->activeMasses(), 0);
}

TEST_F(TuneSpecControlTest, AFailureInInitSkipsTheRestTracesAndShowsTheError) {
    fail("specPlot(3).put_DisplayStyle", VbError(5, "style refused"));
    initialise();
    EXPECT_EQ(calls().back(), "specPlot(3).put_DisplayStyle(2)!");
    EXPECT_TRUE(callsOf(calls(), "specPlotFull").empty());
    EXPECT_EQ(printed(), (Calls{"Init: Error : style refused"}));
    ASSERT_EQ(prompts.count(), 1u);
    const PromptRequest box = prompts.requests()[0];
    EXPECT_EQ(box.text, "Initialization error style refused");
    EXPECT_EQ(box.caption, "Tune SpecControl");
    EXPECT_EQ(box.icon, PromptIcon::Error);
}

// Termination disables and disconnects each bound small plot, then
// disconnects the full plot, whatever fails on the way.
TEST_F(TuneSpecControlTest, TerminationReachesEveryBoundPlotWhateverFails) {
    struct Case {
        const char* name;
        bool bound;
        std::vector<std::string> failing;
        Calls expected;
    };
    Calls allBound;
    for (int n = 0; n < kSmallPlots; ++n) {
        const std::string p = "specPlot(" + std::to_string(n) + ").";
        allBound.push_back(p + "put_Enabled(False)" + (n == 1 ? "!" : ""));
        allBound.push_back(p + "Disconnect()" + (n == 1 || n == 4 ? "!" : ""));
    }
    allBound.push_back("specPlotFull.Disconnect()!");
    const std::vector<Case> cases = {
        {"unbound", false, {}, {"specPlotFull.Disconnect()"}},
        {"unbound, failing", false, {"Disconnect"}, {"specPlotFull.Disconnect()!"}},
        {"bound, failing",
         true,
         {"specPlot(1).put_Enabled", "specPlot(1).Disconnect", "specPlot(4).Disconnect",
          "specPlotFull.Disconnect"},
         allBound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedControl<ZIDATuneSpecCtl> owner;
        RecordingPlots& recording = owner.recording;
        if (c.bound) {
            ASSERT_EQ(owner->PrepareSpecCtlForAutotune(), S_OK);
        }
        for (const std::string& op : c.failing)
            recording.log.failures[op] = VbError(5, "gone");
        recording.log.clear();
        owner.control.reset();
        EXPECT_EQ(recording.log.calls, c.expected);
    }
}

// The form's container properties, as one text to compare.
std::string layoutOf(const TuneSpecForm& f) {
    std::ostringstream out;
    out.precision(9);
    const auto pane = [&](const char* name, const FormPane& p) {
        out << name << (p.visible ? " shown " : " hidden ") << p.width << "x" << p.height << "\n";
    };
    pane("row1", f.vsElasticSpecRow1);
    pane("row2", f.vsElasticSpecRow2);
    for (int n = 0; n < kSmallPlots; ++n)
        pane(("plot" + std::to_string(n)).c_str(), f.specPlot[static_cast<size_t>(n)]);
    return out.str();
}

// W and H whose thirds are not the same in 32-bit and 64-bit float.
constexpr float kW = 11056.0f;
constexpr float kH = 5761.0f;

TEST_F(TuneSpecControlTest, EveryLayoutSetsItsSizesAndVisibilityIn32BitFloat) {
    ASSERT_NE(static_cast<double>(kW / 3.0f), static_cast<double>(kW) / 3.0);
    ASSERT_NE(static_cast<double>(kH / 3.0f), static_cast<double>(kH) / 3.0);
    const float w2 = kW / 2.0f, w3 = kW / 3.0f, h2 = kH / 2.0f;
    struct Case {
        int32_t mode;
        int16_t masses;
        // Edits of the designed form the layout makes.
        std::function<void(TuneSpecForm&)> expected;
    };
    const std::vector<Case> cases = {
        {SINGLE_DISP_WITH_INFO, 1,
         [&](TuneSpecForm& f) {
             f.specPlot[0].visible = f.specPlot[1].visible = false;
             f.vsElasticSpecRow1.height = kH;
             f.specPlot[3].height = 0;
             f.specPlot[1].width = f.specPlot[0].width = 0;
             f.specPlot[2].width = kW;
             f.vsElasticSpecRow2.visible = false;
         }},
        {SINGLE_DISP_WITHOUT_INFO, 1,
         [&](TuneSpecForm& f) {
             f.specPlot[1].visible = f.specPlot[2].visible = false;
             f.vsElasticSpecRow1.height = kH;
             f.specPlot[3].height = 0;
             f.specPlot[2].width = 0;
             f.specPlot[0].width = kW;
             f.vsElasticSpecRow2.visible = false;
         }},
        {MULTI_DISP, 1,
         [&](TuneSpecForm& f) {
             f.specPlot[2].width = 0;
             f.specPlot[0].width = kW;
             f.vsElasticSpecRow1.height = kH;
             f.vsElasticSpecRow2.visible = false;
         }},
        {MULTI_DISP, 2,
         [&](TuneSpecForm& f) {
             f.specPlot[2].visible = false;
             f.specPlot[2].width = 0;
             f.specPlot[0].width = f.specPlot[1].width = w2;
             f.vsElasticSpecRow1.height = kH;
             f.vsElasticSpecRow2.visible = false;
         }},
        {MULTI_DISP, 3,
         [&](TuneSpecForm& f) {
             f.specPlot[0].width = f.specPlot[2].width = w3;
             f.vsElasticSpecRow1.height = kH;
             f.vsElasticSpecRow2.visible = false;
         }},
        {MULTI_DISP, 4,
         [&](TuneSpecForm& f) {
             f.specPlot[2].visible = f.specPlot[5].visible = false;
             f.vsElasticSpecRow1.height = f.vsElasticSpecRow2.height = h2;
             f.specPlot[3].height = h2;
             f.specPlot[2].width = f.specPlot[5].width = 0;
             f.specPlot[0].width = f.specPlot[3].width = w2;
         }},
        {MULTI_DISP, 5,
         [&](TuneSpecForm& f) {
             f.vsElasticSpecRow1.height = f.vsElasticSpecRow2.height = h2;
             f.specPlot[3].height = h2;
             f.specPlot[0].width = f.specPlot[2].width = w3;
             f.specPlot[3].width = f.specPlot[5].width = w3;
         }},
        {MULTI_DISP, 6,
         [&](TuneSpecForm& f) {
             f.vsElasticSpecRow1.height = f.vsElasticSpecRow2.height = h2;
             f.specPlot[3].height = h2;
             f.specPlot[0].width = f.specPlot[2].width = w3;
             f.specPlot[3].width = f.specPlot[5].width = w3;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.masses));
        RecordedControl<ZIDATuneSpecCtl> owner;
        ASSERT_EQ(owner->Init(service()), S_OK);
        owner->form().vsElasticSpec.width = kW;
        owner->form().vsElasticSpec.height = kH;
        TuneSpecForm expected = owner->form();
        c.expected(expected);
        const std::vector<float> masses(static_cast<size_t>(c.masses), 500.0f);
        ASSERT_EQ(owner->SetSpecDisplay(c.mode, false, c.masses, masses, masses), S_OK);
        EXPECT_EQ(layoutOf(owner->form()), layoutOf(expected));
        EXPECT_EQ(owner->activeMasses(), c.masses);
    }
}

TEST_F(TuneSpecControlTest, OneMassAfterOneMassChangesNothingWhateverModeAndAttachment) {
    for (int32_t mode : {SINGLE_DISP_WITH_INFO, SINGLE_DISP_WITHOUT_INFO, MULTI_DISP}) {
        for (bool attach : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (attach ? " attached" : ""));
            RecordedControl<ZIDATuneSpecCtl> owner;
            RecordingPlots& recording = owner.recording;
            ASSERT_EQ(owner->Init(service()), S_OK);
            ASSERT_EQ(owner->SetSpecDisplay(SINGLE_DISP_WITH_INFO, true, 1, {0}, {0}), S_OK);
            const std::string before = layoutOf(owner->form());
            recording.log.clear();
            ASSERT_EQ(owner->SetSpecDisplay(mode, attach, 1, {0}, {0}), S_OK);
            EXPECT_TRUE(recording.log.calls.empty());
            EXPECT_EQ(layoutOf(owner->form()), before);
            EXPECT_EQ(owner->activeMasses(), 1);
        }
    }
}

TEST_F(TuneSpecControlTest, TheSameCountInAnotherModeClearsReattributesAndKeepsTheLayout) {
    initialise();
    ASSERT_EQ(display(MULTI_DISP, false, 2, {100, 200}, {2, 2}), S_OK);
    const std::string layout = layoutOf(control->form());
    calls().clear();
    ASSERT_EQ(display(SINGLE_DISP_WITHOUT_INFO, false, 2, {100, 200}, {2, 2}), S_OK);
    Calls expected;
    for (int n = 0; n < kSmallPlots; ++n)
        expected.push_back("specPlot(" + std::to_string(n) + ").ThreeValueSetting(0,3,1)");
    expected.push_back("specPlot(2).put_Enabled(False)");
    for (const std::string& option : kOptionSet)
        expected.push_back("specPlot(0)." + option);
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(layoutOf(control->form()), layout);
    EXPECT_EQ(control->activeMasses(), 2);
}

TEST_F(TuneSpecControlTest, SingleDisplayConnectsPlotTwoOnceAndMultipleDisplayFreezesIt) {
    initialise();
    calls().clear();
    ASSERT_EQ(display(SINGLE_DISP_WITH_INFO, true, 1, {0}, {0}), S_OK);
    Calls single = {"put_Enabled(True)", "Connect(sbs)", "SetXRange(-1,-1)"};
    for (std::string option : kOptionSet)
        single.push_back(option == "SetDisplayOption(4,False)" ? "SetDisplayOption(4,True)"
                                                               : option);
    Calls plot2 = callsOf(calls(), "specPlot(2)");
    EXPECT_EQ(Calls(plot2.begin() + 1, plot2.end()), single); // after the clear
    EXPECT_TRUE(control->singlePlotAttached());
    EXPECT_EQ(control->activeMasses(), 1);
    EXPECT_TRUE(control->form().specPlot[2].visible);
    EXPECT_FALSE(control->form().vsElasticSpecRow2.visible);

    calls().clear();
    ASSERT_EQ(display(MULTI_DISP, false, 2, {0, 0}, {0, 0}), S_OK);
    EXPECT_EQ(callsOf(calls(), "specPlot(2)"),
              (Calls{"ThreeValueSetting(0,3,1)", "put_Enabled(False)", "Freeze()",
                     "put_Enabled(False)"}));
    EXPECT_FALSE(contains(calls(), "specPlot(2).Disconnect()"));

    calls().clear();
    ASSERT_EQ(display(SINGLE_DISP_WITH_INFO, true, 1, {0}, {0}), S_OK);
    plot2 = callsOf(calls(), "specPlot(2)");
    EXPECT_EQ(count(plot2, "Unfreeze()"), 1u);
    EXPECT_EQ(count(plot2, "Connect(sbs)"), 0u);
}

TEST_F(TuneSpecControlTest, FourMassesGoToPlotsZeroOneThreeAndFourAndTheTurnFollows) {
    initialise();
    calls().clear();
    ASSERT_EQ(display(MULTI_DISP, true, 4, {100, 200, 300, 400}, {2, 4, 6, 8}), S_OK);
    const std::vector<std::pair<int, std::string>> shown = {{0, "SetXRange(99,101)"},
                                                            {1, "SetXRange(198,202)"},
                                                            {3, "SetXRange(297,303)"},
                                                            {4, "SetXRange(396,404)"}};
    for (const auto& [n, range] : shown) {
        SCOPED_TRACE(n);
        Calls expected = {"ThreeValueSetting(0,3,1)", "put_Enabled(False)", "Connect(sbs)",
                          "put_Enabled(True)", range};
        expected.insert(expected.end(), kOptionSet.begin(), kOptionSet.end());
        EXPECT_EQ(callsOf(calls(), "specPlot(" + std::to_string(n) + ")"), expected);
    }
    for (int n : {2, 5})
        EXPECT_FALSE(contains(calls(), "specPlot(" + std::to_string(n) + ").Connect(sbs)"));
    const Calls lines = printed();
    const auto at = std::find(lines.begin(), lines.end(), "SetSBSAttributes: Index = 4 Mass = 400");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(Calls(at + 1, at + 4),
              (Calls{"SetSBSAttributes: window Index = 4", "SetSBSAttributes: MinX = 396",
                     "SetSBSAttributes: MaxX = 404"}));

    calls().clear();
    std::vector<int32_t> visited;
    for (int i = 0; i < 5; ++i) {
        visited.push_back(control->currentGraphForDisplay());
        ASSERT_EQ(control->UnFreezeNext(), S_OK);
        EXPECT_EQ(control->lastUnfrozenGraph(), visited.back());
    }
    EXPECT_EQ(visited, (std::vector<int32_t>{0, 1, 3, 4, 0}));
    EXPECT_EQ(calls(),
              (Calls{"specPlot(0).Unfreeze()", "specPlot(1).Unfreeze()", "specPlot(3).Unfreeze()",
                     "specPlot(4).Unfreeze()", "specPlot(0).Unfreeze()"}));
    ASSERT_EQ(control->FreezeCurrent(), S_OK);
    EXPECT_EQ(calls().back(), "specPlot(0).Freeze()");
}

TEST_F(TuneSpecControlTest, FiveMassesEnablePlotFiveWithoutARange) {
    for (bool attach : {false, true}) {
        SCOPED_TRACE(attach);
        calls().clear();
        RecordedControl<ZIDATuneSpecCtl> owner;
        RecordingPlots& recording = owner.recording;
        ASSERT_EQ(owner->Init(service()), S_OK);
        recording.log.clear();
        ASSERT_EQ(owner->SetSpecDisplay(MULTI_DISP, attach, 5, {1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}),
                  S_OK);
        Calls expected = {"ThreeValueSetting(0,3,1)", "put_Enabled(False)"};
        if (attach)
            expected.push_back("Connect(sbs)");
        expected.push_back("put_Enabled(True)");
        expected.insert(expected.end(), kOptionSet.begin(), kOptionSet.end());
        EXPECT_EQ(callsOf(recording.log.calls, "specPlot(5)"), expected);
        EXPECT_TRUE(contains(recording.log.calls, "specPlot(4).SetXRange(4.5,5.5)"));
        for (const FormPlot& p : owner->form().specPlot)
            EXPECT_TRUE(p.visible);
    }
}

TEST_F(TuneSpecControlTest, ZeroOrSevenMassesDisableAllSixAndKeepTheLayout) {
    for (int16_t masses : {int16_t(0), int16_t(7)}) {
        SCOPED_TRACE(masses);
        RecordedControl<ZIDATuneSpecCtl> owner;
        RecordingPlots& recording = owner.recording;
        ASSERT_EQ(owner->Init(service()), S_OK);
        ASSERT_EQ(owner->SetSpecDisplay(MULTI_DISP, true, 2, {100, 200}, {1, 1}), S_OK);
        const std::string layout = layoutOf(owner->form());
        recording.log.clear();
        const std::vector<float> values(static_cast<size_t>(masses), 300.0f);
        ASSERT_EQ(owner->SetSpecDisplay(MULTI_DISP, true, masses, values, values), S_OK);
        for (int n = 0; n < kSmallPlots; ++n) {
            const Calls plot = callsOf(recording.log.calls, "specPlot(" + std::to_string(n) + ")");
            EXPECT_EQ(plot.back(), "put_Enabled(False)") << n;
            EXPECT_FALSE(contains(plot, "Connect(sbs)")) << n;
        }
        EXPECT_EQ(owner->activeMasses(), masses);
        EXPECT_EQ(layoutOf(owner->form()), layout);
    }
}

TEST_F(TuneSpecControlTest, WindowsAreTracedAndSetIn32BitFloat) {
    initialise();
    calls().clear();
    // 922.0098 - 0.35 in 32-bit float is 921.6599 in its text form; the
    // same sum in 64-bit float would show further digits.
    ASSERT_EQ(display(MULTI_DISP, false, 2, {922.0098f, 121.0509f}, {0.7f, 0.0f}), S_OK);
    const float min0 = 922.0098f - 0.7f / 2.0f, max0 = 0.7f / 2.0f + 922.0098f;
    EXPECT_TRUE(contains(
        calls(), "specPlot(0).SetXRange(" + [&] {
            std::ostringstream o;
            o.precision(9);
            o << static_cast<double>(min0) << "," << static_cast<double>(max0);
            return o.str();
        }() + ")"));
    // A window of 0: from the mass to the mass.
    const double mass1 = static_cast<double>(121.0509f);
    std::ostringstream range1;
    range1.precision(9);
    range1 << "specPlot(1).SetXRange(" << mass1 << "," << mass1 << ")";
    EXPECT_TRUE(contains(calls(), range1.str()));
    const Calls lines = printed();
    for (const char* line :
         {"SetSBSAttributes: Freeze All - unfreeze 0,1", "SetSBSAttributes: MinX = 921.6599",
          "SetSBSAttributes: MaxX = 922.3598", "SetSBSAttributes: MinX = 121.0509",
          "SetSBSAttributes: MaxX = 121.0509", "SetSpecDisplay: No Of Masses passed in=2",
          "SetSpecDisplay: 1"})
        EXPECT_TRUE(contains(lines, line)) << line;
}

TEST_F(TuneSpecControlTest, MassArraysShorterThanTheCountSetUpThePlotsOfTheElementsPresent) {
    initialise();
    calls().clear();
    ASSERT_EQ(display(MULTI_DISP, true, 3, {100, 200}, {2, 2}), S_OK);
    for (int n : {0, 1}) {
        const Calls plot = callsOf(calls(), "specPlot(" + std::to_string(n) + ")");
        EXPECT_EQ(plot.back(), "SetDisplayOption(5,False)") << n;
    }
    EXPECT_EQ(callsOf(calls(), "specPlot(2)"),
              (Calls{"ThreeValueSetting(0,3,1)", "put_Enabled(False)", "put_Enabled(False)",
                     "Connect(sbs)", "put_Enabled(True)"}));
    EXPECT_TRUE(contains(printed(), "SetSBSAttributes: Error : Subscript out of range"));
    EXPECT_EQ(control->activeMasses(), 3);
    EXPECT_EQ(control->form().specPlot[0].width, control->form().vsElasticSpec.width / 3.0f);
}

TEST_F(TuneSpecControlTest, MoreMassesThanAnEmptyArrayFailBeforeAnythingChanges) {
    initialise();
    calls().clear();
    const std::string layout = layoutOf(control->form());
    const HRESULT hr = display(MULTI_DISP, true, 2, {}, {});
    EXPECT_EQ(errorOf(hr).number(), kVbErrorSubscriptOutOfRange);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(layoutOf(control->form()), layout);
    EXPECT_EQ(control->activeMasses(), 0);
}

TEST_F(TuneSpecControlTest, ClearAllClearsEachPlotAndReportsAFailureWithoutStopping) {
    initialise();
    fail("specPlot(1).ThreeValueSetting", VbError(5, "busy"));
    calls().clear();
    ASSERT_EQ(control->ClearAll(), S_OK);
    EXPECT_EQ(calls().size(), 6u);
    EXPECT_EQ(calls()[5], "specPlot(5).ThreeValueSetting(0,3,1)");
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0], "Error in ClearAll() - busy");
    EXPECT_EQ(prompts.requests()[0].caption, "Tune SpecControl");
}

TEST_F(TuneSpecControlTest, FreezingAllVisiblePlotsResumesAfterEachFailure) {
    initialise();
    fail("specPlot(2).Freeze", VbError(5, "stuck"));
    calls().clear();
    ASSERT_EQ(control->FreezeAllVisiblePlots(), S_OK);
    EXPECT_EQ(calls().size(), 7u);
    EXPECT_EQ(calls().back(), "specPlotFull.Freeze()");
    EXPECT_TRUE(
        contains(printed(), "FreezeAllVisiblePlots: Error: stuck; clearing error and resuming..."));
    calls().clear();
    ASSERT_EQ(control->UnfreezeAllVisiblePlots(), S_OK);
    EXPECT_EQ(calls().size(), 7u);
    ASSERT_EQ(control->TriggerResize(), S_OK);
    EXPECT_EQ(calls()[7], "specPlotFull.Redraw(0,0)");
    EXPECT_EQ(calls().back(), "specPlot(5).Redraw(0,0)");
}

// Before Init nothing is bound: what each member does then.
TEST_F(TuneSpecControlTest, BeforeInitTheMembersThatNeedBoundPlotsFailOrTrace) {
    const VbError notSet(91, "Object variable or With block variable not set");
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        bool fails;
        Calls expected;
        std::vector<std::string> traced;
    };
    Calls visible;
    for (int n = 0; n < kSmallPlots; ++n)
        visible.push_back("FreezeAllVisiblePlots: Error: " + notSet.description() +
                          "; clearing error and resuming...");
    const std::vector<Case> cases = {
        {"TriggerResize", [&] { return control->TriggerResize(); }, true, {}, {}},
        {"DisableAllPlots", [&] { return control->DisableAllPlots(); }, true, {}, {}},
        {"EnableAllPlots", [&] { return control->EnableAllPlots(); }, true, {}, {}},
        {"FreezeAllVisiblePlots",
         [&] { return control->FreezeAllVisiblePlots(); },
         false,
         {"specPlotFull.Freeze()"},
         visible},
        {"ClearAll",
         [&] { return control->ClearAll(); },
         false,
         {},
         {"ClearAll: SignalBufferService is empty (nothing)"}},
        {"FreezeCurrent",
         [&] { return control->FreezeCurrent(); },
         false,
         {"specPlot(0).Freeze()"},
         {}},
        {"FreezeAll",
         [&] { return control->FreezeAll(); },
         false,
         {"specPlot(0).Freeze()", "specPlot(1).Freeze()", "specPlot(2).Freeze()",
          "specPlot(3).Freeze()", "specPlot(4).Freeze()", "specPlot(5).Freeze()"},
         {}},
        {"ResetSpecDisplay", [&] { return control->ResetSpecDisplay(); }, false, {}, {}},
        {"SetSpecDisplay",
         [&] {
             return display(MULTI_DISP, true, 2, {1, 2}, {1, 1});
         },
         false,
         {},
         {"SetSBSAttributes: Error : " + notSet.description()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls().clear();
        const size_t tracedBefore = printed().size();
        const HRESULT hr = c.call();
        if (c.fails)
            EXPECT_EQ(errorOf(hr), notSet);
        else
            EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(calls(), c.expected);
        const Calls lines = printed();
        for (const std::string& line : c.traced)
            EXPECT_TRUE(std::find(lines.begin() + static_cast<long>(tracedBefore), lines.end(),
                                  line) != lines.end())
                << line;
    }
    // The layout was still made.
    EXPECT_EQ(control->activeMasses(), 2);
    EXPECT_FALSE(control->form().specPlot[2].visible);
}

TEST_F(TuneSpecControlTest, ResetSpecDisplayRestartsTheTurnAtPlotZeroOnly) {
    initialise();
    ASSERT_EQ(display(MULTI_DISP, false, 3, {1, 2, 3}, {1, 1, 1}), S_OK);
    ASSERT_EQ(control->UnFreezeNext(), S_OK);
    ASSERT_EQ(control->UnFreezeNext(), S_OK);
    ASSERT_EQ(control->currentGraphForDisplay(), 2);
    calls().clear();
    const std::string layout = layoutOf(control->form());
    ASSERT_EQ(control->ResetSpecDisplay(), S_OK);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(control->lastUnfrozenGraph(), 1);
    EXPECT_EQ(layoutOf(control->form()), layout);
    ASSERT_EQ(control->UnFreezeNext(), S_OK);
    EXPECT_EQ(calls(), (Calls{"specPlot(0).Unfreeze()"}));
}

// Without a layout there is no divisor: the plot is unfrozen, the turn keeps
// its increased count and the error is traced; past the last plot the
// unfreeze itself fails with the same trace form.
TEST_F(TuneSpecControlTest, UnFreezeNextWithoutALayoutTracesTheDivisionByZero) {
    for (int i = 0; i < kSmallPlots; ++i)
        ASSERT_EQ(control->UnFreezeNext(), S_OK);
    EXPECT_EQ(control->currentGraphForDisplay(), kSmallPlots);
    EXPECT_EQ(control->lastUnfrozenGraph(), kSmallPlots - 1);
    EXPECT_EQ(calls().size(), static_cast<size_t>(kSmallPlots));
    EXPECT_EQ(count(printed(), "UnFreezeNext: Error : Division by zero"),
              static_cast<size_t>(kSmallPlots));
    ASSERT_EQ(control->UnFreezeNext(), S_OK);
    EXPECT_EQ(calls().size(), static_cast<size_t>(kSmallPlots));
    EXPECT_TRUE(
        contains(printed(), "UnFreezeNext: Error : Control array element '6' doesn't exist"));
    EXPECT_EQ(control->currentGraphForDisplay(), kSmallPlots);
}

TEST_F(TuneSpecControlTest, ResizeWithTheLowerRowHiddenGivesTheUpperRowTheFullHeight) {
    TuneSpecForm& f = control->form();
    f.vsElasticSpec.height = 4000;
    f.Resize();
    EXPECT_EQ(f.vsElasticSpecRow1.height, 2850.0f);
    f.vsElasticSpecRow2.visible = false;
    f.Resize();
    EXPECT_EQ(f.vsElasticSpecRow1.height, 4000.0f);
}

TEST_F(TuneSpecControlTest, DisableAndEnableReachTheSixBoundPlotsThenTheFullPlot) {
    initialise();
    calls().clear();
    ASSERT_EQ(control->DisableAllPlots(), S_OK);
    ASSERT_EQ(control->EnableAllPlots(), S_OK);
    ASSERT_EQ(calls().size(), 14u);
    EXPECT_EQ(calls()[6], "specPlotFull.put_Enabled(False)");
    EXPECT_EQ(calls()[13], "specPlotFull.put_Enabled(True)");
    fail("specPlot(3).put_Enabled", VbError(5, "no"));
    calls().clear();
    EXPECT_EQ(errorOf(control->EnableAllPlots()).description(), "no");
    EXPECT_EQ(calls().size(), 4u);
}

} // namespace
