// The baseline unit's two forms over the shared estimators.
#include "peakFinding/baseline.h"

namespace {

constexpr double kScaledAbove = 10.0;
constexpr double kScaleOffset = 100.0;
constexpr long kFailed = 1;
constexpr long kToleranceGrew = 2;

long status(baselineCore::Outcome outcome) {
    return outcome == baselineCore::Outcome::Ok ? 0 : kFailed;
}

void put(const baselineCore::Extremes& e, double& bline, double& minY, double& maxY,
         long& idxAtMaxY) {
    bline = e.bline;
    minY = e.minY;
    maxY = e.maxY;
    idxAtMaxY = e.idxAtMaxY;
}

template <class T>
long fastBaseline(const T* data, long numPoints, double& bline, double& minY, double& maxY,
                  long& idxAtMaxY) {
    baselineCore::Extremes e;
    const long s = status(baselineCore::fastBaseline(data, numPoints, &e));
    put(e, bline, minY, maxY, idxAtMaxY);
    return s;
}

template <class T>
bool fastBaselineIfRamp(const T* data, long numPoints, double& bline, double& minY, double& maxY,
                        long& idxAtMaxY) {
    baselineCore::Extremes e;
    const bool ramp = baselineCore::fastBaselineIfRamp(data, numPoints, &e);
    put(e, bline, minY, maxY, idxAtMaxY);
    return ramp;
}

template <class T>
long estimateBaseline(const T* data, long numPoints, long numZeroes, double fracSkip,
                      double fracUse, double& bline, double& minY, double& maxY, long& idxAtMaxY,
                      bool& isRamp) {
    baselineCore::BaselineEstimate e;
    const baselineCore::Outcome outcome =
        baselineCore::estimateBaseline(data, numPoints, numZeroes, fracSkip, fracUse, &e);
    if (outcome != baselineCore::Outcome::Ok)
        e.extremes.bline = 0.0;
    put(e.extremes, bline, minY, maxY, idxAtMaxY);
    isRamp = e.isRamp;
    return status(outcome);
}

template <class T>
long fillTree(const T* data, long& nelem, long nzeroes, TreeCell<T>* tree, double& minY,
              double& maxY, long& idxAtMaxY) {
    baselineCore::Extremes e;
    baselineCore::fillTree(data, &nelem, nzeroes, tree, &e);
    double unused = 0.0;
    put(e, unused, minY, maxY, idxAtMaxY);
    return 0;
}

template <class T>
long estimateNoise(const T* yArray, long& numPoints, long numZeroes, long noiseWindow,
                   double initTol, double& baseline, double& noise, bool reportGrowth) {
    baselineCore::NoiseEstimate e;
    const baselineCore::Outcome outcome = baselineCore::estimateNoise(
        yArray, numPoints, numZeroes, noiseWindow, initTol, baseline, &e);
    noise = e.noise;
    if (outcome != baselineCore::Outcome::Ok)
        return kFailed;
    baseline = e.baseline;
    numPoints = e.accepted;
    return reportGrowth && e.toleranceGrew ? kToleranceGrew : 0;
}

} // namespace

double ScaleNoise(double noise, double bline) {
    return bline > kScaledAbove ? noise * kScaleOffset / (bline + kScaleOffset) : noise;
}

long FastBaseline(const long* data, long n, double& b, double& lo, double& hi, long& at) {
    return fastBaseline(data, n, b, lo, hi, at);
}
long FastBaseline(const double* data, long n, double& b, double& lo, double& hi, long& at) {
    return fastBaseline(data, n, b, lo, hi, at);
}

bool FastBaselineIfRamp(const long* data, long n, double& b, double& lo, double& hi, long& at) {
    return fastBaselineIfRamp(data, n, b, lo, hi, at);
}
bool FastBaselineIfRamp(const double* data, long n, double& b, double& lo, double& hi, long& at) {
    return fastBaselineIfRamp(data, n, b, lo, hi, at);
}

long EstimateBaseline(const long* data, long n, long zeroes, double skip, double use, double& b,
                      double& lo, double& hi, long& at, bool& isRamp) {
    return estimateBaseline(data, n, zeroes, skip, use, b, lo, hi, at, isRamp);
}
long EstimateBaseline(const double* data, long n, long zeroes, double skip, double use, double& b,
                      double& lo, double& hi, long& at, bool& isRamp) {
    return estimateBaseline(data, n, zeroes, skip, use, b, lo, hi, at, isRamp);
}

long FillTree(const long* data, long& nelem, long nzeroes, LTree tree, double& lo, double& hi,
              long& at) {
    return fillTree(data, nelem, nzeroes, tree, lo, hi, at);
}
long FillTree(const double* data, long& nelem, long nzeroes, DTree tree, double& lo, double& hi,
              long& at) {
    return fillTree(data, nelem, nzeroes, tree, lo, hi, at);
}

long SumTree(LTree tree, long fromIdx, long toIdx, double& sum) {
    return status(baselineCore::sumTree(tree, fromIdx, toIdx, &sum));
}
long SumTree(DTree tree, long fromIdx, long toIdx, double& sum) {
    return status(baselineCore::sumTree(tree, fromIdx, toIdx, &sum));
}

LTree NextHighest(LTree cell) {
    return baselineCore::nextHighest(cell);
}
DTree NextHighest(DTree cell) {
    return baselineCore::nextHighest(cell);
}

long EstimateNoise(const long* y, long& n, long zeroes, long window, double tol, double& b,
                   double& noise) {
    return estimateNoise(y, n, zeroes, window, tol, b, noise, true);
}
long EstimateNoise(const double* y, long& n, long zeroes, long window, double tol, double& b,
                   double& noise) {
    return estimateNoise(y, n, zeroes, window, tol, b, noise, false);
}
