// The Sabrelle program as a child process of a test: its own temporary base
// folder (BASE/DE made), a working directory, options, standard output and
// error in a log file; killed by its pid and reaped when the test ends. Its
// pauses run at the test wait scale: times of the engine's are measured in
// its seconds (engineSeconds).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Real seconds a second of the engine's pauses lasts in the tests: its start,
// connect and shutdown pauses stay a large part of what a test measures.
inline constexpr double kEngineWaitScale = 0.1;
inline double engineSeconds(double realSeconds) {
    return realSeconds / kEngineWaitScale;
}
// An upper bound on a measured engine pause: its own length in the engine's
// seconds plus a real second for a loaded machine's scheduling, which the
// wait scale does not shrink.
inline constexpr double kLoadSlackSeconds = 1.0;
inline double atMostEngineSeconds(double engineSecs) {
    return engineSecs + engineSeconds(kLoadSlackSeconds);
}

std::string makeTempFolder(const char* prefix);
void removeFolder(const std::string& path);
std::string readFileText(const std::string& path);

class EngineProcess {
  public:
    EngineProcess();
    ~EngineProcess(); // kills a running engine and removes the base folder

    // Starts SABRELLE_PROGRAM with --base, the test wait scale and `args`
    // (options, then the level), in `workDir` (the base folder when empty).
    bool start(const std::vector<std::string>& args, const std::string& workDir = "");
    // Waits for the exit; the status (255 for exit(-1)), -1 for a signal,
    // -2 on time-out. *secondsSinceStart receives the time since start().
    int waitExit(double timeout, double* secondsSinceStart = nullptr);
    bool running();
    std::string log() const;
    // True once the log holds the text; *seenAt (monotonicSeconds) when it was seen.
    bool waitForLog(const std::string& text, double seconds, double* seenAt = nullptr) const;
    // The object port the engine published in BASE/DE/objectPort (given
    // with --port-file by start when the args name --object-port 0).
    int objectPort(double seconds = 10.0) const;

    const std::string& base() const { return base_; }
    std::string engineFile(const std::string& name) const { return base_ + "/DE/" + name; }
    pid_t pid() const { return pid_; }
    double startedAt() const { return startedAt_; }

  private:
    std::string base_;
    std::string logPath_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    double startedAt_ = 0.0;
};

double monotonicSeconds();
