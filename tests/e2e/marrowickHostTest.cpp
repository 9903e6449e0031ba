// The headless host marrowickHost as a user runs it: against the real
// Velmond on the healthy emulated board (its atom port the kernel's
// choice), with a base folder of its own; its status lines are read from
// its output, and it is ended by its pid with SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "eventually.h"
#include "readyInstrument.h"
#include "tempFolder.h"
#include "velmondServer.h"

namespace {

// The status lines ("time=...") of the host's output.
std::vector<std::string> statusLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("time=", 0) == 0)
            lines.push_back(line);
    return lines;
}

} // namespace

class MarrowickHostTest : public ::testing::Test {
  protected:
    ~MarrowickHostTest() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the host with `args`, its output in the base folder's host.log.
    void startHost(const std::vector<std::string>& args) {
        std::vector<std::string> all{MARROWICK_HOST_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        const std::string log = logPath();
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                _exit(127);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("QTOF_INSTRUMENT_TYPE", "ZIRI", 1);
            unsetenv("LINKWELL_SOURCE_ADDRESS");
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // SIGTERM, then the exit status (-1 when it did not end within 15 s).
    int stopHost() {
        kill(pid_, SIGTERM);
        int status = 0;
        const bool ended =
            eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 15.0);
        if (!ended)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string logPath() const { return (base_.path() / "host.log").string(); }
    std::string output() const { return readFile(logPath()); }

    VelmondServer server_;
    TempFolder base_;
    pid_t pid_ = -1;
};

TEST_F(MarrowickHostTest, GoesOnlineAndPrintsAStatusLineASecondUntilTerminated) {
    ASSERT_TRUE(server_.start(healthyBoardOptions(server_))) << server_.log();
    startHost({"--host", "127.0.0.1", "--port", std::to_string(server_.atomPort()), "--base",
               base_.path().string()});
    ASSERT_TRUE(eventually(
        [&] {
            const auto lines = statusLines(output());
            return lines.size() >= 2 && lines.back().find("link=up") != std::string::npos;
        },
        30.0))
        << output() << server_.log();
    const std::string last = statusLines(output()).back();
    for (const char* field : {"state=", "run=", "spectra/s=", "TIC=", "basePeak="})
        EXPECT_NE(last.find(field), std::string::npos) << field << " in " << last;
    EXPECT_NE(output().find("marrowickHost: controller 127.0.0.1"), std::string::npos) << output();
    EXPECT_TRUE(eventually(
        [&] { return output().find("marrowickHost: method applied") != std::string::npos; }, 10.0))
        << output();

    EXPECT_EQ(stopHost(), 0) << output();
    EXPECT_NE(output().find("marrowickHost: stopping"), std::string::npos) << output();
    EXPECT_TRUE(server_.running());
}

TEST_F(MarrowickHostTest, HelpNamesItsOptionsAndABadOptionIsRefused) {
    std::string text;
    EXPECT_EQ(runProgram({MARROWICK_HOST_PROGRAM, "--help"}, logPath(), &text), 0);
    for (const char* option : {"--host", "MARROWICK_HOST", "--port", "--base"})
        EXPECT_NE(text.find(option), std::string::npos) << option << "\n" << text;
    EXPECT_EQ(runProgram({MARROWICK_HOST_PROGRAM, "--colour"}, logPath(), &text), 2) << text;
    EXPECT_EQ(runProgram({MARROWICK_HOST_PROGRAM, "--port", "0"}, logPath(), &text), 2) << text;
}
