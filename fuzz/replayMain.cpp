// Stand-in for libFuzzer's driver in ordinary builds: feeds the target the
// files named on the command line, then --runs=N random inputs from a fixed
// seed, so that the sanitizers see the parsers on every test run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    long runs = 1000;
    // Targets may print what the code they drive prints; only the summary matters here.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::strtol(argv[i] + 7, nullptr, 10);
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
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
    std::fprintf(stderr, "%ld random inputs replayed\n", runs);
    return 0;
}
