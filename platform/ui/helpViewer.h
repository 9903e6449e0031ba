// The help viewer a window embeds: it keeps the help file (dispatch id 1, a
// string) and the topic (id 2, a 32-bit integer) the window sets late-bound
// and answers them when asked. No window is shown, since no help content is
// shipped; the help file's path comes from the system information
// (kSystemInfoHelpFile, QTOF_HELP_FILE).
#pragma once

#include <cstdint>
#include <string>

#include "comVariant.h"

inline constexpr int32_t kHelpViewerDispidFile = 1;
inline constexpr int32_t kHelpViewerDispidTopic = 2;

struct HelpViewer {
    std::string helpFile;
    int32_t helpTopic = 0;
    // Either id with a value that converts; any other id, or a value that
    // does not convert, raises the error (438, or the conversion's).
    void setProperty(int32_t dispid, const Variant& value);
    Variant property(int32_t dispid) const;
};
