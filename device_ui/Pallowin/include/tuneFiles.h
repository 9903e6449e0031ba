// The tune folder and the XML files in it, as every library of the tuning side
// uses them.
// - The tune folder comes from the framework's system information (created
//   by class, item 39), in the system's form, ending with a separator; a path
//   below it is built by appending ("\Logfiles\" + name) and made a path of
//   this machine by tunePath (backslashes to slashes, doubled separators one).
// - TuneXmlDocument is a cached XML document of such a file: loads with three
//   attempts 200 ms apart, saves that write a temporary file beside the
//   original and rename it over it (the original's permission bits kept), and
//   the advisory lock file under which a reload-change-save runs, so that
//   writers in several processes never lose each other's changes and readers
//   never load half a file. Traces go through the caller's print function, so
//   that they carry the calling deliverable's procedure. Not synchronised: one
//   document is used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vbcompat.h"
#include "xmlDocument.h"

using TracePrint = std::function<void(const std::string&)>;

// The tune folder, or the failure of the system information as an error.
VbResult<std::string> tuneFolder();
// A path in the system's form made a path of this machine.
std::string tunePath(std::string_view systemPath);

// The texts of one file's load failure: after the third attempt the trace
// `failedTrace` + path + "; parseError[" + code + "]" and the error -904 of
// `source` with `failedDescription` + path + "; parseError[" + code + "]".
struct TuneXmlTexts {
    std::string failedTrace;
    std::string source;
    std::string failedDescription;
};

inline constexpr int32_t kTuneXmlLoadFailed = -904;
inline constexpr int32_t kTuneXmlNoNode = -905;
inline constexpr int32_t kTuneXmlBadGroup = -906;
inline constexpr uint32_t kTuneXmlRetryPauseMs = 200;
inline constexpr int kTuneXmlAttempts = 3;

class TuneXmlDocument {
  public:
    // Loads the file into a fresh document (empty after a failure): up to
    // three attempts, the trace "XML load failed; parseError[code]" and a
    // pause after each of the first two failures; the -904 error after the third.
    std::optional<VbError> load(const std::string& path, const TuneXmlTexts& texts,
                                const TracePrint& print);
    // Up to three saves; after each failed one but the last the trace "XML
    // load failed; parseError[code]" and a pause (after the last one too when
    // pauseAfterLast). The last save's error when all three fail.
    std::optional<VbError> saveWithRetries(const std::string& path, const TracePrint& print,
                                           bool pauseAfterLast) const;

    // The first node of the path (from the root of the document, or from `from`).
    pugi::xml_node selectFirst(std::string_view xpath) const;
    pugi::xml_node selectFirst(pugi::xml_node from, std::string_view xpath) const;

    // The code of the last load: 0 after a success.
    int32_t parseErrorCode() const { return parseError_; }

  private:
    // One save by temporary file and rename; the save's own error on failure.
    std::optional<VbError> saveOnce(const std::string& path) const;

    XmlDocument document_;
    int32_t parseError_ = 0;
};

// The concatenated text of an element and its descendants.
std::string xmlNodeText(pugi::xml_node node);
// Replaces the element's content by one text (none for an empty text).
void xmlSetNodeText(pugi::xml_node node, std::string_view text);

// True when the file exists and is read-only (no write permission for its
// owner); clears that bit and keeps the others. An error when the attributes
// cannot be read or written.
VbResult<bool> clearReadOnly(const std::string& path);

// An exclusive advisory lock on the lock file beside `path` (".NAME.lock"),
// held while the object lives; without a lock when the file cannot be made.
class TuneXmlWriteLock {
  public:
    explicit TuneXmlWriteLock(const std::string& path);
    ~TuneXmlWriteLock();
    TuneXmlWriteLock(const TuneXmlWriteLock&) = delete;
    TuneXmlWriteLock& operator=(const TuneXmlWriteLock&) = delete;

  private:
    int fd_ = -1;
};
