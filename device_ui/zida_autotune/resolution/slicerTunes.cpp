// The resolution tunes of instruments with high-voltage slits and a mid slit:
// the two repeated mid-slit steps (mid mirror with puller offset; right
// slit, extractor and slicer lens), the slit reset with the "Slits Offset"
// group ramp, the bottom-slit, mid-mirror and puller-offset tune at two
// puller offsets, the high-energy slicer tune built on them, and the
// mid-slit slicer sequence. The error paths put back only what was read
// before the failure, ignore errors while doing so and raise the kept error
// unchanged.
#include <array>
#include <cmath>
#include <optional>

#include "ramps/autotuneRamps.h"
#include "trace.h"
#include "tuneMessageQueue.h"

using namespace kestrune;
using namespace PeakFeatureToOptimizeEnum;

namespace kestrune {

double writeSetpoint(const ComPtr<_TuneGlobals>& tune, int32_t index, double value, bool wait) {
    double readBack = 0.0;
    vbCheck(required(tune).SetMSSetpointValueByIdx(index, value, 0.0, 0.0f, wait, &readBack));
    return readBack;
}

void waitTuneSeconds(const ComPtr<_TuneGlobals>& tune, double seconds) {
    vbCheck(required(tune).WaitThisManySeconds(Variant(seconds)));
}

std::string procedureErrorLine(const std::string& procedure, const VbError& e) {
    return procedure + ".Error[" + num(e.number()) + "]: " + e.description();
}

} // namespace kestrune

namespace {

constexpr int32_t kSlicerLens = 193;
constexpr int32_t kTuneExtractorDC = 179;
constexpr int32_t kSlitExit = 194;

// The present value through the tune library's writer, writing nothing.
double presentSetpointValue(const ComPtr<_TuneGlobals>& tune, int32_t index) {
    double value = 0.0;
    vbCheck(required(tune).SetMSSetpointValueByIdx(index, kReadOnlySetpointValue, 0.0, 0.0f, false,
                                                   &value));
    return value;
}

// A restore of the error path: errors are ignored.
void restoreSetpoint(const ComPtr<_TuneGlobals>& tune, int32_t index,
                     const std::optional<double>& value, bool wait) {
    if (!value)
        return;
    try {
        writeSetpoint(tune, index, *value, wait);
    } catch (const VbError&) {
    }
}

int32_t aicSetpointIndex(const ComPtr<_clsTuneParamsXML>& params) {
    const VbResult<int32_t> index = CLng(limitValue(params, "Calibration", "AIC_SetpointToUse"));
    if (!index)
        throw index.error();
    return index.value();
}

Variant largestMassOnly(const ComPtr<_TuneGlobals>& tune, const Variant& masses) {
    Variant largest;
    vbCheck(required(tune).LargestMassInMassList(masses, &largest));
    const VbResult<double> mass = CDbl(largest);
    if (!mass)
        throw mass.error();
    return doubleArray({mass.value()});
}

void raiseIfTuneAborted(CTuningAlgorithms& tuning) {
    tuning.raiseIfUserAborted();
}

double slitRampStep(const ComPtr<_clsTOFGlobals>& globals) {
    bool hv = false;
    vbCheck(required(globals).ThisInstrumentHasHVSlitsAndMidSlit(&hv));
    // Without such slits no step is set: the ramp server refuses the ramp.
    return hv ? 0.1 : 0.0;
}

} // namespace

