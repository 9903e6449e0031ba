// The peak location window width of the Ramp sub-tab (txtMassOrTime, its
// unit by optPercentT: "%time" of the flight time or an "m/z" window): the
// check the box's Validate and the manual ramp's start run before the width
// goes into a ramp request.
#include "colours.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;

namespace {

constexpr double kPeakWindowLeast = 0.1;
constexpr double kPeakWindowMostPercentTime = 30.0;
constexpr double kPeakWindowMostMz = 300.0;

} // namespace

void zida_tunecntrl::connectPeakWindowHandlers() {
    if (TextBox* box = form.findAs<TextBox>("txtMassOrTime"))
        box->Validate.connect([this](bool& cancel) { txtMassOrTime_Validate(cancel); });
}

void zida_tunecntrl::txtMassOrTime_Validate(bool& Cancel) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtMassOrTime_Validate");
    try {
        if (skipSetpointValidation()) {
            Cancel = false;
            return;
        }
        TextBox& box = form.get<TextBox>("txtMassOrTime");
        const std::string& text = box.text();
        const double most = form.getOptionGroup("optPercentT").option(0).value()
                                ? kPeakWindowMostPercentTime
                                : kPeakWindowMostMz;
        bool valid = !text.empty() && IsNumeric(text);
        if (valid) {
            const double width = must(CDbl(text));
            valid = width >= kPeakWindowLeast && width <= most;
        }
        box.setBackColor(valid ? kColorWindow : kColorInvalid);
        Cancel = !valid;
    } catch (const VbError& error) {
        const std::string line = "error[" + std::to_string(error.number()) +
                                 "] in txtMassOrTime_Validate(): " + error.description();
        if (m_TuneLibFunctions)
            m_TuneLibFunctions->WriteLineToTuneErrorLogFile(Bstr(line));
        showPrompt(line, GetTuneUIMsgBoxTitle(), PromptButtons::Ok, PromptIcon::Warning);
        Cancel = true;
    }
}
