// The detector gain tune: the frame that sets the amplifier voltage so that
// one ion gives the pulse-height target, places the preamplifier offsets
// (with the dual-gain channel tune inside), copies the voltage to negative
// ions when the detector is tuned in positive mode only, and ends with a
// mass-axis calibration. Entry preferences skip parts of it; any error puts
// the polarity, the amplifier element, the offset and the voltage back.
// A member of CTuningAlgorithms, on the context's thread; its ready waits
// block it.
#include <cmath>
#include <optional>

#include "Vemmacor.h"
#include "detector/detectorGainSupport.h"
#include "ramps/autotuneRamps.h"
#include "trace.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"
#include "tuning/tuneCalibrants.h"

using namespace kestrune;
using namespace SetpointIndexes;

namespace {
// (prefixed: the unity build joins this file with others)

constexpr double sdg_kMassWindow = 0.6;     // m/z, the fwhm check and the searches
constexpr double sdg_kWidestFwhm = 0.35;    // m/z, above it an unsaturated peak fails
constexpr double sdg_kBaselineSettleS = 10; // after the baseline raise
constexpr int16_t sdg_kCalibrationSpectra = 10;
constexpr const char* sdg_kTuningText = "Tuning Detector";

// Where the entry preferences send the tune.
enum class sdg_Entry { Full, AmpSearch, NegativeCopy, OffsetsOnly, PresentVoltage };

int16_t sdg_polarity(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune) {
    return toInteger(setpointDouble(setpoints, tune, kTunePolarity));
}

void sdg_setPolarity(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                     int16_t polarity) {
    putSetpoint(setpoints, tune, kTunePolarity, Variant(polarity));
}

double sdg_largestMass(const ComPtr<_TuneGlobals>& tune, const Variant& masses) {
    Variant largest;
    vbCheck(required(tune).LargestMassInMassList(masses, &largest));
    const VbResult<double> mass = CDbl(largest);
    if (!mass)
        throw mass.error();
    return mass.value();
}

} // namespace

