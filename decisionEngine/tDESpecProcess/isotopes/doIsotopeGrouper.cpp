// DoIsotopeGrouper, cullPeaks and flipflop. Every line goes to the isotope
// log (and standard output) stamped with the run time it is written at.
#include "isotopes/doIsotopeGrouper.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "decision/ddeState.h"
#include "isotopes/eicTracker.h"
#include "runtime/deTiming.h"
#include "runtime/deTrace.h"

namespace {

// The engine's search: location error 3 x (0.0025 + 7e-6 x m/z), charges 1 to 15.
constexpr double kLocationC0 = 0.0025;
constexpr double kLocationC1 = 7e-6;
constexpr uint8_t kMinCharge = 1;
constexpr uint8_t kMaxCharge = 15;
constexpr int kCullWindowElement = 5; // dReserved elements of the extra parameters
constexpr int kCullFactorElement = 7;
constexpr int kSeparatorLength = 88;
constexpr int kHalfOfRandMax = 1 << 30;

double millisecondsSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
        .count();
}

void traceSeparator() {
    if (!g_printMode)
        return; // nothing is written: build no line
    deTraceIsotopes("%s\n", std::string(kSeparatorLength, '=').c_str());
}

IsotopeGrouper::IsotopeCharacteristics setupModel() {
    if (g_isotopeModel >= IsotopeGrouper::Averagine && g_isotopeModel <= IsotopeGrouper::Glycan)
        return static_cast<IsotopeGrouper::IsotopeCharacteristics>(g_isotopeModel);
    deTraceIsotopes("IG: unknown isotope model %d; Averagine used.\n", g_isotopeModel);
    return IsotopeGrouper::Averagine;
}

// The peaks of chromatograms that have passed their apex, in ascending m/z.
std::vector<IsotopeGrouper::Peak> fallingPeaks() {
    if (!pg_EICTracker)
        pg_EICTracker = std::make_unique<EICTracker>(static_cast<float>(g_expirationTimeSec),
                                                     static_cast<float>(g_pctOfMaxAbund));
    markTime("begin EIC updateTracker");
    const auto begin = std::chrono::steady_clock::now();
    pg_EICTracker->updateTracker(runTime(), pg_PeakLoc, g_numpeaks);
    const double ms = millisecondsSince(begin);
    markTime("end EIC updateTracker");
    const int tracked = static_cast<int>(pg_EICTracker->EICCount());
    deTraceIsotopes("EIC: %d peaks => %d EIC's (%.3f ms)\n", g_numpeaks, tracked, ms);
    markMetric("EIC count", static_cast<float>(tracked));
    if (pg_EICTracker->expiredEICCount() >= 1)
        deTraceIsotopes("IG: %d EIC's have expired.\n",
                        static_cast<int>(pg_EICTracker->expiredEICCount()));
    deTraceIsotopes("IG: %d EIC's are being tracked.\n", tracked);
    markTime("begin EIC getPeakList");
    std::vector<IsotopeGrouper::Peak> list = pg_EICTracker->getPeakList(FALLING);
    markTime("end EIC getPeakList");
    std::stable_sort(
        list.begin(), list.end(),
        [](const IsotopeGrouper::Peak& a, const IsotopeGrouper::Peak& b) { return a.MZ < b.MZ; });
    return list;
}

// Every row of the peak table in table order (ascending flight time, so
// ascending m/z); a flight time before the calibration's time zero gets m/z 0.
std::vector<IsotopeGrouper::Peak> tablePeaks() {
    markTime("begin EIC updateTracker");
    markTime("end EIC updateTracker");
    markTime("begin EIC getPeakList");
    markTime("end EIC getPeakList");
    markMetric("EIC count", -1.0f);
    std::vector<IsotopeGrouper::Peak> list(static_cast<size_t>(std::max(g_numpeaks, 0)));
    for (int k = 0; k < g_numpeaks; ++k) {
        const s_PeakLoc& row = pg_PeakLoc[k];
        IsotopeGrouper::Peak& p = list[static_cast<size_t>(k)];
        p.ID = k;
        p.Height = row.peakHeight;
        p.MZ = row.peakCenter / 1000.0 - g_T0 < 0.0 ? 0.0 : row.mzApprox;
    }
    return list;
}

// More peaks than the search takes: each peak of the table its own cluster.
void singlePeakClusters() {
    deTraceIsotopes("IG: WARNING - Too many peaks found. Isotopic grouping not performed.\n");
    int n = g_numpeaks;
    if (n > kMaxIsotopeClusters) {
        n = kMaxIsotopeClusters;
        deTraceIsotopes("IG: Too many peaks found. Peak list truncated.\n");
    }
    for (int i = 0; i < n; ++i) {
        pg_IsotopeClusters[i].numPeaksInCluster = 1;
        pg_IsotopeClusters[i].pPeakIndex[0] = i;
        pg_IsotopeClusters[i].iCharge = 0;
    }
    g_numIsotopicClusters = std::max(n, 0);
    if (n >= 1) {
        deTraceIsotopes("IG: %d peaks => %d clusters, no charge states assigned\n", g_numpeaks, n);
        traceSeparator();
    }
}

