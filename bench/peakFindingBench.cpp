// Peak finding on survey spectra of 262,144 points at 0.5 ns rendered by the
// emulated instrument's spectrum model (calibrants plus ions of charges 1 to
// 4, four seeds): DoPeakFind at the engine's settings over the survey range
// and over the whole spectrum, the survey step up to the selection, and the
// simple finder, each beside one pass over the same samples for their
// minimum and maximum, measured in the same run. Then the finders' recall
// of the true peaks above S/N 5, their precision and centroid errors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "decision/ddeState.h"
#include "decision/doPeakFind.h"
#include "decision/massTime.h"
#include "parameterBlock.h"
#include "peakFinding/simplePeakFinder.h"
#include "renderedSurvey.h"
#include "runtime/deTrace.h"
#include "worker/processDataAtom.h"

namespace {

constexpr uint32_t kBins = 262'144;
constexpr double kBinNs = 0.5;
constexpr float kHalfNsMode = 2.0f;
constexpr uint64_t kSeeds[] = {11, 12, 13, 14};
constexpr double kSurveyLowMz = 50.0;
constexpr double kSurveyHighMz = 3000.0;
constexpr double kThresholdSigmas = 5.0;
constexpr double kRelativePct = 0.001;
constexpr double kRecallSnr = 5.0;
constexpr double kErrorSnr = 50.0;

struct Surveys {
    std::vector<RenderedSurvey> rendered;
    std::vector<std::vector<double>> doubles;
    std::vector<std::vector<uint32_t>> containers;
    double threshold = 0.0;
    double rangeStartNs = 0.0;
    double rangeEndNs = 0.0;
};

const Surveys& surveys() {
    static const Surveys all = [] {
        Surveys s;
        for (uint64_t seed : kSeeds) {
            SurveyRecipe recipe;
            recipe.seed = seed;
            recipe.bins = kBins;
            recipe.binNs = kBinNs;
            s.rendered.push_back(renderSurvey(recipe));
            const RenderedSurvey& r = s.rendered.back();
            s.doubles.emplace_back(r.samples.begin(), r.samples.end());
            s.containers.push_back(surveyContainer(r, kHalfNsMode));
        }
        s.threshold = kThresholdSigmas * s.rendered[0].noiseCounts;
        setEngineCalibration(s.rendered[0].calibration);
        s.rangeStartNs = mass2time(kSurveyLowMz);
        s.rangeEndNs = mass2time(kSurveyHighMz);
        return s;
    }();
    return all;
}

// The engine's tables and a setup in force: automatic MS/MS, continuing,
// the survey range and thresholds above, no trace output.
void prepareEngine() {
    static const bool prepared = [] {
        resetDecisionState();
        allocateDecisionTables();
        g_printMode = 0;
        const Surveys& s = surveys();
        setEngineCalibration(s.rendered[0].calibration);
        g_experiment = DDE_AUTOMSMS;
        g_DDE_STATUS = DDE_CONTINUE;
        pg_PeakFinderSetup->thresholdMSAbs = s.threshold;
        pg_PeakFinderSetup->thresholdMSRel = kRelativePct;
        pg_ExpSpecifier->scanRangeStartMS = kSurveyLowMz;
        pg_ExpSpecifier->scanRangeEndMS = kSurveyHighMz;
        pg_ExpSpecifier->scanRangeStartMSMS = kSurveyLowMz;
        pg_ExpSpecifier->scanRangeEndMSMS = kSurveyHighMz;
        pg_DDESetup->CalibrationParms = 2;
        pg_calibrationParms[0] = g_A;
        pg_calibrationParms[1] = g_T0;
        return true;
    }();
    (void)prepared;
}

template <class T>
void minMaxPass(benchmark::State& state, const std::vector<T>& y) {
    T lo = y[0];
    T hi = y[0];
    for (T v : y) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
    (void)state;
}

void BM_MinMaxPass(benchmark::State& state) {
    const Surveys& s = surveys();
    size_t k = 0;
    for (auto _ : state)
        minMaxPass(state, s.rendered[k++ % s.rendered.size()].samples);
}
BENCHMARK(BM_MinMaxPass)->Unit(benchmark::kMillisecond);

void BM_MinMaxPassDouble(benchmark::State& state) {
    const Surveys& s = surveys();
    size_t k = 0;
    for (auto _ : state)
        minMaxPass(state, s.doubles[k++ % s.doubles.size()]);
}
BENCHMARK(BM_MinMaxPassDouble)->Unit(benchmark::kMillisecond);

void BM_DoPeakFind(benchmark::State& state) {
    prepareEngine();
    const Surveys& s = surveys();
    const bool range = state.range(0) == 1;
    size_t k = 0;
    for (auto _ : state) {
        const RenderedSurvey& r = s.rendered[k++ % s.rendered.size()];
        benchmark::DoNotOptimize(
            DoPeakFind(kBins, r.samples.data(), 0.0, range ? s.rangeStartNs : 0.0,
                       range ? s.rangeEndNs : 0.0, s.threshold, kRelativePct, kBinNs));
    }
}
BENCHMARK(BM_DoPeakFind)->Arg(1)->Arg(0)->ArgName("surveyRange")->Unit(benchmark::kMillisecond);

void BM_ProcessDataAtom(benchmark::State& state) {
    prepareEngine();
    const Surveys& s = surveys();
    size_t k = 0;
    for (auto _ : state) {
        processDataAtom(s.containers[k++ % s.containers.size()].data(), -1);
        // The firmware ran the planned cycle and the client continues (a new
        // period or a selection may pause the engine): the next survey is
        // processed in full instead of waiting.
        g_DDE_STATUS = DDE_CONTINUE;
        g_DDEControlFlag = kNoCycle;
        g_processState = kProcessIdle;
    }
}
BENCHMARK(BM_ProcessDataAtom)->Unit(benchmark::kMillisecond);

// The simple finder's settings: the engine's thresholds, the whole spectrum.
SimplePeakFinder::CPeakFindParm_t simpleFinderSettings() {
    SimplePeakFinder::CPeakFindParm_t p;
    p.HeightRejectAbs = surveys().threshold;
    p.HeightRejectPct = kRelativePct;
    p.dBinWidthNS = kBinNs;
    return p;
}

void BM_DoFindPeaks(benchmark::State& state) {
    const Surveys& s = surveys();
    const SimplePeakFinder::CPeakFindParm_t p = simpleFinderSettings();
    SimplePeakFinder::MSPkList_SpecAttr spec;
    SimplePeakFinder::PeakLocVector peaks;
    size_t k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SimplePeakFinder::DoFindPeaks(
            kBins, s.doubles[k++ % s.doubles.size()].data(), 0.0, spec, peaks, p));
}
BENCHMARK(BM_DoFindPeaks)->Unit(benchmark::kMillisecond);

