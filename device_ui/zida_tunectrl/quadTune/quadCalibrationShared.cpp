// What the quadrupole calibrations share (see QuadTune.h): the window rule
// of the next profiles, the correction constant, the missing-peak report,
// the tune transients taken over for a manual calibration and the starting
// record from the quadrupole tab's DAC boxes.
#include "QuadTune.h"

#include <cmath>

#include "controls.h"
#include "prompt.h"
#include "quadTuneSupport.h"
#include "trace.h"
#include "vbcompat.h"

float quadNextWindow(const QuadTuneParams& p, float deviation1, float width1, float deviation2,
                     float width2, float targetWidth, std::optional<float> keepAtLeast) {
    const auto whole = [&](float deviation, float width) {
        const float span = 2.0f * std::fabs(deviation) + static_cast<float>(p.WindowShrinkFactor) +
                           2.0f * (width - p.WindowShrinkOffset);
        return static_cast<float>(roundHalfEven(span));
    };
    const float w1 = whole(deviation1, width1);
    const float w2 = whole(deviation2, width2);
    float window = w1 > w2 ? w1 : w2;
    if (keepAtLeast && window < *keepAtLeast)
        window = *keepAtLeast;
    if (window > p.MaxWindow)
        window = p.MaxWindow;
    const float floor = 2.0f * targetWidth + 2.0f;
    if (floor > window)
        window = static_cast<float>(roundHalfEven(floor));
    if (window < p.MinWindow)
        window = p.MinWindow;
    return window;
}

std::string QuadTune::instrumentTypeString() const {
    Bstr type;
    vbCheck(globals().InstrumentTypeString(&type));
    return type.str();
}

double QuadTune::correctionConstant() {
    int32_t type = 0;
    vbCheck(tuneGlobals().QuadType(&type));
    return type == enumQuadType::MaxMass4k ? 2000.0 : 4000.0;
}

void QuadTune::reportMissingPeak(int32_t massIndex, float target, bool plainTarget,
                                 const std::string& operation) {
    TraceObj trace;
    trace.TR_ENTRY(9, "reportMissingPeak");
    const std::string which = massIndex == 0 ? "mz1 " : "mz2 ";
    const std::string shown = Format(static_cast<double>(target), "#.#");
    trace.TR_PRINT("ERROR: No peaks found for " + which +
                   (plainTarget ? quadSingleText(target) : shown));
    showPrompt("No peaks were found for " + which + shown + kQuadLineBreak +
                   "Check calibrant solution.",
               missingPeakTitle(operation), PromptButtons::Ok, PromptIcon::Warning);
}

std::string QuadTune::missingPeakTitle(const std::string& operation) const {
    std::string type;
    try {
        type = instrumentTypeString();
    } catch (const VbError&) {
        // Without the globals the title still names the calibration.
    }
    return type + " Quad Tune - " + operation;
}

void QuadTune::swapTransients(KeptTransients& kept, int32_t transients) {
    kept.index = transientsSetpoint();
    kept.value = readScalar(kept.index);
    kept.kept = true;
    writeScalar(kept.index, transients);
}

void QuadTune::restoreTransients(KeptTransients& kept) {
    if (!kept.kept)
        return;
    kept.kept = false;
    try {
        writeScalar(kept.index, kept.value);
    } catch (const VbError& error) {
        TraceObj trace;
        trace.TR_ENTRY(9, "restoreTransients");
        trace.TR_PRINT("Restoring the transients failed: " + error.description());
    }
}

// The width boxes hold whole counts; widthAsSingle reads them as the mass
// boxes are read (a single, then rounded), as the mass-axis calibration does.
QuadCalResult QuadTune::resultFromDacBoxes(bool widthAsSingle) {
    const auto box = [](TextBox* control) { return control ? control->text() : std::string(); };
    const auto counts = [](const std::string& text) {
        const VbResult<int16_t> value = CInt(text);
        if (!value)
            throw value.error();
        return value.value();
    };
    const auto viaSingle = [&](const std::string& text) {
        const VbResult<double> value = CDbl(text);
        if (!value)
            throw value.error();
        const VbResult<int16_t> rounded =
            CInt(static_cast<double>(static_cast<float>(value.value())));
        if (!rounded)
            throw rounded.error();
        return rounded.value();
    };
    QuadCalResult result;
    result.WidthGain =
        widthAsSingle ? viaSingle(box(controls_.widthGain)) : counts(box(controls_.widthGain));
    result.WidthOffset =
        widthAsSingle ? viaSingle(box(controls_.widthOffset)) : counts(box(controls_.widthOffset));
    result.MassGain = viaSingle(box(controls_.massGain));
    result.MassOffset = viaSingle(box(controls_.massOffset));
    return result;
}

void QuadTune::setBoxText(TextBox* box, const std::string& text) {
    if (box)
        box->setText(text);
}
