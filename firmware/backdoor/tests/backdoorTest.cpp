// The console's interpreter and its connections: command lines queue the
// atoms a client would send, the connection words return their codes,
// scripts run each line, file names stay inside the controller folder, the
// special mode needs the configured code; over loopback, typed bytes become
// commands, refused peers get no prompt, each connection gets the answers to
// its own commands and every one the live trace, which goes back to the
// server's own output once connections have ended in any order.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "backdoor.h"
#include "clientDispatch.h"
#include "dataContainer.h"
#include "deHelper.h"
#include "dspDispatch.h"
#include "dspParmSets.h"
#include "dualGain.h"
#include "records.h"
#include "settings.h"
#include "sideFiles.h"
#include "support/atomClient.h"
#include "support/consoleClient.h"
#include "testIpc.h"
#include "trace.h"
#include "traceMark.h"
#include "waitFor.h"
#include "waitScale.h"

namespace backdoorTest {

using Atom = std::vector<uint32_t>;
using namespace std::chrono_literals;

constexpr uint32_t kTraceTag = static_cast<uint32_t>(-2);

std::string g_base;

// The DSP queue's push side and the network queue's pop side, emptied.
std::vector<Atom> takeAtoms(atomQStruct* q, bool pushSide) {
    std::vector<Atom> atoms;
    for (;;) {
        uint32_t* a = nullptr;
        if (pushSide) {
            if (ringDepth(q->pushQFirst, q->pushQLast) == 0)
                break;
            a = getAtom(q);
        } else {
            if (!dataAvail(q))
                break;
            a = atomPop(q);
        }
        if (!a)
            break;
        atoms.emplace_back(a, a + a[CAtom::ulLen]);
        bFree(a);
    }
    return atoms;
}

std::vector<xActionType> busOperations() {
    std::vector<xActionType> ops;
    for (const Atom& a : takeAtoms(g_dspQ, true))
        if (a[CAtom::ulType] == eMSEWrite)
            for (uint32_t i = 0; i < a[kAtomHeaderWords + kMseWriteCountWord]; ++i)
                ops.push_back(readRecord<xActionType>(a.data() + kAtomHeaderWords +
                                                      kMseWriteOpsWord + 4 * i));
    return ops;
}

std::string controllerPath(const std::string& name) {
    return g_base + "/ChutewayZIDA/" + name;
}

class BackdoorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN);
        g_base = makeTempFolder("backdoor");
        std::filesystem::create_directories(g_base + "/ChutewayZIDA/sub");
        setSetting(Setting::baseFolder, g_base);
        GlobalEventSem = semCCreate(0, 0);
        g_networkQ = initAtomQueue(atomPush, atomPop, dataAvail, "NETWORK");
        g_dspQ = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
        g_systemQ = initAtomQueue(atomPush, atomPop, dataAvail, "SYSTEM");
    }
    static void TearDownTestSuite() { removeTree(g_base); }
    void SetUp() override {
        takeAtoms(g_dspQ, true);
        takeAtoms(g_networkQ, false);
    }
};

