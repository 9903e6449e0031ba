// The peak search (see peakSearch.h).
#include "peakSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

constexpr double kMadToSigma = 1.4826; // sigma of a normal distribution per median deviation
constexpr double kClipSigmas = 3.0;
constexpr int kClipPasses = 2;
constexpr size_t kLevelSamples = 32'768;
// A valley walk gives up after this many samples (the lowest so far is the
// valley): bounds the work on pathological data.
constexpr ptrdiff_t kMaxWalkSamples = 1 << 14;
// A maximum whose valley towards a higher one stays above this share of its
// height is part of that peak (the dips of counting noise on a peak's top).
constexpr double kValleyFraction = 0.5;
// The samples above this share of the height feed the fitted Gaussian: down
// to about 2 sigma either side of the centre.
constexpr double kTopFraction = 0.1;
const double kFwhmPerSigma = 2.0 * std::sqrt(2.0 * std::log(2.0));

double medianOf(std::vector<double>& v) {
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2 == 1)
        return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(mid));
    return lower + (upper - lower) / 2.0;
}

struct Level {
    double baseline = 0.0;
    double noise = 0.0;
};

// The samples at the level's stride; the loops below write through sized
// buffers (element by element growth costs more than the medians).
template <class T>
std::vector<T> strided(std::span<const int32_t> region, size_t stride) {
    std::vector<T> out(stride == 0 ? 0 : (region.size() + stride - 1) / stride);
    for (size_t i = 0, k = 0; i < region.size(); i += stride, ++k)
        out[k] = static_cast<T>(region[i]);
    return out;
}

// Median and noise of the samples, clipped at 3 sigma around the median. A
// region longer than kLevelSamples is taken at an even stride: the median of
// that many samples is as good a level, at a fraction of the cost. This is
// the level's definition; robustLevel below reaches the same values faster.
Level robustLevelInOrder(std::span<const int32_t> region) {
    const size_t stride = (region.size() + kLevelSamples - 1) / kLevelSamples;
    std::vector<double> kept = strided<double>(region, stride);
    std::vector<double> work;
    Level level;
    for (int pass = 0;; ++pass) {
        work.assign(kept.begin(), kept.end());
        level.baseline = medianOf(work);
        for (double& x : work)
            x = std::fabs(x - level.baseline);
        level.noise = kMadToSigma * medianOf(work);
        if (level.noise == 0.0) {
            double squares = 0.0;
            for (const double x : work)
                squares += x * x;
            level.noise = std::sqrt(squares / static_cast<double>(work.size()));
        }
        if (pass == kClipPasses || level.noise == 0.0)
            return level;
        // The samples inside the limit, in their order, moved to the front.
        const double limit = kClipSigmas * level.noise;
        size_t inside = 0;
        for (const double x : kept)
            if (std::fabs(x - level.baseline) <= limit)
                kept[inside++] = x;
        if (inside == 0 || inside == kept.size())
            return level;
        kept.resize(inside);
    }
}

// The median of sorted[first, first + n), as medianOf gives it.
double medianOfSorted(const std::vector<int32_t>& sorted, size_t first, size_t n) {
    const size_t mid = n / 2;
    const double upper = sorted[first + mid];
    if (n % 2 == 1)
        return upper;
    const double lower = sorted[first + mid - 1];
    return lower + (upper - lower) / 2.0;
}

// The k-th smallest (from 0) of |x - centre| over sorted[first, end), the
// samples below the centre [first, split) and the rest [split, end): the
// deviations rise leftwards from split - 1 and rightwards from split, two
// sorted runs whose merge holds them in order. The k-th of a merge is found
// by halving how many of its first k + 1 the left run gives; the value does
// not depend on how ties between the runs fall.
double kthDeviationOfSorted(const std::vector<int32_t>& sorted, size_t first, size_t split,
                            size_t end, double centre, size_t k) {
    const size_t leftCount = split - first;
    const size_t rightCount = end - split;
    const auto left = [&](size_t a) { return std::fabs(sorted[split - 1 - a] - centre); };
    const auto right = [&](size_t b) { return std::fabs(sorted[split + b] - centre); };
    const size_t take = k + 1; // from both runs together
    size_t low = take > rightCount ? take - rightCount : 0;
    size_t high = std::min(take, leftCount);
    // The left run's share: the least i whose next left deviation is not
    // below the right run's last one taken.
    while (low < high) {
        const size_t i = low + (high - low) / 2;
        const size_t j = take - i;
        if (left(i) < right(j - 1))
            low = i + 1;
        else
            high = i;
    }
    const size_t i = low;
    const size_t j = take - i;
    if (i == 0)
        return right(j - 1);
    if (j == 0)
        return left(i - 1);
    return std::max(left(i - 1), right(j - 1));
}

