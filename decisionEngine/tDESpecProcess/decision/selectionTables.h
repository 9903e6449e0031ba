// Rows of the selection's tables: the isotope clusters of the latest survey,
// the automatic precursor candidates, and the two forms of dynamic exclusion
// (the counting active list and the time-windowed rolling list). The tables
// themselves are the worker's (ddeState.h).
#pragma once

#include <cstdint>

inline constexpr int kMaxIsotopeClusters = 32000;
inline constexpr int kMaxPeaksPerCluster = 256;
inline constexpr int kMaxCandidates = 8192;       // pg_selectedCompoundPeaks
inline constexpr int kMaxSelected = 8192;         // pg_selectedPreferredPeaks
inline constexpr int kMaxActiveExclusions = 8192; // pg_ActiveExclusion
inline constexpr int kChargeColumns = 16;         // per-charge counts 0 to 15 of the isotope log

// One isotope cluster: rows of pg_PeakLoc in ascending m/z, the first the
// monoisotopic peak. pPeakIndex points into the table's own index block.
struct s_IsotopeCluster {
    int numPeaksInCluster; // 1 to 256
    int* pPeakIndex;       // kMaxPeaksPerCluster entries
    int iCharge;           // 0: none assigned
};

// An automatic precursor candidate.
struct s_Peaks {
    double monoPeakHeight;
    double monoPeakCenter; // m/z
    double monoPeakTime;   // flight time, ns
    double monoPeakPurity;
    double mostPeakHeight; // the cluster's tallest peak
    double mostPeakCenter;
    double centerMass; // abundance-weighted m/z of the cluster
    double startPeak;
    double endPeak;
    int iCharge;
};

// A precursor of the active exclusion list.
struct s_ActiveExclusion {
    double peakCenter;     // m/z, or the neutral mass; 0 marks a freed slot
    int activityState;     // 1 selectable, 0 excluded
    int consecutiveMSMS;   // MS/MS spectra taken of it
    float timeOfExclusion; // engine clock (s) of the cycle in which it was excluded
    int isRange;
    double fRangeMin;
    double fRangeMax;
    int lReserved01;
    double dReserved01;
};

// A precursor of the rolling exclusion list, in ascending end time.
struct s_RollingExclusion {
    double peakCenter; // m/z, or the neutral mass
    int Z;
    int activityState; // 1 selectable, 0 excluded
    int consecutiveMSMS;
    float startTime; // retention-time window (s) in which it applies
    float endTime;
    s_RollingExclusion* next;
    s_RollingExclusion* prev; // so that an entry whose window grows can move to its place
};
