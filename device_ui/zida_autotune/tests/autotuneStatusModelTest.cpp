// The status window's model: panes by mode, the shown flag, captions and
// visibility by instrument, each start and end code to its box, the codes
// that change nothing, 103-108 by mode and the spectrum feed flag.
#include <gtest/gtest.h>

#include "comObject.h"
#include "status/autotuneStatusModel.h"
#include "vbcompat.h"

namespace autotuneStatusModelTest {

namespace {

class RecordingFeed final : public AutotuneSpectrumFeed {
  public:
    void attach(IUnknown* service, double topMz) override {
        calls.push_back((service ? "attach" : "attach(null)") +
                        (topMz > 0.0 ? " to " + std::to_string(static_cast<int>(topMz)) : ""));
    }
    void detach() override { calls.push_back("detach"); }
    std::vector<std::string> calls;
};

// Something to attach the feed to.
class SomeService : public ComObjectRoot, public IUnknown {
  public:
    using Interfaces = ComInterfaces<ComInterface<IUnknown>>;
};

StatusWindowInstrument qtof() {
    return {};
}

std::vector<std::string> visiblePanes(const AutotuneStatusModel& m) {
    std::vector<std::string> out;
    for (const auto& [name, visible] : m.panes())
        if (visible)
            out.push_back(name);
    return out;
}

} // namespace

TEST(AutotuneStatusModelTest, ThePaneFollowsTheModeAndNothingIsTouchedWithoutAUserInterface) {
    struct Case {
        int32_t mode;
        std::vector<std::string> panes;
    };
    for (const Case& c : {Case{0, {"FullAutotuneStatus"}}, Case{1, {"StdAutotuneStatus"}},
                          Case{2, {"QuicktuneStatus"}}, Case{3, {}}, Case{8, {"SetDetGainStatus"}},
                          Case{12, {"PS_StdAutotuneStatus"}}, Case{14, {}}}) {
        AutotuneStatusModel m(qtof());
        m.put_m_RequestedAutotuneMode(c.mode);
        m.ShowAppropriateAutotuneStatusPane(true);
        EXPECT_EQ(visiblePanes(m), c.panes) << c.mode;
        EXPECT_TRUE(m.windowShown());
    }
    AutotuneStatusModel m(qtof());
    int changes = 0;
    m.setObserver([&](const std::vector<std::string>&) { ++changes; });
    m.put_m_RequestedAutotuneMode(1);
    m.ShowAppropriateAutotuneStatusPane(false);
    EXPECT_TRUE(visiblePanes(m).empty());
    EXPECT_FALSE(m.windowShown());
    EXPECT_EQ(changes, 0);
    // Later calls show the follow-up's pane alone.
    m.put_m_RequestedAutotuneMode(0);
    m.ShowAppropriateAutotuneStatusPane(true);
    m.put_m_RequestedAutotuneMode(1);
    m.ShowAppropriateAutotuneStatusPane(true);
    EXPECT_EQ(visiblePanes(m), std::vector<std::string>{"StdAutotuneStatus"});
}

TEST(AutotuneStatusModelTest, CaptionsAndVisibilityByInstrument) {
    const AutotuneStatusModel q(qtof());
    for (const char* name : {"Check68", "Check69", "Check62", "Check63"})
        EXPECT_TRUE(q.box(name).visible) << name;
    for (const char* name : {"Check29", "Check5", "Check53", "Check54", "Check55", "Check40"})
        EXPECT_FALSE(q.box(name).visible) << name;
    EXPECT_TRUE(q.box("Check25").visible);

    StatusWindowInstrument tof;
    tof.tof = true;
    const AutotuneStatusModel t(tof);
    EXPECT_TRUE(t.box("Check29").visible);
    EXPECT_TRUE(t.box("Check5").visible);
    EXPECT_EQ(t.box("Check5").caption, "Ramp OctDC2");
    EXPECT_FALSE(t.box("Check63").visible);
    EXPECT_FALSE(t.box("Check68").visible);

    tof.tinyTof = true;
    const AutotuneStatusModel tiny(tof);
    EXPECT_EQ(tiny.box("Check11").caption, "Oct1DC");
    EXPECT_EQ(tiny.box("Check5").caption, "Ramp OctDC1");
    EXPECT_FALSE(tiny.box("Check29").visible);

    StatusWindowInstrument negative;
    negative.hideDetectorGainInFullPane = true;
    const AutotuneStatusModel n(negative);
    for (const char* name : {"Check25", "Check50", "Check51", "Check52"})
        EXPECT_FALSE(n.box(name).visible) << name;

    StatusWindowInstrument longTube;
    longTube.tube160 = true;
    const AutotuneStatusModel l(longTube);
    EXPECT_EQ(l.box("Check52").caption, "Set MCP");
    EXPECT_EQ(l.box("Check55").caption, "Adjust MCP");
    EXPECT_EQ(l.box("Check59").caption, "Adjust MCP");
    for (const char* name :
         {"Check11", "Check13", "Check14", "Check17", "Check32", "Check34", "Check44"})
        EXPECT_FALSE(l.box(name).visible) << name;
    EXPECT_TRUE(l.box("Check33").visible);

    // The R4807's standard tune runs no ion focus ramp: its box goes.
    StatusWindowInstrument r4807 = longTube;
    r4807.r4807 = true;
    EXPECT_FALSE(AutotuneStatusModel(r4807).box("Check33").visible);
}

// The full pane's right column (resolution, calibration, detector gain)
// lists the steps the model's full autotune reports: the sub-steps of
// "Optimize resolution" only off the high-voltage slit road (whose slicer
// tune reports none), the beam shapers only off the 160 cm tube, and in the
// place "Adjust abundance" shares with the PMT's step the PMT's ("Set MCP"
// on the 160 cm tube), which the detector gain tune reports.
TEST(AutotuneStatusModelTest, TheFullPanesResolutionColumnListsWhatTheModelsTuneReports) {
    StatusWindowInstrument longTube;
    longTube.tube160 = true;
    StatusWindowInstrument r4807A = longTube;
    r4807A.r4807 = true;
    r4807A.hvSlits = true;
    struct Case {
        const char* name;
        StatusWindowInstrument instrument;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"plain Q-TOF",
         qtof(),
         {"Check19", "Check9", "Check17", "Check20", "Check21", "Check27", "Check22", "Check23",
          "Check24", "Check69", "Check25", "Check50", "Check52", "Check26"}},
        {"160 cm Q-TOF without high-voltage slits",
         longTube,
         {"Check19", "Check9", "Check20", "Check21", "Check27", "Check22", "Check23", "Check24",
          "Check69", "Check25", "Check50", "Check52", "Check26"}},
        {"R4807A",
         r4807A,
         {"Check19", "Check23", "Check24", "Check69", "Check25", "Check50", "Check52", "Check26"}},
    };
    const std::vector<std::string> column = {"Check19", "Check9",  "Check17", "Check20", "Check21",
                                             "Check27", "Check22", "Check23", "Check24", "Check69",
                                             "Check25", "Check50", "Check51", "Check52", "Check26"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutotuneStatusModel m(c.instrument);
        m.put_m_RequestedAutotuneMode(AUTOTUNE_TYPES::AUTO_FULL);
        m.ShowAppropriateAutotuneStatusPane(true);
        std::vector<std::string> shown;
        for (const std::string& name : column)
            if (m.box(name).visible)
                shown.push_back(name);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(AutotuneStatusModelTest, EveryStartAndEndCodeReachesItsBox) {
    struct Row {
        const char* box;
        int32_t start, end;
    };
    const Row rows[] = {
        {"Check1", 135, 136},  {"Check2", 5, 6},      {"Check3", 7, 8},      {"Check5", 11, 12},
        {"Check68", 146, 147}, {"Check60", 55, 56},   {"Check4", 13, 14},    {"Check7", 15, 16},
        {"Check6", 9, 10},     {"Check61", 137, 138}, {"Check8", 17, 18},    {"Check10", 21, 22},
        {"Check62", 140, 141}, {"Check63", 142, 143}, {"Check29", 23, 24},   {"Check11", 25, 26},
        {"Check12", 27, 28},   {"Check13", 29, 30},   {"Check14", 33, 34},   {"Check15", 35, 36},
        {"Check16", 37, 38},   {"Check18", 41, 42},   {"Check28", 45, 46},   {"Check19", 47, 48},
        {"Check9", 43, 44},    {"Check17", 31, 32},   {"Check20", 49, 50},   {"Check21", 51, 52},
        {"Check27", 150, 151}, {"Check22", 53, 54},   {"Check23", 57, 58},   {"Check24", 59, 60},
        {"Check69", 148, 149}, {"Check25", 61, 62},   {"Check26", 63, 64},   {"Check30", 65, 66},
        {"Check31", 67, 68},   {"Check32", 69, 70},   {"Check33", 71, 72},   {"Check34", 73, 74},
        {"Check35", 75, 76},   {"Check36", 77, 78},   {"Check37", 79, 80},   {"Check38", 81, 82},
        {"Check39", 83, 84},   {"Check40", 85, 86},   {"Check41", 87, 88},   {"Check43", 89, 90},
        {"Check44", 91, 92},   {"Check45", 93, 94},   {"Check46", 95, 96},   {"Check47", 97, 98},
        {"Check48", 99, 100},  {"Check56", 101, 102}, {"Check64", 109, 110}, {"Check72", 113, 114},
        {"Check71", 115, 116}, {"Check76", 117, 118}, {"Check65", 119, 120}, {"Check66", 121, 122},
        {"Check67", 123, 124}, {"Check73", 129, 130}, {"Check74", 133, 134},
    };
    AutotuneStatusModel m(qtof());
    for (const Row& r : rows) {
        std::vector<std::string> changed;
        m.setObserver([&](const std::vector<std::string>& c) { changed = c; });
        m.UpdateGUIWithStatusOfAlgorithm(r.start, "");
        EXPECT_EQ(m.box(r.box).state, CheckState::Running) << r.box;
        EXPECT_EQ(changed, std::vector<std::string>{r.box});
        m.UpdateGUIWithStatusOfAlgorithm(r.end, "");
        EXPECT_EQ(m.box(r.box).state, CheckState::Ticked) << r.box;
    }
    for (const char* name : {"Check42", "Check49", "Check75", "Check50", "Check57"})
        EXPECT_EQ(m.box(name).state, CheckState::Unticked) << name;
}

TEST(AutotuneStatusModelTest, StatusTwoTicksAtOnceSkipsGreyAndOtherCodesChangeNothing) {
    AutotuneStatusModel m(qtof());
    int changes = 0;
    m.setObserver([&](const std::vector<std::string>&) { ++changes; });
    for (int32_t code : {0,   1,   -1,  -2,  3,   4,   19,  20,  39,  40,   111,
                         112, 125, 126, 127, 128, 131, 132, 144, 200, -821, -21})
        m.UpdateGUIWithStatusOfAlgorithm(code, "text");
    EXPECT_EQ(changes, 0);
    for (const StatusBox& b : m.boxes())
        EXPECT_EQ(b.state, CheckState::Unticked) << b.name;
    m.UpdateGUIWithStatusOfAlgorithm(2, "");
    EXPECT_EQ(m.box("Check1").state, CheckState::Ticked);
    m.UpdateGUIWithStatusOfAlgorithm(139, "");
    m.UpdateGUIWithStatusOfAlgorithm(145, "");
    EXPECT_EQ(m.box("Check60").state, CheckState::Grey);
    EXPECT_EQ(m.box("Check7").state, CheckState::Grey);
}

// Abort takes clicks while a tune runs: a progress code keeps it, the tune's
// end (done, aborted, failed) takes it away, the next tune's pane gives it back.
TEST(AutotuneStatusModelTest, AbortIsEnabledFromThePaneUntilTheTunesEnd) {
    for (const int32_t end : {0, 1, -1, -2, -815}) {
        SCOPED_TRACE(end);
        AutotuneStatusModel m(qtof());
        m.put_m_RequestedAutotuneMode(AUTOTUNE_TYPES::AUTO_STANDARD);
        m.ShowAppropriateAutotuneStatusPane(true);
        std::vector<std::string> changed;
        m.setObserver([&](const std::vector<std::string>& c) { changed = c; });
        m.UpdateGUIWithStatusOfAlgorithm(65, "");
        EXPECT_TRUE(m.abortEnabled());
        EXPECT_TRUE(m.snapshot().abortEnabled);
        m.UpdateGUIWithStatusOfAlgorithm(end, "over");
        EXPECT_FALSE(m.abortEnabled());
        EXPECT_FALSE(m.snapshot().abortEnabled);
        EXPECT_EQ(changed, std::vector<std::string>{"abort"});
        m.ShowAppropriateAutotuneStatusPane(true);
        EXPECT_TRUE(m.abortEnabled());
    }
}

TEST(AutotuneStatusModelTest, DetectorStepsGoToThePaneOfTheMode) {
    struct Case {
        int32_t mode;
        std::vector<const char*> boxes; // baseline, abundance, PMT
    };
    for (const Case& c :
         {Case{0, {"Check50", "Check51", "Check52"}}, Case{1, {"Check53", "Check54", "Check55"}},
          Case{8, {"Check57", "Check58", "Check59"}}, Case{2, {"Check57", "Check58", "Check59"}}}) {
        AutotuneStatusModel m(qtof());
        m.put_m_RequestedAutotuneMode(c.mode);
        for (int i = 0; i < 3; ++i) {
            m.UpdateGUIWithStatusOfAlgorithm(103 + 2 * i, "");
            EXPECT_EQ(m.box(c.boxes[i]).state, CheckState::Running) << c.mode << " " << i;
            m.UpdateGUIWithStatusOfAlgorithm(104 + 2 * i, "");
            EXPECT_EQ(m.box(c.boxes[i]).state, CheckState::Ticked) << c.mode << " " << i;
        }
    }
}

TEST(AutotuneStatusModelTest, TheFeedFlagFollowsStartAndEndAndAnEndWithoutAFeedDoesNothing) {
    auto feed = std::make_shared<RecordingFeed>();
    std::vector<uint32_t> pauses;
    const ComPtr<IUnknown> service(makeComObject<SomeService>());
    // The plot ends at the mass range's top.
    StatusWindowInstrument range = qtof();
    range.massRangeTop = 1700.0;
    AutotuneStatusModel m(
        range, feed, [&](uint32_t ms) { pauses.push_back(ms); }, [&] { return service; });
    m.EndSpectrumFeed();
    EXPECT_TRUE(feed->calls.empty());
    m.StartSpectrumFeed();
    EXPECT_TRUE(m.feeding());
    EXPECT_EQ(pauses, std::vector<uint32_t>{3000});
    m.EndSpectrumFeed();
    m.EndSpectrumFeed();
    EXPECT_FALSE(m.feeding());
    EXPECT_EQ(feed->calls, (std::vector<std::string>{"attach to 1700", "detach"}));
}

// No signal buffer service: the start raises the error again and the flag
// stays down, so the end does nothing.
TEST(AutotuneStatusModelTest, AFeedWithoutAServiceRaisesAndLeavesTheFlagDown) {
    auto feed = std::make_shared<RecordingFeed>();
    AutotuneStatusModel m(
        qtof(), feed, [](uint32_t) {},
        []() -> ComPtr<IUnknown> { throw VbError(91, "Object variable not set", "Pallowin"); });
    try {
        m.StartSpectrumFeed();
        ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 91);
        EXPECT_EQ(e.description(), "Object variable not set");
    }
    EXPECT_FALSE(m.feeding());
    m.EndSpectrumFeed();
    EXPECT_TRUE(feed->calls.empty());
}

} // namespace autotuneStatusModelTest

#include "status/dilutionDialogModel.h"

namespace autotuneStatusModelTest {

TEST(DilutionDialogModelTest, ShowModalReturnsWhenOkHidesItAndF1HandsOverTheHelpPage) {
    std::vector<std::pair<std::string, int32_t>> help;
    int loops = 0;
    DilutionDialogModel d(
        "/opt/qtof/help/help.html",
        [&](DilutionDialogModel& dialog) {
            // The view's loop: the operator asks for help, then presses OK.
            while (dialog.visible()) {
                ++loops;
                if (loops == 1)
                    dialog.pressF1();
                else
                    dialog.cmdOK_Click();
            }
        },
        [&](const std::string& file, int32_t context) { help.emplace_back(file, context); });
    d.ShowModal();
    EXPECT_EQ(loops, 2);
    EXPECT_FALSE(d.visible());
    EXPECT_EQ(help,
              (std::vector<std::pair<std::string, int32_t>>{{"/opt/qtof/help/help.html", 56847}}));
    d.Unload();
    EXPECT_TRUE(d.unloaded());
    EXPECT_EQ(std::string(kDilutionText).find(".  Please adjust"), 62u);
}

} // namespace autotuneStatusModelTest
