// The TOF finder's spectrum summary: baseline, extremes and noise, either in
// one pass (the fast baseline: the minimum) or as a rank statistic with a
// chunked noise estimate. Holds nothing between calls.
#pragma once

#include "peakFinding/tofPfRecords.h"

template <class X, class Y>
class TofPfBaseline {
  public:
    // Fills `info`; 0, or a finder status (the summary is then zero).
    long FindBaseline(const S_BaselineParameters& parameters, X firstX, X deltaX, const Y* yArray,
                      long numPoints, S_SpecInfo& info) const;

    // The estimated path of FindBaseline.
    long FindBaselineValues(const S_BaselineParameters& parameters, X firstX, X deltaX,
                            const Y* yArray, long numPoints, S_SpecInfo& info) const;
    long FastBaseline(X firstX, X deltaX, const Y* yArray, long numPoints, S_SpecInfo& info) const;
    bool FastBaselineIfRamp(X firstX, X deltaX, const Y* yArray, long numPoints,
                            S_SpecInfo& info) const;
    // The rank baseline over `numPoints` values (a ramp: its minimum, isRamp
    // set); the values counted come back in numPoints. 3 for bad arguments, 6
    // when the ranks run past the tree.
    long EstimateBaseline(const Y* yArray, long& numPoints, long numZeroes, double fracSkip,
                          double fracUse, X firstX, X deltaX, S_SpecInfo& info, bool& isRamp) const;
    void FillTree(const Y* yArray, long& nelem, long numZeroes, TreeCell<Y>* tree,
                  S_SpecInfo& info) const;
    long SumTree(TreeCell<Y>* tree, long fromIdx, long toIdx, double& sum) const;
    TreeCell<Y>* NextHighest(TreeCell<Y>* cell) const;
    // Noise of the values within the tolerance of `baseline`; the accepted
    // count comes back in numPoints. 1 for a tolerance or chunk that is not
    // positive, 5 when the tolerance grew beyond 1024 times its start.
    long EstimateNoise(const Y* yArray, long& numPoints, long numZeroes, long chunkSize,
                       double tolerance, double baseline, double& noise) const;
};

extern template class TofPfBaseline<double, int>;
