// The full autotune's source optics: a few lens voltages put to their
// starting values, then the ion optics between the source and the flight
// tube ramped one after the other on the largest calibrant, each ramp
// starting from the optimum of those before it: the TOF energy offset,
// lens 1 and lens 2 (Q-TOF), the octopole offset and DC voltages, the
// R4807A's Hex3DC, the ion beam compressor, the ion focus, the quadrupole DC
// offset and QDC1, the slits and the ion focus again. Nothing is put back
// on an error.
#include "fullAutotune/autotuneStages.h"
#include "prompt.h"
#include "trace.h"
#include "tuneMessageQueue.h"

using namespace kestrune;
using namespace PeakFeatureToOptimizeEnum;

namespace {

constexpr double kNoMassListEntry = -999.0;
constexpr double kWindow = 10.0;

// A tune parameter of "/ZIDATuneParams/Misc" that counts when it is exactly 1.
bool miscSwitch(const ComPtr<_clsTuneParamsXML>& params, const char* name) {
    double value = 0.0;
    vbCheck(required(params).GetTuneParamByXMLPath(Bstr("/ZIDATuneParams/Misc"), Bstr(name), false,
                                                   &value));
    return value == 1.0;
}

bool reloadedPreferenceIsYes(const ComPtr<_clsTunePrefsXML>& prefs, const char* name) {
    Bstr value;
    vbCheck(required(prefs).GetTunePreference(Bstr(name), true, &value));
    return value.str() == "Yes";
}

} // namespace

