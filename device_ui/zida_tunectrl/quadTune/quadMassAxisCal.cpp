// The quadrupole's mass-axis calibration (see QuadTune.h), the twin of the
// peak-width calibration: the mass gain and offset of one peak width moved
// by the two centres' deviations from their targets until both lie within
// the mass tolerance, the next window sized by the shared rule. Errors end
// the adjustment with false and a trace line, never raised: the automatic
// calibration sees only the false, so in automatic operation the status
// window tells the operator why. The manual calibration behind the
// quadrupole tab's button runs one adjustment on a fresh record and shows it.
#include "QuadTune.h"

#include <cmath>

#include "controls.h"
#include "prompt.h"
#include "quadTuneSupport.h"
#include "trace.h"
#include "vbcompat.h"

namespace {

constexpr const char* kMassAxisOperation = "Calibrate Mass Axis";

} // namespace

bool QuadTune::AdjustMassAxis(ProfileParams& params, int32_t peakWidthIndex, float massTolerance,
                              int16_t maxIterations, QuadCalResult& result,
                              bool usePreviousResults) {
    TraceObj trace;
    trace.TR_ENTRY(1, "AdjustMassAxis");
    float massGain = 0.0f;
    float massOffset = 0.0f;
    massAxisStopReason_.clear();
    try {
        const float targetMz1 = params.mz1;
        const float targetMz2 = params.mz2;
        trace.TR_PRINT("Masses being used : " + quadSingleText(targetMz1) + " " +
                       quadSingleText(targetMz2));
        trace.TR_PRINT("Windows being used : " + quadSingleText(params.window) + " " +
                       quadSingleText(params.window));
        massGain = result.MassGain;
        massOffset = result.MassOffset;
        result.ProfileWindow = params.window;
        result.TargetMz1 = targetMz1;
        result.TargetMz2 = targetMz2;
        result.TargetWidth = GetQuadTargetPeakWidth();
        if (params.steps > params_.MaxSteps) {
            const VbResult<int16_t> steps = CInt(static_cast<double>(params_.MaxSteps));
            if (!steps)
                throw steps.error();
            params.steps = steps.value();
        }
        params.step =
            params.steps != 0 ? static_cast<float>(quadRound2(params.window / params.steps)) : 0.0f;
        float window = params.window;
        InitProfileDisplays(params);
        if (!ManualOperation) {
            ShowQuadStatus("Adjust Mass Axis");
            ShowQuadStatus(
                "MA Window: " + quadSingleText(window) + "  Step: " + Format(params.step, "#.00") +
                kQuadLineBreak + "WG: " + std::to_string(result.WidthGain) +
                "  WO: " + std::to_string(result.WidthOffset) +
                "  MG: " + quadSingleText(massGain) + "  MO: " + quadSingleText(massOffset));
        }

        float mz1 = 0.0f, mz2 = 0.0f, width1 = 0.0f, width2 = 0.0f;
        int32_t abundance1 = 0, abundance2 = 0;
        bool firstProfile = true;
        // One profile into its peak; false when it ended the calibration.
        const auto measure = [&](int16_t massIndex) {
            const ProfilePeak peak = TuneProfile(massIndex, params, true);
            (massIndex == 0 ? result.Peak1 : result.Peak2) = peak;
            const bool plain = firstProfile && massIndex == 0;
            firstProfile = false;
            if (QuadTuneAbortRequested) {
                CloseQuadTuneLog();
                return false;
            }
            if (peak.width == 0.0f || peak.center == 0.0) {
                reportMissingPeak(massIndex, massIndex == 0 ? targetMz1 : targetMz2, plain,
                                  kMassAxisOperation);
                return false;
            }
            (massIndex == 0 ? mz1 : mz2) = static_cast<float>(peak.center);
            (massIndex == 0 ? width1 : width2) = peak.width;
            (massIndex == 0 ? abundance1 : abundance2) = peak.abundance;
            return true;
        };
        if (usePreviousResults) {
            mz1 = static_cast<float>(result.ActualMz1);
            width1 = static_cast<float>(result.Width1);
            mz2 = static_cast<float>(result.ActualMz2);
            width2 = static_cast<float>(result.Width2);
        } else {
            if (!measure(0))
                return false;
            result.ActualMz1 = mz1;
            result.Width1 = width1;
            if (!measure(1))
                return false;
            result.ActualMz2 = mz2;
            result.Width2 = width2;
        }
        double dm1 = static_cast<double>(targetMz1) - mz1;
        double dm2 = static_cast<double>(targetMz2) - mz2;

        double dGain = 0.0, dOffset = 0.0;
        const auto row = [&](int counter, double tolerance, const std::string& firstAbundance) {
            const auto s = [](float value) { return quadSingleText(value); };
            const auto d = [](double value) { return quadNumberText(value); };
            writeQuadTuneLogLine(std::to_string(counter) + ", " + s(mz1) + ", " + s(mz2) + ", " +
                                 s(width1) + ", " + s(width2) + ", " + firstAbundance + ", " +
                                 std::to_string(abundance2) + ", " + d(dm1) + ", " + d(dm2) + ", " +
                                 s(static_cast<float>(tolerance)) + ", " + d(dOffset) + ", " +
                                 d(dGain) + ", " + s(window) + ", " + s(massOffset) + ", " +
                                 s(massGain));
        };
        OpenQuadTuneLog();
        writeQuadTuneLogLine("Adjusting Mass Axis..." + quadClockTime());
        writeQuadTuneLogLine("n, m1(actual), m2(actual), pw1, pw2, ab1, ab2, dm1, dm2, tol, d_o, "
                             "d_g, mass window, axiso, axisg");
        // With the previous results reused no abundance was measured: the
        // first column stays empty.
        row(0, params_.MassTolerance, usePreviousResults ? "" : std::to_string(abundance1));

        const double k = correctionConstant();
        bool outOfOrder = false;
        for (int16_t counter = 0;;) {
            const bool within = static_cast<float>(std::fabs(dm1)) <= massTolerance &&
                                static_cast<float>(std::fabs(dm2)) <= massTolerance;
            if (counter >= maxIterations || within || outOfOrder)
                return true;
            if (targetMz2 - targetMz1 <= 0.0f) {
                outOfOrder = true;
            } else {
                const float mg0 = massGain;
                const float mo0 = massOffset;
                const double ratio = static_cast<double>(mz2 - mz1) / (targetMz2 - targetMz1);
                double gainCorrection = (1.0 - ratio) * k;
                double offsetCorrection = static_cast<double>(targetMz1) * ratio - mz1;
                if (params_.EnableDeltaLimits) {
                    gainCorrection = quadLimited(gainCorrection, params_.MassAxisMaxDeltaGain);
                    offsetCorrection =
                        quadLimited(offsetCorrection, params_.MassAxisMaxDeltaOffset);
                }
                dGain = ConvertAMUGainToDAC(gainCorrection);
                dOffset = ConvertAMUOffsetToDAC(offsetCorrection);
                massOffset = static_cast<float>(roundHalfEven(massOffset + dOffset));
                massGain = static_cast<float>(roundHalfEven(massGain + dGain));
                trace.TR_PRINT("Changing offset from " + quadSingleText(mo0) + " to " +
                               quadSingleText(massOffset));
                trace.TR_PRINT("Changing gain from " + quadSingleText(mg0) + " to " +
                               quadSingleText(massGain));
                double held = massGain;
                if (bHitMinOrMaxOfThisSetpoint(SetpointIndexes::eMassGain, held)) {
                    massGain = static_cast<float>(held);
                    trace.TR_PRINT("Warning: MassGain reset from " + quadSingleText(mg0) + " to " +
                                   quadSingleText(massGain));
                }
                held = massOffset;
                if (bHitMinOrMaxOfThisSetpoint(SetpointIndexes::eMassOffset, held)) {
                    massOffset = static_cast<float>(held);
                    trace.TR_PRINT("Warning: MassOffset reset from " + quadSingleText(mo0) +
                                   " to " + quadSingleText(massOffset));
                }

                window = quadNextWindow(params_, static_cast<float>(dm1), width1,
                                        static_cast<float>(dm2), width2,
                                        static_cast<float>(result.TargetWidth), std::nullopt);
                params.step = params.steps != 0
                                  ? static_cast<float>(quadRound2(window / params.steps))
                                  : 0.0f;
                params.window = window;

                if (counter == 0 && !usePreviousResults && !ManualOperation)
                    ShowQuadIterationResult("MA", result);
                if (!ManualOperation)
                    ShowQuadStatus("Next profile: Window: " + quadSingleText(params.window) +
                                   " Step: " + quadSingleText(params.step) + kQuadLineBreak +
                                   "WG: " + std::to_string(result.WidthGain) +
                                   " WO: " + std::to_string(result.WidthOffset) + " MG: " +
                                   quadSingleText(massGain) + " MO: " + quadSingleText(massOffset));
                if (params_.InteractiveAutoTune) {
                    const auto d = [](double value) { return quadNumberText(value); };
                    const std::string question =
                        "Next Iteration: " + std::to_string(counter + 1) + kQuadLineBreak +
                        "Window (step): " + quadSingleText(window) + " (" +
                        quadSingleText(params.step) + ")" + kQuadLineBreak +
                        "Gain: " + quadSingleText(massGain) + kQuadLineBreak +
                        "Delta Gain (amu): " + d(dGain) + " (" + d(gainCorrection) + ")" +
                        kQuadLineBreak + "Offset: " + quadSingleText(massOffset) + kQuadLineBreak +
                        "Delta Offset (amu): " + d(dOffset) + " (" + d(offsetCorrection) + ")" +
                        kQuadLineBreak + "mz1: " + quadSingleText(mz1) + kQuadLineBreak +
                        "mz2: " + quadSingleText(mz2) + kQuadLineBreak +
                        "pw1: " + quadSingleText(width1) + kQuadLineBreak +
                        "pw2: " + quadSingleText(width2) + kQuadLineBreak + "delta mz1: " + d(dm1) +
                        kQuadLineBreak + "delta mz2: " + d(dm2) + kQuadLineBreak + kQuadLineBreak +
                        kQuadLineBreak + "Continue with Axis Calibration?";
                    if (showPrompt(question, "Quad Axis Cal", PromptButtons::YesNo) ==
                        PromptAnswer::No)
                        return false;
                }
                SetQuadDACArrayElement(peakWidthIndex, SetpointIndexes::eMassGain, massGain);
                SetQuadDACArrayElement(peakWidthIndex, SetpointIndexes::eMassOffset, massOffset);
                setBoxText(controls_.massGain, quadSingleText(massGain));
                setBoxText(controls_.massOffset, quadSingleText(massOffset));
                setBoxText(controls_.step, Format(params.step, "#.00"));
                setBoxText(controls_.window, quadSingleText(params.window));
                InitProfileDisplays(params);

                if (!measure(0) || !measure(1))
                    return false;
                result.Iterations = static_cast<int16_t>(counter + 1);
                result.ProfileSteps = params.steps;
                result.ProfileStep = params.step;
                result.ProfileWindow = params.window;
                result.ActualMz1 = mz1;
                result.Width1 = width1;
                result.ActualMz2 = mz2;
                result.Width2 = width2;
                result.MassGain = quadCounts(massGain);
                result.MassOffset = quadCounts(massOffset);
                if (!ManualOperation)
                    ShowQuadIterationResult("MA", result);
                dm1 = static_cast<double>(targetMz1) - mz1;
                dm2 = static_cast<double>(targetMz2) - mz2;
            }
            ++counter;
            row(counter, massTolerance, std::to_string(abundance1));
        }
    } catch (const VbError& error) {
        trace.TR_PRINT("Error: " + error.description() + "; failed with Mass gain[" +
                       quadSingleText(massGain) + "] and offset[" + quadSingleText(massOffset) +
                       "]");
        CloseQuadTuneLog();
        // The caller sees only the false: the operator of an automatic
        // calibration reads why in the status window, the manual one in the
        // calibration's box.
        massAxisStopReason_ = error.description();
        if (!ManualOperation)
            ShowQuadStatus("Mass axis calibration stopped: " + error.description());
        return false;
    }
}

