// The service program's window model connected to the real Velmond through
// libSarnwick.so: a value typed into a row and sent reaches the firmware and
// comes back through the pull into the row's current value, and "Mask ALL
// Faults" clears a recoverable fault from the run-state report.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Tuvelin.h"
#include "atom.h"
#include "atomClient.h"
#include "consoleClient.h"
#include "dataContainer.h"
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
        consolePort.emplace(kSarnwickConsolePortVariable, std::to_string(server.consolePort()).c_str());
        source.emplace(kSarnwickSourceAddressVariable, "127.0.0.2");
        Tuvelin::Environment env;
        env.configPath = server.base() + "/Mirrodan_config.txt";
        env.timeScale = 0.2; // the masks' waits pass sooner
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
        return at == std::string::npos ? "(no fault list)" : report.substr(at + strlen(kFaultsHead));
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

} // namespace

} // namespace serviceWindowFirmwareTest
