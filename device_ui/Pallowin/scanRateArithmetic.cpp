// The instrument globals object: scan rate and transients, the sampling
// interval and the time range of the current spectra. Setpoints are read in
// time segment 0, scan segment 0; the arithmetic is tofGlobalsRules'.
#include "clsTOFGlobals.h"
#include "tofGlobalsRules.h"
#include "tofGlobalsSupport.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

constexpr double kNanosecondsPerMicrosecond = 1000.0;
constexpr double kMillisecondsPerSecond = 1000.0;

} // namespace

double clsTOFGlobals::setpointAsDouble(int32_t index) {
    Variant value;
    vbCheck(required(ISetpoints_).get_SetpointValue(index, timeSegment_, scanSegment_, &value));
    return vbValue(CDbl(value));
}

int16_t clsTOFGlobals::setpointAsInteger(int32_t index) {
    Variant value;
    vbCheck(required(ISetpoints_).get_SetpointValue(index, timeSegment_, scanSegment_, &value));
    return vbValue(CInt(value));
}

bool clsTOFGlobals::setpointAsBoolean(int32_t index) {
    Variant value;
    vbCheck(required(ISetpoints_).get_SetpointValue(index, timeSegment_, scanSegment_, &value));
    return vbValue(CBool(value));
}

double clsTOFGlobals::binWidthInSeconds() {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetBinWidthInSecondsAsDouble");
    const int16_t code = setpointAsInteger(SetpointIndexes::eBinWidth);
    trace.TR_PRINT("enumBinWidth = " + std::to_string(code));
    return tofGlobalsRules::binWidthSeconds(code);
}

HRESULT clsTOFGlobals::GetBinWidthInSecondsAsDouble(double* seconds) {
    if (!seconds)
        return E_POINTER;
    return vbCall([&] { *seconds = binWidthInSeconds(); });
}

double clsTOFGlobals::effectiveNumPoints(bool isA160cmModel) {
    double maxPoints = 0.0;
    vbCheck(required(ISetpoints_).SetpointMax(SetpointIndexes::enumPts, &maxPoints));
    const double points = setpointAsDouble(SetpointIndexes::enumPts);
    const double binWidth = setpointAsDouble(SetpointIndexes::eBinWidth);
    const bool tarnix4 =
        currentConfigurationSupportsThisMSOption(msOptionDecoder(MSOptionsEnum::MSOption_4GHz));
    // The gain channel matters only for a doubled 2 GHz transient on a 160 cm model.
    const int16_t gainChannel =
        tarnix4 && binWidth == double{SamplingRateSetpoint::SamplingRateSetpoint_2GHz} &&
                isA160cmModel
            ? setpointAsInteger(SetpointIndexes::eGainChannelSelect)
            : int16_t{-1};
    return tofGlobalsRules::effectiveNumPoints(points, maxPoints, tarnix4, binWidth, isA160cmModel,
                                               gainChannel);
}

// Forward: transients for the scan rate x; inverse: the scan rate for x transients.
double clsTOFGlobals::convertScanRate(bool forward, double x) {
    const char* const name =
        forward ? "CalcNumTransientsForScanRate" : "CalcScanRateBasedOnNumTransients";
    TraceObj trace;
    trace.TR_ENTRY(forward ? 9 : 1, name);
    trace.TR_PRINT((forward ? "ScanRate = " : "dNumTransients = ") + CStr(x));
    tofGlobalsRules::ScanRateModel model;
    model.model160 = modelHas160cmFlightTube();
    model.flightTube160 = thisIsA160cmFlightTube();
    const auto multiplier = [&] {
        return forward ? tofGlobalsRules::forwardTransferMultiplier(model, x)
                       : tofGlobalsRules::inverseTransferMultiplier(model, x);
    };
    if (model.flightTube160) {
        model.holdOffDelayNs = setpointAsDouble(SetpointIndexes::eAcqHoldOffDelayTime);
        trace.TR_PRINT("dAcqHoldOffDelayTimeInSeconds, dTXTimeMultiplierForCorvaneInSeconds = " +
                       CStr(model.holdOffDelayNs * 1e-9 * (forward ? 1.0 : x)) + "," +
                       CStr(multiplier()));
    }
    gatherScanRateInputs(model, trace, forward);
    const auto convert = [&] {
        return forward ? tofGlobalsRules::transientsForScanRate(model, x)
                       : tofGlobalsRules::scanRateForTransients(model, x);
    };
    double result = 0.0;
    if (!model.tarnix4) {
        trace.TR_PRINT("Tarnix1 ZIRI/TOF");
        result = convert();
    } else if (currentConfigurationSupportsThisMSOption(
                   msOptionDecoder(MSOptionsEnum::MSOption_4GHz))) {
        // Asked a second time: when it now says no, the result is 0.
        gatherTarnix4Inputs(model, trace,
                            forward ? "Tarnix4 ZIRI 2/4 GHz mode" : "Tarnix4 2/4 GHz mode");
        traceTarnix4(model, trace, forward ? "" : " dNumTransients= " + CStr(x), multiplier());
        result = convert();
    }
    trace.TR_PRINT(std::string(name) + " = " + CStr(result));
    return result;
}

