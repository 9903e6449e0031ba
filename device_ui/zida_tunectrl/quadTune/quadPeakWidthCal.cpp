// The quadrupole's peak-width calibration (see QuadTune.h): profiles of the
// two calibrant masses, the width gain and offset of one peak width moved by
// the two widths' deviations from the target until both lie within
// tolerance, the next profiles' window sized from what was measured, and in
// automatic operation the mass axis corrected in the same pass when the
// centres stray too far. The manual calibration behind the quadrupole tab's
// button runs one such adjustment on a fresh record and shows its result.
//
// Working values are single precision as the instrument's words and widths
// are; deviations and corrections are doubles. Every rounding sends a half
// to the even neighbour.
#include "QuadTune.h"

#include <cmath>

#include "controls.h"
#include "prompt.h"
#include "quadTuneSupport.h"
#include "trace.h"
#include "tuneMessageQueue.h"
#include "vbcompat.h"

namespace {

constexpr const char* kPeakWidthOperation = "Calibrate Peak Width";

} // namespace

bool QuadTune::AdjustPeakWidth(ProfileParams& params, int32_t peakWidthIndex, float widthTolerance,
                               int16_t maxIterations, QuadCalResult& result,
                               bool usePreviousResults, int16_t toleranceMultiplier) {
    TraceObj trace;
    trace.TR_ENTRY(1, "AdjustPeakWidth");
    try {
        if (preference("TriggerError_QuadTuneAdjustPeakWidth", true) == "Yes") {
            const VbResult<int32_t> number =
                CLng(preference("TriggerErrorin_TriggerErrorNumber", false));
            if (!number)
                throw number.error();
            throw VbError(number.value(), preference("TriggerErrorin_TriggerErrorString", false),
                          "");
        }
        QuadTuneAbortRequested = false;
        const float targetMz1 = params.mz1;
        const float targetMz2 = params.mz2;
        const float targetWidth = GetQuadTargetPeakWidth();
        const float threshold =
            params_.MassAdjustTrigger > 0.0f ? targetWidth * params_.MassAdjustTrigger : 0.0f;
        float widthGain = result.WidthGain;
        float widthOffset = result.WidthOffset;
        float massGain = result.MassGain;
        float massOffset = result.MassOffset;
        float mz1 = 0.0f, mz2 = 0.0f, width1 = 0.0f, width2 = 0.0f;
        int32_t abundance1 = 0, abundance2 = 0;

        InitProfileDisplays(params);
        if (!ManualOperation)
            ShowQuadStatus("PW Window: " + Format(params.window, "#.#") +
                           "  Step: " + Format(params.step, "#.00") + kQuadLineBreak + "WG: " +
                           quadSingleText(widthGain) + "  WO: " + quadSingleText(widthOffset) +
                           "  MG: " + std::to_string(result.MassGain) +
                           "  MO: " + std::to_string(result.MassOffset));

        // One profile into its peak; false when it ended the calibration. The
        // numbered traces mark the stages of a pass.
        const auto measure = [&](int16_t massIndex, bool firstMeasurement) {
            const bool pass = !firstMeasurement;
            ProfilePeak peak = TuneProfile(massIndex, params, true);
            if (pass && massIndex == 0)
                trace.TR_PRINT("back from TuneProfile() call");
            (massIndex == 0 ? result.Peak1 : result.Peak2) = peak;
            if (pass && massIndex == 0)
                trace.TR_PRINT("1.1");
            if (QuadTuneAbortRequested) {
                CloseQuadTuneLog();
                return false;
            }
            if (pass && massIndex == 1)
                trace.TR_PRINT("1.4");
            if (peak.width == 0.0f || peak.center == 0.0) {
                reportMissingPeak(massIndex, massIndex == 0 ? targetMz1 : targetMz2, false,
                                  kPeakWidthOperation);
                return false;
            }
            if (pass)
                trace.TR_PRINT(massIndex == 0 ? "1.2" : "1.5");
            if (massIndex == 0 && firstMeasurement && !ManualOperation &&
                peak.abundance < params_.MinAbundance)
                throw VbError(
                    99,
                    "Abundance for mass " + quadSingleText(params.mz1) +
                        " is too low for accurate tuning." + kQuadLineBreak + kQuadLineBreak +
                        "Please make sure there is sufficient calibrant and that the "
                        "TOF is tuned and calibrated." +
                        kQuadLineBreak + kQuadLineBreak + "WG: " + quadSingleText(widthGain) +
                        "  WO: " + quadSingleText(widthOffset) +
                        "  MG: " + std::to_string(result.MassGain) +
                        "  MO: " + std::to_string(result.MassOffset),
                    "Quad Autotune Profile");
            (massIndex == 0 ? mz1 : mz2) = static_cast<float>(peak.center);
            (massIndex == 0 ? width1 : width2) = peak.width;
            (massIndex == 0 ? abundance1 : abundance2) = peak.abundance;
            if (pass)
                trace.TR_PRINT(massIndex == 0 ? "1.3" : "1.6");
            return true;
        };

        if (usePreviousResults) {
            mz1 = static_cast<float>(result.ActualMz1);
            width1 = static_cast<float>(result.Width1);
            mz2 = static_cast<float>(result.ActualMz2);
            width2 = static_cast<float>(result.Width2);
        } else {
            result.TargetMz1 = targetMz1;
            result.TargetMz2 = targetMz2;
            result.TargetWidth = targetWidth;
            // The profile the first measurement takes, whole: a calibration
            // that finds the widths within tolerance at once hands its
            // window, steps and step on to the next step as a pass would.
            result.ProfileWindow = params.window;
            result.ProfileSteps = params.steps;
            result.ProfileStep = params.step;
            if (!measure(0, true))
                return false;
            result.ActualMz1 = mz1;
            result.Width1 = width1;
            if (!measure(1, true))
                return false;
            result.ActualMz2 = mz2;
            result.Width2 = width2;
        }

        if (targetWidth == 0.0f)
            throw VbError(11, "Division by zero");
        const float relativeTolerance =
            static_cast<float>(toleranceMultiplier) * widthTolerance / targetWidth;
        double dm1 = 0.0, dm2 = 0.0, rel1 = 0.0, rel2 = 0.0;
        const auto deviations = [&] {
            dm1 = static_cast<double>(targetWidth) - width1;
            dm2 = static_cast<double>(targetWidth) - width2;
            rel1 = std::fabs(dm1 / targetWidth);
            rel2 = std::fabs(dm2 / targetWidth);
        };
        deviations();

        double dGain = 0.0, dOffset = 0.0;
        float window = params.window;
        const auto row = [&](int counter) {
            const auto s = [](float value) { return quadSingleText(value); };
            const auto d = [](double value) { return quadNumberText(value); };
            writeQuadTuneLogLine(std::to_string(counter) + ", " + s(mz1) + ", " + s(mz2) + ", " +
                                 s(width1) + ", " + s(width2) + ", " + std::to_string(abundance1) +
                                 ", " + std::to_string(abundance2) + ", " + d(dm1) + ", " + d(dm2) +
                                 ", " + d(dOffset) + ", " + d(dGain) + ", " + s(window) + ", " +
                                 s(widthOffset) + ", " + s(widthGain));
        };
        OpenQuadTuneLog();
        writeQuadTuneLogLine("Adjusting Peak Width..." + quadClockTime());
        writeQuadTuneLogLine(
            "n, mz1(actual), mz2(actual), pw1, pw2, ab1, ab2, dm1, dm2, d_o, d_g, mass window, "
            "widtho, widthg");
        row(0);

        const double k = correctionConstant();
        bool outOfOrder = false;
        for (int16_t counter = 0;;) {
            const bool within = static_cast<float>(rel1) <= relativeTolerance &&
                                static_cast<float>(rel2) <= relativeTolerance;
            if (counter >= maxIterations || within || outOfOrder)
                return true;
            if (targetMz2 - targetMz1 <= 0.0f) {
                outOfOrder = true;
            } else {
                const float wg0 = widthGain;
                const float wo0 = widthOffset;
                const double slope =
                    static_cast<double>((width2 - width1) / (targetMz2 - targetMz1));
                double gainCorrection = -slope * k;
                double offsetCorrection =
                    static_cast<double>(targetWidth - width1) + static_cast<double>(mz1) * slope;
                gainCorrection = quadLimited(gainCorrection, params_.PeakWidthMaxDeltaGain);
                offsetCorrection = quadLimited(offsetCorrection, params_.PeakWidthMaxDeltaOffset);
                dGain = -ConvertAMUGainToDAC(gainCorrection);
                dOffset = -ConvertAMUOffsetToDAC(offsetCorrection);
                widthOffset = quadWhole(static_cast<double>(widthOffset) + dOffset);
                widthGain = quadWhole(static_cast<double>(widthGain) + dGain);

                double held = widthGain;
                if (bHitMinOrMaxOfThisSetpoint(SetpointIndexes::eWidthGain, held)) {
                    widthGain = static_cast<float>(held);
                    trace.TR_PRINT("Warning: WidthGain reset from " + quadSingleText(wg0) + " to " +
                                   quadSingleText(widthGain));
                }
                held = widthOffset;
                if (bHitMinOrMaxOfThisSetpoint(SetpointIndexes::eWidthOffset, held)) {
                    widthOffset = static_cast<float>(held);
                    trace.TR_PRINT("Warning: WidthOffset reset from " + quadSingleText(wo0) +
                                   " to " + quadSingleText(widthOffset));
                }

                bool massAdjusted = false;
                if (params_.MassAdjustTrigger > 0.0f && !ManualOperation &&
                    (std::fabs(mz1 - targetMz1) > threshold ||
                     std::fabs(mz2 - targetMz2) > threshold)) {
                    trace.TR_PRINT("Adjusting Mass Axis as well");
                    massAdjusted = true;
                    const double ratio = static_cast<double>(mz2 - mz1) / (targetMz2 - targetMz1);
                    double massGainCorrection = (1.0 - ratio) * k;
                    double massOffsetCorrection = static_cast<double>(targetMz1) * ratio - mz1;
                    if (params_.EnableDeltaLimits) {
                        massGainCorrection =
                            quadLimited(massGainCorrection, params_.MassAxisMaxDeltaGain);
                        massOffsetCorrection =
                            quadLimited(massOffsetCorrection, params_.MassAxisMaxDeltaOffset);
                    }
                    massOffset = quadWhole(static_cast<double>(massOffset) +
                                           ConvertAMUOffsetToDAC(massOffsetCorrection));
                    massGain = quadWhole(static_cast<double>(massGain) +
                                         ConvertAMUGainToDAC(massGainCorrection));
                    trace.TR_PRINT("Changing offset from " + quadSingleText(wo0) + " to " +
                                   quadSingleText(widthOffset));
                    trace.TR_PRINT("Changing gain from " + quadSingleText(wg0) + " to " +
                                   quadSingleText(widthGain));
                    trace.TR_PRINT("New MassOffset = " + quadSingleText(massOffset));
                    trace.TR_PRINT("New MassGain = " + quadSingleText(massGain));
                    held = massGain;
                    if (bHitMinOrMaxOfThisSetpoint(SetpointIndexes::eMassGain, held)) {
                        massGain = static_cast<float>(held);
                        trace.TR_PRINT("Warning: MassGain reset from " +
                                       std::to_string(result.MassGain) + " to " +
                                       quadSingleText(massGain));
                    }
                    held = massOffset;
                    if (bHitMinOrMaxOfThisSetpoint(SetpointIndexes::eMassOffset, held)) {
                        massOffset = static_cast<float>(held);
                        trace.TR_PRINT("Warning: MassOffset reset from " +
                                       std::to_string(result.MassOffset) + " to " +
                                       quadSingleText(massOffset));
                    }
                }

                window = quadNextWindow(
                    params_, mz1 - targetMz1, width1, mz2 - targetMz2, width2, targetWidth,
                    massAdjusted ? std::optional<float>(params.window) : std::nullopt);
                params.window = static_cast<float>(quadRound(window, 1));
                params.step = params.steps != 0
                                  ? static_cast<float>(quadRound2(window / params.steps))
                                  : 0.0f;

                if (counter == 0 && !usePreviousResults && !ManualOperation)
                    ShowQuadIterationResult("PW", result);
                if (!ManualOperation)
                    ShowQuadStatus(std::string(kQuadLineBreak) +
                                   "Next profile: Window: " + quadSingleText(params.window) +
                                   " Step: " + quadSingleText(params.step) + kQuadLineBreak +
                                   "WG: " + quadSingleText(widthGain) +
                                   " WO: " + quadSingleText(widthOffset) +
                                   " MG: " + std::to_string(result.MassGain) +
                                   " MO: " + std::to_string(result.MassOffset));
                if (params_.InteractiveAutoTune) {
                    const auto d = [](double value) { return quadNumberText(value); };
                    const std::string question =
                        "Next Iteration: " + std::to_string(counter + 1) + kQuadLineBreak +
                        "Window (step): " + quadSingleText(window) + " (" +
                        quadSingleText(params.step) + ")" + kQuadLineBreak +
                        "Gain : " + quadSingleText(widthGain) + kQuadLineBreak +
                        "DeltaGain (amu): " + d(dGain) + " (" + d(gainCorrection) + ")" +
                        kQuadLineBreak + "Offset : " + quadSingleText(widthOffset) +
                        kQuadLineBreak + "DeltaOffset (amu): " + d(dOffset) + " (" +
                        d(offsetCorrection) + ")" + kQuadLineBreak + "mz1: " + quadSingleText(mz1) +
                        kQuadLineBreak + "mz2: " + quadSingleText(mz2) + kQuadLineBreak +
                        "pw1: " + quadSingleText(width1) + kQuadLineBreak +
                        "pw2: " + quadSingleText(width2) + kQuadLineBreak +
                        "delta pw mz1: " + d(dm1) + kQuadLineBreak + "delta pw mz2: " + d(dm2) +
                        kQuadLineBreak + kQuadLineBreak + kQuadLineBreak +
                        "Continue with PW Calibration?";
                    if (showPrompt(question, "Quad PW Cal", PromptButtons::YesNo) ==
                        PromptAnswer::No)
                        return false;
                }
                SetQuadDACArrayElement(peakWidthIndex, SetpointIndexes::eWidthGain, widthGain);
                SetQuadDACArrayElement(peakWidthIndex, SetpointIndexes::eWidthOffset, widthOffset);
                setBoxText(controls_.widthGain, quadSingleText(widthGain));
                setBoxText(controls_.widthOffset, quadSingleText(widthOffset));
                setBoxText(controls_.step, Format(params.step, "#.00"));
                setBoxText(controls_.window, quadSingleText(params.window));
                if (massAdjusted) {
                    SetQuadDACArrayElement(peakWidthIndex, SetpointIndexes::eMassGain, massGain);
                    SetQuadDACArrayElement(peakWidthIndex, SetpointIndexes::eMassOffset,
                                           massOffset);
                    setBoxText(controls_.massGain, quadSingleText(massGain));
                    setBoxText(controls_.massOffset, quadSingleText(massOffset));
                }
                tunePumpMessageQueue();
                InitProfileDisplays(params);

                if (!measure(0, false))
                    return false;
                if (!measure(1, false))
                    return false;
                result.Iterations = static_cast<int16_t>(counter + 1);
                result.ProfileSteps = params.steps;
                result.ProfileStep = params.step;
                result.ProfileWindow = params.window;
                result.ActualMz1 = mz1;
                result.Width1 = width1;
                result.ActualMz2 = mz2;
                result.Width2 = width2;
                result.WidthGain = quadCounts(widthGain);
                result.WidthOffset = quadCounts(widthOffset);
                trace.TR_PRINT("1.7            ");
                if (massAdjusted) {
                    result.MassGain = quadCounts(massGain);
                    result.MassOffset = quadCounts(massOffset);
                }
                trace.TR_PRINT("1.8");
                if (!ManualOperation)
                    ShowQuadIterationResult("PW", result);
                trace.TR_PRINT("1.9");
                deviations();
            }
            ++counter;
            trace.TR_PRINT("1.10");
            row(counter);
            trace.TR_PRINT("1.11");
        }
    } catch (const VbError& error) {
        const std::string text = "Error[" + std::to_string(error.number()) +
                                 "] in AdjustPeakWidth(): " + error.description();
        trace.TR_PRINT(text);
        CloseQuadTuneLog();
        throw VbError(error.number(), text, error.source(), error.helpFile(), error.helpContext());
    }
}

void QuadTune::CalibratePeakWidth(ProfileParams& params, int32_t peakWidthIndex) {
    TraceObj trace;
    trace.TR_ENTRY(1, "CalibratePeakWidth");
    QuadTuneAbortRequested = false;
    KeptTransients kept;
    try {
        swapTransients(kept, params.transients);
        if (!host_.WaitForReady())
            throw VbError(-1, "Instrument never came ready", "CalibratePeakWidth");
        QuadCalResult result = resultFromDacBoxes(false);
        const bool completed = AdjustPeakWidth(params, peakWidthIndex, params_.WidthTolerance,
                                               params_.PeakWidthMaxIterations, result, false, 1);
        restoreTransients(kept);
        ShowQuadCalDeltas(result, std::string("Quad - Calibrate Peak Width") +
                                      (completed ? "" : " - not completed"));
    } catch (const VbError& error) {
        restoreTransients(kept);
        trace.TR_PRINT("Error: " + error.description());
        // The operator learns why the calibration ended, not only the trace.
        showPrompt(error.description(), missingPeakTitle(kPeakWidthOperation), PromptButtons::Ok,
                   PromptIcon::Warning);
    }
}