TEST_F(BackdoorTest, CommandLinesQueueTheAtomsAClientWould) {
    const struct {
        const char* line;
        std::vector<xActionType> ops; // on the DSP queue
        uint32_t networkType;         // 0: nothing for the main loop
        uint32_t command;
    } cases[] = {
        {"msepoke 0x100  0x1a", {{kBusWrite, 0x100, 0x1A, kTraceTag}}, 0, 0},
        {"MsePoke 100 1A", {{kBusWrite, 0x100, 0x1A, kTraceTag}}, 0, 0},
        {"msepeek 0x200", {{kBusRead, 0x200, 0, kTraceTag}}, 0, 0},
        {"setdac 77", {{kBusWrite, 212, 77, kTraceTag}}, 0, 0},
        {"zanboroff", {{kBusWrite, 1358, 0, kTraceTag}}, 0, 0},
        {"serverstart", {}, eTypeCommand, 2},
        {"serverarm", {}, eTypeCommand, 3},
        {"serverstop", {}, eTypeCommand, 4},
        {"serverpumpdown", {}, eTypeCommand, 6},
        {"servervent", {}, eTypeCommand, 7},
        {"recoverfault", {}, eTypeCommand, 8},
        {"enableacq", {}, eTypeResumeAcquisition, 0},
        {"disableacq", {}, eTypeSuspendAcquisition, 0},
        {"dspatom 0x123", {}, 0x123, 0},
        {"serdesloopbacktest", {}, eTypeSerdesLoopBackTest, 0},
    };
    for (const auto& c : cases) {
        backdoorParse(c.line);
        const std::vector<xActionType> ops = busOperations();
        ASSERT_EQ(ops.size(), c.ops.size()) << c.line;
        for (size_t i = 0; i < ops.size(); ++i) {
            EXPECT_EQ(ops[i].direction, c.ops[i].direction) << c.line;
            EXPECT_EQ(ops[i].address, c.ops[i].address) << c.line;
            EXPECT_EQ(ops[i].value, c.ops[i].value) << c.line;
            EXPECT_EQ(ops[i].readBackTag, c.ops[i].readBackTag) << c.line;
        }
        const std::vector<Atom> toMain = takeAtoms(g_networkQ, false);
        if (!c.networkType) {
            EXPECT_TRUE(toMain.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(toMain.size(), 1u) << c.line;
        EXPECT_EQ(toMain[0][CAtom::ulType], c.networkType) << c.line;
        EXPECT_EQ(toMain[0][kAtomHeaderWords], c.command) << c.line;
    }
}

TEST_F(BackdoorTest, ConnectionWordsReturnTheirCodesAndUnknownWordsListTheTable) {
    const struct {
        const char* line;
        int result;
        bool unknown;
    } cases[] = {
        {"bye", kByeCommand, false},
        {"tracede", kTraceDECommand, false},
        {"< some.txt", kScriptCommand, false},
        {"TuneResponse", kTuneResponseCommand, false}, // the emulated instrument's word
        {"maskmbfaults", 38, false},
        {"MSEPEEK 5", 26, false},
        {"", -1, false},
        {"   ", -1, false},
        {"nothing", -1, true},
        {"linklock", -1, true},
        {"linkunlock", -1, true},
    };
    for (const auto& c : cases) {
        TraceMark mark;
        EXPECT_EQ(backdoorParse(c.line), c.result) << c.line;
        EXPECT_EQ(mark.saw(std::string("unknown ") + c.line + "."), c.unknown) << c.line;
        EXPECT_EQ(mark.saw("backdoor(159)=ifkill"), c.unknown) << c.line;
        if (c.unknown) {
            EXPECT_EQ(mark.count("backdoor("), kCommandCount) << c.line;
            EXPECT_TRUE(mark.saw("backdoor(78)=linklock"));
        }
    }
    takeAtoms(g_dspQ, true);
    TraceMark mark;
    backdoorParse("maskmbfaults");
    EXPECT_TRUE(mark.saw("COMMAND DISABLED...FW VERSION 0.24+"));
    EXPECT_TRUE(busOperations().empty());
}

TEST_F(BackdoorTest, MaskFaultTakesAFaultNumberOrAWordAndItsBits) {
    const struct {
        const char* line;
        int masked; // faults masked
        std::vector<std::string> traces;
    } cases[] = {
        {"maskfault 69", 1, {"maskFault(word=2,bit=5)"}},
        {"maskfault 2 0x21", 2, {"maskFault(word=2,bit=0)", "maskFault(word=2,bit=5)"}},
        {"maskfault 300", 0, {"maskFault():  Invalid fault specified (!0-255): 300"}},
        {"maskfault 9 1", 0, {"maskfault:  system 9 is not 0-7."}},
    };
    for (const auto& c : cases) {
        TraceMark mark;
        EXPECT_EQ(backdoorParse(c.line), 46) << c.line;
        for (const std::string& t : c.traces)
            EXPECT_TRUE(mark.saw(t)) << c.line << ": " << t;
        EXPECT_EQ(mark.count("maskFault(word="), c.masked) << c.line;
    }
}

TEST_F(BackdoorTest, DualGainNeedsAllNineFields) {
    g_lockDualGain = 0;
    g_dualGainMode = 0;
    g_preampOffsetLowGain = 5;
    g_dualGainScale = 1.0;
    {
        TraceMark mark;
        backdoorParse("dualgain 1 2 1 3 40 12.5");
        EXPECT_TRUE(mark.saw("dualGain():  Override GainChannel DelayFilterEN"));
        EXPECT_EQ(g_lockDualGain, 0);
        EXPECT_EQ(g_dualGainMode, 0);
        EXPECT_EQ(g_preampOffsetLowGain, 5);
        EXPECT_EQ(g_dualGainScale, 1.0);
        EXPECT_TRUE(takeAtoms(g_networkQ, false).empty());
    }
    TraceMark mark;
    backdoorParse("dualgain 1 2 1 3 40 12.5 -3.25 0");
    EXPECT_TRUE(mark.saw("Low gain preamp offset=40"));
    EXPECT_EQ(g_lockDualGain, 1);
    EXPECT_EQ(g_dualGainMode, 2);
    EXPECT_EQ(g_preampOffsetLowGain, 40);
    EXPECT_EQ(g_dualGainScale, 12.5);
    EXPECT_EQ(g_dataDelay, -3.25);
    g_lockDualGain = 0;
    g_dualGainMode = 0;
    g_preampOffsetLowGain = 0;
    takeAtoms(g_networkQ, false);
}

TEST_F(BackdoorTest, ScriptsRunEveryLineAndActOnNoConnectionWord) {
    std::ofstream(controllerPath("script.txt"))
        << "metadata\nbye\ntracede\n< script.txt\nmetadata\r\nlens2rftable\n";
    g_metadata_ON = 0;
    g_lens2RF_Table_ON = 0;
    TraceMark mark;
    backdoorScript("< SCRIPT.TXT");
    EXPECT_EQ(mark.count("backdoorScript:  Reading from"), 1);
    EXPECT_TRUE(mark.saw("backdoorScript: request bye."));
    EXPECT_TRUE(mark.saw("backdoorScript: request tracede."));
    EXPECT_TRUE(mark.saw("backdoorScript: request < script.txt."));
    EXPECT_TRUE(mark.saw("backdoorScript:  done."));
    EXPECT_EQ(g_metadata_ON, 0) << "toggled twice";
    EXPECT_EQ(g_lens2RF_Table_ON, 1) << "the last line ran";
    g_lens2RF_Table_ON = 0;
}

TEST_F(BackdoorTest, ScriptProblemsAreReportedAndNothingRuns) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"<", "Cant parse script file from <.  Usage: < scriptFileName"},
        {"<   ", "Cant parse script file from <   .  Usage: < scriptFileName"},
        {"< missing.txt", "for reading."},
        {"< /etc/passwd", "refused: absolute paths are not accepted"},
        {"< ../script.txt", "refused: \"..\" is not accepted"},
        {"< sub/../../x", "refused: \"..\" is not accepted"},
    };
    for (const auto& c : cases) {
        TraceMark mark;
        backdoorScript(c.line);
        EXPECT_TRUE(mark.saw(c.message)) << c.line;
        EXPECT_FALSE(mark.saw("backdoorScript:  done.")) << c.line;
    }
}

