// The session engine against scripted peers: prompts, login, the superuser
// shell, the engaged service, capture limits, telnet negotiation, and the
// ends of a session that never completes (time-out, closed connection).
#include <gtest/gtest.h>

#include "controllerSession.h"
#include "fakePeer.h"
#include "sessionFixture.h"

namespace {

using ControllerSession = SessionFixture;

// The firmware console: a prompt before every line it reads.
void consoleScript(FakePeer::Connection& c, int lines) {
    c.send("->");
    std::string line;
    for (int i = 0; i < lines && c.readLine(&line); ++i) {
        if (line == "tofversion")
            c.send("Velmond()  version 14.570 active.\r\n");
        c.send("->");
    }
    c.drain(0.2);
}

TEST_F(ControllerSession, ConsoleSendsOneLinePerPromptAndCapturesTheReply) {
    FakePeer console;
    usePorts(1, console.port());
    // The two line feeds at connect and the six lines of the list.
    console.serve([](FakePeer::Connection& c) { consoleScript(c, 8); });
    const SessionOutcome s = runSession(
        "127.0.0.1", {{"tofversion\n"}, {"\n"}, {"\n"}, {"\n"}, {"\n"}, {"\n"}}, true, 50'000);
    console.join();
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(console.received(), "\n\ntofversion\n\n\n\n\n\n");
    EXPECT_NE(s.captured.find("Velmond()  version 14.570 active."), std::string::npos)
        << s.captured;
    EXPECT_EQ(log(), s.captured);
    EXPECT_EQ(console_, ""); // display off: nothing shown, no message
}

TEST_F(ControllerSession, ConsoleDisplayMarksEachLineEndWithATab) {
    FakePeer console;
    usePorts(1, console.port());
    console.serve([](FakePeer::Connection& c) { consoleScript(c, 6); });
    const SessionOutcome s =
        runSession("127.0.0.1", {{"tofversion\n", 1}, {"\n", 1}, {"\n", 1}, {"\n", 1}}, true, 1000);
    console.join();
    EXPECT_EQ(s.result, 1);
    // The reply's CR LF, nothing of its text.
    EXPECT_EQ(console_, "\t\t");
}

TEST_F(ControllerSession, SuperuserCommandWaitsForTheHashPromptAndExitRestoresTheDollar) {
    FakePeer telnet;
    usePorts(telnet.port(), 1);
    std::vector<std::string> order;
    telnet.serve([&](FakePeer::Connection& c) {
        c.send("login: ");
        std::string line;
        // The account line comes after the connect's two line feeds.
        ASSERT_TRUE(c.expect("kb4\n"));
        c.send("Password: ");
        ASSERT_TRUE(c.readLine(&line));
        order.push_back("login " + line);
        c.send("$ ");
        ASSERT_TRUE(c.readLine(&line));
        order.push_back(line);
        c.send("Password:");
        ASSERT_TRUE(c.readLine(&line));
        order.push_back("su " + line);
        // Output before the superuser prompt holds no "#": nothing may come yet.
        c.send("\r\nwelcome\r\n");
        c.drain(0.2);
        c.send("# ");
        ASSERT_TRUE(c.readLine(&line));
        order.push_back(line);
        c.send("done\r\n# ");
        ASSERT_TRUE(c.readLine(&line));
        order.push_back(line);
        // After "exit" the prompt is "$" again: a "#" must not release the last line.
        c.send("# ");
        c.drain(0.2);
        c.send("$ ");
        ASSERT_TRUE(c.readLine(&line));
        order.push_back("last " + line);
    });
    const SessionOutcome s = runSession(
        "127.0.0.1", {{"su\n"}, {controllerPasswordLine()}, {"id\n"}, {"exit\n"}, {"ls\n"}}, false,
        1000);
    telnet.join();
    EXPECT_EQ(s.result, 1);
    const std::vector<std::string> expected = {"login wq7harn", "su",     "su wq7harn", "id",
                                               "exit",          "last ls"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(log().find("wq7harn"), std::string::npos);
}

TEST_F(ControllerSession, EngagedServiceEndsTheSessionEvenWhenLoginFollows) {
    FakePeer telnet;
    usePorts(telnet.port(), 1);
    telnet.serve([](FakePeer::Connection& c) {
        c.send("Sorry, the service is busy\r\nlogin: ");
        c.drain(0.5);
    });
    const SessionOutcome s = runSession("127.0.0.1", {{"uname -a\n"}}, false, 1000);
    telnet.join();
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(console_, "Error: telnet system is engaged.\n"
                        "Close all telnet windows to 127.0.0.1 and try again...\n");
    EXPECT_EQ(telnet.received(), "\n\n"); // no account line was sent
}

TEST_F(ControllerSession, RefusedLoginEndsTheSession) {
    FakePeer telnet;
    usePorts(telnet.port(), 1);
    telnet.serve([](FakePeer::Connection& c) {
        c.send("login: ");
        ASSERT_TRUE(c.expect("kb4\n"));
        c.send("Password: ");
        std::string line;
        ASSERT_TRUE(c.readLine(&line));
        c.send("\r\nLogin incorrect\r\nlogin: ");
        c.drain(0.3);
    });
    const SessionOutcome s = runSession("127.0.0.1", {{"uname -a\n"}}, false, 1000);
    telnet.join();
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(console_, "Error: the telnet service of 127.0.0.1 refused the login.\n");
    EXPECT_EQ(telnet.received().find("uname"), std::string::npos);
}

TEST_F(ControllerSession, DollarInsideOutputReleasesTheNextLine) {
    FakePeer telnet;
    usePorts(telnet.port(), 1);
    telnet.serve([](FakePeer::Connection& c) {
        c.send("login:");
        ASSERT_TRUE(c.expect("kb4\n"));
        c.send("Password:");
        std::string line;
        ASSERT_TRUE(c.readLine(&line));
        c.send("$ ");
        ASSERT_TRUE(c.readLine(&line));
        c.send("price $5"); // no real prompt follows
        ASSERT_TRUE(c.readLine(&line));
        EXPECT_EQ(line, "second");
    });
    const SessionOutcome s = runSession("127.0.0.1", {{"first\n"}, {"second\n"}}, false, 1000);
    telnet.join();
    EXPECT_EQ(s.result, 1);
}

TEST_F(ControllerSession, CaptureHoldsCapacityLessOneWhileTheLogKeepsEverything) {
    FakePeer console;
    usePorts(1, console.port());
    const std::string reply(300, 'x');
    console.serve([&](FakePeer::Connection& c) {
        c.send(reply + "->");
        c.drain(0.3);
    });
    std::vector<char> buffer(100, '\0');
    int captured = -5;
    const char* lines[] = {"\n", nullptr};
    const int flags[] = {0, 0};
    const int result =
        runControllerSession("127.0.0.1", lines, flags, buffer.data(), 100, &captured, true);
    console.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(captured, 99);
    EXPECT_EQ(std::string(buffer.data(), 99), reply.substr(0, 99));
    EXPECT_EQ(buffer[99], '\0');
    EXPECT_EQ(log(), reply + "->");
}

TEST_F(ControllerSession, DoIsRefusedWillIsIgnoredAndNeitherIsLoggedOrCaptured) {
    FakePeer telnet;
    usePorts(telnet.port(), 1);
    telnet.serve([](FakePeer::Connection& c) {
        const std::string negotiation = {'\xff', '\xfd', '\x01', '\xff', '\xfb',
                                         '\x03', '\xff', '\xfd', '\x18'};
        c.send(negotiation + "login:");
        ASSERT_TRUE(c.expect("kb4\n"));
        c.send("Password:");
        std::string line;
        ASSERT_TRUE(c.readLine(&line));
        c.send("$ ");
        ASSERT_TRUE(c.readLine(&line));
    });
    const SessionOutcome s = runSession("127.0.0.1", {{"true\n"}}, false, 1000);
    telnet.join();
    EXPECT_EQ(s.result, 1);
    const std::string refusals = {'\xff', '\xfc', '\x01', '\xff', '\xfc', '\x18'};
    EXPECT_NE(telnet.received().find(refusals), std::string::npos);
    EXPECT_EQ(s.captured.find('\xff'), std::string::npos);
    EXPECT_EQ(log().find('\xff'), std::string::npos);
    EXPECT_EQ(s.captured.substr(0, 6), "login:");
}

TEST_F(ControllerSession, MissingPromptEndsTheSessionAfterTheTimeOut) {
    ControllerSessionSettings settings = controllerSessionSettings();
    settings.promptTimeoutSeconds = 1;
    setControllerSessionSettings(settings);
    FakePeer console;
    usePorts(1, console.port());
    console.serve([](FakePeer::Connection& c) {
        c.send("no prompt here");
        c.drain(1.5);
    });
    const SessionOutcome s = runSession("127.0.0.1", {{"tofversion\n"}}, true, 1000);
    console.join();
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(console_, "No prompt from 127.0.0.1 within 1 s.\n");
    EXPECT_EQ(s.captured, "no prompt here");
}

TEST_F(ControllerSession, ClosedConnectionEndsTheSession) {
    FakePeer console;
    usePorts(1, console.port());
    console.serve([](FakePeer::Connection& c) {
        c.send("->");
        std::string line;
        c.readLine(&line);
    });
    const SessionOutcome s = runSession("127.0.0.1", {{"stopfw\n"}, {"\n"}}, true, 1000);
    console.join();
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(console_, "Connection to 127.0.0.1 closed.\n");
}

TEST_F(ControllerSession, SessionsThatCannotStartSayWhy) {
    const int unused = [] {
        FakePeer closed; // a port that nobody listens on once it is gone
        return closed.port();
    }();
    usePorts(unused, unused);
    struct Case {
        const char* address;
        const char* message;
    } cases[] = {
        {"127.0.0.1", "\nCan't connect to 127.0.0.1 , Firmware is not running, OK!\n"},
        {"10.0.0", "Error:  Can't resolve address 10.0.0\n"},
    };
    for (const Case& c : cases) {
        console_.clear();
        EXPECT_EQ(runSession(c.address, {{"\n"}}, true, 10).result, -1) << c.address;
        EXPECT_EQ(console_, c.message);
    }
    // A telnet service that takes no connection says nothing of the firmware.
    console_.clear();
    EXPECT_EQ(runSession("127.0.0.1", {{"\n"}}, false, 10).result, -1);
    EXPECT_EQ(console_, "\nCan't connect to 127.0.0.1 , the telnet service is not running!\n");
    ControllerSessionSettings settings = controllerSessionSettings();
    settings.logPath = folder_ + "/missing/InstallD.txt";
    setControllerSessionSettings(settings);
    console_.clear();
    EXPECT_EQ(runSession("127.0.0.1", {{"\n"}}, true, 10).result, -1);
    EXPECT_EQ(console_, "Error: Can't open log file: " + folder_ + "/missing/InstallD.txt\n");
}

// The telnet service answers with its login prompt after its negotiation,
// which is refused; a listener that takes the connection and says nothing
// of a login, or nothing at all, is no telnet service.
TEST_F(ControllerSession, OnlyALoginPromptShowsThatTheTelnetServiceAnswers) {
    FakePeer telnet;
    usePorts(telnet.port(), 1);
    telnet.serve([](FakePeer::Connection& c) {
        c.send(std::string("\xff\xfd\x18", 3) + "\r\nkb4 controller\r\nlogin: ");
        c.drain(0.3);
    });
    EXPECT_TRUE(telnetServiceAnswers("127.0.0.1", 5.0));
    telnet.join();
    EXPECT_NE(telnet.received().find(std::string("\xff\xfc\x18", 3)), std::string::npos);
    for (const std::string junk : {"", "SSH-2.0-OpenSSH\r\n", "220 ftp ready\r\n"}) {
        FakePeer listener;
        usePorts(listener.port(), 1);
        listener.serve([&](FakePeer::Connection& c) {
            c.send(junk);
            c.drain(1.0);
        });
        EXPECT_FALSE(telnetServiceAnswers("127.0.0.1", 0.5)) << junk;
        listener.join();
    }
    EXPECT_TRUE(log().empty()); // the probe is no session
}

TEST(FindText, FindsWholeOccurrencesWithinTheCount) {
    const char buffer[] = {'a', '\0', 'b', '-', '>', 'x', '$'};
    struct Case {
        const char* text;
        int n;
        int expected;
    } cases[] = {
        {"->", 7, 3}, {"->", 4, -1}, {"->", 5, 3}, {"$", 7, 6},
        {"$", 6, -1}, {"b", 7, 2},   {"q", 7, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findText(buffer, c.text, c.n), c.expected) << c.text << " " << c.n;
}

} // namespace
