// The TOF finder's location walk and its corrections. Times are in x units
// (ns); the hull's widths are in mass units of the nominal calibration.
#include "peakFinding/tofPfLocate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "peakFinding/hullScan.h"
#include "peakFinding/peakWalk.h"

namespace {

constexpr double kDefaultTransients = 10000.0; // when the full scale says nothing
constexpr double kSearchMarginBins = 10.0;     // searched beyond the apex window
constexpr double kHullLocalBaseShare = 0.9;    // local height / apex level at most this
constexpr double kHullLowestCount = 5.0;       // hull counts at or below this are ignored
constexpr double kShadowStartShare = 0.1;      // the shadow starts below this share of the height
constexpr double kShortestShadowNs = 5.0;

// trunc(bins) clamped to lo..hi; lo for a value that is not a number.
long binIndex(double bins, long lo, long hi) {
    if (!(bins > static_cast<double>(lo)))
        return lo;
    if (bins >= static_cast<double>(hi))
        return hi;
    return static_cast<long>(bins);
}

// The shadow of the last tall peak: a line falling from its height at its
// start to 0 at its end.
struct Shadow {
    bool exists = false;
    double maxHeight = 0.0;
    double slope = 0.0;
    double intercept = 0.0;
    double end = 0.0;
    double at(double x) const { return exists ? slope * x + intercept : 0.0; }
};

// A hull episode: started by a peak dropped in a shadow, it lets the hull
// lower the peaks after it until its end (fading out over the last part).
struct HullEpisode {
    long lastShadowedApex = -1;
    double lastShadowedCentre = 0.0;
    double mustStart = 0.0; // centres after this may look left of the shadowed apex
    double fadeStart = 0.0;
    double end = 0.0;
    std::vector<long> hull;
    long hullLeft = -1;
    long hullRight = -1;
};

template <class X, class Y>
class Walk {
  public:
    Walk(const S_PeakFilterParameters& filter, const S_SpectrumParameters& spectrum, const X* x,
         X firstX, X deltaX, const Y* y, double yFullScale, double baseline, double minPkHt,
         long minApex, long maxApex, long lastSearchBin, long maxSpikeWidth,
         std::vector<S_PeakInfo>& results)
        : f_(filter), x_(x), firstX_(firstX), deltaX_(deltaX), y_(y), baseline_(baseline),
          minPkHt_(minPkHt), minApex_(minApex), maxApex_(maxApex), lastSearchBin_(lastSearchBin),
          maxSpikeWidth_(maxSpikeWidth), results_(results) {
        checkSaturation_ = yFullScale > 0.0;
        saturationLevel_ = spectrum.SaturationThreshold * yFullScale;
        const double transients = yFullScale > 0.0 && spectrum.MaxCountsPerTrans > 0
                                      ? yFullScale / spectrum.MaxCountsPerTrans
                                      : kDefaultTransients;
        shadowThreshold_ = filter.ShadowThreshPerTrans * transients;
        lbThreshold_ = minPkHt * filter.LBAllowance;
        lbMinHeight_ = minPkHt * filter.LBThresholdMult;
        halfHullMin_ = 0.5 * filter.HullMinWidthAmu;
        halfHullMax_ = spectrum.CalA > 0.0 ? 0.5 * filter.HullMaxWidthAmu : 0.0;
        hullOn_ = halfHullMax_ > 0.0;
        calA_ = spectrum.CalA;
        calTo_ = spectrum.CalTo;
    }

    long reject = 0;
    long rejectLocalThresh = 0;
    long rejectShadow = 0;
    long htCorrected = 0;

    // The callback of walkPeaks: judges each closed candidate. The walk itself
    // rather than a lambda capturing it: a closure in the exported LocatePeaks
    // holding this file's internal type draws g++'s -Wsubobject-linkage once
    // the file shares its translation unit (unity build). Most candidates of
    // a survey are noise that fails the first test; that test stays in the
    // walk's loop, and only the candidates that pass it pay for the call.
    void operator()(const PeakCandidate& c, dpfstate) {
        const double height = c.apexY - baseline_;
        if (!(c.end - c.start - 1 > maxSpikeWidth_ && height >= minPkHt_ && height > 0.0 &&
              c.apex >= minApex_ && c.apex <= maxApex_)) {
            ++reject;
            return;
        }
        judge(c);
    }