void CTuningAlgorithms::MidSlitSlicer_RampMidMirrorAndPullerOffset(Variant& masses,
                                                                   float midMirrorStep,
                                                                   float midMirrorHalfWidth) {
    TraceObj trace;
    trace.TR_ENTRY(4, "MidSlitSlicer_RampMidMirrorAndPullerOffset");
    std::optional<double> mirrorAtEntry;
    std::optional<double> pullerAtEntry;
    try {
        mirrorAtEntry = setpointByIdx(m_TuneGlobals, kMidMirror);
        pullerAtEntry = setpointByIdx(m_TuneGlobals, kPullerOffset);
        const double m = setpointByIdx(m_TuneGlobals, kMidMirror);
        Ramp_Parameter(
            kMidMirror, masses, Resolution, 10.0, static_cast<float>(m - midMirrorHalfWidth),
            static_cast<float>(m + midMirrorHalfWidth), midMirrorStep, 3500, 0, 0, false);
        DoRoughCalibration();
        Variant largest = largestMassOnly(m_TuneGlobals, masses);
        const double p = setpointByIdx(m_TuneGlobals, kPullerOffset);
        trace.TR_PRINT("ramp lens: Puller Offset");
        Ramp_Parameter(kPullerOffset, largest, Resolution, 10.0, static_cast<float>(p - 5.0),
                       static_cast<float>(p + 5.0), 1.0f, 500, 0, 0, false);
        waitTuneSeconds(m_TuneGlobals, 5.0);
        raiseIfTuneAborted(*this);
    } catch (const VbError& e) {
        restoreSetpoint(m_TuneGlobals, kMidMirror, mirrorAtEntry, false);
        restoreSetpoint(m_TuneGlobals, kPullerOffset, pullerAtEntry, false);
        trace.TR_PRINT(procedureErrorLine("MidSlitSlicer_RampMidMirrorAndPullerOffset", e));
        throw;
    }
}

void CTuningAlgorithms::MidSlitSlicer_RampSlicerLenses(Variant& masses, bool bResxHeight,
                                                       double rightSlitHalfWidth) {
    TraceObj trace;
    trace.TR_ENTRY(4, "MidSlitSlicer_RampSlicerLenses");
    std::optional<double> rightSlitAtEntry;
    std::optional<double> extractorAtEntry;
    std::optional<double> slicerLensAtEntry;
    try {
        rightSlitAtEntry = presentSetpointValue(m_TuneGlobals, kSlitRight);
        extractorAtEntry = presentSetpointValue(m_TuneGlobals, kTuneExtractorDC);
        slicerLensAtEntry = presentSetpointValue(m_TuneGlobals, kSlicerLens);
        const double sign = polaritySign(setpointsOf(m_TOFGlobals), m_TuneGlobals);
        const double step = slitRampStep(m_TOFGlobals);
        const double r = setpointByIdx(m_TuneGlobals, kSlitRight);
        Ramp_Parameter(kSlitRight, masses, bResxHeight ? ResxHeight : Resolution, 10.0,
                       static_cast<float>(r - rightSlitHalfWidth),
                       static_cast<float>(r + rightSlitHalfWidth), static_cast<float>(step), 1, 1,
                       0, false);
        Ramp_Parameter(kTuneExtractorDC, masses, ResxHeight, 10.0, static_cast<float>(-15.0 * sign),
                       static_cast<float>(-5.0 * sign), 2.0f, 1500, 0, 0, false);
        Ramp_Parameter(kSlicerLens, masses, ResxHeight, 10.0, static_cast<float>(-63.0 * sign),
                       static_cast<float>(-57.0 * sign), 0.5f, 1, 0, 0, false);
    } catch (const VbError& e) {
        restoreSetpoint(m_TuneGlobals, kSlitRight, rightSlitAtEntry, false);
        restoreSetpoint(m_TuneGlobals, kTuneExtractorDC, extractorAtEntry, false);
        restoreSetpoint(m_TuneGlobals, kSlicerLens, slicerLensAtEntry, false);
        trace.TR_PRINT(procedureErrorLine("MidSlitSlicer_RampSlicerLenses", e));
        throw;
    }
}

