// The quad check tune (see QuadTune.h): for each peak width asked for, the
// two calibrant profiles at a fixed window, their centres and widths against
// the targets in the status window and as a row of the run log. It measures
// and reports only: no tolerance is applied and no DAC is changed. The tune
// transients setpoint takes the profiles' value meanwhile and is put back at
// the end and on every error (not after an abort, which keeps it).
#include "QuadTune.h"

#include "quadTuneSupport.h"

#include <cstdio>

#include "trace.h"
#include "tuneTime.h"
#include "vbcompat.h"

namespace {

// The fixed profile window of each peak width, m/z.
double checkWindow(int32_t index) {
    switch (index) {
    case kPeakWidthNarrow:
        return 6.0;
    case kPeakWidthMedium:
        return 9.0;
    case kPeakWidthWide:
        return 24.0;
    default:
        throw VbError(9, "Subscript out of range");
    }
}

} // namespace

bool QuadTune::QuadCheckTune(const std::vector<int32_t>& peakWidths) {
    TraceObj trace;
    trace.TR_ENTRY(1, "QuadChecktune");
    int32_t transientsIndex = -1;
    double keptTransients = 0.0;
    bool kept = false;
    try {
        OpenQuadTuneLog();
        writeQuadTuneLogLine("");
        writeQuadTuneLogLine("Quad Checktune: " + source_ + " " + polarity_);
        writeQuadTuneLogLine(quadClockTime());
        writeQuadTuneLogLine("");
        writeQuadTuneLogLine(
            "pw, mz1(act), dmz1, mz2(act), dmz2, pw1, dpw1, pw2, dpw2, win, step, wg, wo, ag, ao");
        transientsIndex = transientsSetpoint();
        keptTransients = readScalar(transientsIndex);
        kept = true;

        for (const int32_t index : peakWidths) {
            const double window = checkWindow(index);
            const std::string name = quadPeakWidthName(index);
            std::string polarityKey = polarity_;
            if (!paramsFile_ ||
                !paramsFile_->GetQuadTuneParams(source_, polarityKey, name, params_))
                throw VbError(-1, "Failure reading zidaTuneParams.xml");
            ProfileParams profile;
            BuildQuadProfileParams(profile);
            profile.window = static_cast<float>(Round(window, 1).value());
            profile.step =
                profile.steps != 0 ? static_cast<float>(quadRound2(window / profile.steps)) : 0.0f;

            QuadCalResult result;
            result.ProfileWindow = window;
            result.ProfileStep = profile.step;
            result.TargetMz1 = profile.mz1;
            result.TargetMz2 = profile.mz2;
            result.MassTolerance = params_.MassTolerance;
            result.WidthTolerance = params_.WidthTolerance;
            result.PeakWidthIndex = index;
            result.TargetWidth = GetQuadTargetPeakWidth();
            result.Iterations = 1;

            vbCheck(setpoints()->put_SetpointValue(SetpointIndexes::ePeakWidth, timeSegment(),
                                                   scanSegment(),
                                                   Variant(static_cast<int16_t>(index))));
            ReadQuadDACSetpoints(index, result);
            InitProfileDisplays(profile);
            writeScalar(transientsIndex, profile.transients);
            if (!host_.WaitForReady())
                throw VbError(-1, "Instrument never came ready", "QuadCheckTune");

            result.Peak1 = TuneProfile(0, profile, true);
            if (QuadTuneAbortRequested)
                return false;
            result.ActualMz1 = quadRound2(result.Peak1.center);
            result.Width1 = quadRound2(result.Peak1.width);
            result.Peak2 = TuneProfile(1, profile, true);
            if (QuadTuneAbortRequested)
                return false;
            result.ActualMz2 = quadRound2(result.Peak2.center);
            result.Width2 = quadRound2(result.Peak2.width);
            results_[static_cast<size_t>(index)] = result;

            const double dmz1 = quadRound2(result.ActualMz1 - result.TargetMz1);
            const double dmz2 = quadRound2(result.ActualMz2 - result.TargetMz2);
            const double dpw1 = quadRound2(result.Width1 - result.TargetWidth);
            const double dpw2 = quadRound2(result.Width2 - result.TargetWidth);
            const auto f2 = [](double value) { return Format(value, "#.00"); };
            ShowQuadStatus(
                std::string(kQuadLineBreak) + "Check Quad Tune Results for " + name + ":" +
                kQuadLineBreak + "Mass Axis Targets:  mz1 " + f2(result.TargetMz1) + " +/- " +
                f2(result.MassTolerance) + kQuadLineBreak + "mz1: " + f2(result.ActualMz1) +
                " Delta: " + quadNumberText(dmz1) + kQuadLineBreak +
                "mz2: " + f2(result.ActualMz2) + " Delta: " + quadNumberText(dmz2) +
                kQuadLineBreak + "PeakWidth Target: " + f2(result.TargetWidth) + " +/- " +
                f2(result.WidthTolerance) + kQuadLineBreak + "mz1: " + f2(result.Width1) +
                " Delta: " + quadNumberText(dpw1) + kQuadLineBreak + "mz2: " + f2(result.Width2) +
                " Delta: " + quadNumberText(dpw2) + kQuadLineBreak);
            const auto n = [](double value) { return quadNumberText(value); };
            writeQuadTuneLogLine(
                name + ", " + n(result.ActualMz1) + ", " + n(dmz1) + ", " + n(result.ActualMz2) +
                ", " + n(dmz2) + ", " + n(result.Width1) + ", " + n(dpw1) + ", " +
                n(result.Width2) + ", " + n(dpw2) + ", " + n(window) + ", " +
                quadSingleText(result.ProfileStep) + ", " + std::to_string(result.WidthGain) +
                ", " + std::to_string(result.WidthOffset) + ", " + std::to_string(result.MassGain) +
                ", " + std::to_string(result.MassOffset));
        }
        writeScalar(transientsIndex, keptTransients);
        CloseQuadTuneLog();
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT("Error[" + std::to_string(error.number()) + "]: " + error.description());
        if (kept) {
            try {
                writeScalar(transientsIndex, keptTransients);
            } catch (const VbError& restoreError) {
                trace.TR_PRINT("Restoring the transients failed: " + restoreError.description());
            }
        }
        CloseQuadTuneLog();
        throw VbError(-1, "Error during Check Quad Tune: " + error.description());
    }
}