// What the console writes goes to its own data folder, made when it is
// first needed: a saved container never replaces a file the firmware reads.
// The files commands only read (scripts, funnel images) stay in the
// controller folder; names outside either folder are refused.
TEST_F(BackdoorTest, FileNamesOfCommandsStayInTheirFolders) {
    std::string request;
    takeAtomSaveRequest(&request);
    for (const char* refused :
         {"saveatom /tmp/evil.atom", "saveatom ../evil.atom", "saveatom sub/../../evil"}) {
        TraceMark mark;
        backdoorParse(refused);
        EXPECT_TRUE(mark.saw("refused")) << refused;
        EXPECT_FALSE(takeAtomSaveRequest(&request)) << refused;
    }
    const std::string data = g_base + "/consoleData/";
    std::filesystem::remove_all(data);
    for (const char* name : {"roughVac.txt", "parms.txt", "Velmond", "sub/Run.atom"}) {
        backdoorParse((std::string("saveatom ") + name).c_str());
        ASSERT_TRUE(takeAtomSaveRequest(&request)) << name;
        EXPECT_EQ(request, data + name) << "case kept";
        EXPECT_FALSE(takeAtomSaveRequest(&request)) << "taken once";
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(data + name).parent_path()))
            << name;
    }

    for (const char* refused :
         {"loadatom 0 /etc/passwd", "loadatom 0 ../x", "ifburn 0 /x.hex", "ifburn 1 ../x.hex"}) {
        TraceMark mark;
        backdoorParse(refused);
        EXPECT_TRUE(mark.saw("refused")) << refused;
        EXPECT_FALSE(mark.saw("Could not open")) << refused;
        EXPECT_FALSE(mark.saw("burnIonFunnel():  PCA=")) << refused;
    }
    TraceMark mark;
    backdoorParse("loadatom 0 missing.atom");
    EXPECT_TRUE(mark.saw("readDataAtomFromFile():  Error.  Could not open"));
    EXPECT_TRUE(takeAtoms(g_networkQ, false).empty());
    // A container saved there loads back from there, not from the controller folder.
    Atom saved(kContainerHeadWords, 0);
    saved[CAtom::ulLen] = kContainerHeadWords;
    saved[CAtom::ulType] = eDataContainer;
    std::ofstream(data + "Run.atom", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved.data()),
               static_cast<std::streamsize>(saved.size() * 4));
    std::ofstream(controllerPath("Run.atom")) << "not an atom file";
    backdoorParse("loadatom 0 Run.atom");
    const std::vector<Atom> loaded = takeAtoms(g_networkQ, false);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0][CAtom::ulType], static_cast<uint32_t>(eDataContainer));
    std::filesystem::remove(controllerPath("Run.atom"));
}

