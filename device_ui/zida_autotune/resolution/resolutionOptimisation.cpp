// The resolution stage of the full autotune: the acceleration focus placed
// between puller and liner, rough calibrations, the mid-mirror rescue of a
// badly focused mirror, then by hardware either the high-energy slicer tune
// or the TOF energy offset, quadrupole DC, mid mirror (or the puller offset
// at its special points) and the fine tuning passes; the multi-blade slit
// step and the preamplifier offset at the end. The fine tuning ramps the
// acceleration focus, puller offset, slicer and mid mirror, the first and
// the slicer choosing their value through the resolution and abundance
// trade-off; the final pass smooths the ramps over three points.
#include <array>
#include <cmath>

#include "prompt.h"
#include "ramps/autotuneRamps.h"
#include "trace.h"
#include "tuneMessageQueue.h"

using namespace kestrune;
using namespace PeakFeatureToOptimizeEnum;

namespace {

constexpr int32_t kQDC1 = 56;
constexpr int32_t kSlicer = 60;
constexpr int32_t kVLiner = 61;
constexpr int32_t kPuller = 64;
constexpr double kNoMassList = -999.0;

[[noreturn]] void raiseTradeoffBelowFloor() {
    throw VbError(-1, "some value is less than -10000", "Optimize_resolution()");
}

bool tofGlobalsTest(const ComPtr<_clsTOFGlobals>& globals, HRESULT (_clsTOFGlobals::*test)(bool*)) {
    bool is = false;
    vbCheck((required(globals).*test)(&is));
    return is;
}

void writeRampSmoothing(const ComPtr<_clsTuneParamsXML>& params, const char* value) {
    vbCheck(required(params).WriteTuneParamValue(Bstr("RampParams"), Bstr("PointsToSmooth"),
                                                 Bstr(value), Bstr("AutotuneParameters")));
}

} // namespace

