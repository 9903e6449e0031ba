// What the scan and source pages share to reach the method: a parameter's
// driver index by its name through the slot tables, the value at the
// current time segment and experiment, the put there, the change marks, and
// the two frames of their routines (a routine traces its error in the
// common form and raises it again; an event handler traces it and shows
// "UI Error - " and the description). Runs on the editor's user-interface
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "colours.h"
#include "comVariant.h"
#include "controls.h"
#include "methodAccess/capabilities.h"
#include "prompt.h"
#include "shell/EditorThreadState.h"
#include "shell/editorErrors.h"
#include "trace.h"
#include "vbcompat.h"

namespace pages {

// The level of the pages' ordinary procedures.
inline constexpr int32_t kPageTraceLevel = 1;

// The driver index the slot table holds for the setpoint (or actual) of that
// name; a name without a slot is a programming fault (std::out_of_range).
int32_t setpointIndex(const EditorThreadState& state, const char* name);
int32_t actualIndex(const EditorThreadState& state, const char* name);

// The setpoint's value at the current time segment and experiment, by name
// or by driver index; a failing call raises its error.
Variant current(EditorThreadState& state, const char* name);
void put(EditorThreadState& state, const char* name, const Variant& value);
Variant currentAt(EditorThreadState& state, int32_t index);
void putAt(EditorThreadState& state, int32_t index, const Variant& value);
// The data-dependent value of the current time segment.
Variant currentDDE(EditorThreadState& state, const char* name);

// The driver's label and units of a setpoint, and of an actual.
std::string label(EditorThreadState& state, const char* name);
std::string units(EditorThreadState& state, const char* name);
std::string actualLabel(EditorThreadState& state, const char* name);
std::string actualUnits(EditorThreadState& state, const char* name);

void markChanged(EditorThreadState& state);

// Sets a flag for the lifetime of the scope and clears it on every way out.
class FlagScope {
  public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
};

// Paints a checked control: window background when valid, light red when not.
inline void paint(Control& control, bool valid) {
    control.setBackColor(valid ? kColorWindow : kColorInvalid);
}

// A check box's value from a setpoint's 0, 1 or 2; error 380 for any other.
inline CheckValue checkValueOf(int16_t value) {
    if (value < 0 || value > 2)
        throw VbError(380, "Invalid property value");
    return static_cast<CheckValue>(value);
}

// The text is a number (not empty, converts as a whole).
inline bool numericText(const std::string& text) {
    return !text.empty() && IsNumeric(text);
}

// A routine of a page: traces its entry; an error is traced as the
// instrument type, "UI Error - ", the description, a TAB and the number,
// and raised again.
template <class Body>
auto pageRoutine(EditorThreadState& state, const char* name, Body body) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, name);
    try {
        return body(trace);
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(state), error));
        throw;
    }
}

// An event handler: the same trace, then "UI Error - " and the description
// in an OK message box; nothing goes further.
template <class Body>
void pageHandler(EditorThreadState& state, const char* name, Body body) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, name);
    try {
        body(trace);
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(state), error));
        showPrompt("UI Error - " + error.description(), "", PromptButtons::Ok);
    }
}

// A key handler: raises the control's key event; an error is traced and
// shown as "Error in <name> - " and the description.
template <class Raise>
void keyHandler(const char* name, Raise raise) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, name);
    try {
        raise();
    } catch (const VbError& error) {
        const std::string prefix = std::string("Error in ") + name + " - ";
        trace.TR_PRINT(prefix + std::to_string(error.number()) + " - " + error.description());
        showPrompt(prefix + error.description(), "", PromptButtons::Ok);
    }
}

} // namespace pages
