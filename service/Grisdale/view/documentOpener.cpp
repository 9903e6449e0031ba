// The desktop's viewer of a file (see documentOpener.h).
#include "documentOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

extern char** environ;

DocumentOpener::~DocumentOpener() {
    reap();
}

void DocumentOpener::reap() {
    started_.erase(std::remove_if(started_.begin(), started_.end(),
                                  [](pid_t pid) {
                                      int status = 0;
                                      return ::waitpid(pid, &status, WNOHANG) != 0;
                                  }),
                   started_.end());
}

bool DocumentOpener::open(const std::string& path) {
    reap();
    std::string program = program_;
    std::string argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    started_.push_back(pid);
    return true;
}
