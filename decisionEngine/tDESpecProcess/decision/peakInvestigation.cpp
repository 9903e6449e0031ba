// peakInvestigation and the choice of precursors. The candidate and
// selection tables keep the 8192 best-ranked records when more qualify (a
// survey can give 32000 clusters), and every sort is stable: equal ranks keep
// the order in which the records came, so a survey's choice is reproducible.
#include "decision/peakInvestigation.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "decision/ddeCycleAssembly.h"
#include "decision/ddeLists.h"
#include "decision/ddeState.h"
#include "decision/massTime.h"
#include "isotopes/doIsotopeGrouper.h"
#include "isotopes/isotopeGrouper.h"
#include "parameterBlock.h"
#include "runtime/deTiming.h"
#include "runtime/deTrace.h"

namespace {

constexpr int kLeastExclusionCount = 1;
constexpr int kMostExclusionCount = 100;
constexpr double kLongestExclusionSeconds = 3600.0;
constexpr double kLeastWindowPpm = 5.0;
constexpr double kMostWindowPpm = 10000.0;
constexpr double kDefaultWindowPpm = 100.0;
constexpr int kUnknownChargeSlot = 5; // preferred-charge code of an unknown charge
constexpr int kHighestChargeSlot = 4; // "4 and above"
constexpr double kChargeWeights[] = {5e8, 4e8, 3e8, 2e8, 1e8};
constexpr int kRankWithoutPurity = 2; // dReserved element: 1.0 ranks without purity
constexpr int kTracedCandidates = 10;
constexpr int32_t kOpenEndTime = 99999990; // tenths of a second

// The best-ranked `capacity` of the records offered, kept in a fixed table:
// while there is room every record is kept; after that one better than the
// worst kept takes its slot. Of equal ranks the earlier record is the better.
template <class Record>
class BestRanked {
  public:
    explicit BestRanked(int capacity)
        : keys_(static_cast<size_t>(capacity)), keysScratch_(static_cast<size_t>(capacity)),
          scratch_(static_cast<size_t>(capacity)), capacity_(capacity) {
        heap_.reserve(static_cast<size_t>(capacity));
        order_.reserve(static_cast<size_t>(capacity));
    }
    void reset(Record* table) {
        table_ = table;
        heap_.clear();
        offered_ = 0;
    }
    void offer(const Record& record, double rank) {
        const Key key{std::isnan(rank) ? -INFINITY : rank, offered_++};
        int slot;
        if (size() < capacity_) {
            slot = size();
            heap_.push_back(slot);
        } else {
            slot = heap_.front(); // the worst kept
            if (!better(key, keys_[static_cast<size_t>(slot)]))
                return;
            std::pop_heap(heap_.begin(), heap_.end(), heapOrder());
        }
        table_[slot] = record;
        keys_[static_cast<size_t>(slot)] = key;
        std::push_heap(heap_.begin(), heap_.end(), heapOrder());
    }
    // True when the records go to `table`.
    bool fills(const Record* table) const { return table_ == table; }
    int size() const { return static_cast<int>(heap_.size()); }
    int offered() const { return offered_; }
    // The kept records best first, in place.
    void sortBest() {
        order_.resize(heap_.size());
        std::iota(order_.begin(), order_.end(), 0);
        std::sort(order_.begin(), order_.end(), [this](int a, int b) {
            return better(keys_[static_cast<size_t>(a)], keys_[static_cast<size_t>(b)]);
        });
        for (size_t i = 0; i < order_.size(); ++i)
            scratch_[i] = table_[order_[i]];
        std::copy(scratch_.begin(), scratch_.begin() + static_cast<long>(order_.size()), table_);
        for (size_t i = 0; i < order_.size(); ++i) {
            keysScratch_[i] = keys_[static_cast<size_t>(order_[i])];
            heap_[i] = static_cast<int>(i);
        }
        std::copy(keysScratch_.begin(), keysScratch_.begin() + static_cast<long>(order_.size()),
                  keys_.begin());
        std::make_heap(heap_.begin(), heap_.end(), heapOrder());
    }

