// TuneGlobals: thresholds, slicer positions and the mass range, from the
// tune setpoints, the driver's slicer run times and calibration, the
// instrument's identity and TuneParams.xml (read without reloading).
#include "shell/TuneGlobals.h"

#include "setpoints/tuneValueRules.h"
#include "shell/variantArrays.h"
#include "trace.h"
#include "tuneErrors.h"
#include "vbcompat.h"

namespace {

using namespace SetpointIndexes;

constexpr int32_t kMinSpectrumTimeUsec = 10;
// A tune spectrum's point saturates at 255 counts per transient.
constexpr double kCountsPerTransientAtSaturation = 255;

} // namespace

ComPtr<IQvlTskMTCalc> TuneGlobals::calibrationOfPolarity(int32_t polarity) {
    if (!globals_->calibration())
        throw objectNotSet();
    ComPtr<IUnknown> object;
    vbCheck(globals_->calibration()->GetCalibrationCoefficients(polarity, object.put()));
    ComPtr<IQvlTskMTCalc> calculator;
    if (!object || FAILED(object.queryInterface(calculator)))
        throw objectNotSet();
    return calculator;
}

HRESULT TuneGlobals::GetPolaritySpecificCoronaSetpointIndex(int32_t* index) {
    if (!index)
        return E_POINTER;
    return vbCall([&] {
        *index = getPolarityStr() == "Positive" ? eTuneCoronaPositive : eTuneCoronaNegative;
    });
}

// ---- flight-time window --------------------------------------------------

HRESULT TuneGlobals::GetMinSpectrumTime_usec(int32_t* microseconds) {
    if (!microseconds)
        return E_POINTER;
    *microseconds = kMinSpectrumTimeUsec;
    return S_OK;
}

HRESULT TuneGlobals::GetMaxSpectrumTime_usec(int32_t* microseconds) {
    if (!microseconds)
        return E_POINTER;
    return vbCall([&] {
        const double mass = getMaxMassForCurrentMassRange();
        const ComPtr<IQvlTskMTCalc> calculator = calibrationOfPolarity(setpointLong(eTunePolarity));
        double ns = 0.0;
        vbCheck(calculator->ConvertMassToTime(mass, &ns));
        *microseconds = checked(CLng(ns / 1000));
    });
}

// ---- preamplifier offset ramp ------------------------------------------

double TuneGlobals::preAmpOffsetRampBound(const std::string& stem, bool lowGain) {
    const bool option4GHz = supportsOption(MSOptionsEnum::MSOption_4GHz);
    return params_->getAutotuneLimitValue(
        "gainParams",
        tunevalues::preAmpOffsetRampKey(stem, option4GHz,
                                        option4GHz && globals_->thisIsA160cmFlightTube(), lowGain));
}

HRESULT TuneGlobals::GetPreAmpOffsetRampStart(bool bLowGainPreAmp, double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] { *value = preAmpOffsetRampBound("PreAmpOffsetRampStart", bLowGainPreAmp); });
}

HRESULT TuneGlobals::GetPreAmpOffsetRampStop(bool bLowGainPreAmp, double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] { *value = preAmpOffsetRampBound("PreAmpOffsetRampStop", bLowGainPreAmp); });
}

HRESULT TuneGlobals::GetPreAmpOffsetRampStep(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        // The gain channel counts only with the 4 GHz option.
        const bool option4GHz = supportsOption(MSOptionsEnum::MSOption_4GHz);
        const bool lowGain = option4GHz && setpointDouble(eGainChannelSelect) ==
                                               int32_t{GainChannelSelectSetpointIndexes::LowGain};
        *value = params_->getAutotuneLimitValue(
            "gainParams",
            tunevalues::preAmpOffsetStepKey(
                option4GHz, option4GHz && globals_->thisIsA160cmFlightTube(), lowGain));
    });
}

// ---- saturation thresholds ---------------------------------------------

double TuneGlobals::getAbForFullDetectorSaturation() {
    return setpointDouble(getNumTransTuneSPForCurrentSamplingRate()) *
           kCountsPerTransientAtSaturation;
}

double TuneGlobals::getMaxAbBeforeSaturationOccurs() {
    return params_->getAutotuneLimitValue("Calibration",
                                          "MaxAbBeforeSaturationOccursOnHiGainChannel") *
           getNumTransScalingFactor();
}

HRESULT TuneGlobals::GetHardSaturationThreshold(double* value) {
    return GetAbForFullDetectorSaturation(value);
}

HRESULT TuneGlobals::GetSaturationThreshold_Hard(double* value) {
    return GetAbForFullDetectorSaturation(value);
}

HRESULT TuneGlobals::GetAbForFullDetectorSaturation(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] { *value = getAbForFullDetectorSaturation(); });
}

