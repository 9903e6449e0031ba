// The high-voltage and 10 kV conditionings headless on a scaled clock: the
// phases with their texts, values and 3-minute steps per cycle and type
// group, the flush switches, aborts, the vacuum refusal, a failed board read
// that skips a point, and the 10 kV run's ramp, stop path and fault masks.
#include <algorithm>
#include <map>

#include "windowFixture.h"

namespace {

// One press of Send Values as the instrument sees it: the status texts and
// the boxes' texts at that moment.
struct Send {
    std::string status;
    std::string hvStatus;
    std::map<int, std::string> boxes;
};

class ConditioningTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        timeScale = 0.0001; // a 3-minute step passes in 18 ms of the clock
        open();
        connect();
        typeCode(2);
        library.zanbor[2] = 1400; // mid-mirror monitor
        library.zanbor[17] = 4;   // its DAC
        library.onPush = [this] {
            Send s{status(), label("display_hvcondition_status").caption(), {}};
            for (int row = 0; row <= 39; ++row)
                s.boxes[row] = box(row).text();
            sends.push_back(std::move(s));
        };
        prompt.clear();
    }
    void typeCode(int code) {
        library.pulled[79] = static_cast<float>(code);
        library.pulled[72] = 8e-7f; // high vacuum, both gauges
        library.pulled[74] = 8e-7f;
        window->doreceive();
    }
    void cycle(int index) { window->form.getOptionGroup("condition_length").select(index); }
    // The sends whose status text begins with the prefix.
    std::vector<const Send*> sendsOf(const std::string& prefix) const {
        std::vector<const Send*> v;
        for (const Send& s : sends)
            if (s.status.rfind(prefix, 0) == 0)
                v.push_back(&s);
        return v;
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> v;
        for (const Send& s : sends)
            if (v.empty() || v.back() != s.status)
                v.push_back(s.status);
        return v;
    }
    std::vector<float> valveWords() const {
        std::vector<float> seen;
        for (const auto& b : library.pushed)
            if (seen.empty() || seen.back() != b[63])
                seen.push_back(b[63]);
        return seen;
    }
    std::vector<Send> sends;
};

const char* const kPhase1a = "Phase 1a: Conditioning +HV at 33%";
const char* const kPhase1b = "Phase 1b: Conditioning -HV at 33%";
const char* const kPhase2a = "Phase 2a: Conditioning +HV at 66%";
const char* const kPhase2b = "Phase 2b: Conditioning -HV at 66%";
const char* const kPhase3a = "Phase 3a: Conditioning +HV at 110%";
const char* const kPhase3b = "Phase 3b: Conditioning -HV at 110%";
const char* const kPhase4a = "Phase 4a: Conditioning +HV at 100%";
const char* const kPhase4b = "Phase 4b: Conditioning +/- HV at 100%";
const char* const kPhase4c = "Phase 4c: Conditioning +HV at 100%";

struct CycleCase {
    int cycle;
    int points; // on the lower chart: one per phase run and one per 3-minute step
    int steps;
};

// Rows of the full phases 1a, 2a, 3a, 4a that do not depend on the type code.
const std::map<int, std::array<const char*, 4>> kCommonRows = {
    {0, {"1320", "2640", "4000", "4000"}},
    {2, {"30", "30", "30", "30"}},
    {4, {"70.95", "141.9", "236.5", "215"}},
    {5, {"19.8", "39.6", "66", "60"}},
    {6, {"35", "35", "35", "35"}},
    {8, {"34.5", "34.5", "34.5", "34.5"}},
    {18, {"247.5", "495", "750", "750"}},
    {12, {"-33", "-66", "-110", "-100"}},
    {17, {"12", "12", "12", "12"}},
    {29, {"412.5", "825", "1375", "1250"}},
    {30, {"264", "528", "880", "800"}},
    {31, {"32", "32", "32", "32"}},
    {32, {"643.5", "1287", "2145", "1950"}},
    {33, {"-2145", "-4290", "-7150", "-6500"}},
    {34, {"462", "924", "1540", "1400"}},
    {35, {"544.5", "1089", "1815", "1650"}},
    {38, {"0", "0", "0", "0"}},
    {39, {"0", "0", "0", "0"}}};

