// The Monitors tab headless on a manual monitor timer: the arrangements of
// the selections, the sliding window and its 1.01 rule, the countdowns, the
// vacuum choice, the exports' bytes, the quadrupole's dip sweep and polarity,
// and the option hold-off that only the timer runs down.
#include <cmath>
#include <fstream>
#include <sstream>

#include "windowFixture.h"

namespace {

class MonitorsTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        connect();
        prompt.clear();
        inputsBefore = inputs().size();
        vacuumFolder = folder / "VacuumData";
    }
    // The operator chooses a list entry (also the one already shown).
    void choose(const std::string& text) {
        window->setMonitorText(text);
        control<ComboBox>("MonitorSelect").Click();
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            static_cast<ManualTimer&>(*window->Timer2).tick();
    }
    TextBox& text(const std::string& name) { return control<TextBox>(name); }
    std::vector<double> ys(int chart) {
        std::vector<double> v;
        for (const auto& p : window->MSChart1[chart].points())
            v.push_back(p.y);
        return v;
    }
    std::string fileText(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The input boxes asked since the set-up.
    std::vector<InputRequest> inputs() const {
        const auto all = prompt.inputRequests();
        return {all.begin() + static_cast<long>(inputsBefore), all.end()};
    }
    std::filesystem::path vacuumFolder;
    size_t inputsBefore = 0;
};

struct Arrangement {
    const char* selection;
    bool lowerShown; // Interval and Count boxes of chart 1
    const char* interval0;
    const char* count0;
    const char* intLabel1;
    const char* dataPtLabel1;
    bool stepShown;
    const char* button0; // nullptr: hidden
    const char* button1;
};

TEST_F(MonitorsTest, EachSelectionArrangesTheControlsAndEmptiesBothCharts) {
    const Arrangement table[] = {
        {"TOF Vac", true, "1", "10", "Interval", "Count", false, "Save Graph", "Save Graph"},
        {"HV Conditioning Log", true, "1", "10", "Interval", "Count", false, "Save Graph",
         "Save Graph"},
        {"Quad Frequency Dip", false, "0.895", "0.905", "St Freq", "End Freq", true,
         "Dip Quad Frequency", "Check And Set Quad Polarity"},
        {"Slicer", false, "1", "15", "Interval", "Count", false, "Turn on Slicer", nullptr},
        {"Oct 1 Dip", false, "1", "15", "Interval", "Count", false, nullptr, nullptr},
        {"CC Dip", false, "1", "15", "Interval", "Count", false, nullptr, nullptr},
    };
    for (const Arrangement& a : table) {
        SCOPED_TRACE(a.selection);
        window->MSChart1[0].setRowCount(4);
        window->MSChart1[1].setRowCount(2);
        choose(a.selection);
        EXPECT_EQ(window->MSChart1[0].rowCount(), 0);
        EXPECT_EQ(window->MSChart1[1].rowCount(), 0);
        EXPECT_EQ(text("IntervalBox1(0)").text(), a.interval0);
        EXPECT_EQ(text("DataPointBox1(0)").text(), a.count0);
        EXPECT_EQ(text("IntervalBox1(1)").visible(), a.lowerShown);
        EXPECT_EQ(window->MSChart1[1].visible(), a.lowerShown);
        EXPECT_EQ(text("DataPointBox1(1)").visible(), a.lowerShown);
        EXPECT_EQ(label("IntLabel(1)").caption(), a.intLabel1);
        EXPECT_EQ(label("DataPtLabel(1)").caption(), a.dataPtLabel1);
        EXPECT_EQ(text("TickCount(0)").visible(), a.stepShown);
        EXPECT_EQ(label("StepLabel(1)").visible(), a.stepShown);
        for (int i = 0; i < 2; ++i) {
            const char* expected = i == 0 ? a.button0 : a.button1;
            CommandButton& b = control<CommandButton>(indexed("SaveGraphData1", i));
            EXPECT_EQ(b.visible(), expected != nullptr) << i;
            if (expected) {
                EXPECT_EQ(b.caption(), expected) << i;
            }
        }
    }
    // The same monitor chosen again empties the charts as well.
    window->MSChart1[0].setRowCount(3);
    choose("CC Dip");
    EXPECT_EQ(window->MSChart1[0].rowCount(), 0);
}

// With Count 10 the eleventh point drops the oldest; a reading equal to row
// 1's is stored as 1.01 times it.
TEST_F(MonitorsTest, TheWindowSlidesAtItsCountAndEqualReadingsTakeTheFactor) {
    uint32_t reading = 100;
    library.peekAnswer = [&](uint32_t address) { return address == 1761 ? reading : 0u; };
    choose("CC Dip");
    text("DataPointBox1(0)").setText("10");
    // Interval 1: a point every second tick, the first at once.
    std::vector<double> drawn;
    for (int point = 0; point < 11; ++point) {
        reading = point < 3 ? 100 : 100 + point;
        tick(2);
    }
    const MonitorChart& chart = window->MSChart1[0];
    ASSERT_EQ(chart.rowCount(), 10);
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(chart.point(k).x, k);
    // Row 1 first held 101 (1.01 x 100); after the slide it holds the old row 2.
    EXPECT_EQ(ys(0), (std::vector<double>{100, 100, 103, 104, 105, 106, 107, 108, 109, 110}));
    EXPECT_EQ(chart.labelFormat(), "######0");
    // A constant reading before the first slide: 1.01 c in row 1, c after it.
    choose("CC Dip");
    reading = 50;
    tick(5);
    EXPECT_EQ(ys(0), (std::vector<double>{50.5, 50, 50}));
    // A reading equal to row 1's stored value takes the factor.
    reading = 50; // differs from 50.5
    window->MSChart1[0].setY(1, 50);
    tick(2);
    EXPECT_DOUBLE_EQ(ys(0).back(), 50.5);
}