void QuadTune::CalibrateMassAxis(ProfileParams& params, int32_t peakWidthIndex) {
    TraceObj trace;
    trace.TR_ENTRY(1, "CalibrateMassAxis");
    QuadTuneAbortRequested = false;
    KeptTransients kept;
    try {
        swapTransients(kept, params.transients);
        if (!host_.WaitForReady())
            throw VbError(-1, "Instrument never came ready", "CalibrateMassAxis");
        QuadCalResult result = resultFromDacBoxes(true);
        const bool completed = AdjustMassAxis(params, peakWidthIndex, params_.MassTolerance,
                                              params_.MassAxisMaxIterations, result, false);
        restoreTransients(kept);
        if (!completed && !massAxisStopReason_.empty())
            showPrompt(massAxisStopReason_, missingPeakTitle(kMassAxisOperation), PromptButtons::Ok,
                       PromptIcon::Warning);
        ShowQuadCalDeltas(result, std::string("Quad - Calibrate Mass Axis") +
                                      (completed ? "" : " - not completed"));
    } catch (const VbError& error) {
        restoreTransients(kept);
        trace.TR_PRINT("Error: " + error.description());
        CloseQuadTuneLog();
        showPrompt(error.description(), missingPeakTitle(kMassAxisOperation), PromptButtons::Ok,
                   PromptIcon::Warning);
    }
}
