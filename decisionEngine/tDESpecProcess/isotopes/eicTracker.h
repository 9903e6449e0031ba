// Chromatogram tracking: every survey peak followed across the surveys of a
// run as an extracted-ion chromatogram (EIC) of nearly the same m/z, so that
// isotope grouping can take only the peaks whose chromatogram is falling.
// An EIC keeps its sums, its maximum and its last point, never the older
// points, so the tracker's memory follows the number of chromatograms, not
// the length of the run. A run's noise leaves tens of thousands of EICs that
// no later peak extends: a survey's merge visits only the EICs its peaks
// extend or start, and of the others it reads and copies a slot number and
// a centroid in two compact arrays. The engine's one tracker is
// pg_EICTracker; worker thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decision/peakTable.h"
#include "isotopes/isotopeGrouper.h"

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
    // (mz - centroid) x 1e6 / centroid; 0 while the centroid is 0.
    double errorPpm(double mz) const { return ppmError(mz, centroidMz()); }
    static double ppmError(double mz, double centroid) {
        return centroid != 0.0 ? (mz - centroid) * 1e6 / centroid : 0.0;
    }
    // Last height over the largest; 1 while no height was positive.
    double fractionOfMax() const;
    bool isDecreasing(double percent) const { return fractionOfMax() < percent / 100.0; }
    unsigned numConsecutiveScans() const { return _consecutiveScans; }
    unsigned totalMissedScans() const { return _totalMissedScans; }
    void incMissedScan();
    void addMissedScans(unsigned scans); // as many missed scans in a row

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
    unsigned EICCount() const { return static_cast<unsigned>(_order.size()); }
    unsigned expiredEICCount() const { return _expiredEICCount; }
    void invalidatePeakIDs();
    void resetTracker();
    // Bytes the tracker holds for its chromatograms.
    size_t bytesHeld() const;

  private:
    // The list in ascending m/z: a slot of the pool per EIC, with the EIC's
    // centroid beside it for the merge.
    struct Order {
        std::vector<uint32_t> slots;
        std::vector<double> centroids;
        size_t size() const { return slots.size(); }
        void clear();
        void append(uint32_t slot, double centroid);
        void appendRun(const Order& from, size_t begin, size_t end);
    };

    // The first EIC of the list from `cursor` on whose error for mz is not
    // above the tolerance: the EICs before it are passed over.
    size_t firstNotPassedOver(size_t cursor, double mz) const;
    // Drops the EICs older than the expiry time; only when one may be.
    void expire(float RT);
    uint32_t newSlot(const mzPeak& point);
    // Brings an EIC's missed scans up to the update before `update`.
    void catchUp(uint32_t slot, uint32_t update);

    // The EICs, where they stay from their first point to their expiry, and
    // for each its last RT, the update of its last point and the updates
    // since then that never reached it (the peaks ended below its m/z): every
    // other update since then passed it over, which its missed scans are
    // brought up to when a peak extends it, so that the EICs no peak extends
    // are not visited.
    std::vector<EIC> _pool;
    std::vector<float> _lastRT;
    std::vector<uint32_t> _lastUpdate;
    std::vector<uint32_t> _unreached;
    std::vector<uint32_t> _freeSlots;
    Order _order;
    Order _nextOrder; // the next list while a survey is merged; kept for its room
    // Where the EICs of the latest survey stand in the list, ascending: the
    // only EICs whose last point carries an ID.
    std::vector<size_t> _seen;
    uint32_t _updates = 0;
    float _oldestRT = 0.0f; // at or before every last RT that is a number (or not a number)
    double _ppmTolerance = 20.0;
    unsigned _expiredEICCount = 0;
    float _expirationTimeSec;
    float _pctOfMax; // percent
};

// Releases a tracker and everything in it; nothing for none.
void destroyEICTracker(std::unique_ptr<EICTracker>& tracker);

extern std::unique_ptr<EICTracker> pg_EICTracker;
