// The arithmetic of the spectrum parser's per-mass search windows: the point
// of an ascending mass axis nearest to a mass, the flight time of a
// (fractional) sample index, the two ends of a window around a mass, and the
// copy of a spectrum's abundances into the 32-bit integers the peak finder
// takes. Values in, values out; errors are raised as VbError.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "safeArray.h"
#include "vbcompat.h"

// No point of the axis matches (a mass outside it, an empty axis).
inline constexpr int32_t kNoMassIndex = -1;

// The index of the point nearest to `mass` on an ascending axis: an exact hit
// gives its (first) index, a mass strictly between two points the nearer one,
// the lower one on a tie; kNoMassIndex below the first point, above the last
// and for a mass that is not a number.
int32_t nearestMassIndex(std::span<const double> masses, double mass);

// The flight time (ns) of a sample index: point k lies at start + k x the
// bin width (ns).
inline double sampleIndexToTimeNs(double index, double spectrumStartTimeNs, double binWidthNs) {
    return spectrumStartTimeNs + index * binWidthNs;
}

// The two ends of a window of `percent` % of a flight time on either side.
struct TimeWindow {
    double low;
    double high;
};
inline TimeWindow percentTimeWindow(double timeNs, double percent) {
    return {timeNs - percent * timeNs / 100.0, percent * timeNs / 100.0 + timeNs};
}

// The language's errors for an index outside an array (9) and a call on an
// object reference that is not set (91).
VbError subscriptOutOfRange();
VbError objectNotSet();

// The one-dimensional array a variant holds; type mismatch (13) otherwise.
const SafeArray& oneDimensionalArray(const Variant& values);
// Its upper bound (-1 for no elements).
int32_t upperBoundOf(const SafeArray& values);
// The element at an index; error 9 outside the array.
Variant arrayEntry(const Variant& values, int32_t index);

// A conversion's value, or its error raised.
template <class T>
T checked(const VbResult<T>& result) {
    if (!result)
        throw result.error();
    return result.value();
}

// The values of a one-dimensional numeric array (VT_R8 or any type a variant
// converts to a double) in element order; a type mismatch (13) for anything
// else.
std::vector<double> arrayAsDoubles(const SafeArray& values);
std::vector<double> variantArrayAsDoubles(const Variant& values);
// The same values without a copy where the array holds doubles (its own
// elements, valid while it lives), else arrayAsDoubles' copy, held in `copy`.
std::span<const double> arrayDoubles(const SafeArray& values, std::vector<double>& copy);
std::span<const double> variantArrayDoubles(const Variant& values, std::vector<double>& copy);

// A spectrum's abundances as the peak finder takes them: VT_I4, indexed from
// 0 to the same upper bound, each value rounded to the nearest integer
// (halves to even); `largest`, when given, receives the largest value,
// starting from element 0 (a pass of its own over the spectrum). Overflow
// (6) for a value beyond the 32-bit range, type mismatch (13) for anything
// but a one-dimensional numeric array. `copy` is reused when it already has
// the size (a new allocation of a large spectrum costs more than the copy:
// its pages are faulted in anew), else replaced.
void abundancesForPeakFinder(const Variant& yData, SafeArray& copy, double* largest);
SafeArray abundancesForPeakFinder(const Variant& yData, double* largest);
// The array the peak finder is to search: `yData`'s own array where it
// already holds 32-bit integers (the finder reads the elements alone, not the
// bounds, and keeps nothing of them, so a copy would find the same peaks),
// else the copy above made in `copy`. `largest` and the errors as above.
const SafeArray& abundancesToSearch(const Variant& yData, SafeArray& copy, double* largest);
// The upper bound of abundancesForPeakFinder's copy of `values`: its count
// less one (the copy is indexed from 0).
int32_t copyUpperBound(const SafeArray& values);
