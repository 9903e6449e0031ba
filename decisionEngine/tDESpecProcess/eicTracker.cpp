// The chromatogram tracker's merge of each survey into its EICs.
#include "eicTracker.h"

#include <algorithm>

std::unique_ptr<EICTracker> pg_EICTracker;

mzPeak::mzPeak(float rt, const s_PeakLoc& peak, int index)
    : ID(index), RT(rt), MZ(peak.mzAccurate), Height(peak.peakHeight) {}

EIC::EIC(const mzPeak& first) {
    addPeak(first);
}

void EIC::addPeak(const mzPeak& point) {
    _lastPeak = point;
    _abundSum += point.Height;
    _mzAbundSum += point.Height * point.MZ;
    if (point.Height > _maxAbund) {
        _maxAbund = point.Height;
        _maxRT = point.RT;
    }
    ++_consecutiveScans;
}

void EIC::resetEIC() {
    *this = EIC(mzPeak{});
    _consecutiveScans = 0;
}

double EIC::centroidMz() const {
    return _abundSum != 0.0 ? _mzAbundSum / _abundSum : _lastPeak.MZ;
}

double EIC::errorPpm(double mz) const {
    const double centroid = centroidMz();
    return centroid != 0.0 ? (mz - centroid) * 1e6 / centroid : 0.0;
}

double EIC::fractionOfMax() const {
    return _maxAbund > 0.0 ? _lastPeak.Height / _maxAbund : 1.0;
}

void EIC::incMissedScan() {
    _consecutiveScans = 0;
    ++_totalMissedScans;
}

EICTracker::EICTracker(float expirationTimeSec, float pctOfMax)
    : _expirationTimeSec(expirationTimeSec), _pctOfMax(pctOfMax) {}

void EICTracker::updateTracker(float RT, const s_PeakLoc* peaks, int count) {
    _expiredEICCount = 0;
    count = peaks ? std::max(count, 0) : 0;
    if (_eics.empty()) {
        for (int i = 0; i < count; ++i)
            _eics.emplace_back(mzPeak(RT, peaks[i], i));
        return;
    }
    invalidatePeakIDs();
    if (_expirationTimeSec > 0.0f) {
        const size_t before = _eics.size();
        std::erase_if(_eics, [&](const EIC& e) { return RT - e.lastRT() > _expirationTimeSec; });
        _expiredEICCount = static_cast<unsigned>(before - _eics.size());
    }

    _merged.clear();
    auto cursor = _eics.begin();
    for (int i = 0; i < count; ++i) {
        const mzPeak point(RT, peaks[i], i);
        while (cursor != _eics.end() && cursor->errorPpm(point.MZ) > _ppmTolerance) {
            cursor->incMissedScan();
            _merged.push_back(*cursor++);
        }
        if (cursor == _eics.end() || cursor->errorPpm(point.MZ) < -_ppmTolerance) {
            _merged.emplace_back(point); // a new chromatogram before the cursor
        } else {
            cursor->addPeak(point);
            _merged.push_back(*cursor++);
        }
    }
    _merged.insert(_merged.end(), cursor, _eics.end());
    _eics.swap(_merged);
}

std::vector<IsotopeGrouper::Peak> EICTracker::getPeakList(PeakZone zone) const {
    std::vector<IsotopeGrouper::Peak> list;
    for (const EIC& e : _eics) {
        if (e.lastID() == -1 || e.numConsecutiveScans() == 0)
            continue;
        if (zone == FALLING && !e.isDecreasing(_pctOfMax))
            continue;
        IsotopeGrouper::Peak peak;
        peak.MZ = e.centroidMz();
        peak.Height = e.lastAbundance();
        peak.ID = e.lastID();
        list.push_back(peak);
    }
    return list;
}

void EICTracker::invalidatePeakIDs() {
    for (EIC& e : _eics)
        e.invalidateLastID();
}

void EICTracker::resetTracker() {
    _eics.clear();
    _merged.clear();
    _expiredEICCount = 0;
}

void destroyEICTracker(std::unique_ptr<EICTracker>& tracker) {
    tracker.reset();
}
