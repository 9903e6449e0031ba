// The isotope grouper's cluster search: segments of nearby peaks, the table
// of first followers, clusters per charge from the highest charge down, the
// resolution of clusters that share peaks, further passes over the peaks
// left over, and the final charge from the average spacing. The pattern
// checks it consults are in isotopePatterns.cpp.
#include "isotopes/isotopeGrouper.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "runtime/numericCuts.h"

using Peak = IsotopeGrouper::Peak;
using IsotopeCluster = IsotopeGrouper::IsotopeCluster;

namespace {

constexpr double kNoPrevious = -10.0;
// Follower indexes are 16-bit: a longer run of close peaks starts a new segment.
constexpr size_t kMaxSegmentPeaks = 32000;
// Above the A+2-dominating mass a follower this tall (relative) qualifies a start.
constexpr float kStrongFollowerRatio = 0.6f;

// Peaks the search takes: a positive, finite m/z, a finite height and an
// identifier that is not negative.
bool searchable(const Peak* p) {
    return p->MZ > 0.0 && std::isfinite(p->MZ) && std::isfinite(p->Height) && p->ID >= 0;
}

bool firstPeakMZLess(const IsotopeCluster& a, const IsotopeCluster& b) {
    return a.FirstPeak()->MZ < b.FirstPeak()->MZ;
}

bool halogenModel(IsotopeGrouper::IsotopeCharacteristics c) {
    return c == IsotopeGrouper::CommonCompound || c == IsotopeGrouper::AllElements;
}

} // namespace

// --- IsotopeCluster ---

IsotopeCluster::IsotopeCluster(Peak* first, int z)
    : Z(z), m_count(1), m_capacity(1), m_pPeaks(1, first) {}

void IsotopeCluster::Add(Peak* peak) {
    if (m_count == m_capacity) {
        m_capacity += IsotopeGrouper::InitialSize;
        m_pPeaks.resize(static_cast<size_t>(m_capacity));
    }
    m_pPeaks[static_cast<size_t>(m_count++)] = peak;
}

void IsotopeCluster::KeepPeaks(int count) {
    if (count >= 0 && count < m_count)
        m_count = count;
}

float IsotopeCluster::SumHeights() const {
    float sum = 0.0f;
    for (int i = 0; i < m_count; ++i)
        sum += static_cast<float>(GetPeak(i)->Height);
    return sum;
}

void IsotopeCluster::FillZForAllPeaks() {
    for (int i = 0; i < m_count; ++i)
        GetPeak(i)->Z = Z;
}

void IsotopeCluster::RecalculateChargeCount() {
    if (m_count <= 2)
        return;
    const double span = LastPeak()->MZ - FirstPeak()->MZ;
    Z = cutToInt(0.5 + IsotopeGrouper::Delta * (m_count - 1) / span);
}

// --- The grouper ---

IsotopeGrouper::IsotopeGrouper(std::vector<Peak>& peakList, double c0, double c1,
                               IsotopeCharacteristics isotopeCharacteristics,
                               uint8_t minChargeCount, uint8_t maxChargeCount, bool turboMode)
    : m_c0(c0), m_c1(c1), m_peakList(peakList), m_isotopeCharacteristics(isotopeCharacteristics),
      m_maxChargeCount(maxChargeCount),
      m_minChargeCount(std::max<uint8_t>(minChargeCount, 1)) { // charge 0 is no charge
    if (turboMode)
        throw std::invalid_argument("IsotopeGrouper: the turbo flag is not supported");
}

float IsotopeGrouper::LocationError(double mz) const {
    return static_cast<float>(3.0 * (m_c1 * mz + m_c0));
}

std::vector<Peak*> IsotopeGrouper::allPeaks() {
    std::vector<Peak*> peaks;
    peaks.reserve(m_peakList.size());
    for (Peak& p : m_peakList)
        peaks.push_back(&p);
    if (m_globalMinHeight <= 0.0f) {
        bool any = false;
        float lowest = 0.0f;
        for (const Peak* p : peaks) {
            const float h = static_cast<float>(p->Height);
            if (std::isfinite(h) && (!any || h < lowest)) {
                lowest = h;
                any = true;
            }
        }
        m_globalMinHeight = lowest;
    }
    return peaks;
}