TEST_F(MonitorsTest, CountdownsReloadFromTheIntervalOrSixty) {
    struct Case {
        const char* interval;
        const char* reloaded;
    };
    for (const Case& c :
         {Case{"3", "3"}, Case{"", "60"}, Case{"0", "60"}, Case{"-2", "60"}, Case{"x", "60"}}) {
        SCOPED_TRACE(c.interval);
        choose("Oct 2 Dip");
        text("IntervalBox1(0)").setText(c.interval);
        tick();
        EXPECT_EQ(window->MSChart1[0].rowCount(), 1);
        EXPECT_EQ(text("TickCount(0)").text(), c.reloaded);
        tick();
        EXPECT_EQ(window->MSChart1[0].rowCount(), 1);
    }
    // A vacuum selection keeps the countdown left from before.
    choose("TOF Vac");
    text("TickCount(0)").setText("2");
    text("TickCount(1)").setText("0");
    tick();
    EXPECT_EQ(window->MSChart1[0].rowCount(), 0);
    EXPECT_EQ(window->MSChart1[1].rowCount(), 1);
    EXPECT_EQ(text("TickCount(0)").text(), "1");
    tick(2);
    EXPECT_EQ(window->MSChart1[0].rowCount(), 1);
    EXPECT_EQ(window->MSChart1[0].labelFormat(), "0.00E+00");
}

TEST_F(MonitorsTest, TheVacuumMonitorsPlotTheValidGaugeOrOneThousandth) {
    struct Case {
        const char* turbo1;
        const char* turbo2;
        double plotted;
    };
    const Case cases[] = {{"3.00E-07", "4.20E-07", 4.2e-7}, {"3.00E-07", "2.00E-06", 3.0e-7},
                          {"2.00E-06", "0", 0.001},         {"N/A", "1.50E-06", 0.001},
                          {"", "4.20E-07", 0.001},          {"3.00E-07", "", 0.001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.turbo1) + " " + c.turbo2);
        label("vac_values(6)").setCaption(c.turbo1);
        label("vac_values(8)").setCaption(c.turbo2);
        choose("TOF Vac");
        text("TickCount(0)").setText("0");
        tick();
        ASSERT_EQ(window->MSChart1[0].rowCount(), 1);
        EXPECT_DOUBLE_EQ(window->MSChart1[0].point(1).y, 1.01 * c.plotted);
    }
}

TEST_F(MonitorsTest, ExportsWriteTheirLinesIntoTheVacuumFolder) {
    choose("TOF Vac");
    // An empty chart gives an empty file and still reports completion.
    click("SaveGraphData1(1)");
    EXPECT_EQ(fileText(vacuumFolder / "Data1.csv"), "");
    ASSERT_FALSE(prompt.texts().empty());
    EXPECT_EQ(prompt.texts().back(),
              "Save to: " + (vacuumFolder / "Data1.csv").string() + " is complete.");
    MonitorChart& chart = window->MSChart1[0];
    chart.setRowCount(3);
    for (int r = 1; r <= 3; ++r)
        chart.setX(r, r);
    chart.setY(1, 0.001);
    chart.setY(2, -12.5);
    chart.setY(3, 2.5e-7);
    click("SaveGraphData1(0)"); // the folder exists now: no error
    EXPECT_EQ(fileText(vacuumFolder / "Data0.csv"),
              " 1 , 0.001 \r\n 2 ,-12.5 \r\n 3 , 2.5E-07 \r\n");
    // A file that cannot be written is said, not reported complete.
    std::filesystem::remove_all(vacuumFolder);
    std::ofstream(vacuumFolder) << "a file where the folder should be";
    click("SaveGraphData1(0)");
    EXPECT_EQ(prompt.texts().back(), "Could not save to: " + (vacuumFolder / "Data0.csv").string());
    std::filesystem::remove(vacuumFolder);
    // Another monitor's button exports nothing.
    std::filesystem::remove(vacuumFolder / "Data0.csv");
    choose("Oct 1 Dip");
    click("SaveGraphData1(0)");
    EXPECT_FALSE(std::filesystem::exists(vacuumFolder / "Data0.csv"));
}

