#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "deHelper.h"
#include "faults.h"
#include "settings.h"
#include "testIpc.h"
#include "trace.h"

namespace deHelperTest {

bool eventually(const std::function<bool()>& condition, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

bool traced(const std::string& text) {
    for (const std::string& line : traceRingLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class DecisionEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = makeTempFolder("deHelper");
        clearInternalFaults(); // the engine's end raises fault 17
    }
    void TearDown() override {
        unsetenv("FAKE_ENGINE_GO");
        resetSettings();
        removeTree(folder);
    }
    std::string folder;
};

TEST_F(DecisionEngineTest, OutputReachesTheConsoleAndItsEndRaisesFault17AndReapsTheChild) {
    const std::string go = folder + "/go";
    setenv("FAKE_ENGINE_GO", go.c_str(), 1);
    setSetting(Setting::deProgram, FAKE_ENGINE_PROGRAM);
    int console[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, console), 0);
    ASSERT_EQ(internalFaultActive(kFaultDecisionEngine), 0);

    launchDecisionEngine();
    const int pid = g_DEpid;
    ASSERT_GT(pid, 0);
    launchDecisionEngine(); // a second launch while it runs changes nothing
    EXPECT_TRUE(traced("launchDecisionEngine():  DE already active!"));
    EXPECT_EQ(g_DEpid, pid);

    g_DEsocket = console[0];
    std::ofstream(go).put('\n');
    std::string relayed;
    ASSERT_TRUE(eventually(
        [&] {
            pollfd watch{console[1], POLLIN, 0};
            char c;
            while (poll(&watch, 1, 0) > 0 && recv(console[1], &c, 1, 0) == 1)
                relayed += c;
            return relayed.find('\n') != std::string::npos;
        },
        10.0));
    EXPECT_EQ(relayed, "engine says hello\n");

    ASSERT_TRUE(eventually([] { return internalFaultActive(kFaultDecisionEngine) == 1; }, 10.0));
    EXPECT_TRUE(eventually([] { return g_DEpid == 0 && g_DEsocket == 0; }, 5.0));
    EXPECT_TRUE(
        eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }, 5.0))
        << "ended engine left as a zombie";
    char c;
    EXPECT_EQ(recv(console[1], &c, 1, 0), 0) << "the console socket is closed with the pipe";
    close(console[1]);
}

TEST_F(DecisionEngineTest, RevisionIsTheTextBehindTheMarkerCutTo39Characters) {
    struct Case {
        const char* name;
        std::string bytes;
        int found;
        std::string text;
    };
    const std::string fifty(50, 'r');
    const Case cases[] = {
        {"short text", std::string("junk@(#)$Id:rev 4.2\0tail", 25), 1, "rev 4.2"},
        {"fifty characters", "xx@(#)$Id:" + fifty + std::string(1, '\0'), 1, fifty.substr(0, 39)},
        {"marker at the start", std::string("@(#)$Id:A\0", 10), 1, "A"},
        {"no terminator", "@(#)$Id:open end", 0, ""},
        {"marker in order", std::string(":dI$)#(@rev\0", 12), 0, ""},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/Sabrelle";
        std::ofstream(path, std::ios::binary) << c.bytes;
        setSetting(Setting::deProgram, path);
        char buffer[kDERevisionChars + 1] = "unchanged";
        EXPECT_EQ(getDERevision(buffer), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(std::string(buffer), c.text) << c.name;
        }
    }
    setSetting(Setting::deProgram, folder + "/missing");
    char buffer[kDERevisionChars + 1];
    EXPECT_EQ(getDERevision(buffer), 0);
    EXPECT_TRUE(traced("getDERevision():  Could not open DE executable"));
}

TEST_F(DecisionEngineTest, KillWithoutAnEngineOnlyTraces) {
    killDecisionEngine();
    EXPECT_TRUE(traced("killDecisionEngine():  DE was not auto-launched"));
}

} // namespace deHelperTest