void IsotopeGrouper::GetIsotopeClusters(ClusterQueue& queue) {
    CalculateIsotopeClusters(allPeaks(), m_minChargeCount, m_maxChargeCount, queue);
}

void IsotopeGrouper::GetMonoisotopicPeaks(std::vector<Peak*>& peaks) {
    ClusterQueue clusters;
    GetIsotopeClusters(clusters);
    peaks.clear();
    for (const IsotopeCluster& c : clusters)
        peaks.push_back(c.FirstPeak());
}

void IsotopeGrouper::GetIsotopeClustersTwoPass(ClusterQueue& queue) {
    const std::vector<Peak*> peaks = allPeaks();
    if (m_minChargeCount > 2 || m_maxChargeCount <= 2) {
        CalculateIsotopeClusters(peaks, m_minChargeCount, m_maxChargeCount, queue);
        return;
    }
    ClusterQueue firstPass;
    CalculateIsotopeClusters(peaks, FirstRoundMinZ, m_maxChargeCount, firstPass);
    ClusterQueue kept;
    std::vector<Peak*> residual;
    ExtractResidualPeaks(firstPass, kept, residual);
    ClusterQueue secondPass;
    CalculateIsotopeClusters(residual, m_minChargeCount, 2, secondPass);
    queue = std::move(kept);
    queue.insert(queue.end(), secondPass.begin(), secondPass.end());
}

void IsotopeGrouper::ExtractResidualPeaks(const ClusterQueue& clusters, ClusterQueue& realClusters,
                                          std::vector<Peak*>& residualPeaks) {
    for (const IsotopeCluster& c : clusters) {
        if (c.PeakCount() >= 2)
            realClusters.push_back(c);
        else if (c.PeakCount() == 1)
            residualPeaks.push_back(c.FirstPeak());
    }
}

void IsotopeGrouper::CalculateIsotopeClusters(const std::vector<Peak*>& peaks, int minZ, int maxZ,
                                              ClusterQueue& queue) const {
    queue.clear();
    const double maxSpace = static_cast<double>(Delta) / minZ;
    float previous = static_cast<float>(kNoPrevious);
    std::vector<PeakList> segments;
    for (Peak* p : peaks) {
        if (!searchable(p))
            continue;
        const bool joins = !segments.empty() && segments.back().size() < kMaxSegmentPeaks &&
                           LocationError(p->MZ) + maxSpace > p->MZ - previous;
        if (!joins)
            segments.emplace_back();
        segments.back().push_back(p);
        previous = static_cast<float>(p->MZ);
    }
    for (PeakList& segment : segments)
        GroupIsotopes(queue, segment, minZ, maxZ);
    for (IsotopeCluster& c : queue) {
        c.RecalculateChargeCount();
        c.FillZForAllPeaks();
    }
}

// Pass after pass over what the previous one left: each computes its
// tolerance and charge limit from its own first peak, within the previous
// pass's limit.
void IsotopeGrouper::GroupIsotopes(ClusterQueue& queue, PeakList& peaks, int minChargeCount,
                                   int maxChargeCount) const {
    int limit = maxChargeCount;
    while (!peaks.empty()) {
        const float mzError = LocationError(peaks.front()->MZ);
        int maxZ = limit;
        if (limit > 1)
            maxZ = std::min(DetermineMaxZ(mzError, peaks), limit);
        if (!GroupIsotopes(queue, peaks, mzError, minChargeCount, maxZ, limit == 1 ? 1 : 0))
            return;
        limit = maxZ;
    }
}