// The median of |x - centre| over sorted[first, first + n), as medianOf gives
// it.
double medianDeviationOfSorted(const std::vector<int32_t>& sorted, size_t first, size_t n,
                               double centre) {
    const size_t end = first + n;
    const size_t split =
        static_cast<size_t>(std::lower_bound(sorted.begin() + static_cast<ptrdiff_t>(first),
                                             sorted.begin() + static_cast<ptrdiff_t>(end), centre,
                                             [](int32_t x, double c) { return x < c; }) -
                            sorted.begin());
    const size_t mid = n / 2;
    const double current = kthDeviationOfSorted(sorted, first, split, end, centre, mid);
    if (n % 2 == 1)
        return current;
    const double previous = kthDeviationOfSorted(sorted, first, split, end, centre, mid - 1);
    return previous + (current - previous) / 2.0;
}

// Sorts values (at least one) ascending by a radix sort on the bytes of each
// value with its sign bit flipped, skipping a byte every value shares.
void radixSort(std::vector<int32_t>& values) {
    constexpr int kBytes = 4;
    constexpr uint32_t kSignBit = 0x8000'0000u;
    const size_t n = values.size();
    const auto key = [](int32_t x) { return static_cast<uint32_t>(x) ^ kSignBit; };
    std::array<std::array<uint32_t, 256>, kBytes> counts{};
    for (const int32_t x : values) {
        const uint32_t u = key(x);
        for (int b = 0; b < kBytes; ++b)
            ++counts[b][(u >> (8 * b)) & 0xffu];
    }
    std::vector<int32_t> other(n);
    int32_t* from = values.data();
    int32_t* to = other.data();
    for (int b = 0; b < kBytes; ++b) {
        std::array<uint32_t, 256>& count = counts[b];
        const int shift = 8 * b;
        if (count[(key(from[0]) >> shift) & 0xffu] == n)
            continue; // every value has this byte
        uint32_t sum = 0;
        for (uint32_t& c : count) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i)
            to[count[(key(from[i]) >> shift) & 0xffu]++] = from[i];
        std::swap(from, to);
    }
    if (from != values.data())
        std::copy(from, from + n, values.data());
}

// Sorts the samples of a region ascending. A comparison sort of counting
// noise mispredicts about every other branch; but most of a region's samples
// lie on its baseline, within a few hundred counts of its lowest one. Those
// are counted by value and written back in order, the others (the peaks,
// all higher) sorted apart.
void sortSamples(std::vector<int32_t>& values) {
    constexpr uint32_t kCountedValues = 256; // from the lowest value up
    constexpr size_t kRadixFrom = 64;        // fewer: a comparison sort is as fast
    if (values.size() < kRadixFrom) {
        std::sort(values.begin(), values.end());
        return;
    }
    const int32_t lowest = *std::min_element(values.begin(), values.end());
    std::array<uint32_t, kCountedValues> counts{};
    std::vector<int32_t> higher;
    for (const int32_t x : values) {
        const uint32_t above = static_cast<uint32_t>(x) - static_cast<uint32_t>(lowest);
        if (above < kCountedValues)
            ++counts[above];
        else
            higher.push_back(x);
    }
    if (higher.size() < kRadixFrom)
        std::sort(higher.begin(), higher.end());
    else
        radixSort(higher);
    int32_t* out = values.data();
    for (uint32_t k = 0; k < kCountedValues; ++k)
        out = std::fill_n(out, counts[k], static_cast<int32_t>(static_cast<uint32_t>(lowest) + k));
    std::copy(higher.begin(), higher.end(), out);
}

