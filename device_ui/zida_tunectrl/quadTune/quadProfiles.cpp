// Quadrupole profiles of the quad tune module (see QuadTune.h): one profile
// requested from the driver and collected as its points arrive, the two
// profile plots of the spectrum display, the two profiles of the
// quadrupole tab's profile buttons, a value held inside a setpoint's limits
// and the four DAC settings of a peak width read into a result.
//
// The collection polls the driver; between two polls it waits
// kProfilePollMs in the event loop (a pumping pause of the tune clock), and
// its time limit counts whole seconds of the tune clock since the last new
// point.
#include "QuadTune.h"

#include <cmath>

#include "prompt.h"
#include "quadTuneSupport.h"
#include "trace.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"
#include "vbcompat.h"

namespace {

constexpr int32_t kProfileDeviceIds[2] = {1234, 1235};
constexpr int16_t kProfileStreamId = 1;
constexpr int32_t kProfileScanIndex = 1;

} // namespace

ProfilePeak QuadTune::TuneProfile(int16_t massIndex, const ProfileParams& params, bool findPeaks) {
    TraceObj trace;
    trace.TR_ENTRY(1, "TuneProfile");
    try {
        return collectProfile(massIndex, params, findPeaks);
    } catch (const VbError& error) {
        const std::string number = std::to_string(error.number());
        trace.TR_PRINT("Error[" + number + "]: " + error.description());
        throw VbError(error.number(),
                      "Error[" + number + "] in TuneProfile(): [" + error.description() + "]",
                      error.source(), error.helpFile(), error.helpContext());
    }
}

ProfilePeak QuadTune::collectProfile(int16_t massIndex, const ProfileParams& params,
                                     bool findPeaks) {
    TraceObj trace;
    trace.TR_ENTRY(9, "TuneProfile");
    const double massSP =
        quadRound(static_cast<double>(massIndex == 0 ? params.mz1 : params.mz2), 2);
    const double halfWindow = static_cast<double>(params.window) / 2.0;
    const double step = params.step;
    const int32_t numExpectedMasses = params.steps + 1;
    int32_t numMasses = 0;

    if (preference("Cause4096QuadTuneProblem", true) != "Yes") {
        double set = 0.0;
        vbCheck(tuneGlobals().SetMSSetpointValueByIdx(SetpointIndexes::eScint, 1.0, 0.0, 0.0f, true,
                                                      &set));
    }
    const double tofStartMass = massSP - params_.TOFWindow;
    const double tofStopMass = massSP + params_.TOFWindow;
    QuadTuneAbortRequested = false;
    trace.TR_PRINT("Profile from " + quadNumberText(massSP - halfWindow) + " to " +
                   quadNumberText(massSP + halfWindow) + ", step " + quadNumberText(step) + ", " +
                   std::to_string(params.steps) + " steps, " + std::to_string(numExpectedMasses) +
                   " points expected");
    ComPtr<IMSControl> control;
    vbCheck(globals().get_IControl(control.put()));
    if (!control)
        throw VbError(91, "Object variable or With block variable not set");
    vbCheck(control->SendTuneProfile(massSP - halfWindow, numExpectedMasses, step, params.averages,
                                     kProfileScanIndex, tofStartMass, tofStopMass));

    std::vector<float> profileMasses;
    std::vector<int32_t> profileIntensities;
    double stepActual = 0.0;
    uint64_t lastProgress = tuneMilliseconds();
    const auto elapsedSeconds = [&] {
        return static_cast<double>((tuneMilliseconds() - lastProgress) / 1000);
    };
    const auto maxSeconds = [&] {
        const VbResult<double> limit =
            CDbl(preference("MaxSecondsToWaitForNextProfileMass", false));
        if (!limit)
            throw limit.error();
        return limit.value();
    };
    double limit = maxSeconds();
    while (numMasses < numExpectedMasses && elapsedSeconds() < limit) {
        Variant massesOut;
        Variant intensitiesOut;
        vbCheck(control->GetNextTuneProfile(&massesOut, &intensitiesOut));
        const std::vector<double> masses = quadDoubles(massesOut);
        if (masses.empty())
            throw VbError(-1, "TuneProfile.Error: No profile masses returned!");
        const std::vector<double> intensities = quadDoubles(intensitiesOut);
        if (intensities.size() != masses.size())
            throw VbError(9, "Subscript out of range");
        const int32_t n = static_cast<int32_t>(masses.size());
        if (numMasses < n) {
            lastProgress = tuneMilliseconds();
            trace.TR_PRINT(std::to_string(n) + " profile points received");
        }
        numMasses = n;
        if (n >= 2) {
            profileMasses.assign(masses.begin(), masses.end());
            profileIntensities.clear();
            for (double intensity : intensities) {
                const VbResult<int32_t> rounded = CLng(intensity);
                if (!rounded)
                    throw rounded.error();
                profileIntensities.push_back(rounded.value());
            }
            stepActual = static_cast<double>(profileMasses[1]) - profileMasses[0];
            if (!display_)
                throw VbError(91, "Object variable or With block variable not set");
            vbCheck(display_->DisplayProfileSpectrum(massIndex, profileMasses, profileIntensities,
                                                     stepActual));
            tunePumpMessageQueue();
        }
        limit = maxSeconds();
        trace.TR_PRINT("[numMasses, numExpectedMasses, Elapsed Seconds, MaxSeconds] = [" +
                       std::to_string(numMasses) + ", " + std::to_string(numExpectedMasses) + ", " +
                       quadNumberText(elapsedSeconds()) + ", " + quadNumberText(limit) + "]");
        if (numMasses < numExpectedMasses)
            tunePumpingPause(kProfilePollMs);
    }
    if (numMasses < numExpectedMasses) {
        if (numExpectedMasses == numMasses + 1) {
            writeQuadTuneLogLine(
                "Didn't get last mass in profile; timed out waiting for it.  Moving on...");
        } else {
            writeQuadTuneLogLine("Timed out waiting for next mass in profile.");
            throw VbError(99, "Timed out waiting for next mass in profile.",
                          "Quad Autotune Profile");
        }
    }
    if (QuadTuneAbortRequested) {
        trace.TR_PRINT("Profile done but Aborted");
        throw VbError(1, "TuneProfile.Error: User Aborted!");
    }
    trace.TR_PRINT("Profile done");
    trace.TR_PRINT("Idx, Mass, Abund/Intensity");
    for (size_t i = 0; i < profileMasses.size(); ++i)
        trace.TR_PRINT("Mass[" + std::to_string(i) + "], " + quadSingleText(profileMasses[i]) +
                       ", " + std::to_string(profileIntensities[i]));

    std::string dump =
        "Number Masses = " + std::to_string(numMasses) + kQuadLineBreak + "Abundances: ";
    for (int32_t intensity : profileIntensities)
        dump += ", " + std::to_string(intensity);
    dump += kQuadLineBreak;
    dump += "Masses: ";
    for (float mass : profileMasses)
        dump += ", " + quadSingleText(mass);
    dump += kQuadLineBreak;
    WriteLineToQuadTuneLogFile(dump);

    if (findPeaks)
        return FindBasePeakAnnotations(profileMasses, profileIntensities, stepActual);
    return {};
}