void CTuningAlgorithms::optimize_source_optics(Variant& masses) {
    TraceObj trace;
    try {
        triggerErrorIfRequested("optimize_source_optics");
        trace.TR_ENTRY(4, "optimize_source_optics");
        if (element9(doublesOf(masses), 0) == kNoMassListEntry) {
            showPrompt("No masslist provided!", "Autotune", PromptButtons::Ok);
            throw VbError(AUTOTUNE_STATUS::ERROR_WrongNumberOfCalibMasses, "");
        }
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const double s = polaritySign(setpoints, m_TuneGlobals);
        const bool qtof = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsAQTOF);
        const bool tof = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsATOF);
        const bool tiny = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsATinyTOF);
        const bool longTube = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsA160cmFlightTube);
        const bool hvSlits =
            instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisInstrumentHasHVSlitsAndMidSlit);
        const bool corvane = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsAnCorvaneInstrument);
        const std::string model = instrumentModel(m_TOFGlobals);
        // A ramp of the setpoint over its present value v +- halfRange.
        const auto rampAbout = [&](int32_t index, double halfRange, float step, int16_t extend) {
            const double v = setpointByIdx(m_TuneGlobals, index);
            Ramp_Parameter(index, masses, Height, kWindow, static_cast<float>(v - halfRange),
                           static_cast<float>(v + halfRange), step, 1, extend, 0, false);
        };

        if (!preferenceIsYes(m_TunePrefsXML, "SkipRightToMUAntiTrapping")) {
            if (model != "R4807A")
                setSetpointByIdx(m_TuneGlobals, kIonFocus, -80.0 * s);
            setSetpointByIdx(m_TuneGlobals, kTuneOct1RFIndex,
                             setpointDefault(setpoints, kTuneOct1RFIndex));
            if (qtof && !longTube)
                setSetpointByIdx(m_TuneGlobals, kOct2RFIndex,
                                 setpointDefault(setpoints, kOct2RFIndex));
            if (!longTube)
                setSetpointByIdx(m_TuneGlobals, kQDC2, setpointByIdx(m_TuneGlobals, kQDC1Index));
            if (!hvSlits)
                setSetpointByIdx(m_TuneGlobals, kSlicerIndex, -12.0 * s);
            tunePumpMessageQueue();

            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_IONEOFF1_START);
            trace.TR_PRINT("Calling TOF Energy Offset ramp...");
            if (corvane) {
                const double m = m_CorvaneTOFEnergyShift;
                trace.TR_PRINT("Ramping TOF Energy from " + num(-m - 2.0) + " to " + num(-m + 2.0));
                RampGroupParameter(masses, "TOF Energy Offset", Height, kWindow,
                                   static_cast<float>(-m - 2.0), static_cast<float>(-m + 2.0), 0.5f,
                                   2000, 0, 0);
            } else if (model != "R4807A") {
                RampGroupParameter(masses, "TOF Energy Offset", Height, kWindow, -5.0f, 5.0f, 1.0f,
                                   2000, 1, 0);
            }
            trace.TR_PRINT("Done calling TOF Energy Offset ramp...");
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_IONEOFF1_END);

            if (qtof) {
                reportStatus(AUTOTUNE_STATUS::OPTIMIZE_2Lens1_START);
                rampAbout(kLens1, 0.5, 0.1f, 1);
                reportStatus(AUTOTUNE_STATUS::OPTIMIZE_2Lens1_END);

                reportStatus(AUTOTUNE_STATUS::OPTIMIZE_2Lens2_START);
                const bool alternative =
                    reloadedPreferenceIsYes(m_TunePrefsXML, "InitTOFTune_Optics_Lens2DC_AltRamp");
                // Both sides of the model's rule are taken, as the language evaluates them.
                const bool notR4807 = !isR4807Model(m_TOFGlobals);
                const bool fixed = reloadedPreferenceIsYes(
                                       m_TunePrefsXML, "InitTOFTune_Opt_L2DC_4807FixedRampEnable") &&
                                   notR4807;
                if (alternative || fixed) {
                    const std::string prefix =
                        alternative ? "InitTOFTune_Optics_Lens2DC_" : "InitTOFTune_Opt_L2DC_4807FixedRamp_";
                    const double from = limitValue(m_TuneParamsXML, "RampParams", prefix + "Start");
                    const double to = limitValue(m_TuneParamsXML, "RampParams", prefix + "Stop");
                    const double step = limitValue(m_TuneParamsXML, "RampParams", prefix + "Step");
                    Ramp_Parameter(kLens2, masses, Height, kWindow, static_cast<float>(s * from),
                                   static_cast<float>(s * to), static_cast<float>(step), 1,
                                   alternative ? 1 : 0, 0, false);
                } else {
                    rampAbout(kLens2, 0.5, 0.1f, 1);
                }
                reportStatus(AUTOTUNE_STATUS::OPTIMIZE_2Lens2_END);
            }

            if (tof && !tiny && !longTube) {
                const bool newOctopole = miscSwitch(m_TuneParamsXML, "NewOctopoleTuning");
                if (newOctopole || miscSwitch(m_TuneParamsXML, "OctOffsetRamp")) {
                    reportStatus(AUTOTUNE_STATUS::OPTIMIZE_OCTOFF_START);
                    if (newOctopole)
                        RampGroupParameter(masses, "Octopole Offset", Height, kWindow, -10.0f,
                                           10.0f, 1.0f, 2000, 1, 0);
                    RampGroupParameter(masses, "Octopole Offset", Height, kWindow, -2.0f, 2.0f,
                                       0.1f, 2000, 1, 0);
                    reportStatus(AUTOTUNE_STATUS::OPTIMIZE_OCTOFF_END);
                }
            }

            if (!longTube) {
                reportStatus(AUTOTUNE_STATUS::OPTIMIZE_2OCTDC2_START);
                if (tiny) {
                    rampAbout(kOctDC1, 0.5, 0.1f, 1);
                } else if (miscSwitch(m_TuneParamsXML, "NewOctopoleTuning")) {
                    const double c = setpointByIdx(m_TuneGlobals, kOctDC1);
                    Ramp_Parameter(kOctDC2Index, masses, Height, kWindow,
                                   static_cast<float>(c - 5.0), static_cast<float>(c + 5.0), 1.0f,
                                   1, 1, 0, false);
                    Ramp_Parameter(kOctDC2Index, masses, Height, kWindow,
                                   static_cast<float>(c - 2.0), static_cast<float>(c + 2.0), 0.1f,
                                   1, 1, 0, false);
                } else {
                    rampAbout(kOctDC2Index, 1.0, 0.1f, 1);
                }
                reportStatus(AUTOTUNE_STATUS::OPTIMIZE_2OCTDC2_END);
            }

            if (preferenceIsYes(m_TunePrefsXML, "EnableWeirddVSolution_4807") &&
                model == "R4807A") {
                const double v = setpointByIdx(m_TuneGlobals, kHex3DCIndex);
                Ramp_Parameter(kHex3DCIndex, masses, ResxHeight, kWindow, static_cast<float>(v - 0.2 * s),
                               static_cast<float>(v + 0.3 * s), 0.1f, 1, 0, 0, false);
                return;
            }
        }

        if (instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisInstrumentHasAnIBC))
            TuneIBC(masses);

        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_IONFOCUS1_START);
        Ramp_Parameter(kIonFocus, masses, Height, kWindow, 0.0f, static_cast<float>(-300.0 * s),
                       20.0f, 1, 0, 0, false);
        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_IONFOCUS1_END);
        waitTuneSeconds(m_TuneGlobals, 2.0);

        if (!longTube) {
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_QUAD_START);
            RampGroupParameter(masses, "DC Quad Offset", Height, kWindow, -3.0f, 3.0f, 0.2f, 1, 1,
                               0);
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_QUAD_END);
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_VERTQ_START);
            rampAbout(kQDC1Index, 0.4, 0.1f, 1);
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_VERTQ_END);
        }

        // The slit group's range and step, the fine step and the top slit's
        // half range. A 160 cm tube with neither high-voltage slits nor the
        // Corvane platform has no fine step: its bottom-slit ramp is asked
        // with step 0, which the ramp server refuses.
        const double groupRange = hvSlits ? 20.0 : 3.0;
        const double groupStep = hvSlits ? 2.0 : 0.5;
        double fineStep = 0.0;
        double topHalfRange = 0.0;
        if (longTube && hvSlits) {
            fineStep = 0.2;
            topHalfRange = 0.5;
        } else if (longTube && corvane) {
            fineStep = 0.05;
            topHalfRange = 3.0;
        } else if (!longTube) {
            fineStep = 0.1;
            topHalfRange = 0.5;
        }
        const double bottomHalfRange = hvSlits ? 3.0 : 0.4;

        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_SLITS_START);
        if (preferenceIsYes(m_TunePrefsXML, "EnableExtraSlitRampInSecondColumnBeforeSlitsOffsetRamp")) {
            double rm = 1.0;
            double sm = 1.0;
            if (preferenceIsYes(m_TunePrefsXML, "NewSlit_EnableTopSlitRangeMultiplier")) {
                rm = preferenceNumber(m_TunePrefsXML, "NewSlit_TopSlitRangeMultiplier") / 2.0;
                sm = preferenceNumber(m_TunePrefsXML, "NewSlit_TopSlitStepMultiplier");
            }
            const double v = setpointByIdx(m_TuneGlobals, kSlitLeft);
            Ramp_Parameter(kSlitLeft, masses, Height, kWindow,
                           static_cast<float>(v - rm * topHalfRange),
                           static_cast<float>(v + rm * topHalfRange),
                           static_cast<float>(sm * fineStep), 200, 0, 0, false);
        }
        RampGroupParameter(masses, "Slits Offset", Height, kWindow,
                           static_cast<float>(-groupRange), static_cast<float>(groupRange),
                           static_cast<float>(groupStep), 1, 1, 0);
        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_SLITS_END);

        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_BOTSLIT_START);
        rampAbout(kSlitRight, bottomHalfRange, static_cast<float>(fineStep), 1);
        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_BOTSLIT_END);

        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_IONFOCUS2_START);
        rampAbout(kIonFocus, 50.0, 10.0f, 1);
        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_IONFOCUS2_END);
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
    }
}

