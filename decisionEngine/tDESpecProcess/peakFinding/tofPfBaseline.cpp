// The TOF finder's baseline class over the shared estimators; its statuses.
#include "peakFinding/tofPfBaseline.h"

namespace {

template <class X>
void summarise(const baselineCore::Extremes& e, X firstX, X deltaX, S_SpecInfo& info) {
    info.MinY = e.minY;
    info.MaxY = e.maxY;
    info.Baseline = e.bline;
    info.XAtMaxY = static_cast<double>(firstX + deltaX * static_cast<X>(e.idxAtMaxY));
    info.Noise = 0.0;
}

} // namespace

template <class X, class Y>
long TofPfBaseline<X, Y>::FindBaseline(const S_BaselineParameters& parameters, X firstX, X deltaX,
                                       const Y* yArray, long numPoints, S_SpecInfo& info) const {
    info = {};
    const long status =
        parameters.FastBaseline
            ? FastBaseline(firstX, deltaX, yArray, numPoints, info)
            : FindBaselineValues(parameters, firstX, deltaX, yArray, numPoints, info);
    if (status != kTofPfOk)
        info = {};
    return status;
}

template <class X, class Y>
long TofPfBaseline<X, Y>::FindBaselineValues(const S_BaselineParameters& parameters, X firstX,
                                             X deltaX, const Y* yArray, long numPoints,
                                             S_SpecInfo& info) const {
    const double fracUse = baselineCore::fractionUsed(parameters.FracUse, numPoints);
    long counted = numPoints;
    bool isRamp = false;
    long status = EstimateBaseline(yArray, counted, parameters.NumZeroes, parameters.FracSkip,
                                   fracUse, firstX, deltaX, info, isRamp);
    // Fewer than two non-zero values leave nothing to estimate the noise on.
    if (status != kTofPfOk || isRamp || counted == 0)
        return status;
    double noise = 0.0;
    long accepted = counted;
    status = EstimateNoise(yArray, accepted, parameters.NumZeroes, parameters.ChunkSize,
                           parameters.Tolerance, info.Baseline, noise);
    if (status == kTofPfToleranceGrew) {
        info.Noise = 0.0;
        return kTofPfOk;
    }
    if (status != kTofPfOk)
        return status;
    const long chunks = parameters.ChunkSize > 0 ? accepted / parameters.ChunkSize : 0;
    if (chunks < parameters.MinChunks && parameters.MinChunks > 0)
        noise *= static_cast<double>(chunks) / static_cast<double>(parameters.MinChunks);
    info.Noise = noise;
    return kTofPfOk;
}

template <class X, class Y>
long TofPfBaseline<X, Y>::FastBaseline(X firstX, X deltaX, const Y* yArray, long numPoints,
                                       S_SpecInfo& info) const {
    baselineCore::Extremes e;
    if (baselineCore::fastBaseline(yArray, numPoints, &e) != baselineCore::Outcome::Ok)
        return kTofPfBadBaselineArguments;
    summarise(e, firstX, deltaX, info);
    return kTofPfOk;
}

template <class X, class Y>
bool TofPfBaseline<X, Y>::FastBaselineIfRamp(X firstX, X deltaX, const Y* yArray, long numPoints,
                                             S_SpecInfo& info) const {
    baselineCore::Extremes e;
    if (!baselineCore::fastBaselineIfRamp(yArray, numPoints, &e))
        return false;
    summarise(e, firstX, deltaX, info);
    return true;
}

template <class X, class Y>
long TofPfBaseline<X, Y>::EstimateBaseline(const Y* yArray, long& numPoints, long numZeroes,
                                           double fracSkip, double fracUse, X firstX, X deltaX,
                                           S_SpecInfo& info, bool& isRamp) const {
    baselineCore::BaselineEstimate estimate;
    const baselineCore::Outcome outcome =
        baselineCore::estimateBaseline(yArray, numPoints, numZeroes, fracSkip, fracUse, &estimate);
    switch (outcome) {
    case baselineCore::Outcome::Ok:
        break;
    case baselineCore::Outcome::BadArguments:
        return kTofPfBadBaselineArguments;
    case baselineCore::Outcome::RanksPastTree:
        return kTofPfRanksPastTree;
    case baselineCore::Outcome::NoMemory:
        return kTofPfStepFailed;
    }
    summarise(estimate.extremes, firstX, deltaX, info);
    isRamp = estimate.isRamp;
    if (!isRamp)
        numPoints = estimate.counted;
    return kTofPfOk;
}

template <class X, class Y>
void TofPfBaseline<X, Y>::FillTree(const Y* yArray, long& nelem, long numZeroes, TreeCell<Y>* tree,
                                   S_SpecInfo& info) const {
    baselineCore::Extremes e;
    baselineCore::fillTree(yArray, &nelem, numZeroes, tree, &e);
    info.MinY = e.minY;
    info.MaxY = e.maxY;
}

template <class X, class Y>
long TofPfBaseline<X, Y>::SumTree(TreeCell<Y>* tree, long fromIdx, long toIdx, double& sum) const {
    return baselineCore::sumTree(tree, fromIdx, toIdx, &sum) == baselineCore::Outcome::Ok
               ? kTofPfOk
               : kTofPfRanksPastTree;
}

template <class X, class Y>
TreeCell<Y>* TofPfBaseline<X, Y>::NextHighest(TreeCell<Y>* cell) const {
    return baselineCore::nextHighest(cell);
}

template <class X, class Y>
long TofPfBaseline<X, Y>::EstimateNoise(const Y* yArray, long& numPoints, long numZeroes,
                                        long chunkSize, double tolerance, double baseline,
                                        double& noise) const {
    baselineCore::NoiseEstimate estimate;
    const baselineCore::Outcome outcome = baselineCore::estimateNoise(
        yArray, numPoints, numZeroes, chunkSize, tolerance, baseline, &estimate);
    noise = estimate.noise;
    numPoints = estimate.accepted;
    if (outcome != baselineCore::Outcome::Ok)
        return kTofPfNoiseArguments;
    return estimate.toleranceGrew ? kTofPfToleranceGrew : kTofPfOk;
}

template class TofPfBaseline<double, int>;