void CTuningAlgorithms::MidSlitSlicer_RampSlitsAndSlicerLens(Variant& masses, bool bResetSlits,
                                                             bool bRampExtractor) {
    TraceObj trace;
    trace.TR_ENTRY(4, "MidSlitSlicer_RampSlitsAndSlicerLens");
    const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
    const double sign = polaritySign(setpoints, m_TuneGlobals);
    const double step = slitRampStep(m_TOFGlobals);
    double centre = 0.0;
    if (bResetSlits) {
        Variant defaultValue;
        vbCheck(required(setpoints).SetpointDefaultValue(kSlitLeft, &defaultValue));
        const VbResult<double> d = CDbl(defaultValue);
        if (!d)
            throw d.error();
        writeSetpoint(m_TuneGlobals, kSlitLeft, d.value(), false);
        centre = writeSetpoint(m_TuneGlobals, kSlitRight, d.value(), false);
    } else {
        centre = setpointByIdx(m_TuneGlobals, kSlitLeft);
    }
    Ramp_Parameter(kSlitRight, masses, Resolution, 10.0, static_cast<float>(centre - 1.5),
                   static_cast<float>(centre + 1.5), static_cast<float>(step), 1, 1, 0, false);
    if (bRampExtractor)
        Ramp_Parameter(kTuneExtractorDC, masses, Resolution, 10.0, static_cast<float>(-15.0 * sign),
                       static_cast<float>(-5.0 * sign), 2.0f, 1500, 0, 0, false);
    if (bResetSlits)
        RampGroupParameter(masses, "Slits Offset", Resolution, 5.0, -5.0f, 10.0f, 2.0f, 1, 0, 0);
    Ramp_Parameter(kSlicerLens, masses, Resolution, 10.0, static_cast<float>(-62.0 * sign),
                   static_cast<float>(-55.0 * sign), 1.0f, 1, 0, 0, false);
    writeSetpoint(m_TuneGlobals, kSlitExit, -1.0, false);
}