HRESULT TuneGlobals::GetSaturationThreshold_Begin(double* value) {
    return GetMaxAbBeforeSaturationOccurs(value);
}

HRESULT TuneGlobals::GetMaxAbBeforeSaturationOccurs(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] { *value = getMaxAbBeforeSaturationOccurs(); });
}

HRESULT TuneGlobals::ThisIsAnAbundanceAdjustableRamp(int32_t, const Variant& vCalibrantMasses,
                                                     bool* adjustable) {
    if (!adjustable)
        return E_POINTER;
    return vbCall([&] { *adjustable = upperBoundOf(arrayIn(vCalibrantMasses), 1) == 0; });
}

// ---- slicer ------------------------------------------------------------

HRESULT TuneGlobals::IsSlicerPosHighResolution(bool* high) {
    if (!high)
        return E_POINTER;
    return vbCall([&] {
        TraceObj trace;
        try {
            *high = getMSSetpointValueByIdx(eSlicerPosition) >=
                    int32_t{enumSlicerPositions::NarrowSlicer_FirstPos};
        } catch (const VbError& e) {
            trace.TR_PRINT("Error[" + std::to_string(e.number()) +
                           "] in IsSlicerPosHighResolution(): " + e.description());
            throw;
        }
    });
}

HRESULT TuneGlobals::SeekNextAvailableCleanSlicerPosForTune(double* position) {
    if (!position)
        return E_POINTER;
    return vbCall([&] {
        TR_INIT("Ostrabel");
        TraceObj trace;
        trace.TR_ENTRY(9, "SeekNextAvailableCleanSlicerPosForTune");
        try {
            const double limit =
                params_->getAutotuneLimitValue("Limits", "InitTOFTune_MaxRunTimeOnSlicerPos_hrs");
            if (!globals_->control())
                throw objectNotSet();
            Variant runTimes;
            vbCheck(globals_->control()->get_SlicerRuntime(&runTimes));
            double result = checked(CDbl(setpointDefault(eSlicerPosition)));
            // Both conditions are looked at for every position tested.
            const auto wornOut = [&](int32_t p) {
                const bool simulated =
                    prefs_->getTunePreference("SlicerLifeTime_SimulateOverLimit", false) == "Yes";
                const bool overLimit = elementAsDouble(arrayIn(runTimes), {2 * p}) > limit;
                return simulated || overLimit;
            };
            if (const auto clean = tunevalues::firstCleanNarrowSlicerPosition(wornOut))
                result = *clean;
            *position = result;
        } catch (const VbError& e) {
            trace.TR_PRINT("SeekNextAvailableCleanSlicerPosForTune.Error[" +
                           std::to_string(e.number()) + "]: " + e.description());
            throw VbError(e.number(), e.description(), e.source());
        }
    });
}

// ---- mass range and state ----------------------------------------------

double TuneGlobals::getMaxMassForCurrentMassRange() {
    const int16_t range = setpointInteger(eenumLenOfTrans);
    Bstr units;
    if (!globals_->setpoints())
        throw objectNotSet();
    vbCheck(globals_->setpoints()->SetpointUnits(eenumLenOfTrans, &units));
    return tunevalues::maxMassFromUnitsText(units.str(), range);
}

bool TuneGlobals::isThisMassInCurrentMassRange(double mz) {
    const int16_t range = setpointInteger(eenumLenOfTrans);
    const double low = elementAsDouble(arrayIn(setpointVariant(eTuneMinRangeEx)), {range});
    const double high = getMaxMassForCurrentMassRange();
    return mz > low && mz < high;
}

HRESULT TuneGlobals::GetMaxMassForCurrentMassRange(double* mass) {
    if (!mass)
        return E_POINTER;
    return vbCall([&] { *mass = getMaxMassForCurrentMassRange(); });
}

HRESULT TuneGlobals::IsThisMassInCurrentMassRange(double mz, bool* inRange) {
    if (!inRange)
        return E_POINTER;
    return vbCall([&] { *inRange = isThisMassInCurrentMassRange(mz); });
}

HRESULT TuneGlobals::GetCurrentInstrumentStateAsString(Bstr* text) {
    if (!text)
        return E_POINTER;
    return vbCall([&] {
        const double binWidth = setpointDouble(eBinWidth);
        const bool peakPicking = checked(CBool(setpointVariant(ePeakPicking)));
        const int16_t gain = setpointInteger(eGainChannelSelect);
        const double range = setpointDouble(eenumLenOfTrans);
        *text = Bstr(tunevalues::instrumentStateText(binWidth, peakPicking, gain, range,
                                                     globals_->thisIsA160cmFlightTube()));
    });
}
