// Inclusion search, static exclusion and the two forms of dynamic exclusion.
// The static list is searched through an index by m/z built once per setup
// and window, so that a long list costs a binary search per cluster; the
// rolling list is kept in ascending end time with a working pointer past the
// entries whose window has closed, so that look-ups do not slow over a run.
#include "decision/ddeLists.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

#include "decision/ddeState.h"
#include "runtime/deTrace.h"

void selectPreferred(const s_PeakInclusion& match); // the selection list (peakInvestigation.cpp)

namespace {

constexpr int kReadyRunState = 2;

int g_exclusionCount = 1;
float g_exclusionTime = 0.0f;
int g_staticExclusionCount = 0;
int g_inclusionChangedAtSetup = -1; // g_setupCount when the working list was last changed

// --- Static exclusion index ---
struct StaticIndex {
    int entries = -1;
    double ppm = 0.0;
    int setup = -1;
    int count = 0;             // entries with a usable centre and window
    double maxHalfWidth = 0.0; // m/z
    int order[kMaxExclusionEntries];
};
StaticIndex g_static;

double staticWindow(const s_PeakExclusion& e, double ppm) {
    const double width = e.width;
    if (e.lReserved02 == 1)
        return width;
    return ppm2amu(width != 0.0 ? width : ppm, e.peakCenter);
}

void buildStaticIndex(int entries, double ppm) {
    g_static.entries = entries;
    g_static.ppm = ppm;
    g_static.setup = g_setupCount;
    g_static.count = 0;
    g_static.maxHalfWidth = 0.0;
    for (int k = 0; k < entries; ++k) {
        const double centre = pg_PeakExclusion[k].peakCenter;
        const double half = staticWindow(pg_PeakExclusion[k], ppm) / 2.0;
        if (!std::isfinite(centre) || !std::isfinite(half) || !(half > 0.0))
            continue; // excludes nothing
        g_static.order[g_static.count++] = k;
        g_static.maxHalfWidth = std::max(g_static.maxHalfWidth, half);
    }
    std::stable_sort(g_static.order, g_static.order + g_static.count, [](int a, int b) {
        return pg_PeakExclusion[a].peakCenter < pg_PeakExclusion[b].peakCenter;
    });
}

// --- Rolling list ---
// The entries live in `store` (stable addresses) until the list is dropped
// as a whole; the links give their end-time order.
struct RollingList {
    std::deque<s_RollingExclusion> store;
    s_RollingExclusion* head = nullptr;
    s_RollingExclusion* tail = nullptr;
    s_RollingExclusion* cursor = nullptr; // first entry whose window may still be open
    float lastRetentionTime = 0.0f;
    int visits = 0;
};
RollingList g_rolling;

void insertBefore(s_RollingExclusion* at, s_RollingExclusion* e) {
    e->next = at;
    e->prev = at ? at->prev : g_rolling.tail;
    if (e->prev)
        e->prev->next = e;
    else
        g_rolling.head = e;
    if (at)
        at->prev = e;
    else
        g_rolling.tail = e;
}

void unlink(s_RollingExclusion* e) {
    if (g_rolling.cursor == e)
        g_rolling.cursor = e->next;
    (e->prev ? e->prev->next : g_rolling.head) = e->next;
    (e->next ? e->next->prev : g_rolling.tail) = e->prev;
    e->next = e->prev = nullptr;
}

// The first entry from `from` on whose end time is not below `endTime`.
s_RollingExclusion* firstEndingAfter(s_RollingExclusion* from, float endTime) {
    while (from && from->endTime < endTime)
        from = from->next;
    return from;
}

// One look-up's trace line: "<list>: found ... - <n> MS/MS remaining|INACTIVE".
void traceFound(const char* list, double mass, int charge, double entryMass, int state, int count) {
    char remaining[48];
    if (state == 1)
        std::snprintf(remaining, sizeof remaining, "%d MS/MS remaining", g_exclusionCount - count);
    else
        std::snprintf(remaining, sizeof remaining, "INACTIVE");
    deTrace("%s: found %.3f Z=%d (%.3f%+.3f ppm) - %s\n", list, mass, charge, entryMass,
            ppmError(mass, entryMass), remaining);
}

bool withinDynamicTolerance(double mass, double entryMass) {
    return entryMass != 0.0 && std::fabs(ppmError(mass, entryMass)) <= kDynamicExclusionPpm;
}

} // namespace

