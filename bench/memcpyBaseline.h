// The baseline the spectrum benchmarks report their ratios against: the
// nanoseconds one memcpy of the same samples takes, measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

inline double memcpyBaselineNs(std::span<const int32_t> from, int rounds) {
    std::vector<int32_t> copy(from.size());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(copy.data(), from.data(), from.size_bytes());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           rounds;
}
