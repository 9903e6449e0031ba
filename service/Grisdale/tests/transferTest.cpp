// The parameter block headless: what a pull shows and leaves alone, the
// pushes' filling, and the waits on the injected clock.
#include <algorithm>

#include "tuvelinColours.h"
#include "windowFixture.h"

namespace {

using TransferTest = WindowTest;

void fillReadings(std::array<float, kSarnwickParmCount>& b) {
    b[67] = 99;      // turbo 1 speed
    b[68] = 15;      // turbo 1 power: red below 20
    b[71] = 2.5e-2f; // rough vacuum
    b[72] = 3.1e-9f; // high vacuum 1: 0 below 5e-9
    b[74] = 6e-7f;
    b[75] = 0.25f;
    b[77] = 2;
    b[79] = 14;
}

TEST_F(TransferTest, APullShowsRowsReadingsAndState) {
    open();
    connect();
    library.pulled[4] = 214.5f;
    library.pulled[1] = 7.25f;
    fillReadings(library.pulled);
    window->doreceive();
    EXPECT_EQ(control<Label>("current_values(4)").caption(), "214");
    EXPECT_EQ(control<Label>("current_values(1)").caption(), "7.2"); // "0.0", unconverted
    EXPECT_EQ(control<Label>("vac_values(1)").caption(), "99.00");
    EXPECT_EQ(control<Label>("vac_values(2)").foreColor(), kRed);
    EXPECT_EQ(control<Label>("vac_values(5)").caption(), "2.50E-02");
    EXPECT_EQ(control<Label>("vac_values(6)").caption(), "0");
    EXPECT_EQ(control<Label>("vac_values(8)").caption(), "6.00E-07");
    EXPECT_EQ(control<Label>("chamber_values(0)").caption(), "0.25");
    EXPECT_EQ(control<Label>("display_ms_status").caption(), "Instrument Responding");
    EXPECT_EQ(control<Label>("display_ms_status").backColor(), kGreen);
    EXPECT_EQ(window->caption, Tuvelin::window_title() + " - R4807A");
}

TEST_F(TransferTest, APullDuringTheHoldOffMovesNoOptionButShowsReadings) {
    open();
    connect();
    fillReadings(library.pulled);
    library.pulled[63] = 0; // Cal A
    library.pulled[66] = 2;
    window->option_holdoff = 3;
    window->doreceive();
    EXPECT_EQ(window->form.getOptionGroup("cds").selectedIndex(), 2);
    EXPECT_EQ(control<Label>("vac_values(1)").caption(), "99.00");
    EXPECT_EQ(window->ms_state, 2);
    window->option_holdoff = 0;
    window->doreceive();
    EXPECT_EQ(window->form.getOptionGroup("cds").selectedIndex(), 0);
    EXPECT_EQ(window->form.getOptionGroup("BinWidth").selectedIndex(), 2);
    EXPECT_EQ(window->option_holdoff, 5);
    EXPECT_TRUE(library.pushed.empty()); // the moved options sent nothing
}

TEST_F(TransferTest, TheFirstPullAppliesTypeZerosLayout) {
    open();
    connect();
    library.pulled[79] = 0;
    window->doreceive();
    EXPECT_EQ(window->caption, Tuvelin::window_title() + " - R4701A/R4702A");
    EXPECT_EQ(window->layout_type, 5);
    EXPECT_FALSE(window->form.getOptionGroup("BinWidth").option(2).enabled());
}

TEST_F(TransferTest, AFailedPullShowsNotConnectedAndKeepsThePanel) {
    open();
    connect();
    library.pulled[4] = 100;
    window->doreceive();
    library.pullStatus = 0;
    library.pulled[4] = 50;
    window->doreceive();
    EXPECT_EQ(control<Label>("display_ms_status").caption(), "Not Connected");
    EXPECT_EQ(control<Frame>("connected").backColor(), kRed);
    EXPECT_EQ(control<Label>("current_values(4)").caption(), "100");
    EXPECT_EQ(window->connected_flag, 0);
}

TEST_F(TransferTest, SendValuesPushesTheBoxesOptionsAndReadbackEcho) {
    open();
    connect();
    fillReadings(library.pulled);
    window->doreceive();
    box(2).setText("20.06");
    window->form.getOptionGroup("BinWidth").option(1).setValue(true);
    window->option_holdoff = 0;
    control<CheckBox>("q1_ms_mode").setChecked(true);
    library.pushed.clear();
    control<CommandButton>("do_send").click();
    ASSERT_EQ(library.pushed.size(), 1u);
    const auto& sent = library.pushed[0];
    EXPECT_FLOAT_EQ(sent[2], 20.1f);
    EXPECT_EQ(sent[66], 1.0f); // 2 GHz
    EXPECT_EQ(sent[28], 1.0f); // the MS check box through the hidden row
    EXPECT_EQ(sent[67], 99.0f);
    EXPECT_EQ(sent[77], 2.0f);
    EXPECT_EQ(control<Label>("display_ms_status").caption(), "Params Sent");
    EXPECT_EQ(control<Frame>("Updated").backColor(), kGreen);
    EXPECT_TRUE(window->Timer1->enabled());
}

TEST_F(TransferTest, AWholeBlockPushWithABoxThatIsNoNumberSendsNothing) {
    open();
    connect();
    box(9).setText("x1");
    control<CommandButton>("do_send").click();
    EXPECT_TRUE(library.pushed.empty());
    EXPECT_TRUE(window->Timer1->enabled()); // restarted all the same
}

TEST_F(TransferTest, EnterSendsTheWholePanelOrOneRow) {
    open();
    connect();
    int16_t enter = 13;
    box(4).raiseKeyPress(enter);
    EXPECT_EQ(library.pushed.size(), 1u);
    window->miscMenu.find("send_all_values")->click(); // unchecks
    EXPECT_FALSE(window->miscMenu.find("auto_send_ms_selection")->enabled());
    box(4).setText("216.5");
    box(4).raiseKeyPress(enter);
    ASSERT_EQ(library.pushed.size(), 2u);
    EXPECT_EQ(library.pushed[1][4], 216.0f);
    EXPECT_EQ(window->table.changed[4], 0);
    box(4).setText("abc");
    box(4).raiseKeyPress(enter);
    EXPECT_EQ(library.pushed.size(), 2u);
}

TEST_F(TransferTest, AWaitAcrossMidnightEndsOnTime) {
    open();
    clock = 86390; // 23:59:50
    const size_t pullsBefore = std::count(library.calls.begin(), library.calls.end(), "pull");
    window->wait_seconds(30);
    EXPECT_NEAR(clock, 86420, 0.05);
    const auto pulls = std::count(library.calls.begin(), library.calls.end(), "pull") - pullsBefore;
    // At most one pull every 100 ms.
    EXPECT_GE(pulls, 250);
    EXPECT_LE(pulls, 301);
}

TEST_F(TransferTest, AbortEndsTheWaitAtItsNextPass) {
    Tuvelin::Environment env;
    env.configPath = config;
    env.now = [this] { return clock; };
    env.sleep = [this](double s) { clock += s; };
    Tuvelin* w = nullptr;
    env.pumpEvents = [&] {
        if (clock > 1002)
            w->wait_abort = -1; // an Abort button pressed during the wait
    };
    window = std::make_unique<Tuvelin>(library, env);
    w = window.get();
    window->load();
    window->wait_seconds(60);
    EXPECT_LT(clock, 1002.1);
    EXPECT_EQ(window->wait_abort, 0);
}

TEST_F(TransferTest, TheTimeScaleMultipliesEveryWait) {
    Tuvelin::Environment env;
    env.configPath = config;
    env.timeScale = 0.1;
    env.now = [this] { return clock; };
    env.sleep = [this](double s) { clock += s; };
    window = std::make_unique<Tuvelin>(library, env);
    window->load();
    window->wait_seconds(10);
    EXPECT_NEAR(clock, 1001, 0.05);
}

} // namespace