TEST_F(BackdoorTest, DynamicParametersAreReReadFromTheControllerFolder) {
    std::ofstream(controllerPath("dynamicParms.txt")) << "2.5,1,SN-CONSOLE-7\n";
    TraceMark mark;
    backdoorParse("resetddsfreqquadpolarity");
    EXPECT_TRUE(mark.saw("ZIRI Serial Number[SN-CONSOLE-7]"));
    EXPECT_EQ(g_analyzerControlRegister_1 & 1u, 1u);
    std::filesystem::remove(controllerPath("dynamicParms.txt"));
    takeAtoms(g_dspQ, true);
}

TEST_F(BackdoorTest, SpecialModeNeedsTheConfiguredCodeWhichIsNeverTraced) {
    for (const char* code : {"", "4711"}) {
        setSetting(Setting::xrmCode, code);
        TraceMark mark;
        backdoorParse("enablexrm 1234");
        EXPECT_TRUE(mark.saw("This passward was denied")) << code;
        EXPECT_FALSE(mark.saw("4711"));
        EXPECT_FALSE(std::filesystem::exists(g_base + "/xrm"));
    }
    setSetting(Setting::xrmCode, "");
    TraceMark mark;
    backdoorParse("enablexrm 0");
    EXPECT_TRUE(mark.saw("This passward was denied")) << "no code set: 0 is no code";

    // A script that gives the code: its request line is traced masked.
    setSetting(Setting::xrmCode, "48151");
    std::ofstream(controllerPath("special.txt")) << "enablexrm 48151\n";
    TraceMark script;
    backdoorScript("< special.txt");
    EXPECT_TRUE(script.saw("backdoorScript: request enablexrm ****."));
    EXPECT_TRUE(script.saw("!!!You will need to remove")) << "the code was taken";
    EXPECT_FALSE(script.saw("48151"));
    backdoorParse("disablexrm");
    setSetting(Setting::xrmCode, "");
    std::filesystem::remove(controllerPath("special.txt"));
    takeAtoms(g_dspQ, true);
}

// ---------------------------------------------------------------- connections

