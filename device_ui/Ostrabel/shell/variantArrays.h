// Arrays in variants as the tune routines take and give them: the array a
// variant holds, its bounds, one element as a double, and new arrays of
// doubles indexed from 0. Failures raise the language's errors (13 for a
// variant that holds no array or an element that is no number, 9 for a
// dimension or index outside the array). Stateless.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "comVariant.h"
#include "safeArray.h"
#include "spectra/peakWindows.h"
#include "vbcompat.h"

// The language's division error (11).
VbError divisionByZero();

// The array a variant holds (one level of reference resolved).
const SafeArray& arrayIn(const Variant& value);
SafeArray& arrayIn(Variant& value);
int32_t lowerBoundOf(const SafeArray& array, uint32_t dimension);
int32_t upperBoundOf(const SafeArray& array, uint32_t dimension);
// The element at the indexes (one per dimension) converted to a double.
double elementAsDouble(const SafeArray& array, std::initializer_list<int32_t> indexes);
void putDouble(SafeArray& array, std::initializer_list<int32_t> indexes, double value);

// A one-dimensional VT_R8 array, from 0.
SafeArray doubleVector(const std::vector<double>& values);
std::vector<double> doublesOf(const SafeArray& vector); // every element, lower to upper bound
