// The decision engine Sabrelle beside the real server: launched from its
// default place BASE/DE/Sabrelle with "0", its revision read from its file,
// granted the shared segment and lending at most one buffer at a time,
// answering the console's ping, taking a client's setup and control atoms,
// and ending on DDE_EXIT with nothing of it left behind; at READY on the
// emulated instrument, finding the survey peaks of every spectrum.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "atom.h"
#include "dataContainer.h"
#include "ddeRecords.h"
#include "parameterBlock.h"
#include "spectrumModel.h"
#include "support/atomClient.h"
#include "support/consoleClient.h"
#include "support/readyInstrument.h"
#include "support/sabrelleSession.h"
#include "support/velmondServer.h"

#ifndef SABRELLE_PROGRAM
#error "SABRELLE_PROGRAM must name the decision engine executable"
#endif

namespace {

// Processes running the program file at `path`.
int processesOf(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        count += !error && exe == path ? 1 : 0;
    }
    return count;
}

bool noProcessOf(const std::string& path, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (processesOf(path) > 0) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(SabrelleBesideVelmond, LaunchedEngineBorrowsOneBufferAnswersPingsAndEndsOnExit) {
    VelmondServer server;
    installEngine(server);
    const std::string engine = server.base() + "/DE/Sabrelle";
    ServerOptions options;
    options.deProgram = ""; // the default place
    options.environment = {{"SABRELLE_OBJECT_PORT", "0"},
                           {"SABRELLE_OBJECT_BIND", "127.0.0.1"},
                           {"SABRELLE_PORT_FILE", server.base() + "/DE/objectPort"}};
    ASSERT_TRUE(server.start(options)) << server.log();
    EXPECT_TRUE(server.waitForLog("DE Revision detected:   8.54 20111211 $", 15.0)) << server.log();
    ASSERT_TRUE(server.waitForLog("dispatchNetworkAtom():  shmem request granted.", 15.0))
        << server.log();
    EXPECT_EQ(processesOf(engine), 1);

    // The engine borrows each container and gives it back before the next.
    ConsoleClient console;
    ASSERT_TRUE(console.connectTo(server.consolePort()));
    ASSERT_TRUE(console.expect("->"));
    ASSERT_TRUE(console.sendLine("logsharedmemory 1"));
    EXPECT_TRUE(console.expect("noteSharedDataAtomAllocation():  sharing", 10.0));
    EXPECT_TRUE(console.expect("deallocateSharedDataAtom():  releasing atom", 10.0));
    for (int report = 0; report < 8; ++report) {
        ASSERT_TRUE(console.sendLine("sharedmemory"));
        const std::string text = console.readThrough("Data Buffer[4]:");
        const std::string tail = console.readThrough("\n");
        const std::string whole = text + tail;
        size_t lent = 0;
        for (size_t at = whole.find("Shared["); at != std::string::npos;
             at = whole.find("Shared[", at + 1))
            ++lent;
        EXPECT_LE(lent, 1u) << whole;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(console.sendLine("logsharedmemory 0"));

    // The engine's output goes to a console that asked for it; a ping from
    // another console is answered.
    ConsoleClient engineOutput;
    ASSERT_TRUE(engineOutput.connectTo(server.consolePort()));
    ASSERT_TRUE(engineOutput.expect("->"));
    ASSERT_TRUE(engineOutput.sendLine("tracede"));
    ASSERT_TRUE(console.expect("Backdoor redirected to Decision Engine", 5.0) ||
                engineOutput.expect("Backdoor redirected to Decision Engine", 5.0));
    ASSERT_TRUE(console.sendLine("pingde"));
    EXPECT_TRUE(engineOutput.expect("ePing.\r\nPing atom received.  Sending reply.\r\n", 10.0))
        << engineOutput.transcript();
    EXPECT_TRUE(console.expect("Velmond():  ePing received from local client.", 10.0))
        << console.transcript();
    console.close();

    // A client's setup reaches the engine, which writes its parameter file
    // against the firmware file; DDE_EXIT ends it.
    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort(), true));
    ASSERT_TRUE(client.send(smallestSetup()));
    EXPECT_TRUE(
        waitForFileText(server.base() + "/DE/DEparms.txt", "MinMS2Transients         63\n", 10.0));
    ASSERT_TRUE(client.send(control(DDE_EXIT)));
    EXPECT_TRUE(engineOutput.expect("DE: Server shutdown process has been completed.", 15.0))
        << engineOutput.transcript();
    EXPECT_TRUE(engineOutput.closedByPeer(5.0)) << "the server closes the output with the pipe";
    EXPECT_TRUE(noProcessOf(engine, 5.0)) << "the ended engine was reaped";
    EXPECT_TRUE(server.waitForLog("deHelper():  DE pipe closed!", 10.0)) << server.log();

    EXPECT_EQ(server.stop(), 0) << server.log();
    EXPECT_EQ(server.ipcObjectsLeft(), 0);
    EXPECT_FALSE(server.sharedSegmentLeft());
}

