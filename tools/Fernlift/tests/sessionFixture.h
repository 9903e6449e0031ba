// The session engine set up for a test: a temporary working folder for the
// session log, the engine's console collected in a string, no fixed pauses.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "controllerSession.h"

class SessionFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "fernliftXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        ControllerSessionSettings s;
        s.logPath = folder_ + "/InstallD.txt";
        s.waitScale = 0;
        s.promptTimeoutSeconds = 5;
        s.print = [this](std::string_view text) { console_.append(text); };
        setControllerSessionSettings(s);
    }
    void TearDown() override {
        setControllerSessionSettings(ControllerSessionSettings{});
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void usePorts(int telnet, int console) {
        ControllerSessionSettings s = controllerSessionSettings();
        s.telnetPort = telnet;
        s.consolePort = console;
        setControllerSessionSettings(s);
    }
    std::string log() const {
        std::ifstream in(folder_ + "/InstallD.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string folder_;
    std::string console_;
};
