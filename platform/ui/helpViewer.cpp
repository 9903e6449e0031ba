// The embedded help viewer's two properties (see helpViewer.h).
#include "helpViewer.h"

#include "helpService.h"
#include "vbcompat.h"

namespace {
const VbError kNoSuchProperty(438, "Object doesn't support this property or method");
} // namespace

void HelpViewer::setProperty(int32_t dispid, const Variant& value) {
    switch (dispid) {
    case kHelpViewerDispidFile: {
        const VbResult<std::string> file = CStr(value);
        if (!file)
            throw file.error();
        helpFile = file.value();
        return;
    }
    case kHelpViewerDispidTopic: {
        const VbResult<int32_t> topic = CLng(value);
        if (!topic)
            throw topic.error();
        helpTopic = topic.value();
        return;
    }
    default:
        throw kNoSuchProperty;
    }
}

Variant HelpViewer::property(int32_t dispid) const {
    switch (dispid) {
    case kHelpViewerDispidFile:
        return Variant(Bstr(helpFile));
    case kHelpViewerDispidTopic:
        return Variant(helpTopic);
    default:
        throw kNoSuchProperty;
    }
}

bool HelpViewer::showHelp() const {
    return helpService().showHelp(helpFile, helpTopic);
}
