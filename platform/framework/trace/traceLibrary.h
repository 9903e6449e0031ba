// The trace library of the PC side. Modules register for an id and a name;
// every line carries a module, a level, a scope ("Class::Method" or a
// procedure name) and an event (entry, exit or a printed text). Two front ends
// sit on it: the driver's CTrace_* calls (Olvenmark.h) and the automation
// trace object "brolutils.trace.1" (BrolTrace.h).
//
// Filter (QTOF_TRACE, or configureTrace): empty or "off" traces nothing;
// "all" everything; "MODULE[:LEVEL],..." the named modules (ASCII case
// ignored), from LEVEL up (levels 0 to 9: 1 is the chattiest, 9 the life
// cycle; no LEVEL: every level); "all:LEVEL" every module from LEVEL up;
// "-MODULE" leaves that module out whatever the other items say ("all,-MSSPIMO":
// everything but the method object's records).
// Sink: standard error, or the file QTOF_TRACE_FILE (appended), or a sink a
// test installs (TraceCapture keeps lines in memory).
//
// Line: "HH:MM:SS.mmm TID MODULE LEVEL > scope" for an entry, "< scope" for
// an exit, "- scope: text" for a text; a text's inner line breaks continue
// the same record, indented. One mutex guards modules, filter and sink, and
// each record reaches its sink in one write, so records never mix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class TraceEvent { Entry, Exit, Print };

inline constexpr int32_t kMaxTraceModules = 4096;

// A new module id (1 and up), or 0 when the table is full.
int32_t traceCreateModule();
bool traceNameModule(int32_t moduleId, std::string_view name);
std::string traceModuleName(int32_t moduleId); // "?" for an id without a name

void configureTrace(std::string_view filter);
std::string traceFilter();
bool traceAnyOn();                                  // the filter lets anything through
bool traceModuleOn(int32_t moduleId);               // at some level
bool traceEnabled(int32_t moduleId, int32_t level); // this line would be written

// Writes the record when the filter lets it through.
void traceWrite(int32_t moduleId, int32_t level, std::string_view scope, TraceEvent event,
                std::string_view text = {});

class TraceSink {
  public:
    virtual ~TraceSink() = default;
    // One whole record, its line end included; called under the trace lock.
    virtual void write(std::string_view record) = 0;
};

// Replaces the sink (null: back to QTOF_TRACE_FILE or standard error); answers the previous one.
std::shared_ptr<TraceSink> setTraceSink(std::shared_ptr<TraceSink> sink);

// For tests: while it lives, records go to memory and the filter is `filter`;
// both are restored after.
class TraceCapture {
  public:
    explicit TraceCapture(std::string_view filter = "all");
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<std::string> records() const; // without their line ends
    // The records from the `first` on, and how many there are so far: a
    // reader of the newest records copies only those.
    std::vector<std::string> records(size_t first) const;
    size_t recordCount() const;
    // How many records from the `first` on contain `text`, searched in place:
    // a test that asks after every step copies nothing.
    size_t count(std::string_view text, size_t first = 0) const;
    std::string text() const; // every record, joined

  private:
    class Memory;
    std::shared_ptr<Memory> memory_;
    std::shared_ptr<TraceSink> previousSink_;
    std::string previousFilter_;
};
