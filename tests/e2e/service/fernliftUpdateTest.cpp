// The update tool end to end: the Fernlift program updates a scratch
// controller (the controller-services stand-in on free loopback ports, its
// base a temporary folder) whose firmware, the real Velmond with its engine,
// rc.local started; the package is the build's. The faults leave the old
// firmware answering: a corrupted or cut transfer (nothing stopped), a kill
// or a Ctrl-C while the files go up (nothing left on the PC or the
// controller), a new firmware that does not start (the old one restored), a
// list of another version; a listener that is no telnet service fails the
// communications check; an older TOF firmware is killed by its pid while
// another server runs on. Every firmware started is ended by its pid, its
// IPC objects removed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <set>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ipcKeyRange.h"
#include "standIn.h"
#include "support/consoleClient.h"
#include "support/velmondServer.h"
#include "testKeys.h"

#ifndef FERNLIFT_PROGRAM
#error "FERNLIFT_PROGRAM must name the update tool"
#endif

namespace {

constexpr int kSegmentKeyAttempts = 16; // the firmware's tries at a free segment key
constexpr const char* kOldTrailer = "\nan older build\n";

struct ToolRun {
    int exitCode = -1; // 128 + the signal that ended it
    std::string output;
    bool interrupted = false;
};

class FernliftUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        keyBase_ =
            claimTestKeyRange(TestKeyRegion::servers, static_cast<unsigned>(getpid()) * 64 + 40);
        ASSERT_NE(keyBase_, 0u);
        consolePort_ = freeLoopbackPort();
    }
    void TearDown() override {
        for (const pid_t pid : standIn_.firmwarePids())
            endProcess(pid);
        removeIpcKeyRange(keyBase_, kTestKeysUsable);
        const key_t first = ftok(standIn_.base().c_str(), 0);
        for (int i = 0; first != -1 && i < kSegmentKeyAttempts; ++i) {
            const int id = shmget(first + i, 0, 0);
            shmid_ds info{};
            if (id >= 0 && shmctl(id, IPC_STAT, &info) == 0) {
                for (const pid_t pid : standIn_.firmwarePids())
                    if (info.shm_cpid == pid)
                        shmctl(id, IPC_RMID, nullptr);
            }
        }
        releaseTestKeyRange(keyBase_);
    }

    std::string base(const std::string& path) const { return standIn_.base() + "/" + path; }
    std::string work(const std::string& path) const { return standIn_.work() + "/" + path; }

    // A controller running the build's firmware (an older build of it: the
    // same programs with a trailer), started by the stand-in's rc.local.
    void qtofController(const std::vector<std::string>& faults = {}) {
        std::filesystem::create_directories(base("ChutewayZIDA"));
        std::filesystem::create_directories(base("DE"));
        for (const char* name : {"parms.txt", "roughVac.txt"})
            std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/ChutewayZIDA/" + name,
                                       base("ChutewayZIDA/") + name);
        oldVelmond_ = readWholeFile(VELMOND_PROGRAM) + kOldTrailer;
        oldSabrelle_ = readWholeFile(SABRELLE_PROGRAM) + kOldTrailer;
        writeWholeFile(base("ChutewayZIDA/Velmond"), oldVelmond_, 0755);
        writeWholeFile(base("DE/Sabrelle"), oldSabrelle_, 0755);
        char key[32];
        std::snprintf(key, sizeof key, "0x%x", keyBase_);
        std::vector<std::string> options;
        for (const std::string& a : std::vector<std::string>{
                 "--base", standIn_.base(), "--ipc-key-base", key, "--pause-scale", "0",
                 "--atom-port", "0", "--console-port", std::to_string(consolePort_),
                 "--console-bind", "127.0.0.1", "--lamp-device", "none", "--slicer-device", "none"})
            options.insert(options.end(), {"--firmware-arg", a});
        // The engine's object server on a port the kernel chooses: its default
        // 8888 is shared by every test that runs at the same time.
        options.insert(options.end(), {"--firmware-env", "SABRELLE_BASE=" + standIn_.base(),
                                       "--firmware-env", "SABRELLE_OBJECT_PORT=0"});
        options.insert(options.end(), faults.begin(), faults.end());
        ASSERT_TRUE(standIn_.start(options));
        oldPid_ = standIn_.runRcLocal();
        ASSERT_GT(oldPid_, 0);
        ASSERT_TRUE(waitUntil([&] { return consoleVersion() == "14.570"; }, 30.0))
            << readWholeFile(base("firmware.log"));
    }

    // The build's update package into the working folder (the tool's list folder).
    void package(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {
            UPDATE_PACKAGE_PROGRAM, "--out",      standIn_.work(), "--velmond",
            VELMOND_PROGRAM,        "--sabrelle", SABRELLE_PROGRAM};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string output;
        ASSERT_EQ(runProgram(args, standIn_.root() + "/package.log", &output), 0) << output;
    }

    // The tool run as a user runs it, its answers on its standard input.
    // With `interruptAt`, Ctrl-C (SIGINT) reaches the tool once it printed that text.
    ToolRun runTool(const std::string& answers, int restartWait = 30,
                    const std::string& interruptAt = {}) {
        const std::string log = nextLog();
        return runToolUntil(
            answers, restartWait,
            interruptAt.empty()
                ? std::function<bool()>()
                : [&, log] { return readWholeFile(log).find(interruptAt) != std::string::npos; },
            SIGINT);
    }
    // The tool run as above; `signal` reaches it once `when` holds.
    ToolRun runToolUntil(const std::string& answers, int restartWait,
                         const std::function<bool()>& when, int signal,
                         const std::string& tmpdir = {}) {
        const std::string input = standIn_.root() + "/answers.txt";
        const std::string log = nextLog();
        ++runs_;
        writeWholeFile(input, answers);
        const std::vector<std::pair<std::string, std::string>> settings = {
            {"FERNLIFT_CONTROLLER_BASE", standIn_.base()},
            {"FERNLIFT_TELNET_PORT",
             std::to_string(telnetPort_ > 0 ? telnetPort_ : standIn_.telnetPort())},
            {"FERNLIFT_FTP_PORT", std::to_string(standIn_.ftpPort())},
            {"FERNLIFT_CONSOLE_PORT", std::to_string(consolePort_)},
            {"FERNLIFT_RC_LOCAL", base("etc/rc.d/rc.local")},
            {"FERNLIFT_RESTART_WAIT", std::to_string(restartWait)},
            {"FERNLIFT_WAIT_SCALE", "0"},
            {"FERNLIFT_PROMPT_TIMEOUT", std::to_string(promptTimeout_)}};
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(standIn_.work().c_str()) != 0)
                _exit(127);
            const int in = ::open(input.c_str(), O_RDONLY);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            for (const auto& [name, value] : settings)
                setenv(name.c_str(), value.c_str(), 1);
            if (!tmpdir.empty())
                setenv("TMPDIR", tmpdir.c_str(), 1);
            execl(FERNLIFT_PROGRAM, FERNLIFT_PROGRAM, "127.0.0.1", static_cast<char*>(nullptr));
            _exit(127);
        }
        ToolRun run;
        int status = 0;
        if (when)
            run.interrupted = waitUntil(when, 120.0) && ::kill(pid, signal) == 0;
        if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 150.0)) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.output = readWholeFile(log);
        standIn_.firmwarePid(); // a firmware the run started is ended with the test
        return run;
    }

    // Each run's output its own file: a watcher must not read the last run's.
    std::string nextLog() const {
        return standIn_.root() + "/fernlift-" + std::to_string(runs_ + 1) + ".log";
    }

    // The version the console reports ("" when it does not answer).
    std::string consoleVersion() {
        ConsoleClient console;
        if (!console.connectTo(consolePort_))
            return {};
        console.sendLine("tofversion");
        const std::string text = console.readThrough(" active.", 5.0);
        const size_t at = text.find("Velmond()  version ");
        return at == std::string::npos ? std::string()
                                       : text.substr(at + 19, text.find(' ', at + 19) - at - 19);
    }

    // The running decision engine started by the firmware of `pid`.
    bool engineOf(pid_t pid) {
        return waitUntil(
            [&] {
                for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                    const std::string name = entry.path().filename();
                    if (name.find_first_not_of("0123456789") != std::string::npos)
                        continue;
                    std::error_code error;
                    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
                    if (error || exe != base("DE/Sabrelle"))
                        continue;
                    const std::string stat = readWholeFile(entry.path().string() + "/stat");
                    const size_t close = stat.rfind(')');
                    int parent = 0;
                    if (close != std::string::npos &&
                        std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) == 1 &&
                        parent == pid)
                        return true;
                }
                return false;
            },
            20.0);
    }

    // How an adopted firmware ended: its exit status, 128 + the signal, or
    // -1 when it still runs after a while.
    int endStatus(pid_t pid) {
        int status = 0;
        if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10.0))
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void expectNothingStaged() {
        for (const char* name : {"ChutewayZIDA/Velmond", "DE/Sabrelle", "DE/DEparms.txt",
                                 "ChutewayZIDA/powerLineVoltage.txt", "Chuteway/Velmond"}) {
            EXPECT_FALSE(std::filesystem::exists(base(name) + ".new")) << name;
            EXPECT_FALSE(std::filesystem::exists(base(name) + ".bak")) << name;
        }
    }

    void expectAbortedBeforeTheStop(const ToolRun& run) {
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("Update aborted"), std::string::npos);
        EXPECT_EQ(run.output.find("Shutting down"), std::string::npos);
        EXPECT_TRUE(processAlive(oldPid_));
        EXPECT_EQ(consoleVersion(), "14.570");
        EXPECT_TRUE(readWholeFile(base("ChutewayZIDA/Velmond")) == oldVelmond_);
        expectNothingStaged();
    }

    ControllerStandIn standIn_;
    unsigned keyBase_ = 0;
    int consolePort_ = 0;
    int telnetPort_ = 0; // 0: the stand-in's
    int runs_ = 0;
    int promptTimeout_ = 20;
    pid_t oldPid_ = -1;
    std::string oldVelmond_, oldSabrelle_;
    // The line voltage chosen from the menu (220 V), the update confirmed.
    const std::string answers_ = "4\ny\nY\n\n";
};