void QuadTune::InitProfileDisplays(const ProfileParams& params) {
    const std::vector<float> arrMass = {static_cast<float>(quadRound(params.mz1, 1)),
                                        static_cast<float>(quadRound(params.mz2, 1))};
    const std::vector<float> arrWindow = {params.window, params.window};
    if (!display_)
        throw VbError(91, "Object variable or With block variable not set");
    vbCheck(display_->SetSpecDisplay(MULTI_DISP, false, 2, arrMass, arrWindow));
    for (int16_t plot = 0; plot < 2; ++plot)
        vbCheck(display_->InitProfileSpectrumDisplay(plot, kProfileDeviceIds[plot],
                                                     kProfileStreamId, params.polarity,
                                                     arrMass[static_cast<size_t>(plot)], nullptr));
    tunePumpMessageQueue();
}

void QuadTune::DoProfileScans(const ProfileParams& params) {
    TraceObj trace;
    trace.TR_ENTRY(1, "DoProfileScans");
    int32_t index = -1;
    double saved = 0.0;
    bool swapped = false;
    const auto restore = [&] {
        if (!swapped)
            return;
        try {
            writeScalar(index, saved);
        } catch (const VbError& error) {
            trace.TR_PRINT("Restoring the transients failed: " + error.description());
        }
    };
    try {
        index = transientsSetpoint();
        saved = readScalar(index);
        swapped = true;
        writeScalar(index, params.transients);
        if (!host_.WaitForReady())
            throw VbError(-1, "Instrument never came ready", "DoProfileScans");
        QuadTuneAbortRequested = false;
        InitProfileDisplays(params);
        TuneProfile(0, params, false);
        if (QuadTuneAbortRequested) {
            trace.TR_PRINT("Profile aborted after first mass");
            restore();
            return;
        }
        TuneProfile(1, params, false);
        restore();
    } catch (const VbError& error) {
        trace.TR_PRINT("Profile ERROR!: " + error.description());
        restore();
    }
}

bool QuadTune::bHitMinOrMaxOfThisSetpoint(int32_t setpointIndex, double& value) {
    double minimum = 0.0;
    double maximum = 0.0;
    try {
        const ComPtr<IQvlMSSetpoints> sp = setpoints();
        vbCheck(sp->SetpointMin(setpointIndex, &minimum));
        vbCheck(sp->SetpointMax(setpointIndex, &maximum));
    } catch (const VbError&) {
        TraceObj trace;
        trace.TR_ENTRY(1, "bHitMinOrMaxOfThisSetpoint");
        trace.TR_PRINT("WARNING! Parameter (" + std::to_string(setpointIndex) +
                       ") : Setpoint not found!");
        return false;
    }
    if (value < minimum) {
        value = minimum;
        return true;
    }
    if (value > maximum) {
        value = maximum;
        return true;
    }
    return false;
}

void QuadTune::ReadQuadDACSetpoints(int32_t peakWidthIndex, QuadCalResult& result) {
    const auto element = [&](int32_t index) {
        const std::vector<double> values = readArray(index);
        if (peakWidthIndex < 0 || static_cast<size_t>(peakWidthIndex) >= values.size())
            throw VbError(9, "Subscript out of range");
        const VbResult<int16_t> rounded = CInt(values[static_cast<size_t>(peakWidthIndex)]);
        if (!rounded)
            throw rounded.error();
        return rounded.value();
    };
    result.WidthGain = element(SetpointIndexes::eWidthGain);
    result.WidthOffset = element(SetpointIndexes::eWidthOffset);
    result.MassGain = element(SetpointIndexes::eMassGain);
    result.MassOffset = element(SetpointIndexes::eMassOffset);
}
