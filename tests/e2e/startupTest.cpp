// Start-up and end of the real server: the second-copy refusal, the stop on a
// missing rough-vacuum table, the orderly stop, --help and the version mark.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "atom.h"
#include "velmondServer.h"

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
    for (const char* text : {"--base", "VELMOND_BASE", "--ipc-key-base", "--pause-scale",
                             "--atom-port", "6001", "--console-port", "5123", "--console-bind",
                             "--de-program", "BASE/DE/Sabrelle", "VELMOND_DE_PROGRAM"})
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
