// The Instrument On/Off tab headless on a driven clock: the calibrant flush
// with its aborts and switch order, the turn-on's vacuum wait and final
// texts, pump-down, vent and leak calibration, and the phase countdown
// across midnight, of 0 hours and with a NOT READY instrument.
#include <algorithm>

#include "numberText.h"
#include "windowFixture.h"

namespace {

class TurnOnTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        timeScale = 0.001; // a 4 h stage passes in 14.4 s of the clock
        open();
        connect();
        library.pulled[77] = 2;
        library.pulled[63] = 2; // the valve is off
        window->doreceive();
    }
    // The valve (63) and stream (64) words of every push, repeats dropped.
    std::vector<std::pair<float, float>> switches() const {
        std::vector<std::pair<float, float>> seen;
        for (const auto& b : library.pushed) {
            const std::pair<float, float> s{b[63], b[64]};
            if (seen.empty() || seen.back() != s)
                seen.push_back(s);
        }
        return seen;
    }
    bool frameEnabled(const std::string& name) { return control<Frame>(name).enabled(); }
    void vacuum(const char* high1, const char* high2) {
        label("vac_values(6)").setCaption(high1);
        label("vac_values(8)").setCaption(high2);
    }
};

using Switches = std::vector<std::pair<float, float>>;
constexpr float kCalA = 0, kCalB = 1, kOff = 2, kCal = 0, kLc = 1;

// Every switch of the flush reaches the instrument in its order although
// each one starts the hold-off that would drop the next.
TEST_F(TurnOnTest, AFlushSwitchesCalBOffCalAOffInOrderAgainstTheHoldoff) {
    window->option_holdoff = 15; // a stream click just before, and no monitor timer
    library.pushed.clear();
    const double start = clock;
    click("flush_cal_valves");
    EXPECT_EQ(status(), "CDS Flushed");
    EXPECT_EQ(
        switches(),
        (Switches{
            {kOff, kLc}, {kOff, kCal}, {kCalB, kCal}, {kOff, kCal}, {kCalA, kCal}, {kOff, kCal}}));
    // 10 s + 4 h + 5 s + 8 h and the switches' seconds, scaled.
    EXPECT_NEAR(clock - start, (12 * 3600 + 19) * timeScale, 0.2);
    EXPECT_EQ(label("countdown").caption(), "0.0000");
    EXPECT_TRUE(frameEnabled("Frame3(0)"));
}

TEST_F(TurnOnTest, AbortingTheFlushInItsFourHourStageSkipsCalA) {
    double abortAt = 0;
    pump = [&] {
        if (abortAt == 0 && label("countdown").caption() == "3.0000") {
            abortAt = clock;
            click("abort_flush_cal_valves");
        }
    };
    library.pushed.clear();
    click("flush_cal_valves");
    ASSERT_GT(abortAt, 0);
    EXPECT_EQ(status(), "CDS Flush Aborted");
    const Switches seen = switches();
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](auto s) { return s.first == kCalA; }), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, kOff);
    EXPECT_LT(clock - abortAt, 3 * timeScale + 0.1); // one held switch after the abort
    EXPECT_EQ(window->wait_abort, 0);
    for (int i = 0; i <= 3; ++i)
        EXPECT_TRUE(frameEnabled(indexed("Frame3", i))) << i;
}

TEST_F(TurnOnTest, AbortingTheTurnOnInItsVacuumWaitEndsItAtOnce) {
    vacuum("2.00E-05", "3.00E-05"); // never pumped down
    int conditionings = 0;
    window->do_condition_hv = [&](int16_t&) {
        ++conditionings;
        return int16_t{1};
    };
    control<CheckBox>("turn_on(2)").setChecked(true);
    const double start = clock;
    double abortAt = 0;
    pump = [&] {
        if (abortAt == 0 && clock - start > 60 * timeScale) {
            abortAt = clock;
            click("abort_turn_on");
        }
    };
    library.pushed.clear();
    click("do_turn_on");
    EXPECT_EQ(status(), "Instrument Turn-On Aborted");
    EXPECT_EQ(conditionings, 0);
    EXPECT_TRUE(library.pushed.empty()); // no flush either
    EXPECT_LT(clock - abortAt, 0.02);
    EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "pumpDown"), 1);
}

struct TurnOnCase {
    bool condition;
    bool flush;
    int16_t result; // of the conditioning
    int16_t expectFlushArgument;
    int expectFlushes;
    const char* status;
};

