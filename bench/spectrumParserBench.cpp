// The spectrum parser's per-mass peak search (FindPeakForMass) on spectra of
// 100,000 and 573,440 points at 0.5 ns rendered by the emulated instrument's
// spectrum model (the default calibrants, 100 transients), over the
// simulated driver: one calibrant window of 0.05 % of its flight time either
// side, and a window over the whole spectrum, each beside a memcpy of the
// spectrum's bytes measured in the same run (ratio_to_memcpy). Every search
// copies the whole spectrum by design; the target is a window search of at
// most twice the copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "memcpyBaseline.h"
#include "scopedSetting.h"
#include "simulatedDriver.h"
#include "spectra/SpectrumParser.h"
#include "spectrumModel.h"
#include "tempFolder.h"

namespace {

constexpr double kSpacingNs = 0.5;
constexpr double kStartNs = 1000.0;
constexpr uint32_t kTransients = 100;
constexpr double kCalibrantMz = 622.0; // the rendered peak nearest to it
constexpr float kWindowPercent = 0.05f;

// A tune folder, the simulated driver at 2 GHz and a parser bound to it.
struct Bench {
    Bench() : tuneSetting("QTOF_TUNE_FOLDER", (tune.path().string() + "/").c_str()) {
        std::filesystem::copy(QTOF_SHIPPED_TUNE_FOLDER, tune.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        driver = std::make_unique<SimulatedDriver>();
        driver->putSetpoint(SetpointIndexes::eBinWidth,
                            Variant(int16_t{SamplingRateSetpoint::SamplingRateSetpoint_2GHz}));
        ComPtr<IUnknown> object;
        driver->as<IQvlMSCalibrations>()->GetCalibrationCoefficients(0, object.put());
        calculator = object.as<IQvlTskMTCalc>();
        parser = makeComObject<SpectrumParser>();
    }
    TempFolder tune;
    ScopedSetting tuneSetting;
    std::unique_ptr<SimulatedDriver> driver;
    ComPtr<IQvlTskMTCalc> calculator;
    ComPtr<SpectrumParser> parser;
};

Bench* g_bench = nullptr; // made in main, gone before the process's statics

Bench& bench() {
    return *g_bench;
}

struct Spectrum {
    Variant masses;
    Variant abundances;
};

const Spectrum& spectrum(uint32_t points) {
    static std::map<uint32_t, Spectrum> made;
    auto [at, inserted] = made.try_emplace(points);
    if (inserted) {
        static const SpectrumModel model{SpectrumConfig{}};
        std::vector<uint32_t> raw(points);
        model.render(raw.data(), static_cast<uint64_t>(kStartNs / kSpacingNs), points, kSpacingNs,
                     kTransients, 1, false);
        SafeArray y = SafeArray::vector(VT_I4, points);
        SafeArray times = SafeArray::vector(VT_R8, points);
        for (uint32_t i = 0; i < points; ++i) {
            y.data<int32_t>()[i] = static_cast<int32_t>(raw[i]);
            times.data<double>()[i] = kStartNs + i * kSpacingNs;
        }
        SafeArray masses = SafeArray::vector(VT_R8, 0);
        bench().calculator->ConvertTimesToMasses(&times, &masses);
        at->second.masses = Variant(std::move(masses));
        at->second.abundances = Variant(std::move(y));
    }
    return at->second;
}

double memcpyNs(const SafeArray& samples) {
    return memcpyBaselineNs(samples.data<int32_t>(), 100);
}

void search(benchmark::State& state, bool wholeSpectrum) {
    const uint32_t points = static_cast<uint32_t>(state.range(0));
    Bench& b = bench();
    const Spectrum& s = spectrum(points);
    const std::span<const double> axis = std::as_const(*s.masses.parray()).data<double>();
    SafeArray list = SafeArray::vector(VT_R8, 1);
    if (wholeSpectrum) {
        // One window from the first to the last point.
        const double middle = (axis.front() + axis.back()) / 2.0;
        list.data<double>()[0] = middle;
        b.parser->CalculateTimeIndex(s.masses, b.calculator.get(), list,
                                     (axis.back() - axis.front()) / 2.0, 0.0f);
    } else {
        static const SpectrumModel model{SpectrumConfig{}};
        const SpectrumModel::Peak* nearest = &model.peaks().front();
        for (const SpectrumModel::Peak& p : model.peaks())
            if (std::fabs(p.mz - kCalibrantMz) < std::fabs(nearest->mz - kCalibrantMz))
                nearest = &p;
        list.data<double>()[0] = nearest->mz;
        b.parser->CalculateTimeIndex(s.masses, b.calculator.get(), list, 0.0, kWindowPercent);
    }
    const double copyNs = memcpyNs(*s.abundances.parray());
    int32_t found = 0;
    PeakAttribs ns{};
    PeakAttribs amu{};
    double baseline = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        found = b.parser->findPeakForMass(0, kStartNs, s.abundances, ns, amu, baseline,
                                          b.calculator.get());
        benchmark::DoNotOptimize(found);
    }
    const double wallNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.counters["found"] = found;
    state.counters["memcpy_us"] = copyNs / 1e3;
    state.counters["ratio_to_memcpy"] = wallNs / static_cast<double>(state.iterations()) / copyNs;
}

void BM_FindPeakForMass_CalibrantWindow(benchmark::State& state) {
    search(state, false);
}

void BM_FindPeakForMass_WholeSpectrum(benchmark::State& state) {
    search(state, true);
}

} // namespace

BENCHMARK(BM_FindPeakForMass_CalibrantWindow)
    ->Arg(100'000)
    ->Arg(573'440)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPeakForMass_WholeSpectrum)
    ->Arg(100'000)
    ->Arg(573'440)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    {
        Bench made;
        g_bench = &made;
        benchmark::RunSpecifiedBenchmarks();
        g_bench = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
