// The survey peak finder's results, bit for bit, against those stored in
// golden/peakFinderSurveys.txt: the decision benchmark's surveys and the
// peak-finding benchmark's at the engine's settings, surveys of few and of
// many ions, and designed spectra that take the finder's other paths (the
// hull on a collinear tail, on an axis whose times are rounded, the
// estimated baseline, a full scale). And the engine's whole decision over
// runs of rendered surveys, against golden/decisionSurveys.txt: per survey
// the peak table, the chromatograms handed on, the isotope clusters and the
// decision cycle built. Each case keeps a hash of its spectra beside those
// of its results, so that changed input is told from a changed engine.
// With QTOF_WRITE_PEAK_GOLDEN (QTOF_WRITE_DECISION_GOLDEN) set to a file
// name the test writes that file instead (from an engine known to be right)
// and is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "decision/ddeState.h"
#include "decision/doPeakFind.h"
#include "decision/massTime.h"
#include "decisionRun.h"
#include "engineFixture.h"
#include "isotopes/eicTracker.h"
#include "peakFinding/tofPeakFind.h"
#include "renderedSurvey.h"
#include "worker/processDataAtom.h"

namespace peakFinderGoldenTest {

// FNV-1a over the bytes of the values added.
class Hash {
  public:
    template <class T>
    void add(T value) {
        static_assert(std::is_arithmetic_v<T>);
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes)
            h_ = (h_ ^ b) * kPrime;
    }
    uint64_t value() const { return h_; }

  private:
    static constexpr uint64_t kPrime = 1099511628211ULL;
    uint64_t h_ = 14695981039346656037ULL;
};

struct Result {
    uint64_t input = 0;
    long peaks = 0;
    uint64_t rows = 0;    // every field of every peak found
    uint64_t summary = 0; // status, spectrum summary and the four counters
};

uint64_t hashOf(const std::vector<int>& y) {
    Hash h;
    h.add(static_cast<uint64_t>(y.size()));
    for (int v : y)
        h.add(v);
    return h.value();
}

void addSummary(Hash& h, long status, const TofPeakFind<double, int>& f) {
    const S_SpecInfo& s = f.LastSpecInfo();
    const S_StatInfo& t = f.LastStatInfo();
    h.add(status);
    for (double v : {s.MinY, s.MaxY, s.XAtMaxY, s.Baseline, s.Noise})
        h.add(v);
    for (long v : {t.Rejected, t.RejectedLocalThreshold, t.RejectedShadow, t.HeightCorrected})
        h.add(v);
}

// The finder at the engine's settings and DoPeakFind's window, as the survey
// step calls it: the rows of the engine's peak table, and the summary of the
// same search.
Result engineSearch(const std::vector<int>& y, double startNs, double fromNs, double toNs,
                    double thresholdAbs, double thresholdPct, double binNs) {
    Result r;
    r.input = hashOf(y);
    const long n = static_cast<long>(y.size());
    r.peaks = DoPeakFind(n, y.data(), startNs, fromNs, toNs, thresholdAbs, thresholdPct, binNs);
    Hash rows;
    for (long i = 0; i < r.peaks; ++i) {
        const s_PeakLoc& p = pg_PeakLoc[i];
        for (int32_t v : {p.startIdx, p.apexIdx, p.endIdx, p.lReserved01})
            rows.add(v);
        for (double v : {p.startY, p.apexY, p.endY, p.peakHeight, p.peakCenter, p.dReserved01,
                         p.mzAccurate, p.mzApprox})
            rows.add(v);
    }
    r.rows = rows.value();

    TofPeakFind<double, int> finder;
    S_PeakFilterParameters filter = finder.PeakFilterParameters();
    filter.MaxPeakCount = kMaxPeaks;
    filter.PkHtThresholdAbs = thresholdAbs;
    filter.PkHtThresholdPct = thresholdPct;
    finder.SetPeakFilterParameters(filter);
    if (fromNs == 0.0 && toNs == 0.0) {
        fromNs = startNs;
        toNs = startNs + binNs * static_cast<double>(n - 1);
    }
    std::vector<S_PeakInfo> peaks;
    const long status =
        finder.FindPeaks(startNs, binNs, y.data(), n, 0.0, fromNs, toNs, true, false, false, peaks);
    Hash summary;
    addSummary(summary, status, finder);
    r.summary = summary.value();
    return r;
}