TEST(SabrelleBesideVelmond, EngineRunByHandLogsAClientsSetupAndControl) {
    VelmondServer server;
    ASSERT_TRUE(server.start()) << server.log(); // launches no engine
    std::filesystem::create_symlink(VELMOND_PROGRAM, server.base() + "/ChutewayZIDA/Velmond");
    const std::string deLog = server.base() + "/DE/DE.log";
    EngineByHand engine(server);
    EXPECT_TRUE(waitForFileText(deLog, "Sending request shared memory atom.", 10.0));
    EXPECT_TRUE(server.waitForLog("dispatchNetworkAtom():  shmem request granted.", 10.0));

    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort(), true));
    ASSERT_TRUE(client.send(smallestSetup()));
    ASSERT_TRUE(client.send(control(DDE_PAUSE)));
    EXPECT_TRUE(waitForFileText(deLog, "From CtrlDDE(): DDE_PAUSE", 10.0)) << readFile(deLog);
    ASSERT_TRUE(client.send(control(DDE_EXIT)));
    engine.join();
    EXPECT_EQ(engine.status, 0) << engine.output;

    const std::string log = readFile(deLog);
    for (const char* line :
         {"Incoming atom: eDDESetup", "Input from s_DDESetup_Header:", "Initialize A = 0.351200",
          "Incoming atom: eDDECtrl", "From CtrlDDE(): DDE_EXIT", "DE terminated."})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_NE(engine.output.find("DE: Server shutdown process has been completed."),
              std::string::npos);
    EXPECT_NE(readFile(server.base() + "/DE/DEparms.txt").find("MinMS2Transients         63"),
              std::string::npos);
    EXPECT_TRUE(server.running());
}

std::vector<int> peakCountsIn(const std::string& log) {
    std::vector<int> counts;
    for (size_t at = log.find("PF: "); at != std::string::npos; at = log.find("PF: ", at + 1))
        counts.push_back(std::atoi(log.c_str() + at + 4));
    return counts;
}

TEST(SabrelleBesideVelmond, EngineAtReadyFindsTheEmulatedPeaksOfEverySurvey) {
    VelmondServer server;
    ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
    std::filesystem::create_symlink(VELMOND_PROGRAM, server.base() + "/ChutewayZIDA/Velmond");
    AtomClient client; // remote: a local client would be lent containers too
    ASSERT_TRUE(client.connectTo(server.atomPort(), true));
    const std::vector<uint32_t> ready = reachReady(server, client);
    ASSERT_FALSE(ready.empty()) << server.log();
    const uint32_t* block = setpointBlock(ready.data());
    const double transients = blockFloat(block, e_numberOfTransients);
    const double points = blockFloat(block, e_numberOfPoints);
    ASSERT_EQ(blockFloat(block, e_acquisitionSpeed), 1.0f) << "1 ns bins";

    ConsoleClient console;
    ASSERT_TRUE(console.connectTo(server.consolePort()));
    ASSERT_TRUE(console.expect("->"));
    ASSERT_TRUE(console.sendLine("logsharedmemory 1"));

    const std::string deLog = server.base() + "/DE/DE.log";
    EngineByHand engine(server);
    EXPECT_TRUE(waitForFileText(deLog, "Sending request shared memory atom.", 10.0));

    // Peaks of the emulated calibrants clear of the threshold (counts over the
    // spectrum's minimum, a few noise sigmas under its mean baseline).
    const SpectrumConfig config;
    const double threshold = 100.0 * config.noise * std::sqrt(transients);
    const double lastNs = points - 1.0;
    int expected = 0;
    const SpectrumModel model(config);
    for (const SpectrumModel::Peak& p : model.peaks())
        expected += p.height * transients > 1.2 * threshold && p.mz >= 50.0 && p.mz <= 3000.0 &&
                            p.timeNs < lastNs
                        ? 1
                        : 0;
    ASSERT_GT(expected, 40);
    ASSERT_TRUE(client.send(automaticMsMsSetup(config.calibration, threshold)));
    ASSERT_TRUE(client.send(control(DDE_CONTINUE)));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (peakCountsIn(readFile(deLog)).size() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(client.send(control(DDE_EXIT)));
    engine.join();
    EXPECT_EQ(engine.status, 0) << engine.output;

    const std::string log = readFile(deLog);
    EXPECT_NE(log.find("Width of one bin in nsec = 1.000000\n"), std::string::npos) << log;
    const std::vector<int> found = peakCountsIn(log);
    ASSERT_GE(found.size(), 3u) << log;
    EXPECT_EQ(found.size(), occurrences(log, "DDE Status = DDE_CONTINUE\n"))
        << "a PF line a survey";
    for (int n : found) {
        EXPECT_GE(n, expected / 2) << "of " << expected << " emulated peaks";
        EXPECT_LE(n, 2 * expected) << "of " << expected << " emulated peaks";
    }
    EXPECT_EQ(log.find("ERROR: peakfinder"), std::string::npos);

    // Every container the engine borrowed was given back (but one lent after
    // the exit atom, which the server takes back from the closed link).
    console.drain(0.5);
    const std::string lent = console.transcript();
    const size_t shared = occurrences(lent, "noteSharedDataAtomAllocation():  sharing");
    const size_t released = occurrences(lent, "deallocateSharedDataAtom():  releasing atom");
    EXPECT_GE(shared, found.size());
    EXPECT_GE(released + 1, shared) << lent;
    EXPECT_EQ(server.stop(), 0) << server.log();
    EXPECT_EQ(server.ipcObjectsLeft(), 0);
}

} // namespace
