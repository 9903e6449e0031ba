// The location walk shared by the TOF peak finder and the simple peak finder:
// one pass over a range of bins with a window of counts around the current
// bin, a small state machine that finds start, apex and end of each peak,
// and a callback that judges every ended candidate in bin order. No state
// outside the call.
#pragma once

#include <algorithm>
#include <cmath>

enum dpfstate {
    dpf_notinpeak = 0,
    dpf_ascending = 1,
    dpf_tentativeapex = 2,
    dpf_descending = 3,
    dpf_endatbaseline = 4,
    dpf_endatstart = 5,
    dpf_endnodata = 6,
};

// A peak as the walk ends it: bins and the counts there.
struct PeakCandidate {
    long start = 0;
    long apex = 0;
    long end = 0;
    double startY = 0.0;
    double apexY = 0.0;
    double endY = 0.0;
};

// How a one-bin rise on a falling flank is told from the next peak's start.
// Both keep descending only when the count after the rise is back at or below
// the valley (nextY <= lastY); they differ when the risen count equals the
// count two bins back.
enum class BlipRule {
    UpToTwoBack,  // keep descending when thisY <= lastY2
    BelowTwoBack, // keep descending when thisY < lastY2
};

// Walks the bins first..last of y (both inside the array). Counts looked at
// beyond `last` read as 0, counts before `first` as y[first]. `onPeak`
// receives (candidate, end state) for every peak that ends inside the range;
// a peak still open at `last` is dropped.
//
// Each state runs its own loop until something changes, so that the only
// branches that go either way are the changes themselves; the bins before
// the last read their next count straight from the array, and the last bin,
// where the lookahead reads 0 and a falling peak may end for want of data,
// takes the general step.
template <class Y, class OnPeak>
void walkPeaks(const Y* y, long first, long last, double baseline, double requiredValley,
               BlipRule blipRule, OnPeak&& onPeak) {
    if (!y || first > last)
        return;
    // Counts compare in their own type; only the levels are real numbers.
    Y lastY2 = y[first];
    Y lastY = y[first];
    Y thisY = y[first];
    Y nextY = first < last ? y[first + 1] : Y{};
    dpfstate state = dpf_notinpeak;
    PeakCandidate peak;
    double trigger = 0.0;
    const bool upToTwoBack = blipRule == BlipRule::UpToTwoBack;

    const auto startPeak = [&](long i) {
        peak = PeakCandidate{};
        peak.start = i - 1;
        peak.startY = lastY;
        peak.apexY = thisY;
        state = dpf_ascending;
    };
    const auto endPeak = [&](long i, long end, Y endY, dpfstate how) {
        peak.end = end;
        peak.endY = endY;
        onPeak(static_cast<const PeakCandidate&>(peak), how);
        if (how == dpf_endatstart) {
            startPeak(i);
        } else {
            peak = PeakCandidate{};
            state = dpf_notinpeak;
        }
    };
    // At the last bin a peak ends when it has fallen to half its apex.
    const auto endOfData = [&](long i) {
        if (thisY <= 0.5 * peak.apexY)
            endPeak(i, i, thisY, dpf_endnodata);
    };
    const auto declareApex = [&](long i) {
        peak.apex = i - 1;
        peak.apexY = lastY;
        if (thisY <= baseline) {
            endPeak(i, i, thisY, dpf_endatbaseline);
            return;
        }
        trigger = std::max(baseline + requiredValley * (peak.apexY - baseline),
                           peak.startY + 0.5 * requiredValley * (peak.apexY - peak.startY));
        state = thisY < trigger ? dpf_descending : dpf_tentativeapex;
    };
    const auto isApex = [&] { return lastY > thisY && (lastY2 > thisY || lastY >= nextY); };
    // A one-bin rise on a falling flank that falls back at once.
    const auto isBlip = [&] {
        return nextY <= lastY && (upToTwoBack ? thisY <= lastY2 : thisY < lastY2);
    };

    // The first bin changes nothing: the counts before it equal its own.
    long i = first;
    const long beforeLast = last - 1;
    const auto advance = [&] {
        ++i;
        lastY2 = lastY;
        lastY = thisY;
        thisY = nextY;
        nextY = y[i + 1];
    };
    while (i < beforeLast) {
        switch (state) {
        case dpf_notinpeak:
            while (i < beforeLast) {
                advance();
                if (thisY > lastY) {
                    startPeak(i);
                    break;
                }
            }
            break;
        case dpf_ascending:
            while (i < beforeLast) {
                advance();
                if (isApex()) {
                    declareApex(i);
                    break;
                }
            }
            break;
        case dpf_tentativeapex:
            while (i < beforeLast) {
                advance();
                if (thisY > peak.apexY) {
                    state = dpf_ascending;
                    break;
                }
                if (thisY < trigger) {
                    if (thisY <= baseline)
                        endPeak(i, i, thisY, dpf_endatbaseline);
                    else
                        state = dpf_descending;
                    break;
                }
            }
            break;
        case dpf_descending:
            while (i < beforeLast) {
                advance();
                if (thisY <= baseline) {
                    endPeak(i, i, thisY, dpf_endatbaseline);
                    break;
                }
                if (thisY > lastY && !isBlip()) {
                    endPeak(i, i - 1, lastY, dpf_endatstart);
                    break;
                }
            }
            break;
        default:
            return;
        }
    }
    if (last == first)
        return;

    // The last bin.
    i = last;
    lastY2 = lastY;
    lastY = thisY;
    thisY = nextY;
    nextY = Y{};
    switch (state) {
    case dpf_notinpeak:
        if (thisY > lastY)
            startPeak(i);
        break;
    case dpf_ascending:
        if (isApex())
            declareApex(i);
        break;
    case dpf_tentativeapex:
        if (thisY > peak.apexY) {
            state = dpf_ascending;
        } else if (thisY < trigger) {
            if (thisY <= baseline)
                endPeak(i, i, thisY, dpf_endatbaseline);
            else
                endOfData(i);
        }
        break;
    case dpf_descending:
        if (thisY <= baseline)
            endPeak(i, i, thisY, dpf_endatbaseline);
        else if (thisY > lastY) {
            if (!isBlip())
                endPeak(i, i - 1, lastY, dpf_endatstart);
        } else {
            endOfData(i);
        }
        break;
    default:
        break;
    }
}

