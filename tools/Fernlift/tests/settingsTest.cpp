// The tool's settings: defaults, variables, options (which win), bad values,
// and the password, which comes from a variable or a file only its owner
// reads and never appears in a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fernliftSettings.h"
#include "sessionFixture.h"
#include "standIn.h"

namespace {

class Settings : public SessionFixture {
  protected:
    void TearDown() override {
        for (const char* name : {"FERNLIFT_TELNET_PORT", "FERNLIFT_CONTROLLER_PASSWORD",
                                 "FERNLIFT_CONTROLLER_BASE", "FERNLIFT_RESTART_WAIT"})
            unsetenv(name);
        SessionFixture::TearDown();
    }
    bool parse(std::vector<const char*> args, ParsedCommandLine* parsed, std::string* error) {
        args.insert(args.begin(), "Fernlift");
        return parseFernliftCommandLine(static_cast<int>(args.size()), args.data(), parsed, error);
    }
};

TEST_F(Settings, DefaultsVariablesAndOptions) {
    ParsedCommandLine parsed;
    std::string error;
    ASSERT_TRUE(parse({}, &parsed, &error)) << error;
    const FernliftSettings& d = parsed.settings;
    EXPECT_EQ(d.controllerAddress, "192.168.10.2");
    EXPECT_EQ(d.controllerBase, "/home/kb4");
    EXPECT_EQ(d.telnetPort, 23);
    EXPECT_EQ(d.consolePort, 5123);
    EXPECT_EQ(d.ftpPort, 21);
    EXPECT_EQ(d.rcLocal, "/etc/rc.d/rc.local");
    EXPECT_EQ(d.sessionLog, "InstallD.txt");
    EXPECT_EQ(d.promptTimeout, 30);
    EXPECT_EQ(d.restartWait, 30);
    EXPECT_EQ(d.controllerPassword, "wq7harn");

    setenv("FERNLIFT_TELNET_PORT", "2323", 1);
    setenv("FERNLIFT_RESTART_WAIT", "5", 1);
    ParsedCommandLine given;
    ASSERT_TRUE(
        parse({"--telnet-port", "2424", "10.1.2.3", "--ftp-port=2121", "2"}, &given, &error))
        << error;
    EXPECT_EQ(given.settings.telnetPort, 2424); // the option wins
    EXPECT_EQ(given.settings.ftpPort, 2121);
    EXPECT_EQ(given.settings.restartWait, 5);
    EXPECT_EQ(given.positional, (std::vector<std::string>{"10.1.2.3", "2"}));
}

TEST_F(Settings, BadValuesAreRefused) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--telnet-port", "0"}, "bad value for --telnet-port"},
        {{"--console-port", "70000"}, "bad value for --console-port"},
        {{"--controller-address", "192.168.10"}, "bad value for --controller-address"},
        {{"--controller-base", "/home/kb4/../etc"}, "bad value for --controller-base"},
        {{"--controller-base", "/home/k b4"}, "bad value for --controller-base"},
        {{"--rc-local", "rc.local"}, "bad value for --rc-local"},
        {{"--prompt-timeout", "soon"}, "bad value for --prompt-timeout"},
        {{"--frobnicate", "1"}, "unknown option --frobnicate"},
        {{"--ftp-port"}, "missing value for --ftp-port"},
    };
    for (const Case& c : cases) {
        ParsedCommandLine parsed;
        std::string error;
        EXPECT_FALSE(parse(c.args, &parsed, &error)) << c.args[0];
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    setenv("FERNLIFT_CONTROLLER_BASE", "relative/base", 1);
    ParsedCommandLine parsed;
    std::string error;
    EXPECT_FALSE(parse({}, &parsed, &error));
    EXPECT_EQ(error.rfind("FERNLIFT_CONTROLLER_BASE: bad value", 0), 0u) << error;
}

TEST_F(Settings, PasswordComesFromTheEnvironmentOrAnOwnerOnlyFile) {
    const std::string file = folder_ + "/password";
    writeWholeFile(file, "s3cret-one\n", 0600);
    ParsedCommandLine parsed;
    std::string error;
    ASSERT_TRUE(parse({"--controller-password", file.c_str()}, &parsed, &error)) << error;
    EXPECT_EQ(parsed.settings.controllerPassword, "s3cret-one");

    setenv("FERNLIFT_CONTROLLER_PASSWORD", "s3cret-two", 1);
    ParsedCommandLine fromVariable;
    ASSERT_TRUE(parse({}, &fromVariable, &error));
    EXPECT_EQ(fromVariable.settings.controllerPassword, "s3cret-two");
    setenv("FERNLIFT_CONTROLLER_PASSWORD", ("@" + file).c_str(), 1);
    ParsedCommandLine fromFile;
    ASSERT_TRUE(parse({}, &fromFile, &error));
    EXPECT_EQ(fromFile.settings.controllerPassword, "s3cret-one");
    unsetenv("FERNLIFT_CONTROLLER_PASSWORD");

    // A file others may read is refused; a password typed as the option's
    // value is taken for a file name and never repeated in the message.
    writeWholeFile(file, "s3cret-one\n", 0644);
    for (const char* value : {file.c_str(), "s3cret-three"}) {
        ParsedCommandLine refused;
        EXPECT_FALSE(parse({"--controller-password", value}, &refused, &error));
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
    EXPECT_EQ(fernliftSettingsHelp().find("wq7harn"), std::string::npos);
}

} // namespace