// robustLevelInOrder's values from one sort of the samples: its medians are of
// multisets, each clipped set is a run of the sorted samples around the
// median, and the median deviation is the middle of the merge of two sorted
// runs, found by bisection. Only where a median deviation is 0 does the level
// depend on the order of the samples (the spread that stands in for it sums
// squares in that order): that region is measured as robustLevelInOrder
// measures it.
Level robustLevel(std::span<const int32_t> region) {
    if (region.empty())
        return robustLevelInOrder(region);
    const size_t stride = (region.size() + kLevelSamples - 1) / kLevelSamples;
    std::vector<int32_t> sorted = strided<int32_t>(region, stride);
    sortSamples(sorted);
    size_t first = 0;
    size_t n = sorted.size();
    Level level;
    for (int pass = 0;; ++pass) {
        level.baseline = medianOfSorted(sorted, first, n);
        level.noise = kMadToSigma * medianDeviationOfSorted(sorted, first, n, level.baseline);
        if (level.noise == 0.0)
            return robustLevelInOrder(region);
        if (pass == kClipPasses)
            return level;
        const double limit = kClipSigmas * level.noise;
        const auto inside = [&](size_t i) {
            return std::fabs(sorted[i] - level.baseline) <= limit;
        };
        size_t from = first;
        while (from < first + n && !inside(from))
            ++from;
        size_t to = first + n;
        while (to > from && !inside(to - 1))
            --to;
        if (to == from || to - from == n)
            return level;
        first = from;
        n = to - from;
    }
}

// Where a walk from a peak's plateau edge stopped: the valley (the lowest
// sample on the way) and whether the signal went down to the baseline.
struct Valley {
    ptrdiff_t at;
    double depth; // the valley's value above the baseline, 0 at the baseline
};

class Search {
  public:
    Search(std::span<const int32_t> y, double startNs, const PeakFindSettings& s)
        : y_(y), n_(static_cast<ptrdiff_t>(y.size())), startNs_(startNs), s_(s) {}

    PeakSearchResult run();

  private:
    double above(ptrdiff_t i) const { return y_[static_cast<size_t>(i)] - level_.baseline; }
    double timeOf(double index) const { return startNs_ + index * s_.samplingIntervalNs; }
    Valley walk(ptrdiff_t from, ptrdiff_t dir, double apexValue, bool stopOnEqual) const;
    std::optional<double> halfCrossing(ptrdiff_t apex, ptrdiff_t dir, ptrdiff_t stop,
                                       double half) const;
    void refineOverTop(ptrdiff_t apex, ptrdiff_t from, ptrdiff_t to, double floor,
                       double& centreIndex, double& height,
                       std::optional<double>& gaussSigma) const;
    std::optional<PeakAttribs> measure(ptrdiff_t first, ptrdiff_t last) const;

    std::span<const int32_t> y_;
    ptrdiff_t n_;
    double startNs_;
    const PeakFindSettings& s_;
    Level level_;
    double threshold_ = 0.0;
};

Valley Search::walk(ptrdiff_t from, ptrdiff_t dir, double apexValue, bool stopOnEqual) const {
    Valley v{from - dir, above(from - dir)};
    for (ptrdiff_t i = from, steps = 0; i >= 0 && i < n_ && steps < kMaxWalkSamples;
         i += dir, ++steps) {
        const double value = y_[static_cast<size_t>(i)];
        if (value > apexValue || (stopOnEqual && value == apexValue))
            return v;
        const double a = value - level_.baseline;
        if (a < v.depth)
            v = {i, a};
        if (a <= 0.0)
            return {i, 0.0};
    }
    return v;
}

