// Writes the seeds of the decision engine's parameter file: the files the
// engine writes with its defaults when none is there, for a firmware whose
// major version it could not find and for the current one. Run from the top
// folder (the engine links apart from the firmware):
//   writeEngineSeeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "worker/deParmFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: writeEngineSeeds CORPUS_FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "fuzz_deParmFile";
    std::filesystem::create_directories(folder);
    for (const int major : {-1, 8}) {
        const std::string text = defaultParmText(major);
        std::ofstream(folder / ("defaults-firmware-" + std::to_string(major)), std::ios::binary)
            << text;
    }
    return 0;
}