// A finder of the given records over a whole spectrum: every field of its
// peaks and its summary.
Result finderSearch(const std::vector<int>& y, double firstX, double deltaX, double yFullScale,
                    const S_BaselineParameters& baseline, const S_PeakFilterParameters& filter) {
    TofPeakFind<double, int> finder;
    finder.SetBaselineParameters(baseline);
    finder.SetPeakFilterParameters(filter);
    const long n = static_cast<long>(y.size());
    std::vector<S_PeakInfo> peaks;
    const long status =
        finder.FindPeaks(firstX, deltaX, y.data(), n, yFullScale, firstX,
                         firstX + deltaX * static_cast<double>(n - 1), true, false, false, peaks);
    Result r;
    r.input = hashOf(y);
    r.peaks = static_cast<long>(peaks.size());
    Hash rows;
    for (const S_PeakInfo& p : peaks) {
        for (long v : {p.StartIdx, p.ApexIdx, p.EndIdx})
            rows.add(v);
        for (double v : {p.StartY, p.ApexY, p.EndY, p.Height, p.Center, p.Area, p.Width})
            rows.add(v);
        rows.add(p.Suspect);
    }
    r.rows = rows.value();
    Hash summary;
    addSummary(summary, status, finder);
    r.summary = summary.value();
    return r;
}

// A tall peak whose tail falls as a straight line of whole counts (every
// point of it collinear, for the hull), small peaks on the tail, and beside
// them peaks on a baseline with a little noise; `repeat` copies along the
// spectrum, the later ones with a steeper tail.
std::vector<int> tailedSpectrum(int repeat) {
    constexpr int kStretch = 1400;
    constexpr int kTallAt = 100;
    constexpr int kTailFrom = 106;
    constexpr int kTailTo = 700;
    std::vector<int> y;
    for (int r = 0; r < repeat; ++r) {
        for (int i = 0; i < kStretch; ++i) {
            double v = 50.0;
            if (i > kTailFrom && i < kTailTo)
                v += 2400.0 - (3.0 + r) * (i - kTailFrom);
            else
                v += 3.0 * ((i * 7 + r) % 5);
            v += 250000.0 * std::exp(-0.5 * std::pow((i - kTallAt) / 2.0, 2.0));
            for (int at : {130, 151, 188, 240, 307, 420, 560, 900, 1150})
                v += (900.0 + 40.0 * r) * std::exp(-0.5 * std::pow((i - at) / 1.6, 2.0));
            y.push_back(static_cast<int>(std::lround(std::max(v, 0.0))));
        }
    }
    return y;
}

