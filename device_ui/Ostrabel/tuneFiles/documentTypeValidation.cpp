// Document-type validation through libxml2 (see documentTypeValidation.h).
#include "tuneFiles/documentTypeValidation.h"

#include <cctype>
#include <filesystem>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace {

// The file as a file URI, every byte outside the unreserved characters and
// "/" escaped: libxml2 resolves the document type's relative name against
// it (a bare path with a blank in it resolves to nothing).
std::string fileUri(const std::string& path) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    const std::string plain = failed ? path : absolute.string();
    static const char* const hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : plain) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
            continue;
        }
        uri += '%';
        uri += hex[c >> 4];
        uri += hex[c & 0xF];
    }
    return uri;
}

struct FirstError {
    std::string text;
};

// libxml2 reports every error here while the handler is installed (and
// prints nothing); warnings are not failures.
void keepFirstError(void* user, xmlErrorPtr error) {
    auto* first = static_cast<FirstError*>(user);
    if (!error || error->level < XML_ERR_ERROR || !first->text.empty())
        return;
    std::string message = error->message ? error->message : "unknown error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    first->text =
        error->line > 0 ? "line " + std::to_string(error->line) + ": " + message : message;
}

// Installs the collector for the calling thread and puts back what was there.
class ScopedErrorHandler {
  public:
    explicit ScopedErrorHandler(FirstError* first)
        : previous_(xmlStructuredError), previousContext_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(first, keepFirstError);
    }
    ~ScopedErrorHandler() { xmlSetStructuredErrorFunc(previousContext_, previous_); }
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

  private:
    xmlStructuredErrorFunc previous_;
    void* previousContext_;
};

} // namespace

std::optional<std::string> documentTypeViolation(const std::string& path) {
    FirstError first;
    const ScopedErrorHandler handler(&first);
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        return std::string("out of memory");
    // Entities stay references (no substitution); the document type comes
    // from a local file only.
    xmlDocPtr document = xmlCtxtReadFile(context, fileUri(path).c_str(), nullptr,
                                         XML_PARSE_DTDLOAD | XML_PARSE_DTDVALID | XML_PARSE_NONET);
    const bool valid = document && context->wellFormed && context->valid;
    if (document)
        xmlFreeDoc(document);
    xmlFreeParserCtxt(context);
    if (valid)
        return std::nullopt;
    if (first.text.empty())
        first.text = "the document does not satisfy its document type";
    return first.text;
}