  private:
    struct Key {
        double rank;
        int sequence;
    };
    static bool better(const Key& a, const Key& b) {
        return a.rank > b.rank || (a.rank == b.rank && a.sequence < b.sequence);
    }
    // The heap's top is its worst record.
    auto heapOrder() const {
        return [this](int a, int b) {
            return better(keys_[static_cast<size_t>(a)], keys_[static_cast<size_t>(b)]);
        };
    }
    std::vector<Key> keys_;
    std::vector<Key> keysScratch_;
    std::vector<Record> scratch_;
    std::vector<int> heap_;
    std::vector<int> order_;
    Record* table_ = nullptr;
    int capacity_;
    int offered_ = 0;
};

BestRanked<s_PeakInclusion>& preferredMatches() {
    static BestRanked<s_PeakInclusion> list(kMaxSelected);
    return list;
}

BestRanked<s_Peaks>& automaticCandidates() {
    static BestRanked<s_Peaks> list(kMaxCandidates);
    return list;
}

float g_cycleStart = 0.0f;
bool g_cycleStarted = false;

// MaxNumPrecursors as the selection uses it: 0 (nothing selected) to 8191.
int maxPrecursors() {
    return std::clamp(pg_DDESetup->MaxNumPrecursors, 0, kMaxCyclePrecursors);
}

int chargeSlot(int charge) {
    if (charge <= 0)
        return kUnknownChargeSlot;
    return std::min(charge, kHighestChargeSlot);
}

// Preferred charge k (0 to 4) of the setup.
int preferredCharge(const s_ExpSpecifier& s, int k) {
    const int32_t charges[] = {s.iFirstPreferredCharge, s.iSecondPreferredCharge,
                               s.iThirdPreferredCharge, s.iForthPreferredCharge, s.lReserved01};
    return charges[k];
}

double ppmWindowOfSetup() {
    const double window = pg_PeakFinderSetup->dReserved01;
    if (window >= kLeastWindowPpm && window <= kMostWindowPpm) {
        deTrace("Default window size = %f ppm\n", window);
        return window;
    }
    deTrace("ERROR: Invalid window size (= %f ppm). Window size reset to 100 ppm\n", window);
    return kDefaultWindowPpm;
}

// One transient's duration in seconds, from the survey's block.
double transientDuration(const uint32_t* block, const char* prefix) {
    const double mode = blockFloat(block, e_acquisitionSpeed);
    const double points = blockFloat(block, e_numberOfPoints);
    const double holdOff = blockFloat(block, kHoldOffWord);
    deTrace("%sAcqMode %f numberOfPoints %f CorvaneAcqHoldOff %f\n", prefix, mode, points, holdOff);
    return mode > 0.0 ? points / (mode * 1e9) + holdOff / 1e9 : points / 1e9;
}

// The survey's engine time becomes the cycle time before anything is
// selected: a precursor excluded in this cycle is stamped with it, so that
// it stays excluded for the whole exclusion time from this survey on (also
// in the first cycle after a setup and after a pause).
void ageOrEmptyActiveList(float now) {
    g_current_cycle_time = now;
    if (g_icyclic == 1)
        updateActiveExclusionList(g_numElementsActiveExclusion, now);
    else
        clearActiveExclusionList();
}

void pauseSelection() {
    g_DDE_STATUS = DDE_PAUSE;
}

void planned() {
    g_DDEControlFlag = kCycleWaiting;
    g_processState = kProcessPlanned;
}

void waitForNextSurvey(const char* message) {
    g_processState = kProcessIdle;
    g_DDE_STATUS = DDE_CONTINUE;
    g_icyclic = 1;
    deTrace("%s", message);
}

s_PeakInclusion automaticRecord(const s_Peaks& c) {
    s_PeakInclusion r{};
    r.peakCenter = c.monoPeakCenter;
    r.centerMass = c.centerMass;
    r.iCharge = c.iCharge;
    r.attribute = static_cast<uint32_t>(c.iCharge);
    r.fragmenter = -1.0;
    r.collisionEnergy = -1.0; // energies from the collision-energy table
    r.starttime = 0;
    r.endtime = kOpenEndTime;
    r.lReserved01 = -1; // the experiment's isolation width
    r.lReserved02 = 0;  // transients computed
    r.dReserved01 = c.monoPeakHeight;
    r.dReserved02 = c.monoPeakTime;
    return r;
}

void tracePreferred(const char* title, const s_PeakInclusion* list, int n) {
    deTrace(title, n);
    for (int i = 0; i < n; ++i)
        deTrace("    Mass = %f  A = %f  Z = %d\n", list[i].peakCenter, list[i].dReserved01,
                list[i].iCharge);
}

void traceCandidates(const s_Peaks* list, int n) {
    for (int i = 0; i < n; ++i)
        deTrace("    Mass = %f  A = %f  Z = %d\n", list[i].monoPeakCenter, list[i].monoPeakHeight,
                list[i].iCharge);
}

int automaticMsMs(const uint32_t* block, float timeStamp, float now, double ppm, double duration) {
    const int inclusions = std::clamp(pg_DDESetup->InclusionElements, 0, kMaxInclusionEntries);
    const int exclusions = std::clamp(pg_DDESetup->ExclusionElements, 0, kMaxExclusionEntries);
    resetInclusionList();
    updateIRMCoefficients();
    calculatePeakMZ();
    const int grouped = DoIsotopeGrouper();
    if (maxPrecursors() == 0) {
        pauseSelection();
        return 0;
    }
    if (grouped < 0) {
        g_numIsotopicClusters = 0;
        deTrace("ERROR: Isotopic grouper error = %d\n", grouped);
        deTraceIsotopes("ERROR: Isotopic grouper error = %d\n", grouped);
        deTrace("Nothing here to do. Put Sabrelle back into DDE_PAUSE mode\n");
        pauseSelection();
        return 0;
    }
    seatMonoisotopicPeaks();
    setStaticExclusionCount(exclusions);
    ageOrEmptyActiveList(now);
    int count = inclusions;
    markTime("begin createNewInclusionList");
    createNewInclusionList(&count, ppm, 0, 0, 0, timeStamp);
    markTime("end createNewInclusionList");
    markTime("begin createDDECycleAtom");
    const int points = count > 0 ? createDDECycleAtom(count, ppm, exclusionCount(), timeStamp,
                                                      DDE_AUTOMSMSCYCLE, duration, block)
                                 : 0;
    markTime("end createDDECycleAtom");
    if (points > 0)
        planned();
    else if (count > 0)
        waitForNextSurvey("MESSAGE: In level 2, no ions to investigate in Auto MS/MS mode.\n\n");
    else
        waitForNextSurvey("MESSAGE: In level 1, no ions to investigate in Auto MS/MS mode.\n\n");
    return 0;
}

// 500 and 3000: the inclusion list as it was set up, in cycle mode 3 or 1.
int inclusionListCycle(const uint32_t* block, float timeStamp, float now, double ppm,
                       double duration, bool highLow) {
    const int inclusions = std::clamp(pg_DDESetup->InclusionElements, 0, kMaxInclusionEntries);
    resetInclusionList();
    updateIRMCoefficients();
    calculatePeakMZ();
    g_numpeaks = 0;
    g_numIsotopicClusters = 0;
    if (!highLow)
        deTrace(">>>>>> exclusion_counter = %d  exclusion_timer = %f\n", exclusionCount(),
                static_cast<double>(exclusionTime()));
    ageOrEmptyActiveList(now);
    const int needed = highLow ? 2 : 1;
    const bool usable = inclusions >= needed && pg_PeakInclusion[0].peakCenter != 0.0;
    if (!highLow)
        deTrace("exclusion_counter %d\n", exclusionCount());
    const int points =
        usable ? createDDECycleAtom(inclusions, ppm, exclusionCount(), timeStamp,
                                    highLow ? DDE_HIGHLOWCOLLISIONCYCLE : DDE_TARGETEDMSMSCYCLE,
                                    duration, block)
               : 0;
    if (!usable || (highLow && points < 2)) {
        deTrace("Nothing here to do. Put Sabrelle back into DDE_PAUSE mode\n");
        pauseSelection();
    } else if (points == 0) {
        waitForNextSurvey("MESSAGE: No ions to investigate in targeted MS/MS mode.\n\n");
    } else {
        planned();
    }
    return 0;
}

} // namespace