class ConsoleConnectionTest : public BackdoorTest {
  protected:
    static void SetUpTestSuite() {
        BackdoorTest::SetUpTestSuite();
        setSetting(Setting::consolePort, "0"); // the kernel chooses; the console holds it
        setSetting(Setting::consoleBind, "127.0.0.1");
        initBackdoor();
        port_ = consoleServerPort();
    }
    static void TearDownTestSuite() {
        stopBackdoor();
        BackdoorTest::TearDownTestSuite();
    }
    void SetUp() override {
        BackdoorTest::SetUp();
        ASSERT_GT(port_, 0) << "the console holds no port";
        setTraceEcho(1);
    }
    void TearDown() override {
        EXPECT_TRUE(waitFor([] { return backdoorOutputConnections() == 0; }, 5000ms));
        setTraceEcho(0);
        setSetting(Setting::consoleAllow, "");
    }
    // What the server's own output (descriptor 1) received while `write` ran.
    static std::string serverOutputDuring(const std::function<void()>& write) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return "(no pipe)";
        const int saved = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        write();
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(ends[1]);
        std::string got;
        char chunk[4096];
        for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;)
            got.append(chunk, static_cast<size_t>(n));
        close(ends[0]);
        return got;
    }
    // A line of the live trace (written by a task that is no connection's)
    // comes to the server's own output.
    static bool liveTraceIsTheServersOwn() {
        const std::string got =
            serverOutputDuring([] { debugTrace(1, "live trace to the server\r\n"); });
        return got.find("live trace to the server") != std::string::npos;
    }
    // A connection that got its prompt and holds the output.
    bool open(ConsoleClient& c, size_t connections, const char* from = nullptr) {
        return connect(c, from) && c.expect("->") &&
               waitFor([&] { return backdoorOutputConnections() == connections; }, 5000ms);
    }
    // The console listens from initBackdoor on: a connection is never early.
    static bool connect(ConsoleClient& c, const char* from = nullptr) {
        return c.connectTo(port_, from);
    }
    static inline int port_ = 0;
    // The console's pauses and send time-out; its peers answer in real time.
    const ScopedWaitScale waits_{kPeerWaits};
};

TEST_F(ConsoleConnectionTest, TypedBytesBecomeCommandLines) {
    ConsoleClient c;
    ASSERT_TRUE(open(c, 1));
    ASSERT_TRUE(c.sendRaw("MsePoke(0x100, 0x1A)\r\n"));
    EXPECT_TRUE(c.expect("backdoor() command:MsePoke 0x100  0x1A (20)"));
    ASSERT_TRUE(c.expect("->"));
    const std::vector<xActionType> poke = busOperations();
    ASSERT_EQ(poke.size(), 1u);
    EXPECT_EQ(poke[0].address, 0x100u);
    EXPECT_EQ(poke[0].value, 0x1Au);

    ASSERT_TRUE(c.sendRaw("tofxx\b\bversion\n"));
    EXPECT_TRUE(c.expect("Velmond()  version 14.570 active."));
    ASSERT_TRUE(c.expect("->"));

    ASSERT_TRUE(c.sendRaw("\n"));
    ASSERT_TRUE(c.expect("->"));
    c.drain(0.2);
    EXPECT_EQ(c.unread().find("command:"), std::string::npos) << "an empty line runs nothing";

    // 999 characters run, the 1000th is lost, the rest is the next line.
    const std::string first = "tofversion" + std::string(989, ' ');
    const std::string rest = "msepeek 0x77" + std::string(488, ' ');
    ASSERT_TRUE(c.sendRaw(first + "X" + rest + "\n"));
    EXPECT_TRUE(c.expect("(999)"));
    EXPECT_TRUE(c.expect("version 14.570 active."));
    EXPECT_TRUE(c.expect("(500)"));
    ASSERT_TRUE(c.expect("->"));
    const std::vector<xActionType> peek = busOperations();
    ASSERT_EQ(peek.size(), 1u);
    EXPECT_EQ(peek[0].direction, kBusRead);
    EXPECT_EQ(peek[0].address, 0x77u);

    ASSERT_TRUE(c.sendLine("bye"));
    EXPECT_TRUE(c.expect("->"));
    EXPECT_TRUE(c.closedByPeer());
}

