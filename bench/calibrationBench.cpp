// The calibration's work per spectrum on a 100,000-point spectrum at 1 ns
// rendered by the emulated instrument's spectrum model (default calibrants,
// 100 transients), over the simulated driver: the peak records of every
// calibrant of the default list (the spectrum parser's window search over
// the whole spectrum for each mass) plus the calculator's Calibrate on that
// spectrum's pairs, beside one memcpy of the spectrum per calibrant (target:
// at most 1.5 times); and Calibrate alone beside the closed-form
// least-squares line of the same pairs (target: within 3 times).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "massTimeFit.h"
#include "memcpyBaseline.h"
#include "scopedSetting.h"
#include "shell/variantArrays.h"
#include "simulatedDriver.h"
#include "spectra/SpectrumParser.h"
#include "spectrumModel.h"
#include "tempFolder.h"

namespace {

constexpr double kSpacingNs = 1.0;
constexpr double kStartNs = 5000.0;
constexpr uint32_t kPoints = 100'000;
constexpr uint32_t kTransients = 100;
constexpr float kWindowPercent = 0.05f; // the shipped PeakFindWindowInPercentT

struct Bench {
    Bench() : tuneSetting("QTOF_TUNE_FOLDER", (tune.path().string() + "/").c_str()) {
        std::filesystem::copy(QTOF_SHIPPED_TUNE_FOLDER, tune.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        driver = std::make_unique<SimulatedDriver>();
        ComPtr<IUnknown> object;
        driver->as<IQvlMSCalibrations>()->GetCalibrationCoefficients(0, object.put());
        calculator = object.as<IQvlTskMTCalc>();
        driver->as<IQvlMSCalibrations>()->GetCalibrationCoefficients(0, object.put());
        fitted = object.as<IQvlTskMTCalc>(); // a copy: the fit leaves the search's axis alone
        parser = makeComObject<SpectrumParser>();
        tuneGlobals = makeComObject<TuneGlobals>();
        masses = tuneGlobals->getDefaultMassList("ESI", "Positive");

        static const SpectrumModel model{SpectrumConfig{}};
        std::vector<uint32_t> raw(kPoints);
        model.render(raw.data(), static_cast<uint64_t>(kStartNs / kSpacingNs), kPoints,
                     kSpacingNs, kTransients, 1, false);
        SafeArray y = SafeArray::vector(VT_I4, kPoints);
        SafeArray times = SafeArray::vector(VT_R8, kPoints);
        for (uint32_t i = 0; i < kPoints; ++i) {
            y.data<int32_t>()[i] = static_cast<int32_t>(raw[i]);
            times.data<double>()[i] = kStartNs + i * kSpacingNs;
        }
        SafeArray axis = SafeArray::vector(VT_R8, 0);
        calculator->ConvertTimesToMasses(&times, &axis);
        massAxis = Variant(std::move(axis));
        abundances = Variant(std::move(y));
        parser->calculateTimeIndex(massAxis, calculator.get(), masses, 0.0, kWindowPercent);
    }
    TempFolder tune;
    ScopedSetting tuneSetting;
    std::unique_ptr<SimulatedDriver> driver;
    ComPtr<IQvlTskMTCalc> calculator;
    ComPtr<IQvlTskMTCalc> fitted;
    ComPtr<SpectrumParser> parser;
    ComPtr<TuneGlobals> tuneGlobals;
    std::vector<double> masses;
    Variant massAxis;
    Variant abundances;
};

Bench* g_bench = nullptr; // made in main, gone before the process's statics

// The flight time of every calibrant's peak in the spectrum.
std::vector<double> peakTimes(Bench& b) {
    std::vector<double> times(b.masses.size());
    for (size_t i = 0; i < b.masses.size(); ++i) {
        PeakAttribs ns{};
        PeakAttribs amu{};
        double baseline = 0.0;
        b.parser->findPeakForMass(static_cast<int32_t>(i), kStartNs, b.abundances, ns, amu,
                                  baseline, b.calculator.get());
        times[i] = ns.pkCenter;
    }
    return times;
}

double wallNsPerIteration(const benchmark::State& state,
                          std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           static_cast<double>(state.iterations());
}

void BM_CalibrantPeaksAndCalibrate(benchmark::State& state) {
    Bench& b = *g_bench;
    const double copyNs =
        memcpyBaselineNs(std::as_const(*b.abundances.parray()).data<int32_t>(), 100) *
        static_cast<double>(b.masses.size());
    const SafeArray masses = doubleVector(b.masses);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const SafeArray times = doubleVector(peakTimes(b));
        benchmark::DoNotOptimize(b.fitted->Calibrate(&times, &masses));
    }
    const double ratio = wallNsPerIteration(state, start) / copyNs;
    state.counters["calibrants"] = static_cast<double>(b.masses.size());
    state.counters["copies_us"] = copyNs / 1e3;
    state.counters["ratio_to_copies"] = ratio;
    state.counters["target"] = 1.5;
}

void BM_CalibrateAgainstClosedForm(benchmark::State& state) {
    Bench& b = *g_bench;
    const std::vector<double> found = peakTimes(b);
    const SafeArray times = doubleVector(found);
    const SafeArray masses = doubleVector(b.masses);
    constexpr int kRounds = 2000;
    const auto closedStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i)
        benchmark::DoNotOptimize(fitMassTimeLineClosedForm(found, b.masses));
    const double closedNs = std::chrono::duration<double, std::nano>(
                                std::chrono::steady_clock::now() - closedStart)
                                .count() /
                            kRounds;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.fitted->Calibrate(&times, &masses));
    state.counters["closed_form_us"] = closedNs / 1e3;
    state.counters["ratio_to_closed_form"] = wallNsPerIteration(state, start) / closedNs;
    state.counters["target"] = 3.0;
}

} // namespace

BENCHMARK(BM_CalibrantPeaksAndCalibrate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalibrateAgainstClosedForm)->Unit(benchmark::kMicrosecond);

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