// The clusters into the table (at most its rows), the peak rows checked
// against the peak table; a cluster left without a peak takes no row.
int storeClusters(const IsotopeGrouper::ClusterQueue& clusters, int* perCharge) {
    int rows = 0;
    for (const IsotopeGrouper::IsotopeCluster& c : clusters) {
        if (rows == kMaxIsotopeClusters)
            break;
        s_IsotopeCluster& row = pg_IsotopeClusters[rows];
        const int count = std::min(c.PeakCount(), kMaxPeaksPerCluster);
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const int id = c.GetPeak(i)->ID;
            if (id < 0 || id >= g_numpeaks) {
                deTraceIsotopes("IG: warning: peak %d when only %d peaks present!\n", id,
                                g_numpeaks);
                continue;
            }
            row.pPeakIndex[kept++] = id;
        }
        if (kept == 0)
            continue;
        row.numPeaksInCluster = kept;
        row.iCharge = c.Z;
        // A charge above 15 (from the spacing) is counted in the last column.
        ++perCharge[std::clamp(c.Z, 0, kChargeColumns - 1)];
        ++rows;
    }
    return rows;
}

} // namespace

int DoIsotopeGrouper() {
    std::vector<IsotopeGrouper::Peak> list = g_pctOfMaxAbund > 0.0 ? fallingPeaks() : tablePeaks();
    markMetric("numPeaksBeforeCulling", static_cast<float>(list.size()));
    const double cullWindow = pg_DE_ExtraParms->dReserved[kCullWindowElement];
    const double cullFactor = pg_DE_ExtraParms->dReserved[kCullFactorElement];
    if (cullWindow > 0.0 && cullFactor > 0.0)
        cullPeaks(list, cullWindow, cullFactor);
    markMetric("numPeaksAfterCulling", static_cast<float>(list.size()));

    if (list.empty()) {
        deTraceIsotopes("IG: No isotopic clusters found\n");
        g_numIsotopicClusters = 0;
        markTime("begin GetIsotopeClusters");
        markTime("end GetIsotopeClusters");
        markMetric("numIsotopicClusters", 0.0f);
        return 0;
    }
    if (list.size() > static_cast<size_t>(kMaxPeaks)) {
        singlePeakClusters();
        return 0;
    }
    deTraceIsotopes("IG: %d peak(s) of %d are past apex.\n", static_cast<int>(list.size()),
                    g_numpeaks);

    IsotopeGrouper grouper(list, kLocationC0, kLocationC1, setupModel(), kMinCharge, kMaxCharge,
                           false);
    IsotopeGrouper::ClusterQueue clusters;
    markTime("begin GetIsotopeClusters");
    const auto begin = std::chrono::steady_clock::now();
    grouper.GetIsotopeClusters(clusters);
    const double ms = millisecondsSince(begin);
    markTime("end GetIsotopeClusters");
    if (clusters.size() > static_cast<size_t>(kMaxIsotopeClusters)) {
        deTraceIsotopes("IG: %d clusters - exceeds maximum of %d!\n",
                        static_cast<int>(clusters.size()), kMaxIsotopeClusters);
        return kIsotopeGrouperTooManyClusters;
    }

    storeIsotopeClusters(clusters, static_cast<int>(list.size()), ms);
    return 0;
}

int storeIsotopeClusters(const IsotopeGrouper::ClusterQueue& clusters, int peaksGrouped,
                         double searchMs) {
    int perCharge[kChargeColumns] = {};
    g_numIsotopicClusters = storeClusters(clusters, perCharge);
    markMetric("numIsotopicClusters", static_cast<float>(g_numIsotopicClusters));
    if (g_numIsotopicClusters == 0) {
        deTraceIsotopes("IG: No isotopic clusters found\n");
        return 0;
    }
    if (g_printMode) { // the clusters of each charge, only for a line that is written
        std::string counts;
        for (int n : perCharge)
            counts += "," + std::to_string(n);
        deTraceIsotopes("IG: %d peaks => %d clusters (%.3f ms)%s\n", peaksGrouped,
                        g_numIsotopicClusters, searchMs, counts.c_str());
        traceSeparator();
    }
    return g_numIsotopicClusters;
}

void cullPeaks(std::vector<IsotopeGrouper::Peak>& peaks, double deltaMZ,
               double heightCutoffFactor) {
    const size_t n = peaks.size();
    std::vector<char> cull(n, 0);
    for (size_t r = 0; r < n; ++r) {
        const IsotopeGrouper::Peak& tall = peaks[r];
        const double cutoff = tall.Height / heightCutoffFactor;
        for (size_t t = r; t-- > 0 && tall.MZ - peaks[t].MZ <= deltaMZ;)
            cull[t] |= peaks[t].Height <= cutoff ? 1 : 0;
        for (size_t t = r + 1; t < n && peaks[t].MZ - tall.MZ <= deltaMZ; ++t)
            cull[t] |= peaks[t].Height <= cutoff ? 1 : 0;
    }
    size_t kept = 0;
    for (size_t k = 0; k < n; ++k)
        if (!cull[k])
            peaks[kept++] = peaks[k];
    peaks.resize(kept);
}

bool flipflop() {
    return std::rand() / kHalfOfRandMax == 1;
}
