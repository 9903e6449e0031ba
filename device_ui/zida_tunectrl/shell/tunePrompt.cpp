// The tune control's error prompt, OK to ignore the error being handled and
// go on, Cancel to raise it again, and the report of handlers that do not
// prompt.
#include "zida_tunecntrl.h"

#include "prompt.h"
#include "trace.h"

namespace {
constexpr const char* kLineBreak = "\r\n";
} // namespace

bool zida_tunecntrl::UserWantsToIgnoreError() {
    return UserWantsToIgnoreError_NotDuringInit(true);
}

bool zida_tunecntrl::UserWantsToIgnoreError_NotDuringInit(bool bDuringInit) {
    TraceObj trace;
    trace.TR_ENTRY(1, "UserWantsToIgnoreError_NotDuringInit");
    const VbError error = m_Err.value_or(VbError());
    const std::string type = instrumentType();
    const std::string number = std::to_string(error.number());
    trace.TR_PRINT(type +
                   (bDuringInit ? " Tune Control Initialization Error[" : " Tune Control Error[") +
                   number + "] - " + error.description());
    trace.TR_PRINT("Beep");
    std::string text;
    if (bDuringInit)
        text = std::string("WARNING! Error during Tune Control initialization!") + kLineBreak +
               kLineBreak;
    text += "Error Info: Number[" + number + "], Source[" + error.source() + "], Description[" +
            error.description() + "]" + kLineBreak + kLineBreak +
            "Click OK to ignore error and continue: Cancel to show error.";
    const PromptAnswer answer = showPrompt(text, type + " Tune UI Error", PromptButtons::OkCancel);
    m_Err.reset();
    if (answer == PromptAnswer::Ok)
        return true;
    // Cancel, or the box closed: the same error to the caller's caller.
    throw reraisePending(error);
}

void zida_tunecntrl::handlePendingAsPrompt(const VbError& error, bool duringInit) {
    m_Err = error;
    if (duringInit)
        UserWantsToIgnoreError();
    else
        UserWantsToIgnoreError_NotDuringInit(false);
}

void zida_tunecntrl::reportHandlerError(const std::string& procedure, const VbError& error) {
    const std::string line = "error[" + std::to_string(error.number()) + "] in " + procedure +
                             "(): " + error.description();
    if (m_TuneLibFunctions)
        m_TuneLibFunctions->WriteLineToTuneErrorLogFile(Bstr(line));
    showPrompt(line, GetTuneUIMsgBoxTitle(), PromptButtons::Ok, PromptIcon::Warning);
}