  private:
    // A candidate wide and tall enough, its apex inside the window.
    [[gnu::noinline]] void judge(const PeakCandidate& c) {
        double height = c.apexY - baseline_;
        // Parabola through the apex and its neighbours.
        double centre = xAt(c.apex);
        const double yl = y_[c.apex - 1];
        const double yr = y_[c.apex + 1];
        const double d = yl - 2.0 * c.apexY + yr;
        if (d != 0.0) {
            centre += (yl - yr) / (2.0 * d) * (xAt(c.apex + 1) - xAt(c.apex - 1)) / 2.0;
            height = c.apexY - (yl - yr) * (yl - yr) / (8.0 * d) - baseline_;
        }

        const double localBase = std::min(c.startY, c.endY);
        const double localHeight = baseline_ + height - localBase;
        bool marked = false; // failed the local base test; the hull may rescue it
        if (lbMinHeight_ > 0.0) {
            const bool passes =
                localHeight > minPkHt_ || (localBase < lbThreshold_ && localHeight > lbMinHeight_);
            if (!passes) {
                if (!hullOn_) {
                    ++rejectLocalThresh;
                    return;
                }
                marked = true;
            }
        }

        if (f_.ShadowHtPct > 0.0 && shadow_.exists && centre < shadow_.end &&
            shadow_.at(centre) > localHeight) {
            ++rejectShadow;
            if (hullOn_)
                startHullEpisode(c.apex, centre);
            return;
        }

        if (hullOn_) {
            const double level = baseline_ + height;
            bool corrected = false;
            if (centre < episode_.end && level > 0.0 &&
                (level - localBase) / level <= kHullLocalBaseShare) {
                const double hullLevel = hullLevelAt(c, centre, localBase);
                if (hullLevel > baseline_) {
                    height -= hullLevel - baseline_;
                    ++htCorrected;
                    corrected = true;
                    if (height < minPkHt_) {
                        ++reject;
                        return;
                    }
                }
            }
            if (marked && !corrected)
                return;
        }

        S_PeakInfo peak;
        peak.StartIdx = c.start;
        peak.ApexIdx = c.apex;
        peak.EndIdx = c.end;
        peak.StartY = c.startY;
        peak.ApexY = c.apexY;
        peak.EndY = c.endY;
        peak.Height = height;
        peak.Center = centre;
        peak.Suspect = checkSaturation_ && height > saturationLevel_ ? 1 : 0;
        castShadow(c, centre, height);
        results_.push_back(peak);
    }

    double xAt(long index) const {
        return static_cast<double>(TofPfLocate<X, Y>::XValue(index, x_, firstX_, deltaX_));
    }
    double massOf(double time) const { return TofPfLocate<X, Y>::TimeToMass(time, calA_, calTo_); }
    double timeOf(double mass) const { return TofPfLocate<X, Y>::MassToTime(mass, calA_, calTo_); }

    void startHullEpisode(long apex, double centre) {
        episode_.lastShadowedApex = apex;
        episode_.lastShadowedCentre = centre;
        episode_.mustStart = timeOf(massOf(centre) + halfHullMin_);
        episode_.fadeStart = centre + f_.HullDurationNs;
        episode_.end = episode_.fadeStart + f_.HullFadeoutNs;
    }

    // True when the bins' times are firstX + i x deltaX with deltaX > 0: the
    // time of a bin then never falls as its index rises.
    bool risingAxis() const { return !x_ && deltaX_ > X{}; }

    // The first bin of lo..hi whose time passes `reached`, hi + 1 if none,
    // for a test that, on a rising axis, holds at every bin after one where
    // it holds: from the bin of the time `near` (where the test turns)
    // the search moves a bin or two to the exact bin.
    template <class Reached>
    long firstBinReaching(long lo, long hi, double near, Reached reached) const {
        const double guess = (near - static_cast<double>(firstX_)) / static_cast<double>(deltaX_);
        long j = !(guess > static_cast<double>(lo))    ? lo
                 : guess < static_cast<double>(hi + 1) ? static_cast<long>(guess)
                                                       : hi + 1;
        while (j > lo && reached(xAt(j - 1)))
            --j;
        while (j <= hi && !reached(xAt(j)))
            ++j;
        return j;
    }