void CTuningAlgorithms::SetDetectorGain(Variant& vCalibrantMasses, int16_t) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetDetectorGain");
    const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
    const auto yes = [&](const char* name) { return preferenceIsYes(m_TunePrefsXML, name); };
    std::optional<int32_t> amplifier;
    std::optional<double> initialAmplifierVoltage;
    std::optional<double> initialPreAmpOffset;
    try {
        // Only the positive-mode run tunes the detector; the negative one leaves it.
        if (yes("SDG_RunOnlyInPositiveAutotune") && sdg_polarity(setpoints, m_TuneGlobals) != 0)
            return;
        reportStatus(AUTOTUNE_STATUS::SET_DET_START, sdg_kTuningText);

        const bool longTube = longFlightTube(m_TOFGlobals);
        amplifier = longTube ? eMCP : ePMT;
        const char* differentialKey = longTube ? "PosNegMCPDifferential" : "PosNegPMTDifferential";
        initialAmplifierVoltage = tuneSetpoint(m_TuneGlobals, *amplifier);
        writeAutotuneLog("initial Amplifier Voltage = " + num(*initialAmplifierVoltage));
        initialPreAmpOffset = tuneSetpoint(m_TuneGlobals, ePreAmpOffset);

        DoRoughCalibration();
        const bool lessArt = limitValue(m_TuneParamsXML, "Calibration",
                                        "AbundanceReductionTechnology_LessArt") == 1.0;
        if (lessArt)
            ToggleAbundanceReductionTechnologyIfNecessary(vCalibrantMasses);

        double PulseHeightTarget = 0.0;
        double BaselineCutoff = 0.0;
        vbCheck(required(m_TuneGlobals).GetPulseHeightTarget(&PulseHeightTarget));
        vbCheck(m_TuneGlobals->GetBaselineCutoff(&BaselineCutoff));
        const char* stepKey = supports4GHz(m_TOFGlobals)
                                  ? (longTube ? "amp_step_160cm" : "amp_step_4GHz")
                                  : "amp_step";
        const int16_t AmpStepVoltage =
            toInteger(limitValue(m_TuneParamsXML, "gainParams", stepKey));
        writeAutotuneLog("[PulseHeightTarget, BaselineCutoff, AmpStepVoltage, SmallestPreAmpStep, "
                         "Min_abundance_target, max_abundance_target] = [" +
                         num(PulseHeightTarget) + ", " + num(BaselineCutoff) + "]");

        const double largest = sdg_largestMass(m_TuneGlobals, vCalibrantMasses);
        Variant SetDetGainMassAsSingleElementArray = doubleArray({largest});
        double massOffset = 0.0;
        CalculateMassOffsetToUseForSetDetectorGain(largest, massOffset, PulseHeightTarget);
        reportStatus(AUTOTUNE_STATUS::DET_GAIN_START, sdg_kTuningText);

        const std::string algorithm = preference(m_TunePrefsXML, "DetectorGainTuneAlg");
        double mass_window = sdg_kMassWindow;
        BaselineLinearCurveFitData fit;
        int16_t newVoltage = 0;
        const auto presentVoltage = [&] {
            return toInteger(tuneSetpoint(m_TuneGlobals, *amplifier));
        };

        sdg_Entry entry = sdg_Entry::Full;
        if (yes("SkipSDG_SkipSpectrumCheckAndBaselineSetAndStartTuningAmp"))
            entry = sdg_Entry::AmpSearch;
        else if (yes("SkipSDG_JumpToCopyingAmpValueToOtherPolarity"))
            entry = sdg_Entry::NegativeCopy;
        else if (yes("SkipSDG_SkipImmediatelyToDualGainTune"))
            entry = sdg_Entry::OffsetsOnly;
        else if (yes("SkipMostSDGAndGoRightToCalcAndSetPAOs"))
            entry = sdg_Entry::PresentVoltage;

        if (entry == sdg_Entry::PresentVoltage) {
            newVoltage = presentVoltage();
            entry = sdg_Entry::OffsetsOnly;
        }
        if (entry == sdg_Entry::Full) {
            vbCheck(required(m_SpectrumParser).VerifyInstrumentIsShowingValidCalibrantSpectrum());
            const double tuningMass = largest + massOffset;
            const double fwhm = peakAttribute(PeakCalculationtype::fwhm, tuningMass, mass_window);
            const double abundance =
                peakAttribute(PeakCalculationtype::abund, tuningMass, mass_window);
            double saturation = 0.0;
            vbCheck(m_TuneGlobals->GetSaturationThreshold_Begin(&saturation));
            if (fwhm > sdg_kWidestFwhm && abundance < saturation)
                throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_FwhmTooHigh,
                              "fwhm is greater than 0.35; quitting SetDetectorGain",
                              "SetDetectorGain");
            if (algorithm == "1") {
                reportStatus(AUTOTUNE_STATUS::DET_FIND_BASELINE_START, "Tuning Baseline");
                const std::vector<double> masses = doublesOf(vCalibrantMasses);
                if (masses.empty())
                    throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
                CalculateBaselineLinearCurveFitData(masses.back(), fit);
                RaiseBaselineForSetDetGainByThisPreAmpOffsetDelta(fit, AmpStepVoltage,
                                                                  AmpStepVoltage);
                vbCheck(m_TuneGlobals->WaitThisManySeconds(Variant(sdg_kBaselineSettleS)));
            }
            bool aborted = false;
            vbCheck(required(m_AbortHelper).UserHasClickedAbort(&aborted));
            if (aborted)
                throw VbError(AUTOTUNE_STATUS::AUTOTUNE_ABORTED, "", "SetDetectorGain");
            reportStatus(AUTOTUNE_STATUS::DET_FIND_BASELINE_END);
            if (yes("SkipAmpTuneButCalcAndSetPAOs")) {
                newVoltage = presentVoltage();
                entry = sdg_Entry::OffsetsOnly;
            } else {
                entry = sdg_Entry::AmpSearch;
            }
        }

        bool copyToNegative = false;
        if (entry == sdg_Entry::AmpSearch || entry == sdg_Entry::OffsetsOnly) {
            if (entry == sdg_Entry::AmpSearch && algorithm == "1")
                newVoltage = toInteger(CalculateNewAmpVoltageViaComplexStatisticalMagic(
                    fit, SetDetGainMassAsSingleElementArray, PulseHeightTarget,
                    *initialAmplifierVoltage, massOffset, mass_window));
            CalculateAndSetPAOValues(vCalibrantMasses, fit, PulseHeightTarget, BaselineCutoff,
                                     SetDetGainMassAsSingleElementArray, *initialAmplifierVoltage,
                                     mass_window);
            if (algorithm == "2")
                newVoltage = toInteger(CalculateNewAmpVoltageViaDirectPulseHeightMeasurement(
                    fit, SetDetGainMassAsSingleElementArray, PulseHeightTarget,
                    *initialAmplifierVoltage, massOffset, mass_window));
            if (newVoltage < 1) {
                // No search result: the detector as it was.
                setTuneSetpoint(m_TuneGlobals, *amplifier, *initialAmplifierVoltage, false);
                setTuneSetpoint(m_TuneGlobals, ePreAmpOffset, *initialPreAmpOffset, false);
                writeAutotuneLog("Restoring old AmpVoltage and Preamp values: " +
                                 num(*initialAmplifierVoltage) + ", " + num(*initialPreAmpOffset));
            } else {
                setTuneSetpoint(m_TuneGlobals, *amplifier, newVoltage, true);
                copyToNegative = algorithm == "1";
                if (!copyToNegative)
                    reportStatus(AUTOTUNE_STATUS::DET_SET_PMT_END);
            }
        } else {
            copyToNegative = true; // SkipSDG_JumpToCopyingAmpValueToOtherPolarity
        }

        if (copyToNegative) {
            if (!yes("SkipSDG_CopyingAmpVoltageToNegMode") &&
                yes("SDG_RunOnlyInPositiveAutotune")) {
                const double positiveVoltage = tuneSetpoint(m_TuneGlobals, *amplifier);
                writeAutotuneLog("Switching to neg polarity to copy AmpVoltage from Pos ion mode");
                sdg_setPolarity(setpoints, m_TuneGlobals, 1);
                WaitForInstrumentReady();
                writeAutotuneLog("Setting Pos AmpVoltage in Neg ion mode");
                setTuneSetpoint(m_TuneGlobals, *amplifier,
                                positiveVoltage +
                                    limitValue(m_TuneParamsXML, "gainParams", differentialKey),
                                false);
                WaitForInstrumentReady();
                writeAutotuneLog("if initial polarity was positive, we'll have to return the "
                                 "instrument to positive...");
                sdg_setPolarity(setpoints, m_TuneGlobals, 0);
                vCalibrantMasses =
                    doubleArray(tuneCalibrantList(m_TOFGlobals, setpoints, m_TuneGlobals));
                WaitForInstrumentReady();
            }
            reportStatus(AUTOTUNE_STATUS::DET_SET_PMT_END);
        }

        reportStatus(AUTOTUNE_STATUS::DET_GAIN_END);
        if (lessArt)
            ToggleAbundanceReductionTechnologyIfNecessary(vCalibrantMasses);
        ComPtr<_TofCalibrator> calibrator;
        calibrateMassAxis(calibrator, sdg_kCalibrationSpectra, vCalibrantMasses, true);
        calibrator.reset();
        reportStatus(AUTOTUNE_STATUS::SET_DET_END);
    } catch (const VbError& e) {
        // Each step of the recovery is tried whatever the others do.
        const auto attempt = [&](auto&& step) {
            try {
                step();
            } catch (const VbError& failed) {
                trace.TR_PRINT(errorLine(failed));
            }
        };
        attempt([&] { writeAutotuneLog("SetDetectorGain " + errorLine(e)); });
        attempt([&] {
            if (yes("SDG_RunOnlyInPositiveAutotune"))
                sdg_setPolarity(setpoints, m_TuneGlobals, 0);
        });
        attempt([&] { ToggleAmplifierSystem(false); });
        if (initialPreAmpOffset)
            attempt([&] {
                setTuneSetpoint(m_TuneGlobals, ePreAmpOffset, *initialPreAmpOffset, false);
            });
        // The last trial voltage of a search (up to the supply's maximum)
        // must not stay on the detector after a failure.
        if (initialAmplifierVoltage)
            attempt([&] {
                setTuneSetpoint(m_TuneGlobals, *amplifier, *initialAmplifierVoltage, false);
            });
        throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
    }
}
