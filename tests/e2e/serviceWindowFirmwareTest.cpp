// The service program's window model connected to the real Velmond through
// libSarnwick.so: a value typed into a row and sent reaches the firmware and
// comes back through the pull into the row's current value; "Mask ALL
// Faults" clears a recoverable fault from the run-state report; the On/Off
// tab's vent and pump-down move the emulated vacuum, and its calibrant flush
// switches the firmware's valve in order; the readback tabs read the
// firmware's monitors and trace, and the report is written from its run state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Tuvelin.h"
#include "atom.h"
#include "atomClient.h"
#include "consoleClient.h"
#include "dataContainer.h"
#include "numberText.h"
#include "parameterBlock.h"
#include "prompt.h"
#include "readyInstrument.h"
#include "sarnwickBinding.h"
#include "sarnwickSettings.h"
#include "scopedSetting.h"
#include "velmondServer.h"

namespace serviceWindowFirmwareTest {

namespace {

using Words = std::vector<uint32_t>;
constexpr int kFragmentorRow = 4;
constexpr const char* kFaultsHead = "Active  Instrument Faults:";

class ServiceWindowFirmwareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
        ASSERT_TRUE(observer.connectTo(server.atomPort()));
        ASSERT_FALSE(reachReady(server, observer).empty()) << server.log();
        atomPort.emplace(kSarnwickAtomPortVariable, std::to_string(server.atomPort()).c_str());
        consolePort.emplace(kSarnwickConsolePortVariable,
                            std::to_string(server.consolePort()).c_str());
        source.emplace(kSarnwickSourceAddressVariable, "127.0.0.2");
        Tuvelin::Environment env;
        env.configPath = server.base() + "/Mirrodan_config.txt";
        env.timeScale = timeScale(); // the waits pass sooner
        env.reportFolder = server.base() + "/reports";
        env.openDocument = [](const std::string&) { return true; };
        env.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
        window = std::make_unique<Tuvelin>(library, env);
        window->load();
        prompt.answerInput("127.0.0.1");
        window->connectionMenu.find("do_connect")->click();
        ASSERT_EQ(window->connected_flag, 1);
    }
    void TearDown() override {
        if (window)
            window->unload();
    }
    virtual double timeScale() const { return 0.2; }

    // Pulls as the receive timer does until `done` holds.
    bool receiveUntil(const std::function<bool()>& done, double seconds = 20.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            window->doreceive();
            if (done())
                return true;
            observer.receive(0.2);
        }
        return false;
    }
    std::string activeFaults() {
        char text[10000] = {};
        int32_t length = 0;
        if (library.readText("_getRunState@12", text, &length, sizeof text) != 1)
            return "(no report)";
        const std::string report = text;
        const size_t at = report.find(kFaultsHead);
        return at == std::string::npos ? "(no fault list)"
                                       : report.substr(at + strlen(kFaultsHead));
    }

    VelmondServer server;
    AtomClient observer;
    std::optional<ScopedSetting> atomPort, consolePort, source;
    SarnwickLibrary library{SARNWICK_LIBRARY_PATH};
    ScopedScriptedPrompt prompt;
    std::unique_ptr<Tuvelin> window;
};

TEST_F(ServiceWindowFirmwareTest, ATypedValueReachesTheFirmwareAndComesBackIntoTheRow) {
    ASSERT_TRUE(receiveUntil([&] { return window->ms_state == 2; })) << server.log();
    EXPECT_EQ(window->caption, Tuvelin::window_title() + " - R4807A");
    TextBox& box = window->form.get<TextBox>(indexed("input_value", kFragmentorRow));
    box.setText("123");
    window->form.get<CommandButton>("do_send").click();
    EXPECT_EQ(window->form.get<Label>("display_ms_status").caption(), "Params Sent");
    const Words seen = observer.receiveWhere(
        [&](const Words& a) {
            return a.size() > static_cast<size_t>(kSetpointBlockWord + e_fragment) &&
                   (a[CAtom::ulType] == static_cast<uint32_t>(eTypeParameterResponse) ||
                    a[CAtom::ulType] == static_cast<uint32_t>(eDataContainer)) &&
                   wordToFloat(a[kSetpointBlockWord + e_fragment]) == 123.0f;
        },
        15.0);
    ASSERT_FALSE(seen.empty()) << server.log();
    Label& current = window->form.get<Label>(indexed("current_values", kFragmentorRow));
    EXPECT_TRUE(receiveUntil([&] { return current.caption() == "123"; })) << current.caption();
}

