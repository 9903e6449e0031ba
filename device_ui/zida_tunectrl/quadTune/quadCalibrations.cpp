// The quadrupole tab's two calibrations as the module offers them today:
// each measures where the peaks of the two profile masses lie, and how wide
// they are, against the targets of the peak width, and reports that result;
// the search for better DAC words comes with the quadrupole autotune.
#include "QuadTune.h"

#include "quadTuneSupport.h"
#include "trace.h"

void QuadTune::CalibrateMassAxis(const ProfileParams& params, int32_t peakWidthIndex) {
    measureForCalibration("CalibrateMassAxis", "Quad - Calibrate Mass Axis", params,
                          peakWidthIndex);
}

void QuadTune::CalibratePeakWidth(const ProfileParams& params, int32_t peakWidthIndex) {
    measureForCalibration("CalibratePeakWidth", "Quad - Calibrate Peak Width", params,
                          peakWidthIndex);
}

void QuadTune::measureForCalibration(const char* procedure, const std::string& title,
                                     const ProfileParams& params, int32_t peakWidthIndex) {
    TraceObj trace;
    trace.TR_ENTRY(1, procedure);
    int32_t index = -1;
    double saved = 0.0;
    bool swapped = false;
    const auto restore = [&] {
        if (!swapped)
            return;
        swapped = false;
        try {
            writeScalar(index, saved);
        } catch (const VbError& error) {
            trace.TR_PRINT("Restoring the transients failed: " + error.description());
        }
    };
    try {
        if (peakWidthIndex < 0 || peakWidthIndex >= kPeakWidthCount)
            throw VbError(9, "Subscript out of range", procedure);
        index = transientsSetpoint();
        saved = readScalar(index);
        swapped = true;
        writeScalar(index, params.transients);
        if (!host_.WaitForReady())
            throw VbError(-1, "Instrument never came ready", procedure);
        QuadTuneAbortRequested = false;
        quadtune::QuadCalResult& result = results_[static_cast<size_t>(peakWidthIndex)];
        result.PeakWidthIndex = peakWidthIndex;
        result.TargetMz1 = params.mz1;
        result.TargetMz2 = params.mz2;
        result.TargetWidth = params_.Width;
        result.ProfileWindow = params.window;
        result.ProfileSteps = params.steps;
        result.ProfileStep = params.step;
        ReadQuadDACSetpoints(peakWidthIndex, result);
        InitProfileDisplays(params);
        result.Peak1 = TuneProfile(0, params, true);
        result.ActualMz1 = quadRound2(result.Peak1.center);
        result.Width1 = quadRound2(result.Peak1.width);
        if (QuadTuneAbortRequested) {
            trace.TR_PRINT("Calibration aborted after first mass");
            restore();
            return;
        }
        result.Peak2 = TuneProfile(1, params, true);
        result.ActualMz2 = quadRound2(result.Peak2.center);
        result.Width2 = quadRound2(result.Peak2.width);
        restore();
        ShowQuadCalDeltas(result, title);
    } catch (const VbError& error) {
        trace.TR_PRINT("Error: " + error.description());
        restore();
    }
}