TEST_F(ConditioningTest, EachCycleRunsItsPhasesAndStepsWithTheGroupsValues) {
    // Phase runs: 7 for the short cycles; 8, 16 rounds of 4b and 4c for the long ones.
    const CycleCase cases[] = {
        {0, 7 + 19, 19}, {1, 7 + 48, 48}, {2, 25 + 181, 181}, {3, 25 + 279, 279}};
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.cycle);
        cycle(c.cycle);
        sends.clear();
        typeCode(9);
        const double start = clock;
        click("condition_hv");
        EXPECT_EQ(status(), "HV Conditioning Complete");
        EXPECT_EQ(label("display_hvcondition_status").caption(), "HV Conditioning Complete");
        EXPECT_EQ(window->MSChart1[1].rowCount(), c.points);
        EXPECT_GE(clock - start, c.steps * 180 * timeScale);
        std::vector<std::string> expected = {kPhase1a, kPhase1b, kPhase2a, kPhase2b,
                                             kPhase3a, kPhase3b, kPhase4a};
        if (c.cycle >= 2) {
            expected.push_back(kPhase4b);
            expected.push_back(kPhase4c);
        }
        EXPECT_EQ(statuses(), expected);
        EXPECT_EQ(sendsOf(kPhase4b).size(), c.cycle >= 2 ? 16u : 0u);
        const char* full[] = {kPhase1a, kPhase2a, kPhase3a, kPhase4a};
        for (int p = 0; p < 4; ++p) {
            const auto at = sendsOf(full[p]);
            ASSERT_EQ(at.size(), 1u) << full[p];
            for (const auto& [row, values] : kCommonRows)
                EXPECT_EQ(at[0]->boxes.at(row), values[p]) << full[p] << " row " << row;
        }
        EXPECT_EQ(sendsOf(kPhase3b).at(0)->boxes.at(0), "3500");
        EXPECT_EQ(sendsOf(kPhase3b).at(0)->boxes.at(33), "7150");
        // The Timer2 stops at the end.
        EXPECT_FALSE(window->Timer2->enabled());
        window->Timer2->setEnabled(true);
    }
    // The long cycles end with 4c's values.
    EXPECT_EQ(box(0).text(), "4000");
    EXPECT_EQ(box(33).text(), "-6500");
    EXPECT_EQ(box(38).text(), "750");
    const auto rounds = sendsOf(kPhase4b);
    EXPECT_EQ(rounds[0]->boxes.at(33), "6500");
    EXPECT_EQ(rounds[1]->boxes.at(33), "-6500");
    EXPECT_EQ(rounds[1]->boxes.at(0), "4000");
}

struct GroupCase {
    int type;
    const char* quads[4];
    const char* slits;
    const char* mcp[4];
    const char* dryingGas;
    const char* gasTemp;
};

TEST_F(ConditioningTest, TheTypeCodeChoosesQuadsSlitsMcpAndSourceGas) {
    const GroupCase cases[] = {
        {9, {"4.95", "9.9", "16.5", "15"}, "0", {"0", "375", "637.5", "750"}, "7", "350"},
        {16, {"4.95", "9.9", "16.5", "15"}, "0", {"0", "375", "637.5", "750"}, "7", "350"},
        {14, {"25", "25", "25", "25"}, "20", {"0", "325", "552.5", "650"}, "12", "225"},
        {2, {"25", "25", "25", "25"}, "20", {"0", "325", "552.5", "650"}, "7", "350"},
    };
    cycle(0);
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.type);
        typeCode(c.type);
        sends.clear();
        click("condition_hv");
        ASSERT_EQ(status(), "HV Conditioning Complete");
        const char* full[] = {kPhase1a, kPhase2a, kPhase3a, kPhase4a};
        for (int p = 0; p < 4; ++p) {
            const Send& s = *sendsOf(full[p]).at(0);
            EXPECT_EQ(s.boxes.at(13), c.quads[p]);
            EXPECT_EQ(s.boxes.at(14), c.quads[p]);
            EXPECT_EQ(s.boxes.at(15), c.slits);
            EXPECT_EQ(s.boxes.at(16), c.slits);
            EXPECT_EQ(s.boxes.at(36), c.mcp[p]);
            EXPECT_EQ(s.boxes.at(1), c.dryingGas);
            EXPECT_EQ(s.boxes.at(3), c.gasTemp);
        }
        window->Timer2->setEnabled(true);
    }
}

