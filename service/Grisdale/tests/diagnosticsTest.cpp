// The Diagnostics tab headless on a scaled clock: the slicer current test's
// sends, readings, colours and failures (every failed end puts the four
// setpoints back), and the baseline test's averages and failure.
#include <algorithm>
#include <map>

#include "numberText.h"
#include "tuvelinColours.h"
#include "windowFixture.h"

namespace {

class DiagnosticsTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        timeScale = 0.01;
        open();
        connect();
        library.pulled[79] = 2;
        window->doreceive();
        for (const auto& [row, value] : saved) {
            library.pulled[row] = convertUserToMachine(window->table, row, value);
            box(row).setText(plainNumber(value));
        }
        window->doreceive();
        library.keepPushed = true; // the instrument keeps what it is sent
        prompt.clear();
    }
    // Each push's changed row among Push, Pull, Slicer and OCT RF V, with
    // the value sent (in display units), in order (a value sent again that
    // the instrument already holds shows only in the number of pushes).
    std::vector<std::pair<int, float>> setpointSends() const {
        std::vector<std::pair<int, float>> v;
        std::array<float, kSarnwickParmCount> before = library.pulled;
        for (size_t i = 0; i < library.pushed.size(); ++i) {
            for (int row : {29, 30, 17, 18}) {
                const float sent = library.pushed[i][row];
                if (sent != before[row])
                    for (float value : {0.0f, 1250.0f, 800.0f, 12.0f, 750.0f})
                        if (convertUserToMachine(window->table, row, value) == sent)
                            v.emplace_back(row, value);
            }
            before = library.pushed[i];
        }
        return v;
    }
    const std::map<int, float> saved = {{29, 1250}, {30, 800}, {17, 12}, {18, 750}};
    std::string result(int i) { return label(indexed("display_slicer_current", i)).caption(); }
};

using Sends = std::vector<std::pair<int, float>>;

TEST_F(DiagnosticsTest, TheSlicerTestZeroesThenRestoresInOrderAndShowsTheDifference) {
    library.readings = {0, 0, 20, 0, 10}; // two thrown away, ON, one thrown away, OFF
    library.pushed.clear();
    click("slicer_current");
    EXPECT_EQ(status(), "Slicer Current Test Complete");
    EXPECT_EQ(
        setpointSends(),
        (Sends{{29, 0}, {30, 0}, {17, 0}, {18, 0}, {29, 1250}, {30, 800}, {17, 12}, {18, 750}}));
    EXPECT_EQ(library.pushed.size(), 8u);
    EXPECT_EQ(result(0), "020.0");
    EXPECT_EQ(result(1), "010.0");
    EXPECT_EQ(result(2), "0010");
    EXPECT_EQ(label("display_slicer_current(2)").foreColor(), kRed); // 10 itself is red
    EXPECT_EQ(window->monitorText(), "Slicer Current test");
    EXPECT_EQ(window->MSChart1[0].rowCount(), 2);
    EXPECT_EQ(window->MSChart1[0].point(1).y, 20);
    EXPECT_EQ(window->MSChart1[0].point(2).y, 10);
    EXPECT_TRUE(control<Frame>("readbacks_frame").enabled());
    library.readings = {0, 0, 20.5, 0, 10};
    click("slicer_current");
    EXPECT_EQ(label("display_slicer_current(2)").foreColor(), kBlack);
}

TEST_F(DiagnosticsTest, TheNumberOfAveragesIsTheIntegerPartInSizeAtLeastOne) {
    struct Case {
        const char* text;
        int readings;
    };
    for (const Case& c :
         {Case{"2.7", 2}, Case{"-3", 3}, Case{"0", 1}, Case{"", 1}, Case{"abc", 1}}) {
        SCOPED_TRACE(c.text);
        control<TextBox>("slicer_avgs").setText(c.text);
        library.electrometerReads = 0;
        click("slicer_current");
        EXPECT_EQ(status(), "Slicer Current Test Complete");
        EXPECT_EQ(library.electrometerReads, 3 + 2 * c.readings);
        EXPECT_EQ(window->MSChart1[0].rowCount(), 2 * c.readings);
    }
    // Beyond 16 bits is an error: the test fails and the setpoints stay.
    control<TextBox>("slicer_avgs").setText("40000");
    library.pushed.clear();
    click("slicer_current");
    EXPECT_EQ(status(), "Read Error!");
    EXPECT_TRUE(library.pushed.empty());
}

