// exportMzML: exports a run file (closed or not) to indexed mzML.
//   exportMzML RUNFILE [MZML]
// MZML defaults to "run.mzML" beside the run file. Exit status 0 on
// success, 1 when the export failed, 2 for a usage error, 3 when the run did
// not end (a crashed writer's file: what it holds is exported, the mzML says
// so, and so does a line on standard error).
#include <cstdio>
#include <cstring>
#include <string>

#include "mzmlExport.h"

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: exportMzML RUNFILE [MZML]\n"
                    "Exports a run file to indexed mzML 1.1 (default: run.mzML beside it).\n"
                    "Exit status: 0 exported, 1 export failed, 2 usage error, 3 exported a run\n"
                    "that did not end (its writer stopped without closing it: the mzML holds\n"
                    "what was committed and says so in the run's user parameter \"%s\").\n",
                    kRunDidNotEndParam);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: exportMzML RUNFILE [MZML]\n");
        return 2;
    }
    const std::string run = argv[1];
    const std::string out = argc == 3 ? argv[2] : mzmlPathFor(run);
    std::string error;
    const HRESULT hr = exportRunToMzML(run, out, &error);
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
