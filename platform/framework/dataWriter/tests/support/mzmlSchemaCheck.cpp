// Schema validation of mzML files through libxml2 (mzmlSchemaCheck.h).
#include "mzmlSchemaCheck.h"

#include <libxml/xmlschemas.h>

#include <mutex>

namespace {

constexpr int kMostErrors = 20;

struct Complaints {
    std::string text;
    int count = 0;
};

void collect(void* context, const xmlError* error) {
    auto* complaints = static_cast<Complaints*>(context);
    if (!error || ++complaints->count > kMostErrors)
        return;
    std::string message = error->message ? error->message : "(no message)";
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    complaints->text += std::to_string(error->line) + ": " + message + "\n";
}

// The parsed schema, read once; libxml2's validation contexts may share it.
xmlSchemaPtr schema(std::string* failure) {
    static std::once_flag once;
    static xmlSchemaPtr parsed = nullptr;
    std::call_once(once, [] {
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(QTOF_MZML_SCHEMA);
        if (parser) {
            parsed = xmlSchemaParse(parser);
            xmlSchemaFreeParserCtxt(parser);
        }
    });
    if (!parsed)
        *failure = std::string("the schema ") + QTOF_MZML_SCHEMA + " cannot be read\n";
    return parsed;
}

} // namespace

std::string mzmlSchemaErrors(const std::string& path) {
    std::string failure;
    xmlSchemaPtr parsed = schema(&failure);
    if (!parsed)
        return failure;
    xmlSchemaValidCtxtPtr validation = xmlSchemaNewValidCtxt(parsed);
    if (!validation)
        return "no validation context\n";
    Complaints complaints;
    xmlSchemaSetValidStructuredErrors(
        validation,
        [](void* context, xmlErrorPtr error) { collect(context, error); }, &complaints);
    const int result = xmlSchemaValidateFile(validation, path.c_str(), 0);
    xmlSchemaFreeValidCtxt(validation);
    if (result != 0 && complaints.text.empty())
        complaints.text = path + " cannot be validated (libxml2 result " +
                          std::to_string(result) + ")\n";
    if (complaints.count > kMostErrors)
        complaints.text += "... " + std::to_string(complaints.count - kMostErrors) + " more\n";
    return complaints.text;
}
