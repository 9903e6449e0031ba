// The instrument brought up again as a user meets it: the real Velmond on
// the healthy emulated board and marrowickHost as a program. A second
// acquisition with a fresh (empty) driver base against the server of the
// first comes up as the first did, and a run stopped with Ctrl-C is
// recorded as aborted; the driver host in its status mode notices a
// firmware that is killed at once (the closed connection, not its 30 s
// watchdog) and brings the instrument back to READY as soon as the
// firmware listens again.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mzmlExport.h"
#include "mzmlSchemaCheck.h"
#include "runFile.h"
#include "support/backgroundProgram.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"
#include "support/sabrelleSession.h"
#include "support/velmondServer.h"
#include "tempFolder.h"

namespace instrumentRecoveryTest {

namespace {

namespace fs = std::filesystem;

// The emulated vacuum of a fresh server takes up to a minute.
constexpr double kReadySeconds = 120.0;

std::string frameworkConfig() {
    return std::string(QTOF_CONFIG_DIR) + "/framework";
}

std::string methodFile(const char* name) {
    return std::string(QTOF_CONFIG_DIR) + "/methods/" + name;
}

// The run file under `folder`; empty unless there is exactly one.
std::string runFileIn(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
        if (entry.path().filename() == kRunFileName)
            found.push_back(entry.path().string());
    return found.size() == 1 ? found[0] : std::string();
}

// The lines of `text` after the first that holds `mark` (all when empty).
std::string after(const std::string& text, const std::string& mark) {
    if (mark.empty())
        return text;
    const size_t at = text.find(mark);
    return at == std::string::npos ? std::string() : text.substr(at + mark.size());
}

class InstrumentRecoveryTest : public ::testing::Test {
  protected:
    ~InstrumentRecoveryTest() override { host_.stop(SIGKILL, 10.0); }

