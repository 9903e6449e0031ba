// Column decimation of a spectrum for drawing (see spectrumDecimation.h).
#include "spectrumDecimation.h"

#include <algorithm>
#include <cmath>

#include "SpectrumPlot.h"

PlotRange resolveRange(std::span<const double> x, double minimum, double maximum) {
    if (x.empty())
        return {};
    const auto [lowest, highest] = std::minmax_element(x.begin(), x.end());
    return {minimum == kAutomaticBound ? *lowest : minimum,
            maximum == kAutomaticBound ? *highest : maximum};
}

std::vector<PlotPoint> decimateColumns(std::span<const double> x, std::span<const int32_t> y,
                                       PlotRange range, int columns) {
    const size_t n = std::min(x.size(), y.size());
    std::vector<PlotPoint> out;
    if (n == 0 || !(range.maximum >= range.minimum))
        return out;
    columns = std::max(columns, 1);
    out.reserve(std::min(n, static_cast<size_t>(columns) * 2));
    const double span = range.maximum - range.minimum;
    const double perColumn = span > 0.0 ? columns / span : 0.0;
    const auto inside = [&](size_t i) { return x[i] >= range.minimum && x[i] <= range.maximum; };
    const auto columnOf = [&](size_t i) {
        const double c = std::floor((x[i] - range.minimum) * perColumn);
        return std::clamp(static_cast<int>(c), 0, columns - 1);
    };
    // Runs of consecutive points inside the range that fall in one column
    // (x ascending: one run a column).
    size_t i = 0;
    while (i < n) {
        if (!inside(i)) {
            ++i;
            continue;
        }
        const int column = columnOf(i);
        size_t lowest = i, highest = i;
        size_t j = i + 1;
        for (; j < n && inside(j) && columnOf(j) == column; ++j) {
            if (y[j] < y[lowest])
                lowest = j;
            if (y[j] > y[highest])
                highest = j;
        }
        const size_t a = std::min(lowest, highest), b = std::max(lowest, highest);
        out.push_back({x[a], static_cast<double>(y[a])});
        if (b != a)
            out.push_back({x[b], static_cast<double>(y[b])});
        i = j;
    }
    return out;
}

SpectrumSummary summarise(std::span<const double> x, std::span<const int32_t> y, PlotRange range) {
    SpectrumSummary s;
    const size_t n = std::min(x.size(), y.size());
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (!(x[i] >= range.minimum && x[i] <= range.maximum))
            continue;
        s.tic += y[i];
        if (!any || y[i] > s.basePeak) {
            s.basePeak = y[i];
            s.basePeakX = x[i];
            any = true;
        }
    }
    return s;
}
