// The help service's address and its recording stand-in (helpService.h);
// what is installed lives with the other services (uiServices.cpp).
#include "helpService.h"

#include <algorithm>

std::string helpAddress(const std::string& helpFile, int32_t helpContext) {
    std::string path = helpFile;
    std::replace(path.begin(), path.end(), '\\', '/');
    // A drive or relative path still names a file; only an absolute one
    // brings its own leading "/".
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    std::string address = "file://";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        // Characters with a meaning of their own in an address are escaped.
        if (u <= 0x20 || u >= 0x7f || c == '#' || c == '?' || c == '%') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            address += '%';
            address += kHex[u >> 4];
            address += kHex[u & 0xf];
        } else {
            address += c;
        }
    }
    return address + "#" + std::to_string(helpContext);
}

bool RecordingHelpService::showHelp(const std::string& helpFile, int32_t helpContext) {
    std::lock_guard lock(mutex_);
    requests_.push_back({helpFile, helpContext});
    return true;
}

std::vector<RecordingHelpService::Request> RecordingHelpService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}
