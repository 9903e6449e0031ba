// CTraceScope: the trace of one call. Made on entry with the method's level
// (1 to 9) and its "Class::Method" name, it traces the entry; TracePrint adds
// lines (printf formats, C locale, cut to 4,096 characters with a warning on
// the debugger output); its destruction traces the exit, also when an
// exception leaves the method. It traces under the module's g_TraceModule.
// Tracing never fails the caller: a failing trace call is written to the
// debugger output and otherwise ignored. One scope belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kTraceBufferChars = 4096; // the terminator included

class CTraceScope {
  public:
    CTraceScope(int32_t level, const char* name);
    ~CTraceScope();
    CTraceScope(const CTraceScope&) = delete;
    CTraceScope& operator=(const CTraceScope&) = delete;

    void TracePrint(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int32_t level() const { return level_; }
    const std::string& name() const { return name_; }

  private:
    int32_t level_;
    std::string name_;
};
