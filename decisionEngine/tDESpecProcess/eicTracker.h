// Chromatogram tracking: every survey peak followed across the surveys of a
// run as an extracted-ion chromatogram (EIC) of nearly the same m/z, so that
// isotope grouping can take only the peaks whose chromatogram is falling.
// An EIC keeps its sums, its maximum and its last point, never the older
// points, so the tracker's memory follows the number of chromatograms, not
// the length of the run. The engine's one tracker is pg_EICTracker; worker
// thread only.
#pragma once

#include <memory>
#include <vector>

#include "isotopeGrouper.h"
#include "peakTable.h"

// One point of a chromatogram.
struct mzPeak {
    mzPeak() = default;
    // From row `index` of the peak table, seen at RT seconds.
    mzPeak(float RT, const s_PeakLoc& peak, int index);

    int ID = -1;     // row in the current peak table; -1 once a later scan has begun
    float RT = 0.0f; // engine clock of the scan, s
    double MZ = 0.0; // the peak's mzAccurate
    double Height = 0.0;
};

class EIC {
  public:
    explicit EIC(const mzPeak& first);

    void addPeak(const mzPeak& point);
    void resetEIC(); // no point, every number 0
    int lastID() const { return _lastPeak.ID; }
    void invalidateLastID() { _lastPeak.ID = -1; }
    float lastRT() const { return _lastPeak.RT; }
    double maxRT() const { return _maxRT; }
    double lastMz() const { return _lastPeak.MZ; }
    double lastAbundance() const { return _lastPeak.Height; }
    // Abundance-weighted m/z; the last m/z while no abundance was summed.
    double centroidMz() const;
    // (mz - centroid) x 1e6 / centroid.
    double errorPpm(double mz) const;
    // Last height over the largest; 1 while no height was positive.
    double fractionOfMax() const;
    bool isDecreasing(double percent) const { return fractionOfMax() < percent / 100.0; }
    unsigned numConsecutiveScans() const { return _consecutiveScans; }
    unsigned totalMissedScans() const { return _totalMissedScans; }
    void incMissedScan();

  private:
    mzPeak _lastPeak;
    double _mzAbundSum = 0.0; // sum of Height x MZ
    double _abundSum = 0.0;
    double _maxAbund = 0.0;
    double _maxRT = 0.0;
    unsigned _consecutiveScans = 0; // scans in a row that extended it
    unsigned _totalMissedScans = 0;
};

enum PeakZone {
    UNFILTERED = 0,
    RISING = 1,
    APEX = 2,
    FALLING = 3,
};

class EICTracker {
  public:
    EICTracker(float expirationTimeSec, float pctOfMax);

    // Merges the peaks of one survey (rows 0..count-1, ascending m/z) seen at
    // RT seconds into the chromatograms, after dropping those older than the
    // expiry time (when it is above 0).
    void updateTracker(float RT, const s_PeakLoc* peaks, int count);
    // The EICs extended by the latest survey (for FALLING only those below
    // the tracker's percentage of their maximum), in ascending m/z.
    std::vector<IsotopeGrouper::Peak> getPeakList(PeakZone zone) const;
    unsigned EICCount() const { return static_cast<unsigned>(_eics.size()); }
    unsigned expiredEICCount() const { return _expiredEICCount; }
    void invalidatePeakIDs();
    void resetTracker();
    // Bytes the tracker holds for its chromatograms.
    size_t bytesHeld() const { return (_eics.capacity() + _merged.capacity()) * sizeof(EIC); }

  private:
    std::vector<EIC> _eics;   // ascending m/z
    std::vector<EIC> _merged; // the next list while a survey is merged; kept for its room
    double _ppmTolerance = 20.0;
    unsigned _expiredEICCount = 0;
    float _expirationTimeSec;
    float _pctOfMax; // percent
};

// Releases a tracker and everything in it; nothing for none.
void destroyEICTracker(std::unique_ptr<EICTracker>& tracker);

extern std::unique_ptr<EICTracker> pg_EICTracker;
