// Stand-in for libFuzzer's driver in ordinary builds: feeds the target the
// files named on the command line (a folder: every file in it, in name
// order), then --runs=N random inputs from a fixed seed, so that the
// sanitizers see the parsers on every test run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The files an argument names: itself, or a folder's regular files by name.
std::vector<std::filesystem::path> inputFiles(const char* argument) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(argument, error))
        return {argument};
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(argument, error))
        if (entry.is_regular_file(error))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv) {
    long runs = 1000;
    long replayed = 0;
    // Targets may print what the code they drive prints; only the summary matters here.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::strtol(argv[i] + 7, nullptr, 10);
            continue;
        }
        for (const std::filesystem::path& file : inputFiles(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::mt19937_64 random(0x5EED);
    std::vector<uint8_t> input;
    for (long r = 0; r < runs; ++r) {
        // Mostly short inputs, now and then one long enough to hold real structure.
        const size_t size = (r % 16 == 0) ? random() % 8192 : random() % 512;
        input.resize(size);
        for (auto& b : input)
            b = static_cast<uint8_t>(random());
        // Bias some words toward small values, where the interesting limits lie.
        for (size_t w = 0; w + 4 <= size; w += 4)
            if (random() % 3 == 0)
                input[w + 1] = input[w + 2] = input[w + 3] = 0;
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::fprintf(stderr, "%ld corpus inputs and %ld random inputs replayed\n", replayed, runs);
    return 0;
}
