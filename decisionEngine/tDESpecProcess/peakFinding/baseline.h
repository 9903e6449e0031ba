// The baseline unit: free functions that summarise a spectrum held as long
// counts or as doubles: baseline, extremes, the ramp test and the noise.
// Status 0 success, 1 bad arguments, no memory or ranks past the counted
// values, 2 (long form of EstimateNoise) the tolerance grew beyond 1024
// times its start. No state.
#pragma once

#include "peakFinding/baselineCore.h"

using lcell = TreeCell<long>;
using dcell = TreeCell<double>;
using LTree = lcell*;
using DTree = dcell*;

// noise x 100 / (bline + 100) above a baseline of 10, else the noise.
double ScaleNoise(double noise, double bline);

long FastBaseline(const long* data, long numPoints, double& bline, double& minY, double& maxY,
                  long& idxAtMaxY);
long FastBaseline(const double* data, long numPoints, double& bline, double& minY, double& maxY,
                  long& idxAtMaxY);

bool FastBaselineIfRamp(const long* data, long numPoints, double& bline, double& minY, double& maxY,
                        long& idxAtMaxY);
bool FastBaselineIfRamp(const double* data, long numPoints, double& bline, double& minY,
                        double& maxY, long& idxAtMaxY);

long EstimateBaseline(const long* data, long numPoints, long numZeroes, double fracSkip,
                      double fracUse, double& bline, double& minY, double& maxY, long& idxAtMaxY,
                      bool& isRamp);
long EstimateBaseline(const double* data, long numPoints, long numZeroes, double fracSkip,
                      double fracUse, double& bline, double& minY, double& maxY, long& idxAtMaxY,
                      bool& isRamp);

// `tree` holds nelem + 1 cells; nelem comes back as the values counted.
long FillTree(const long* data, long& nelem, long nzeroes, LTree tree, double& minY, double& maxY,
              long& idxAtMaxY);
long FillTree(const double* data, long& nelem, long nzeroes, DTree tree, double& minY, double& maxY,
              long& idxAtMaxY);

long SumTree(LTree tree, long fromIdx, long toIdx, double& sum);
long SumTree(DTree tree, long fromIdx, long toIdx, double& sum);

LTree NextHighest(LTree cell);
DTree NextHighest(DTree cell);

// A tolerance or noise window that is not positive gives status 1.
long EstimateNoise(const long* yArray, long& numPoints, long numZeroes, long noiseWindow,
                   double initTol, double& baseline, double& noise);
long EstimateNoise(const double* yArray, long& numPoints, long numZeroes, long noiseWindow,
                   double initTol, double& baseline, double& noise);
