// exportMzML: exports a run file (closed or not) to indexed mzML.
//   exportMzML [--spectra KIND] [--arrays CODING] RUNFILE [MZML]
// MZML defaults to "run.mzML" beside the run file. Exit status 0 on
// success, 1 when the export failed, 2 for a usage error, 3 when the run did
// not end (a crashed writer's file: what it holds is exported, the mzML says
// so, and so does a line on standard error).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mzmlExport.h"

namespace {

constexpr const char* kUsage =
    "usage: exportMzML [--help] [--spectra KIND] [--arrays CODING] RUNFILE [MZML]\n";

void printHelp() {
    std::printf("%s"
                "Exports a run file to indexed mzML 1.1 (default: run.mzML beside it), one\n"
                "spectrum a scan.\n"
                "  --spectra KIND   of a scan stored as profile and centroid: primary (the\n"
                "                   centroid, the default), profile or centroid\n"
                "  --arrays CODING  zlib (the default), none, or numpress (lossy: m/z by\n"
                "                   linear prediction, intensities as short logarithms)\n"
                "Exit status: 0 exported, 1 export failed, 2 usage error, 3 exported a run\n"
                "that did not end (its writer stopped without closing it: the mzML holds\n"
                "what was committed and says so in the run's user parameter \"%s\").\n",
                kUsage, kRunDidNotEndParam);
}

} // namespace

int main(int argc, char** argv) {
    MzMLExportOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return 0;
        }
        if (arg == "--spectra" || arg == "--arrays") {
            const bool known =
                i + 1 < argc &&
                (arg == "--spectra" ? mzmlSpectraFromName(argv[i + 1], &options.spectra)
                                    : mzmlArraysFromName(argv[i + 1], &options.arrays));
            if (!known) {
                std::fprintf(stderr, "exportMzML: %s needs %s\n%s", arg.c_str(),
                             arg == "--spectra" ? "primary, profile or centroid"
                                                : "zlib, none or numpress",
                             kUsage);
                return 2;
            }
            ++i;
            continue;
        }
        files.push_back(arg);
    }
    if (files.empty() || files.size() > 2) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const std::string& run = files[0];
    const std::string out = files.size() == 2 ? files[1] : mzmlPathFor(run);
    std::string error;
    const HRESULT hr = exportRunToMzML(run, out, &error, options);
    if (FAILED(hr)) {
        std::fprintf(stderr, "exportMzML: %s\n", error.c_str());
        return 1;
    }
    if (hr == S_FALSE) {
        std::fprintf(stderr, "exportMzML: %s: %s\n", run.c_str(), error.c_str());
        return 3;
    }
    return 0;
}
