// Path and address checks of the update tool.
#include "safePaths.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool safeCharacters(const std::string& path) {
    for (const char c : path) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '+' ||
                        c == '/';
        if (!ok)
            return false;
    }
    return true;
}

// Every component between slashes is a name: not empty, not "." or "..".
bool plainComponents(const std::string& path, size_t from) {
    size_t start = from;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

bool checkIpv4Address(const std::string& address) {
    in_addr parsed{};
    if (address.empty() || address.size() > 15 || inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return false;
    // inet_pton takes exactly four decimal parts of 0-255; it refuses
    // leading zeros' octal forms on glibc only as it chooses, so check them.
    size_t start = 0;
    while (start < address.size()) {
        size_t end = address.find('.', start);
        if (end == std::string::npos)
            end = address.size();
        if (end - start > 1 && address[start] == '0')
            return false;
        start = end + 1;
    }
    return true;
}

bool safeControllerPath(const std::string& path) {
    return path.size() > 1 && path.size() < 200 && path[0] == '/' && safeCharacters(path) &&
           plainComponents(path, 1);
}

bool safeRelativePath(const std::string& path) {
    return !path.empty() && path.size() < 200 && path[0] != '/' && safeCharacters(path) &&
           plainComponents(path, 0);
}

int openPackageFile(const std::string& folder, const std::string& relative) {
    if (!safeRelativePath(relative))
        return -1;
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        const std::string part =
            relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (slash == std::string::npos) {
            const int fd = ::openat(dir, part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            ::close(dir);
            struct stat info {};
            if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
                ::close(fd);
                return -1;
            }
            return fd;
        }
        const int next =
            ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        ::close(dir);
        if (next < 0)
            return -1;
        dir = next;
        start = slash + 1;
    }
}