// The full phase writes its boxes in the order of its table, then sends.
TEST_F(ConditioningTest, TheFirstPhaseWritesItsBoxesInOrder) {
    cycle(0);
    std::vector<int> written;
    std::vector<ScopedConnection> watching;
    bool sent = false;
    for (int row = 0; row <= 39; ++row)
        box(row).setText("-1"); // a text no phase writes: every write is a change
    for (int row = 0; row <= 39; ++row)
        watching.emplace_back(box(row).Change.connect([&, row] {
            if (!sent)
                written.push_back(row);
        }));
    library.onPush = [&] { sent = true; };
    click("condition_hv");
    // The send itself may refresh other boxes before the block goes out.
    ASSERT_GE(written.size(), 25u);
    written.resize(25);
    EXPECT_EQ(written, (std::vector<int>{0,  2,  4,  5,  6,  8,  18, 12, 17, 29, 30, 31, 32,
                                         33, 34, 35, 38, 39, 13, 14, 15, 16, 36, 1,  3}));
}

TEST_F(ConditioningTest, TheLowerChartPlotsTheSignedMidMirrorAgainstTheUpperRows) {
    cycle(0);
    library.zanbor[17] = -4; // a negative mirror: the monitor is negated
    click("condition_hv");
    const MonitorChart& lower = window->MSChart1[1];
    ASSERT_EQ(lower.rowCount(), 26);
    EXPECT_EQ(lower.point(1).y, -1400);
    // Without the monitor timer the upper chart gets no samples: x stays 0.
    EXPECT_EQ(lower.point(26).x, 0);
    // With it, the x values follow the upper chart's rows.
    window->Timer2->setEnabled(true);
    pump = [this] { static_cast<ManualTimer&>(*window->Timer2).tick(); };
    click("condition_hv");
    EXPECT_GT(window->MSChart1[0].rowCount(), 1);
    EXPECT_GT(window->MSChart1[1].point(26).x, window->MSChart1[1].point(2).x);
    EXPECT_EQ(control<TextBox>("DataPointBox1(0)").text(), "30000");
    EXPECT_EQ(control<ComboBox>("MonitorSelect").text(), "HV Conditioning Log");
}

// A failed board read skips its point and says so in the log; the run goes on.
TEST_F(ConditioningTest, AFailedBoardReadSkipsItsPointAndTheRunGoesOn) {
    cycle(0);
    int reads = 0;
    library.onPush = nullptr;
    const auto zanborCalls = [&] {
        return std::count(library.calls.begin(), library.calls.end(), "zanbor");
    };
    pump = [&] {
        reads = static_cast<int>(zanborCalls());
        library.zanborStatus = reads >= 4 && reads < 6 ? 0 : 1;
    };
    click("condition_hv");
    EXPECT_EQ(status(), "HV Conditioning Complete");
    EXPECT_EQ(window->MSChart1[1].rowCount(), 26 - 2);
    size_t failures = 0;
    for (size_t at = 0; (at = window->hv_conditioning_log.find("High-voltage read failed", at)) !=
                        std::string::npos;
         ++at)
        ++failures;
    EXPECT_EQ(failures, 2u);
}

TEST_F(ConditioningTest, AnAbortInPhase2aLeavesItsValuesAndSendsNothingMore) {
    cycle(1);
    bool aborted = false;
    int pumpsIn2a = 0;
    pump = [&] {
        if (!aborted && label("display_hvcondition_status").caption() == kPhase2a &&
            ++pumpsIn2a == 20) {
            aborted = true;
            click("abort_condition");
        }
    };
    click("condition_hv");
    ASSERT_TRUE(aborted);
    EXPECT_EQ(status(), "HV Conditioning Aborted");
    ASSERT_EQ(sends.size(), 3u); // 2b put up its texts and values, never sent them
    EXPECT_EQ(sends.back().status, kPhase2a);
    EXPECT_EQ(box(0).text(), "2640");
    EXPECT_EQ(box(33).text(), "4290");
    // The monitor timer keeps running after an abort.
    EXPECT_TRUE(window->Timer2->enabled());
}

