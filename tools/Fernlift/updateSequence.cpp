// The update sequence of the console program. Before the stop nothing on the
// controller changes but the ".new" files, which every abort removes; from
// the stop until old or new programs run again, Ctrl-C and the other
// terminating signals are held.
#include "updateSequence.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "controllerChecks.h"
#include "controllerSession.h"
#include "ftpTransfer.h"
#include "safePaths.h"
#include "settingDialogs.h"
#include "updateList.h"

namespace {

constexpr int kStopCaptureBytes = 5'000;
constexpr int kPsCaptureBytes = 50'000;
constexpr double kStopPauseSeconds = 5.0;
constexpr double kStopConfirmSeconds = 15.0;
constexpr int kProbeMs = 1000;

FernliftSettings g_tool;

void pause(double seconds) {
    const double scaled = seconds * g_tool.waitScale;
    if (scaled > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(scaled));
}

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// True when the firmware console takes a connection.
bool consoleAnswers(const std::string& address) {
    in_addr peer{};
    if (inet_pton(AF_INET, address.c_str(), &peer) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(g_tool.consolePort));
    to.sin_addr = peer;
    bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    if (!answered && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        answered = ::poll(&p, 1, kProbeMs) == 1 &&
                   getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
    return answered;
}

// Holds the terminating signals while the controller has no complete firmware.
class SignalHold {
  public:
    void hold() {
        if (held_)
            return;
        sigset_t set;
        sigemptyset(&set);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &previous_);
        held_ = true;
    }
    // A signal that came meanwhile takes effect here.
    void release() {
        if (!held_)
            return;
        held_ = false;
        sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }
    ~SignalHold() { release(); }

  private:
    sigset_t previous_{};
    bool held_ = false;
};

// Until the firmware is stopped a terminating signal ends the run once the
// file in transfer is through, the files sent removed, so that the old
// firmware runs on with nothing beside it.
volatile sig_atomic_t g_stopSignal = 0;

void noteStop(int signal) {
    g_stopSignal = signal;
}

class StopWatch {
  public:
    void watch() {
        g_stopSignal = 0;
        struct sigaction note {};
        note.sa_handler = noteStop;
        sigemptyset(&note.sa_mask);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &note, &previous_[i]);
        watching_ = true;
    }
    // The signals' own handling again.
    void restore() {
        if (!watching_)
            return;
        watching_ = false;
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &previous_[i], nullptr);
    }
    ~StopWatch() { restore(); }

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous_[std::size(kSignals)]{};
    bool watching_ = false;
};

// The signal noted, 0 for none.
int stopAsked() {
    return g_stopSignal;
}

// Ends the process as the noted signal would have, its own handling back.
[[noreturn]] void endBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

std::string joinLines(const std::vector<StagedFile>& files, const char* before, const char* after) {
    std::string text;
    for (const StagedFile& f : files)
        text += before + f.destination + after;
    return text;
}

std::vector<SessionLine> asLines(const std::string& commands) {
    std::vector<SessionLine> lines;
    size_t start = 0;
    while (start < commands.size()) {
        const size_t end = commands.find('\n', start);
        lines.push_back({commands.substr(start, end - start + 1)});
        start = end + 1;
    }
    return lines;
}

// A telnet session; with `superuser` the lines run after "su" and end with "exit".
SessionOutcome shellSession(const std::string& address, const std::string& commands, bool superuser,
                            int capture = 0) {
    std::vector<SessionLine> lines;
    if (superuser) {
        lines.push_back({"su\n"});
        lines.push_back({controllerPasswordLine()});
    }
    for (SessionLine& l : asLines(commands))
        lines.push_back(std::move(l));
    lines.push_back({superuser ? "exit\n" : "\n"});
    return runSession(address, lines, false, capture);
}

void removeStaged(const std::string& address, std::vector<StagedFile>& staged) {
    if (staged.empty())
        return;
    sessionPrint("Removing the files sent.\n");
    shellSession(address, joinLines(staged, "rm -f ", ".new\n"), false);
    staged.clear();
}

