// Shows a file with the desktop's viewer: "xdg-open" started by an argument
// vector (no shell), without waiting for it; the viewers it started are
// reaped at the next open and when the opener ends. GUI thread only.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class DocumentOpener {
  public:
    explicit DocumentOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
    ~DocumentOpener();
    DocumentOpener(const DocumentOpener&) = delete;
    DocumentOpener& operator=(const DocumentOpener&) = delete;

    // False when the viewer could not be started.
    bool open(const std::string& path);

  private:
    void reap();

    std::string program_;
    std::vector<pid_t> started_;
};
