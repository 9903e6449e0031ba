#include "testIpc.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

unsigned testKeyBase() {
    return 0x40000000u | ((static_cast<unsigned>(getpid()) & 0x3FFFFFu) << 8);
}

std::string makeTempFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>

std::string captureStdout(const std::function<void()>& body) {
    std::fflush(stdout);
    char path[] = "/tmp/captureXXXXXX";
    const int fd = mkstemp(path);
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    body();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str();
}