TEST_F(FernliftUpdate, InstallsTheBuildsFirmwareAndRestartsIt) {
    qtofController();
    package();
    const ToolRun run = runTool(answers_);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("This is configured as a 4807A instrument."), std::string::npos);
    EXPECT_NE(run.output.find("Updated Firmware is alive and well."), std::string::npos);
    EXPECT_EQ(run.output.find("NewFWVersion"), std::string::npos); // the list's version runs
    // Stopped through the console: the old firmware ended by itself, with status 0.
    EXPECT_NE(run.output.find("Shutting down TOF/ZIRI firmware.\n"), std::string::npos);
    EXPECT_EQ(endStatus(oldPid_), 0);
    for (const char* name : {"Velmond", "Sabrelle", "DEparms.txt"}) {
        const std::string installed =
            std::string(name) == "Velmond" ? "ChutewayZIDA/Velmond" : std::string("DE/") + name;
        EXPECT_TRUE(readWholeFile(base(installed)) ==
                    readWholeFile(work(std::string("4807A/") + name)))
            << name;
    }
    EXPECT_EQ(readWholeFile(base("ChutewayZIDA/powerLineVoltage.txt")), "76.7\r\n");
    expectNothingStaged();
    const pid_t newPid = standIn_.firmwarePid();
    ASSERT_NE(newPid, oldPid_);
    EXPECT_EQ(consoleVersion(), "14.570");
    EXPECT_TRUE(engineOf(newPid)) << "the new firmware did not start the new engine\n"
                                  << readWholeFile(base("firmware.log"));
    const std::string log = readWholeFile(work("InstallD.txt"));
    for (const char* seen :
         {"uname -a", "find ", "grep -a '***QVelmond v'", "chmod +x", "mv -f", ". ", "rc.local",
          "Velmond()  version 14.570 active.", "Run State Report"})
        EXPECT_NE(log.find(seen), std::string::npos) << seen;
    EXPECT_EQ(log.find("wq7harn"), std::string::npos);
    EXPECT_EQ(run.output.find("wq7harn"), std::string::npos);
}