TEST_F(ConsoleConnectionTest, TraceDEHandsTheOpenConnectionToTheEngineOutput) {
    g_DEsocket = 0;
    ConsoleClient c;
    ASSERT_TRUE(open(c, 1));
    ASSERT_TRUE(c.sendLine("tracede"));
    ASSERT_TRUE(waitFor([] { return backdoorOutputConnections() == 0; }, 5000ms));
    EXPECT_TRUE(liveTraceIsTheServersOwn());
    ASSERT_GT(g_DEsocket, 0);
    EXPECT_FALSE(c.closedByPeer(0.3)) << "the socket stays open for the engine's output";
    const char relayed[] = "engine says hello\n";
    ASSERT_EQ(write(g_DEsocket, relayed, sizeof relayed - 1),
              static_cast<ssize_t>(sizeof relayed - 1));
    EXPECT_TRUE(c.expect("engine says hello"));

    // A later tracede takes the output over; the connection that had it is
    // closed, not left open for ever.
    const int first = g_DEsocket;
    ConsoleClient later;
    ASSERT_TRUE(open(later, 1));
    ASSERT_TRUE(later.sendLine("tracede"));
    ASSERT_TRUE(waitFor([&] { return g_DEsocket != first && g_DEsocket > 0; }, 5000ms));
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_FALSE(later.closedByPeer(0.3));
    close(g_DEsocket);
    g_DEsocket = 0;
    EXPECT_TRUE(later.closedByPeer());
}

// The console serves its cap of connections at once: a peer beyond it is
// told so in one line and closed at once, and a place that ends is free for
// the next.
TEST_F(ConsoleConnectionTest, PeersBeyondTheConnectionCapAreRefusedWithALine) {
    setSetting(Setting::consoleConnections, "2");
    ConsoleClient a, b;
    ASSERT_TRUE(open(a, 1));
    ASSERT_TRUE(open(b, 2));
    for (int i = 0; i < 3; ++i) {
        TraceMark mark;
        ConsoleClient refused;
        ASSERT_TRUE(connect(refused));
        EXPECT_TRUE(refused.closedByPeer()) << i;
        EXPECT_EQ(refused.transcript(),
                  "Console busy: every console connection is taken.  Try again later.\r\n");
        EXPECT_TRUE(mark.saw("refused connection from 127.0.0.1: 2 consoles open."));
    }
    ASSERT_TRUE(a.sendLine("tofversion"));
    EXPECT_TRUE(a.expect("version 14.570 active.")) << "the two served go on";
    a.close();
    ASSERT_TRUE(waitFor([] { return backdoorOutputConnections() == 1; }, 5000ms));
    ConsoleClient next;
    ASSERT_TRUE(waitFor([&] { return connect(next) && next.expect("->", 1.0); }, 5000ms))
        << "the place that ended is taken again";
    next.close();
    b.close();
    setSetting(Setting::consoleConnections, "8");
}

// A line that gives the special mode's access code shows the word and
// "****" in the trace (the ring that printkbtrace reads, and every
// connection's live trace); the code itself was taken.
TEST_F(ConsoleConnectionTest, TheAccessCodeIsMaskedInTheTraceOfEveryConnection) {
    setSetting(Setting::xrmCode, "48151");
    ConsoleClient typing, watching;
    ASSERT_TRUE(open(typing, 1));
    ASSERT_TRUE(open(watching, 2));
    TraceMark mark;
    ASSERT_TRUE(typing.sendLine("enablexrm 48151"));
    EXPECT_TRUE(typing.expect("backdoor() command:enablexrm ****(14)"));
    EXPECT_TRUE(typing.expect("!!!You will need to remove"));
    ASSERT_TRUE(watching.sendLine("printkbtrace"));
    EXPECT_TRUE(watching.expect("backdoor() command:printkbtrace"));
    watching.drain(0.3);
    typing.drain(0.1);
    EXPECT_EQ(typing.transcript().find("48151"), std::string::npos) << typing.transcript();
    EXPECT_EQ(watching.transcript().find("48151"), std::string::npos) << watching.transcript();
    EXPECT_FALSE(mark.saw("48151"));
    EXPECT_TRUE(mark.saw("backdoor() command:enablexrm ****(14)"));
    typing.close();
    watching.close();
    backdoorParse("disablexrm");
    setSetting(Setting::xrmCode, "");
    takeAtoms(g_dspQ, true);
}

