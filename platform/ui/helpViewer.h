// The help viewer a window embeds: it keeps the help file (dispatch id 1, a
// string) and the topic (id 2, a 32-bit integer) the window sets late-bound
// and answers them when asked; F1 (showHelp) hands both to the help service
// (helpService.h), which shows the page. The help file's path comes from the
// system information (kSystemInfoHelpFile, QTOF_HELP_FILE); no help content
// is shipped.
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
    // F1: the file and topic to the help service; false when no page was shown.
    bool showHelp() const;
};