// The fractional index where the signal falls to `half` on the side `dir` of
// the apex, looking no farther than `stop`.
std::optional<double> Search::halfCrossing(ptrdiff_t apex, ptrdiff_t dir, ptrdiff_t stop,
                                           double half) const {
    for (ptrdiff_t k = apex + dir; dir > 0 ? k <= stop : k >= stop; k += dir) {
        const double outer = above(k);
        if (outer > half)
            continue;
        const ptrdiff_t q = k - dir; // the last sample above half
        const double inner = above(q);
        const double previous = above(q - dir); // q - dir is at worst the apex's other neighbour
        if (outer > 0.0 && inner > 0.0 && previous > 0.0) {
            // ln y through u = -1, 0, 1 (previous, inner, outer), solved for ln half in [0, 1].
            const double lm = std::log(previous), l0 = std::log(inner), lp = std::log(outer);
            const double g = (lp - 2.0 * l0 + lm) / 2.0;
            const double b = (lp - lm) / 2.0;
            const double r = l0 - std::log(half);
            std::optional<double> u;
            if (std::fabs(g) < 1e-12 * std::fabs(b)) {
                if (b < 0.0 && -r / b <= 1.0)
                    u = -r / b;
            } else {
                const double d = b * b - 4.0 * g * r;
                if (d >= 0.0) {
                    const double sq = std::sqrt(d);
                    for (const double root : {(-b + sq) / (2.0 * g), (-b - sq) / (2.0 * g)})
                        if (root >= 0.0 && root <= 1.0 &&
                            (!u || std::fabs(root - 0.5) < std::fabs(*u - 0.5)))
                            u = root;
                }
            }
            if (u)
                return static_cast<double>(q) + static_cast<double>(dir) * *u;
        }
        const double u = (inner - half) / (inner - outer);
        return static_cast<double>(q) + static_cast<double>(dir) * u;
    }
    return std::nullopt;
}

// Where more than three samples stand above kTopFraction of the height, the Gaussian
// through all of them (least squares on ln y weighted by y, the inverse
// variance of ln y under counting noise) in place of the three-point one: the same for a Gaussian,
// steadier on the noise of a well-sampled peak.
void Search::refineOverTop(ptrdiff_t apex, ptrdiff_t from, ptrdiff_t to, double floor,
                           double& centreIndex, double& height,
                           std::optional<double>& gaussSigma) const {
    ptrdiff_t l = apex, r = apex;
    while (l - 1 >= from && above(l - 1) > floor)
        --l;
    while (r + 1 <= to && above(r + 1) > floor)
        ++r;
    if (r - l + 1 <= 3)
        return;
    // Normal equations of ln y = c0 + c1 u + c2 u^2, u = i - apex.
    double m[3][4] = {};
    for (ptrdiff_t i = l; i <= r; ++i) {
        const double v = above(i);
        const double u = static_cast<double>(i - apex);
        const double w = v;
        const double x[3] = {1.0, u, u * u};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b)
                m[a][b] += w * x[a] * x[b];
            m[a][3] += w * x[a] * std::log(v);
        }
    }
    for (int k = 0; k < 3; ++k) {
        int best = k;
        for (int a = k + 1; a < 3; ++a)
            if (std::fabs(m[a][k]) > std::fabs(m[best][k]))
                best = a;
        std::swap(m[k], m[best]);
        if (m[k][k] == 0.0)
            return;
        for (int a = 0; a < 3; ++a) {
            if (a == k)
                continue;
            const double f = m[a][k] / m[k][k];
            for (int b = k; b < 4; ++b)
                m[a][b] -= f * m[k][b];
        }
    }
    const double c0 = m[0][3] / m[0][0], c1 = m[1][3] / m[1][1], c2 = m[2][3] / m[2][2];
    if (!(c2 < 0.0))
        return;
    const double offset = -c1 / (2.0 * c2);
    if (!(offset >= static_cast<double>(l - apex) && offset <= static_cast<double>(r - apex)))
        return;
    const double top = std::exp(c0 - c1 * c1 / (4.0 * c2));
    if (!std::isfinite(top))
        return;
    centreIndex = static_cast<double>(apex) + offset;
    height = top;
    gaussSigma = std::sqrt(-1.0 / (2.0 * c2));
}