// The cases, each with its spectrum and how it is searched.
std::map<std::string, Result> searchAll() {
    std::map<std::string, Result> results;
    constexpr double kSurveyLowMz = 50.0;
    constexpr double kSurveyHighMz = 3000.0;
    constexpr double kBinNs = 0.5;
    constexpr double kThresholdSigmas = 5.0;
    constexpr double kThresholdPct = 0.001;

    // The decision benchmark's run: seed 21, 60 ions eluting over 2,000 surveys.
    const std::vector<std::vector<double>> profiles = elutionProfiles(21, 2000, 60);
    for (int s : {0, 250, 500, 750, 1000, 1250, 1500, 1750}) {
        SurveyRecipe recipe;
        recipe.seed = 21;
        recipe.containerNumber = 1000 + static_cast<uint64_t>(s);
        recipe.ionScale = profiles[static_cast<size_t>(s)];
        const RenderedSurvey r = renderSurvey(recipe);
        setEngineCalibration(r.calibration);
        const double threshold = kThresholdSigmas * r.noiseCounts;
        const std::string name = "decision-survey-" + std::to_string(s);
        results[name] = engineSearch(r.samples, 0.0, mass2time(kSurveyLowMz),
                                     mass2time(kSurveyHighMz), threshold, kThresholdPct, kBinNs);
        if (s % 1000 == 0)
            results[name + "-whole"] =
                engineSearch(r.samples, 0.0, 0.0, 0.0, threshold, kThresholdPct, kBinNs);
    }
    // The peak-finding benchmark's surveys.
    for (uint64_t seed : {11u, 12u, 13u, 14u}) {
        SurveyRecipe recipe;
        recipe.seed = seed;
        const RenderedSurvey r = renderSurvey(recipe);
        setEngineCalibration(r.calibration);
        const double threshold = kThresholdSigmas * r.noiseCounts;
        const std::string name = "peak-finding-survey-" + std::to_string(seed);
        results[name] = engineSearch(r.samples, 0.0, mass2time(kSurveyLowMz),
                                     mass2time(kSurveyHighMz), threshold, kThresholdPct, kBinNs);
        if (seed == 11)
            results[name + "-whole"] =
                engineSearch(r.samples, 0.0, 0.0, 0.0, threshold, kThresholdPct, kBinNs);
    }

    // Few and many ions over the same calibrants.
    for (const auto& [seed, ions] : {std::pair{15u, 10}, std::pair{16u, 240}}) {
        SurveyRecipe recipe;
        recipe.seed = seed;
        recipe.ions = ions;
        const RenderedSurvey r = renderSurvey(recipe);
        setEngineCalibration(r.calibration);
        results["survey-of-" + std::to_string(ions) + "-ions"] =
            engineSearch(r.samples, 0.0, mass2time(kSurveyLowMz), mass2time(kSurveyHighMz),
                         kThresholdSigmas * r.noiseCounts, kThresholdPct, kBinNs);
    }

    const std::vector<int> tailed = tailedSpectrum(6);
    S_BaselineParameters fast;
    S_PeakFilterParameters filter;
    filter.MaxPeakCount = kMaxPeaks;
    filter.PkHtThresholdAbs = 100.0;
    filter.PkHtThresholdPct = 0.001;
    results["tail-half-ns-bins"] = finderSearch(tailed, 25000.0, 0.5, 0.0, fast, filter);
    results["tail-third-ns-bins"] = finderSearch(tailed, 25000.1, 1.0 / 3.0, 0.0, fast, filter);
    S_BaselineParameters estimated;
    estimated.FastBaseline = false;
    results["tail-estimated-baseline"] = finderSearch(tailed, 25000.0, 0.5, 0.0, estimated, filter);
    results["tail-full-scale"] = finderSearch(tailed, 25000.0, 0.5, 400000.0, fast, filter);
    return results;
}

std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(v));
    return text;
}

void writeGolden(const std::string& path, const std::map<std::string, Result>& results) {
    std::ofstream out(path);
    out << "# case, spectrum hash, peaks, rows hash, summary hash (peakFinderGoldenTest)\n";
    for (const auto& [name, r] : results)
        out << name << ' ' << hex(r.input) << ' ' << r.peaks << ' ' << hex(r.rows) << ' '
            << hex(r.summary) << '\n';
}

// The cases of a golden file: each line's name and the fields after it
// (lines that begin with '#' are comments). A case with fewer fields than
// `fields` is left out, so that the count of cases tells.
std::map<std::string, std::vector<std::string>> readCases(const std::string& path, size_t fields) {
    std::map<std::string, std::vector<std::string>> cases;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string name;
        std::vector<std::string> values;
        words >> name;
        for (std::string w; words >> w;)
            values.push_back(w);
        if (values.size() >= fields)
            cases[name] = values;
    }
    return cases;
}

uint64_t fromHex(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}

std::map<std::string, Result> readGolden(const std::string& path) {
    std::map<std::string, Result> golden;
    for (const auto& [name, f] : readCases(path, 4))
        golden[name] = Result{fromHex(f[0]), std::stol(f[1]), fromHex(f[2]), fromHex(f[3])};
    return golden;
}

class PeakFinderGoldenTest : public EngineStateTest {};

