// The service program's window model connected to the real Velmond through
// libSarnwick.so: a value typed into a row and sent reaches the firmware and
// comes back through the pull into the row's current value; "Mask ALL
// Faults" clears a recoverable fault from the run-state report; the On/Off
// tab's vent and pump-down move the emulated vacuum, and its calibrant flush
// switches the firmware's valve in order; the readback tabs read the
// firmware's monitors and trace, and the report is written from its run state;
// the conditionings run their phases through the firmware, the quadrupole's
// dip sweep finds the emulated dip and the slicer test puts its setpoints back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Tuvelin.h"
#include "atom.h"
#include "dataContainer.h"
#include "grisdaleSettings.h"
#include "numberText.h"
#include "parameterBlock.h"
#include "prompt.h"
#include "sarnwickBinding.h"
#include "sarnwickSettings.h"
#include "service/sarnwickEnvironment.h"
#include "support/atomClient.h"
#include "support/consoleClient.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "tuvelinColours.h"

namespace serviceWindowFirmwareTest {

namespace {

using Words = std::vector<uint32_t>;
constexpr int kFragmentorRow = 4;
constexpr const char* kFaultsHead = "Active  Instrument Faults:";

class ServiceWindowFirmwareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prepare();
        options = healthyBoardOptions(server);
        ASSERT_TRUE(server.start(options)) << server.log();
        ASSERT_TRUE(observer.connectTo(server.atomPort()));
        ASSERT_FALSE(reachReady(server, observer).empty()) << server.log();
        ASSERT_FALSE(awaitFullVacuum(observer).empty()) << server.log();
        sarnwick.emplace(server);
        Tuvelin::Environment env;
        env.configPath = server.base() + "/Mirrodan_config.txt";
        env.timeScale = timeScale(); // the waits pass sooner
        env.reportFolder = server.base() + "/reports";
        env.rndPasswordHash = kShippedRndPasswordHash;
        env.openDocument = [](const std::string&) { return true; };
        env.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
        adjust(env);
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
    virtual void adjust(Tuvelin::Environment&) {}
    virtual void prepare() {} // before the server starts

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
    ServerOptions options;
    AtomClient observer;
    std::optional<SarnwickEnvironment> sarnwick;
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

// The "MS" box carries the quadrupole's MS mode: with it ticked the
// quadrupole DAC rows typed and sent with Enter reach the firmware, which
// without it holds them at the centre.
TEST_F(ServiceWindowFirmwareTest, TheMsBoxLetsTheQuadrupoleDacRowsReachTheFirmware) {
    ASSERT_TRUE(receiveUntil([&] { return window->ms_state == 2; })) << server.log();
    window->form.get<CheckBox>("q1_ms_mode").setChecked(true); // Auto Send MS Selection
    for (const int row : {21, 19}) {                           // WidthGain, AxisGain
        TextBox& box = window->form.get<TextBox>(indexed("input_value", row));
        box.setText("2100");
        int16_t enter = 13;
        box.raiseKeyPress(enter);
    }
    ConsoleClient console;
    ASSERT_TRUE(console.connectTo(server.consolePort(), "127.0.0.2"));
    ASSERT_TRUE(console.expect("->"));
    std::string parms;
    bool applied = false;
    for (int i = 0; i < 40 && !applied; ++i) {
        ASSERT_TRUE(console.sendLine("showparms"));
        parms = console.readThrough("DDSFreq", 10.0);
        applied = parms.find("VW - TTI Relay  : sP:1.00") != std::string::npos &&
                  parms.find("Width Gain      : sP:2100.00") != std::string::npos &&
                  parms.find("Axis Gain       : sP:2100.00") != std::string::npos;
        if (!applied)
            observer.receive(0.25);
    }
    EXPECT_TRUE(applied) << parms;
    // The pull shows the mode the firmware holds in its row.
    EXPECT_TRUE(receiveUntil([&] { return window->parm_block[28] == 1.0f; }));
}

// Stopped by its pid and started again on its ports, the firmware is found
// again by the link itself: the next good pull turns the window green. The
// quadrupole's frequency and polarity bit set before the stop come back
// with it, and reading them changed nothing.
TEST_F(ServiceWindowFirmwareTest, AfterTheFirmwareStartsAgainTheWindowConnectsByItself) {
    ASSERT_TRUE(receiveUntil([&] { return window->ms_state == 2; })) << server.log();
    ASSERT_EQ(library.setQuadDipFrequency(0.9002f), 1);
    ASSERT_EQ(library.setQuadPolarityBit(1), 1);
    float frequency = 0;
    int32_t bit = -1;
    ASSERT_EQ(library.getQuadDipFrequency(&frequency), 1);
    EXPECT_FLOAT_EQ(frequency, 0.9002f);
    // Pulls as the receive timer makes them, every 0.2 s, until `done`.
    const auto pullUntil = [&](const std::function<bool()>& done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            window->doreceive();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    };
    Label& status = window->form.get<Label>("display_ms_status");
    Frame& connected = window->form.get<Frame>("connected");
    ASSERT_EQ(server.stop(), 0);
    EXPECT_TRUE(pullUntil([&] { return status.caption() == "Not Connected"; }, 20));
    EXPECT_EQ(connected.backColor(), kRed);
    options.atomPort = server.atomPort();
    options.consolePort = server.consolePort();
    ASSERT_TRUE(server.start(options)) << server.log();
    EXPECT_TRUE(pullUntil([&] { return connected.backColor() == kGreen; }, 60)) << status.caption();
    EXPECT_EQ(window->connected_flag, 1);
    EXPECT_NE(status.caption(), "Not Connected");
    ASSERT_EQ(library.getQuadDipFrequency(&frequency), 1);
    EXPECT_FLOAT_EQ(frequency, 0.9002f);
    ASSERT_EQ(library.getQuadPolarityBit(&bit), 1);
    EXPECT_EQ(bit, 1);
    EXPECT_NE(server.log().find("setDDSf():  Setting DDS frequency to 0.9002 MHZ"),
              std::string::npos);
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
    // The rough vacuum's label follows its own pulls: it may show the vented
    // pressure a pull after the speed.
    EXPECT_TRUE(receiveUntil([&] { return leadingNumber(rough.caption()) > 500; }, 5))
        << rough.caption();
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
    // The liner at 4000 V, and its supply given time to ramp; the PMT on.
    window->form.get<TextBox>(indexed("input_value", 33)).setText("4000");
    window->form.get<TextBox>(indexed("input_value", 38)).setText("700");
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
    int rows = 0, dcDrives = 0;
    // The RF drives and detector are the mainboards' own readings; every DC
    // drive reads what its setpoint gives.
    const std::string rf[] = {"OCT1RF:", "L2RF:", "MSRFDrv:", "MSRFDet:", "OCT2RF:"};
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string reported = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
        const auto value = readNumber(reported);
        EXPECT_TRUE(value.has_value()) << line;
        ++rows;
        if (std::any_of(std::begin(rf), std::end(rf),
                        [&](const std::string& r) { return line.rfind(r, 0) == 0; }))
            continue;
        const auto calculated = readNumber(line.substr(line.rfind('\t') + 1));
        ASSERT_TRUE(calculated.has_value()) << line;
        EXPECT_NEAR(value.value_or(-100), *calculated, std::max(0.3, 0.01 * std::fabs(*calculated)))
            << line;
        ++dcDrives;
    }
    EXPECT_EQ(rows, 22);
    EXPECT_EQ(dcDrives, 17);

