// The profile peak finder (see ProfilePeakFinder.h).
#include "ProfilePeakFinder.h"

#include <cmath>

namespace {

// An integer variant holding the value, whatever its width.
bool holdsInteger(const Variant& v, int32_t value) {
    switch (v.vt()) {
    case VT_I2:
        return v.iVal() == value;
    case VT_I4:
        return v.lVal() == value;
    default:
        return false;
    }
}

} // namespace

HRESULT CProfilePeakFinder::FindPeaks(const SafeArray* abundances, double firstMz, double mzStep,
                                      const Variant& option, IQvlTskPeakList** peakList) {
    if (!abundances || !peakList)
        return E_POINTER;
    *peakList = nullptr;
    if (abundances->elementType() != VT_I4 || abundances->dims() != 1 || !std::isfinite(firstMz) ||
        !std::isfinite(mzStep) || !(mzStep > 0.0) ||
        !holdsInteger(option, kProfilePeakFindStandard))
        return E_INVALIDARG;
    PeakFindSettings settings;
    settings.thresholdSigmas = kProfileThresholdSigmas;
    settings.samplingIntervalNs = mzStep; // the search's x unit is m/z here
    settings.tailBaseline = true;         // a narrowed profile is mostly its peak
    if (!validPeakFindSettings(settings))
        return E_INVALIDARG;
    PeakSearchResult found = findPeaks(abundances->data<int32_t>(), firstMz, settings);
    if (found.peaks.empty())
        return S_FALSE;
    for (PeakAttribs& p : found.peaks) // m / FWHM, the m/z form
        p.pkResolution = p.pkFWHM > 0.0 ? p.pkCenter / p.pkFWHM : 0.0;
    *peakList =
        ComPtr<IQvlTskPeakList>(makeComObject<CQvlTskPeakList>(std::move(found), kPeakUnitsAmu))
            .detach();
    return S_OK;
}
