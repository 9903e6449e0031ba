// The chromatogram tracker's merge of each survey into its EICs.
#include "isotopes/eicTracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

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

double EIC::fractionOfMax() const {
    return _maxAbund > 0.0 ? _lastPeak.Height / _maxAbund : 1.0;
}

void EIC::incMissedScan() {
    _consecutiveScans = 0;
    ++_totalMissedScans;
}

void EIC::addMissedScans(unsigned scans) {
    if (scans == 0)
        return;
    _consecutiveScans = 0;
    _totalMissedScans += scans;
}

EICTracker::EICTracker(float expirationTimeSec, float pctOfMax)
    : _expirationTimeSec(expirationTimeSec), _pctOfMax(pctOfMax) {}

namespace {

constexpr int kWidestCentroidSearch = 64; // ulps walked from the estimate

// The largest centroid whose error for mz is above `tolerance`, for a
// positive mz; 0 when no centroid gives more. The error (mz - c) 1e6 / c of
// a positive centroid below mz falls as c grows, whatever the rounding of
// each step (a positive numerator that shrinks over a denominator that
// grows), and it is not positive from mz on: the centroids whose error is
// above the tolerance are exactly those above 0 up to this one. Starts from
// the exact solution mz / (1 + tolerance 1e-6), a few ulps off after
// rounding; NaN when the walk from it does not settle.
double largestCentroidAbove(double mz, double tolerance) {
    const auto above = [&](double c) { return EIC::ppmError(mz, c) > tolerance; };
    double c = mz / (1.0 + tolerance * 1e-6);
    if (!(c > 0.0 && c < mz))
        return std::numeric_limits<double>::quiet_NaN();
    for (int step = 0; step < kWidestCentroidSearch; ++step) {
        if (above(c)) {
            const double next = std::nextafter(c, mz);
            if (!above(next))
                return c;
            c = next;
        } else {
            c = std::nextafter(c, 0.0);
            if (!(c > 0.0))
                return 0.0;
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace

void EICTracker::Order::clear() {
    slots.clear();
    centroids.clear();
}

void EICTracker::Order::append(uint32_t slot, double centroid) {
    slots.push_back(slot);
    centroids.push_back(centroid);
}

void EICTracker::Order::appendRun(const Order& from, size_t begin, size_t end) {
    const auto b = static_cast<std::ptrdiff_t>(begin);
    const auto e = static_cast<std::ptrdiff_t>(end);
    slots.insert(slots.end(), from.slots.begin() + b, from.slots.begin() + e);
    centroids.insert(centroids.end(), from.centroids.begin() + b, from.centroids.begin() + e);
}

size_t EICTracker::bytesHeld() const {
    const auto orderBytes = [](const Order& o) {
        return o.slots.capacity() * sizeof(uint32_t) + o.centroids.capacity() * sizeof(double);
    };
    return _pool.capacity() * sizeof(EIC) + _lastRT.capacity() * sizeof(float) +
           (_lastUpdate.capacity() + _unreached.capacity() + _freeSlots.capacity()) *
               sizeof(uint32_t) +
           orderBytes(_order) + orderBytes(_nextOrder) + _seen.capacity() * sizeof(size_t);
}

size_t EICTracker::firstNotPassedOver(size_t cursor, double mz) const {
    const std::vector<double>& centroids = _order.centroids;
    const size_t n = centroids.size();
    const double largest = mz > 0.0 && std::isfinite(mz) && _ppmTolerance >= 0.0
                               ? largestCentroidAbove(mz, _ppmTolerance)
                               : std::numeric_limits<double>::quiet_NaN();
    if (std::isnan(largest)) { // the error itself, EIC by EIC
        while (cursor < n && EIC::ppmError(mz, centroids[cursor]) > _ppmTolerance)
            ++cursor;
        return cursor;
    }
    while (cursor < n && centroids[cursor] > 0.0 && centroids[cursor] <= largest)
        ++cursor;
    return cursor;
}

void EICTracker::expire(float RT) {
    // Every EIC's last RT that is a number is at or after _oldestRT, so none
    // is older than the expiry time while RT - _oldestRT is not (the
    // difference only falls as the last RT rises; an EIC whose last RT is
    // not a number never expires). Without a bound (RT or _oldestRT not a
    // number) every EIC is looked at.
    if (!(_expirationTimeSec > 0.0f) || RT - _oldestRT <= _expirationTimeSec)
        return;
    const size_t before = _order.size();
    size_t kept = 0;
    _oldestRT = RT;
    for (size_t k = 0; k < before; ++k) {
        const uint32_t slot = _order.slots[k];
        const float last = _lastRT[slot];
        if (RT - last > _expirationTimeSec) {
            _freeSlots.push_back(slot);
            continue;
        }
        _oldestRT = std::min(_oldestRT, last);
        _order.slots[kept] = slot;
        _order.centroids[kept] = _order.centroids[k];
        ++kept;
    }
    _order.slots.resize(kept);
    _order.centroids.resize(kept);
    _expiredEICCount = static_cast<unsigned>(before - kept);
}

uint32_t EICTracker::newSlot(const mzPeak& point) {
    uint32_t slot = 0;
    if (_freeSlots.empty()) {
        slot = static_cast<uint32_t>(_pool.size());
        _pool.emplace_back(point);
        _lastRT.push_back(0.0f);
        _lastUpdate.push_back(0);
        _unreached.push_back(0);
    } else {
        slot = _freeSlots.back();
        _freeSlots.pop_back();
        _pool[slot] = EIC(point);
    }
    _lastRT[slot] = point.RT;
    _lastUpdate[slot] = _updates;
    _unreached[slot] = 0;
    return slot;
}

void EICTracker::catchUp(uint32_t slot, uint32_t update) {
    _pool[slot].addMissedScans(update - 1 - _lastUpdate[slot] - _unreached[slot]);
}

void EICTracker::updateTracker(float RT, const s_PeakLoc* peaks, int count) {
    _expiredEICCount = 0;
    count = peaks ? std::max(count, 0) : 0;
    const uint32_t update = ++_updates;
    if (_order.size() == 0) {
        _seen.clear();
        for (int i = 0; i < count; ++i) {
            const mzPeak point(RT, peaks[i], i);
            const uint32_t slot = newSlot(point);
            _seen.push_back(_order.size());
            _order.append(slot, _pool[slot].centroidMz());
        }
        _oldestRT = RT;
        return;
    }
    invalidatePeakIDs();
    expire(RT);

    _nextOrder.clear();
    size_t cursor = 0;
    for (int i = 0; i < count; ++i) {
        const mzPeak point(RT, peaks[i], i);
        const size_t passed = firstNotPassedOver(cursor, point.MZ);
        _nextOrder.appendRun(_order, cursor, passed);
        cursor = passed;
        _seen.push_back(_nextOrder.size());
        if (cursor == _order.size() ||
            EIC::ppmError(point.MZ, _order.centroids[cursor]) < -_ppmTolerance) {
            const uint32_t slot = newSlot(point); // a new chromatogram before the cursor
            _nextOrder.append(slot, _pool[slot].centroidMz());
        } else {
            const uint32_t slot = _order.slots[cursor++];
            catchUp(slot, update);
            _pool[slot].addPeak(point);
            _lastRT[slot] = point.RT;
            _lastUpdate[slot] = update;
            _unreached[slot] = 0;
            _nextOrder.append(slot, _pool[slot].centroidMz());
        }
    }
    for (size_t k = cursor; k < _order.size(); ++k)
        ++_unreached[_order.slots[k]];
    _nextOrder.appendRun(_order, cursor, _order.size());
    std::swap(_order, _nextOrder);
    _oldestRT = std::min(_oldestRT, RT);
}

std::vector<IsotopeGrouper::Peak> EICTracker::getPeakList(PeakZone zone) const {
    std::vector<IsotopeGrouper::Peak> list;
    for (const size_t k : _seen) {
        const EIC& e = _pool[_order.slots[k]];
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
    for (const size_t k : _seen)
        _pool[_order.slots[k]].invalidateLastID();
    _seen.clear();
}

void EICTracker::resetTracker() {
    _pool.clear();
    _lastRT.clear();
    _lastUpdate.clear();
    _unreached.clear();
    _freeSlots.clear();
    _order.clear();
    _nextOrder.clear();
    _seen.clear();
    _expiredEICCount = 0;
}

void destroyEICTracker(std::unique_ptr<EICTracker>& tracker) {
    tracker.reset();
}
