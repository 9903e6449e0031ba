// The service console of the real server on the healthy emulated instrument,
// used as a terminal would: bus pokes and peeks come back through the board,
// listings and help answer, fault masks show in the run-state report, the
// instrument commands change the run state, a saved container goes to the
// console's data folder and loads back, the access code of the special mode
// is in no trace, bye ends the connection and stopfw ends the server with
// status 0 after it wrote the slicer's run-time file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "atom.h"
#include "support/atomClient.h"
#include "support/consoleClient.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"

namespace {

constexpr const char* kFaultsHead = "Active  Instrument Faults:";
constexpr const char* kReportEnd = "------------------------------------\r\n";

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
        ASSERT_TRUE(console.connectTo(server.consolePort()));
        ASSERT_TRUE(console.expect("->"));
    }

    // The fault list of a fresh run-state report.
    std::string activeFaults() {
        if (!console.sendLine("runstatereport") || !console.expect(kFaultsHead))
            return "(no report)";
        return console.readThrough(kReportEnd);
    }

    // Reports until `text` is (or is no longer) in the fault list; the
    // system engine publishes the faults on its own ticks.
    bool faultListed(const std::string& text, bool listed) {
        for (int i = 0; i < kTries; ++i) {
            if ((activeFaults().find(text) != std::string::npos) == listed)
                return true;
            pause();
        }
        return false;
    }

    // Reports until the run state is `state`, sending "recoverfault" now and
    // then when `recover` is set and the state has not come yet; false when it
    // did not come. Returns once every recover sent has been taken, so that
    // none clears a fault the test raises next.
    bool reachState(const std::string& state, bool recover = false) {
        for (int i = 0; i < kTries; ++i) {
            console.sendLine("runstatereport");
            const std::string report = console.readThrough(kReportEnd);
            if (report.find("Instrument Run State: " + state) != std::string::npos)
                return recoversTaken();
            if (recover && i % 10 == 0) {
                console.sendLine("recoverfault");
                ++recoversSent_;
            }
            pause();
        }
        return false;
    }

    bool recoversTaken() {
        for (int i = 0; i < kTries; ++i) {
            const std::string& all = console.transcript();
            int taken = 0;
            for (size_t at = all.find(kRecoverTaken); at != std::string::npos;
                 at = all.find(kRecoverTaken, at + 1))
                ++taken;
            if (taken >= recoversSent_)
                return true;
            console.drain(0.25);
        }
        return false;
    }
    static constexpr const char* kRecoverTaken = "processCommandAtom():  Command Received: 8";
    int recoversSent_ = 0;

    static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }
    static constexpr int kTries = 60; // 15 s

    std::string controllerFile(const std::string& name) const {
        return server.base() + "/ChutewayZIDA/" + name;
    }

    VelmondServer server;
    ConsoleClient console;
};