TEST_F(PeakFinderGoldenTest, SurveysAndDesignedSpectraGiveTheStoredPeaksBitForBit) {
    const std::map<std::string, Result> results = searchAll();
    if (const char* target = std::getenv("QTOF_WRITE_PEAK_GOLDEN")) {
        writeGolden(target, results);
        GTEST_SKIP() << "wrote " << target;
    }
    const std::map<std::string, Result> golden =
        readGolden(std::string(DE_GOLDEN_DIR) + "/peakFinderSurveys.txt");
    ASSERT_EQ(golden.size(), results.size()) << "cases in the golden file";
    for (const auto& [name, r] : results) {
        const auto stored = golden.find(name);
        ASSERT_NE(stored, golden.end()) << name;
        const Result& g = stored->second;
        ASSERT_EQ(r.input, g.input)
            << name << ": the spectrum is not the one the stored results were found in; "
            << "write the file again (QTOF_WRITE_PEAK_GOLDEN) from a finder known to be right";
        EXPECT_EQ(r.peaks, g.peaks) << name;
        EXPECT_EQ(hex(r.rows), hex(g.rows)) << name << ": the peaks differ";
        EXPECT_EQ(hex(r.summary), hex(g.summary)) << name << ": the summary or counters differ";
        EXPECT_GT(r.peaks, 0) << name;
    }
}

// One run of the whole decision: what it gave, as counts and as hashes of
// every survey's results in order, one hash a stage.
struct DecisionRun {
    uint64_t input = 0;    // the spectra
    long cycles = 0;       // surveys that planned a cycle
    long precursors = 0;   // points of those cycles
    uint64_t peaks = 0;    // the peak table
    uint64_t tracked = 0;  // the chromatograms' count and the falling ones handed on
    uint64_t clusters = 0; // charge and peaks of each isotope cluster
    uint64_t cycle = 0;    // the points of the planned cycle
};

// Surveys 0, 60, ... 900 of a run in which each ion elutes once over 40 to
// 300 surveys (the decision benchmark's with its seed): ions rise and fall
// from one survey to the next.
std::vector<RenderedSurvey> elutingSurveys(uint64_t seed, int ions) {
    constexpr int kRunSurveys = 2'000;
    constexpr int kStride = 60;
    constexpr int kSurveys = 16;
    const std::vector<std::vector<double>> profiles = elutionProfiles(seed, kRunSurveys, ions);
    std::vector<RenderedSurvey> surveys;
    for (int k = 0; k < kSurveys; ++k) {
        SurveyRecipe recipe;
        recipe.seed = seed;
        recipe.containerNumber = 1000 + static_cast<uint64_t>(k * kStride);
        recipe.ions = ions;
        recipe.ionScale = profiles[static_cast<size_t>(k * kStride)];
        surveys.push_back(renderSurvey(recipe));
    }
    return surveys;
}

// The decision over the surveys, one survey a tenth of a second. Exclusion
// and expiry far beyond the test's own time, so that the engine's clock
// decides nothing.
DecisionRun decide(const std::vector<RenderedSurvey>& surveys, bool tracking) {
    constexpr float kSurveySeconds = 0.1f;
    constexpr float kHalfNsMode = 2.0f;
    DecisionRun run;
    Hash input, peaks, tracked, clusters, cycle;
    for (size_t k = 0; k < surveys.size(); ++k) {
        const RenderedSurvey& r = surveys[k];
        input.add(hashOf(r.samples));
        if (k == 0) {
            AutoMsMsRun setup;
            setup.tracking = tracking;
            setup.exclusionSeconds = 3'600.0;
            setup.expirySeconds = 3'600.0;
            prepareAutoMsMs(r, setup);
        }
        const std::vector<uint32_t> container =
            surveyContainer(r, kHalfNsMode, kSurveySeconds * static_cast<float>(k));
        processDataAtom(container.data(), -1);

        peaks.add(g_numpeaks);
        for (int i = 0; i < g_numpeaks; ++i) {
            const s_PeakLoc& p = pg_PeakLoc[i];
            for (int32_t v : {p.startIdx, p.apexIdx, p.endIdx})
                peaks.add(v);
            for (double v : {p.peakHeight, p.peakCenter, p.mzAccurate})
                peaks.add(v);
        }
        if (pg_EICTracker) {
            tracked.add(pg_EICTracker->EICCount());
            for (const IsotopeGrouper::Peak& p : pg_EICTracker->getPeakList(FALLING)) {
                tracked.add(p.MZ);
                tracked.add(p.Height);
                tracked.add(p.ID);
            }
        }
        clusters.add(g_numIsotopicClusters);
        for (int i = 0; i < g_numIsotopicClusters; ++i) {
            const s_IsotopeCluster& cl = pg_IsotopeClusters[i];
            clusters.add(cl.iCharge);
            for (int j = 0; j < cl.numPeaksInCluster; ++j)
                clusters.add(cl.pPeakIndex[j]);
        }
        cycle.add(g_DDEControlFlag);
        if (g_DDEControlFlag != kNoCycle) {
            ++run.cycles;
            const int points = pg_DDECycle->head.m_lNum_of_points;
            run.precursors += points;
            for (int i = 0; i < points; ++i) {
                const s_DDECyclePoint& p = pg_DDECycle->points[i];
                for (int32_t v : {p.m_lStep_status, p.m_lIsolationMode, p.m_lNumberTransients,
                                  p.m_lIonizationMode, p.m_lReserved_01})
                    cycle.add(v);
                for (float v : {p.m_precursor_mass, p.m_collisionEnergy, p.m_reserved_01})
                    cycle.add(v);
            }
        }
        firmwareRanCycle();
    }
    run.input = input.value();
    run.peaks = peaks.value();
    run.tracked = tracked.value();
    run.clusters = clusters.value();
    run.cycle = cycle.value();
    return run;
}