bool IsotopeGrouper::GroupIsotopes(ClusterQueue& queue, PeakList& peaks, float mzError, int minZ,
                                   int maxZ, int chargeCount) const {
    if (peaks.empty())
        return false;
    if (peaks.size() == 1) {
        queue.emplace_back(peaks.front(), chargeCount);
        return false;
    }
    const ClusterList bests = GetDecoupledClusters(peaks, mzError, minZ, maxZ);
    const bool found = std::any_of(bests.begin(), bests.end(),
                                   [](const ClusterPtr& c) { return c->PeakCount() > 0; });
    if (!found) {
        for (Peak* p : peaks)
            queue.emplace_back(p, chargeCount);
        return false;
    }
    for (const ClusterPtr& c : bests)
        if (c->PeakCount() > 0)
            queue.push_back(*c);
    DoDeletion(peaks, bests);
    return !peaks.empty();
}

int IsotopeGrouper::MaxChargeCountFromMaxMass(double mz) {
    return cutToInt(MaxMass / (mz - ProtonMass));
}

int IsotopeGrouper::DetermineMaxZ(float, const PeakList& peaks) const {
    const double mz = peaks.front()->MZ;
    const int m = MaxChargeCountFromMaxMass(mz);
    return m >= 5 && mz < EnoughMZToCarryHighCharge ? 4 : m;
}

IsotopeGrouper::ClusterList IsotopeGrouper::GetDecoupledClusters(const PeakList& peaks,
                                                                 float mzError, int minZ,
                                                                 int maxZ) const {
    const std::vector<Peak*> sorted(peaks.begin(), peaks.end());
    std::vector<FirstFollower> followers;
    const int top = FindFirstQualifiedFollowers(sorted, mzError, minZ, maxZ,
                                                m_isotopeCharacteristics, followers);
    ClusterList result;
    for (int z = top; z >= minZ && z >= 1; --z) {
        std::vector<ClusterPtr> found = FindUncoupledClustersForZ(sorted, z, mzError, followers);
        std::erase_if(found, [](const ClusterPtr& c) { return c->PeakCount() == 0; });
        if (!found.empty())
            CollectWinningClusters(result, found);
    }
    return result;
}

int IsotopeGrouper::FindFirstQualifiedFollowers(const std::vector<Peak*>& peaks, float mzError,
                                                int minZ, int maxZ,
                                                IsotopeCharacteristics characteristics,
                                                std::vector<FirstFollower>& followers) const {
    const int n = static_cast<int>(peaks.size());
    followers.assign(peaks.size(), FirstFollower{});
    if (n < 2)
        return 0;
    const bool halogens = halogenModel(characteristics);
    int currentMaxZ = 0;
    for (int i = 0; i + 1 < n; ++i) {
        const double mz0 = peaks[i]->MZ;
        const float h0 = static_cast<float>(peaks[i]->Height);
        for (int j = i + 1; j < n; ++j) {
            const double dist = peaks[j]->MZ - mz0;
            if (!(dist > 0.0)) // a zero distance counts as a charge below the minimum
                break;
            const int z = cutToInt(Delta / dist + 0.5);
            if (z < minZ)
                break; // farther peaks give smaller charges
            if (z > maxZ)
                continue;
            const double error = dist - Delta / z;
            bool accepted = false;
            bool qualified = true;
            if (std::fabs(error) <= mzError) {
                if (halogens || mz0 * z <= A2DominatingMass(characteristics) ||
                    static_cast<float>(peaks[j]->Height) / h0 >= kStrongFollowerRatio) {
                    accepted = true;
                } else if (z <= currentMaxZ && i > 0) {
                    // A weak follower counts when a peak sits at the A-1 position.
                    const double target = mz0 - Delta / z;
                    int k = i - 1;
                    while (k >= 0 && peaks[k]->MZ > target + mzError)
                        --k;
                    accepted = k >= 0 && peaks[k]->MZ >= target - mzError;
                    qualified = false;
                }
            } else if (halogens && i >= 1) {
                // j may be the chlorine or bromine A+2 peak of an earlier peak.
                const double target = peaks[j]->MZ - ClDelta / z;
                for (int k = i - 1; k >= 0 && !accepted; --k) {
                    if (peaks[k]->MZ < target - mzError)
                        break;
                    if (peaks[k]->MZ > target + mzError)
                        continue;
                    accepted = followers[static_cast<size_t>(k)].ChargeCount >= z;
                }
            }
            if (accepted) {
                followers[static_cast<size_t>(i)] = {static_cast<int16_t>(j),
                                                     static_cast<uint8_t>(z), qualified};
                currentMaxZ = std::max(currentMaxZ, z);
                break;
            }
        }
    }
    if (currentMaxZ > MinZForRegulation - 1)
        RegulateClusterZ(MinZForRegulation, followers, peaks);
    return currentMaxZ;
}

