// The link's trace: printf-style lines (at most 500 characters) under the
// trace module "Linkwell" of the platform trace, which writes them only when
// its filter names the module (QTOF_TRACE=Linkwell). Thread-safe.
#pragma once

void traceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
