// What the fuzz targets of the tune folder's files share: a tune folder of
// the process's own (named by QTOF_TUNE_FOLDER, as the system information
// reports it, ending with "/"), removed at exit, and the file under test
// written into it whole. The library's pauses (its load retries) run on a
// simulated clock made for each input.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "harness/scratchFolder.h"

namespace tuneFolderFuzz {

// The process's scratch folder (harness/scratchFolder.h) serves as its tune folder.
inline const std::string& folder() {
    static const std::string path = [] {
        const std::string named = scratch::folder() + "/";
        std::filesystem::create_directories(named + "MassLists");
        setenv("QTOF_TUNE_FOLDER", named.c_str(), 1);
        return named;
    }();
    return path;
}

// Keys read for one input, from a place in the key table that the input
// decides (an FNV-1a hash of it), so that inputs reach every key.
inline constexpr size_t kKeysPerInput = 12;
inline size_t spread(const uint8_t* data, size_t size) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return static_cast<size_t>(hash >> 8);
}

// Writes the input as the file `name` of the tune folder; returns its path.
inline std::string writeFile(std::string_view name, const uint8_t* data, size_t size) {
    const std::string path = folder() + std::string(name);
    scratch::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    return path;
}

} // namespace tuneFolderFuzz