TEST_F(FernliftUpdate, CtrlCWhileTheFirmwareIsStoppedWaitsUntilTheNewOneRuns) {
    qtofController();
    package();
    const ToolRun run = runTool(answers_, 30, "Shutting down TOF/ZIRI firmware.");
    ASSERT_TRUE(run.interrupted);
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.output;
    // The signal took effect only once the new firmware answered.
    EXPECT_NE(run.output.find("Updated Firmware is alive and well."), std::string::npos)
        << run.output;
    EXPECT_TRUE(readWholeFile(base("ChutewayZIDA/Velmond")) ==
                readWholeFile(work("4807A/Velmond")));
    expectNothingStaged();
    EXPECT_EQ(consoleVersion(), "14.570");
}

// Killed in the middle of a transfer, the tool leaves no copy of the package
// on the PC; Ctrl-C while the files go up ends the next run after the file in
// transfer, the files sent (the killed run's among them) removed and the old
// firmware running on.
TEST_F(FernliftUpdate, SignalsWhileTheFilesGoUpLeaveNothingBehind) {
    qtofController();
    package();
    const std::string tmp = standIn_.root() + "/tmp";
    std::filesystem::create_directories(tmp);
    // Files (not folders) in the system's temporary folder named as a copy of ours was.
    const auto copies = [] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("/tmp"))
            if (e.is_regular_file() && e.path().filename().string().rfind("fernlift", 0) == 0)
                names.insert(e.path().string());
        return names;
    };
    const std::set<std::string> before = copies();
    const ToolRun killed = runToolUntil(
        answers_, 30, [&] { return std::filesystem::exists(base("ChutewayZIDA/Velmond.new")); },
        SIGKILL, tmp);
    ASSERT_TRUE(killed.interrupted);
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    for (const std::string& name : copies())
        EXPECT_TRUE(before.count(name)) << name << " left behind";
    EXPECT_EQ(killed.output.find("Shutting down"), std::string::npos);

    const ToolRun run = runTool(answers_, 30, "srcname=");
    ASSERT_TRUE(run.interrupted);
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.output;
    EXPECT_NE(run.output.find("Interrupted: the files sent were removed; the firmware was not "
                              "changed.\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Shutting down"), std::string::npos);
    EXPECT_TRUE(processAlive(oldPid_));
    EXPECT_EQ(consoleVersion(), "14.570");
    EXPECT_TRUE(readWholeFile(base("ChutewayZIDA/Velmond")) == oldVelmond_);
    expectNothingStaged();
}

