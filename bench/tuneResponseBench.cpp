// The tunable instrument's spectra: one 262,144-point container (1 GHz,
// 10,000 transients) rendered with the shipped tune response (its evaluation
// of the bus and the DSP set, the shaped peaks and the points), against the
// same container of the static spectrum, in one run; then the ratio and the
// spectra a second on one core, beside their targets (at most 1.5 times the
// static rendering, at least 20 spectra a second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "busMap.h"
#include "instrumentPresets.h"
#include "parmTable.h"
#include "plxLink.h"
#include "spectrumModel.h"

namespace {

constexpr uint32_t kPoints = 262'144;
constexpr uint32_t kTransients = 10'000;
constexpr double kSpacingNs = 1.0;
constexpr double kLargestRatio = 1.5;
constexpr double kFewestSpectraPerSecond = 20.0;

const SpectrumModel& model() {
    static const SpectrumModel m{SpectrumConfig{}};
    return m;
}

void BM_StaticSpectrum(benchmark::State& state) {
    std::vector<uint32_t> points(kPoints);
    uint64_t container = 0;
    for (auto _ : state) {
        model().render(points.data(), 0, kPoints, kSpacingNs, kTransients, ++container, false);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StaticSpectrum)->Unit(benchmark::kMillisecond);

void BM_TunedSpectrum(benchmark::State& state) {
    std::vector<std::string> problems;
    const auto response =
        tunableResponse(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt",
                        std::string(QTOF_CONFIG_DIR) + "/ChutewayZIDA/parms.txt", &problems);
    if (!response || !problems.empty()) {
        state.SkipWithError("the shipped tune response does not load");
        return;
    }
    // The tunable instrument with its spray, detector, MCP and octopole RF on
    // (their words as the firmware writes 4,500 V, 850 V, 2,000 V and 750 V),
    // in MS.
    BusRegisterMemory bus;
    applyBusPreset(bus, BusPreset::tunable);
    bus.poke(bus::kInletControl1, bus::kInletSprayOn);
    bus.poke(bus::kAnalyzerControl1, bus::kAnalyzerMsMode);
    const struct {
        const char* row;
        uint32_t word;
    } on[] = {{"VCap/VChamber", 3071},
              {"PMTVoltage", 4641},
              {"MCPBack-FAST", 0xF000},
              {"OctopolePeak", 12'287}};
    for (const auto& r : on) {
        uint32_t address = 0;
        ValueToBusFn toBus = nullptr;
        if (parmBusWrite(r.row, &address, &toBus))
            bus.poke(address, r.word);
    }
    SdspparmSet set{};
    set.pulserControl = kPulserControlPositiveIons;
    set.preampOffsetA = set.preampOffsetB = 62'000; // 0 DAC counts: the baseline a little up
    std::vector<uint32_t> points(kPoints);
    uint32_t container = 0;
    for (auto _ : state) {
        const SpectrumModel::Acquisition acquisition =
            model().respond(response->evaluate(bus, set, ++container, model().staticResponse()));
        model().render(points.data(), 0, kPoints, kSpacingNs, kTransients, container, false,
                       acquisition);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TunedSpectrum)->Unit(benchmark::kMillisecond);

// The console's table, and the seconds of one spectrum per benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e3; // ms to s
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto stat = reporter.seconds.find("BM_StaticSpectrum");
    const auto tuned = reporter.seconds.find("BM_TunedSpectrum");
    if (stat == reporter.seconds.end() || tuned == reporter.seconds.end())
        return 1;
    const double ratio = tuned->second / stat->second;
    const double perSecond = 1.0 / tuned->second;
    std::printf("tune response on / off: %.2f (target at most %.1f); %.0f spectra of %u points a "
                "second (target at least %.0f)\n",
                ratio, kLargestRatio, perSecond, kPoints, kFewestSpectraPerSecond);
    benchmark::Shutdown();
    return 0;
}