void IsotopeGrouper::RegulateClusterZ(int minZForRegulation, std::vector<FirstFollower>& followers,
                                      const std::vector<Peak*>& peaks) {
    const int n = static_cast<int>(followers.size());
    if (followers.size() != peaks.size() || n < 3)
        return;
    const auto charge = [&](int i) { return int{followers[static_cast<size_t>(i)].ChargeCount}; };
    struct Run {
        int first, last, lo, hi;
    };
    std::vector<Run> runs;
    int start = 0;
    int lo = charge(0);
    int hi = lo;
    for (int i = 1; i <= n - 2; ++i) {
        const int z = charge(i);
        if (z >= minZForRegulation && z >= hi - 2 && z <= lo + 2 && hi - lo <= 2) {
            lo = std::min(lo, z);
            hi = std::max(hi, z);
            continue;
        }
        if ((i - 1) - start >= MinClusterLength && hi > lo)
            runs.push_back({start, i - 1, lo, hi});
        start = i;
        lo = hi = z;
    }
    for (const Run& run : runs) {
        int target = 0;
        if (run.hi - run.lo == 2) {
            target = run.lo + 1;
        } else {
            int atLow = 0;
            for (int i = run.first; i <= run.last; ++i)
                atLow += charge(i) == run.lo ? 1 : 0;
            const double portion = static_cast<double>(atLow) / (run.last - run.first + 1);
            if (portion >= 1.0 - PortionTolerance)
                target = run.lo;
            else if (portion <= PortionTolerance)
                target = run.hi;
        }
        if (target == 0)
            continue;
        for (int i = run.first; i <= run.last; ++i) {
            FirstFollower& f = followers[static_cast<size_t>(i)];
            if (f.ChargeCount == target || f.PeakIndex >= n)
                continue;
            const double zEst = Delta / (peaks[static_cast<size_t>(f.PeakIndex)]->MZ -
                                         peaks[static_cast<size_t>(i)]->MZ);
            if (std::fabs(target - zEst) <= Tolerance)
                f.ChargeCount = static_cast<uint8_t>(target);
        }
    }
}

