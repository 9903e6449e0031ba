// The whole decision of the engine: from a lent survey container of 262,144
// points at 0.5 ns to the built decision-cycle atom (processDataAtom with no
// socket: peak finding, isotope grouping, precursor selection with dynamic
// exclusion, cycle assembly and framing), over 2,000 surveys rendered by the
// emulated instrument's spectrum model with the calibrants and 60
// peptide-like ions of charges 1 to 4 that rise and fall across the surveys,
// with chromatogram tracking off and on. Each survey is timed alone; the
// benchmark reports p50, p99 and the largest time, the share of each stage
// from the engine's timing marks, the grouping's charge and monoisotopic
// accuracy against the rendered ions, and one min/max pass over the same
// samples measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "decision/ddeState.h"
#include "decisionRun.h"
#include "renderedSurvey.h"
#include "runtime/deTiming.h"
#include "worker/processDataAtom.h"

namespace {

constexpr int kSurveys = 2'000;
constexpr uint32_t kBins = 262'144;
constexpr double kBinNs = 0.5;
constexpr float kHalfNsMode = 2.0f;
constexpr uint64_t kSeed = 21;
constexpr int kIons = 60;
constexpr float kSurveySeconds = 0.1f; // retention time between surveys
constexpr double kSurveyLowMz = kAutoMsMsLowMz;
constexpr double kSurveyHighMz = kAutoMsMsHighMz;
constexpr double kAccuracySnr = 20.0;
constexpr double kMatchPpm = 20.0;

RenderedSurvey survey(int s) {
    static const std::vector<std::vector<double>> profiles =
        elutionProfiles(kSeed, kSurveys, kIons);
    SurveyRecipe recipe;
    recipe.seed = kSeed;
    recipe.containerNumber = 1000 + static_cast<uint64_t>(s);
    recipe.bins = kBins;
    recipe.binNs = kBinNs;
    recipe.ions = kIons;
    recipe.ionScale = profiles[static_cast<size_t>(s)];
    return renderSurvey(recipe);
}

// Grouping against the rendered ions of one survey: of the ions above S/N
// 20 inside the survey range, those with a cluster whose first peak lies
// within 20 ppm of their monoisotopic m/z, and of those the ones of the
// right charge; of the clusters with a charge, those that are such an ion's.
struct Accuracy {
    int ions = 0, monoFound = 0, chargeRight = 0;
    int clusters = 0, clustersRight = 0;
};

void scoreGrouping(const RenderedSurvey& r, Accuracy* a) {
    struct Cluster {
        double mz;
        int charge;
    };
    std::vector<Cluster> clusters;
    for (int k = 0; k < g_numIsotopicClusters; ++k) {
        const s_IsotopeCluster& c = pg_IsotopeClusters[k];
        if (c.numPeaksInCluster >= 1)
            clusters.push_back({pg_PeakLoc[c.pPeakIndex[0]].mzAccurate, c.iCharge});
    }
    const auto near = [](double x, double mz) { return std::abs(x - mz) / mz * 1e6 <= kMatchPpm; };
    const double lastMz = r.calibration.mzAtTime(r.firstNs + r.binNs * (kBins - 1));
    std::vector<const RenderedIon*> shown;
    for (const RenderedIon& ion : r.ions)
        if (ion.monoMz() >= kSurveyLowMz && ion.monoMz() <= std::min(kSurveyHighMz, lastMz))
            shown.push_back(&ion);
    for (const RenderedIon* ion : shown) {
        if (ion->monoSnr < kAccuracySnr)
            continue;
        ++a->ions;
        for (const Cluster& c : clusters)
            if (near(c.mz, ion->monoMz())) {
                ++a->monoFound;
                a->chargeRight += c.charge == ion->charge ? 1 : 0;
                break;
            }
    }
    for (const Cluster& c : clusters) {
        if (c.charge < 1)
            continue;
        ++a->clusters;
        for (const RenderedIon* ion : shown)
            if (near(c.mz, ion->monoMz()) && c.charge == ion->charge) {
                ++a->clustersRight;
                break;
            }
    }
}

// The marks' stages ("begin X" to "end X"), summed in ms.
void addStages(std::map<std::string, double>* stages) {
    std::map<std::string, float> begun;
    for (int i = 0; i < timeMarkCount(); ++i) {
        const std::string text = timeMarkText(i);
        if (text.rfind("begin ", 0) == 0)
            begun[text.substr(6)] = timeMarkSeconds(i);
        else if (text.rfind("end ", 0) == 0 && begun.count(text.substr(4)))
            (*stages)[text.substr(4)] += (timeMarkSeconds(i) - begun[text.substr(4)]) * 1000.0;
    }
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[at];
}

double msSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
}

