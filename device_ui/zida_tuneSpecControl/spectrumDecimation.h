// What a plot hands its series: the points of a spectrum inside the x range,
// reduced to the minimum and the maximum of each pixel column, in the order
// they stand in the spectrum, so that the series holds at most twice the
// plot's width and every peak's maximum survives at its own m/z. Pure
// functions; called on the plot's feed thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

struct PlotRange {
    double minimum = 0.0, maximum = 0.0;
};

// The range shown for bounds that may be automatic (-1: the spectrum's own
// lowest or highest x); an empty x gives (0, 0).
PlotRange resolveRange(std::span<const double> x, double minimum, double maximum);

// x of y's length (the shorter length counts otherwise), ascending for the
// bound of two points a column; columns at least 1 (0 is taken as 1). Points
// outside [range.minimum, range.maximum] are left out.
std::vector<PlotPoint> decimateColumns(std::span<const double> x, std::span<const int32_t> y,
                                       PlotRange range, int columns);

// The summary of the points shown (x inside the range) for the information
// line, which begins with that range: a plot zoomed onto a mass names the
// highest peak it shows, not one outside it.
struct SpectrumSummary {
    double basePeakX = 0.0;
    int32_t basePeak = 0;
    double tic = 0.0;
};
SpectrumSummary summarise(std::span<const double> x, std::span<const int32_t> y, PlotRange range);