std::vector<IsotopeGrouper::ClusterPtr>
IsotopeGrouper::FindUncoupledClustersForZ(const std::vector<Peak*>& peaks, int z, float mzError,
                                          const std::vector<FirstFollower>& followers) const {
    std::vector<ClusterPtr> result;
    const int n = static_cast<int>(peaks.size());
    std::vector<char> used(peaks.size(), 0);
    const IsotopeCharacteristics model = m_isotopeCharacteristics;
    const float maxTruncationError = 3.0f * m_globalMinHeight;
    for (int s = 0; s + 1 < n; ++s) {
        const FirstFollower& start = followers[static_cast<size_t>(s)];
        if (used[static_cast<size_t>(s)] || start.ChargeCount < z ||
            (start.ChargeCount == z && !start.QualifiedAsStarter))
            continue;
        const Peak& first = *peaks[static_cast<size_t>(s)];
        auto c = std::make_unique<IsotopeCluster>(peaks[static_cast<size_t>(s)], z);
        const float mass = static_cast<float>(z * first.MZ);
        const float span = static_cast<float>(z * (peaks.back()->MZ - first.MZ + mzError));
        int minCarbonCount = 0;
        int maxCarbonCount = 0;
        EstimateCarbonContent(mass, span, model, minCarbonCount, maxCarbonCount);
        const int maxBromineCount =
            halogenModel(model) && n - s > 2 ? EstimateMaxBromineCount(mass, span) : 0;

        int next = start.PeakIndex;
        if (start.ChargeCount > z) {
            // Its follower was found for a higher charge and lies too close.
            const double limit =
                std::min(first.MZ + Delta / (z + 0.5), first.MZ + Delta / z - mzError);
            while (next < n && peaks[static_cast<size_t>(next)]->MZ < limit)
                ++next;
            if (next >= n || peaks[static_cast<size_t>(next)]->MZ > first.MZ + Delta / (z - 0.5))
                continue;
        }
        int missingLeadingPeakCount = 0;
        std::vector<int> usedPeaks; // the start is not among them
        while (next < n) {
            const Peak& candidate = *peaks[static_cast<size_t>(next)];
            if (mass > 5000.0f && c->PeakCount() == 1 && first.Height > candidate.Height)
                break;
            const PeakInClusterStatus status =
                PeakBelongsToCluster(*c, candidate, model, mzError, maxCarbonCount, minCarbonCount,
                                     maxBromineCount, maxTruncationError, missingLeadingPeakCount);
            if (status == TooFar)
                break;
            if (status == TooClose) {
                ++next;
                continue;
            }
            c->Add(peaks[static_cast<size_t>(next)]);
            usedPeaks.push_back(next);
            const FirstFollower& f = followers[static_cast<size_t>(next)];
            if (f.PeakIndex >= n)
                break;
            const bool tooClose =
                f.ChargeCount > z &&
                candidate.MZ + Delta / z - mzError > peaks[static_cast<size_t>(f.PeakIndex)]->MZ;
            next = f.PeakIndex + (tooClose ? 1 : 0);
        }
        ExtractFirstCluster(*c, usedPeaks);

        const int count = c->PeakCount();
        if (count == 1 || (count == 2 && (z * peaks.front()->MZ > HighMass || z >= HighCharge)) ||
            (count == 3 && z >= VeryHighCharge))
            continue;
        for (int u : usedPeaks)
            used[static_cast<size_t>(u)] = 1;
        if (!result.empty() && ClustersCoupled(*c, *result.back())) {
            if (&FindMoreSignificantCluster(*result.back(), *c, z) == c.get())
                result.back() = std::move(c);
        } else {
            result.push_back(std::move(c));
        }
    }
    return result;
}

void IsotopeGrouper::ExtractFirstCluster(IsotopeCluster& cluster,
                                         std::vector<int>& usedPeaks) const {
    const int k = FindSecondCluster(cluster);
    if (k <= 0)
        return;
    cluster.KeepPeaks(k);
    // The queue does not hold the start: the peak at the cut stays used.
    if (usedPeaks.size() > static_cast<size_t>(k))
        usedPeaks.resize(static_cast<size_t>(k));
}

void IsotopeGrouper::CollectWinningClusters(ClusterList& clusters,
                                            std::vector<ClusterPtr>& newFounds) const {
    std::stable_sort(
        newFounds.begin(), newFounds.end(),
        [](const ClusterPtr& a, const ClusterPtr& b) { return firstPeakMZLess(*a, *b); });
    double maxSpan = 0.0;
    double window = 0.0; // grows only within one call
    auto start = clusters.begin();
    for (ClusterPtr& found : newFounds) {
        const IsotopeCluster& n = *found;
        const double g = n.FirstPeak()->MZ;
        const double span = n.LastPeak()->MZ - g;
        if (span > maxSpan) {
            maxSpan = span;
            window = 2.0 * maxSpan;
        }
        while (start != clusters.end() && g - window > (*start)->FirstPeak()->MZ)
            ++start;
        // The walk goes on after n has lost: it may still remove weaker
        // coupled clusters before it is released itself.
        bool best = true;
        auto cur = start;
        while (cur != clusters.end() && g + window >= (*cur)->FirstPeak()->MZ) {
            if (!ClustersCoupled(**cur, n)) {
                ++cur;
            } else if (&BetterOfTwo(**cur, n) == cur->get()) {
                best = false;
                ++cur;
            } else {
                const bool wasStart = cur == start;
                cur = clusters.erase(cur);
                if (wasStart)
                    start = cur;
            }
        }
        if (!best)
            continue; // released with newFounds
        const auto at = clusters.insert(start, std::move(found));
        if (start == clusters.end() || g <= (*start)->FirstPeak()->MZ)
            start = at;
        sortList(at, cur);
    }
}

