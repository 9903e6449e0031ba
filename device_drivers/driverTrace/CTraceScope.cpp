// The trace of one call (see CTraceScope.h).
#include "CTraceScope.h"

#include <algorithm>
#include <cstdarg>

#include "Olvenmark.h"
#include "cLocale.h"
#include "debugOutput.h"
#include "traceLibrary.h"
#include "utf16.h"

CTraceScope::CTraceScope(int32_t level, const char* name, const CTraceModule& module)
    : module_(module), level_(level), name_(name ? name : "") {
    if (!CTrace_Entry(module_.id(), level_, name_))
        OutputDebugString("CTrace_Entry failed\n");
}

CTraceScope::~CTraceScope() {
    if (!CTrace_Exit(module_.id(), level_, name_))
        OutputDebugString("CTrace_Exit failed\n");
}

void CTraceScope::TracePrint(const char* format, ...) {
    // A text the filter drops is not even formatted.
    if (!format || !*format || !traceEnabled(module_.id(), level_))
        return;
    va_list args;
    va_start(args, format);
    print(format, args);
    va_end(args);
}

// Apart from TracePrint (and never within it), so that only a text that is
// written has the buffer's frame: the sanitizers' stack checks pay for its
// size at every call.
[[gnu::noinline]] void CTraceScope::print(const char* format, va_list args) {
    char buffer[kTraceBufferChars];
    const int needed = cFormatInto(buffer, sizeof buffer, format, args);
    if (needed < 0)
        return;
    std::string_view text(buffer, std::min(static_cast<size_t>(needed), sizeof buffer - 1));
    if (static_cast<size_t>(needed) >= sizeof buffer) {
        OutputDebugString("WARNING: string passed to trace is larger than the trace buffer, the "
                          "string is truncated\n");
        text = utf8Prefix(text, sizeof buffer - 1); // never half a character
    }
    const std::string line(text);
    if (!CTrace_TracePrint(module_.id(), level_, name_, line.c_str()))
        OutputDebugString("CTrace_TracePrint failed\n");
}
