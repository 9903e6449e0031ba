// The common frame of the control's procedures: a trace entry with the
// procedure's name, and an error traced as the instrument type followed by
// "UI Error - ", the description, a TAB and the number, then raised again.
#pragma once

#include "methodAccess/capabilities.h"
#include "shell/UserControl1.h"
#include "shell/editorErrors.h"
#include "trace.h"

template <class Body>
auto UserControl1::procedure(const char* name, Body body) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, name);
    try {
        return body(trace);
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(typeString(), error));
        throw;
    }
}

inline std::string trueFalse(bool value) {
    return value ? "True" : "False";
}