TEST_F(ConsoleTest, CommandsAnswerOnTheConsole) {
    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    const struct {
        const char* line;
        std::vector<std::string> answers; // in this order
    } cases[] = {
        {"helptof",
         {"Useful keelboard commands for RID-UVU: \n\r", "  showParms:  print current",
          "  serverRecover():  Send RECOVER command atom to server\n\r"}},
        {"TofVersion()", {"Velmond()  version 14.570 active."}},
        {"msepoke(0x100, 0x1a)", {"MSE[0]  address=0x100  value=0x1a direction=1 tag=-2"}},
        {"msepeek 0x100", {"MSE[0]  address=0x100  value=0x1a direction=0 tag=-2"}},
        {"shownetworkconnections", {"Client connection to", "at 127.0.0.1"}},
        {"showruntable", {"Run Table: ", "Old Parm List: "}},
        {"showparms",
         {"atom->ulType         : 0x320/800",
          "Quad Heater     : sP:", "Isolation: ", "g_analyzerControlRegister_2[0x"}},
        {"showreadbacks", {"atom->ulType         : 0x320/800", "Num Experiments : "}},
        {"nosuchword", {"unknown nosuchword.", "backdoor(0)=initdds", "backdoor(159)=ifkill"}},
        {"linklock", {"unknown linklock.", "backdoor(78)=linklock", "backdoor(159)=ifkill"}},
        {"semcheck",
         {"semCheck():  socketSem==AVAILABLE",
          "semCheck():  g_dspSem==", "semCheck():  g_busAccessSem=="}},
        {"saveatom ../outside.atom", {"saveatom:  ../outside.atom refused"}},
        {"< /etc/passwd", {"backdoorScript:  /etc/passwd refused"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(console.sendLine(c.line));
        // Bus replies come back after the next prompt, so prompts are not awaited.
        for (const std::string& answer : c.answers)
            EXPECT_TRUE(console.expect(answer)) << c.line << ": " << answer;
    }
    EXPECT_FALSE(std::filesystem::exists(server.base() + "/outside.atom"));

    ASSERT_TRUE(console.sendLine("bye"));
    EXPECT_TRUE(console.expect("->"));
    EXPECT_TRUE(console.closedByPeer());
    EXPECT_TRUE(server.running());
}

TEST_F(ConsoleTest, MasksShowInTheReportAndCommandsChangeTheRunState) {
    const std::string vacuum = "Insufficient high vacuum [#69:2:5]";
    ASSERT_TRUE(faultListed(vacuum, true));
    ASSERT_TRUE(console.sendLine("maskfault 2 0x20"));
    EXPECT_TRUE(console.expect("maskFault(word=2,bit=5)"));
    EXPECT_TRUE(faultListed(vacuum, false));

    ASSERT_TRUE(reachState("READY", true));
    ASSERT_TRUE(console.sendLine("setinternalfault 17 1"));
    ASSERT_TRUE(faultListed("[#17:0:17]", true));
    ASSERT_TRUE(console.sendLine("maskallfaults"));
    EXPECT_TRUE(console.expect("maskFault(word=0,bit=17)"));
    EXPECT_TRUE(faultListed("[#17:0:17]", false));

    ASSERT_TRUE(reachState("READY", true));
    ASSERT_TRUE(console.sendLine("serverstart"));
    EXPECT_TRUE(console.expect("Command Received: 2"));
    EXPECT_TRUE(reachState("RUNNING"));
    ASSERT_TRUE(console.sendLine("serverstop"));
    EXPECT_TRUE(console.expect("Command Received: 4"));
    EXPECT_TRUE(reachState("READY"));
    ASSERT_TRUE(console.sendLine("serverarm"));
    EXPECT_TRUE(console.expect("Command Received: 3"));
}

// A container saved under any name goes to the console's data folder and
// loads back from there; saved as the rough-vacuum table's name, it leaves
// the table in place, and the firmware starts again.
TEST_F(ConsoleTest, SavedContainersGoToTheDataFolderAndTheFirmwareStaysStartable) {
    const std::string table = readFile(controllerFile("roughVac.txt"));
    ASSERT_FALSE(table.empty());
    const std::string data = server.base() + "/consoleData/";
    for (const char* name : {"Saved.atom", "roughVac.txt"}) {
        ASSERT_TRUE(console.sendLine(std::string("saveatom ") + name));
        ASSERT_TRUE(console.expect("storeAtom(" + data + name + ",ulLen=", 15.0)) << name;
        EXPECT_TRUE(std::filesystem::exists(data + name));
    }
    EXPECT_EQ(readFile(controllerFile("roughVac.txt")), table);
    EXPECT_FALSE(std::filesystem::exists(controllerFile("Saved.atom")));
    ASSERT_TRUE(console.sendLine("loadatom 0 Saved.atom"));
    EXPECT_TRUE(console.expect("readDataAtomFromFile():  Type=0x65"));
    EXPECT_TRUE(console.expect("readDataAtomFromFile():  [DATA ATOM]<<<<<<<<<<"));
    EXPECT_TRUE(console.expect("readDataAtomFromFile():  >>>>>>>>>>  End of Record"));

    console.close();
    EXPECT_EQ(server.stop(), 0);
    std::filesystem::remove(controllerFile("QQQ_Test.ldr")); // copied again
    ServerOptions again = healthyBoardOptions(server);
    again.roughVacuumFile = false; // the table the first run left
    ASSERT_TRUE(server.start(again)) << server.log();
    EXPECT_EQ(server.log().find("Start-up stopped"), std::string::npos);
}

// The special mode's access code given on one console reaches no trace: not
// its own, not another console's printkbtrace, not the server's output.
TEST(ConsoleAccessCode, TheCodeIsInNoTraceAndNoOtherConsolesPrintout) {
    VelmondServer server;
    ServerOptions options;
    options.extraArgs = {"--xrm-code", "48151"};
    ASSERT_TRUE(server.start(options)) << server.log();
    ConsoleClient a, b;
    ASSERT_TRUE(a.connectTo(server.consolePort()));
    ASSERT_TRUE(a.expect("->"));
    ASSERT_TRUE(b.connectTo(server.consolePort()));
    ASSERT_TRUE(b.expect("->"));
    ASSERT_TRUE(a.sendLine("enablexrm 48151"));
    EXPECT_TRUE(a.expect("backdoor() command:enablexrm ****(14)"));
    EXPECT_TRUE(a.expect("re-establish your spray chamber")) << "the code was taken";
    // The marker is written just after that line.
    for (int i = 0; i < 100 && !std::filesystem::exists(server.base() + "/xrm"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(server.base() + "/xrm"));
    ASSERT_TRUE(b.sendLine("printkbtrace"));
    EXPECT_TRUE(b.expect("backdoor() command:enablexrm ****(14)")) << "the ring holds it masked";
    b.drain(0.5);
    a.drain(0.1);
    EXPECT_EQ(a.transcript().find("48151"), std::string::npos) << a.transcript();
    EXPECT_EQ(b.transcript().find("48151"), std::string::npos) << b.transcript();
    a.close();
    b.close();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.log().find("48151"), std::string::npos) << server.log();
}

TEST_F(ConsoleTest, StopfwEndsTheServerWithStatusZeroAfterWritingTheSlicerFile) {
    std::filesystem::remove(controllerFile("slicerIndexInfo.txt"));
    ASSERT_TRUE(console.sendLine("stopfw"));
    EXPECT_TRUE(console.expect("SELF DESTRUCT SEQUENCE INITIATED!"));
    EXPECT_EQ(server.waitExit(15.0), 0);
    EXPECT_TRUE(std::filesystem::exists(controllerFile("slicerIndexInfo.txt")));
    EXPECT_EQ(server.ipcObjectsLeft(), 0);
}

} // namespace