    // The hull's left bound for a candidate: down from its start to the
    // shadowed apex, bin 0 or the widest reach, whichever comes first,
    // unless a tall count stops it; the shadowed apex itself for a centre
    // before mustStart.
    long hullLeftBound(const PeakCandidate& c, double centre, double mass, double shortstop,
                       double& lowest) const {
        const long shadowed = episode_.lastShadowedApex;
        if (!(centre > episode_.mustStart))
            return shadowed;
        const double widest = timeOf(mass - halfHullMax_);
        const double narrowest = timeOf(mass - halfHullMin_);
        const auto within = [&](double x) { return x > widest; };
        long reach = c.start;
        if (c.start > shadowed) {
            if (risingAxis()) {
                reach = std::max({firstBinReaching(0, c.start, widest, within) - 1, shadowed, 0L});
            } else {
                while (reach > shadowed && reach > 0 && within(xAt(reach)))
                    --reach;
            }
        }
        const long stop = shortstopScan(y_, c.start, reach + 1, -1, kHullLowestCount, shortstop,
                                        lowest, [&](long j) { return xAt(j) < narrowest; });
        if (stop > reach)
            return stop;
        return reach <= shadowed ? shadowed : reach;
    }

    // The hull's right bound: up from the candidate's end to the widest
    // reach, unless a tall count stops it; the end itself when the search
    // range ends first.
    long hullRightBound(const PeakCandidate& c, double mass, double shortstop,
                        double& lowest) const {
        const double widest = timeOf(mass + halfHullMax_);
        const double narrowest = timeOf(mass + halfHullMin_);
        const auto past = [&](double x) { return x >= widest; };
        long reach = c.end;
        if (risingAxis()) {
            reach = firstBinReaching(c.end, lastSearchBin_, widest, past);
        } else {
            while (reach <= lastSearchBin_ && !past(xAt(reach)))
                ++reach;
        }
        const long stop = shortstopScan(y_, c.end, reach - 1, 1, kHullLowestCount, shortstop,
                                        lowest, [&](long j) { return xAt(j) >= narrowest; });
        if (stop < reach)
            return stop;
        return reach <= lastSearchBin_ ? reach : c.end;
    }

    // The level of the lower hull under the peak's centre, 0 when the hull
    // gives none. The bounds reach out to the mass widths of the hull and stop
    // early at a count far above the lowest one seen (left first, the lowest
    // count carried on to the right).
    double hullLevelAt(const PeakCandidate& c, double centre, double localBase) {
        const double mass = massOf(centre);
        const double shortstop = f_.HullShortstopMult;
        double lowest = std::max(localBase, kHullLowestCount);
        const long left = std::max(hullLeftBound(c, centre, mass, shortstop, lowest), 0L);
        const long right = hullRightBound(c, mass, shortstop, lowest);

        if (left != episode_.hullLeft || right != episode_.hullRight) {
            if (left != episode_.hullLeft)
                episode_.hull.clear();
            TofPfLocate<X, Y>::ExtendConvexHullIdxList(episode_.hull, x_, firstX_, deltaX_, y_,
                                                       left, right);
            episode_.hullLeft = left;
            episode_.hullRight = right;
        }
        const std::vector<long>& hull = episode_.hull;
        if (hull.size() < 3)
            return 0.0;
        const auto beyond = std::upper_bound(hull.begin(), hull.end(), c.start);
        if (beyond == hull.begin() || beyond == hull.end())
            return 0.0;
        const double x0 = xAt(*(beyond - 1));
        const double x1 = xAt(*beyond);
        const double y0 = y_[*(beyond - 1)];
        const double y1 = y_[*beyond];
        double level = x1 != x0 ? y0 + (centre - x0) * (y1 - y0) / (x1 - x0) : y0;
        const double fade = episode_.end - episode_.fadeStart;
        if (centre > episode_.fadeStart && fade > 0.0)
            level *= (episode_.end - centre) / fade;
        return level;
    }

    void castShadow(const PeakCandidate& c, double centre, double height) {
        if (!(f_.ShadowHtPct > 0.0))
            return;
        double fraction = height / shadowThreshold_;
        fraction = fraction >= 0.0 ? std::min(fraction, 1.0) : 0.0;
        const double cast = height * f_.ShadowHtPct * fraction / 100.0;
        if (!(cast > shadow_.at(centre)))
            return;
        const double length = std::max(fraction * f_.ShadowWidthNs, kShortestShadowNs);
        double start = centre;
        for (long j = c.apex; j <= c.end; ++j) {
            if (y_[j] - baseline_ < kShadowStartShare * height) {
                start = xAt(j - 1);
                break;
            }
        }
        shadow_.exists = true;
        shadow_.maxHeight = cast;
        shadow_.end = start + length;
        shadow_.slope = -cast / length;
        shadow_.intercept = -shadow_.slope * shadow_.end;
    }