void clsTOFGlobals::gatherScanRateInputs(tofGlobalsRules::ScanRateModel& model,
                                         const TraceObj& trace, bool forward) {
    model.binWidthSeconds = binWidthInSeconds();
    model.points = effectiveNumPoints(model.model160);
    model.binWidthCode = setpointAsInteger(SetpointIndexes::eBinWidth);
    ViewContext view = ViewContext_Acquisition;
    vbCheck(required(IControl_).get_ViewContext(&view));
    const bool polaritySwitching =
        setpointAsBoolean(view == ViewContext_Tune ? SetpointIndexes::eTunePolaritySwitch
                                                   : SetpointIndexes::ePolaritySwitch);
    model.settlingSeconds = 0.0;
    if (polaritySwitching && currentConfigurationSupportsThisMSOption(msOptionDecoder(
                                 MSOptionsEnum::MSOption_PolaritySwitchingWithScanSegments))) {
        model.settlingSeconds =
            setpointAsDouble(SetpointIndexes::eFastPolaritySwitchingSettlingTime) /
            kMillisecondsPerSecond;
        if (forward)
            trace.TR_PRINT("FastPolaritySwitchingSettlingTimeInSeconds gotten from DD = " +
                           CStr(model.settlingSeconds));
    }
    model.tarnix4 =
        currentConfigurationSupportsThisMSOption(msOptionDecoder(MSOptionsEnum::MSOption_4GHz));
}

void clsTOFGlobals::gatherTarnix4Inputs(tofGlobalsRules::ScanRateModel& model,
                                        const TraceObj& trace, const char* modeTrace) {
    // All three are asked, in this order.
    const bool qtof = thisIsAQTOF();
    const bool kvr = thisIsAnKVRPlatform();
    const bool tof = thisIsATOF();
    model.fullDataTransfer = qtof || (tof && kvr);
    if (model.binWidthCode == SamplingRateSetpoint::SamplingRateSetpoint_2GHz ||
        model.binWidthCode == SamplingRateSetpoint::SamplingRateSetpoint_4GHz) {
        trace.TR_PRINT(modeTrace);
        if (model.model160)
            model.gainChannel = setpointAsInteger(SetpointIndexes::eGainChannelSelect);
    }
}

void clsTOFGlobals::traceTarnix4(const tofGlobalsRules::ScanRateModel& model, const TraceObj& trace,
                                 const std::string& transients, double multiplier) {
    trace.TR_PRINT(
        "dBinWidthForTarnix4InSeconds = " + CStr(tofGlobalsRules::tarnix4BinWidth(model)) +
        "  dNumPoints = " + CStr(model.points) + transients);
    trace.TR_PRINT(
        "dDataTXTimeInSeconds = " + CStr(tofGlobalsRules::tarnix4DataTransferTime(model)) +
        " dTXTimeMultiplierForCorvaneInSeconds = " + CStr(multiplier));
}

HRESULT clsTOFGlobals::CalcNumTransientsForScanRate(double dScanRate, double* transients) {
    if (!transients)
        return E_POINTER;
    return vbCall([&] { *transients = convertScanRate(true, dScanRate); });
}

HRESULT clsTOFGlobals::CalcScanRateBasedOnNumTransients(double dNumTransients, double* scanRate) {
    if (!scanRate)
        return E_POINTER;
    return vbCall([&] { *scanRate = convertScanRate(false, dNumTransients); });
}

int32_t clsTOFGlobals::spectrumTimeUsec(bool wantEnd) {
    TraceObj trace;
    trace.TR_ENTRY(9, wantEnd ? "GetMaxSpectrumTimeInCurrentMassRange_usec"
                              : "GetMinSpectrumTimeInCurrentMassRange_usec");
    double tic = 0.0;
    double minutes = 0.0;
    int32_t experiment = 0;
    Variant x;
    Variant y;
    Variant metadata;
    double startNs = 0.0;
    double endNs = 0.0;
    // Waits for the next spectrum; one that never comes leaves the times at 0.
    vbCheck(required(IControl_).GetNextSpectrum(&tic, &minutes, &experiment, &x, &y, &metadata,
                                                &startNs, &endNs));
    const int32_t value = vbValue(CLng((wantEnd ? endNs : startNs) / kNanosecondsPerMicrosecond));
    if (wantEnd)
        trace.TR_PRINT("GetNextSpectrum returned dStopTimeinNS = " + CStr(endNs));
    else
        trace.TR_PRINT("GetNextSpectrum returned [dStartTimeinNS, dEndTimeinNS] = [" +
                       CStr(startNs) + ", " + CStr(endNs) + "]");
    return value;
}

HRESULT clsTOFGlobals::GetMinSpectrumTimeInCurrentMassRange_usec(int32_t* microseconds) {
    if (!microseconds)
        return E_POINTER;
    return vbCall([&] { *microseconds = spectrumTimeUsec(false); });
}

HRESULT clsTOFGlobals::GetMaxSpectrumTimeInCurrentMassRange_usec(int32_t* microseconds) {
    if (!microseconds)
        return E_POINTER;
    return vbCall([&] { *microseconds = spectrumTimeUsec(true); });
}