TEST_F(ServiceWindowFirmwareTest, MaskAllFaultsClearsARecoverableFault) {
    ConsoleClient console;
    ASSERT_TRUE(console.connectTo(server.consolePort(), "127.0.0.2"));
    ASSERT_TRUE(console.expect("->"));
    ASSERT_TRUE(console.sendLine("setinternalfault 17 1"));
    bool raised = false;
    for (int i = 0; i < 40 && !raised; ++i) {
        raised = activeFaults().find("[#17:0:17]") != std::string::npos;
        if (!raised)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(raised) << activeFaults();
    window->form.get<CheckBox>("unlock_mask_all_faults").setChecked(true);
    prompt.answer(PromptAnswer::Ok);
    window->form.get<CommandButton>("mask_all_faults").click();
    char why[1000] = {};
    int32_t length = 0;
    library.readText("_getLastError@12", why, &length, sizeof why);
    EXPECT_EQ(window->form.get<Label>("display_status").caption(), "All Faults Masked!") << why;
    std::string faults;
    bool cleared = false;
    for (int i = 0; i < 40 && !cleared; ++i) {
        faults = activeFaults();
        cleared = faults.find("NONE") != std::string::npos;
        if (!cleared)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(cleared) << faults;
}

constexpr int kTurbo1SpeedLabel = 1; // vac_values(1)

// Vent and Pump Down on the Instrument On/Off tab: the pulled turbo speed and
// rough vacuum follow the emulated vacuum.
TEST_F(ServiceWindowFirmwareTest, VentAndPumpDownFromTheOnOffTabMoveTheVacuum) {
    Label& speed = window->form.get<Label>(indexed("vac_values", kTurbo1SpeedLabel));
    Label& rough = window->form.get<Label>(indexed("vac_values", 5));
    ASSERT_TRUE(receiveUntil([&] { return leadingNumber(speed.caption()) >= 90; }))
        << speed.caption();
    prompt.answer(PromptAnswer::Yes);
    window->form.get<CommandButton>("vent").click();
    EXPECT_EQ(window->form.get<Label>("display_status").caption(), "done");
    EXPECT_TRUE(receiveUntil([&] { return leadingNumber(speed.caption()) < 10; }, 40))
        << speed.caption();
    EXPECT_GT(leadingNumber(rough.caption()), 500) << rough.caption();
    window->form.get<CommandButton>("pumpdown").click();
    EXPECT_EQ(window->form.get<Label>("display_status").caption(), "Pump Down Initiated");
    EXPECT_TRUE(receiveUntil([&] { return leadingNumber(speed.caption()) >= 90; }, 90))
        << speed.caption();
}

class CalibrantFlushFirmwareTest : public ServiceWindowFirmwareTest {
  protected:
    double timeScale() const override { return 0.0001; } // 12 h in 4.3 s
};

// A flush switches the firmware's calibrant valve word to Cal B, off, Cal A
// and off, in that order, as the atoms that carry the setpoint block show.
TEST_F(CalibrantFlushFirmwareTest, AFlushSwitchesTheValveInOrder) {
    ASSERT_TRUE(receiveUntil([&] { return window->ms_state == 2; })) << server.log();
    AtomClient watcher;
    ASSERT_TRUE(watcher.connectTo(server.atomPort()));
    std::atomic<bool> stop{false};
    std::vector<float> valve; // each new word the watcher sees
    std::thread watch([&] {
        while (!stop) {
            const Words a = watcher.receive(0.1);
            if (a.size() <= static_cast<size_t>(kSetpointBlockWord + e_cds_valve))
                continue;
            const uint32_t type = a[CAtom::ulType];
            if (type != static_cast<uint32_t>(eTypeParameterResponse) &&
                type != static_cast<uint32_t>(eDataContainer))
                continue;
            const float word = wordToFloat(a[kSetpointBlockWord + e_cds_valve]);
            if (valve.empty() || valve.back() != word)
                valve.push_back(word);
        }
    });
    window->form.get<CommandButton>("flush_cal_valves").click();
    const std::string status = window->form.get<Label>("display_status").caption();
    // The last switch's block comes after the flush ends.
    receiveUntil([&] { return false; }, 1.5);
    stop = true;
    watch.join();
    EXPECT_EQ(status, "CDS Flushed");
    // Firmware words: 0 off, 1 Cal A, 2 Cal B; the valve was off before.
    EXPECT_EQ(valve, (std::vector<float>{0, 2, 0, 1, 0}));
}

// Read High Voltage, MainBoard Readbacks and the instrument report on the
// firmware's own monitors, trace and run-state text.
TEST_F(ServiceWindowFirmwareTest, TheReadbackTabsAndTheReportReadTheFirmware) {
    ASSERT_TRUE(receiveUntil([&] { return window->ms_state == 2; })) << server.log();
    // The liner at 4000 V, and its supply given time to ramp.
    window->form.get<TextBox>(indexed("input_value", 33)).setText("4000");
    window->form.get<CommandButton>("do_send").click();
    Label& liner = window->form.get<Label>("zanbor_readback(1)");
    Label& range = window->form.get<Label>("zanbor_label(1)");
    bool inRange = false;
    for (int i = 0; i < 30 && !inRange; ++i) {
        window->form.get<CommandButton>("read_zanbor").click();
        ASSERT_EQ(window->form.get<Label>("display_status").caption(), "Read Complete");
        inRange = range.caption() == "3200 to 4800" && liner.foreColor() == rgbColor(0, 0, 0);
        if (!inRange)
            observer.receive(0.5);
    }
    EXPECT_TRUE(inRange) << liner.caption() << " against " << range.caption();
    EXPECT_EQ(window->form.get<Label>("hv_readbacks(1)").caption(), "4000");
    EXPECT_EQ(window->form.get<Label>("hv_setpoints(1)").caption(), "4000");

    ASSERT_EQ(library.sendTelnetCommand("getreadbacks"), 1);
    prompt.clear();
    bool allFound = false;
    std::string table;
    for (int i = 0; i < 20 && !allFound; ++i) {
        prompt.clear();
        window->form.get<CommandButton>("MbdRdbk").click();
        table = window->form.get<TextBox>("MbdText").text();
        allFound = prompt.texts().empty();
        if (!allFound)
            observer.receive(0.5);
    }
    EXPECT_TRUE(allFound) << table;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    int rows = 0;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string reported = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
        EXPECT_TRUE(readNumber(reported).has_value()) << line;
        ++rows;
    }
    EXPECT_EQ(rows, 22);

    prompt.clear();
    prompt.answerInput("<b>&\"");
    prompt.answerInput("US62840011");
    window->form.get<CheckBox>("factory_mode_check").setChecked(true);
    window->form.get<CommandButton>("btnInstrReport").click();
    const std::string path = window->reportPath();
    ASSERT_FALSE(path.empty());
    std::ifstream in(path, std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    const std::string html = page.str();
    EXPECT_EQ(html.rfind("<HTML>\r\n", 0), 0u);
    EXPECT_NE(html.find("<U>&lt;b&gt;&amp;&quot;</U>"), std::string::npos);
    EXPECT_NE(html.find("</TABLE>\r\n<BR>\r\n<BR>\r\n  </BODY>\r\n</HTML>\r\n"), std::string::npos);
    // Every cell of the table is closed text: no markup from the run state.
    const size_t body = html.find("<TBODY>");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(std::count(html.begin() + static_cast<long>(body), html.end(), '<'),
              std::count(html.begin() + static_cast<long>(body), html.end(), '>'));
}

} // namespace

} // namespace serviceWindowFirmwareTest
