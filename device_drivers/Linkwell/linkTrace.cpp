// The link's trace lines (see linkTrace.h).
#include "linkTrace.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "traceLibrary.h"

namespace {

constexpr int32_t kLinkTraceLevel = 5;
constexpr size_t kTraceLineChars = 500;

// The module id, taken from the trace library on first use.
int32_t linkTraceModule() {
    static const int32_t id = [] {
        const int32_t made = traceCreateModule();
        if (made != 0)
            traceNameModule(made, "Linkwell");
        return made;
    }();
    return id;
}

} // namespace

void traceMessage(const char* format, ...) {
    const int32_t module = linkTraceModule();
    if (module == 0 || !traceEnabled(module, kLinkTraceLevel))
        return;
    char line[kTraceLineChars + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    traceWrite(module, kLinkTraceLevel, "Linkwell", TraceEvent::Print, line);
}