void CTuningAlgorithms::optimize_resolution(Variant& masses, double& Baseline0,
                                            double& accfoc_percent, double& accfoc_step,
                                            double& Slicer_percent) {
    TraceObj trace;
    trace.TR_ENTRY(4, "optimize_resolution");
    try {
        trace.TR_PRINT("Using AccFocus Abund/Res Trade-off of " + num(accfoc_percent) + "%");
        triggerErrorIfRequested("optimize_resolution");
        const double testMass = element9(doublesOf(masses), 0);
        if (testMass == kNoMassList) {
            showPrompt("No masslist provided!", "Autotune", PromptButtons::Ok);
            throw VbError(AUTOTUNE_STATUS::ERROR_WrongNumberOfCalibMasses, "No masslist provided!",
                          "optimize_resolution");
        }
        if (Baseline0 > 0.0)
            writeSetpoint(m_TuneGlobals, kPreAmpOffset, Baseline0 - 50.0, false);
        const double liner = setpointByIdx(m_TuneGlobals, kVLiner);
        const double puller = setpointByIdx(m_TuneGlobals, kPuller);
        writeSetpoint(m_TuneGlobals, kAccFocus, (liner - puller) / 5.0 + puller, false);
        double m = setpointByIdx(m_TuneGlobals, kMidMirror);
        DoRoughCalibration();
        const bool longTube = tofGlobalsTest(m_TOFGlobals, &_clsTOFGlobals::ThisIsA160cmFlightTube);
        if (!longTube) {
            const double resolution =
                peakAttribute(PeakCalculationtype::Resolution, testMass, 10.0);
            const double wanted = 9000.0 * std::pow(testMass / 2722.0, 0.4);
            trace.TR_PRINT("Resolution at " + num(testMass) + " = " + num(resolution) +
                           "; wanted above " + num(wanted));
            if (resolution <= wanted)
                Ramp_Parameter(kMidMirror, masses, Resolution, 10.0, static_cast<float>(m - 18.0),
                               static_cast<float>(m + 18.0), 3.0f, 3500, 1, 0, false);
        }
        DoRoughCalibration();
        if (tofGlobalsTest(m_TOFGlobals, &_clsTOFGlobals::ThisInstrumentHasHVSlitsAndMidSlit)) {
            RunHighEnergySlicerTune(masses);
            m = setpointByIdx(m_TuneGlobals, kMidMirror);
            Ramp_Parameter(kMidMirror, masses, Resolution, 2.0, static_cast<float>(m - 1.0),
                           static_cast<float>(m + 1.0), 0.2f, 3500, 1, 0, false);
        } else {
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_2IONEOFF1_START);
            if (preference(m_TunePrefsXML, "SkipTOFEnergyOffsetRamp") == "No")
                RampGroupParameter(masses, "TOF Energy Offset", ResxHeight, 10.0, -5.0f, 5.0f, 1.0f,
                                   2000, 1, 0);
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_2IONEOFF1_END);
            if (!tofGlobalsTest(m_TOFGlobals, &_clsTOFGlobals::ThisInstrumentHasAnIBC)) {
                reportStatus(AUTOTUNE_STATUS::OPTIMIZE_2QUAD_START);
                RampGroupParameter(masses, "DC Quad Offset", ResxHeight, 10.0, -2.0f, 2.0f, 0.5f, 1,
                                   1, 1);
                reportStatus(AUTOTUNE_STATUS::OPTIMIZE_2QUAD_END);
                double mult = accfoc_percent / 100.0;
                const double x = opt_quadoffset(mult);
                if (x < kTradeoffFloor)
                    raiseTradeoffBelowFloor();
                const double q = setpointByIdx(m_TuneGlobals, kQDC1);
                writeSetpoint(m_TuneGlobals, kQDC1, x, false);
                double readBack = 0.0;
                vbCheck(required(m_TuneGlobals)
                            .SetMSSetpointValueByIdx(kQDC2, kReadOnlySetpointValue, x - q, 0.0f,
                                                     false, &readBack));
                tunePumpMessageQueue();
                waitTuneSeconds(m_TuneGlobals, 2.5);
            }
            raiseIfUserAborted();
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_MIDMIRROR1_START, "Fine-Tuning Resolution");
            if (preferenceIsYes(m_TunePrefsXML, "EnableAdditionalPullerOffsetRamps") && longTube) {
                DoCorvanePullerOffsetTuning(masses);
            } else {
                m = setpointByIdx(m_TuneGlobals, kMidMirror);
                Ramp_Parameter(kMidMirror, masses, Resolution, 10.0, static_cast<float>(m - 4.0),
                               static_cast<float>(m + 4.0), 0.5f, 3500, 1, 0, false);
            }
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_MIDMIRROR1_END);
            const VbResult<int32_t> passes = CLng(limitValue(m_TuneParamsXML, "resolutionParams",
                                                             "TimesToIterateFineTuneResolution"));
            if (!passes)
                throw passes.error();
            for (int32_t i = 1; i <= passes.value(); ++i) {
                if (passes.value() > 1)
                    trace.TR_PRINT("Iteration #" + num(i));
                FineTuneResolution(masses, accfoc_percent, accfoc_step, Slicer_percent);
            }
            FinalFineTuneResolution(masses, accfoc_percent, 10.0, Slicer_percent);
            if (preferenceIsYes(m_TunePrefsXML, "MultiBladeSlit_Enable")) {
                const double q = setpointByIdx(m_TuneGlobals, kQDC1);
                Ramp_Parameter(kQDC1, masses, ResxHeight, 10.0, static_cast<float>(q - 1.0),
                               static_cast<float>(q + 1.0), 0.1f, 1, 1, 1, false);
                double fraction = 0.5;
                double xAtAbundOptimum = 0.0;
                double xAtResOptimum = 0.0;
                const double x = OptimizeTradeoffBetweenResolutionAndAbundance(
                    fraction, xAtAbundOptimum, xAtResOptimum);
                if (x < kTradeoffFloor)
                    raiseTradeoffBelowFloor();
                writeSetpoint(m_TuneGlobals, kQDC2, x, false);
            }
        }
        if (!preferenceIsYes(m_TunePrefsXML, "SkipInitialAutotuneFirstColumn"))
            writeSetpoint(m_TuneGlobals, kPreAmpOffset, Baseline0, false);
    } catch (const VbError& e) {
        trace.TR_PRINT(procedureErrorLine("optimize_resolution", e));
        throw;
    }
}

double CTuningAlgorithms::peakAttribute(int32_t calcType, double mass, double window) {
    double value = 0.0;
    vbCheck(
        required(m_SpectrumParser).GetPeakAttribute(calcType, mass, window, false, true, &value));
    return value;
}

