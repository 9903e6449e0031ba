// The automatic quadrupole calibration (see QuadTune.h): Wide, Medium and
// Narrow in turn, each by peak-width and mass-axis adjustments. The initial
// mode starts from the parameters' DAC defaults, carries each peak width's
// values over to the next and runs more passes; the normal mode starts each
// peak width from the words the instrument holds and runs one pass of each.
//
// A step that gives up ends the calibration with false and nothing raised;
// an error is raised with the routine's name in front of its description.
// The tune transients setpoint takes the profiles' value meanwhile and is put
// back on every exit; the run log is closed on every exit.
#include "QuadTune.h"

#include "quadTuneSupport.h"
#include "trace.h"
#include "vbcompat.h"

namespace {

// A step gave up: the calibration ends with false and raises nothing.
struct CalibrationStopped {};

} // namespace

bool QuadTune::QuadAutoCalibrate(bool& bInitialTune, QuadCalResult& result) {
    TraceObj trace;
    trace.TR_ENTRY(1, "QuadAutoCalibrate");
    trace.TR_PRINT(std::string("initialTune is ") + (bInitialTune ? "True" : "False"));
    KeptTransients kept;
    try {
        if (preference("TriggerError_QuadAutoCalibrate", true) == "Yes") {
            const VbResult<int32_t> number =
                CLng(preference("TriggerErrorin_TriggerErrorNumber", false));
            if (!number)
                throw number.error();
            throw VbError(number.value(), preference("TriggerErrorin_TriggerErrorString", false),
                          "");
        }
        paramsFile_ = std::make_unique<clsQuadTuneParamsXML>();
        ProfileParams profile;
        BuildQuadProfileParams(profile);
        if (!bInitialTune && InitialTuneRequired()) {
            trace.TR_PRINT("WARNING: Initial tune required! Will do initial tune!");
            bInitialTune = true;
            ShowQuadStatus("WARNING: Initial calibration required.");
        }
        OpenQuadTuneLog();
        writeQuadTuneLogLine("");
        writeQuadTuneLogLine(
            std::string(bInitialTune ? "Quad Initial Autotune: " : "Quad Autotune: ") + source_ +
            " " + polarity_);
        writeQuadTuneLogLine("Started: " + quadClockTime());
        swapTransients(kept, profile.transients);
        if (!host_.WaitForReady())
            throw VbError(-1, "Instrument never came ready", "QuadAutoCalibrate");

        const int16_t widthIterations = params_.PeakWidthMaxIterations;
        const int16_t massIterations = params_.MassAxisMaxIterations;
        const bool interactive = params_.InteractiveAutoTune;
        const int16_t displayFactor = params_.EnableWiderTolerance ? 2 : 1;
        const auto n = [](float value) { return quadSingleText(value); };
        // A target line to the status window (after a line break when asked)
        // and to the run log.
        const auto target = [&](const std::string& text, bool breakFirst) {
            ShowQuadStatus(breakFirst ? kQuadLineBreak + text : text);
            writeQuadTuneLogLine(text);
        };
        const auto widthTarget = [&](const std::string& label, int16_t factor, bool breakFirst) {
            target(label + " Target=" + n(params_.Width) + " +/- " +
                       n(static_cast<float>(factor) * params_.WidthTolerance),
                   breakFirst);
        };
        const auto massTarget = [&](const std::string& label, bool breakFirst) {
            target(label + " Target=" + n(params_.MassTolerance), breakFirst);
        };
        const auto tolerances = [&](int32_t index) {
            result.PeakWidthIndex = index;
            result.MassTolerance = params_.MassTolerance;
            result.WidthTolerance = params_.WidthTolerance;
        };
        const auto refreshWindow = [&](bool withStep) {
            profile.window = static_cast<float>(result.ProfileWindow);
            profile.steps = result.ProfileSteps;
            if (withStep) {
                profile.step = profile.steps != 0
                                   ? static_cast<float>(quadRound2(profile.window / profile.steps))
                                   : 0.0f;
                result.ProfileStep = profile.step;
            }
        };
        const auto show = [&](const std::string& operation, int32_t index) {
            if (interactive)
                ShowQuadCalDeltas(result, "Quad - Calibrate " + operation + " - " +
                                              quadPeakWidthName(index));
        };
        const auto resultsLines = [&](int32_t index) {
            ShowQuadStatus(std::string("Results for ") + quadPeakWidthName(index) + ":" +
                           kQuadLineBreak + "mz1 mass: " + Format(result.ActualMz1, "#.#") +
                           " mz1 PW: " + Format(result.Width1, "#.#"));
            ShowQuadStatus("mz2 mass: " + Format(result.ActualMz2, "#.#") +
                           " mz2 PW: " + Format(result.Width2, "#.#"));
        };
        const auto readParams = [&](int32_t index) {
            std::string polarityKey = polarity_;
            if (!paramsFile_->GetQuadTuneParams(source_, polarityKey, quadPeakWidthName(index),
                                                params_))
                throw VbError(-1, "Failure reading zidaTuneParams.xml");
            BuildQuadProfileParams(profile);
        };
        const auto peakWidth = [&](int32_t index, float tolerance, int16_t iterations, bool reuse,
                                   int16_t factor) {
            return steps().AdjustPeakWidth(profile, index, tolerance, iterations, result, reuse,
                                           factor);
        };
        const auto massAxis = [&](int32_t index, int16_t iterations) {
            return steps().AdjustMassAxis(profile, index, params_.MassTolerance, iterations, result,
                                          true);
        };
        const auto stopUnless = [](bool goesOn) {
            if (!goesOn)
                throw CalibrationStopped{};
        };
        const auto store = [&](int32_t index) { results_[static_cast<size_t>(index)] = result; };
        const auto putPeakWidth = [&](int16_t index) {
            vbCheck(setpoints()->put_SetpointValue(SetpointIndexes::ePeakWidth, timeSegment(),
                                                   scanSegment(), Variant(index)));
        };

        if (bInitialTune) {
            // Wide's own parameters: those loaded last are another peak
            // width's when a final calibration turns initial after a Narrow
            // step, and Wide would be taken to Narrow's target.
            readParams(kPeakWidthWide);
            ShowQuadStatus("Quad Initial Calibration" + std::string(kQuadLineBreak) + "mz1: " +
                           Format(profile.mz1, "#.#") + " mz2: " + Format(profile.mz2, "#.#"));
            // Wide from the defaults.
            result.WidthGain = params_.WidthGain;
            result.WidthOffset = params_.WidthOffset;
            result.MassGain = params_.MassGain;
            result.MassOffset = params_.MassOffset;
            WriteQuadDACs(kPeakWidthWide, params_.WidthGain, params_.WidthOffset, params_.MassGain,
                          params_.MassOffset);
            tolerances(kPeakWidthWide);
            widthTarget("Wide - PeakWidth(1)", displayFactor, true);
            stopUnless(
                peakWidth(kPeakWidthWide, params_.WidthTolerance, widthIterations, false, 2));
            show("Peak Width", kPeakWidthWide);
            refreshWindow(true);
            massTarget("Wide - Mass Axis Tolerance", true);
            stopUnless(massAxis(kPeakWidthWide, massIterations));
            show("Mass Axis", kPeakWidthWide);
            refreshWindow(true);
            widthTarget("Wide - PeakWidth(2)", 1, false);
            const bool wideDone =
                peakWidth(kPeakWidthWide, params_.WidthTolerance, widthIterations, true, 1);
            store(kPeakWidthWide);
            stopUnless(wideDone);
            show("Peak Width", kPeakWidthWide);
            resultsLines(kPeakWidthWide);

            // Medium from what Wide found.
            putPeakWidth(kPeakWidthMedium);
            WriteQuadDACs(kPeakWidthMedium, result.WidthGain, result.WidthOffset, result.MassGain,
                          result.MassOffset);
            readParams(kPeakWidthMedium);
            profile.window = static_cast<float>(result.ProfileWindow);
            profile.step = static_cast<float>(quadRound2(result.ProfileStep));
            profile.steps = result.ProfileSteps;
            widthTarget("Medium - PeakWidth(1)", 1, false);
            tolerances(kPeakWidthMedium);
            stopUnless(
                peakWidth(kPeakWidthMedium, params_.WidthTolerance, widthIterations, false, 1));
            show("Peak Width", kPeakWidthMedium);
            refreshWindow(true);
            massTarget("Medium - Mass Axis Tolerance", false);
            massAxis(kPeakWidthMedium, massIterations); // goes on whatever it says
            show("Mass Axis", kPeakWidthMedium);
            refreshWindow(false);
            profile.step = static_cast<float>(quadRound2(result.ProfileStep));
            widthTarget("Medium - PeakWidth(2)", 1, false);
            const bool mediumDone =
                peakWidth(kPeakWidthMedium, params_.WidthTolerance, widthIterations, true, 1);
            store(kPeakWidthMedium);
            stopUnless(mediumDone);
            show("Peak Width", kPeakWidthMedium);
            resultsLines(kPeakWidthMedium);

            // Narrow from what Medium found, its own steps.
            putPeakWidth(kPeakWidthNarrow);
            WriteQuadDACs(kPeakWidthNarrow, result.WidthGain, result.WidthOffset, result.MassGain,
                          result.MassOffset);
            readParams(kPeakWidthNarrow);
            profile.window = static_cast<float>(result.ProfileWindow);
            result.ProfileSteps = profile.steps;
            profile.step = profile.steps != 0
                               ? static_cast<float>(quadRound2(profile.window / profile.steps))
                               : 0.0f;
            result.ProfileStep = profile.step;
            widthTarget("Narrow PeakWidth(1)", 1, false);
            tolerances(kPeakWidthNarrow);
            stopUnless(peakWidth(kPeakWidthNarrow, params_.WidthTolerance, 1, false, 1));
            show("Peak Width", kPeakWidthNarrow);
            result.ProfileWindow = roundHalfEven(1.25 * result.ProfileWindow);
            refreshWindow(true);
            massTarget("Narrow - Mass Axis Tolerance(1)", false);
            stopUnless(massAxis(kPeakWidthNarrow, 1));
            show("Mass Axis", kPeakWidthNarrow);
            refreshWindow(true);
            widthTarget("Narrow - PeakWidth", 1, false);
            peakWidth(kPeakWidthNarrow, params_.WidthTolerance, widthIterations, true, 1);
            show("Peak Width", kPeakWidthNarrow);
            refreshWindow(false);
            massTarget("Narrow - Mass Axis Tolerance", false);
            stopUnless(massAxis(kPeakWidthNarrow, massIterations));
            refreshWindow(true);
            widthTarget("Narrow - PeakWidth", 1, false);
            peakWidth(kPeakWidthNarrow, params_.WidthTolerance, widthIterations, true, 1);
            store(kPeakWidthNarrow);
            show("Peak Width", kPeakWidthNarrow);
            resultsLines(kPeakWidthNarrow);
            show("Mass Axis", kPeakWidthNarrow);
        } else {
            ShowQuadStatus("Quad Calibration" + std::string(kQuadLineBreak) + "mz1: " +
                           Format(profile.mz1, "#.#") + " mz2: " + Format(profile.mz2, "#.#"));
            for (const int32_t index : {kPeakWidthWide, kPeakWidthMedium, kPeakWidthNarrow}) {
                const std::string name = quadPeakWidthName(index);
                readParams(index);
                SetProfileWindowFromWidth(result, profile);
                ReadQuadDACSetpoints(index, result);
                target((index == kPeakWidthNarrow ? "Narrow PeakWidth" : name + " - PeakWidth") +
                           " Target=" + n(params_.Width),
                       true);
                tolerances(index);
                stopUnless(peakWidth(index, params_.WidthTolerance, widthIterations, false, 1));
                show("Peak Width", index);
                profile.window = static_cast<float>(result.ProfileWindow);
                profile.steps = result.ProfileSteps;
                if (index != kPeakWidthNarrow)
                    profile.step = static_cast<float>(result.ProfileStep);
                massTarget(name + " - Mass Axis Tolerance", false);
                const bool done = massAxis(index, massIterations);
                store(index);
                stopUnless(done);
                resultsLines(index);
                show("Mass Axis", index);
                if (index == kPeakWidthWide)
                    putPeakWidth(kPeakWidthMedium);
                else if (index == kPeakWidthMedium)
                    putPeakWidth(kPeakWidthNarrow);
            }
        }
        restoreTransients(kept);
        CloseQuadTuneLog();
        return true;
    } catch (const CalibrationStopped&) {
        trace.TR_PRINT("Error[0] in QuadAutoCalibrate(): ");
        CloseQuadTuneLog();
        restoreTransients(kept);
        return false;
    } catch (const VbError& error) {
        const std::string text = "Error[" + std::to_string(error.number()) +
                                 "] in QuadAutoCalibrate(): " + error.description();
        trace.TR_PRINT(text);
        CloseQuadTuneLog();
        restoreTransients(kept);
        throw VbError(error.number(), text, error.source(), error.helpFile(), error.helpContext());
    }
}
