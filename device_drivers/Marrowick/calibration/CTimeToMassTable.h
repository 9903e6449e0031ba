// CTimeToMassTable: the data instance's flight-time-to-mass conversion. It
// owns one mass-time calculator per ion polarity (0 positive, any other
// value negative) and the two centroid finders, copies calibrations in and
// out of the calculators, sets their bin width from the method's sampling
// rate ("SaveDelta") and builds the mass axis of a spectrum. No lock of its
// own: calibrations and parameters go in and out under g_csGlobal, so a
// copy never mixes two calibrations; the peak search runs outside it.
// Every change of a calculator's calibration or bin width advances the
// table's generation, by which the data instance knows a cached mass axis
// is stale.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "QvlTskMTCalc.h"
#include "comPtr.h"
#include "hresult.h"
#include "spectra/CCentroidPeakFinder.h"

class CDataInstance;

// The bin width in ns of a sampling-rate code ("SaveDelta"): 2 0.5 ns,
// 3 0.25 ns, 4 0.1 ns, every other code 1 ns.
double BinWidthOfSamplingCode(int32_t code);

class CTimeToMassTable {
  public:
    // Creates both calculators (the negative one with the positive one's
    // parameters) and both finders. A failure is reported through
    // `reporter` (may be null; information 8329, 8421, 8422) and leaves the
    // table without calculators and finders; every operation then fails.
    explicit CTimeToMassTable(CDataInstance* reporter = nullptr);
    virtual ~CTimeToMassTable();
    CTimeToMassTable(const CTimeToMassTable&) = delete;
    CTimeToMassTable& operator=(const CTimeToMassTable&) = delete;

    bool Usable() const { return m_pCalcPositive && m_pCalcNegative; }

    // A new calculator holding a copy of the polarity's coefficients and parameters.
    HRESULT GetTimeToMassCoefficients(int32_t polarity, ComPtr<IQvlTskMTCalc>* calculator);
    // The same, handed over as a counted reference the caller releases.
    HRESULT GetTimeToMassCoefficients(int32_t polarity, IQvlTskMTCalc** calculator) {
        if (!calculator)
            return E_POINTER;
        ComPtr<IQvlTskMTCalc> copy;
        const HRESULT hr = GetTimeToMassCoefficients(polarity, &copy);
        *calculator = copy.detach();
        return hr;
    }
    // Copies into the calculator of the polarity the given one's record names.
    HRESULT SetTimeToMassCoefficients(IQvlTskMTCalc* calculator);
    // The masses of `points` samples from `startNs` on at the calculators'
    // bin width; nothing on any failure.
    std::optional<std::vector<double>> UpdateMassTable(int32_t polarity, int32_t points,
                                                       int32_t startNs);
    // Appends to `masses` (the axis of samples from `startNs` on, as far as
    // it was built) the masses of its samples up to `points`, each as
    // UpdateMassTable gives it, in the storage the vector holds already where
    // it can. False (the vector as it was) on a failure.
    bool ExtendMassTable(int32_t polarity, int32_t startNs, size_t points,
                         std::vector<double>& masses);
    HRESULT UpdateBinWidth(IQvlMSSetpoints* setpoints);
    HRESULT GetNumberOfFindPeaks(int32_t* count) const;
    HRESULT PutNumberOfFindPeaks(int32_t count);

    // Finds the peaks of bins [firstBin, endBin) whose counts start at
    // `counts` (bin k at k x binWidth ns) with the finder of the kind (1,
    // else the survey finder). S_OK with no list when there is no peak; a
    // finder status or a calculator failure as the result and no list.
    HRESULT PeakFinder(int32_t endBin, int32_t firstBin, const int32_t* counts,
                       std::unique_ptr<CPeakList>* list, int32_t polarity, int32_t kind,
                       double binWidth);

    // The calculator of the polarity (null when construction failed).
    IQvlTskMTCalc* Calculator(int32_t polarity) const {
        return polarity == 0 ? m_pCalcPositive.get() : m_pCalcNegative.get();
    }
    CCentroidPeakFinder* CentroidFinder() const { return m_pCentroidFinder.get(); }
    CCentroidPeakFinder* CentroidFinderSurvey() const { return m_pCentroidFinderSurvey.get(); }
    // Advanced by every calibration or bin-width change of a calculator.
    uint64_t Generation() const { return m_nGeneration; }

  private:
    ComPtr<IQvlTskMTCalc> m_pCalcPositive;
    ComPtr<IQvlTskMTCalc> m_pCalcNegative;
    std::unique_ptr<CCentroidPeakFinder> m_pCentroidFinder;
    std::unique_ptr<CCentroidPeakFinder> m_pCentroidFinderSurvey;
    int32_t m_lNumberOfFindPeaks = 0;
    std::atomic<uint64_t> m_nGeneration{0};
};
