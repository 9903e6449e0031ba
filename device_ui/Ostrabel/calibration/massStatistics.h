// Statistics of repeated measurements for TuneGlobals: per column of a table
// (rows the repetitions, columns the masses, both indexed from 0) the
// arithmetic mean and, from four rows on, the sample standard deviation
// (divisor n - 1; with three rows or fewer it stays 0); and the mass
// assignment errors in ppm of measured flight times against expected masses.
// The result variants receive their arrays (zeros) before the sums run, so
// that a failure leaves what was computed up to it. Progress marks go to
// the caller's trace entry. Stateless.
#pragma once

#include <functional>

#include "comVariant.h"

void calculateMeanAndStdevForThisData(const Variant& varMeasuredValues, Variant& means,
                                      Variant& stdDevs);

// massFromTime: the calibration's mass of a flight time in its time base.
void calculateStdevOfMassAssignmentError(const Variant& varExpectedMasses,
                                         const Variant& varMeasuredTimes,
                                         const std::function<double(double)>& massFromTime,
                                         Variant& calibErrorRawData, Variant& calibErrorMean,
                                         Variant& calibStdDevs);
