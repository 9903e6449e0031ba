// The framework's profile peak finder: the peaks of a profile spectrum whose
// n-th abundance lies at the first m/z + n x the m/z step, as the tune
// display marks them. It is the peak search of peakSearch.h run in m/z
// (the first m/z and the step stand in for the start time and the sampling
// interval): robust baseline and noise (the lower of the profile's level and
// that of its two tails: a profile narrowed around its peak is mostly peak),
// a threshold of kProfileThresholdSigmas noise sigmas, the
// Gaussian-interpolated apex and width. The option value 1
// selects that behaviour (the only one there is). A new finder per search;
// stateless, so any thread may use it.
#pragma once

#include <cstdint>

#include "QvlTskPeakFind.h"
#include "comVariant.h"
#include "safeArray.h"

// The option value that selects the search above.
inline constexpr int32_t kProfilePeakFindStandard = 1;
// The detection threshold above the baseline, in noise sigmas.
inline constexpr double kProfileThresholdSigmas = 6.0;

struct IProfilePeakFinder : IDispatch {
    static constexpr IID iid = makeGuid("{5C2E9A41-8B3D-4F67-A1C0-7D94E2B6F318}");
    // abundances: a one-dimensional VT_I4 array; firstMz and mzStep finite,
    // the step above 0; option: an integer variant holding 1. *peakList is a
    // new list in m/z (units kPeakUnitsAmu, resolution m / FWHM) when a peak
    // stands above the noise, else null with S_FALSE. E_INVALIDARG for any
    // other argument, E_POINTER for null pointers.
    virtual HRESULT FindPeaks(const SafeArray* abundances, double firstMz, double mzStep,
                              const Variant& option, IQvlTskPeakList** peakList) = 0;
};

inline constexpr CLSID CLSID_ProfilePeakFinder = makeGuid("{E3B5DFE1-44A3-438D-93EE-A12AA51CE96D}");

class CProfilePeakFinder : public ComObjectRoot, public IProfilePeakFinder {
  public:
    using Interfaces = ComInterfaces<ComInterface<IProfilePeakFinder>,
                                     ComInterface<IDispatch, IProfilePeakFinder>>;
    HRESULT FindPeaks(const SafeArray* abundances, double firstMz, double mzStep,
                      const Variant& option, IQvlTskPeakList** peakList) override;
};
