// The TOF peak finder: spectrum summary, height threshold, location,
// trimming to the tallest peaks and centroid measurement of one spectrum of
// counts per bin (bin i at firstX + i x deltaX). A finder holds its parameter
// records and the summary and statistics of its last search, nothing of the
// engine: the decision engine and the driver each build their own.
#pragma once

#include <vector>

#include "peakFinding/tofPfBaseline.h"
#include "peakFinding/tofPfLocate.h"
#include "peakFinding/tofPfRecords.h"

template <class X, class Y>
class TofPeakFind {
  public:
    TofPeakFind(); // the library's defaults

    // Finds the peaks with apexes from minXPeak to maxXPeak into the emptied
    // `results`, in ascending apex bin. 0, or a finder status (results empty).
    long FindPeaks(X firstX, X deltaX, const Y* yArray, long numPoints, double yFullScale,
                   X minXPeak, X maxXPeak, bool doCentroid, bool doWidth, bool doArea,
                   std::vector<S_PeakInfo>& results);

    long ComputeThreshold(const S_PeakFilterParameters& filter, const S_SpecInfo& info,
                          double& threshold) const;
    S_SpectrumParameters InferParameters(X deltaX, const X* xArray, long numPoints) const;
    // Keeps the maxCount peaks of the highest apex counts, in apex order.
    long TrimPeakList(std::vector<S_PeakInfo>& peaks, long maxCount) const;
    long MeasurePeaks(std::vector<S_PeakInfo>& peaks, const X* xArray, X firstX, X deltaX,
                      const Y* yArray, bool doCentroid, bool doWidth, bool doArea) const;
    // The centroid of one peak whose bins lie in yArray; 1 when measured. Width
    // and area are not measured.
    int MeasurePeak(S_PeakInfo& peak, const X* xArray, X firstX, X deltaX, const Y* yArray,
                    long summedSpectra, double minMassAssignThreshold, bool doCentroid,
                    bool doWidth, bool doArea) const;

    void SetPeakFilterParameters(const S_PeakFilterParameters& p) { m_peakFilterParameters = p; }
    const S_PeakFilterParameters& PeakFilterParameters() const { return m_peakFilterParameters; }
    void SetBaselineParameters(const S_BaselineParameters& p) { m_baselineParameters = p; }
    const S_BaselineParameters& BaselineParameters() const { return m_baselineParameters; }
    void SetPeakLocateParameters(const S_PeakLocateParameters& p) { m_peakLocateParameters = p; }
    const S_PeakLocateParameters& PeakLocateParameters() const { return m_peakLocateParameters; }
    void SetSpectrumParameters(const S_SpectrumParameters& p) { m_spectrumParameters = p; }
    const S_SpectrumParameters& SpectrumParameters() const { return m_spectrumParameters; }
    const S_SpecInfo& LastSpecInfo() const { return m_lastSpecInfo; }
    const S_StatInfo& LastStatInfo() const { return m_lastStatInfo; }

  private:
    S_BaselineParameters m_baselineParameters;
    S_PeakFilterParameters m_peakFilterParameters;
    S_PeakLocateParameters m_peakLocateParameters;
    S_SpectrumParameters m_spectrumParameters;
    double m_minMassAssignThreshold = 20.0; // counts: the lowest centroid level
    S_SpecInfo m_lastSpecInfo;
    S_StatInfo m_lastStatInfo;
};

extern template class TofPeakFind<double, int>;