bool IsotopeGrouper::ClustersCoupled(const IsotopeCluster& c1, const IsotopeCluster& c2) {
    if (c1.PeakCount() == 0 || c2.PeakCount() == 0)
        return false;
    if (c2.FirstPeak()->MZ - c1.LastPeak()->MZ > Small ||
        c1.FirstPeak()->MZ - c2.LastPeak()->MZ > Small)
        return false;
    int i = 0;
    int j = 0;
    while (i < c1.PeakCount() && j < c2.PeakCount()) {
        const double a = c1.GetPeak(i)->MZ;
        const double b = c2.GetPeak(j)->MZ;
        if (std::fabs(a - b) <= Small)
            return true;
        if (a < b)
            ++i;
        else
            ++j;
    }
    return false;
}

const IsotopeCluster& IsotopeGrouper::FindMoreSignificantCluster(const IsotopeCluster& c1,
                                                                 const IsotopeCluster& c2,
                                                                 int z) const {
    if (c1.PeakCount() == 0)
        return c2;
    if (c2.PeakCount() == 0)
        return c1;
    const IsotopeCharacteristics model = m_isotopeCharacteristics;
    if (model == Averagine || model == Glycan) {
        const bool first = ModelAllowsMass(model, z * c1.FirstPeak()->MZ);
        const bool second = ModelAllowsMass(model, z * c2.FirstPeak()->MZ);
        if (first != second)
            return first ? c1 : c2;
    }
    if (c1.PeakCount() != c2.PeakCount())
        return c1.PeakCount() > c2.PeakCount() ? c1 : c2;
    return c1.SumHeights() >= c2.SumHeights() ? c1 : c2;
}

bool IsotopeGrouper::C2IsBetterThanC1(const IsotopeCluster& c1, const IsotopeCluster& c2) {
    if (c1.PeakCount() == 0)
        return c2.PeakCount() != 0;
    if (c2.PeakCount() == 0)
        return false;
    if (c1.PeakCount() != c2.PeakCount())
        return c2.PeakCount() > c1.PeakCount();
    return c2.SumHeights() >= c1.SumHeights();
}

const IsotopeCluster& IsotopeGrouper::BetterOfTwo(const IsotopeCluster& c1,
                                                  const IsotopeCluster& c2) {
    return C2IsBetterThanC1(c1, c2) ? c2 : c1;
}

void IsotopeGrouper::DoDeletion(PeakList& peaks, const ClusterList& taken) {
    std::unordered_set<const Peak*> members;
    for (const ClusterPtr& c : taken)
        for (int i = 0; i < c->PeakCount(); ++i)
            members.insert(c->GetPeak(i));
    peaks.remove_if([&](const Peak* p) { return members.count(p) != 0; });
}

void IsotopeGrouper::sortList(ClusterList::iterator first, ClusterList::iterator last) {
    std::vector<ClusterPtr> stretch;
    for (auto it = first; it != last; ++it)
        stretch.push_back(std::move(*it));
    std::stable_sort(stretch.begin(), stretch.end(), [](const ClusterPtr& a, const ClusterPtr& b) {
        return firstPeakMZLess(*a, *b);
    });
    auto it = first;
    for (ClusterPtr& c : stretch)
        *it++ = std::move(c);
}
