// A window on the recording library in a temporary folder, with a clock the
// waits advance themselves and a scripted prompt.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Tuvelin.h"
#include "grisdaleSettings.h"
#include "prompt.h"
#include "recordingSarnwick.h"

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("grisdale_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        config = (folder / "Mirrodan_config.txt").string();
    }
    void TearDown() override {
        window.reset();
        std::filesystem::remove_all(folder);
    }

    Tuvelin& open(const std::string& commandLine = {}) {
        Tuvelin::Environment env;
        env.configPath = config;
        env.commandLine = commandLine;
        env.now = [this] { return clock; };
        env.sleep = [this](double s) { clock += s; };
        env.timeScale = timeScale;
        env.pumpEvents = [this] {
            if (pump)
                pump();
        };
        env.wallClock = [this] { return wallStart + static_cast<std::time_t>(clock - 1000.0); };
        env.tuneFolder = folder.string();
        env.reportFolder = (folder / "reports").string();
        env.vacuumDataFolder = (folder / "VacuumData").string();
        env.factoryPasswordHash = kShippedFactoryPasswordHash;
        env.rndPasswordHash = kShippedRndPasswordHash;
        env.openDocument = [this](const std::string& path) {
            opened.push_back(path);
            return true;
        };
        env.printWindow = [this] { return printAnswer; };
        window = std::make_unique<Tuvelin>(library, env);
        window->load();
        return *window;
    }
    // Connects with the scripted address answer.
    void connect() {
        prompt.answerInput("127.0.0.1");
        window->connectionMenu.find("do_connect")->click();
    }
    TextBox& box(int row) { return window->form.get<TextBox>(indexed("input_value", row)); }
    template <class T>
    T& control(const std::string& name) {
        return window->form.get<T>(name);
    }

    // Ticks the monitor timer once a second of the clock, as the event loop does.
    void tickMonitorTimer() {
        pump = [this] {
            while (clock - ticked >= 1.0) {
                ticked += 1.0;
                static_cast<ManualTimer&>(*window->Timer2).tick();
            }
        };
    }
    Label& label(const std::string& name) { return window->form.get<Label>(name); }
    std::string status() { return label("display_status").caption(); }
    void click(const std::string& button) { window->form.get<CommandButton>(button).click(); }

    std::filesystem::path folder;
    std::string config;
    double clock = 1000.0;
    double ticked = 1000.0;
    double timeScale = 1.0;
    std::time_t wallStart = 1797500000; // a December afternoon of 2026
    std::function<void()> pump;
    std::vector<std::string> opened;
    bool printAnswer = true;
    RecordingSarnwick library;
    ScopedScriptedPrompt prompt;
    std::unique_ptr<Tuvelin> window;
};
