// The main window headless: the start switch, the configuration file, the
// connection and its prompt, the status colour and a missing library.
#include <fstream>
#include <sstream>

#include "tuvelinColours.h"
#include "windowFixture.h"

namespace {

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, TheRestrictedSwitchShowsOnlyTheOnOffTab) {
    struct Case {
        const char* commandLine;
        bool restricted;
    };
    for (const Case& c : {Case{"  /RESTRICTED  ", true}, Case{"/restricted", true},
                          Case{"/restricted x", false}, Case{"", false}}) {
        open(c.commandLine);
        TabStrip& tabs = control<TabStrip>("SSTab1");
        for (int t = 1; t <= tabs.tabCount(); ++t)
            EXPECT_EQ(tabs.tabVisible(t), !c.restricted || t == 5) << c.commandLine << " " << t;
        EXPECT_EQ(tabs.selectedTab(), 5);
        EXPECT_EQ(control<Frame>("mson").visible(), !c.restricted);
        EXPECT_EQ(window->miscMenu.item(0).visible(), !c.restricted);
    }
}

TEST_F(MainWindowTest, ChangeConfigWritesTheFlagsAndTheyReadBack) {
    open();
    for (const char* box : {"factory_mode_check", "extra_v_check", "zida_check", "custom_v_check"})
        control<CheckBox>(box).setChecked(true);
    control<CommandButton>("save_config").click();
    std::ifstream in(config);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "\"192.168.10.2\"\r\n-1\r\n-1\r\n-1\r\n-1\r\n");
    open();
    EXPECT_EQ(window->factory_mode, -1);
    EXPECT_EQ(window->extra_v, -1);
    EXPECT_EQ(window->zida_config, -1);
    EXPECT_EQ(window->custom_v_scale, -1);
    EXPECT_EQ(control<TabStrip>("SSTab1").selectedTab(), 1); // factory mode: Parameters
    EXPECT_TRUE(control<CheckBox>("factory_mode_check").checked());
    EXPECT_TRUE(control<Frame>("factory_tab_frame").visible());
    EXPECT_EQ(window->placement("row(8)").top, 6850); // ZIRI: the Q-TOF layout
}

TEST_F(MainWindowTest, AShortOrMissingFileLeavesTheDefaults) {
    {
        std::ofstream out(config);
        out << "\"10.1.2.3\"\r\n-1\r\n";
    }
    open();
    EXPECT_EQ(window->controller_address, "10.1.2.3");
    EXPECT_EQ(window->factory_mode, -1);
    EXPECT_EQ(window->extra_v, 0);
    std::filesystem::remove(config);
    open();
    EXPECT_EQ(window->controller_address, "192.168.10.2");
}

TEST_F(MainWindowTest, ConnectOpensTheAnsweredAddressAndStartsReceiving) {
    open();
    connect();
    ASSERT_EQ(prompt.inputRequests().size(), 1u);
    EXPECT_EQ(prompt.inputRequests()[0].text, "Enter MS Core IP Address:");
    EXPECT_EQ(prompt.inputRequests()[0].caption, "IP Address");
    EXPECT_EQ(prompt.inputRequests()[0].defaultText, "192.168.10.2");
    EXPECT_EQ(library.calls.back(), "open 127.0.0.1");
    EXPECT_EQ(control<Frame>("connected").backColor(), kGreen);
    EXPECT_EQ(control<Label>("display_status").caption(), "Connected");
    EXPECT_TRUE(control<CommandButton>("do_send").enabled());
    EXPECT_TRUE(window->Timer1->enabled());
    EXPECT_EQ(window->Timer1->interval(), 513);
    // The address went into the configuration file.
    std::ifstream in(config);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "\"127.0.0.1\"\r");
}

TEST_F(MainWindowTest, CancellingTheAddressPromptDisconnectsWithoutTheLibrary) {
    open();
    connect();
    const size_t calls = library.calls.size();
    prompt.answerInput(std::nullopt);
    window->connectionMenu.find("do_connect")->click();
    EXPECT_EQ(library.calls.size(), calls);
    EXPECT_EQ(control<Frame>("connected").backColor(), kRed);
    EXPECT_EQ(control<Label>("display_ms_status").caption(), "Not Connected");
    EXPECT_FALSE(window->Timer1->enabled());
    EXPECT_FALSE(control<CommandButton>("recover_fault").enabled());
}

TEST_F(MainWindowTest, AFailedOpenShowsNotConnected) {
    open();
    library.openStatus = 0;
    connect();
    EXPECT_EQ(window->connected_flag, 0);
    EXPECT_FALSE(window->Timer1->enabled());
}

TEST_F(MainWindowTest, TheReceiveTimerPulls) {
    open();
    connect();
    auto& timer = static_cast<ManualTimer&>(*window->Timer1);
    library.pulled[77] = 1;
    EXPECT_EQ(timer.advance(1100), 2);
    EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "pull"), 2);
    EXPECT_EQ(control<Label>("display_ms_status").caption(), "Not Ready");
    EXPECT_EQ(control<Label>("display_ms_status").backColor(), kRed);
}

TEST_F(MainWindowTest, TheStatusColourFollowsTheText) {
    open();
    Label& status = control<Label>("display_ms_status");
    for (const auto& [text, colour] :
         {std::pair<const char*, OleColor>{"Instrument Responding", kGreen},
          {"NOT READY", kRed}, {"not connected", kRed}, {"Armed", kColorButtonFace}}) {
        status.setCaption(text);
        EXPECT_EQ(status.backColor(), colour) << text;
        EXPECT_EQ(status.foreColor(), kBlack);
    }
}

TEST_F(MainWindowTest, AMissingLibraryStopsTheProgramNamingIt) {
    SarnwickLibrary missing((folder / "libNoSuchSarnwick.so").string());
    Tuvelin::Environment env;
    env.configPath = config;
    Tuvelin w(missing, env);
    std::string stopped;
    auto c = w.StopRequested.connect([&](const std::string& why) { stopped = why; });
    w.load();
    prompt.answerInput("127.0.0.1");
    w.connectionMenu.find("do_connect")->click();
    EXPECT_NE(stopped.find("libNoSuchSarnwick.so"), std::string::npos) << stopped;
    EXPECT_TRUE(w.stopped());
    ASSERT_FALSE(prompt.texts().empty());
    EXPECT_EQ(prompt.texts().back(), stopped);
}

} // namespace

namespace {

TEST_F(MainWindowTest, ALibraryWithoutTheEntryStopsTheProgramNamingTheEntry) {
    SarnwickLibrary other("libm.so.6"); // loads, but holds none of the 32 calls
    Tuvelin::Environment env;
    env.configPath = config;
    Tuvelin w(other, env);
    w.load();
    prompt.answerInput("127.0.0.1");
    w.connectionMenu.find("do_connect")->click();
    EXPECT_NE(w.stopReason().find("_openInstrument@4"), std::string::npos) << w.stopReason();
}

} // namespace

namespace {

TEST_F(MainWindowTest, AnAddressThatWouldBreakTheConfigurationIsNotOpened) {
    open();
    for (const char* typed : {"1.2.3.4\r\n-1", "\"1.2.3.4", "10.0.0.1\n"}) {
        const size_t calls = library.calls.size();
        prompt.answerInput(typed);
        window->connectionMenu.find("do_connect")->click();
        EXPECT_EQ(library.calls.size(), calls) << typed;
        EXPECT_EQ(window->connected_flag, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(config));
}

} // namespace
