// The tunes' calibrant list (see tuneCalibrants.h).
#include "tuning/tuneCalibrants.h"

#include <cmath>

#include "trace.h"
#include "tuning/autotuneSupport.h"
#include "usedCalibrants.h"

namespace kestrune {

namespace {

// The value of table setpoint `index` at the transient length in force.
double rangeEntry(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                  int32_t index) {
    const VbResult<int32_t> length =
        CLng(setpointValue(setpoints, tune, SetpointIndexes::eenumLenOfTrans));
    if (!length)
        throw length.error();
    return tableEntry(setpointValue(setpoints, tune, index), length.value());
}

} // namespace

std::vector<double> tuneCalibrantList(const ComPtr<_clsTOFGlobals>& globals,
                                      const ComPtr<IQvlMSSetpoints>& setpoints,
                                      const ComPtr<_TuneGlobals>& tune) {
    TraceObj trace;
    trace.TR_ENTRY(9, "tuneCalibrantList");
    const VbResult<int32_t> source = CLng(setpointValue(setpoints, tune, kSprayChamberType));
    if (!source)
        throw source.error();
    Bstr sourceText, listType, polarity;
    vbCheck(required(globals).GetFullSourceTypeStringFromEnum(source.value(), &sourceText));
    vbCheck(required(tune).GetMassListTypeFromSourceTypeString(sourceText, &listType));
    vbCheck(tune->GetPolarityStr(&polarity));
    SafeArray masses = SafeArray::vector(VT_R8, 0);
    vbCheck(tune->GetDefaultMassList(listType, polarity, &masses));
    const std::vector<double> list = doublesOf(Variant(std::move(masses)));

    // The flags, from the same file the library read the masses from.
    std::vector<double> used = usedDefaultCalibrants(list, listType.str(), polarity.str());
    if (used.size() != list.size())
        trace.TR_PRINT("Leaving out the " + num(static_cast<int32_t>(list.size() - used.size())) +
                       " calibrants the mass list marks unused");
    if (used.empty())
        throw VbError(AUTOTUNE_STATUS::ERROR_InvalidMasslist,
                      "The calibration mass list for " + listType.str() + " " + polarity.str() +
                          " marks every mass of the tune mass range unused",
                      "tuneCalibrantList");
    return used;
}

void refuseCalibrantsBelowTuneRange(const ComPtr<IQvlMSSetpoints>& setpoints,
                                    const ComPtr<_TuneGlobals>& tune,
                                    const std::vector<double>& masses) {
    const double low = rangeEntry(setpoints, tune, SetpointIndexes::eTuneMinRangeEx);
    for (const double m : masses) {
        if (m > low)
            continue;
        double high = 0.0;
        vbCheck(required(tune).GetMaxMassForCurrentMassRange(&high));
        throw VbError(AUTOTUNE_STATUS::ERROR_MassRangeDoesNotIncludeAllCalibrantMasses,
                      "Calibrant " + num(m) + " m/z lies outside the tune mass range (" + num(low) +
                          " to " + num(high) +
                          " m/z), so no spectrum of the tune shows it: mark it unused in the "
                          "calibration mass list or widen the mass range",
                      "refuseCalibrantsBelowTuneRange");
    }
}

} // namespace kestrune