void CTuningAlgorithms::runHighEnergySlicer_BotSlitMMandPOTune(Variant& masses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "runHighEnergySlicer_BotSlitMMandPOTune");
    std::optional<double> slitAtEntry;
    std::optional<double> mirrorAtEntry;
    std::optional<double> pullerAtEntry;
    std::optional<int32_t> abIndex;
    try {
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        slitAtEntry = setpointDouble(setpoints, m_TuneGlobals, kSlitRight);
        mirrorAtEntry = setpointDouble(setpoints, m_TuneGlobals, kMidMirror);
        pullerAtEntry = setpointDouble(setpoints, m_TuneGlobals, kPullerOffset);
        abIndex = aicSetpointIndex(m_TuneParamsXML);
        DoRoughCalibration();
        if (preferenceIsYes(m_TunePrefsXML, "SkipInitialAutotuneOptimizeResolution_MidMirrorRamps"))
            return;
        int32_t index = *abIndex;
        const double unadjusted = setpointDouble(setpoints, m_TuneGlobals, index);
        element9(m_UnadjustedSetpointValues, static_cast<size_t>(index)) = unadjusted;
        trace.TR_PRINT("AbAdj: Saving unadjusted setpointvalue[" + num(index) +
                       "] = " + num(unadjusted));
        AdjustAbundancesIfNeeded(Height, masses, index, kMidMirror);
        abIndex = index;
        const double sign = polaritySign(setpoints, m_TuneGlobals);
        const double shift = sign > 0 ? 0.0 : 6.0;
        const std::vector<double> list = doublesOf(masses);
        if (list.empty())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        const double last = list.back();
        std::array<std::array<double, 5>, 2> table{};
        const std::array<double, 2> bases = {32.0, 38.0};
        for (size_t row = 0; row < 2; ++row) {
            const std::string head = "SlitDeltaMMandPOValues(" + num(static_cast<int32_t>(row));
            writeSetpoint(m_TuneGlobals, kPullerOffset, sign * (bases[row] - shift), true);
            HighEnergySlicer_RampMidMirrors(masses);
            trace.TR_PRINT(head + ", [0-2]) = [" +
                           num(setpointDouble(setpoints, m_TuneGlobals, kSlitRight)) + ", " +
                           num(setpointDouble(setpoints, m_TuneGlobals, kMidMirror)) + ", " +
                           num(setpointDouble(setpoints, m_TuneGlobals, kPullerOffset)) + "]");
            trace.TR_PRINT(head +
                           ", 3) = " + num(peakAttribute(PeakCalculationtype::abund, last, 20.0)));
            trace.TR_PRINT(
                head + ", 4) = " + num(peakAttribute(PeakCalculationtype::Resolution, last, 20.0)));
            const double storedWindow = row == 0 ? 20.0 : 2.0;
            table[row][0] = setpointDouble(setpoints, m_TuneGlobals, kSlitRight);
            table[row][1] = setpointDouble(setpoints, m_TuneGlobals, kMidMirror);
            table[row][2] = setpointDouble(setpoints, m_TuneGlobals, kPullerOffset);
            table[row][3] = peakAttribute(PeakCalculationtype::abund, last, storedWindow);
            table[row][4] = peakAttribute(PeakCalculationtype::Resolution, last, storedWindow);
        }
        const double percent = limitValue(m_TuneParamsXML, "resolutionParams",
                                          "HighEnergySlicer_PercentAbTradedForRes");
        const double f = (percent / 100.0) * m_HighEnergySlicerTune_AbMax_Ab;
        size_t chosen = 1;
        if (table[0][3] < f)
            chosen = 1;
        else if (table[1][3] < f)
            chosen = 0;
        else if (table[0][4] > table[1][4])
            chosen = 0;
        trace.TR_PRINT("Resultant values...");
        for (size_t r = 0; r < 2; ++r)
            for (size_t c = 0; c < 5; ++c)
                trace.TR_PRINT("SlitDeltaMMandPOValues(" + num(static_cast<int32_t>(r)) + ", " +
                               num(static_cast<int32_t>(c)) + ") = " + num(table[r][c]));
        writeSetpoint(m_TuneGlobals, kSlitRight, table[chosen][0], false);
        writeSetpoint(m_TuneGlobals, kMidMirror, table[chosen][1], false);
        writeSetpoint(m_TuneGlobals, kPullerOffset, table[chosen][2], false);
        const double back = element9(m_UnadjustedSetpointValues, static_cast<size_t>(index));
        trace.TR_PRINT("AbAdj: Restoring unadjusted setpointvalue[" + num(index) +
                       "] = " + num(back));
        writeSetpoint(m_TuneGlobals, index, back, true);
    } catch (const VbError& e) {
        if (abIndex)
            try {
                const double back =
                    element9(m_UnadjustedSetpointValues, static_cast<size_t>(*abIndex));
                trace.TR_PRINT("AbAdj: Error/Abort: Restoring unadjusted setpointvalue[" +
                               num(*abIndex) + "] = " + num(back));
                writeSetpoint(m_TuneGlobals, *abIndex, back, true);
            } catch (const VbError&) {
            }
        restoreSetpoint(m_TuneGlobals, kSlitRight, slitAtEntry, false);
        restoreSetpoint(m_TuneGlobals, kMidMirror, mirrorAtEntry, false);
        restoreSetpoint(m_TuneGlobals, kPullerOffset, pullerAtEntry, false);
        trace.TR_PRINT(procedureErrorLine("runHighEnergySlicer_BotSlitMMandPOTune", e));
        throw;
    }
}

