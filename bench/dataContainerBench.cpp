// In-place expansion of a full 4 GHz packed spectrum and the byte swap of a
// maximal container, against a memcpy of the same bytes: both run once per
// spectrum on the acquisition path.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "dataContainer.h"

namespace {

constexpr uint32_t kPoints = kMaxSpectrumPoints;

std::vector<uint32_t> packedContainer() {
    std::vector<uint32_t> atom(kContainerHeadWords + kPoints, 0);
    atom[CAtom::ulLen] = kContainerHeadWords + kPoints / 2;
    atom[CAtom::ulType] = eDataContainer;
    atom[CAtom::m_ulDataFormat] = kFormatPackedFull;
    atom[kSetpointBlockWord + kBlockPoints] = floatToWord(static_cast<float>(kPoints));
    for (uint32_t w = 0; w < kPoints / 2; ++w)
        atom[kContainerHeadWords + w] = w * 2654435761u;
    return atom;
}

void BM_ExpandPackedSpectrum(benchmark::State& state) {
    const std::vector<uint32_t> packed = packedContainer();
    std::vector<uint32_t> work = packed;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), packed.data(), (kContainerHeadWords + kPoints / 2) * 4);
        state.ResumeTiming();
        expandDataAtom(work.data(), work.size());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPoints * 4);
}
BENCHMARK(BM_ExpandPackedSpectrum);

// The byte swap of a maximal container for a remote client, in place.
void BM_ConvertWordsOutSpectrum(benchmark::State& state) {
    std::vector<uint32_t> words(kContainerHeadWords + kPoints, 0x01020304u);
    for (auto _ : state) {
        convertWordsOut(static_cast<int>(words.size()), words.data());
        benchmark::DoNotOptimize(words.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(words.size()) * 4);
}
BENCHMARK(BM_ConvertWordsOutSpectrum);

void BM_BaselineMemcpySpectrum(benchmark::State& state) {
    std::vector<uint32_t> from(kContainerHeadWords + kPoints, 7);
    std::vector<uint32_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPoints * 4);
}
BENCHMARK(BM_BaselineMemcpySpectrum);

} // namespace