void CTuningAlgorithms::DoCorvanePullerOffsetTuning(Variant& masses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "DoCorvanePullerOffsetTuning");
    try {
        const auto m = static_cast<float>(setpointByIdx(m_TuneGlobals, kMidMirror));
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const double s = polaritySign(setpoints, m_TuneGlobals);
        const int32_t feature =
            preferenceIsYes(m_TunePrefsXML,
                            "AdditionalPullerOffsetRamps_MidMirrorRampType_ResxHeight")
                ? ResxHeight
                : Resolution;
        static constexpr std::array<const char*, 3> kWords = {"First", "Second", "Third"};
        static constexpr std::array<const char*, 3> kPointTexts = {
            "First Special Puller Offset point [PullerOffset, MidMirror Res Max] = [",
            "Second Special Puller Offset point [PullerOffset, MidMirror Res Max voltage, value] = "
            "[",
            "Third Special Puller Offset point [PullerOffset, MidMirror Res Max] = ["};
        std::array<double, 3> offsets{};
        std::array<float, 3> mirrors{};
        std::array<float, 3> ys{};
        for (size_t k = 0; k < 3; ++k) {
            offsets[k] = 15.0 * static_cast<double>(k + 1) * s;
            trace.TR_PRINT(std::string(kWords[k]) + " Midmirror Ramp...");
            writeSetpoint(m_TuneGlobals, kPullerOffset, offsets[k], false);
            Ramp_Parameter(kMidMirror, masses, feature, 10.0, m - 20.0f, m + 20.0f, 2.0f, 3500, 1,
                           1, false);
            mirrors[k] = static_cast<float>(setpointByIdx(m_TuneGlobals, kMidMirror));
            ys[k] = static_cast<float>(element9(m_OptimumPointList, 0).y);
            trace.TR_PRINT(std::string(kPointTexts[k]) + num(offsets[k]) + ", " +
                           single(mirrors[k]) + ", " + single(ys[k]) + "]");
        }
        int selected = -1;
        if (ys[0] > ys[1] && ys[0] > ys[2])
            selected = 0;
        else if (ys[1] > ys[0] && ys[1] > ys[2])
            selected = 1;
        else if (ys[2] > ys[0] && ys[2] > ys[1])
            selected = 2;
        if (selected >= 0) {
            const auto k = static_cast<size_t>(selected);
            writeSetpoint(m_TuneGlobals, kPullerOffset, offsets[k], false);
            writeSetpoint(m_TuneGlobals, kMidMirror, mirrors[k], false);
            trace.TR_PRINT("Special Puller Offset point [" + num(selected) + "] selected [" +
                           num(setpointByIdx(m_TuneGlobals, kPullerOffset)) + ", " +
                           num(setpointByIdx(m_TuneGlobals, kMidMirror)) + ", " + single(ys[k]) +
                           "]");
        }
    } catch (const VbError& e) {
        trace.TR_PRINT(procedureErrorLine("DoCorvanePullerOffsetTuning", e));
        throw;
    }
}

void CTuningAlgorithms::FineTuneResolution(Variant& masses, double& accfoc_percent,
                                           double& accfoc_step, double& Slicer_percent) {
    TraceObj trace;
    trace.TR_ENTRY(4, "FineTuneResolution");
    fineTuningPass(masses, accfoc_percent, accfoc_step, Slicer_percent, false);
}

void CTuningAlgorithms::FinalFineTuneResolution(Variant& masses, double& accfoc_percent,
                                                double accfoc_step, double& Slicer_percent) {
    TraceObj trace;
    trace.TR_ENTRY(4, "FinalFineTuneResolution");
    if (preference(m_TunePrefsXML, "DoFinalFineTuneResolution") == "No")
        return;
    try {
        writeRampSmoothing(m_TuneParamsXML, "3");
        fineTuningPass(masses, accfoc_percent, accfoc_step, Slicer_percent, true);
        writeRampSmoothing(m_TuneParamsXML, "1");
    } catch (const VbError& e) {
        // The smoothing goes back and the error goes on: a failed pass would
        // otherwise leave the last ramp status set for every later ramp.
        try {
            writeRampSmoothing(m_TuneParamsXML, "1");
        } catch (const VbError&) {
        }
        trace.TR_PRINT(procedureErrorLine("FinalFineTuneResolution", e));
        throw;
    }
}