void CTuningAlgorithms::RunHighEnergySlicerTune(Variant& masses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "RunHighEnergySlicerTune");
    std::optional<double> pullerAtEntry;
    std::optional<double> mirrorAtEntry;
    std::optional<double> ionFocusAtEntry;
    std::optional<double> accFocusAtEntry;
    std::optional<int32_t> abIndex;
    try {
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const double sign = polaritySign(setpoints, m_TuneGlobals);
        pullerAtEntry = presentSetpointValue(m_TuneGlobals, kPullerOffset);
        mirrorAtEntry = presentSetpointValue(m_TuneGlobals, kMidMirror);
        ionFocusAtEntry = presentSetpointValue(m_TuneGlobals, kIonFocus);
        accFocusAtEntry = presentSetpointValue(m_TuneGlobals, kAccFocus);
        abIndex = aicSetpointIndex(m_TuneParamsXML);
        runHighEnergySlicer_BotSlitMMandPOTune(masses);

        int32_t index = *abIndex;
        const double unadjusted = setpointDouble(setpoints, m_TuneGlobals, index);
        element9(m_UnadjustedSetpointValues, static_cast<size_t>(index)) = unadjusted;
        trace.TR_PRINT("AbAdj: Saving unadjusted setpointvalue[" + num(index) +
                       "] = " + num(unadjusted));
        AdjustAbundancesIfNeeded(Height, masses, index, kMidMirror);
        abIndex = index;
        const double adjusted = setpointByIdx(m_TuneGlobals, index);
        element9(m_AdjustedSetpointValues, static_cast<size_t>(index)) = adjusted;
        trace.TR_PRINT("AbAdj: Saving newly-adjusted setpointvalue[" + num(index) +
                       "] = " + num(adjusted));
        trace.TR_PRINT("AbAdj: Restoring unadjusted setpointvalue[" + num(index) +
                       "] = " + num(unadjusted));
        writeSetpoint(m_TuneGlobals, index, unadjusted, true);
        DoRoughCalibration();

        Variant largest = largestMassOnly(m_TuneGlobals, masses);
        const double po0 = setpointByIdx(m_TuneGlobals, kPullerOffset);
        trace.TR_PRINT("ramp lens: Puller Offset");
        Ramp_Parameter(kPullerOffset, largest, Resolution, 10.0, static_cast<float>(po0 - 10.0),
                       static_cast<float>(po0 + 10.0), 2.0f, 500, 0, 0, false);
        DoRoughCalibration();
        const double mm0 = setpointByIdx(m_TuneGlobals, kMidMirror);
        Ramp_Parameter(kMidMirror, masses, Resolution, 10.0, static_cast<float>(mm0 - 4.0),
                       static_cast<float>(mm0 + 4.0), 0.4f, 3500, 0, 0, false);
        waitTuneSeconds(m_TuneGlobals, 5.0);
        raiseIfTuneAborted(*this);
        DoRoughCalibration();
        MidSlitSlicer_RampSlicerLenses(masses, true, 2.0);
        RampGroupParameter(masses, "Slits Offset", ResxHeight, 10.0, -5.0f, 5.0f, 2.0f, 1, 0, 0);
        MidSlitSlicer_RampMidMirrorAndPullerOffset(masses, 0.2f, 2.0f);
        MidSlitSlicer_RampSlicerLenses(masses, true, 1.0);
        Ramp_Parameter(kIonFocus, masses, ResxHeight, 10.0, static_cast<float>(sign * -30.0),
                       static_cast<float>(sign * 10.0), 5.0f, 1, 0, 0, false);
        bool qtof = false;
        vbCheck(required(m_TOFGlobals).ThisIsAQTOF(&qtof));
        const double percent =
            limitValue(m_TuneParamsXML, "resolutionParams",
                       qtof ? "ZIDA_accFoc_percentage" : "TOF_accFoc_percentage");
        Ramp_Parameter(kAccFocus, masses, ResxHeight, 10.0, static_cast<float>(sign * -1960.0),
                       static_cast<float>(sign * -1940.0), 5.0f, 4000, 0, 1, false);
        double fraction = percent / 100.0;
        double xAtAbundOptimum = 0.0;
        double xAtResOptimum = 0.0;
        const double x =
            OptimizeTradeoffBetweenResolutionAndAbundance(fraction, xAtAbundOptimum, xAtResOptimum);
        module().g_accFocusValueAtResolutionOptimum = xAtResOptimum;
        if (x < kTradeoffFloor)
            throw VbError(-1, "some value is less than -10000", "Optimize_resolution()");
        writeSetpoint(m_TuneGlobals, kAccFocus, x, false);
        tunePumpMessageQueue();
        waitTuneSeconds(m_TuneGlobals, 2.5);
        raiseIfTuneAborted(*this);

        const std::vector<double> list = doublesOf(masses);
        if (list.empty())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        const auto middle =
            static_cast<size_t>(std::nearbyint(static_cast<double>(list.size() - 1) / 2.0));
        Variant middleOnly = doubleArray({list[middle]});
        RampGroupParameter(middleOnly, "TOF Energy Offset", ResxHeight, 10.0, -1.0f, 1.0f, 0.2f,
                           2000, 1, 0);
    } catch (const VbError& e) {
        if (abIndex)
            try {
                const double back =
                    element9(m_UnadjustedSetpointValues, static_cast<size_t>(*abIndex));
                trace.TR_PRINT("AbAdj: Error/Abort: Restoring unadjusted setpointvalue[" +
                               num(*abIndex) + "] = " + num(back));
                writeSetpoint(m_TuneGlobals, *abIndex, back, true);
            } catch (const VbError&) {
            }
        restoreSetpoint(m_TuneGlobals, kPullerOffset, pullerAtEntry, false);
        restoreSetpoint(m_TuneGlobals, kMidMirror, mirrorAtEntry, false);
        restoreSetpoint(m_TuneGlobals, kIonFocus, ionFocusAtEntry, false);
        restoreSetpoint(m_TuneGlobals, kAccFocus, accFocusAtEntry, false);
        trace.TR_PRINT(procedureErrorLine("RunHighEnergySlicerTune", e));
        throw;
    }
}

