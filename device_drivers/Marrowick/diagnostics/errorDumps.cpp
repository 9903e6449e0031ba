// Error dumps (see errorDumps.h).
#include "diagnostics/errorDumps.h"

#include <string>

#include "CTraceScope.h"
#include "cLocale.h"
#include "debugOutput.h"
#include "lastError.h"

namespace {

const char* orNull(const Bstr& text) {
    return text.empty() ? "null" : text.c_str();
}

} // namespace

void Dump_Com_Error(const ComError& error) {
    CTraceScope scope(1, "Dump_Com_Error");
    std::string text = " - Oops - hit an error!\n";
    text +=
        cFormat("Code = 0x%lx\n", static_cast<unsigned long>(static_cast<uint32_t>(error.Error())));
    text += cFormat("Code meaning = %s\n", error.ErrorMessage().c_str());
    text += cFormat("Source = %s\n", orNull(error.Source()));
    text += cFormat("Description = %s\n", orNull(error.Description()));
    OutputDebugString(text);
    scope.TracePrint("ERROR: %s", text.c_str());
}

void Dump_Unknown_Error() {
    CTraceScope scope(1, "Dump_Unknown_Error");
    const std::string text = win32ErrorText(GetLastError());
    OutputDebugString("InstrumentManager - " + text + "\n");
    scope.TracePrint("ERROR: %s", text.c_str());
}
