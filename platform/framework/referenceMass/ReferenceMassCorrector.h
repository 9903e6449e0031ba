// The reference-mass (lock-mass) corrector the driver creates for a run:
// it finds the active reference ions in every MS1 profile, averages their
// centroid flight times over the last cycles and refits the first two
// coefficients of each polarity's calibration (A and B of the mass-time law)
// so that the averaged times map to the reference m/z, the correction terms
// held. Created in-process by class id; one object per run, called from the
// driver's worker thread only (no lock of its own).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "QvlTskMTCalc.h"
#include "comObject.h"
#include "comPtr.h"
#include "unknown.h"

inline constexpr CLSID CLSID_ReferenceMassCorrector =
    makeGuid("{101DDA20-F009-462D-A681-DC224946E555}");

// Results per polarity of EndCycle2.
inline constexpr int32_t kReferenceMassesNone = 0;
inline constexpr int32_t kReferenceMassesSome = 1;
inline constexpr int32_t kReferenceMassesAll = 2;

// Most experiments a period holds.
inline constexpr int32_t kMaxPeriodExperiments = 8;

// The interface's members in their order after IUnknown (slots 3 to 9).
struct IISTD : IUnknown {
    static constexpr IID iid = makeGuid("{123CE957-0EBE-4FAB-A918-72B0F78269BF}");
    virtual HRESULT BeginCycle() = 0; // 3
    // The calibrations in force (copied), the active reference m/z of each
    // polarity (null with a count of 0), the search window (ppm of m/z),
    // the apex threshold (counts above the local baseline), the cycles to
    // average (odd, at least 1), a reserved 1 and the acquisition hold-off
    // delay (ns; sample i of bin b lies at b x bin width + delay).
    virtual HRESULT Initialize(IQvlTskMTCalc* positive, IQvlTskMTCalc* negative,
                               int32_t positiveCount, int32_t negativeCount,
                               const double* positiveMasses, const double* negativeMasses,
                               int32_t windowPpm, int32_t threshold, int32_t cyclesToAverage,
                               int32_t reserved, double holdOffDelayNs) = 0; // 4
    virtual HRESULT EndCycle() = 0;                                          // 5, not offered
    // One MS1 profile of the cycle's next experiment: count samples from bin
    // firstBin. A null profile is a missed scan.
    virtual HRESULT AppendSpectrum(const int32_t* samples, int32_t count,
                                   int32_t firstBin) = 0; // 6
    // polarities: experiments entries, 1 for a negative experiment.
    virtual HRESULT BeginPeriod(int32_t experiments, const int32_t* polarities) = 0; // 7
    virtual HRESULT EndPeriod() = 0; // 8, not offered
    // One calculator per polarity of the period, positive first; a polarity
    // whose result is 0 gets a null entry. Both arrays come from
    // CoTaskMemAlloc and belong to the caller with every calculator's reference.
    virtual HRESULT EndCycle2(int32_t* count, IUnknown*** calculators, int32_t** results) = 0; // 9
};

class CReferenceMassCorrector : public ComObjectRoot, public IISTD {
  public:
    using Interfaces = ComInterfaces<ComInterface<IISTD>>;

    HRESULT BeginCycle() override;
    HRESULT Initialize(IQvlTskMTCalc* positive, IQvlTskMTCalc* negative, int32_t positiveCount,
                       int32_t negativeCount, const double* positiveMasses,
                       const double* negativeMasses, int32_t windowPpm, int32_t threshold,
                       int32_t cyclesToAverage, int32_t reserved, double holdOffDelayNs) override;
    HRESULT EndCycle() override { return E_NOTIMPL; }
    HRESULT AppendSpectrum(const int32_t* samples, int32_t count, int32_t firstBin) override;
    HRESULT BeginPeriod(int32_t experiments, const int32_t* polarities) override;
    HRESULT EndPeriod() override { return E_NOTIMPL; }
    HRESULT EndCycle2(int32_t* count, IUnknown*** calculators, int32_t** results) override;

  private:
    struct Polarity {
        std::vector<double> masses;      // active reference m/z
        MassTimeParameters parameters{}; // of the calibration given at Initialize
        MassTimeCoefficients initial{};  // the calibration given at Initialize
        MassTimeCoefficients current{};  // the latest correction (searches use it)
    };
    // Per polarity and reference ion: the summed centroid times of one cycle.
    struct CycleSums {
        std::array<std::vector<double>, 2> sum;
        std::array<std::vector<int32_t>, 2> found;
    };

    std::optional<double> Centroid(const int32_t* samples, int32_t count, int32_t firstBin,
                                   double lowNs, double highNs) const;
    void CloseCycle();
    int32_t Fit(int polarity, MassTimeCoefficients* fitted) const;

    bool initialized_ = false;
    std::array<Polarity, 2> polarities_{};
    double windowPpm_ = 0.0;
    double threshold_ = 0.0;
    size_t cyclesToAverage_ = 1;
    double binWidthNs_ = kDefaultBinWidthNs;
    double holdOffNs_ = 0.0;
    std::vector<int32_t> periodPolarities_{0};
    int32_t experiment_ = 0; // next experiment of the open cycle
    bool cycleOpen_ = false;
    CycleSums open_;
    std::deque<CycleSums> history_; // the last cyclesToAverage_ closed cycles
};
