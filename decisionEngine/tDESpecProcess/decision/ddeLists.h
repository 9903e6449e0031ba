// The lists the selection consults: the inclusion list (preferred precursors
// with their own settings), the static exclusion list (m/z never fragmented
// inside their time windows) and dynamic exclusion, which keeps a fragmented
// precursor from being chosen again too soon, as the counting active list
// (aged on the engine clock) or the rolling list (windows in retention time).
// Matching is in ppm: (observed - reference) / reference x 1e6; dynamic
// exclusion matches within 20 ppm. List entries carry their times in tenths
// of a second. Worker thread only.
#pragma once

#include "ddeRecords.h"
#include "decision/selectionTables.h"

inline constexpr double kDynamicExclusionPpm = 20.0;
inline constexpr double kProtonMassDa = 1.00727646677;
// List entries' start and end times are in tenths of a second.
inline constexpr float kTenthsPerSecond = 10.0f;

// Settings of the survey in hand: the MS/MS count N at which a precursor is
// excluded (1 to 100), the exclusion time T in seconds, and the static list's
// entries to examine.
void setExclusionSettings(int exclusionCount, float exclusionTime);
void setStaticExclusionCount(int count);
int exclusionCount();
float exclusionTime();
// Rolling mode: dReserved element 0 of the extra parameters is 1.0.
bool rollingExclusionMode();

double ppmError(double observed, double reference);
double ppm2amu(double ppm, double mz); // the full window width, 2 x mz x ppm / 1e6
// Z x (m/z - proton) for a known charge; the negated m/z for charge 0.
double peakNeutralMass(double mz, int charge);

// Open while the saved survey's run state is READY (2); otherwise an end of
// 0 is closed and the window is start <= t <= end (seconds).
bool IsInsideTimeWindow(float start, float end, float retentionTime);

// --- Inclusion list ---
// Restores the working list from the setup's copy when a previous survey's
// selection may have changed it (traced "MESSAGE: Inclusion list reset in
// cyclic mode").
int resetInclusionList();
// The selection is about to change the working list (matched masses, the
// chosen precursors copied over its front).
void noteInclusionListChanged();
double getInclusionPeakMZ(int index); // by position in the m/z index
int binarySearch(int count, double mz);
// The lowest position of the m/z index within `ppmWindow` of mz, or -1.
int findFirstPeakWithinTolerance(double mz, double ppmWindow, int count);
// Matches cluster `cluster` against the first `inclusionCount` entries and
// appends every match to the selection list (selectPreferred). Increments
// *matched per match; true when any entry matched.
bool isPeakPreferred(int cluster, int inclusionCount, int* matched, float retentionTime,
                     double defaultPpm, double apexHeight);

// --- Static exclusion ---
bool IsNotStaticExcluded(double mz, double ppmWindow, float retentionTime);
// The static list's entries changed without a setup: its m/z index is built
// anew at the next look-up (a setup does this by itself).
void staticExclusionListChanged();

// Everything of the lists back to before the first setup (the rolling
// entries freed); when the decision tables are freed.
void resetListState();

// --- Dynamic exclusion ---
// A precursor's record in the list set up (rolling or active), found or made;
// none when the active list is full: the precursor is then selectable.
struct ExclusionRecord {
    s_ActiveExclusion* active = nullptr;
    s_RollingExclusion* rolling = nullptr;
    bool excluded() const;
    void countMSMS(float retentionTime) const;
};
// In neutral-mass mode (DEparms.txt) by the neutral mass.
ExclusionRecord lookUpDynamicExclusion(double mz, int charge, float retentionTime);

s_ActiveExclusion* getActiveExclusionPeak(double mass, int charge);
s_ActiveExclusion* appendToActiveExclusionList(double mass, int charge);
void incrementMSMSCount(s_ActiveExclusion* entry);
// Frees the excluded entries older than T at engine time `time`; the new count.
int updateActiveExclusionList(int count, float time);
int cleanUpActiveExclusionList(int count);
int clearActiveExclusionList();

s_RollingExclusion* getRollingExclusionPeak(float retentionTime, double mass, int charge);
s_RollingExclusion* insertIntoRollingExclusionList(float retentionTime, double mass, int charge);
void incrementRollingMSMSCount(s_RollingExclusion* entry, float retentionTime);
// A run was armed: the working pointer back to the head; the entries are
// dropped unless rolling mode keeps them for the new run.
void startRollingExclusionRun();
void freeRollingExclusionList();
// Entries in the list, and entries the last look-up compared.
int rollingExclusionEntries();
int rollingExclusionVisits();
const s_RollingExclusion* rollingExclusionHead();