namespace {

// The pushes' modes: all values, MS off and TOF off.
TEST_F(TransferTest, PushModesFillTheirElements) {
    open();
    connect();
    for (int row = 0; row < kPanelRows; ++row)
        window->parm_block[row] = 0;
    library.pulled.fill(0);
    for (int e = 57; e <= 62; ++e)
        library.pulled[e] = 900.0f + e; // what the instrument holds there
    window->doreceive();
    box(2).setText("20.06");
    box(30).setText("-700");
    box(57).setText("5");
    struct Case {
        int mode;
        float row2, row30, row57;
    };
    for (const Case& c :
         {Case{1, 20.1f, -700, 5}, Case{0, 20.06f, 0, 957}, Case{-1, 20.1f, 0, 957}}) {
        window->doreceive(); // every push starts from the last pull
        library.pushed.clear();
        window->send_them(c.mode);
        ASSERT_EQ(library.pushed.size(), 1u) << c.mode;
        EXPECT_FLOAT_EQ(library.pushed[0][2], c.row2) << c.mode;
        EXPECT_EQ(library.pushed[0][30], c.row30) << c.mode;
        EXPECT_EQ(library.pushed[0][57], c.row57) << c.mode;
        EXPECT_EQ(library.pushed[0][4], c.mode == 0 ? 0.0f : 215.0f) << c.mode;
    }
}

} // namespace

namespace {

// The waits pump the event loop: the monitor timer ticks inside them and runs
// the option hold-off down, while the receive timer stays stopped by the lock.
TEST_F(TransferTest, TimersTickInsideAWait) {
    Tuvelin::Environment env;
    env.configPath = config;
    env.now = [this] { return clock; };
    env.sleep = [this](double s) { clock += s; };
    Tuvelin* w = nullptr;
    double ticked = clock;
    env.pumpEvents = [&] {
        // An event loop of one timer a second.
        while (clock - ticked >= 1.0) {
            ticked += 1.0;
            static_cast<ManualTimer&>(*w->Timer2).tick();
        }
    };
    window = std::make_unique<Tuvelin>(library, env);
    w = window.get();
    window->load();
    window->option_holdoff = 5;
    EXPECT_EQ(window->lock_panels(), 0); // the receive timer was not running
    window->wait_seconds(3.5);
    EXPECT_EQ(window->option_holdoff, 2);
    EXPECT_FALSE(window->Timer1->enabled());
    window->wait_seconds(10);
    EXPECT_EQ(window->option_holdoff, 0);
}

} // namespace