    const S_PeakFilterParameters& f_;
    const X* x_;
    X firstX_;
    X deltaX_;
    const Y* y_;
    double baseline_;
    double minPkHt_;
    long minApex_;
    long maxApex_;
    long lastSearchBin_;
    long maxSpikeWidth_;
    std::vector<S_PeakInfo>& results_;
    bool checkSaturation_ = false;
    double saturationLevel_ = 0.0;
    double shadowThreshold_ = 0.0;
    double lbThreshold_ = 0.0;
    double lbMinHeight_ = 0.0;
    double halfHullMin_ = 0.0;
    double halfHullMax_ = 0.0;
    bool hullOn_ = false;
    double calA_ = 0.0;
    double calTo_ = 0.0;
    Shadow shadow_;
    HullEpisode episode_;
};

} // namespace

template <class X, class Y>
long TofPfLocate<X, Y>::LocatePeaks(const S_PeakLocateParameters& locate,
                                    const S_PeakFilterParameters& filter,
                                    const S_SpectrumParameters& spectrum, const X* xArray, X firstX,
                                    X deltaX, const Y* yArray, long numPoints, double yFullScale,
                                    X minXPeak, X maxXPeak, double baseline, double minPkHt,
                                    std::vector<S_PeakInfo>& results) {
    m_reject = m_rejectLocalThresh = m_rejectShadow = m_htCorrected = 0;
    results.clear();
    if (deltaX == 0)
        return kTofPfZeroBinWidth;
    if (!yArray || numPoints < 1)
        return kTofPfOk;

    const double dx = static_cast<double>(deltaX);
    const double x0 = static_cast<double>(firstX);
    const double lower = std::min(static_cast<double>(minXPeak), static_cast<double>(maxXPeak));
    const double upper = std::max(static_cast<double>(minXPeak), static_cast<double>(maxXPeak));
    const long lastBin = numPoints - 1;
    const long minApex = binIndex((lower - x0) / dx, 0, lastBin);
    const long maxApex = binIndex((upper - x0) / dx, 0, lastBin);
    if (maxApex - locate.MaxSpikeWidth - 2 < minApex)
        return kTofPfOk;
    const double lastX = x0 + dx * static_cast<double>(lastBin);
    const long firstSearch =
        binIndex((std::max(x0, lower - kSearchMarginBins * dx) - x0) / dx, 0, lastBin);
    const long lastSearch =
        binIndex((std::min(upper + kSearchMarginBins * dx, lastX) - x0) / dx, 0, lastBin);

    Walk<X, Y> walk(filter, spectrum, xArray, firstX, deltaX, yArray, yFullScale, baseline, minPkHt,
                    minApex, maxApex, lastSearch, locate.MaxSpikeWidth, results);
    try {
        walkPeaks(yArray, firstSearch, lastSearch, baseline, locate.RequiredValley,
                  BlipRule::UpToTwoBack, walk);
    } catch (...) {
        results.clear();
        return kTofPfWalkFailed;
    }
    m_reject = walk.reject;
    m_rejectLocalThresh = walk.rejectLocalThresh;
    m_rejectShadow = walk.rejectShadow;
    m_htCorrected = walk.htCorrected;
    return kTofPfOk;
}

template <class X, class Y>
void TofPfLocate<X, Y>::LastCallStats(long& rejected, long& rejectedLocalThreshold,
                                      long& rejectedShadow, long& heightCorrected) const {
    rejected = m_reject;
    rejectedLocalThreshold = m_rejectLocalThresh;
    rejectedShadow = m_rejectShadow;
    heightCorrected = m_htCorrected;
}

template <class X, class Y>
double TofPfLocate<X, Y>::TimeToMass(double time, double A, double To) {
    const double root = (time - To) * A;
    return root * root;
}

template <class X, class Y>
double TofPfLocate<X, Y>::MassToTime(double mass, double A, double To) {
    return std::sqrt(std::max(mass, 0.0)) / A + To;
}

template <class X, class Y>
X TofPfLocate<X, Y>::XValue(long index, const X* xArray, X firstX, X deltaX) {
    return xArray ? xArray[index] : firstX + static_cast<X>(index) * deltaX;
}

