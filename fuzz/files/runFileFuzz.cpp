// Run files as exportMzML reads them: any bytes as the run file (a damaged
// database, tables of the wrong shape, rows that say anything), exported to
// mzML through the export the tool and the writer's exporter call. The
// export succeeds and leaves its mzML file, or fails with a reason and
// leaves none, never a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mzmlExport.h"

namespace {

namespace fs = std::filesystem;

char g_folder[] = "/tmp/runFileFuzzXXXXXX";

const fs::path& folder() {
    static const fs::path path = [] {
        if (!mkdtemp(g_folder))
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(g_folder, ignored);
        });
        return fs::path(g_folder);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path run = folder() / "run.sqlite";
    const fs::path mzml = folder() / "run.mzML";
    // No log of an earlier input's database stays beside this one.
    for (const char* side : {"-wal", "-shm", "-journal"})
        fs::remove(run.string() + side);
    FILE* file = std::fopen(run.c_str(), "wb");
    if (!file)
        std::abort();
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);

    std::string error;
    const HRESULT hr = exportRunToMzML(run.string(), mzml.string(), &error);
    const bool written = fs::exists(mzml);
    if (SUCCEEDED(hr) != written || (FAILED(hr) && error.empty()))
        __builtin_trap();
    fs::remove(mzml);
    return 0;
}