TEST_F(ConsoleConnectionTest, PeersOutsideTheAllowListGetNoPrompt) {
    setSetting(Setting::consoleAllow, "127.0.0.1");
    {
        TraceMark mark;
        ConsoleClient refused;
        ASSERT_TRUE(connect(refused, "127.0.0.2"));
        EXPECT_TRUE(refused.closedByPeer());
        EXPECT_EQ(refused.transcript(), "");
        EXPECT_TRUE(mark.saw("refused connection from 127.0.0.2"));
    }
    ConsoleClient allowed;
    ASSERT_TRUE(open(allowed, 1, "127.0.0.1"));
    ASSERT_TRUE(allowed.sendLine("bye"));
    EXPECT_TRUE(allowed.closedByPeer());

    setSetting(Setting::consoleAllow, "127.0.0.2");
    ConsoleClient second;
    ASSERT_TRUE(open(second, 1, "127.0.0.2"));
    second.close();
}

TEST_F(ConsoleConnectionTest, EachConnectionGetsItsOwnAnswersAndEveryOneTheLiveTrace) {
    for (const bool newestEndsFirst : {true, false}) {
        SCOPED_TRACE(newestEndsFirst ? "B ends first" : "A ends first");
        ConsoleClient a, b;
        ASSERT_TRUE(open(a, 1));
        ASSERT_TRUE(open(b, 2));
        ASSERT_TRUE(a.sendLine("tofversion"));
        ASSERT_TRUE(b.sendLine("leakcal"));
        EXPECT_TRUE(a.expect("backdoor() command:tofversion(10)"));
        EXPECT_TRUE(a.expect("Velmond()  version 14.570 active."));
        EXPECT_TRUE(a.expect("->"));
        EXPECT_TRUE(b.expect("backdoor() command:leakcal(7)"));
        EXPECT_TRUE(b.expect("Leak sensor unimplemented."));
        EXPECT_TRUE(b.expect("->"));
        const std::string server =
            serverOutputDuring([] { debugTrace(1, "a line of the live trace\r\n"); });
        EXPECT_TRUE(a.expect("a line of the live trace"));
        EXPECT_TRUE(b.expect("a line of the live trace"));
        EXPECT_EQ(server, "") << "the connections hold the live trace";
        a.drain(0.2);
        b.drain(0.2);
        EXPECT_EQ(a.transcript().find("leakcal"), std::string::npos) << a.transcript();
        EXPECT_EQ(a.transcript().find("Leak sensor"), std::string::npos);
        EXPECT_EQ(b.transcript().find("tofversion"), std::string::npos) << b.transcript();
        EXPECT_EQ(b.transcript().find("version 14.570"), std::string::npos);

        ConsoleClient& ending = newestEndsFirst ? b : a;
        ConsoleClient& staying = newestEndsFirst ? a : b;
        ending.close();
        ASSERT_TRUE(waitFor([] { return backdoorOutputConnections() == 1; }, 5000ms));
        ASSERT_TRUE(staying.sendLine("tofversion"));
        EXPECT_TRUE(staying.expect("version 14.570 active.")) << "answers after the other ended";
        debugTrace(1, "the live trace goes on\r\n");
        EXPECT_TRUE(staying.expect("the live trace goes on"));
        staying.close();
        ASSERT_TRUE(waitFor([] { return backdoorOutputConnections() == 0; }, 5000ms));
        EXPECT_TRUE(liveTraceIsTheServersOwn());
    }
}

TEST_F(ConsoleConnectionTest, APeerThatStopsReadingLosesTheOutputInsteadOfHoldingTheServer) {
    const int kept = g_consoleSendTimeoutMs;
    g_consoleSendTimeoutMs = 200;
    ConsoleClient stalled;
    ASSERT_TRUE(open(stalled, 1));
    // The peer reads nothing more; the trace fills both socket buffers.
    const std::string filler(90, 'x');
    for (int i = 0; i < 1'000'000 && backdoorOutputConnections() > 0; ++i)
        debugTrace(1, "%s\r\n", filler.c_str());
    EXPECT_EQ(backdoorOutputConnections(), 0u);
    EXPECT_TRUE(liveTraceIsTheServersOwn());
    EXPECT_TRUE(stalled.closedByPeer(30.0)) << "the stalled connection is ended";

    ConsoleClient next;
    ASSERT_TRUE(open(next, 1));
    ASSERT_TRUE(next.sendLine("tofversion"));
    EXPECT_TRUE(next.expect("version 14.570 active.")) << "the next connection has the output";
    next.close();
    g_consoleSendTimeoutMs = kept;
}

} // namespace backdoorTest
