// The simple peak finder: a self-contained finder for a spectrum of doubles
// (bin i at (i + binOffset) x bin width ns): search ranges from a time
// window, a fast or careful spectrum summary, a height threshold, a small
// location walk and a centroid per peak. Its parameters are one set per
// process, written only by DoFindPeaks and FindSpectrumData. Nothing in the
// decision cycle calls it.
#pragma once

#include <vector>

namespace SimplePeakFinder {

inline constexpr double MAX_EXPECTED_FWHM = 4.0; // ns
inline constexpr long MSPFPARM_IB_SPECTRUM_ATTRIBUTES = 1;
inline constexpr long MSPFPARM_IB_PEAK_ATTRIBUTES = 2;

enum MSPFParm_AlgorithmMode {
    MSPFP_AM_FAST = 0,
    MSPFP_AM_CAREFUL = 1,
};

// DoFindPeaks results.
inline constexpr long kFoundPeaks = 0;
inline constexpr long kNoData = -1;
inline constexpr long kNoSummaryBins = -2;
inline constexpr long kNoSearchBins = -3; // also a window that ends before it starts
inline constexpr long kNoPeakFound = -4;

struct CPeakFindParm_t {
    double HeightRejectAbs = 0.0; // counts
    double HeightRejectPct = 0.0; // percent of the maximum above the baseline
    double dXStartNS = 0.0;       // apex window; both 0: the whole spectrum
    double dXEndNS = 0.0;
    double dBinWidthNS = 1.0;
};

struct SBinRange {
    long minBin = 0; // both inclusive
    long maxBin = 0;
};

struct SPeakLoc {
    long startIdx = 0;
    long apexIdx = 0;
    long endIdx = 0;
    double startY = 0.0;
    double apexY = 0.0;
    double endY = 0.0;
    double peakHeight = 0.0; // apex above the baseline
    double peakCenter = 0.0; // centroid time, ns
};
using PeakLocVector = std::vector<SPeakLoc>;

struct MSPkList_SpecAttr {
    double spBaseline = 0.0;
    double spMaxY = 0.0;
    double spMinY = 0.0;
    double spXAtMaxY = 0.0; // bin index of the maximum
    double spNoise = 0.0;
};

struct MSPkList_PkAttr {
    double pkApexX = 0.0;
    double pkApexY = 0.0;
    double pkArea = 0.0;
    double pkCenter = 0.0; // bins of the array
    double pkFWHM = 0.0;
    double pkHeight = 0.0;
    double pkResolution = 0.0;
    long pkEnabled = 0;
};

// The module's parameters.
extern double m_dBinWidthNS;
extern double m_HeightRejectAbs;
extern double m_HeightRejectPct;
extern double m_dXStartNS;
extern double m_dXEndNS;
extern long m_lSummedSpectrumCount;
extern bool m_lRawAbsThreshold;
extern double m_dRequiredValley;
extern long m_lMaxSpikeWidth;
extern long m_lChunkSize;
extern long m_lNumZeroes;
extern long m_lMinChunks;
extern double m_dFracSkip;
extern double m_dFracUse;
extern double m_dTolerance;
extern long m_lMinBinToExamineInSpectrum;
extern double m_dThreshold;
extern long m_lMinMassAssignThreshold;
extern double m_dForcedBaseline;
extern bool m_bRampData;

// 0 with the peaks in plvec, or one of the negative results above; -1 to -3
// leave plvec as the caller passed it.
long DoFindPeaks(long nPoints, const double* pdYArray, double firstXTimeNS,
                 MSPkList_SpecAttr& specData, PeakLocVector& plvec, const CPeakFindParm_t& PFParms);

void GetSpectrumSearchRange(long nPoints, const double* pdYArray, double firstXTimeNS,
                            SBinRange& baselineRange);
void GetPeakSearchRange(long nPoints, const double* pdYArray, double firstXTimeNS, long& binOffset,
                        SBinRange& searchRange, SBinRange& apexRange);
// The status of the last estimator called.
long FindSpectrumData(long nPoints, const double* pdYArray, MSPFParm_AlgorithmMode mode,
                      const SBinRange& pointRange, MSPkList_SpecAttr& specData);
void LocatePeaksFast(const double* pdY, const SBinRange& searchRange, const SBinRange& apexRange,
                     double baseline, double minPkHt, PeakLocVector& plvec);
long MeasurePeaksFast(const double* pdY, PeakLocVector& plvec, double baseline, long binOffset,
                      long infoTypes);
bool MeasureOnePeakFast(const double* pdY, const SPeakLoc& loc, double baseline,
                        MSPkList_PkAttr* pattr);

inline bool decreasing_pkloc_height(const SPeakLoc& a, const SPeakLoc& b) {
    return a.apexY > b.apexY;
}
inline bool increasing_pkloc_apex(const SPeakLoc& a, const SPeakLoc& b) {
    return a.apexIdx < b.apexIdx;
}

} // namespace SimplePeakFinder