void calculatePeakMZ() {
    for (int k = 0; k < g_numpeaks; ++k) {
        s_PeakLoc& row = pg_PeakLoc[k];
        row.mzApprox = time2mass(row.peakCenter);
        row.mzAccurate = row.mzApprox;
    }
}

void updateIRMCoefficients() {
    if (!(g_ANew > 0.0))
        return;
    deTrace("IRM: updated coefficients A and T0 (Delta-A = %f, Delta-T0 = %f)\n", g_ANew - g_A,
            g_T0New - g_T0);
    g_A = g_ANew;
    g_T0 = g_T0New;
}

int seatMonoisotopicPeaks() {
    int takenOut = 0;
    const int clusters = std::min(g_numIsotopicClusters, kMaxIsotopeClusters);
    for (int k = 0; k < clusters; ++k) {
        s_IsotopeCluster& c = pg_IsotopeClusters[k];
        int lead = 0;
        while (lead + 1 < c.numPeaksInCluster) {
            const s_PeakLoc& first = pg_PeakLoc[c.pPeakIndex[lead]];
            const s_PeakLoc& next = pg_PeakLoc[c.pPeakIndex[lead + 1]];
            const double mass = std::max(c.iCharge, 1) * first.mzAccurate;
            if (!(next.peakHeight > first.peakHeight) ||
                IsotopeGrouper::A1WithinCarbonCeiling(static_cast<float>(mass),
                                                      static_cast<float>(first.peakHeight),
                                                      static_cast<float>(next.peakHeight)))
                break;
            deTraceIsotopes(
                "IG: %.4f (height %.0f) is no monoisotopic peak of %.4f (height %.0f)\n",
                first.mzAccurate, first.peakHeight, next.mzAccurate, next.peakHeight);
            if (g_numIsotopicClusters < kMaxIsotopeClusters) {
                s_IsotopeCluster& alone = pg_IsotopeClusters[g_numIsotopicClusters++];
                alone.numPeaksInCluster = 1;
                alone.pPeakIndex[0] = c.pPeakIndex[lead];
                alone.iCharge = 0;
            }
            ++lead;
        }
        if (lead == 0)
            continue;
        takenOut += lead;
        c.numPeaksInCluster -= lead;
        std::copy(c.pPeakIndex + lead, c.pPeakIndex + lead + c.numPeaksInCluster, c.pPeakIndex);
        if (c.numPeaksInCluster == 1)
            c.iCharge = 0;
    }
    return takenOut;
}