void CTuningAlgorithms::TuneIBC(Variant& masses) {
    TraceObj trace;
    trace.TR_ENTRY(9, "TuneIBC");
    const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
    const double s = polaritySign(setpoints, m_TuneGlobals);
    const auto three = [&] {
        return num(setpointByIdx(m_TuneGlobals, kHex2DCIndex)) + ", " +
               num(setpointByIdx(m_TuneGlobals, kHex2dVIndex)) + ", " +
               num(setpointByIdx(m_TuneGlobals, kHex3DCIndex));
    };
    if (preferenceIsYes(m_TunePrefsXML, "MUTrapAvoidanceEnable")) {
        const double hex2DC = setpointByIdx(m_TuneGlobals, kHex2DCIndex);
        double hex2dV = setpointByIdx(m_TuneGlobals, kHex2dVIndex);
        setSetpointByIdx(m_TuneGlobals, kHex3DCIndex, hex2DC + hex2dV);
        trace.TR_PRINT("Reseting Hex3DC to [" + num(hex2DC + hex2dV) + "], based on Hex2DC[" +
                       num(hex2DC) + "] and Hex2dV[" + num(hex2dV) + "]");
        auto a = static_cast<float>(
            preferenceNumber(m_TunePrefsXML, "MUTrapAvoidance_CompressorOffsetRamp_2DVStartValue") *
            -s);
        auto b = static_cast<float>(
            preferenceNumber(m_TunePrefsXML, "MUTrapAvoidance_CompressorOffsetRamp_2DVStopValue") *
            -s);
        if (a > b)
            std::swap(a, b);
        trace.TR_PRINT("Ramping H2DV[" + single(a) + ", " + single(b) + "]");
        hex2dV = setpointByIdx(m_TuneGlobals, kHex2dVIndex);
        const auto offsetFrom = static_cast<float>(a - hex2dV);
        const auto offsetTo = static_cast<float>(b - hex2dV);
        trace.TR_PRINT("which in terms of COffset is[" + single(offsetFrom) + ", " +
                       single(offsetTo) + "] by " + single(0.1f));
        RampGroupParameter(masses, "Compressor Offset", Height, kWindow, offsetFrom, offsetTo, 0.1f,
                           200, 0, 0);
        trace.TR_PRINT("Final Hex2DC, Hex2DV, Hex3DC [" + three() + "]");
        const auto n = static_cast<float>(
            preferenceNumber(m_TunePrefsXML, "MUTrapAvoidance_Hex2DVOffset_nonTrapping") * s);
        const auto d = static_cast<float>(
            -preferenceNumber(m_TunePrefsXML, "MUTrapAvoidance_Hex2DVOffset_MaxDepthOfTrap") * s);
        const auto step = static_cast<float>(-s * 0.1);
        trace.TR_PRINT("Hex2DV Offset Range[" + single(n) + ", " + single(d) + "] by " +
                       single(step));
        hex2dV = setpointByIdx(m_TuneGlobals, kHex2dVIndex);
        const auto from = static_cast<float>(hex2dV + n);
        const auto to = static_cast<float>(hex2dV + d);
        trace.TR_PRINT("Ramping Hex2DV[" + single(from) + ", " + single(to) + "] by " +
                       single(step));
        Ramp_Parameter(kHex2dVIndex, masses, Height, kWindow, from, to, step, 200, 0, 0, false);
    } else {
        const double c = setpointByIdx(m_TuneGlobals, kHex2DCIndex) - 2.0 * s;
        Ramp_Parameter(kHex3DCIndex, masses, Height, kWindow, static_cast<float>(c - 1.5),
                       static_cast<float>(c + 1.5), 0.1f, 1500, 1, 0, false);
        Ramp_Parameter(kHex2dVIndex, masses, Height, kWindow, static_cast<float>(-1.4 * s),
                       static_cast<float>(-2.5 * s), 0.1f, 1500, 1, 0, false);
    }
    Ramp_Parameter(kExtractorDCIndex, masses, Height, kWindow, static_cast<float>(5.0 * s),
                   static_cast<float>(15.0 * s), 0.5f, 1500, 1, 0, false);
}
