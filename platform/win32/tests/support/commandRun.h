// A command line run through the shell, for the tests that read what the
// code wrote back with the system's own tools (pdftotext, pdftoppm): its
// standard output and its exit status (-1 when it did not exit normally).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CommandRun {
    int status = -1;
    std::string output;
    bool ok() const { return status == 0; }
};

inline CommandRun runCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A path in single quotes for the shell (the tests' own paths hold none).
inline std::string shellQuoted(const std::string& path) {
    return "'" + path + "'";
}