TEST_F(ConditioningTest, TheCdsAbortOnlyCutsTheRunningStep) {
    cycle(0);
    bool pressed = false;
    pump = [&] {
        if (!pressed && label("display_hvcondition_status").caption() == kPhase1b) {
            pressed = true;
            click("abort_flush_cal_valves");
        }
    };
    click("condition_hv");
    EXPECT_TRUE(pressed);
    EXPECT_EQ(status(), "HV Conditioning Complete");
    EXPECT_EQ(window->MSChart1[1].rowCount(), 26);
}

TEST_F(ConditioningTest, AnEightHourFlushSwitchesCalBThenCalAThenOff) {
    library.pulled[63] = 2;
    library.keepPushed = true;
    window->doreceive();
    cycle(2);
    library.pushed.clear();
    int16_t withFlush = 1;
    EXPECT_EQ(window->do_condition_hv(withFlush), 1);
    const std::vector<float> words = valveWords();
    // Valve off, Cal B, off, Cal A (in 3a), off at the end.
    EXPECT_EQ(words, (std::vector<float>{2, 1, 2, 0, 2}));
    // The short cycles never flush, even when asked to.
    for (int c : {0, 1}) {
        cycle(c);
        library.pushed.clear();
        withFlush = 1;
        EXPECT_EQ(window->do_condition_hv(withFlush), 1);
        EXPECT_EQ(withFlush, 0);
        EXPECT_EQ(valveWords(), std::vector<float>{2});
    }
}

TEST_F(ConditioningTest, CycleOptionsUntickAndDisableOrEnableTheFlushBox) {
    CheckBox& flush = control<CheckBox>("turn_on(2)");
    for (int c : {0, 1}) {
        flush.setEnabled(true);
        flush.setChecked(true);
        cycle(c);
        EXPECT_FALSE(flush.checked()) << c;
        EXPECT_FALSE(flush.enabled()) << c;
    }
    for (int c : {2, 3}) {
        cycle(c);
        EXPECT_TRUE(flush.enabled()) << c;
        EXPECT_FALSE(flush.checked()) << c; // left as it was
    }
}

TEST_F(ConditioningTest, PoorVacuumOrAFailedRunStateReadStopsIt) {
    library.pulled[72] = 2e-5f;
    library.pulled[74] = 3e-5f;
    window->doreceive();
    click("condition_hv");
    EXPECT_EQ(status(), "Insufficient Vacuum");
    EXPECT_EQ(label("display_hvcondition_status").caption(),
              "Insufficient vacuum to start conditioning");
    EXPECT_TRUE(sends.empty());
    EXPECT_TRUE(control<Frame>("readbacks_frame").enabled());
    typeCode(2);
    library.textStatus["_getRunState@12"] = 0;
    click("condition_hv");
    EXPECT_EQ(status(), "HV Conditioning Aborted");
    EXPECT_TRUE(sends.empty());
}

// ---------------------------------------------------------------- 10 kV

class TenKvTest : public ConditioningTest {
  protected:
    void run() {
        prompt.answer(PromptAnswer::Ok);
        click("condition10kv");
    }
};

TEST_F(TenKvTest, TheRampsAndPhasesWriteTheirTableWithTheFaultsMasked) {
    run();
    EXPECT_EQ(status(), "HV Conditioning Complete");
    EXPECT_EQ(library.zanborMasks, (std::vector<int32_t>{1, 0}));
    const char* hv[] = {"Phase A-1a: Ramp voltage to -10kV Step #1 of 3",
                        "Phase A-2a: Ramp voltage to -10kV Step #2 of 3",
                        "Phase A-3a: Ramp voltage to -10kV Step #3 of 3",
                        "Phase B-1: Switch Polarity",
                        "Phase C-1a: Ramp voltage to +10kV Step #1 of 3",
                        "Phase C-2a: Ramp voltage to +10kV Step #2 of 3",
                        "Phase C-3a: Ramp voltage to +10kV Step #3 of 3",
                        "Phase 3a: Set voltage to +6.5 kV"};
    const char* rows[7][8] = {
        {"1250", "1350", "1450", "1250", "-1250", "-1350", "-1450", "-1250"},
        {"-800", "-875", "-950", "-800", "800", "875", "950", "800"},
        {"32", "38.5", "45", "32", "32", "38.5", "45", "32"},
        {"-1950", "-2325", "-2700", "-1950", "1950", "2325", "2700", "1950"},
        {"-6500", "-8249.5", "-9999", "-6500", "6500", "8249.5", "9999", "6500"},
        {"-1400", "-1937.5", "-2475", "-1400", "1400", "1937.5", "2475", "1400"},
        {"1650", "1900", "2150", "1650", "-1650", "-1900", "-2150", "-1650"}};
    ASSERT_EQ(sends.size(), 8u);
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(hv[p]);
        EXPECT_EQ(sends[p].hvStatus, hv[p]);
        for (int r = 0; r < 7; ++r)
            EXPECT_EQ(sends[p].boxes.at(29 + r), rows[r][p]) << 29 + r;
        EXPECT_EQ(sends[p].boxes.at(36), p == 3 ? "650" : "0");
        EXPECT_EQ(sends[p].boxes.at(13), "25");
        EXPECT_EQ(sends[p].boxes.at(0), "4000");
    }
    EXPECT_EQ(sends[1].status, "Phase A-2: Ramp voltage to -10kV Step #2 of 3");
    // -8249.5 reaches the instrument rounded to the even neighbour.
    EXPECT_EQ(library.pushed[1][33], convertUserToMachine(window->table, 33, -8250.0f));
    EXPECT_EQ(library.pushed[5][33], convertUserToMachine(window->table, 33, 8250.0f));
    // 50 steps of 3 minutes over 8 phase runs.
    EXPECT_EQ(window->MSChart1[1].rowCount(), 50 + 8);
    // The run ends with 3a's values in the boxes.
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(box(29 + r).text(), rows[r][7]) << 29 + r;
}

