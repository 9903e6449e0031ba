// The simple peak finder over the baseline unit and the shared location walk.
#include "peakFinding/simplePeakFinder.h"

#include <algorithm>
#include <cmath>

#include "peakFinding/baseline.h"
#include "peakFinding/peakWalk.h"

namespace SimplePeakFinder {

double m_dBinWidthNS = 1.0;
double m_HeightRejectAbs = 10.0;
double m_HeightRejectPct = 0.01;
double m_dXStartNS = 0.0;
double m_dXEndNS = 0.0;
long m_lSummedSpectrumCount = 1;
bool m_lRawAbsThreshold = true;
double m_dRequiredValley = 0.4;
long m_lMaxSpikeWidth = 2;
long m_lChunkSize = 10;
long m_lNumZeroes = 0;
long m_lMinChunks = 0;
double m_dFracSkip = 0.0;
double m_dFracUse = 0.0;
double m_dTolerance = 0.0;
long m_lMinBinToExamineInSpectrum = 0;
double m_dThreshold = 0.0;
long m_lMinMassAssignThreshold = 0;
double m_dForcedBaseline = 0.0;
bool m_bRampData = false;

namespace {

constexpr double kRelativeThresholdShare = 0.98;
constexpr double kNoiseMultiple = 3.0;
constexpr double kOverscanWidths = 3.0;
constexpr long kTailPoints = 4;
constexpr double kMostBins = 1e12; // bin numbers are kept within this, so that sums stay exact

// A count of bins, cut towards zero and kept within +-kMostBins (0 for a
// value that is not a number).
long wholeBins(double v) {
    if (!(v == v))
        return 0;
    return static_cast<long>(std::clamp(v, -kMostBins, kMostBins));
}

long binOffsetOf(double firstXTimeNS) {
    return wholeBins(std::floor(firstXTimeNS / m_dBinWidthNS + 0.5));
}

// The last bin of the spectrum, less one for each zero among its last four points.
long lastUsableBin(long nPoints, const double* pdYArray) {
    long zeros = 0;
    for (long i = std::max(nPoints - kTailPoints, 0L); i < nPoints; ++i)
        zeros += pdYArray[i] == 0.0 ? 1 : 0;
    return nPoints - 1 - zeros;
}

long firstExaminedBin(long binOffset) {
    return std::max(0L, m_lMinBinToExamineInSpectrum - binOffset);
}

} // namespace

long DoFindPeaks(long nPoints, const double* pdYArray, double firstXTimeNS,
                 MSPkList_SpecAttr& specData, PeakLocVector& plvec,
                 const CPeakFindParm_t& PFParms) {
    m_HeightRejectAbs = PFParms.HeightRejectAbs;
    m_HeightRejectPct = PFParms.HeightRejectPct;
    m_dXStartNS = PFParms.dXStartNS;
    m_dXEndNS = PFParms.dXEndNS;
    m_dBinWidthNS = PFParms.dBinWidthNS;
    const bool windowGiven = !(m_dXStartNS == 0.0 && m_dXEndNS == 0.0);
    if ((windowGiven && !(m_dXEndNS > m_dXStartNS)) || !(m_dBinWidthNS > 0.0) ||
        !std::isfinite(m_dBinWidthNS))
        return kNoSearchBins;
    if (nPoints < 1 || !pdYArray)
        return kNoData;

    SBinRange summaryRange;
    GetSpectrumSearchRange(nPoints, pdYArray, firstXTimeNS, summaryRange);
    if (summaryRange.maxBin < 0 || summaryRange.minBin >= nPoints)
        return kNoSummaryBins;
    long binOffset = 0;
    SBinRange searchRange;
    SBinRange apexRange;
    GetPeakSearchRange(nPoints, pdYArray, firstXTimeNS, binOffset, searchRange, apexRange);
    if (searchRange.maxBin < 0 || searchRange.minBin >= nPoints)
        return kNoSearchBins;
    FindSpectrumData(nPoints, pdYArray, MSPFP_AM_FAST, summaryRange, specData);

    const double baseline = specData.spBaseline;
    const double relative = (specData.spMaxY - baseline) * m_HeightRejectPct / 100.0;
    const bool absoluteInUse = m_HeightRejectAbs > relative;
    bool relativeInUse = !absoluteInUse;
    bool rawAbsolute = absoluteInUse && m_lRawAbsThreshold;
    double threshold = absoluteInUse ? m_HeightRejectAbs : relative;
    const double perSpectrum =
        m_dThreshold * static_cast<double>(m_lSummedSpectrumCount) - baseline;
    if (m_dThreshold > 0.0 && perSpectrum > threshold) {
        threshold = perSpectrum;
        relativeInUse = rawAbsolute = false;
    }
    if (specData.spNoise > threshold) {
        threshold = kNoiseMultiple * specData.spNoise;
        relativeInUse = rawAbsolute = false;
    }
    plvec.clear();
    const double minPkHt = relativeInUse ? threshold * kRelativeThresholdShare
                           : rawAbsolute ? threshold - baseline
                                         : threshold;
    LocatePeaksFast(pdYArray, searchRange, apexRange, baseline, minPkHt, plvec);
    if (plvec.empty())
        return kNoPeakFound;
    MeasurePeaksFast(pdYArray, plvec, baseline, binOffset, MSPFPARM_IB_PEAK_ATTRIBUTES);
    return kFoundPeaks;
}

void GetSpectrumSearchRange(long nPoints, const double* pdYArray, double firstXTimeNS,
                            SBinRange& baselineRange) {
    baselineRange.minBin = 0;
    baselineRange.maxBin = nPoints < 1 ? 0 : nPoints - 1;
    const long first = firstExaminedBin(binOffsetOf(firstXTimeNS));
    baselineRange.minBin = std::max(baselineRange.minBin, first);
    baselineRange.maxBin = std::max(baselineRange.maxBin, first);
    if (pdYArray && baselineRange.maxBin >= nPoints - kTailPoints)
        baselineRange.maxBin = lastUsableBin(nPoints, pdYArray);
}

void GetPeakSearchRange(long nPoints, const double* pdYArray, double firstXTimeNS, long& binOffset,
                        SBinRange& searchRange, SBinRange& apexRange) {
    binOffset = binOffsetOf(firstXTimeNS);
    if (m_dXStartNS == 0.0 && m_dXEndNS == 0.0) {
        apexRange = {0, nPoints - 1};
    } else {
        apexRange.minBin = wholeBins(std::floor(m_dXStartNS / m_dBinWidthNS + 0.5)) - binOffset;
        apexRange.maxBin = wholeBins(std::floor(m_dXEndNS / m_dBinWidthNS + 0.5)) - binOffset;
        if (apexRange.minBin > apexRange.maxBin)
            std::swap(apexRange.minBin, apexRange.maxBin);
    }
    const long first = firstExaminedBin(binOffset);
    apexRange.minBin = std::max(apexRange.minBin, first);
    apexRange.maxBin = std::max(apexRange.maxBin, first);
    const long overscan = wholeBins(MAX_EXPECTED_FWHM / m_dBinWidthNS * kOverscanWidths);
    searchRange.minBin = std::max(apexRange.minBin - overscan, 0L);
    searchRange.maxBin = apexRange.maxBin + overscan;
    if (pdYArray && searchRange.maxBin >= nPoints - kTailPoints)
        searchRange.maxBin = lastUsableBin(nPoints, pdYArray);
}

long FindSpectrumData(long nPoints, const double* pdYArray, MSPFParm_AlgorithmMode mode,
                      const SBinRange& pointRange, MSPkList_SpecAttr& specData) {
    specData = {};
    m_bRampData = false;
    const long minBin = std::max(pointRange.minBin, 0L);
    const long maxBin = std::min(pointRange.maxBin, nPoints - 1);
    if (!pdYArray || maxBin < minBin)
        return 1;
    const long pts = maxBin - minBin + 1;
    const double* data = pdYArray + minBin;
    double bline = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
    long idxAtMaxY = 0;
    double noise = 0.0;
    long status = 0;
    if (mode == MSPFP_AM_FAST) {
        status = FastBaseline(data, pts, bline, minY, maxY, idxAtMaxY);
    } else {
        const double fracUse = baselineCore::fractionUsed(m_dFracUse, pts);
        bool isRamp = false;
        status = EstimateBaseline(data, pts, m_lNumZeroes, m_dFracSkip, fracUse, bline, minY, maxY,
                                  idxAtMaxY, isRamp);
        m_bRampData = isRamp;
        if (status == 0 && mode == MSPFP_AM_CAREFUL) {
            long accepted = pts;
            double baselineCopy = bline;
            status = EstimateNoise(data, accepted, m_lNumZeroes, m_lChunkSize, m_dTolerance,
                                   baselineCopy, noise);
            const long chunks = m_lChunkSize > 0 ? accepted / m_lChunkSize : 0;
            if (chunks < m_lMinChunks)
                noise *= static_cast<double>(chunks) / static_cast<double>(m_lMinChunks);
        }
    }
    specData.spBaseline = m_dForcedBaseline > 0.0 ? m_dForcedBaseline : bline;
    specData.spMaxY = maxY;
    specData.spMinY = minY;
    specData.spXAtMaxY = static_cast<double>(idxAtMaxY + minBin);
    specData.spNoise = noise;
    return status;
}

void LocatePeaksFast(const double* pdY, const SBinRange& searchRange, const SBinRange& apexRange,
                     double baseline, double minPkHt, PeakLocVector& plvec) {
    plvec.clear();
    walkPeaks(
        pdY, searchRange.minBin, searchRange.maxBin, baseline, m_dRequiredValley,
        BlipRule::BelowTwoBack, [&](const PeakCandidate& c, dpfstate) {
            const double height = c.apexY - baseline;
            if (c.end - c.start - 1 > m_lMaxSpikeWidth && height >= minPkHt && height > 0.0 &&
                c.apex >= apexRange.minBin && c.apex <= apexRange.maxBin)
                plvec.push_back({c.start, c.apex, c.end, c.startY, c.apexY, c.endY, height, 0.0});
        });
}

long MeasurePeaksFast(const double* pdY, PeakLocVector& plvec, double baseline, long binOffset,
                      long infoTypes) {
    if (!(infoTypes & MSPFPARM_IB_PEAK_ATTRIBUTES))
        return -1;
    for (SPeakLoc& peak : plvec) {
        MSPkList_PkAttr attributes;
        if (MeasureOnePeakFast(pdY, peak, baseline, &attributes)) {
            peak.peakHeight = attributes.pkHeight;
            peak.peakCenter =
                (attributes.pkCenter + static_cast<double>(binOffset)) * m_dBinWidthNS;
        }
    }
    return 0;
}

bool MeasureOnePeakFast(const double* pdY, const SPeakLoc& loc, double baseline,
                        MSPkList_PkAttr* pattr) {
    const double yS = pdY[loc.startIdx];
    const double yA = pdY[loc.apexIdx];
    const double yE = pdY[loc.endIdx];
    const double level =
        std::min(std::max(std::min(yS, yE), static_cast<double>(m_lMinMassAssignThreshold)),
                 std::min((yS + yA) / 2.0, (yA + yE) / 2.0));
    if (!pattr)
        return true;
    double bin = 0.0;
    if (!cubicCentroid(pdY, loc.startIdx, loc.endIdx, level, &bin))
        return false;
    pattr->pkCenter = bin;
    pattr->pkHeight = yA - baseline;
    return true;
}

} // namespace SimplePeakFinder
