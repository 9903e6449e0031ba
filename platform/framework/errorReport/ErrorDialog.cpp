// The error dialog component (see ErrorDialog.h).
#include "ErrorDialog.h"

#include <string>

#include "traceLibrary.h"

namespace {

int32_t errorDialogModule() {
    static const int32_t module = [] {
        const int32_t id = traceCreateModule();
        traceNameModule(id, "ErrorDialog");
        return id;
    }();
    return module;
}

} // namespace

HRESULT CErrorDialog::ReportError(int32_t category, const Bstr& message, int32_t severity,
                                  int32_t code, int32_t context, const Bstr& origin) {
    traceWrite(errorDialogModule(), 1, "ReportError", TraceEvent::Print,
               "[" + std::to_string(category) + ", " + std::to_string(severity) + ", " +
                   std::to_string(code) + ", " + std::to_string(context) + ", " + origin.str() +
                   "] " + message.str());
    return S_OK;
}
