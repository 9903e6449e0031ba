// A window on the recording library in a temporary folder, with a clock the
// waits advance themselves and a scripted prompt.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Tuvelin.h"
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

    std::filesystem::path folder;
    std::string config;
    double clock = 1000.0;
    RecordingSarnwick library;
    ScopedScriptedPrompt prompt;
    std::unique_ptr<Tuvelin> window;
};
