// What the two files of the time-segment and experiment tables share
// (segmentTables.cpp, segmentEditing.cpp): the experiment table's one column
// and the OK-only message box of their checks.
#pragma once

#include <string>

#include "prompt.h"

inline constexpr const char* kExptColumn = "Expt";

inline void showMessage(const std::string& text) {
    showPrompt(text, "", PromptButtons::Ok);
}