double getMS1Threshold() {
    double base = 0.0;
    for (int k = 0; k < g_numpeaks; ++k)
        base = std::max(base, pg_PeakLoc[k].peakHeight);
    const double relative = base * g_precursorThresholdPct / 100.0;
    const double threshold = std::max({g_precursorThresholdAbs, relative, g_abundMin});
    deTrace("Precursor threshold: final=%.1f, abs=%.1f, rel=%f%%, relActual=%.1f, ramp=%.1f\n",
            threshold, g_precursorThresholdAbs, g_precursorThresholdPct, relative, g_abundMin);
    return threshold;
}

void getAbundanceWeightedValues(int cluster, double* centre, double* apexMz, double* apexHeight) {
    const s_IsotopeCluster& c = pg_IsotopeClusters[cluster];
    double total = 0.0;
    double weighted = 0.0;
    *apexHeight = -INFINITY;
    *apexMz = 0.0;
    for (int i = 0; i < c.numPeaksInCluster; ++i) {
        const s_PeakLoc& p = pg_PeakLoc[c.pPeakIndex[i]];
        total += p.peakHeight;
        weighted += p.peakHeight * p.mzAccurate;
        if (p.peakHeight > *apexHeight) {
            *apexHeight = p.peakHeight;
            *apexMz = p.mzAccurate;
        }
    }
    *centre = total != 0.0 ? weighted / total : pg_PeakLoc[c.pPeakIndex[0]].mzAccurate;
}

double purityOfMonoPeak(int cluster, double mz) {
    const s_ExpSpecifier& spec = *pg_ExpSpecifier;
    const int code = spec.isolationWidth;
    // A code outside 1 to 3 takes the medium width, as the window position does.
    const double width = code == 1   ? spec.narrowIsoWindowWidth
                         : code == 3 ? spec.wideIsoWindowWidth
                                     : spec.mediumIsoWindowWidth;
    const double from = mass2time(mz - width / 2.0);
    const double to = mass2time(mz + width / 2.0);
    const auto inside = [&](int row) {
        const double t = pg_PeakLoc[row].peakCenter;
        return t >= from && t <= to;
    };
    const s_IsotopeCluster& c = pg_IsotopeClusters[cluster];
    const int mono = c.pPeakIndex[0];
    double all = 0.0;
    for (int r = mono; r >= 0 && pg_PeakLoc[r].peakCenter >= from; --r)
        all += inside(r) ? pg_PeakLoc[r].peakHeight : 0.0;
    for (int r = mono + 1; r < g_numpeaks && pg_PeakLoc[r].peakCenter <= to; ++r)
        all += inside(r) ? pg_PeakLoc[r].peakHeight : 0.0;
    double own = 0.0;
    for (int i = 0; i < c.numPeaksInCluster; ++i)
        own += inside(c.pPeakIndex[i]) ? pg_PeakLoc[c.pPeakIndex[i]].peakHeight : 0.0;
    if (own == 0.0)
        return 0.0;
    return own / (own + g_purityStringency * (all - own));
}

