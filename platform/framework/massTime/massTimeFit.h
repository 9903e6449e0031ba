// The calibration fit behind the mass-time calculator's Calibrate: the law of
// massTimeLaw.h fitted to pairs of flight time (ns) and m/z.
//
// Stage one fits A and B alone, a weighted linear least-squares fit of
// sqrt(m/z) = A t - A B under the traditional weighting. Stage two, only when
// terms are in use, fits the used terms to the residuals of stage one under
// the polynomial weighting, together with corrections of A and B, so that the
// result is the least-squares law over the whole basis: a law of the basis
// comes back exactly from exact pairs. A term of power 0 is the same function
// as a change of B, a term of power 1 the same as a change of A: where such a
// term is in use, B (or A) stays as stage one gave it and the term takes the
// rest. Stage two works with t in microseconds (each term's coefficient
// is rescaled to nanoseconds at the end) and both stages solve in long double
// by Householder QR over equilibrated columns.
//
// Weighting codes: 0 weighs every point alike in sqrt(m/z); 1 weighs each by
// 1/(m/z), so that the sum of squared relative mass errors (ppm) is the one
// minimised. Stateless.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hresult.h"
#include "massTimeLaw.h"

// Refusals of a fit (FACILITY_ITF codes of the calculator); the calibration
// the calculator holds stays as it was.
inline constexpr HRESULT kMassTimeErrorTooFewTimes = makeHresult(0x80040A01);
inline constexpr HRESULT kMassTimeErrorTooFewPoints = makeHresult(0x80040A02);
inline constexpr HRESULT kMassTimeErrorNonPositiveA = makeHresult(0x80040A03);
inline constexpr HRESULT kMassTimeErrorSingular = makeHresult(0x80040A04);
inline constexpr HRESULT kMassTimeErrorWeighting = makeHresult(0x80040A05);

// The description of a refusal above; hresultText's for any other code.
std::string massTimeErrorText(HRESULT hr);

inline constexpr int32_t kMassTimeWeightingUniform = 0;  // alike in sqrt(m/z)
inline constexpr int32_t kMassTimeWeightingRelative = 1; // 1/(m/z): least squared ppm

struct MassTimeFitResult {
    HRESULT status = E_FAIL; // S_OK, E_INVALIDARG or one of the refusals above
    std::array<double, kMassTimeCoefficientCount> coefficients{}; // A, B, used terms, zeros
    double minTimeNs = 0.0; // range of the fitted flight times
    double maxTimeNs = 0.0;
};

// E_INVALIDARG for arrays of different lengths, a time that is not finite or
// a mass that is not finite and positive; kMassTimeErrorWeighting for a code
// other than the two above; kMassTimeErrorTooFewTimes for fewer than two
// distinct times; kMassTimeErrorTooFewPoints for fewer pairs than
// coefficients (2 + used terms); kMassTimeErrorSingular when the times do not
// determine the basis; kMassTimeErrorNonPositiveA when A comes out 0 or below.
MassTimeFitResult fitMassTimeLaw(std::span<const double> timesNs, std::span<const double> masses,
                                 int32_t polyTermPowerUseFlag, int32_t traditionalWeighting,
                                 int32_t polynomialWeighting);

// A and B alone in closed form: the ordinary least-squares line of sqrt(m/z)
// on t (uniform weighting) from the sums of the pairs, in double. The
// baseline against which the calculator's Calibrate is measured; nullopt for
// arrays of different lengths, fewer than two distinct times or A at or
// below 0.
struct MassTimeLine {
    double a = 0.0;  // per ns
    double bNs = 0.0; // t0
};
std::optional<MassTimeLine> fitMassTimeLineClosedForm(std::span<const double> timesNs,
                                                      std::span<const double> masses);

// Minimises sum_i w_i (y_i - sum_j x_j[i] b_j)^2 over the columns x_j (each as
// long as y, at most kMassTimeCoefficientCount of them); nullopt when the
// columns are not independent on the points. Calibrate's fit gets the same
// solution to the last bit, without allocating.
std::optional<std::vector<long double>>
weightedLeastSquares(std::vector<std::vector<long double>> columns, std::vector<long double> y,
                     std::span<const long double> weights);
