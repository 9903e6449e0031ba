// CTraceScope: the trace of one call. Made on entry with the method's level
// (1 to 9) and its "Class::Method" name, it traces the entry; TracePrint adds
// lines (printf formats, C locale, cut to 4,096 characters with a warning on
// the debugger output); its destruction traces the exit, also when an
// exception leaves the method. It traces under the trace object of the
// module whose code made it: each deliverable defines its own object and its
// target names it in TRACE_MODULE_OBJECT (g_TraceModule, the driver's, when
// unset), so that two deliverables linked into one program keep tracing under
// their own modules.
// Tracing never fails the caller: a failing trace call is written to the
// debugger output and otherwise ignored. One scope belongs to one thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "CTraceModule.h"

#ifndef TRACE_MODULE_OBJECT
#define TRACE_MODULE_OBJECT g_TraceModule
#endif
extern const CTraceModule TRACE_MODULE_OBJECT;

inline constexpr size_t kTraceBufferChars = 4096; // the terminator included

// How traces print an object's address: its low 32 bits, as "0x%x".
inline unsigned addressWord(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

class CTraceScope {
  public:
    // The default module is taken where the scope is made, in the caller's
    // module. The name is kept, not copied: it must outlive the scope (every
    // caller names its scope with a literal).
    CTraceScope(int32_t level, const char* name, const CTraceModule& module = TRACE_MODULE_OBJECT);
    ~CTraceScope();
    CTraceScope(const CTraceScope&) = delete;
    CTraceScope& operator=(const CTraceScope&) = delete;

    void TracePrint(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int32_t level() const { return level_; }
    const char* name() const { return name_; }

  private:
    void print(const char* format, va_list args);

    const CTraceModule& module_;
    int32_t level_;
    const char* name_;
};
