// What marrowickHost says when there is no instrument to be had, as a user
// meets it: no server on the port, a server that takes the link and sends
// nothing, one that sends bytes that are no atoms, and a data folder that
// cannot hold a run. Each is said by name within seconds; the folder ends
// `acquire` at once, before the driver goes online.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/backgroundProgram.h"
#include "support/eventually.h"
#include "support/velmondServer.h"
#include "tcpListener.h"
#include "tempFolder.h"

namespace hostAnswerTest {

namespace {

namespace fs = std::filesystem;

// How soon the host must say it (from its first line, the driver loaded).
constexpr double kSaidWithinSeconds = 5.0;

std::string frameworkConfig() {
    return std::string(QTOF_CONFIG_DIR) + "/framework";
}

// A peer on a loopback port of the kernel's choice that takes every
// connection and then either stays silent or sends random bytes until the
// peer closes; ended and joined with the test.
class FakeController {
  public:
    explicit FakeController(bool garbage) : garbage_(garbage) {
        TcpListenerSetup setup;
        setup.address = "127.0.0.1";
        const char* step = nullptr;
        listener_ = openTcpListener(setup, &step);
        port_ = listener_ >= 0 ? tcpListenerPort(listener_) : 0;
        if (listener_ >= 0)
            thread_ = std::thread([this] { serve(); });
    }
    ~FakeController() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const int fd : peers_)
            close(fd);
        if (listener_ >= 0)
            close(listener_);
    }
    int port() const { return port_; }

  private:
    void serve() {
        std::mt19937 random(11);
        std::vector<char> noise(4096);
        while (!stop_) {
            pollfd wanted{listener_, POLLIN, 0};
            if (poll(&wanted, 1, 20) == 1) {
                const int peer = accept(listener_, nullptr, nullptr);
                if (peer >= 0)
                    peers_.push_back(peer);
            }
            if (!garbage_)
                continue;
            for (const int fd : peers_) {
                for (char& c : noise)
                    c = static_cast<char>(random());
                send(fd, noise.data(), noise.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
    }

    bool garbage_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> peers_; // the serving thread's only
    std::thread thread_;
};

class HostAnswerTest : public ::testing::Test {
  protected:
    void start(std::vector<std::string> args,
               std::vector<std::pair<std::string, std::string>> settings = {}) {
        args.insert(args.begin(), MARROWICK_HOST_PROGRAM);
        settings.insert(settings.begin(), {{"QTOF_INSTALL_FOLDER", frameworkConfig()},
                                           {"QTOF_INSTRUMENT_TYPE", "ZIRI"},
                                           {"QTOF_DATA_FOLDER", ""},
                                           {"LINKWELL_SOURCE_ADDRESS", ""}});
        ASSERT_TRUE(host_.start(args, (base_.path() / "host.log").string(), settings));
    }
    std::string output() const { return host_.output(); }
    // Whether the host's output holds `text` within the time allowed after
    // its first line.
    bool saysWithinSeconds(const std::string& text) {
        if (!eventually([&] { return !output().empty(); }, 30.0))
            return false;
        return eventually([&] { return output().find(text) != std::string::npos; },
                          kSaidWithinSeconds);
    }

    TempFolder base_;
    BackgroundProgram host_;
};

struct PeerCase {
    const char* name;
    int kind; // 0 nothing listens, 1 a silent peer, 2 a peer that sends noise
    const char* said;
};

class NoInstrument : public HostAnswerTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(NoInstrument, TheHostSaysWhyWithinSecondsAndTheDriversReportsShow) {
    const PeerCase& c = GetParam();
    std::unique_ptr<FakeController> peer;
    std::string port = "1"; // privileged: nothing listens there for a test
    if (c.kind != 0) {
        peer = std::make_unique<FakeController>(c.kind == 2);
        ASSERT_GT(peer->port(), 0);
        port = std::to_string(peer->port());
    }
    start({"--host", "127.0.0.1", "--port", port, "--base", base_.path().string()});
    EXPECT_TRUE(saysWithinSeconds("marrowickHost: no instrument yet: " + std::string(c.said) +
                                  " at 127.0.0.1:" + port))
        << output();
    if (c.kind == 0) {
        // The driver's own report of the failed link, as it came.
        EXPECT_NE(output().find("error: "), std::string::npos) << output();
    }
    EXPECT_EQ(host_.stop(SIGTERM, 15.0), 0) << output();
}

INSTANTIATE_TEST_SUITE_P(Peers, NoInstrument,
                         ::testing::Values(PeerCase{"NothingListens", 0,
                                                    "no link to the controller"},
                                           PeerCase{"SilentPeer", 1, "the controller"},
                                           PeerCase{"NoisyPeer", 2, "the controller"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The data folder is checked before the driver goes online: no controller
// is needed, the folder is named with the reason and the status is 1 at
// once (within the time allowed from the start, the driver's load included).
// A device with less free space than a run's first minutes need (the
// setting, here more than any disk holds) is such a folder too.
TEST_F(HostAnswerTest, ADataFolderThatCannotHoldARunIsNamedAndEndsAcquireAtOnce) {
    const std::string regularFile = (base_.path() / "a-file").string();
    std::ofstream(regularFile) << "not a folder\n";
    const struct {
        std::string folder;
        const char* reason;
        const char* minimumFreeMB;
    } cases[] = {{regularFile + "/data", "Not a directory", ""},
                 {"/proc/qtof-no-data-folder", "", ""},
                 {(base_.path() / "data").string(), "only ", "1000000000000"}};
    const std::string method = std::string(QTOF_CONFIG_DIR) + "/methods/ms-survey.m";
    for (const auto& c : cases) {
        const auto since = std::chrono::steady_clock::now();
        start({"acquire", method, "--out", c.folder, "--host", "127.0.0.1", "--port", "1", "--base",
               base_.path().string()},
              {{"QTOF_DATA_MIN_FREE_MB", c.minimumFreeMB}});
        EXPECT_EQ(host_.waitExit(kSaidWithinSeconds), 1) << c.folder << "\n" << output();
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(),
                  kSaidWithinSeconds);
        EXPECT_NE(
            output().find("the data folder " + c.folder + " cannot hold the run: " + c.reason),
            std::string::npos)
            << output();
        if (*c.minimumFreeMB) {
            EXPECT_NE(output().find(" MB are free on its device; a run needs 1000000000000 MB "
                                    "(QTOF_DATA_MIN_FREE_MB)"),
                      std::string::npos)
                << output();
        }
        // Nothing went online.
        EXPECT_EQ(output().find("waiting for the instrument"), std::string::npos) << output();
        host_.stop(SIGKILL, 10.0);
    }
}

} // namespace

} // namespace hostAnswerTest