// The record of the peak whose plateau runs from `first` to `last` (a local
// maximum with a lower sample on either side), or nullopt when it is no peak.
std::optional<PeakAttribs> Search::measure(ptrdiff_t first, ptrdiff_t last) const {
    const ptrdiff_t apex = first + (last - first) / 2;
    const double apexValue = y_[static_cast<size_t>(apex)];
    const double b = above(apex);
    if (!(b >= threshold_) || !(b > 0.0))
        return std::nullopt;
    // Towards earlier samples an equal apex ends the walk, towards later ones
    // it does not: of two equal maxima with a shallow dip between, the first stays.
    const Valley left = walk(first - 1, -1, apexValue, true);
    const Valley right = walk(last + 1, +1, apexValue, false);
    const double valley = std::max(left.depth, right.depth);
    if (b - valley < threshold_ || valley > kValleyFraction * b)
        return std::nullopt;

    const double a = above(apex - 1);
    const double c = above(apex + 1);
    double offset = 0.0;
    double height = b;
    std::optional<double> gaussSigma; // in samples
    if (a > 0.0 && c > 0.0 && std::log(a) - 2.0 * std::log(b) + std::log(c) < 0.0) {
        const double la = std::log(a), lb = std::log(b), lc = std::log(c);
        const double curvature = la - 2.0 * lb + lc;
        offset = 0.5 * (la - lc) / curvature;
        height = std::exp(lb - 0.25 * (la - lc) * offset);
        gaussSigma = std::sqrt(-1.0 / curvature);
    } else if (a - 2.0 * b + c < 0.0) {
        offset = 0.5 * (a - c) / (a - 2.0 * b + c);
        height = b - 0.25 * (a - c) * offset;
    }
    if (last - first >= 2) // a flat top (a saturated peak): its middle
        offset = static_cast<double>(first + last) / 2.0 - static_cast<double>(apex);
    offset = std::clamp(offset, -0.5, 0.5);
    double centreIndex = static_cast<double>(apex) + offset;
    refineOverTop(apex, left.at, right.at, kTopFraction * height, centreIndex, height, gaussSigma);
    const double centre = timeOf(centreIndex);
    if (!(centre >= s_.xStartNs && centre <= s_.xEndNs))
        return std::nullopt;

    const double half = height / 2.0;
    const auto lo = halfCrossing(apex, -1, left.at, half);
    const auto hi = halfCrossing(apex, +1, right.at, half);
    double widthSamples = 0.0;
    if (lo && hi)
        widthSamples = *hi - *lo;
    else if (hi)
        widthSamples = 2.0 * (*hi - centreIndex);
    else if (lo)
        widthSamples = 2.0 * (centreIndex - *lo);
    else if (gaussSigma)
        widthSamples = kFwhmPerSigma * *gaussSigma;
    const double fwhm = widthSamples * s_.samplingIntervalNs;
    if (!(fwhm > 0.0) || fwhm < s_.minimumFwhmNs)
        return std::nullopt;

    double area = 0.0;
    for (ptrdiff_t i = left.at; i <= right.at; ++i)
        area += std::max(0.0, above(i));
    PeakAttribs p{};
    p.pkApexX = timeOf(static_cast<double>(apex));
    p.pkApexY = apexValue;
    p.pkArea = area * s_.samplingIntervalNs;
    p.pkCenter = centre;
    p.pkFWHM = fwhm;
    p.pkHeight = height;
    p.pkResolution = centre / (2.0 * fwhm);
    p.pkSignalToNoise = level_.noise > 0.0 ? height / level_.noise : 0.0;
    return p;
}