    // With the decision engine at its place, as make run starts it, when
    // `engine` is set.
    void startServer(VelmondServer& server, int atomPort = 0, bool engine = false) {
        ServerOptions options = healthyBoardOptions(server);
        options.atomPort = atomPort;
        if (engine) {
            installEngine(server);
            options.deProgram = "";
            options.environment = {{"SABRELLE_OBJECT_PORT", "0"},
                                   {"SABRELLE_OBJECT_BIND", "127.0.0.1"},
                                   {"SABRELLE_PORT_FILE", server.base() + "/DE/objectPort"}};
        }
        ASSERT_TRUE(server.start(options)) << server.log();
    }
    // Each program its own log: a reader of a reused one may see the last
    // program's lines before the new one has truncated it.
    void startHost(const std::vector<std::string>& args, const fs::path& base,
                   std::vector<std::pair<std::string, std::string>> settings = {}) {
        std::vector<std::string> all{MARROWICK_HOST_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--host", "127.0.0.1", "--base", base.string()});
        settings.insert(settings.end(), {{"QTOF_INSTALL_FOLDER", frameworkConfig()},
                                         {"QTOF_INSTRUMENT_TYPE", "ZIRI"},
                                         {"QTOF_TUNE_FOLDER", ""},
                                         {"QTOF_DATA_FOLDER", ""},
                                         {"QTOF_MZML_EXPORT", ""},
                                         {"LINKWELL_SOURCE_ADDRESS", ""}});
        ASSERT_TRUE(host_.start(
            all, (logs_.path() / ("host-" + std::to_string(++hosts_) + ".log")).string(),
            settings));
    }
    std::string output() const { return host_.output(); }

    TempFolder logs_;
    int hosts_ = 0;
    BackgroundProgram host_;
};

// Before the mend the second run stayed in CONNECTING: only the vacuum fault
// of a fresh server had brought the first one to STANDBY.
TEST_F(InstrumentRecoveryTest, ASecondRunWithAFreshDriverBaseComesUpAsTheFirstAndCtrlCIsAnAbort) {
    VelmondServer server;
    startServer(server, 0, true);
    ASSERT_FALSE(HasFatalFailure());
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "the second run, stopped by SIGINT" : "the first run");
        const TempFolder base; // empty: no configuration, no tune folder
        const TempFolder out;
        std::vector<std::string> args{"acquire",         methodFile("ms-survey.m"),
                                      "--out",           out.path().string(),
                                      "--port",          std::to_string(server.atomPort()),
                                      "--ready-seconds", std::to_string(kReadySeconds)};
        // The run's first spectrum comes some 5 s after the start.
        if (!interrupted)
            args.insert(args.end(), {"--duration", "10"});
        startHost(args, base.path());
        ASSERT_FALSE(HasFatalFailure());
        if (interrupted) {
            ASSERT_TRUE(
                eventually([&] { return output().find("state=RUN spectra=") != std::string::npos; },
                           kReadySeconds + 30.0))
                << output() << "\n--- server\n"
                << server.log();
            ASSERT_EQ(kill(host_.pid(), SIGINT), 0);
        }
        ASSERT_EQ(host_.waitExit(kReadySeconds + 90.0), 0) << output() << "\n--- server\n"
                                                           << server.log();
        const std::string run = runFileIn(out.path());
        ASSERT_FALSE(run.empty()) << output();
        std::unique_ptr<RunFileReader> reader;
        ASSERT_EQ(RunFileReader::open(run, &reader), S_OK);
        EXPECT_EQ(reader->state(), "closed");
        EXPECT_EQ(reader->aborted(), interrupted ? "stopped by the operator" : "");
        reader.reset();
        EXPECT_EQ(mzmlSchemaErrors(mzmlPathFor(run)), "");
        if (interrupted) {
            EXPECT_NE(output().find("(closed, aborted: stopped by the operator)"),
                      std::string::npos)
                << output();
        }
    }
}

// The firmware killed and started again on the same port, the driver's
// waits on the server's scale (its watchdog 6 s): the closed connection
// drops the link at once, with the link fault and never the watchdog's "does
// not answer"; the driver tries again each second of its time, and once the
// new firmware listens the host applies the method and asks for Operate
// again as at its start. The targets are 3 s to the drop and 10 s from the
// new server's start to READY (its emulated vacuum and the driver's fault
// recovery on the scale); the bounds leave a loaded machine room.
TEST_F(InstrumentRecoveryTest, AfterTheFirmwareRestartsTheDriverHostIsReadyAgain) {
    using Clock = std::chrono::steady_clock;
    const auto secondsSince = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    auto server = std::make_unique<VelmondServer>();
    startServer(*server);
    ASSERT_FALSE(HasFatalFailure());
    const int port = server->atomPort();
    const TempFolder base;
    startHost({"--port", std::to_string(port)}, base.path(), {{"MARROWICK_WAIT_SCALE", "0.2"}});
    ASSERT_FALSE(HasFatalFailure());
    const auto readyAfter = [&](const std::string& mark) {
        return after(output(), mark).find("state=READY(5)") != std::string::npos;
    };
    ASSERT_TRUE(eventually([&] { return readyAfter(""); }, kReadySeconds)) << output();

    const std::string before = output();
    const auto killed = Clock::now();
    ASSERT_EQ(kill(server->pid(), SIGKILL), 0);
    ASSERT_TRUE(eventually(
        [&] { return after(output(), before).find("link=down") != std::string::npos; }, 20.0))
        << output();
    const double dropSeconds = secondsSince(killed);
    server->waitExit(10.0);
    server->removeIpcObjects();
    server.reset();
    EXPECT_NE(after(output(), before).find("The link to the instrument is lost."),
              std::string::npos)
        << output();
    EXPECT_EQ(after(output(), before).find("The instrument does not answer."), std::string::npos)
        << output();

    auto restarted = std::make_unique<VelmondServer>();
    startServer(*restarted, port);
    ASSERT_FALSE(HasFatalFailure());
    const auto listening = Clock::now();
    ASSERT_TRUE(
        eventually([&] { return readyAfter("marrowickHost: the link is back"); }, kReadySeconds))
        << output() << restarted->log();
    const double readySeconds = secondsSince(listening);
    RecordProperty("link_down_after_kill_s", std::to_string(dropSeconds));
    RecordProperty("ready_after_restart_s", std::to_string(readySeconds));
    EXPECT_LT(dropSeconds, 10.0);
    EXPECT_LT(readySeconds, 25.0) << output();
    EXPECT_EQ(host_.stop(SIGTERM, 15.0), 0) << output();
}

} // namespace

} // namespace instrumentRecoveryTest