void CTuningAlgorithms::fineTuningPass(Variant& masses, double accfoc_percent, double accfoc_step,
                                       double Slicer_percent, bool final) {
    const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
    const double s = polaritySign(setpoints, m_TuneGlobals);
    const int32_t mirrorFeature =
        preferenceIsYes(m_TunePrefsXML, "IterativeRamps_MidMirrorRampType_ResxHeight") ? ResxHeight
                                                                                       : Resolution;
    const std::string prefix = final ? "Final Fine-Tuning " : "Fine-Tuning ";
    const bool longTube = tofGlobalsTest(m_TOFGlobals, &_clsTOFGlobals::ThisIsA160cmFlightTube);

    reportStatus(AUTOTUNE_STATUS::OPTIMIZE_ACCFOCUS_START, prefix + "AccFocus");
    const double accFrom = longTube ? -1800.0 : -1600.0;
    const double accTo = longTube ? -2100.0 : -2200.0;
    Ramp_Parameter(kAccFocus, masses, ResxHeight, 10.0, static_cast<float>(accFrom * s),
                   static_cast<float>(accTo * s), static_cast<float>(accfoc_step), 4000, 0, 1,
                   false);
    {
        double fraction = accfoc_percent / 100.0;
        double xAtAbundOptimum = 0.0;
        double xAtResOptimum = 0.0;
        const double x =
            OptimizeTradeoffBetweenResolutionAndAbundance(fraction, xAtAbundOptimum, xAtResOptimum);
        module().g_accFocusValueAtResolutionOptimum = xAtResOptimum;
        if (x < kTradeoffFloor)
            raiseTradeoffBelowFloor();
        writeSetpoint(m_TuneGlobals, kAccFocus, x, false);
        tunePumpMessageQueue();
        waitTuneSeconds(m_TuneGlobals, 2.5);
        raiseIfUserAborted();
    }
    reportStatus(AUTOTUNE_STATUS::OPTIMIZE_ACCFOCUS_END);

    reportStatus(AUTOTUNE_STATUS::OPTIMIZE_PULLEROFFSET_START, prefix + "Puller Offset");
    if (final) {
        const double p = setpointByIdx(m_TuneGlobals, kPullerOffset);
        Ramp_Parameter(kPullerOffset, masses, Resolution, 10.0, static_cast<float>(p - 10.0),
                       static_cast<float>(p + 10.0), 1.0f, 500, 0, 0, false);
    } else {
        Ramp_Parameter(kPullerOffset, masses, Resolution, 10.0, 0.0f, static_cast<float>(50.0 * s),
                       2.5f, 500, 0, 0, false);
    }
    reportStatus(AUTOTUNE_STATUS::OPTIMIZE_PULLEROFFSET_END);

    if (!tofGlobalsTest(m_TOFGlobals, &_clsTOFGlobals::ThisInstrumentHasHVSlitsAndMidSlit)) {
        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_PULLEROFFSET_START, prefix + "Slicer");
        const bool qtof = tofGlobalsTest(m_TOFGlobals, &_clsTOFGlobals::ThisIsAQTOF);
        double from = -5.0 * s;
        double to = -16.0 * s;
        int16_t extend = 1;
        if (qtof && longTube) {
            from = 0.0;
            to = -10.0 * s;
            extend = 0;
        } else if (qtof) {
            from = -s;
            to = -13.0 * s;
        }
        Ramp_Parameter(kSlicer, masses, ResxHeight, 10.0, static_cast<float>(from),
                       static_cast<float>(to), 0.5f, 3000, extend, 1, false);
        double fraction = Slicer_percent / 100.0;
        double xAtAbundOptimum = 0.0;
        double xAtResOptimum = 0.0;
        const double x =
            OptimizeTradeoffBetweenResolutionAndAbundance(fraction, xAtAbundOptimum, xAtResOptimum);
        module().g_slicerValueAtResolutionOptimum = xAtResOptimum;
        if (x < kTradeoffFloor)
            raiseTradeoffBelowFloor();
        writeSetpoint(m_TuneGlobals, kSlicer, x, false);
        tunePumpMessageQueue();
        waitTuneSeconds(m_TuneGlobals, 2.5);
        raiseIfUserAborted();
        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_PULLEROFFSET_END);
    }

    reportStatus(AUTOTUNE_STATUS::OPTIMIZE_MIDMIRROR2_START, prefix + "MidMirror");
    const double m = setpointByIdx(m_TuneGlobals, kMidMirror);
    Ramp_Parameter(kMidMirror, masses, mirrorFeature, 10.0, static_cast<float>(m - 3.0),
                   static_cast<float>(m + 3.0), 0.3f, 3500, 0, 0, false);
    reportStatus(AUTOTUNE_STATUS::OPTIMIZE_MIDMIRROR2_END);
}
