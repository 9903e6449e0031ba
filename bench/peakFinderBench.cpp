// The framework's peak finder on a spectrum of 262,144 points at 0.5 ns
// rendered by the emulated instrument's spectrum model (the default
// calibrants, 1,000 transients): a search of the whole spectrum and one of a
// calibrant window of 0.05 % of its flight time either side, each beside a
// memcpy of the spectrum's bytes measured in the same run (ratio_to_memcpy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "QvlTskPeakFind.h"
#include "memcpyBaseline.h"
#include "spectrumModel.h"

namespace {

constexpr uint32_t kPoints = 262'144;
constexpr double kSpacingNs = 0.5;
constexpr uint32_t kTransients = 1000;
constexpr double kCalibrantMz = 1000.0; // the rendered peak nearest to it
constexpr double kWindowShare = 0.0005; // of the flight time, either side

const SpectrumModel& model() {
    static const SpectrumModel m{SpectrumConfig{}};
    return m;
}

const SafeArray& spectrum() {
    static const SafeArray samples = [] {
        std::vector<uint32_t> raw(kPoints);
        model().render(raw.data(), 0, kPoints, kSpacingNs, kTransients, 1, false);
        SafeArray a = SafeArray::vector(VT_I4, kPoints);
        std::span<int32_t> out = a.data<int32_t>();
        for (uint32_t i = 0; i < kPoints; ++i)
            out[i] = static_cast<int32_t>(raw[i]);
        return a;
    }();
    return samples;
}

double memcpyNs() {
    return memcpyBaselineNs(spectrum().data<int32_t>(), 200);
}

void search(benchmark::State& state, double xStartNs, double xEndNs) {
    const SafeArray& samples = spectrum();
    const double copyNs = memcpyNs();
    int32_t peaks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ComPtr<IQvlTskPeakFinder> finder(makeComObject<CQvlTskPeakFinder>());
        ComPtr<IQvlTskPeakFindParams> params;
        finder->get_Parameters(params.put());
        params->put_SamplingInterval(kSpacingNs);
        params->put_XStartNS(xStartNs);
        params->put_XEndNS(xEndNs);
        finder->put_Parameters(params.get());
        ComPtr<IQvlTskPeakList> list;
        finder->FindPeaks(&samples, 0.0, list.put());
        list->get_PeakCount(&peaks);
        benchmark::DoNotOptimize(peaks);
    }
    const double wallNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.counters["peaks"] = peaks;
    state.counters["memcpy_us"] = copyNs / 1e3;
    state.counters["ratio_to_memcpy"] = wallNs / static_cast<double>(state.iterations()) / copyNs;
}

void BM_WholeSpectrum(benchmark::State& state) {
    search(state, 0.0, kPoints * kSpacingNs);
}

void BM_CalibrantWindow(benchmark::State& state) {
    const SpectrumModel::Peak* nearest = &model().peaks().front();
    for (const SpectrumModel::Peak& p : model().peaks())
        if (std::fabs(p.mz - kCalibrantMz) < std::fabs(nearest->mz - kCalibrantMz))
            nearest = &p;
    const double t = nearest->timeNs;
    search(state, t * (1.0 - kWindowShare), t * (1.0 + kWindowShare));
}

} // namespace

BENCHMARK(BM_WholeSpectrum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalibrantWindow)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