// The vertex of the Gaussian through the apex bin and its two neighbours,
// counted above a level: the parabola through the logarithms of the three
// heights, whose curvature is -1 / sigma^2 (sigma in bins). A peak of a
// sigma below about a bin is too narrow for a weighted mean of its bins,
// which pulls the centre towards the apex bin by up to a tenth of a bin; the
// vertex has no such bias, but on a broader peak it weighs three bins' noise
// where the mean weighs all. False (and `bin` untouched) when a neighbour
// lies at or below the level, the three form no maximum (a flat top) or the
// peak's sigma exceeds `widestSigmaBins`.
template <class Y>
bool gaussianVertex(const Y* y, long apex, double level, double widestSigmaBins, double* bin) {
    const double left = static_cast<double>(y[apex - 1]) - level;
    const double top = static_cast<double>(y[apex]) - level;
    const double right = static_cast<double>(y[apex + 1]) - level;
    if (!(left > 0.0 && right > 0.0 && top >= left && top >= right))
        return false;
    const double l = std::log(left), t = std::log(top), r = std::log(right);
    const double curvature = l - 2.0 * t + r;
    if (!(curvature < 0.0) || curvature * widestSigmaBins * widestSigmaBins > -1.0)
        return false;
    *bin = static_cast<double>(apex) + 0.5 * (l - r) / curvature;
    return true;
}

// The centroid of bins from..to of y over a level: weights (y - level)^3 of
// the bins above it. False (and `bin` untouched) when no bin lies above.
template <class Y>
bool cubicCentroid(const Y* y, long from, long to, double level, double* bin) {
    double sumW = 0.0;
    double sumWI = 0.0;
    for (long i = from; i <= to; ++i) {
        const double above = static_cast<double>(y[i]) - level;
        if (above > 0.0) {
            const double w = above * above * above;
            sumW += w;
            sumWI += w * static_cast<double>(i);
        }
    }
    if (!(sumW > 0.0))
        return false;
    *bin = sumWI / sumW;
    return true;
}