TEST_F(TurnOnTest, TheTurnOnEndsCompleteOrAbortedByWhatRan) {
    const TurnOnCase cases[] = {
        {true, true, 1, 1, 0, "Instrument Turn-On Complete"},
        {true, false, 1, 0, 0, "Instrument Turn-On Complete"},
        {true, true, 0, 1, 0, "Instrument Turn-On Aborted"},
        {false, true, 0, -1, 1, "Instrument Turn-On Complete"},
        {false, false, 0, -1, 0, "Instrument Turn-On Complete"},
    };
    vacuum("1.00E-06", "8.00E-07");
    for (const TurnOnCase& c : cases) {
        int16_t argument = -1;
        window->do_condition_hv = [&](int16_t& withFlush) {
            argument = withFlush;
            return c.result;
        };
        control<CheckBox>("turn_on(1)").setChecked(c.condition);
        control<CheckBox>("turn_on(2)").setChecked(c.flush);
        library.pushed.clear();
        click("do_turn_on");
        EXPECT_EQ(status(), c.status) << c.condition << c.flush << c.result;
        EXPECT_EQ(argument, c.expectFlushArgument) << c.condition << c.flush;
        EXPECT_EQ(!library.pushed.empty(), c.expectFlushes == 1) << c.condition << c.flush;
    }
}

TEST_F(TurnOnTest, PumpDownSaysWhetherTheCallWentOutAndUnlocks) {
    for (int32_t result : {1, 0}) {
        library.pumpDownStatus = result;
        click("pumpdown");
        EXPECT_EQ(status(), result ? "Pump Down Initiated" : "Pump Down Error (no connection?)");
        EXPECT_NE(label("run_start_time").caption(), "");
        for (const char* frame : {"Frame3(0)", "Frame3(2)", "Frame3(3)", "readbacks_frame",
                                  "zanbor_frame", "inlet_frame"})
            EXPECT_TRUE(frameEnabled(frame)) << frame;
    }
    // The turn-on stops on a failed pump-down before it waits for vacuum.
    library.pumpDownStatus = 0;
    const double start = clock;
    click("do_turn_on");
    EXPECT_EQ(status(), "Pump Down Error (no connection?)");
    EXPECT_LT(clock - start, 0.01);
}

TEST_F(TurnOnTest, AVentLeavesOnlyPumpDownVentAndTheFlushUsable) {
    prompt.answer(PromptAnswer::No);
    click("vent");
    EXPECT_EQ(status(), "Vent Aborted");
    EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "vent"), 0);
    ASSERT_EQ(prompt.requests().back().caption, "ZIRI VENT");
    click("vent"); // nobody answers: No is the default
    EXPECT_EQ(status(), "Vent Aborted");
    window->parm_block[23] = 37;
    library.pushed.clear();
    prompt.answer(PromptAnswer::Yes);
    click("vent");
    EXPECT_EQ(status(), "done");
    ASSERT_FALSE(library.pushed.empty());
    EXPECT_EQ(library.pushed.front()[23], 0.0f); // the quadrupole's DC first
    EXPECT_TRUE(frameEnabled("onoff_frame"));
    EXPECT_TRUE(frameEnabled("Frame3(0)"));
    EXPECT_TRUE(frameEnabled("Frame3(4)"));
    for (const char* frame :
         {"Frame3(1)", "Frame3(2)", "Frame3(3)", "readbacks_frame", "zanbor_frame", "inlet_frame"})
        EXPECT_FALSE(frameEnabled(frame)) << frame;
    // A vent whose call fails says so (and stays locked all the same).
    library.ventStatus = 0;
    prompt.answer(PromptAnswer::Yes);
    click("vent");
    EXPECT_EQ(status(), "Vent Error (no connection?)");
    EXPECT_FALSE(frameEnabled("Frame3(3)"));
}

TEST_F(TurnOnTest, LeakCalibrationSaysErrorUnlessItsCallAnswers1) {
    for (int32_t result : {1, 0, 2}) {
        library.leakCalStatus = result;
        click("cal_leak");
        EXPECT_EQ(status(), result == 1 ? "Calibration Complete" : "Error!") << result;
        EXPECT_TRUE(frameEnabled("Frame3(0)"));
    }
}