// A failure at step 9 or 13 sends the four saved values back, in order.
TEST_F(DiagnosticsTest, EveryFailedEndPutsTheSetpointsBack) {
    struct Case {
        std::deque<int32_t> enables;
        int32_t disable;
        Sends sends;
        size_t pushes;
    };
    const Sends restore = {{29, 1250}, {30, 800}, {17, 12}, {18, 750}};
    auto with = [](Sends first, const Sends& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    const Case cases[] = {
        // OCT RF V was never zeroed: its restore sends the value it holds.
        {{0}, 1, with({{29, 0}, {30, 0}, {17, 0}}, {{29, 1250}, {30, 800}, {17, 12}}), 7},
        {{1, 1, 1, 1, 0}, 1, with({{29, 0}, {30, 0}, {17, 0}, {18, 0}}, restore), 8},
        // The off result fails after the restore, which is not sent twice.
        {{}, 0, with({{29, 0}, {30, 0}, {17, 0}, {18, 0}}, restore), 8},
    };
    for (const Case& c : cases) {
        library.enableResults = c.enables;
        library.disableStatus = c.disable;
        library.pushed.clear();
        click("slicer_current");
        EXPECT_EQ(status(), "Read Error!");
        EXPECT_EQ(setpointSends(), c.sends) << c.enables.size() << " " << c.disable;
        EXPECT_EQ(library.pushed.size(), c.pushes) << c.enables.size() << " " << c.disable;
        EXPECT_TRUE(control<Frame>("readbacks_frame").enabled());
    }
}

TEST_F(DiagnosticsTest, TypeFourteenAsksFirstAndSettlesSixSeconds) {
    library.pulled[79] = 14;
    window->doreceive();
    prompt.answer(PromptAnswer::Cancel);
    library.pushed.clear();
    click("slicer_current");
    EXPECT_EQ(status(), "Read Error!");
    EXPECT_TRUE(library.pushed.empty());
    EXPECT_EQ(prompt.requests().at(0).caption, "TOF/ZIRI");
    prompt.answer(PromptAnswer::Ok);
    const double start = clock;
    click("slicer_current");
    EXPECT_EQ(status(), "Slicer Current Test Complete");
    // 16 waits of 6 s and two readings of 1 s, scaled.
    EXPECT_GE(clock - start, 98 * timeScale);
}

TEST_F(DiagnosticsTest, ChoosingAMonitorDuringTheSlicerTestLetsTheTimerSampleAgain) {
    bool chosen = false;
    pump = [&] {
        if (!chosen && window->MSChart1[0].rowCount() == 1) {
            chosen = true;
            window->setMonitorText("Oct 1 Dip");
            control<ComboBox>("MonitorSelect").Click();
            static_cast<ManualTimer&>(*window->Timer2).tick();
        }
    };
    control<TextBox>("slicer_avgs").setText("2");
    click("slicer_current");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(status(), "Slicer Current Test Complete");
    // The timer's point, then the test's three readings after it.
    EXPECT_EQ(window->MSChart1[0].rowCount(), 1 + 3);
}

TEST_F(DiagnosticsTest, TheBaselineAveragesItsOwnNumberOfCalls) {
    control<TextBox>("slicer_avgs").setText("7");
    library.stats = {{1, 10, 4, 1}, {1, 11, 5, 1.5}, {2, 12, 6, 2}};
    click("baseline_calcs");
    EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "dataStats"), 3);
    EXPECT_EQ(label("display_baseline(0)").caption(), "11.00");
    EXPECT_EQ(label("display_baseline(1)").caption(), "5.00");
    EXPECT_EQ(label("display_baseline(2)").caption(), "1.50");
    EXPECT_EQ(label("display_hvcondition_status").caption(), "Baseline Measurement Complete");
    // A failed second call ends it with no averages shown.
    library.stats = {{1, 10, 4, 1}, {0, 0, 0, 0}};
    click("baseline_calcs");
    EXPECT_EQ(label("display_hvcondition_status").caption(), "Read Failed (No connection?)");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(label(indexed("display_baseline", i)).caption(), "0");
    EXPECT_TRUE(control<Frame>("readbacks_frame").enabled());
}

} // namespace
