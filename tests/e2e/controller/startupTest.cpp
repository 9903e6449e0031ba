// Start-up and end of the real server: the ports it holds, published; the
// second-copy refusal; a restart on the same ports; the stop on a missing
// rough-vacuum table, the orderly stop, --help and the version mark.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "atom.h"
#include "support/consoleClient.h"
#include "support/velmondServer.h"

namespace {

TEST(VelmondStartup, SecondCopyOnTheSamePortPrintsTheNoticeAndExitsOne) {
    VelmondServer first;
    ASSERT_TRUE(first.start()) << first.log();
    std::string output;
    EXPECT_EQ(first.runSecondCopy(&output), 1);
    EXPECT_NE(output.find("!!!ZIRI Firmware already running!!!!"), std::string::npos) << output;
    EXPECT_NE(output.find("Current firmware version is 14.570."), std::string::npos) << output;

    AtomClient client;
    ASSERT_TRUE(client.connectTo(first.atomPort()));
    EXPECT_FALSE(client.receiveType(eProtocolVersion).empty()) << "first server stopped serving";
    EXPECT_TRUE(first.running());
}

TEST(VelmondStartup, PortsTheKernelChoseArePrintedAndPublishedInTheBaseFolder) {
    VelmondServer server;
    ASSERT_TRUE(server.start()) << server.log(); // both ports 0
    EXPECT_NE(server.atomPort(), server.consolePort());
    const std::string log = server.log();
    EXPECT_NE(log.find("atom port " + std::to_string(server.atomPort()) + "\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("console port " + std::to_string(server.consolePort()) + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(readFile(server.base() + "/atomPort.txt"), std::to_string(server.atomPort()) + "\n");
    EXPECT_EQ(readFile(server.base() + "/consolePort.txt"),
              std::to_string(server.consolePort()) + "\n");

    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    EXPECT_FALSE(client.receiveType(eProtocolVersion).empty());
    ConsoleClient console;
    ASSERT_TRUE(console.connectTo(server.consolePort()));
    EXPECT_TRUE(console.expect("->"));
}

// A stopped server's side of its connections lingers on both ports; the next
// server on the same ports must not be refused by it.
TEST(VelmondStartup, RestartOnTheSamePortsIsNotRefusedWhileOldConnectionsLinger) {
    int atomPort = 0;
    int consolePort = 0;
    {
        VelmondServer first;
        ASSERT_TRUE(first.start()) << first.log();
        atomPort = first.atomPort();
        consolePort = first.consolePort();
        AtomClient client;
        ConsoleClient console;
        ASSERT_TRUE(client.connectTo(atomPort));
        ASSERT_FALSE(client.receiveType(eProtocolVersion).empty());
        ASSERT_TRUE(console.connectTo(consolePort));
        ASSERT_TRUE(console.expect("->"));
        EXPECT_EQ(first.stop(), 0);
        EXPECT_TRUE(console.closedByPeer());
    }
    VelmondServer second;
    ServerOptions options;
    options.atomPort = atomPort;
    options.consolePort = consolePort;
    ASSERT_TRUE(second.start(options)) << second.log();
    EXPECT_EQ(second.atomPort(), atomPort);
    EXPECT_EQ(second.consolePort(), consolePort);
    EXPECT_EQ(second.log().find("SOCKET BIND"), std::string::npos) << second.log();
    AtomClient client;
    ASSERT_TRUE(client.connectTo(atomPort));
    EXPECT_FALSE(client.receiveType(eProtocolVersion).empty());
    ConsoleClient console;
    ASSERT_TRUE(console.connectTo(consolePort));
    EXPECT_TRUE(console.expect("->"));
}

TEST(VelmondStartup, MissingRoughVacuumTableEndsTheProcessWithAMessage) {
    VelmondServer server;
    ServerOptions options;
    options.roughVacuumFile = false;
    EXPECT_FALSE(server.start(options));
    EXPECT_EQ(server.waitExit(15.0), 2);
    const std::string log = server.log();
    EXPECT_NE(log.find("Can Not Open: "), std::string::npos) << log;
    EXPECT_NE(log.find("start-up stopped"), std::string::npos) << log;
    EXPECT_EQ(server.ipcObjectsLeft(), 0);
    EXPECT_FALSE(server.sharedSegmentLeft());
}

TEST(VelmondStartup, StopSignalEndsInOrderAndRemovesKernelObjects) {
    VelmondServer server;
    ASSERT_TRUE(server.start()) << server.log();
    EXPECT_GT(server.ipcObjectsLeft(), 0);
    EXPECT_TRUE(server.sharedSegmentLeft());
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.ipcObjectsLeft(), 0);
    EXPECT_FALSE(server.sharedSegmentLeft());
}

TEST(VelmondStartup, HelpListsEverySettingWithItsVariable) {
    const std::string dir = makeTempDir("velmondHelp");
    std::string output;
    EXPECT_EQ(runProgram({VELMOND_PROGRAM, "--help"}, dir + "/help.log", &output), 0);
    removeDir(dir);
    for (const char* text :
         {"--base", "VELMOND_BASE", "--ipc-key-base", "--pause-scale", "--atom-port", "6001",
          "--console-port", "5123", "--console-bind", "--de-program", "BASE/DE/Sabrelle",
          "VELMOND_DE_PROGRAM", "BASE/atomPort.txt", "BASE/consolePort.txt"})
        EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
}

TEST(VelmondStartup, BadSettingIsRefusedBeforeAnythingStarts) {
    const std::string dir = makeTempDir("velmondBad");
    std::string output;
    EXPECT_EQ(runProgram({VELMOND_PROGRAM, "--atom-port", "70000"}, dir + "/bad.log", &output), 2);
    removeDir(dir);
    EXPECT_NE(output.find("bad value for --atom-port"), std::string::npos) << output;
}

TEST(VelmondStartup, ProgramFileCarriesTheVersionMark) {
    std::ifstream program(VELMOND_PROGRAM, std::ios::binary);
    std::stringstream bytes;
    bytes << program.rdbuf();
    EXPECT_NE(bytes.str().find("***QVelmond v14.570"), std::string::npos);
}

} // namespace