template <class X, class Y>
bool TofPfLocate<X, Y>::IsConcave(double x1, double y1, double x2, double y2, double x3,
                                  double y3) {
    if (x1 == x2 || x1 == x3)
        return false;
    return (y2 - y1) / (x2 - x1) > (y3 - y1) / (x3 - x1);
}

namespace {

constexpr long kWidestExactHull = 1L << 17; // bins: cross products of 32-bit counts stay below 2^50

// True when the time of every bin up to idxEnd is firstX + i x deltaX
// without rounding and the hull over idxStart..idxEnd is narrow enough for
// exact cross products: no array, deltaX a power of two (within 2^-500 ..
// 2^500) and firstX a whole multiple of it, both far from the end of the
// mantissa.
template <class X>
bool exactBinAxis(const X* xArray, X firstX, X deltaX, long idxStart, long idxEnd) {
    constexpr double kMantissaLimit = 0x1p52;
    const double dx = static_cast<double>(deltaX);
    if (xArray || !(dx >= 0x1p-500 && dx <= 0x1p500) || idxEnd - idxStart > kWidestExactHull)
        return false;
    int exponent = 0;
    if (std::frexp(dx, &exponent) != 0.5)
        return false;
    const double steps = static_cast<double>(firstX) / dx; // exact: dx is a power of two
    return steps == std::floor(steps) &&
           std::fabs(steps) + static_cast<double>(idxEnd) < kMantissaLimit;
}

// The hull's monotone chain on bin indexes. On an exact axis the slope
// from bin a to bin b is (y(b) - y(a)) / ((b - a) deltaX) with only the
// division rounded, and two such slopes of 32-bit counts over at most 2^17
// bins differ by at least 2^-50 of their size unless they are equal: more
// than the rounding of either, so the rounded slopes compare as the integer
// cross products do.
template <class Y>
void extendHullOnBins(std::vector<long>& hull, const Y* y, long idxEnd) {
    long j = hull.back() + 1;
    if (j > idxEnd)
        return;
    // A point a bin at most: the chain works in room made at once, without
    // a check of the vector's size on every push and pop.
    size_t top = hull.size();
    hull.resize(top + static_cast<size_t>(idxEnd - j + 1));
    long* const chain = hull.data();
    for (; j <= idxEnd; ++j) {
        // Of a rising pair the higher bin is taken (the lookahead stops at
        // idxEnd, where the pair is the bin itself).
        j += y[j] < y[j + (j < idxEnd ? 1 : 0)] ? 1 : 0;
        const int64_t yj = y[j];
        while (top >= 2) {
            const long a = chain[top - 2];
            const long b = chain[top - 1];
            const int64_t ya = y[a];
            if (!((static_cast<int64_t>(y[b]) - ya) * (j - a) > (yj - ya) * (b - a)))
                break;
            --top;
        }
        chain[top++] = j;
    }
    hull.resize(top);
}

} // namespace

template <class X, class Y>
void TofPfLocate<X, Y>::ExtendConvexHullIdxList(std::vector<long>& hull, const X* xArray, X firstX,
                                                X deltaX, const Y* yArray, long idxStart,
                                                long idxEnd) {
    if (idxEnd - idxStart < 1) {
        hull.clear();
        return;
    }
    if (hull.size() < 2 || hull.back() > idxEnd)
        hull.clear();
    if (hull.empty()) {
        hull.push_back(idxStart);
        hull.push_back(idxStart + 1);
    }
    if constexpr (std::is_integral_v<Y> && sizeof(Y) <= sizeof(int32_t)) {
        // The hull kept from an earlier call may start before idxStart.
        if (exactBinAxis(xArray, firstX, deltaX, std::min(idxStart, hull.front()), idxEnd)) {
            extendHullOnBins(hull, yArray, idxEnd);
            return;
        }
    }
    const auto px = [&](long j) { return static_cast<double>(XValue(j, xArray, firstX, deltaX)); };
    const auto py = [&](long j) { return static_cast<double>(yArray[j]); };
    for (long j = hull.back() + 1; j <= idxEnd; ++j) {
        if (j < idxEnd && yArray[j] < yArray[j + 1])
            ++j;
        while (hull.size() >= 2) {
            const long a = hull[hull.size() - 2];
            const long b = hull.back();
            if (!IsConcave(px(a), py(a), px(b), py(b), px(j), py(j)))
                break;
            hull.pop_back();
        }
        hull.push_back(j);
    }
}

template class TofPfLocate<double, int>;