void writeDecisions(const std::string& path, const std::map<std::string, DecisionRun>& runs) {
    std::ofstream out(path);
    out << "# case, spectra hash, cycles, precursor points, hashes of peaks, chromatograms, "
           "clusters, cycles (peakFinderGoldenTest)\n";
    for (const auto& [name, r] : runs)
        out << name << ' ' << hex(r.input) << ' ' << r.cycles << ' ' << r.precursors << ' '
            << hex(r.peaks) << ' ' << hex(r.tracked) << ' ' << hex(r.clusters) << ' '
            << hex(r.cycle) << '\n';
}

std::map<std::string, DecisionRun> readDecisions(const std::string& path) {
    std::map<std::string, DecisionRun> golden;
    for (const auto& [name, f] : readCases(path, 7))
        golden[name] = DecisionRun{fromHex(f[0]), std::stol(f[1]), std::stol(f[2]), fromHex(f[3]),
                                   fromHex(f[4]), fromHex(f[5]),   fromHex(f[6])};
    return golden;
}

TEST_F(PeakFinderGoldenTest, DecisionRunsGiveTheStoredPeaksChromatogramsClustersAndCycles) {
    std::map<std::string, DecisionRun> runs;
    const std::vector<RenderedSurvey> usual = elutingSurveys(21, 60);
    runs["usual-ions-tracking-off"] = decide(usual, false);
    runs["usual-ions-tracking-on"] = decide(usual, true);
    runs["many-ions-tracking-on"] = decide(elutingSurveys(22, 240), true);
    pg_EICTracker.reset();
    if (const char* target = std::getenv("QTOF_WRITE_DECISION_GOLDEN")) {
        writeDecisions(target, runs);
        GTEST_SKIP() << "wrote " << target;
    }
    const std::map<std::string, DecisionRun> golden =
        readDecisions(std::string(DE_GOLDEN_DIR) + "/decisionSurveys.txt");
    ASSERT_EQ(golden.size(), runs.size()) << "cases in the golden file";
    for (const auto& [name, r] : runs) {
        const auto stored = golden.find(name);
        ASSERT_NE(stored, golden.end()) << name;
        const DecisionRun& g = stored->second;
        ASSERT_EQ(hex(r.input), hex(g.input))
            << name << ": the spectra are not the ones the stored results came from; write "
            << "the file again (QTOF_WRITE_DECISION_GOLDEN) from an engine known to be right";
        EXPECT_EQ(r.cycles, g.cycles) << name;
        EXPECT_EQ(r.precursors, g.precursors) << name;
        EXPECT_EQ(hex(r.peaks), hex(g.peaks)) << name << ": the peak tables differ";
        EXPECT_EQ(hex(r.tracked), hex(g.tracked)) << name << ": the chromatograms differ";
        EXPECT_EQ(hex(r.clusters), hex(g.clusters)) << name << ": the isotope clusters differ";
        EXPECT_EQ(hex(r.cycle), hex(g.cycle)) << name << ": the cycles differ";
        EXPECT_GT(r.precursors, 0) << name;
    }
}

} // namespace peakFinderGoldenTest
