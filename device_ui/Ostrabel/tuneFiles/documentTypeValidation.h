// Validation of an XML file against the document type it declares, by
// libxml2's validating parser: the document type's file is read from the
// local file system relative to the file (never from the network), and the
// first error found names its line. Used where a file's own declaration
// must hold (the mass-list files); the document itself is read elsewhere.
// Reentrant: libxml2's error handler is per thread.
#pragma once

#include <optional>
#include <string>

// Nothing when the file is well formed and satisfies its document type;
// otherwise the reason ("line 12: Element MassList content does not follow
// the DTD, ..."). A file without a document type fails ("no DTD found").
std::optional<std::string> documentTypeViolation(const std::string& path);
