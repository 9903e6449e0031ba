// The tune library's two files of the tune folder: their paths and the load
// into an instance's fresh cached document under the loading procedure's
// trace entry (three attempts, then -904 with the file's own texts).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tuneFiles.h"

// The tune folder followed by the name; a tune folder that cannot be had
// leaves a path that fails to load.
std::string tuneFolderFile(std::string_view name);

void openTuneFolderFile(std::optional<TuneXmlDocument>& document, const std::string& procedure,
                        std::string_view name, const TuneXmlTexts& texts);

// The source of the errors the two files' readers raise.
inline constexpr const char* kTuneXmlReaderSource = "AutotuneParameterXMLConfigFileReader";

// The start of a reader member's trace line for a failed lookup or write:
// "member: error[number, description" (the caller closes the bracket).
std::string tuneXmlErrorText(const char* member, const VbError& e);