void BM_Decision(benchmark::State& state) {
    const bool tracking = state.range(0) == 1;
    std::vector<double> decision, minMax;
    std::map<std::string, double> stages;
    Accuracy accuracy;
    int cycles = 0, precursors = 0;
    int s = 0;
    for (auto _ : state) {
        const RenderedSurvey r = survey(s);
        if (s == 0) {
            AutoMsMsRun run;
            run.tracking = tracking;
            prepareAutoMsMs(r, run);
        }
        const std::vector<uint32_t> c = surveyContainer(r, kHalfNsMode, kSurveySeconds * s);

        auto start = std::chrono::steady_clock::now();
        const auto [lo, hi] = std::minmax_element(r.samples.begin(), r.samples.end());
        benchmark::DoNotOptimize(*lo);
        benchmark::DoNotOptimize(*hi);
        minMax.push_back(msSince(start));

        clearTimes();
        start = std::chrono::steady_clock::now();
        processDataAtom(c.data(), -1);
        const double ms = msSince(start);
        decision.push_back(ms);
        state.SetIterationTime(ms / 1000.0);

        addStages(&stages);
        scoreGrouping(r, &accuracy);
        if (g_DDEControlFlag != kNoCycle) {
            ++cycles;
            precursors += pg_DDECycle->head.m_lNum_of_points;
        }
        firmwareRanCycle();
        ++s;
    }
    state.counters["p50_ms"] = percentile(decision, 0.50);
    state.counters["p99_ms"] = percentile(decision, 0.99);
    state.counters["max_ms"] = *std::max_element(decision.begin(), decision.end());
    state.counters["minmax_p50_ms"] = percentile(minMax, 0.50);

    double total = 0.0;
    for (double ms : decision)
        total += ms;
    std::printf("\nChromatogram tracking %s: %d surveys, %d cycles, %d precursor points\n",
                tracking ? "on" : "off", s, cycles, precursors);
    std::printf("  decision ms p50 %.3f  p99 %.3f  max %.3f  (min/max pass p50 %.3f, ratio %.1f)\n",
                percentile(decision, 0.50), percentile(decision, 0.99),
                *std::max_element(decision.begin(), decision.end()), percentile(minMax, 0.50),
                percentile(decision, 0.50) / percentile(minMax, 0.50));
    std::printf("  stage shares of the decision time (timing marks):\n");
    for (const auto& [name, ms] : stages)
        std::printf("    %-28s %5.1f %%\n", name.c_str(), 100.0 * ms / total);
    std::printf("  grouping, ions above S/N %.0f: %d, monoisotopic found %.3f, charge right "
                "%.3f; clusters with a charge %d, of a rendered ion %.3f\n",
                kAccuracySnr, accuracy.ions,
                accuracy.ions ? double(accuracy.monoFound) / accuracy.ions : 0.0,
                accuracy.monoFound ? double(accuracy.chargeRight) / accuracy.monoFound : 0.0,
                accuracy.clusters,
                accuracy.clusters ? double(accuracy.clustersRight) / accuracy.clusters : 0.0);
}
BENCHMARK(BM_Decision)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("tracking")
    ->Iterations(kSurveys)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    freeDecisionTables();
    return 0;
}