bool readLocal(const std::string& folder, const std::string& source, std::string* bytes,
               mode_t* mode) {
    const int fd = openPackageFile(folder, source);
    if (fd < 0)
        return false;
    struct stat info {};
    fstat(fd, &info);
    *mode = info.st_mode;
    bytes->clear();
    char buffer[64 * 1024];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes->append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return n == 0;
}

} // namespace

// Sends every file of the list as destination + ".new", each checked against
// the package's checksum before and read back after; -1 (the files sent
// removed again) when one fails.
int copyListFiles(const std::string& address, const std::string& listPath,
                  const std::string& listDirectory, const std::vector<std::string>& written,
                  std::vector<StagedFile>* staged) {
    std::vector<ListEntry> entries;
    std::string error;
    if (!readUpdateList(listPath, &entries, &error)) {
        sessionPrint(error);
        return -1;
    }
    std::vector<std::pair<std::string, std::string>> sums;
    const std::string sumsPath = g_tool.listFolder + "/" + listDirectory + "/updatekb4.sha256";
    if (!readChecksums(sumsPath, &sums, &error)) {
        sessionPrint(error);
        return -1;
    }
    sessionPrint("\nCopying new files.\n\n");
    for (const ListEntry& entry : entries) {
        sessionPrintf("srcname=%s\tdstname=%s\n", entry.source.c_str(), entry.destination.c_str());
        std::string bytes;
        mode_t mode = 0;
        if (!readLocal(g_tool.listFolder, entry.source, &bytes, &mode)) {
            sessionPrintf("Error: can't find %s\n", entry.source.c_str());
            removeStaged(address, *staged);
            return -1;
        }
        // The files this run's dialogs wrote have no checksum in the package.
        const bool ownFile =
            std::find(written.begin(), written.end(), entry.source) != written.end();
        if (!ownFile) {
            const auto sum = std::find_if(sums.begin(), sums.end(),
                                          [&](const auto& s) { return s.first == entry.source; });
            if (sum == sums.end() || sum->second != sha256OfBytes(bytes)) {
                sessionPrintf("Error: %s does not match the package's checksum.\n",
                              entry.source.c_str());
                removeStaged(address, *staged);
                return -1;
            }
        }
        StagedFile file{entry.source, controllerPathOf(entry.destination), false};
        const std::string base = file.destination.substr(file.destination.rfind('/') + 1);
        file.executable = (mode & S_IXUSR) != 0 || base == "Velmond" || base == "Sabrelle";
        const std::string remote = file.destination + ".new";
        // The bytes sent are the bytes checked, from memory: nothing of the
        // package is copied on this PC.
        staged->push_back(file);
        bool ok = putBytes(address, bytes, remote) == 1;
        std::string back;
        if (ok && (readBackFile(address, remote, &back) != 1 || back != bytes)) {
            sessionPrintf("Error: %s on the controller differs from %s.\n", remote.c_str(),
                          entry.source.c_str());
            ok = false;
        }
        if (!ok || stopAsked() != 0) {
            removeStaged(address, *staged);
            return -1;
        }
    }
    if (staged->empty()) {
        sessionPrintf("Error: %s names no file to send.\n", listPath.c_str());
        return -1;
    }
    return 1;
}