// The true peaks of a survey between two flight times.
RenderedSurvey within(const RenderedSurvey& s, double fromNs, double toNs) {
    RenderedSurvey part = s;
    std::erase_if(part.truth,
                  [&](const TruePeak& p) { return p.timeNs < fromNs || p.timeNs > toNs; });
    return part;
}

void printQuality() {
    prepareEngine();
    const Surveys& s = surveys();
    struct Sum {
        SurveyScore total;
        double errNs = 0.0, maxNs = 0.0, errPpm = 0.0;
    };
    std::map<std::string, Sum> sums;
    const auto add = [&](const std::string& name, const RenderedSurvey& r,
                         const std::vector<double>& centres) {
        const SurveyScore one = scoreSurvey(r, centres, kRecallSnr, kErrorSnr);
        Sum& sum = sums[name];
        sum.total.truthAbove += one.truthAbove;
        sum.total.foundAbove += one.foundAbove;
        sum.total.isolatedAbove += one.isolatedAbove;
        sum.total.isolatedFound += one.isolatedFound;
        sum.total.reported += one.reported;
        sum.total.matched += one.matched;
        sum.total.errorPeaks += one.errorPeaks;
        sum.errNs += one.meanErrorNs * one.errorPeaks;
        sum.errPpm += one.meanErrorPpm * one.errorPeaks;
        sum.maxNs = std::max(sum.maxNs, one.maxErrorNs);
    };
    for (size_t k = 0; k < s.rendered.size(); ++k) {
        const RenderedSurvey& r = s.rendered[k];
        for (int range = 1; range >= 0; --range) {
            const int n = DoPeakFind(kBins, r.samples.data(), 0.0, range ? s.rangeStartNs : 0.0,
                                     range ? s.rangeEndNs : 0.0, s.threshold, kRelativePct, kBinNs);
            std::vector<double> centres;
            for (int i = 0; i < n; ++i)
                centres.push_back(pg_PeakLoc[i].peakCenter);
            add(range ? "DoPeakFind, survey range" : "DoPeakFind, whole spectrum",
                range ? within(r, s.rangeStartNs, s.rangeEndNs) : r, centres);
        }
        SimplePeakFinder::MSPkList_SpecAttr spec;
        SimplePeakFinder::PeakLocVector peaks;
        SimplePeakFinder::DoFindPeaks(kBins, s.doubles[k].data(), 0.0, spec, peaks,
                                      simpleFinderSettings());
        std::vector<double> centres;
        for (const SimplePeakFinder::SPeakLoc& peak : peaks)
            centres.push_back(peak.peakCenter);
        add("DoFindPeaks, whole spectrum", r, centres);
    }
    std::printf("Peak finding over %zu surveys of %u points (threshold %.0f counts = 5 sigma):\n",
                s.rendered.size(), kBins, s.threshold);
    std::printf("%-28s %9s %7s %9s %8s %8s %9s %8s %10s %8s\n", "finder", "true>S/N5", "recall",
                "isolated", "recall", "reported", "precision", "err ns", "max err ns", "err ppm");
    for (const auto& [name, sum] : sums) {
        const int e = std::max(sum.total.errorPeaks, 1);
        std::printf("%-28s %9d %7.3f %9d %8.3f %8d %9.3f %8.4f %10.4f %8.2f\n", name.c_str(),
                    sum.total.truthAbove, sum.total.recall(), sum.total.isolatedAbove,
                    sum.total.isolatedRecall(), sum.total.reported, sum.total.precision(),
                    sum.errNs / e, sum.maxNs, sum.errPpm / e);
    }
    std::printf(
        "S/N: height over the noise at the peak's top (baseline and ion counts); isolated:\n"
        "no true peak of a tenth of its height within 10 sigma; centroid errors over the\n"
        "true peaks above S/N %.0f without one of a hundredth (%d of them).\n\n",
        kErrorSnr, sums.begin()->second.total.errorPeaks);
}

// Prints each case's time per spectrum beside its baseline's at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                ms_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %12s %12s %8s\n", "case", "ms/spectrum", "min/max ms", "ratio");
        const std::pair<const char*, const char*> cases[] = {
            {"BM_DoPeakFind/surveyRange:1", "BM_MinMaxPass"},
            {"BM_DoPeakFind/surveyRange:0", "BM_MinMaxPass"},
            {"BM_ProcessDataAtom", "BM_MinMaxPass"},
            {"BM_DoFindPeaks", "BM_MinMaxPassDouble"},
        };
        for (const auto& [name, base] : cases)
            if (ms_.count(name) && ms_.count(base))
                std::printf("%-34s %12.3f %12.3f %8.1f\n", name, ms_[name], ms_[base],
                            ms_[name] / ms_[base]);
    }

  private:
    std::map<std::string, double> ms_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    printQuality();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    freeDecisionTables();
    return 0;
}
