// The decision engine's program file as the launcher reads it for the
// engine's revision: any bytes, with or without the what-marker, its text cut
// anywhere or longer than the revision holds. The text found is at most 39
// characters and terminated, and it goes into the revision table and the
// revision reply without reaching past either.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "atom.h"
#include "controller/ownKeys.h"
#include "deHelper.h"
#include "mainboards.h"
#include "settings.h"

namespace {

char g_folder[] = "/tmp/deRevisionFuzzXXXXXX";

void cleanUp() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

const std::string& programFile() {
    static const std::string path = [] {
        leaveNoIpcObjects();
        if (!mkdtemp(g_folder))
            std::abort();
        std::atexit(cleanUp);
        const std::string file = std::string(g_folder) + "/Sabrelle";
        setSetting(Setting::deProgram, file);
        return file;
    }();
    return path;
}

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = programFile();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);

    // A guard byte behind the text shows a write past its 39 characters.
    char revision[kDERevisionChars + 2];
    std::memset(revision, 'x', sizeof revision);
    if (!getDERevision(revision)) {
        check(revision[0] == 'x');
        return 0;
    }
    check(std::memchr(revision, '\0', kDERevisionChars + 1) != nullptr);
    check(revision[kDERevisionChars + 1] == 'x');
    setRevision(kDERevisionDevice, revision);
    check(std::strcmp(getRevision(kDERevisionDevice), revision) == 0);
    bFree(makeSubsystemRevisionAtom());
    return 0;
}