PeakSearchResult Search::run() {
    PeakSearchResult result;
    if (n_ == 0)
        return result;
    // The window's samples as an index range, clamped in double before the
    // conversion: [lo, hi] may hold no sample when the window is narrower
    // than the interval.
    const double last = static_cast<double>(n_ - 1);
    const double loD =
        std::clamp(std::ceil((s_.xStartNs - startNs_) / s_.samplingIntervalNs), -2.0, last + 2.0);
    const double hiD =
        std::clamp(std::floor((s_.xEndNs - startNs_) / s_.samplingIntervalNs), -2.0, last + 2.0);
    if (hiD < -1.0 || loD > last + 1.0 || loD > hiD + 1.0)
        return result;
    const auto lo = static_cast<ptrdiff_t>(loD);
    const auto hi = static_cast<ptrdiff_t>(hiD);

    // The baseline region: the window's samples, widened to the span.
    ptrdiff_t from = std::clamp<ptrdiff_t>(std::min(lo, hi), 0, n_ - 1);
    ptrdiff_t to = std::clamp<ptrdiff_t>(std::max(lo, hi), 0, n_ - 1);
    const ptrdiff_t span = std::min<ptrdiff_t>(s_.baselineSpanSamples, n_);
    if (to - from + 1 < span) {
        const ptrdiff_t grow = span - (to - from + 1);
        from = std::max<ptrdiff_t>(0, from - grow / 2);
        to = std::min<ptrdiff_t>(n_ - 1, from + span - 1);
        from = std::max<ptrdiff_t>(0, to - span + 1);
    }
    const std::span<const int32_t> region =
        y_.subspan(static_cast<size_t>(from), static_cast<size_t>(to - from + 1));
    level_ = robustLevel(region);
    const size_t tail = std::max<size_t>(3, region.size() / 6);
    if (s_.tailBaseline && 2 * tail < region.size()) {
        std::vector<int32_t> tails(region.begin(), region.begin() + static_cast<ptrdiff_t>(tail));
        tails.insert(tails.end(), region.end() - static_cast<ptrdiff_t>(tail), region.end());
        if (const Level outer = robustLevel(tails); outer.baseline < level_.baseline)
            level_ = outer;
    }
    threshold_ = std::max(s_.thresholdSigmas * level_.noise, s_.minimumHeight);
    result.baseline = {level_.baseline, level_.noise, threshold_, timeOf(static_cast<double>(from)),
                       timeOf(static_cast<double>(to))};

    // Apexes one sample beyond the window may still have their centre in it.
    const ptrdiff_t scanFrom = std::max<ptrdiff_t>(1, lo - 1);
    const ptrdiff_t scanTo = std::min<ptrdiff_t>(n_ - 2, hi + 1);
    for (ptrdiff_t i = scanFrom; i <= scanTo; ++i) {
        const int32_t v = y_[static_cast<size_t>(i)];
        if (!(v > y_[static_cast<size_t>(i - 1)]))
            continue;
        ptrdiff_t j = i;
        while (j + 1 < n_ && y_[static_cast<size_t>(j + 1)] == v)
            ++j;
        if (j + 1 < n_ && y_[static_cast<size_t>(j + 1)] < v)
            if (const auto peak = measure(i, j))
                result.peaks.push_back(*peak);
        i = j;
    }

    if (s_.maxPeakCount > 0 && result.peaks.size() > static_cast<size_t>(s_.maxPeakCount)) {
        std::vector<PeakAttribs> highest = result.peaks;
        std::stable_sort(
            highest.begin(), highest.end(),
            [](const PeakAttribs& x, const PeakAttribs& y) { return x.pkHeight > y.pkHeight; });
        highest.resize(static_cast<size_t>(s_.maxPeakCount));
        std::stable_sort(
            highest.begin(), highest.end(),
            [](const PeakAttribs& x, const PeakAttribs& y) { return x.pkCenter < y.pkCenter; });
        result.peaks = std::move(highest);
    }
    return result;
}

} // namespace

bool validPeakFindSettings(const PeakFindSettings& s) {
    return std::isfinite(s.samplingIntervalNs) && s.samplingIntervalNs > 0.0 &&
           std::isfinite(s.xStartNs) && std::isfinite(s.xEndNs) &&
           std::isfinite(s.thresholdSigmas) && s.thresholdSigmas >= 0.0 &&
           std::isfinite(s.minimumHeight) && s.minimumHeight >= 0.0 &&
           std::isfinite(s.minimumFwhmNs) && s.minimumFwhmNs >= 0.0 && s.baselineSpanSamples >= 1 &&
           s.baselineMethod == kPeakBaselineRobust && s.centerMethod == kPeakCenterGaussian;
}

PeakSearchResult findPeaks(std::span<const int32_t> samples, double startTimeNs,
                           const PeakFindSettings& settings) {
    return Search(samples, startTimeNs, settings).run();
}