    // The R&D read-outs: the experiments' setpoints and readbacks in force.
    prompt.answerInput("wendrola");
    window->miscMenu.find("enable_rd_experiments")->click();
    window->form.get<CommandButton>("Read(7)").click();
    const std::string& shown = window->form.get<TextBox>("display_text").text();
    EXPECT_NE(shown.find("R&D Experiment 1: setpoints of 1 experiment"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("FragmentorVoltage"), std::string::npos) << shown;
    window->form.get<CommandButton>("Read(8)").click();
    EXPECT_NE(window->form.get<TextBox>("display_text").text().find("R&D Experiment 2: readbacks"),
              std::string::npos);
    EXPECT_EQ(window->form.get<Label>("display_status").caption(), "Read Complete");

    // The report's boards come from the firmware's revisions, the mainboards'
    // once the firmware has asked them.
    ASSERT_TRUE(receiveUntil([&] {
        char text[10000] = {};
        int32_t length = 0;
        return library.readText("_getRunState@12", text, &length, sizeof text) == 1 &&
               std::string(text).find("Ion Optics Board: 0x") != std::string::npos;
    }));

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
    // Every cell filled: no board missing from the run state.
    for (const std::string& t : prompt.texts())
        EXPECT_NE(t, "Not found.");
    for (const char* cells :
         {"<TR><TD>Keelboard<TD>14.570<TD>Acquisition Board<TD>0x8012<TD>",
          "<TD>Sicb to Lon Converter<TD>UNKNOWN<TD>Power Distribution Board<TD>UNKNOWN<TD>",
          "<TD>Mother Board<TD>0x1b000013<TD>Ion Optics Board<TD>0x1b000013<TD>",
          "<TD>PCI/MSEE Adapter<TD>0x20046<TD>"})
        EXPECT_NE(html.find(cells), std::string::npos) << cells << "\n" << html;
    EXPECT_EQ(html.find("UNKNOWN<TD>UNKNOWN"), std::string::npos) << "a board without its name";
    // Every cell of the table is closed text: no markup from the run state.
    const size_t body = html.find("<TBODY>");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(std::count(html.begin() + static_cast<long>(body), html.end(), '<'),
              std::count(html.begin() + static_cast<long>(body), html.end(), '>'));
}

// The conditionings, the dip sweep and the slicer test at 1/600 of their
// time, the monitor timer ticking once a real second as the event loop does.
class ConditioningFirmwareTest : public ServiceWindowFirmwareTest {
  protected:
    double timeScale() const override { return 1.0 / 600; }
    // The shipped stored DDS frequency (1.0150 MHz).
    void prepare() override {
        std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/ChutewayZIDA/dynamicParms.txt",
                                   server.base() + "/ChutewayZIDA/dynamicParms.txt",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void adjust(Tuvelin::Environment& env) override {
        env.pumpEvents = [this] {
            const auto now = std::chrono::steady_clock::now();
            if (window && now - lastTick >= std::chrono::seconds(1)) {
                lastTick = now;
                static_cast<ManualTimer&>(*window->Timer2).tick();
            }
            if (pump)
                pump();
        };
    }
    TextBox& box(int row) { return window->form.get<TextBox>(indexed("input_value", row)); }
    Label& label(const std::string& name) { return window->form.get<Label>(name); }
    std::string hvStatus() { return label("display_hvcondition_status").caption(); }
    void click(const std::string& button) { window->form.get<CommandButton>(button).click(); }
    // The pulled block holds the values (display units) of these rows.
    bool holds(const std::vector<std::pair<int, float>>& rows) {
        for (const auto& [row, value] : rows)
            if (std::fabs(window->parm_block[row] -
                          convertUserToMachine(window->table, row, value)) > 0.5f)
                return false;
        return true;
    }

    std::chrono::steady_clock::time_point lastTick{};
    std::function<void()> pump;
};

TEST_F(ConditioningFirmwareTest, TheQuickCycleRunsItsPhasesThroughTheFirmware) {
    ASSERT_TRUE(receiveUntil([&] { return window->ms_state == 2; })) << server.log();
    window->form.getOptionGroup("condition_length").select(0);
    // Capillary, liner and mid mirror of each phase, as the pulls bring them back.
    const std::vector<std::vector<std::pair<int, float>>> phases = {
        {{0, 1320}, {33, -2145}, {34, 462}},  {{0, 1320}, {33, 2145}, {34, 462}},
        {{0, 2640}, {33, -4290}, {34, 924}},  {{0, 2640}, {33, 4290}, {34, 924}},
        {{0, 4000}, {33, -7150}, {34, 1540}}, {{0, 3500}, {33, 7150}, {34, 1540}},
        {{0, 4000}, {33, -6500}, {34, 1400}}};
    std::vector<bool> seen(phases.size(), false);
    pump = [&] {
        for (size_t i = 0; i < phases.size(); ++i)
            seen[i] = seen[i] || holds(phases[i]);
    };
    click("condition_hv");
    EXPECT_EQ(label("display_status").caption(), "HV Conditioning Complete");
    for (size_t i = 0; i < phases.size(); ++i)
        EXPECT_TRUE(seen[i]) << "phase " << i;
    // 19 steps and 7 phase runs of the firmware's high-voltage monitors.
    const MonitorChart& lower = window->MSChart1[1];
    ASSERT_EQ(lower.rowCount(), 26);
    // The mid-mirror monitor follows the phases: 462 V first, 1400 V last.
    EXPECT_NEAR(lower.point(1).y, 462, 20);
    EXPECT_NEAR(lower.point(26).y, 1400, 20);
    // The upper chart plots the pulled vacuum.
    const MonitorChart& upper = window->MSChart1[0];
    ASSERT_GE(upper.rowCount(), 2);
    EXPECT_GT(upper.point(2).y, 0);
    EXPECT_LT(upper.point(2).y, 1.5e-6);

    // Aborted during phase 2a, the 2a values stay in the firmware.
    int pumpsIn2a = 0;
    pump = [&] {
        // In the phase's hold, after its send and a board read.
        if (hvStatus() == "Phase 2a: Conditioning +HV at 66%" &&
            label("display_status").caption() == "Read Complete" && ++pumpsIn2a == 5)
            click("abort_condition");
    };
    window->Timer2->setEnabled(true);
    click("condition_hv");
    EXPECT_EQ(label("display_status").caption(), "HV Conditioning Aborted");
    EXPECT_GE(pumpsIn2a, 5);
    pump = nullptr;
    EXPECT_TRUE(receiveUntil(
        [&] {
            return holds({{0, 2640}, {4, 141.9f}, {5, 39.6f}, {33, -4290}, {34, 924}});
        },
        5))
        << window->parm_block[0] << " " << window->parm_block[33] << " " << window->parm_block[34];
}

TEST_F(ConditioningFirmwareTest, TheTenKvRunsAbortZeroesTheVoltagesInTheFirmware) {
    ASSERT_TRUE(receiveUntil([&] { return window->ms_state == 2; })) << server.log();
    int pumps = 0;
    pump = [&] {
        if (hvStatus().rfind("Phase A-2a", 0) == 0 &&
            label("display_status").caption() == "Read Complete" && ++pumps == 5)
            click("abort_condition");
    };
    prompt.answer(PromptAnswer::Ok);
    click("condition10kv");
    EXPECT_EQ(label("display_status").caption(), "10 KV Conditioning Aborted");
    pump = nullptr;
    EXPECT_TRUE(receiveUntil(
        [&] {
            return holds({{0, 0}, {2, 0}, {4, 0}, {5, 0}, {12, 0}, {18, 0}});
        },
        5));
}

TEST_F(ConditioningFirmwareTest, TheDipSweepTheBaselineAndTheSlicerTestOnTheFirmware) {
    ASSERT_TRUE(receiveUntil([&] { return window->ms_state == 2; })) << server.log();
    box(0).setText("4000"); // the spray runs: a beam reaches the slicer
    box(24).setText("322");
    box(29).setText("1250");
    box(30).setText("800");
    box(17).setText("12");
    box(18).setText("700");
    click("do_send");
    ASSERT_TRUE(receiveUntil([&] {
        return label("current_values(24)").caption() != "0" &&
               holds({{29, 1250}, {30, 800}, {17, 12}, {18, 700}});
    }));
    window->setMonitorText("Quad Frequency Dip");
    window->form.get<ComboBox>("MonitorSelect").Click();
    prompt.clear();
    prompt.answer(PromptAnswer::Yes);
    click("SaveGraphData1(0)");
    ASSERT_EQ(prompt.requests().size(), 1u) << prompt.texts().front();
    const std::string question = prompt.requests()[0].text;
    EXPECT_EQ(question.rfind("Current quad dip frequency is: 1.015, ", 0), 0u) << question;
    const auto inputs = prompt.inputRequests();
    ASSERT_FALSE(inputs.empty());
    const double offered = std::stod(inputs.back().defaultText);
    EXPECT_NEAR(offered, 0.9, 0.0001 + 1e-9);
    float set = 0;
    ASSERT_EQ(library.getQuadDipFrequency(&set), 1);
    EXPECT_NEAR(set, offered, 1e-6);
    // "Yes" left the synthesiser at the dip: the quadrupole's drive reads its minimum.
    uint32_t drive = 0;
    ASSERT_EQ(library.msePeek(1254, &drive), 1);
    EXPECT_LT(drive, 1100u);
    // Reading the polarity changes no frequency; the answer 0 sets the bit.
    const size_t asked = prompt.inputRequests().size();
    prompt.answerInput("0");
    click("SaveGraphData1(1)");
    ASSERT_EQ(prompt.inputRequests().size(), asked + 1);
    EXPECT_EQ(prompt.inputRequests().back().text,
              "Current quad polarity is: 1, would you like to switch? ");
    ASSERT_EQ(library.msePeek(1254, &drive), 1);
    EXPECT_LT(drive, 1100u) << "the quadrupole's synthesiser left the dip";
    int32_t bit = -1;
    ASSERT_EQ(library.getQuadPolarityBit(&bit), 1);
    EXPECT_EQ(bit, 0);
    uint32_t analyzer = 0;
    ASSERT_EQ(library.msePeek(0x481, &analyzer), 1);
    EXPECT_EQ(analyzer & 1u, 0u);
    // Both are kept where the firmware reads them at its start.
    EXPECT_EQ(readFile(server.base() + "/ChutewayZIDA/dynamicParms.txt").substr(0, 9), "0.9000,0,");

    // The "Slicer" monitor plots the electrometer, which its button switches on.
    window->setMonitorText("Slicer");
    window->form.get<ComboBox>("MonitorSelect").Click();
    click("SaveGraphData1(0)");
    for (int i = 0; i < 3; ++i) // Interval 1: a point every second tick
        static_cast<ManualTimer&>(*window->Timer2).tick();
    const MonitorChart& slicer = window->MSChart1[0];
    ASSERT_GE(slicer.rowCount(), 2);
    EXPECT_GT(slicer.point(2).y, 100) << "the spray's beam on the slicer";

    // One baseline call against the library's own statistics of the newest
    // container (asked again when a new container came in between).
    window->form.get<TextBox>("Text1").setText("1");
    bool same = false;
    std::string shown, direct;
    for (int i = 0; i < 5 && !same; ++i) {
        click("baseline_calcs");
        ASSERT_EQ(hvStatus(), "Baseline Measurement Complete");
        double mean = 0, peakToPeak = 0, noise = 0;
        ASSERT_EQ(library.dataStats(&mean, &peakToPeak, &noise), 1);
        shown = label("display_baseline(0)").caption() + " " +
                label("display_baseline(1)").caption() + " " +
                label("display_baseline(2)").caption();
        direct = formatNumber(mean, "0.00") + " " + formatNumber(peakToPeak, "0.00") + " " +
                 formatNumber(noise, "0.00");
        same = shown == direct;
    }
    EXPECT_TRUE(same) << shown << " against " << direct;

    // The beam reaches the slicer with the octopole's RF, not without.
    click("slicer_current");
    {
        char why[1000] = {};
        int32_t length = 0;
        library.readText("_getLastError@12", why, &length, sizeof why);
        EXPECT_EQ(label("display_status").caption(), "Slicer Current Test Complete") << why;
    }
    const double on = leadingNumber(label("display_slicer_current(0)").caption());
    const double off = leadingNumber(label("display_slicer_current(1)").caption());
    EXPECT_GT(on, 100) << label("display_slicer_current(0)").caption();
    EXPECT_LT(off, 2) << label("display_slicer_current(1)").caption();
    EXPECT_GT(leadingNumber(label("display_slicer_current(2)").caption()), 10);
    EXPECT_EQ(label("display_slicer_current(2)").foreColor(), rgbColor(0, 0, 0));
    EXPECT_TRUE(receiveUntil(
        [&] {
            return holds({{29, 1250}, {30, 800}, {17, 12}, {18, 700}});
        },
        5));
}

} // namespace

} // namespace serviceWindowFirmwareTest