TEST_F(TenKvTest, CancelAndPoorVacuumMaskNothing) {
    prompt.answer(PromptAnswer::Cancel);
    window->setMonitorText("TOF Vac");
    click("condition10kv");
    EXPECT_EQ(status(), "10 kV Conditioning Canceled");
    EXPECT_EQ(label("display_hvcondition_status").caption(), "10 kV Conditioning Canceled");
    EXPECT_EQ(control<ComboBox>("MonitorSelect").text(), "HV Conditioning Log");
    library.pulled[72] = 2e-5f;
    library.pulled[74] = 2e-5f;
    window->doreceive();
    run();
    EXPECT_EQ(status(), "Vacuum Insufficient for 10 kV");
    EXPECT_TRUE(library.zanborMasks.empty());
    EXPECT_TRUE(sends.empty());
}

TEST_F(TenKvTest, AnAbortInPhaseC2TakesTheStopPathAndLeavesGasTempUnsent) {
    for (int type : {2, 14}) {
        SCOPED_TRACE(type);
        typeCode(type);
        sends.clear();
        library.pushed.clear();
        library.zanborMasks.clear();
        bool aborted = false;
        int pumpsInC2 = 0;
        pump = [&] {
            if (!aborted &&
                label("display_hvcondition_status").caption().rfind("Phase C-2a", 0) == 0 &&
                ++pumpsInC2 == 20) {
                aborted = true;
                click("abort_condition");
            }
        };
        run();
        ASSERT_TRUE(aborted);
        EXPECT_EQ(status(), "10 KV Conditioning Aborted");
        EXPECT_EQ(library.zanborMasks, (std::vector<int32_t>{1, 0}));
        ASSERT_EQ(sends.size(), 7u); // A-1 to C-2, then the stop path's zeros
        for (int row : {0,  1,  2,  4,  5,  6,  8,  18, 12, 13, 14, 15,
                        16, 17, 29, 30, 31, 32, 33, 34, 35, 36, 38, 39})
            EXPECT_EQ(sends.back().boxes.at(row), "0") << row;
        EXPECT_EQ(box(3).text(), type == 14 ? "225" : "300");
        // Gas Temp went out with C-2's value, the stop path's never.
        EXPECT_EQ(sends.back().boxes.at(3), type == 14 ? "225" : "350");
        EXPECT_TRUE(window->Timer2->enabled());
        pump = nullptr;
    }
}

TEST_F(TenKvTest, ClosingTheWindowDuringTheRunUnmasksTheFaults) {
    bool closed = false;
    pump = [&] {
        if (!closed && label("display_hvcondition_status").caption().rfind("Phase A-2a", 0) == 0) {
            closed = true;
            window->unload();
        }
    };
    run();
    ASSERT_TRUE(closed);
    EXPECT_EQ(library.zanborMasks, (std::vector<int32_t>{1, 0}));
}

} // namespace