TEST_F(TurnOnTest, TheTofVacuumPrefersItsSecondGaugeWhenValid) {
    struct Case {
        const char* high1;
        const char* high2;
        double vacuum;
    } cases[] = {
        {"1.00E-06", "8.00E-07", 8e-7},  {"1.00E-06", "2.00E-06", 1e-6},
        {"2.00E-06", "2.00E-06", 0.001}, {"1.00E-06", "0", 1e-6},
        {"1.00E-06", "N/A", 1e-6},       {"", "8.00E-07", 0.001},
        {"1.50E-06", "", 0.001},
    };
    for (const Case& c : cases) {
        vacuum(c.high1, c.high2);
        EXPECT_DOUBLE_EQ(window->get_tof_vacuum(), c.vacuum) << c.high1 << " " << c.high2;
    }
}

} // namespace

namespace {

class CountdownTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        connect();
        library.pulled[77] = 2;
        window->doreceive();
    }
};

// The countdown counts on the monotonic clock: passing midnight of the wall
// clock neither ends it early nor lets it run on.
TEST_F(CountdownTest, ACountdownAcrossMidnightRunsItsFullLengthAndKeepsCounting) {
    clock = 86400.0 - 60; // a minute before midnight
    wallStart = 1797552000 - 60 - static_cast<std::time_t>(clock - 1000.0);
    std::vector<double> shown;
    Label& countdown = label("countdown");
    auto watch = countdown.PropertyChanged.connect(
        [&](ControlProperty) { shown.push_back(leadingNumber(countdown.caption())); });
    const double start = clock;
    window->phase_countdown(0.05f);
    EXPECT_GE(clock - start, 180.0);
    EXPECT_LT(clock - start, 180.1);
    ASSERT_GT(shown.size(), 100u);
    EXPECT_DOUBLE_EQ(shown.front(), 0.05);
    EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend()));
    EXPECT_EQ(countdown.caption(), "0.0000");
}

TEST_F(CountdownTest, ACountdownOfNoHoursReturnsAfterOneNotReadyCheck) {
    label("display_ms_status").setCaption("Not Ready");
    library.pulled[77] = 1; // the recovery's pull still sees it
    const double start = clock;
    window->phase_countdown(0);
    EXPECT_LE(library.recovers, 2); // one press of Recover Fault
    EXPECT_LT(clock - start, 3.5 + 3 + 0.1);
    // The recovery's 3 s are past the end: the label was written once more.
    EXPECT_EQ(label("countdown").caption(), "0.0000");
}

TEST_F(CountdownTest, NotReadyDuringACountdownIsLoggedAndRecovered) {
    library.texts["_getRunState@12"] = "Instrument Run State: NOT READY\r\n";
    label("display_hvcondition_status").setCaption("Conditioning High Voltage");
    bool faulted = false;
    pump = [&] {
        if (!faulted && clock > 1030) {
            faulted = true;
            label("display_ms_status").setCaption("NOT READY"); // as a pull shows it
        }
    };
    const double start = clock;
    window->phase_countdown(0.05f);
    EXPECT_EQ(library.recovers, 2); // Recover Fault: two recoveries around a wait
    EXPECT_EQ(label("display_ms_status").caption(), "Instrument Responding");
    const std::string& log = window->hv_conditioning_log;
    EXPECT_NE(log.find(" - Conditioning High Voltage"), std::string::npos) << log;
    EXPECT_NE(log.find("Instrument Run State: NOT READY"), std::string::npos) << log;
    EXPECT_EQ(control<TextBox>("display_text").text(), log);
    // The countdown went on: its full length (the recovery's waits inside it).
    EXPECT_GE(clock - start, 180.0);
    EXPECT_LT(clock - start, 181.0);
}

// An Abort pressed while a recovery waits inside the countdown (whose wait
// takes the abort and clears it) still ends the countdown.
TEST_F(CountdownTest, AnAbortDuringTheRecoveryEndsTheCountdown) {
    label("display_ms_status").setCaption("NOT READY");
    library.pulled[77] = 1; // still not ready after the recovery's pull
    double abortAt = 0;
    pump = [&] {
        if (abortAt == 0 && clock > 1001) {
            abortAt = clock;
            click("abort_turn_on");
        }
    };
    window->phase_countdown(8);
    ASSERT_GT(abortAt, 0);
    EXPECT_LT(clock - abortAt, 3.1);
    EXPECT_EQ(window->wait_abort, 0);
}

TEST_F(CountdownTest, WaitAbortEndsACountdownAndIsCleared) {
    window->wait_abort = -1; // set while nothing waited
    const double start = clock;
    window->phase_countdown(8);
    EXPECT_LT(clock - start, 0.02);
    EXPECT_EQ(window->wait_abort, 0);
    EXPECT_EQ(label("countdown").caption(), "8");
}

} // namespace