bool IsChargeStateConsidered(int charge) {
    const s_ExpSpecifier& spec = *pg_ExpSpecifier;
    static bool traced = false;
    if (!traced) {
        deTrace("IsChargeStateConsidered: Z=%d 1st=%d 2nd=%d 3rd=%d 4th=%d 5th=%ld\n", charge,
                spec.iFirstPreferredCharge, spec.iSecondPreferredCharge, spec.iThirdPreferredCharge,
                spec.iForthPreferredCharge, static_cast<long>(spec.lReserved01));
        traced = true;
    }
    const int slot = chargeSlot(charge);
    for (int k = 0; k < 5; ++k)
        if (preferredCharge(spec, k) == slot)
            return true;
    return false;
}

double fWeight(int charge) {
    const s_ExpSpecifier& spec = *pg_ExpSpecifier;
    if (spec.iChargePreference == 0)
        return 0.0;
    const int slot = chargeSlot(charge);
    for (int k = 0; k < 5; ++k)
        if (preferredCharge(spec, k) == slot)
            return kChargeWeights[k];
    return 0.0;
}

void startSelectionLists() {
    preferredMatches().reset(pg_selectedPreferredPeaks);
    automaticCandidates().reset(pg_selectedCompoundPeaks);
}

void selectPreferred(const s_PeakInclusion& match) {
    if (!preferredMatches().fills(pg_selectedPreferredPeaks))
        startSelectionLists(); // matched outside a selection
    const double rank = match.dReserved01 == 0.0 ? 0.0 : fWeight(match.iCharge) + match.dReserved01;
    preferredMatches().offer(match, rank);
}

int createNewInclusionList(int* count, double ppmWindow, int, int, int, float retentionTime) {
    int inclusions = std::clamp(*count, 0, kMaxInclusionEntries);
    if (inclusions == 0 || pg_PeakInclusion[0].peakCenter == 0.0) {
        deTrace("Message: No preferred peaks to consider. Inclusion list was empty.\n");
        inclusions = 0;
    }
    const int most = maxPrecursors();
    const double threshold = getMS1Threshold();
    std::fill(pg_selectedPreferredPeaks, pg_selectedPreferredPeaks + most, s_PeakInclusion{});
    deTrace("nPreferredPeaks %d DirectedMSMS %d\n", inclusions, g_DirectedMSMS);
    const bool directed = g_DirectedMSMS != 0;
    *count = 0;
    if (directed && inclusions == 0)
        return 0;

    BestRanked<s_PeakInclusion>& preferred = preferredMatches();
    BestRanked<s_Peaks>& candidates = automaticCandidates();
    startSelectionLists();
    noteInclusionListChanged();
    const bool withoutPurity = pg_DE_ExtraParms->dReserved[kRankWithoutPurity] == 1.0;
    int matched = 0;
    const int clusters = std::min(g_numIsotopicClusters, kMaxIsotopeClusters);
    for (int k = 0; k < clusters; ++k) {
        const s_IsotopeCluster& c = pg_IsotopeClusters[k];
        if (c.numPeaksInCluster < 1)
            continue;
        const s_PeakLoc& mono = pg_PeakLoc[c.pPeakIndex[0]];
        const double mz = mono.mzAccurate;
        double centre = 0.0;
        double apexMz = 0.0;
        double apexHeight = 0.0;
        getAbundanceWeightedValues(k, &centre, &apexMz, &apexHeight);
        if (!directed && inclusions > 0 &&
            isPeakPreferred(k, inclusions, &matched, retentionTime, ppmWindow, apexHeight))
            continue;
        if (!IsNotStaticExcluded(mz, ppmWindow, retentionTime) ||
            !IsChargeStateConsidered(c.iCharge) || !(apexHeight >= threshold))
            continue;
        const double purity = purityOfMonoPeak(k, mz);
        if (!(purity >= g_purityCutoff))
            continue;
        if (directed) {
            isPeakPreferred(k, inclusions, &matched, retentionTime, ppmWindow, apexHeight);
            continue; // automatic candidates are not taken in directed mode
        }
        const s_Peaks candidate{
            mono.peakHeight, mz, mono.peakCenter, purity, apexHeight, apexMz, centre, 0.0, 0.0,
            c.iCharge};
        candidates.offer(candidate,
                         fWeight(c.iCharge) + mono.peakHeight * (withoutPurity ? 1.0 : purity));
    }
    if (matched == 0 && candidates.offered() == 0)
        return 0;

    tracePreferred("List of %d Qualified Preferred Peaks (in user order):\n",
                   pg_selectedPreferredPeaks, preferred.size());
    preferred.sortBest();
    tracePreferred("Sorted List of %d Qualified Preferred Peaks (in abundance order):\n",
                   pg_selectedPreferredPeaks, preferred.size());
    const int taken = std::min(preferred.size(), most);
    int added = 0;
    if (taken < most && !directed && candidates.offered() > 0) {
        const int shown = std::min(candidates.size(), kTracedCandidates);
        deTrace("Unsorted List of Qualified Auto Peaks (10 topmost candidates of %d) CP %d:\n",
                candidates.offered(), matched);
        traceCandidates(pg_selectedCompoundPeaks, shown);
        candidates.sortBest();
        deTrace("Sorted List of Qualified Auto Peaks  (%d topmost candidates of %d):\n", shown,
                candidates.offered());
        traceCandidates(pg_selectedCompoundPeaks, shown);
        deTrace("Sorted List of Added Qualified Auto Peaks:\n");
        for (int i = 0; i < candidates.size() && added < most - taken; ++i) {
            const s_Peaks& c = pg_selectedCompoundPeaks[i];
            const ExclusionRecord record =
                lookUpDynamicExclusion(c.monoPeakCenter, c.iCharge, retentionTime);
            if (record.excluded())
                continue;
            record.countMSMS(retentionTime);
            pg_selectedPreferredPeaks[taken + added++] = automaticRecord(c);
            deTrace("    Mass = %f A = %f t= %f Z = %d\n", c.monoPeakCenter, c.monoPeakHeight,
                    c.monoPeakTime, c.iCharge);
        }
    }
    *count = taken + added;
    std::copy(pg_selectedPreferredPeaks, pg_selectedPreferredPeaks + *count, pg_PeakInclusion);
    return 0;
}