void setExclusionSettings(int count, float time) {
    g_exclusionCount = count;
    g_exclusionTime = time;
}

void setStaticExclusionCount(int count) {
    g_staticExclusionCount = std::clamp(count, 0, kMaxExclusionEntries);
}

int exclusionCount() {
    return g_exclusionCount;
}

float exclusionTime() {
    return g_exclusionTime;
}

bool rollingExclusionMode() {
    return pg_DE_ExtraParms->dReserved[0] == 1.0;
}

double ppmError(double observed, double reference) {
    return (observed - reference) / reference * 1e6;
}

double ppm2amu(double ppm, double mz) {
    return mz * ppm / 1e6 * 2.0;
}

double peakNeutralMass(double mz, int charge) {
    return charge == 0 ? -mz : charge * (mz - kProtonMassDa);
}

bool IsInsideTimeWindow(float start, float end, float retentionTime) {
    if (pg_params->m_lRunState == kReadyRunState)
        return true;
    if (end == 0.0f)
        return false;
    return start <= retentionTime && retentionTime <= end;
}

// --- Inclusion list ---

int resetInclusionList() {
    if (g_icyclic == 1 || g_inclusionChangedAtSetup == g_setupCount) {
        deTrace("MESSAGE: Inclusion list reset in cyclic mode\n");
        std::copy(pg_OrgPeakInclusion, pg_OrgPeakInclusion + pg_DDESetup->InclusionElements,
                  pg_PeakInclusion);
        g_inclusionChangedAtSetup = -1;
    }
    return 0;
}

void noteInclusionListChanged() {
    g_inclusionChangedAtSetup = g_setupCount;
}

double getInclusionPeakMZ(int index) {
    return pg_PeakInclusion[pg_PeakInclusionMzIndex[index]].peakCenter;
}

