// The tracing modules every deliverable of the tuning side compiles in: the
// module `trace` (TR_INIT, the trace object and flag, the call stack) and the
// class TraceObj through which each procedure traces its entry, its messages
// and (when the TraceObj goes out of scope, by any path) its exit. The state
// is per thread and per deliverable: this library is linked statically with
// hidden symbols into each shared library and program, so every one keeps its
// own trace object, module name and call stack. No locks (thread-local state).
//
// A procedure reads:
//   TraceObj trace;
//   trace.TR_ENTRY(9, "clsXMLReaderWriter.OpenXMLFile");
//   trace.TR_PRINT("Seeking Node[" + path + "]");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comVariant.h"

// Creates the trace component "brolutils.trace.1" once per thread, names the
// module and reads its trace flag. Later calls do nothing once the component
// exists; after a failed creation the next call tries again. Never fails.
void TR_INIT(const std::string& moduleName);

class TraceObj {
  public:
    TraceObj() = default;
    ~TraceObj(); // traces the exit of every entry made through this object
    TraceObj(const TraceObj&) = delete;
    TraceObj& operator=(const TraceObj&) = delete;

    // Pushes level and name onto the call stack and traces the entry.
    void TR_ENTRY(int32_t level, const std::string& procedure);
    // One line for the innermost active procedure (of this thread and
    // deliverable, whichever TraceObj is used), the text trimmed at both ends.
    void TR_PRINT(const std::string& text) const;

  private:
    void TR_EXIT();
    int entries_ = 0;
};

// For tests: the call stack from the front (level, name of the innermost
// procedure first, the sentinel 0 items last) and whether tracing is on.
std::vector<Variant> traceCallStack();
bool traceFlag();