class QuadDipTest : public MonitorsTest {
  protected:
    void SetUp() override {
        MonitorsTest::SetUp();
        label("current_values(24)").setCaption("322.1");
        // The reading dips at the frequency the last setDDS line set.
        library.peekAnswer = [this](uint32_t address) -> uint32_t {
            if (address != 1254 || library.lines.empty())
                return 0;
            const double f = std::stod(library.lines.back().substr(7));
            return static_cast<uint32_t>(4000 - 3000 / (1 + std::pow((f - dip) / 0.001, 2)));
        };
        choose("Quad Frequency Dip");
    }
    std::vector<std::string> ddsLines() const {
        std::vector<std::string> v;
        for (const std::string& l : library.lines)
            if (l.rfind("setDDS ", 0) == 0)
                v.push_back(l);
        return v;
    }
    double dip = 0.9003;
};

TEST_F(QuadDipTest, TheSweepSends101LinesAndOffersTheLowestRow) {
    prompt.answer(PromptAnswer::No);
    click("SaveGraphData1(0)");
    const auto lines = ddsLines();
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines.front(), "setDDS 0.895");
    EXPECT_EQ(lines[100], "setDDS 0.905");
    // No: the DDS goes back to the frequency the library reports.
    EXPECT_EQ(lines.back(), "setDDS 1.015");
    EXPECT_EQ(window->MSChart1[0].rowCount(), 101);
    EXPECT_DOUBLE_EQ(window->MSChart1[0].point(101).x, 0.905);
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text,
              "Current quad dip frequency is: 1.015, the minuimum shown on the graph is: 0.9003, "
              "would you like to change the frequency?");
    EXPECT_TRUE(library.dipFrequenciesSet.empty());
}

TEST_F(QuadDipTest, YesSetsTheAnswerAndALastRowDipIsOffered) {
    dip = 0.91; // beyond the sweep: the last row is the lowest
    prompt.answer(PromptAnswer::Yes);
    click("SaveGraphData1(0)");
    ASSERT_EQ(inputs().size(), 1u);
    EXPECT_EQ(inputs()[0].defaultText, "0.905");
    EXPECT_EQ(ddsLines().back(), "setDDS 0.905");
    EXPECT_EQ(library.dipFrequenciesSet, std::vector<float>{0.905f});
    // A typed answer goes as typed; an empty one falls back to the library's.
    library.lines.clear();
    prompt.answer(PromptAnswer::Yes);
    prompt.answerInput("0.9012");
    click("SaveGraphData1(0)");
    EXPECT_EQ(ddsLines().back(), "setDDS 0.9012");
    library.lines.clear();
    prompt.answer(PromptAnswer::Yes);
    prompt.answerInput("");
    click("SaveGraphData1(0)");
    EXPECT_EQ(ddsLines().back(), "setDDS 1.015");
}

TEST_F(QuadDipTest, AQuadAtZeroIsRefusedAndPolarityAnswersWriteOnlyZeroOrOne) {
    label("current_values(24)").setCaption("0");
    click("SaveGraphData1(0)");
    click("SaveGraphData1(1)");
    EXPECT_TRUE(ddsLines().empty());
    EXPECT_EQ(prompt.texts(),
              (std::vector<std::string>(
                  2, "Please set the quad to greater than 0 amu before dipping the quad")));
    label("current_values(24)").setCaption("322.1");
    library.polarityBit = 1;
    for (const auto& answer :
         std::vector<std::optional<std::string>>{"0", "1", "2", "", std::nullopt, "x"})
        prompt.answerInput(answer);
    for (int i = 0; i < 6; ++i)
        click("SaveGraphData1(1)");
    EXPECT_EQ(library.polarityBitsSet, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(inputs()[0].text, "Current quad polarity is: 1, would you like to switch? ");
    EXPECT_EQ(inputs()[0].defaultText, "1");
}

TEST_F(MonitorsTest, OnlyTheRunningTimerLowersTheHoldoff) {
    for (const char* selection : {"TOF Vac", "Quad Frequency Dip", "Slicer Current test"}) {
        SCOPED_TRACE(selection);
        window->setMonitorText(selection);
        window->option_holdoff = 2;
        const int16_t rows = window->MSChart1[0].rowCount();
        tick();
        EXPECT_EQ(window->option_holdoff, 1);
        tick(2);
        EXPECT_EQ(window->option_holdoff, 0);
        // Only a monitor's own text draws.
        if (std::string(selection) != "TOF Vac") {
            EXPECT_EQ(window->MSChart1[0].rowCount(), rows);
        }
    }
    window->Timer2->setEnabled(false);
    window->option_holdoff = 2;
    tick();
    EXPECT_EQ(window->option_holdoff, 2);
}

TEST_F(MonitorsTest, TheSlicerMonitorReadsEveryTickAndItsButtonSwitchesOn) {
    library.readings = {5, 6, 7};
    choose("Slicer");
    tick(3); // a point, a countdown tick, a point
    EXPECT_EQ(library.electrometerReads, 3);
    EXPECT_EQ(ys(0), (std::vector<double>{5 * 1.01, 7}));
    library.calls.clear();
    click("SaveGraphData1(0)");
    EXPECT_EQ(library.calls, std::vector<std::string>{"electrometerEnable"});
}

} // namespace
