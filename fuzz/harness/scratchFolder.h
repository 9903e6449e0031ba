// What the targets that write their input as files share: a folder of the
// process's own under /tmp, made at first use and removed at exit, the
// writing of a file whole, and the split of an input into the parts a
// target hands out one after another (apart by record separators, 0x1E).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace scratch {

inline char g_folder[] = "/tmp/fuzzScratchXXXXXX";

inline const std::string& folder() {
    static const std::string path = [] {
        if (!mkdtemp(g_folder))
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_folder, ignored);
        });
        return std::string(g_folder);
    }();
    return path;
}

// Writes the bytes as the file at `path`; the process ends when it cannot.
inline void writeFile(const std::string& path, std::string_view bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file ||
        (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()))
        std::abort();
    std::fclose(file);
}

inline constexpr char kSeparator = '\x1E';

// The parts of the text between its separators (one part without any).
inline std::vector<std::string> parts(std::string_view text) {
    std::vector<std::string> out;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(kSeparator, begin);
        out.emplace_back(text.substr(begin, end == std::string_view::npos ? end : end - begin));
        if (end == std::string_view::npos)
            return out;
        begin = end + 1;
    }
}

} // namespace scratch
