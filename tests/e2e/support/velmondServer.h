// End-to-end fixture: the real Velmond program on ports the kernel chooses
// (published by the server), with a temporary base folder and an IPC key
// range of its own (claimed, see testKeys.h), stopped by its pid;
// and a client that speaks atoms to it as a local or a remote peer.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/atomClient.h"

// Runs a program to its end (at most `seconds`, then it is killed: -2) with
// its output in logPath; returns its exit status and what it printed.
int runProgram(const std::vector<std::string>& args, const std::string& logPath,
               std::string* output, double seconds = 15.0);

struct ServerOptions {
    bool roughVacuumFile = true;    // without it start-up stops
    bool parameterFile = true;      // the shipped parms.txt; without it no parameter table
    std::string deProgram = "none"; // empty: the default BASE/DE/Sabrelle
    // Serial lines of the lamp supply and the slicer controller; none fitted
    // unless a test gives them (empty: the controller's default devices).
    std::string lampDevice = "none";
    std::string slicerDevice = "none";
    // Ports to listen on; 0: ones the kernel chooses, read back from the
    // files the server publishes in its base folder.
    int atomPort = 0;
    int consolePort = 0;
    // Real seconds a second of the server's own time lasts (--wait-scale):
    // its waits, time-outs and clock, and the emulated board's and vacuum's
    // pace with them. Below 1 a test reaches what the server does after its
    // own pauses (the pump-down, the identity scans 20 s after start-up)
    // sooner, in the same order.
    double waitScale = 1.0;
    std::vector<std::string> extraArgs;
    std::vector<std::pair<std::string, std::string>> environment;
};

class VelmondServer {
  public:
    VelmondServer();
    ~VelmondServer(); // stops the server and removes what it left

    // Lays out the base folder and starts the program; returns once start-up
    // is complete and both ports are published (false when the process ended).
    bool start(const ServerOptions& options = {});
    // SIGTERM, then waits for the exit; returns the exit status (-1 on a kill).
    int stop();
    // Waits for the process to end by itself; the exit status, or -2 on time-out.
    int waitExit(double seconds);
    bool running() const;

    // Runs the program once more with the same base and the ports the first
    // holds, in the foreground (a second copy); returns its exit status and output.
    int runSecondCopy(std::string* output);

    int atomPort() const { return atomPort_; }
    int consolePort() const { return consolePort_; }
    pid_t pid() const { return pid_; }
    const std::string& base() const { return base_; }
    unsigned ipcKeyBase() const { return keyBase_; }
    std::string log() const; // everything the program printed so far
    // Waits until the log holds `text`.
    bool waitForLog(const std::string& text, double seconds) const;

    // System V objects left in this server's key range, and its segment.
    int ipcObjectsLeft() const;
    bool sharedSegmentLeft() const;
    void removeIpcObjects() const;

  private:
    std::vector<std::string> arguments() const;
    std::string base_;
    std::string logPath_;
    int atomPort_ = 0;
    int consolePort_ = 0;
    unsigned keyBase_ = 0;
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    ServerOptions options_;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// The folder of a fresh temporary directory and its removal.
std::string makeTempDir(const char* prefix);
void removeDir(const std::string& path);