int peakInvestigation(const uint32_t* setpointBlock, float timeStamp) {
    if (g_numpeaks == 0 && blockFloat(setpointBlock, e_vScint) == 0.0f &&
        g_experiment == DDE_AUTOMSMS)
        return -1;
    const char* name;
    const char* prefix;
    switch (g_experiment) {
    case DDE_AUTOMSMS:
        name = "DDE_AUTOMSMS";
        prefix = "Auto:";
        break;
    case DDE_HIGHLOWCOLLISION:
        name = "DDE_HIGHLOWCOLLISION";
        prefix = "HiLo:";
        break;
    case DDE_TARGETEDMSMS:
        name = "DDE_TARGETEDMSMS";
        prefix = "Target:";
        break;
    default:
        deTrace("ERROR: Unknown experiment type\n");
        pauseSelection();
        return 0;
    }
    if (g_processState != kProcessIdle || g_DDEControlFlag != kNoCycle) {
        deTrace("WARNING: survey spectrum while a decision cycle is planned or at the firmware "
                "(state %d, cycle %d); nothing selected.\n",
                g_processState, g_DDEControlFlag);
        return 0;
    }
    const float now = runTime();
    if (g_cycleStarted)
        deTrace("Last complete cycle took %f seconds\n\n", static_cast<double>(now - g_cycleStart));
    g_cycleStart = now;
    g_cycleStarted = true;
    deTrace("[RT = %f sec] Experiment %s\n", static_cast<double>(timeStamp), name);

    const s_ExpSpecifier spec = *pg_ExpSpecifier;
    const int count =
        spec.endcounter >= kLeastExclusionCount && spec.endcounter <= kMostExclusionCount
            ? spec.endcounter
            : kLeastExclusionCount;
    const double seconds = spec.endtime / 1000.0;
    const float time =
        seconds >= 0.0 && seconds <= kLongestExclusionSeconds ? static_cast<float>(seconds) : 0.0f;
    setExclusionSettings(count, time);
    deTrace("Exclusion after %d MS/MS for %f seconds\n", count, static_cast<double>(time));
    const double ppm = ppmWindowOfSetup();
    const double duration = transientDuration(setpointBlock, prefix);
    if (g_experiment == DDE_AUTOMSMS)
        return automaticMsMs(setpointBlock, timeStamp, now, ppm, duration);
    return inclusionListCycle(setpointBlock, timeStamp, now, ppm, duration,
                              g_experiment == DDE_HIGHLOWCOLLISION);
}
