// The spectrum estimators behind the baseline unit and the TOF finder's
// baseline class, for any value type: extremes in one pass, the ramp test,
// the rank baseline from an unbalanced tree of distinct values (no sort),
// and the chunked noise estimate. Each caller maps the outcomes onto its own
// status codes. No state outside the call.
#pragma once

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>
#include <vector>

// One distinct value of a spectrum and how often it was counted.
template <class T>
struct TreeCell {
    T val{};
    long count = 0;
    TreeCell* up = nullptr;
    TreeCell* left = nullptr;
    TreeCell* right = nullptr;
};

namespace baselineCore {

inline constexpr int kRampRises = 150;
inline constexpr long kShortZeroRun = 2; // a long run of zeros counts as this many

enum class Outcome {
    Ok,
    BadArguments,
    NoMemory,
    RanksPastTree, // the rank range runs past the counted values
};

struct Extremes {
    double bline = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
    long idxAtMaxY = 0;
};

// Smallest and largest of numPoints >= 1 whole counts and the first index
// of the largest. The counts go in blocks of a fixed length, whose minimum
// and maximum the compiler computes in vector lanes; the first block whose
// maximum exceeds every count before it holds the first index of the
// largest value, found by a scan of that block alone.
template <class T>
[[gnu::always_inline]] inline long countExtremes(const T* data, long numPoints, T* lo, T* hi) {
    constexpr long kBlock = 256;
    T low = data[0];
    T high = data[0];
    long blockOfHigh = 0;
    long from = 0;
    for (; from + kBlock <= numPoints; from += kBlock) {
        const T* block = data + from;
        T blockLow = block[0];
        T blockHigh = block[0];
        for (long k = 0; k < kBlock; ++k) {
            const T v = block[k];
            blockLow = v < blockLow ? v : blockLow;
            blockHigh = v > blockHigh ? v : blockHigh;
        }
        low = blockLow < low ? blockLow : low;
        if (blockHigh > high) {
            high = blockHigh;
            blockOfHigh = from;
        }
    }
    for (long i = from; i < numPoints; ++i) {
        const T v = data[i];
        low = v < low ? v : low;
        if (v > high) {
            high = v;
            blockOfHigh = from;
        }
    }
    long at = blockOfHigh;
    while (data[at] != high)
        ++at;
    *lo = low;
    *hi = high;
    return at;
}

#if defined(__x86_64__)
// The same for 32-bit counts in the eight lanes of AVX2, whose minimum and
// maximum are single instructions (the baseline's four lanes build them
// from comparisons), where the processor has them.
__attribute__((target("avx2"))) inline long countExtremesWide(const int* data, long numPoints,
                                                              int* lo, int* hi) {
    return countExtremes(data, numPoints, lo, hi);
}
#endif

// Smallest and largest value and the first index of the largest. Real
// values keep one ordered pass, where a not-a-number or a signed zero would
// make the order of vector lanes show.
template <class T>
Outcome fastBaseline(const T* data, long numPoints, Extremes* out) {
    *out = {};
    if (!data || numPoints < 1)
        return Outcome::BadArguments;
    T lo = data[0];
    T hi = data[0];
    long at = 0;
    if constexpr (std::is_integral_v<T>) {
#if defined(__x86_64__)
        if constexpr (std::is_same_v<T, int>) {
            static const bool wide = __builtin_cpu_supports("avx2");
            if (wide)
                at = countExtremesWide(data, numPoints, &lo, &hi);
            else
                at = countExtremes(data, numPoints, &lo, &hi);
        } else {
            at = countExtremes(data, numPoints, &lo, &hi);
        }
#else
        at = countExtremes(data, numPoints, &lo, &hi);
#endif
    } else {
        for (long i = 1; i < numPoints; ++i) {
            const T v = data[i];
            lo = v < lo ? v : lo;
            if (v > hi) {
                hi = v;
                at = i;
            }
        }
    }
    out->bline = out->minY = static_cast<double>(lo);
    out->maxY = static_cast<double>(hi);
    out->idxAtMaxY = at;
    return Outcome::Ok;
}

// First and last index holding a non-zero value; false when none does.
template <class T>
bool nonZeroStretch(const T* data, long numPoints, long* first, long* last) {
    *first = *last = -1;
    for (long i = 0; i < numPoints; ++i) {
        if (data[i] != T{}) {
            if (*first < 0)
                *first = i;
            *last = i;
        }
    }
    return *first >= 0;
}

// True when the stretch between the first and the last non-zero value rises
// steadily (more than 150 rises before a second fall); its extremes in `out`.
template <class T>
bool fastBaselineIfRamp(const T* data, long numPoints, Extremes* out) {
    *out = {};
    long first = -1;
    long last = -1;
    if (!data || numPoints < 1 || !nonZeroStretch(data, numPoints, &first, &last))
        return false;
    T lo = data[first];
    T hi = data[first];
    long at = 0; // not the first non-zero point
    long rises = 0;
    long falls = 0;
    bool testing = true;
    for (long i = first + 1; i <= last; ++i) {
        const T v = data[i];
        const T before = data[i - 1];
        if (testing) {
            if (v > before) {
                if (++rises > kRampRises)
                    testing = false;
            } else if (v < before) {
                if (++falls == 1)
                    rises = 0;
                else if (rises < kRampRises)
                    return false;
                else
                    testing = false;
            } else if (falls > 0 && v > T{}) {
                return false;
            }
        }
        if (v < lo) {
            lo = v;
        } else if (v > hi) {
            hi = v;
            at = i;
        }
    }
    out->bline = out->minY = static_cast<double>(lo);
    out->maxY = static_cast<double>(hi);
    out->idxAtMaxY = at;
    return true;
}

// Counts the values of data[0 .. nelem) into `tree` (nelem + 1 cells, cell 0
// the root holding 0): a run of zeros longer than max(nzeroes, 2) counts as
// two. nelem becomes the number of values counted (0 with fewer than two
// non-zero values); minY and maxY come from the first value and the non-zero
// ones.
template <class T>
void fillTree(const T* data, long* nelem, long nzeroes, TreeCell<T>* tree, Extremes* out) {
    *out = {};
    const long numPoints = *nelem;
    *nelem = 0;
    tree[0] = TreeCell<T>{};
    long first = -1;
    long last = -1;
    if (!nonZeroStretch(data, numPoints, &first, &last) || first == last)
        return;
    double minY = static_cast<double>(data[0]);
    double maxY = minY;
    long idxAtMaxY = 0;
    const long longestRun = std::max(nzeroes, kShortZeroRun);
    long counted = 0;
    long nextFree = 1;
    TreeCell<T>* lastCell = tree;
    for (long i = 0; i < numPoints;) {
        if (data[i] == T{}) {
            long run = 0;
            while (i < numPoints && data[i] == T{}) {
                ++run;
                ++i;
            }
            const long taken = run <= longestRun ? run : kShortZeroRun;
            tree[0].count += taken;
            counted += taken;
            continue;
        }
        const T v = data[i];
        const double dv = static_cast<double>(v);
        if (dv < minY) {
            minY = dv;
        } else if (dv > maxY) {
            maxY = dv;
            idxAtMaxY = i;
        }
        if (lastCell != tree && lastCell->val == v) {
            ++lastCell->count;
        } else {
            TreeCell<T>* cell = tree;
            for (;;) {
                if (v == cell->val) {
                    ++cell->count;
                    break;
                }
                TreeCell<T>** branch = v < cell->val ? &cell->left : &cell->right;
                if (!*branch) {
                    TreeCell<T>* fresh = &tree[nextFree++];
                    *fresh = TreeCell<T>{v, 1, cell, nullptr, nullptr};
                    *branch = fresh;
                    cell = fresh;
                    break;
                }
                cell = *branch;
            }
            lastCell = cell;
        }
        ++counted;
        ++i;
    }
    *nelem = counted;
    out->minY = minY;
    out->maxY = maxY;
    out->idxAtMaxY = idxAtMaxY;
}

// The cell of the next larger value, or none at the largest.
template <class T>
TreeCell<T>* nextHighest(TreeCell<T>* cell) {
    if (!cell)
        return nullptr;
    if (cell->right) {
        cell = cell->right;
        while (cell->left)
            cell = cell->left;
        return cell;
    }
    while (cell->up && cell == cell->up->right)
        cell = cell->up;
    return cell->up;
}

// Sum of the values of ranks fromIdx..toIdx (rank 0 the smallest value
// counted). RanksPastTree, with the partial sum, when the cells run out first.
template <class T>
Outcome sumTree(TreeCell<T>* tree, long fromIdx, long toIdx, double* sum) {
    *sum = 0.0;
    if (!tree)
        return Outcome::BadArguments;
    TreeCell<T>* cell = tree;
    while (cell->left)
        cell = cell->left;
    long rank = 0;
    for (; cell; cell = nextHighest(cell)) {
        const long lo = std::max(rank, fromIdx);
        const long hi = std::min(rank + cell->count - 1, toIdx);
        if (hi >= lo)
            *sum += static_cast<double>(cell->val) * static_cast<double>(hi - lo + 1);
        rank += cell->count;
        if (rank > toIdx)
            return Outcome::Ok;
    }
    return Outcome::RanksPastTree;
}

inline constexpr long kFewPoints = 500;
inline constexpr double kPointsPerUsedPercent = 100.0;

// The rank fraction a spectrum of numPoints values averages: fracUse, but for
// at most 500 points one above the whole number numPoints / 100 becomes
// numPoints / 100, and any below 1 becomes 1 (short spectra average all
// their ranks, or are refused above 1).
inline double fractionUsed(double fracUse, long numPoints) {
    if (numPoints > kFewPoints)
        return fracUse;
    const double points = static_cast<double>(numPoints) / kPointsPerUsedPercent;
    if (fracUse > static_cast<double>(static_cast<long>(points)))
        fracUse = points;
    return fracUse < 1.0 ? 1.0 : fracUse;
}

struct BaselineEstimate {
    Extremes extremes;
    bool isRamp = false;
    long counted = 0; // values the tree counted
};

// The mean of the values of ranks trunc(n x fracSkip) on, trunc(n x fracUse)
// of them (at least one), over the n values counted; a ramp gives its
// minimum at once.
template <class T>
Outcome estimateBaseline(const T* data, long numPoints, long numZeroes, double fracSkip,
                         double fracUse, BaselineEstimate* out) {
    *out = {};
    const auto fraction = [](double f) { return f >= 0.0 && f <= 1.0; };
    if (!data || numPoints <= 0 || !fraction(fracSkip) || !fraction(fracUse))
        return Outcome::BadArguments;
    if (fastBaselineIfRamp(data, numPoints, &out->extremes)) {
        out->isRamp = true;
        return Outcome::Ok;
    }
    std::vector<TreeCell<T>> tree;
    try {
        tree.resize(static_cast<size_t>(numPoints) + 1);
    } catch (const std::bad_alloc&) {
        return Outcome::NoMemory;
    }
    long n = numPoints;
    fillTree(data, &n, numZeroes, tree.data(), &out->extremes);
    out->counted = n;
    if (n <= 0)
        return Outcome::Ok;
    const long size = std::max(static_cast<long>(fracUse * static_cast<double>(n)), 1L);
    const long first = static_cast<long>(fracSkip * static_cast<double>(n));
    const long last = std::min(first + size - 1, n - 1);
    double sum = 0.0;
    const Outcome summed = sumTree(tree.data(), first, last, &sum);
    if (summed != Outcome::Ok)
        return summed;
    out->extremes.bline = sum / static_cast<double>(size);
    return Outcome::Ok;
}

struct NoiseEstimate {
    double baseline = 0.0;
    double noise = 0.0;
    long accepted = 0;
    bool toleranceGrew = false; // beyond 1024 times its start
};

inline constexpr double kToleranceGrowthLimit = 1024.0;

// Noise over the chunks of `window` values (between the first and the last
// non-zero value, runs of zeros longer than max(numZeroes, 2) entered as two
// zeros) whose mean lies within the tolerance of `baseline`; the tolerance
// doubles after every pass that accepted nothing. A tolerance or window that
// is not positive, or values that no finite tolerance accepts, are refused.
template <class T>
Outcome estimateNoise(const T* y, long numPoints, long numZeroes, long window, double initTol,
                      double baseline, NoiseEstimate* out) {
    *out = {};
    out->baseline = baseline;
    if (!y || numPoints < 1 || window <= 0 || !(initTol > 0.0) || !std::isfinite(initTol))
        return Outcome::BadArguments;
    const long longestRun = std::max(numZeroes, kShortZeroRun);
    long first = -1;
    long last = -1;
    if (!nonZeroStretch(y, numPoints, &first, &last) || first == last) {
        out->baseline = 0.0;
        return Outcome::Ok;
    }
    double tolerance = initTol;
    double sum = 0.0;
    double squares = 0.0;
    long accepted = 0;
    for (;;) {
        long chunkCount = 0;
        double chunkSum = 0.0;
        double chunkSquares = 0.0;
        const auto judge = [&] {
            const double c = static_cast<double>(chunkCount);
            if (std::fabs(chunkSum - c * baseline) < c * tolerance) {
                accepted += chunkCount;
                sum += chunkSum;
                squares += chunkSquares;
            }
            chunkCount = 0;
            chunkSum = chunkSquares = 0.0;
        };
        const auto take = [&](double v) {
            ++chunkCount;
            chunkSum += v;
            chunkSquares += v * v;
            if (chunkCount == window)
                judge();
        };
        for (long i = first; i <= last;) {
            if (y[i] == T{}) {
                long run = 0;
                while (i <= last && y[i] == T{}) {
                    ++run;
                    ++i;
                }
                for (long k = 0, n = run <= longestRun ? run : kShortZeroRun; k < n; ++k)
                    take(0.0);
                continue;
            }
            take(static_cast<double>(y[i]));
            ++i;
        }
        if (chunkCount > 0)
            judge();
        if (accepted > 0)
            break;
        tolerance *= 2.0;
        if (tolerance > kToleranceGrowthLimit * initTol)
            out->toleranceGrew = true;
        if (!std::isfinite(tolerance))
            return Outcome::BadArguments;
    }
    double mean = sum / static_cast<double>(accepted);
    double variance = squares / static_cast<double>(accepted) - mean * mean;
    if (variance < 0.0)
        mean = variance = 0.0;
    out->noise = 3.0 * std::sqrt(variance);
    out->baseline = mean;
    out->accepted = accepted;
    return Outcome::Ok;
}

} // namespace baselineCore