void CTuningAlgorithms::RunMidSlitSlicerTune(Variant& masses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "RunMidSlitSlicerTune");
    const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
    const double sign = polaritySign(setpoints, m_TuneGlobals);
    const double step = slitRampStep(m_TOFGlobals);
    Variant defaultValue;
    vbCheck(required(setpoints).SetpointDefaultValue(kSlitLeft, &defaultValue));
    const VbResult<double> d = CDbl(defaultValue);
    if (!d)
        throw d.error();
    writeSetpoint(m_TuneGlobals, kSlitLeft, d.value(), false);
    writeSetpoint(m_TuneGlobals, kSlitRight, d.value(), false);
    Ramp_Parameter(kSlitRight, masses, Height, 10.0, static_cast<float>(sign * d.value() - 1.5),
                   static_cast<float>(sign * d.value() + 1.5), static_cast<float>(step), 1, 1, 0,
                   false);
    MidSlitSlicer_RampMidMirrorAndPullerOffset(masses, 2.0f, 10.0f);
    const double m = setpointByIdx(m_TuneGlobals, kMidMirror);
    Ramp_Parameter(kMidMirror, masses, Resolution, 10.0, static_cast<float>(m - 4.0),
                   static_cast<float>(m + 4.0), 0.4f, 3500, 0, 0, false);
    MidSlitSlicer_RampSlicerLenses(masses, false, 2.0);
    MidSlitSlicer_RampMidMirrorAndPullerOffset(masses, 0.2f, 2.0f);
    MidSlitSlicer_RampSlicerLenses(masses, true, 1.0);
    bool longTube = false;
    vbCheck(required(m_TOFGlobals).ThisIsA160cmFlightTube(&longTube));
    double from = -1980.0;
    double to = -1930.0;
    double accStep = 5.0;
    if (!longTube) {
        from = -1600.0;
        to = -2200.0;
        // The key named for the 160 cm tube is the one these instruments read.
        accStep = limitValue(m_TuneParamsXML, "resolutionParams", "accFoc_stepFor160cmFlightTube");
    }
    Ramp_Parameter(kAccFocus, masses, ResxHeight, 10.0, static_cast<float>(from * sign),
                   static_cast<float>(to * sign), static_cast<float>(accStep), 4000, 0, 1, false);
    bool qtof = false;
    vbCheck(required(m_TOFGlobals).ThisIsAQTOF(&qtof));
    double fraction = limitValue(m_TuneParamsXML, "resolutionParams",
                                 qtof ? "ZIDA_accFoc_percentage" : "TOF_accFoc_percentage") /
                      100.0;
    double xAtAbundOptimum = 0.0;
    double xAtResOptimum = 0.0;
    const double x =
        OptimizeTradeoffBetweenResolutionAndAbundance(fraction, xAtAbundOptimum, xAtResOptimum);
    module().g_accFocusValueAtResolutionOptimum = xAtResOptimum;
    if (x < kTradeoffFloor)
        throw VbError(-1, "some value is less than -10000", "Optimize_resolution()");
    writeSetpoint(m_TuneGlobals, kAccFocus, x, false);
    tunePumpMessageQueue();
    waitTuneSeconds(m_TuneGlobals, 2.5);
    raiseIfTuneAborted(*this);
}