int binarySearch(int count, double mz) {
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (getInclusionPeakMZ(mid) < mz)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// From the insertion position downward: the entries below mz are walked
// while they lie within the window. The entry at the insertion position (at
// or above mz) is a candidate when it is within the window; one outside it
// does not end the walk, so that an entry just below mz is found however far
// the next one lies.
int findFirstPeakWithinTolerance(double mz, double ppmWindow, int count) {
    const int pos = binarySearch(count, mz);
    const auto within = [&](int k) {
        return std::fabs(ppmError(mz, getInclusionPeakMZ(k))) <= ppmWindow;
    };
    int found = pos < count && within(pos) ? pos : -1;
    for (int k = pos - 1; k >= 0 && within(k); --k)
        found = k;
    return found;
}

bool isPeakPreferred(int cluster, int inclusionCount, int* matched, float retentionTime,
                     double defaultPpm, double apexHeight) {
    const s_IsotopeCluster& c = pg_IsotopeClusters[cluster];
    const s_PeakLoc& mono = pg_PeakLoc[c.pPeakIndex[0]];
    const double mass = mono.mzAccurate;
    const double time = mono.peakCenter;
    const double maxWidth = pg_PeakInclusionMaxWidthPPM;
    int k = findFirstPeakWithinTolerance(mass, maxWidth, inclusionCount);
    if (k < 0)
        return false;
    bool looked = false;
    ExclusionRecord record;
    bool any = false;
    for (; k < inclusionCount; ++k) {
        s_PeakInclusion& entry = pg_PeakInclusion[pg_PeakInclusionMzIndex[k]];
        const double centre = entry.peakCenter;
        if (centre == 0.0)
            continue;
        if (ppmError(centre, mass) > maxWidth)
            break;
        const double width = entry.width;
        const double window = width > 0.0 ? width : defaultPpm;
        if (!(std::fabs(centre - mass) <= centre * window / 1e6) ||
            !IsInsideTimeWindow(static_cast<float>(entry.starttime) / kTenthsPerSecond,
                                static_cast<float>(entry.endtime) / kTenthsPerSecond,
                                retentionTime))
            continue;
        if (!g_neutralMassExclusion) {
            if (!looked) {
                record = lookUpDynamicExclusion(mass, c.iCharge, retentionTime);
                looked = true;
            }
            if (record.excluded())
                continue;
        }
        deTrace("Found preferred peak: %.3f (%.3f%+.3f ppm)\n", mass, centre,
                ppmError(mass, centre));
        noteInclusionListChanged();
        entry.peakCenter = mass;
        entry.dReserved01 = apexHeight;
        entry.dReserved02 = time;
        s_PeakInclusion copy = entry;
        copy.centerMass = copy.startPeak = copy.endPeak = mass;
        selectPreferred(copy);
        ++*matched;
        any = true;
    }
    record.countMSMS(retentionTime);
    return any;
}

// --- Static exclusion ---

bool IsNotStaticExcluded(double mz, double ppmWindow, float retentionTime) {
    const int entries = g_staticExclusionCount;
    if (entries == 0 || (entries == 1 && pg_PeakExclusion[0].peakCenter == 0.0))
        return true;
    if (g_static.entries != entries || g_static.ppm != ppmWindow || g_static.setup != g_setupCount)
        buildStaticIndex(entries, ppmWindow);
    const int* first = g_static.order;
    const int* last = g_static.order + g_static.count;
    const int* at = std::lower_bound(first, last, mz - g_static.maxHalfWidth, [](int k, double v) {
        return pg_PeakExclusion[k].peakCenter < v;
    });
    for (; at != last && pg_PeakExclusion[*at].peakCenter <= mz + g_static.maxHalfWidth; ++at) {
        const s_PeakExclusion& e = pg_PeakExclusion[*at];
        if (std::fabs(mz - e.peakCenter) < staticWindow(e, ppmWindow) / 2.0 &&
            IsInsideTimeWindow(static_cast<float>(e.starttime) / kTenthsPerSecond,
                               static_cast<float>(e.endtime) / kTenthsPerSecond, retentionTime))
            return false;
    }
    return true;
}

void staticExclusionListChanged() {
    g_static.entries = -1;
}

void resetListState() {
    freeRollingExclusionList();
    staticExclusionListChanged();
    g_inclusionChangedAtSetup = -1;
    g_exclusionCount = 1;
    g_exclusionTime = 0.0f;
    g_staticExclusionCount = 0;
}

// --- Dynamic exclusion ---

bool ExclusionRecord::excluded() const {
    if (rolling)
        return rolling->activityState == 0;
    return active && active->activityState == 0;
}

void ExclusionRecord::countMSMS(float retentionTime) const {
    if (rolling)
        incrementRollingMSMSCount(rolling, retentionTime);
    else if (active)
        incrementMSMSCount(active);
}

ExclusionRecord lookUpDynamicExclusion(double mz, int charge, float retentionTime) {
    const double mass = g_neutralMassExclusion > 0 ? peakNeutralMass(mz, charge) : mz;
    ExclusionRecord record;
    if (rollingExclusionMode())
        record.rolling = getRollingExclusionPeak(retentionTime, mass, charge);
    else
        record.active = getActiveExclusionPeak(mass, charge);
    return record;
}

s_ActiveExclusion* getActiveExclusionPeak(double mass, int charge) {
    for (int k = 0; k < g_numElementsActiveExclusion; ++k) {
        s_ActiveExclusion& e = pg_ActiveExclusion[k];
        if (withinDynamicTolerance(mass, e.peakCenter)) {
            traceFound("AEL", mass, charge, e.peakCenter, e.activityState, e.consecutiveMSMS);
            return &e;
        }
    }
    return appendToActiveExclusionList(mass, charge);
}

s_ActiveExclusion* appendToActiveExclusionList(double mass, int) {
    if (g_numElementsActiveExclusion >= kMaxActiveExclusions) {
        deTrace("AEL: ERROR - Active Exclusion List is full!\n");
        return nullptr;
    }
    s_ActiveExclusion& e = pg_ActiveExclusion[g_numElementsActiveExclusion++];
    e = s_ActiveExclusion{};
    e.peakCenter = mass;
    e.activityState = 1;
    deTrace("AEL: %.3f Da added\n", mass);
    return &e;
}

void incrementMSMSCount(s_ActiveExclusion* e) {
    ++e->consecutiveMSMS;
    if (e->activityState == 0) {
        deTrace("AEL: peak already inactive (%f Da)\n", e->peakCenter);
    } else if (e->consecutiveMSMS >= g_exclusionCount) {
        e->activityState = 0;
        e->timeOfExclusion = g_current_cycle_time;
        deTrace("AEL: peak set inactive (%f Da)\n", e->peakCenter);
    }
}

int updateActiveExclusionList(int count, float time) {
    if (count <= 0) {
        deTrace("AEL: active exclusion list is empty\n");
        return 0;
    }
    deTrace("AEL: active exclusion contains %d elements\n", count);
    deTrace("AEL: time of cycle = %f seconds\n", static_cast<double>(g_current_cycle_time));
    deTrace("AEL: current time = %f\n", static_cast<double>(time));
    for (int k = 0; k < count; ++k) {
        s_ActiveExclusion& e = pg_ActiveExclusion[k];
        if (e.activityState == 0 && time > e.timeOfExclusion + g_exclusionTime) {
            deTrace("AEL: %.3f Da expired at %f (cycle time = %f sec)\n", e.peakCenter,
                    static_cast<double>(time), static_cast<double>(e.timeOfExclusion));
            e.peakCenter = 0.0;
        }
    }
    return cleanUpActiveExclusionList(count);
}

int cleanUpActiveExclusionList(int count) {
    int kept = 0;
    for (int k = 0; k < count; ++k)
        if (pg_ActiveExclusion[k].peakCenter != 0.0)
            pg_ActiveExclusion[kept++] = pg_ActiveExclusion[k];
    g_numElementsActiveExclusion = kept;
    return kept;
}

int clearActiveExclusionList() {
    g_numElementsActiveExclusion = 0;
    return 0;
}

s_RollingExclusion* getRollingExclusionPeak(float retentionTime, double mass, int charge) {
    RollingList& list = g_rolling;
    list.visits = 0;
    if (!list.head)
        return insertIntoRollingExclusionList(retentionTime, mass, charge);
    if (retentionTime < list.lastRetentionTime) // time went back: search from the start
        list.cursor = list.head;
    list.lastRetentionTime = retentionTime;
    list.cursor = firstEndingAfter(list.cursor, retentionTime);
    for (s_RollingExclusion* e = list.cursor; e; e = e->next) {
        ++list.visits;
        if (!(e->startTime < retentionTime))
            break;
        if (e->endTime < retentionTime)
            continue;
        if (withinDynamicTolerance(mass, e->peakCenter)) {
            traceFound("REX", mass, charge, e->peakCenter, e->activityState, e->consecutiveMSMS);
            return e;
        }
    }
    return insertIntoRollingExclusionList(retentionTime, mass, charge);
}

s_RollingExclusion* insertIntoRollingExclusionList(float retentionTime, double mass, int charge) {
    RollingList& list = g_rolling;
    s_RollingExclusion* e = &list.store.emplace_back(
        s_RollingExclusion{mass, charge, 1, 0, retentionTime - g_exclusionTime,
                           retentionTime + g_exclusionTime, nullptr, nullptr});
    s_RollingExclusion* at = firstEndingAfter(list.cursor, e->endTime);
    insertBefore(at, e);
    // Every entry before the working pointer has closed; the new one has not.
    if (!list.cursor || at == list.cursor)
        list.cursor = e;
    deTrace("REX: inserting %.1lf after %.3lf @ %.1lf\n", mass, e->prev ? e->prev->peakCenter : 0.0,
            static_cast<double>(retentionTime));
    return e;
}

void incrementRollingMSMSCount(s_RollingExclusion* e, float retentionTime) {
    ++e->consecutiveMSMS;
    if (e->activityState == 0) {
        deTrace("REX: peak already inactive (%f Da)\n", e->peakCenter);
        return;
    }
    if (e->consecutiveMSMS < g_exclusionCount)
        return;
    e->activityState = 0;
    e->endTime = retentionTime + g_exclusionTime;
    // Its window grew: it moves on to keep the list in end-time order.
    s_RollingExclusion* at = firstEndingAfter(e->next, e->endTime);
    if (at != e->next) {
        unlink(e);
        insertBefore(at, e);
    }
    deTrace("REX: peak set inactive (%f Da)\n", e->peakCenter);
}

void startRollingExclusionRun() {
    if (!rollingExclusionMode())
        freeRollingExclusionList();
    g_rolling.cursor = g_rolling.head;
    g_rolling.lastRetentionTime = 0.0f;
}

void freeRollingExclusionList() {
    g_rolling = RollingList{};
}

int rollingExclusionEntries() {
    return static_cast<int>(g_rolling.store.size());
}

int rollingExclusionVisits() {
    return g_rolling.visits;
}

const s_RollingExclusion* rollingExclusionHead() {
    return g_rolling.head;
}