// A port that takes connections but is no telnet service fails the
// communications check, and nothing is sent to it.
TEST_F(FernliftUpdate, AListenerThatIsNoTelnetServiceFailsTheCommunicationsCheck) {
    ASSERT_TRUE(standIn_.start()); // its FTP service; no firmware runs
    promptTimeout_ = 1;            // the bound of the login prompt's wait
    const int junk = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(junk, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(junk, 4), 0);
    socklen_t length = sizeof at;
    getsockname(junk, reinterpret_cast<sockaddr*>(&at), &length);
    telnetPort_ = ntohs(at.sin_port);
    const ToolRun run = runTool(answers_);
    ::close(junk);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output.find("communications check PASSED"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Error:  Can't connect to 127.0.0.1.\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(work("InstallD.txt"))) << "a session was held";
}

TEST_F(FernliftUpdate, CorruptedTransferStopsNothingAndLeavesNoNewFiles) {
    qtofController({"--corrupt-stor", "2"}); // the second file's transfer
    package();
    expectAbortedBeforeTheStop(runTool(answers_));
}

TEST_F(FernliftUpdate, CutConnectionStopsNothingAndLeavesNoNewFiles) {
    qtofController({"--cut-stor", "1"}); // dropped in the middle of the firmware program
    package();
    expectAbortedBeforeTheStop(runTool(answers_));
}

TEST_F(FernliftUpdate, FirmwareThatDoesNotStartIsReplacedByThePreviousOne) {
    qtofController();
    const std::string broken = standIn_.root() + "/brokenVelmond";
    writeWholeFile(broken, "#!/bin/sh\nexit 3\n", 0755);
    package({"--velmond", broken});
    const ToolRun run = runTool(answers_, 3);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(
        run.output.find(
            "Update failed: the new firmware did not start; the previous firmware was restored."),
        std::string::npos)
        << run.output;
    EXPECT_TRUE(readWholeFile(base("ChutewayZIDA/Velmond")) == oldVelmond_);
    EXPECT_TRUE(readWholeFile(base("DE/Sabrelle")) == oldSabrelle_);
    expectNothingStaged();
    const pid_t restarted = standIn_.firmwarePid();
    EXPECT_NE(restarted, oldPid_);
    EXPECT_TRUE(processAlive(restarted));
    EXPECT_EQ(consoleVersion(), "14.570");
}

TEST_F(FernliftUpdate, ListOfAnotherVersionEndsWithItsOwnExitCode) {
    qtofController();
    package({"--version", "14.571"});
    const ToolRun run = runTool(answers_);
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(
        run.output.find("NewFWVersion 14.571, CurrentFWVersion in 'updatekb4.lst' file 14.570 .\n"),
        std::string::npos)
        << run.output;
    // No rollback: the package's programs run.
    EXPECT_TRUE(readWholeFile(base("ChutewayZIDA/Velmond")) == readWholeFile(VELMOND_PROGRAM));
    EXPECT_EQ(consoleVersion(), "14.570");
}

TEST_F(FernliftUpdate, OlderTofFirmwareIsKilledByItsPidAlone) {
    VelmondServer other; // another firmware on this machine, from another folder
    ASSERT_TRUE(other.start()) << other.log();
    const std::string oldProgram = readWholeFile(FAKE_FIRMWARE_PROGRAM);
    writeWholeFile(base("Chuteway/Velmond"), oldProgram, 0755);
    std::filesystem::create_directories(base("DE"));
    ASSERT_TRUE(standIn_.start({"--firmware-program", base("Chuteway/Velmond"), "--firmware-arg",
                                "--console-port", "--firmware-arg", std::to_string(consolePort_)}));
    oldPid_ = standIn_.runRcLocal();
    ASSERT_TRUE(waitUntil([&] { return consoleVersion() == "4.570"; }, 10.0));
    const std::string newProgram = standIn_.root() + "/newFake";
    writeWholeFile(newProgram, oldProgram + "\na newer build\n", 0755);
    package({"--directory", "4704A", "--firmware-folder", "Chuteway", "--velmond", newProgram,
             "--version", "4.570"});
    // No CE firmware; the line voltage 220 V; the update confirmed.
    const ToolRun run = runTool("n\n" + answers_);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Firmware PID found(" + std::to_string(oldPid_) + ")."),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Killing FW\n"), std::string::npos);
    EXPECT_EQ(run.output.find("Shutting down"), std::string::npos);
    EXPECT_EQ(endStatus(oldPid_), 128 + SIGKILL);
    EXPECT_TRUE(other.running()) << "another firmware was killed";
    EXPECT_TRUE(readWholeFile(base("Chuteway/Velmond")) == readWholeFile(newProgram));
    const pid_t newPid = standIn_.firmwarePid();
    EXPECT_NE(newPid, oldPid_);
    EXPECT_TRUE(processAlive(newPid));
    EXPECT_EQ(consoleVersion(), "4.570");
}

} // namespace

namespace {

// The firmware program as the update tool reads its version: the first line
// that grep prints for the start-banner marker begins with the version text,
// only zero bytes between it and the banner; the engine's mark is still there.
TEST(FirmwareProgramFile, GrepShowsTheVersionBeforeTheStartBanner) {
    const std::string command = std::string("grep -a '***QVelmond v' '") + VELMOND_PROGRAM + "'";
    FILE* grep = popen(command.c_str(), "r");
    ASSERT_NE(grep, nullptr);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, grep)) > 0)
        output.append(buffer, n);
    EXPECT_EQ(pclose(grep), 0);
    const std::string first = output.substr(0, output.find('\n'));
    const std::string banner = "***QVelmond v(%s) %s Initialization Sequence*****";
    ASSERT_EQ(first.rfind("14.570", 0), 0u) << first.substr(0, 80);
    const size_t at = first.find(banner);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(first.find_first_not_of('\0', 6), at)
        << "only zero bytes between the version and the banner";
    EXPECT_NE(output.find("***QVelmond v14.570"), std::string::npos);
}

} // namespace