namespace {

// Makes the staged programs executable and checks that they are.
int setFirmwarePermissions(const std::string& address, const std::vector<StagedFile>& staged) {
    sessionPrint("\nModifying file permissions.\n");
    std::string commands;
    std::vector<StagedFile> programs;
    for (const StagedFile& f : staged)
        if (f.executable)
            programs.push_back(f);
    if (programs.empty())
        return 1;
    commands = joinLines(programs, "chmod +x ", ".new\n");
    // No "$" in a command line: its echo would count as the next prompt.
    std::string test;
    for (const StagedFile& f : programs)
        test += "test -x " + f.destination + ".new && ";
    commands += test + "echo EXECUTABLE-OK\n";
    const SessionOutcome s = shellSession(address, commands, false, 20'000);
    const int echo = findText(s.captured, "EXECUTABLE-OK");
    if (s.result != 1 || echo < 0 ||
        s.captured.find("EXECUTABLE-OK", static_cast<size_t>(echo) + 1) == std::string::npos) {
        sessionPrint("Error: the new programs could not be made executable.\n");
        return -1;
    }
    return 1;
}

// The pids of the processes whose program is `program`, from "ps" output
// captured after the echoed command line.
std::vector<int> pidsOf(const std::string& captured, const std::string& program) {
    std::vector<int> pids;
    size_t start = captured.find('\n');
    while (start != std::string::npos && start < captured.size()) {
        const size_t end = captured.find('\n', start + 1);
        const std::string line = captured.substr(
            start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        int pid = 0;
        char command[512] = "";
        if (std::sscanf(line.c_str(), " %d %511s", &pid, command) == 2 && pid > 1 &&
            program == command)
            pids.push_back(pid);
        start = end;
    }
    return pids;
}

std::vector<int> findFirmwarePids(const std::string& address, const std::string& program) {
    // Only the lines that name this controller's program: other processes'
    // command lines could fill the capture or hold a prompt character.
    const SessionOutcome s = shellSession(
        address, "ps -ww -eo pid=,args= | grep -F " + program + "\n", true, kPsCaptureBytes);
    const int echo = findText(s.captured, "grep -F ");
    if (echo < 0)
        return {};
    return pidsOf(s.captured.substr(static_cast<size_t>(echo)), program);
}

void killPids(const std::string& address, const std::vector<int>& pids) {
    std::string commands;
    for (const int pid : pids)
        commands += "kill -9 " + std::to_string(pid) + "\n";
    shellSession(address, commands, true);
}

int replacePrograms(const std::string& address, const std::vector<StagedFile>& staged) {
    sessionPrint("\nReplacing the programs.\n");
    std::string commands;
    for (const StagedFile& f : staged) {
        const std::string& d = f.destination;
        commands += "rm -f " + d + ".bak; if [ -e " + d + " ]; then ln -f " + d + " " + d +
                    ".bak; fi; mv -f " + d + ".new " + d + "\n";
    }
    sessionPrint("Sync'ing disk.\n");
    commands += "sync\n";
    return shellSession(address, commands, true).result;
}

void restorePrograms(const std::string& address, const std::vector<StagedFile>& staged) {
    std::string commands;
    for (const StagedFile& f : staged) {
        const std::string& d = f.destination;
        commands += "if [ -e " + d + ".bak ]; then mv -f " + d + ".bak " + d + "; else rm -f " + d +
                    "; fi\n";
    }
    commands += "sync\n";
    shellSession(address, commands, true);
}

int restartFirmware(const std::string& address) {
    return shellSession(address, ". " + g_tool.rcLocal + "\n", true).result;
}

// Counts down the restart wait; it ends early once the console answers.
bool waitForFirmware(const std::string& address) {
    for (int left = g_tool.restartWait; left >= 1; --left) {
        sessionPrintf("\r  waiting %d seconds...", left);
        const double until = now() + 1.0;
        while (now() < until) {
            if (consoleAnswers(address)) {
                sessionPrint("\r                        \r");
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    sessionPrint("\r                        \r");
    return consoleAnswers(address);
}

// Text from outside as it may be printed: control bytes become "?", cut at 64.
std::string printable(const std::string& text) {
    std::string shown = text.substr(0, 64);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    return shown;
}

int abortUpdate(const char* why = nullptr) {
    if (why)
        sessionPrint(why);
    sessionPrint("Update aborted\n");
    sessionPrint("Hit return to exit...");
    std::string line;
    readConsoleLine(&line);
    return kExitAborted;
}

bool askYes() {
    std::string line;
    return readConsoleLine(&line) && isYes(line);
}

} // namespace

void applyFernliftSettings(const FernliftSettings& settings) {
    g_tool = settings;
    ControllerSessionSettings session = controllerSessionSettings();
    session.telnetPort = settings.telnetPort;
    session.consolePort = settings.consolePort;
    session.logPath = settings.sessionLog;
    session.password = settings.controllerPassword;
    session.promptTimeoutSeconds = settings.promptTimeout;
    session.waitScale = settings.waitScale;
    setControllerSessionSettings(std::move(session));
    setFtpPort(settings.ftpPort);
    setControllerBase(settings.controllerBase);
}

void printUsage(const std::string& programPath) {
    sessionPrintf("usage: %s <mass spec ip address> <optional command>\n", programPath.c_str());
    sessionPrint("if <optional command==2>, update with Simulator firmware.\n");
    sessionPrint("if <option command> is omitted, Instrument firmware is updated.\n");
    sessionPrint("\n");
    sessionPrint("NOTE 1: Simulator firmware is NOT included with customer Fernlift.\n");
    sessionPrint("NOTE 2: Fernlift will not update TOF/KB3 with VxWorks Firmware.\n");
    sessionPrint("NOTE 3: ReRun Fernlift if not completed successfully the 1st time!\n");
}

int stopFirmware(const std::string& address, const char* message, int emptyLines) {
    sessionPrint(message);
    std::vector<SessionLine> lines = {{"stopfw\n"}};
    for (int i = 0; i < emptyLines; ++i)
        lines.push_back({"\n"});
    return runSession(address, lines, true, kStopCaptureBytes).result;
}

int killFirmware(const std::string& address, int location) {
    sessionPrint("Finding FW pid.\n");
    const std::vector<int> pids = findFirmwarePids(address, firmwareProgramPath(location));
    if (pids.empty()) {
        sessionPrint("Did not find firmware pid.\r\n");
        return -1;
    }
    for (const int pid : pids)
        sessionPrintf("Firmware PID found(%d).\r\n", pid);
    sessionPrint("Killing FW\n");
    killPids(address, pids);
    return 1;
}

int runFernlift(const ParsedCommandLine& commandLine, const std::string& programPath) {
    const std::vector<std::string>& args = commandLine.positional;
    sessionPrintf("%s version %s\n\n", programPath.c_str(), kToolVersion);
    UpdateFacts facts;
    if (args.size() > 1 && args[1] == "2") {
        sessionPrint("Input Argument Set for Simulator Firmware Installation!\n");
        facts.simulator = true;
    }
    std::string address;
    if (!args.empty()) {
        if (args[0].rfind("/?", 0) == 0) {
            printUsage(programPath);
            return kExitDone;
        }
        address = args[0];
    } else {
        sessionPrintf("Enter instrument ip (%s): ", g_tool.controllerAddress.c_str());
        if (!readConsoleLine(&address))
            return kExitAborted;
        if (address.empty())
            address = g_tool.controllerAddress;
    }
    if (checkAddressFormat(address) != 1) {
        sessionPrintf("Error: Bad IP address format %s\n", printable(address).c_str());
        return kExitAborted;
    }
    if (pingController(address) != 1) {
        sessionPrintf("Error:  Can't connect to %s.\n", address.c_str());
        sessionPrint("Is MS Instrument ON, LAN connected and Firmware running?\n");
        sessionPrint("\tCheck instrument network connection and try again.\n");
        return abortUpdate();
    }
    sessionPrintf("%s communications check PASSED\r\n", address.c_str());
    getKeelboardVersion(address, &facts);
    facts.firmwareLocation = findFirmwareLocation(address);
    if (facts.firmwareLocation == kNoLocation)
        return abortUpdate();
    if (facts.firmwareLocation == kQtofLocation) {
        sessionPrintf("\nTOF/ZIRI controller @ %s will be updated.\n", address.c_str());
        if (readZidaFirmwareVersion(address, &facts) != 1)
            return abortUpdate();
    } else {
        sessionPrintf("\nTOF controller @ %s will be updated.\n", address.c_str());
        sessionPrint("\nDo you want to load FW specifically for\r\n");
        sessionPrint("Capillary Electrophoresis-Mass Spectrometry?\r\n");
        sessionPrint(
            "Please note that this FW permanently disables the Multimode Source type.\r\n");
        sessionPrint("OK to proceed with this Option? (Default = NO)): ");
        facts.ceOption = askYes();
        if (readTofFirmwareVersion(address, &facts) != 1)
            return abortUpdate();
    }
    std::string listPath, listDirectory;
    std::vector<std::string> written;
    if (!chooseUpdateList(address, g_tool.listFolder, &facts, &listPath, &listDirectory, &written))
        return abortUpdate();
    sessionPrint("\n");
    sessionPrint("!!>>DO NOT DISRUPT POWER TO INSTRUMENT DURING FIRMWARE UPDATE.<<!!\n");
    sessionPrint("OK to proceed (Y=YES): ");
    if (!askYes())
        return abortUpdate();
    sessionPrint("\n\n");

    // Everything goes up and is checked while the old firmware still runs.
    std::vector<StagedFile> staged;
    StopWatch stopWatch;
    stopWatch.watch();
    const auto interrupted = [&] {
        removeStaged(address, staged);
        sessionPrint("\nInterrupted: the files sent were removed; the firmware was not "
                     "changed.\n");
        endBySignal(stopAsked());
    };
    if (copyListFiles(address, listPath, listDirectory, written, &staged) != 1) {
        if (stopAsked() != 0)
            interrupted();
        return abortUpdate();
    }
    if (setFirmwarePermissions(address, staged) != 1 || stopAsked() != 0) {
        if (stopAsked() != 0)
            interrupted();
        removeStaged(address, staged);
        return abortUpdate();
    }

    SignalHold signals;
    signals.hold();
    if (stopAsked() != 0)
        interrupted();
    // From here a signal waits until old or new programs run again.
    stopWatch.restore();
    const std::string program = firmwareProgramPath(facts.firmwareLocation);
    if (facts.firmwareLocation == kQtofLocation)
        stopFirmware(address, "Shutting down TOF/ZIRI firmware.\n", 1);
    else if (!facts.currentVersion.empty() && facts.currentVersion[0] <= '5')
        killFirmware(address, facts.firmwareLocation);
    else
        stopFirmware(address, "Shutting down TOF firmware.\n", 2);
    pause(kStopPauseSeconds);
    const double until = now() + kStopConfirmSeconds;
    while (consoleAnswers(address) && now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (consoleAnswers(address)) {
        removeStaged(address, staged);
        signals.release();
        return abortUpdate("Error: the firmware did not stop; nothing was changed.\n");
    }

    if (replacePrograms(address, staged) != 1) {
        // The session broke off: put back what it may have replaced.
        restorePrograms(address, staged);
        removeStaged(address, staged);
        restartFirmware(address);
        waitForFirmware(address);
        signals.release();
        return abortUpdate("Error: the programs could not be replaced; the previous firmware was "
                           "restarted.\n");
    }
    sessionPrint("Firmware download complete.\n");
    sessionPrint("Restarting firmware.\n");
    restartFirmware(address);
    const bool answered = waitForFirmware(address);
    if (!answered || checkUpdatedFirmware(address) != 1) {
        pause(1.0);
        sessionPrint("\nMS Firmware did not automatically restart!\n");
        sessionPrint("Restoring the previous firmware.\n");
        const std::vector<int> pids = findFirmwarePids(address, program);
        if (!pids.empty())
            killPids(address, pids);
        restorePrograms(address, staged);
        restartFirmware(address);
        const bool restored = waitForFirmware(address);
        signals.release();
        if (restored)
            sessionPrint("Update failed: the new firmware did not start; the previous firmware was "
                         "restored.\n");
        else
            sessionPrint("Update failed: the new firmware did not start; the previous programs are "
                         "back but did not answer either.\nPress MSInstrument reset button or "
                         "reboot to complete update process.\n");
        sessionPrint("Hit return to exit...");
        std::string line;
        readConsoleLine(&line);
        return kExitRestored;
    }
    pause(1.0);
    // The new programs run: the old ones are no longer needed.
    shellSession(address, joinLines(staged, "rm -f ", ".bak\n"), true);
    signals.release();
    int exitCode = kExitDone;
    readRunningVersion(address, &facts);
    const std::string& current = facts.currentVersion;
    const bool comparable =
        !(current.size() > 3 && current[3] == '.') && !(current.size() > 4 && current[4] == '.');
    if (comparable && current != facts.listVersion) {
        sessionPrintf("NewFWVersion %s, CurrentFWVersion in 'updatekb4.lst' file %s .\n",
                      facts.listVersion.c_str(), current.c_str());
        exitCode = kExitOtherVersion;
    }
    sessionPrint("APPI Source requires Mass Spectrometer Power Cycle!\n");
    sessionPrint("Hit return to exit...");
    std::string line;
    readConsoleLine(&line);
    return exitCode;
}
