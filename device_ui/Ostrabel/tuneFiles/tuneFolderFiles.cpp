// The tune library's files of the tune folder (see tuneFolderFiles.h).
#include "tuneFiles/tuneFolderFiles.h"

#include "trace.h"

std::string tuneFolderFile(std::string_view name) {
    return tuneFolder().valueOr("") + std::string(name);
}

void openTuneFolderFile(std::optional<TuneXmlDocument>& document, const std::string& procedure,
                        std::string_view name, const TuneXmlTexts& texts) {
    TraceObj trace;
    trace.TR_ENTRY(9, procedure);
    document.emplace();
    if (std::optional<VbError> failed = document->load(
            tuneFolderFile(name), texts, [&](const std::string& t) { trace.TR_PRINT(t); }))
        throw *failed;
}

std::string tuneXmlErrorText(const char* member, const VbError& e) {
    return std::string(member) + ": error[" + std::to_string(e.number()) + ", " + e.description();
}
