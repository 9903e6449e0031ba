// Tracing and tracked memory. debugTrace writes one line to standard output
// and into a ring of the last 50,000 lines; bMalloc and bFree are the server's
// only allocator and can keep a table of live blocks with their call stacks.
// traceSem makes each line atomic; g_memSem guards the block table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kTraceRingLines = 50'000;
inline constexpr int kTraceLineChars = 100; // 99 characters and a terminator
inline constexpr int kTraceFormatChars = 10'000;

int initTrace();
void debugTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line's prefix "[%6.3f]: " of the run time in seconds, as printf writes it,
// into `out`; its length. Made without printf's conversion of the float, a
// good part of a line's cost.
int traceTimePrefix(char* out, size_t room, float seconds);
void setTraceLevel(int level);
int getTraceLevel();
void printKBTrace();
void setTraceEcho(int on); // echoKBTracing

// The stored lines, oldest first (console and tests).
std::vector<std::string> traceRingLines();

// While a thread holds a TraceHold, its lines are formatted without a lock and
// go into the ring and to standard output together, in one write in place of
// one a line (to a log file a write costs microseconds, the first after a
// pause tens of them for the file's time stamp; the lock and the ring's cold
// memory a few more): when the last hold ends, when the holder calls
// writeHeldTraceLines (the main task does once a client has its answer), and
// before it waits on a semaphore or sleeps, so that no line waits longer than
// the work it belongs to; also when the thread ends or calls exit, and in
// velmondExit. Lines that other threads write meanwhile may come before them
// in the log and the ring (each line keeps its run time).
class TraceHold {
  public:
    TraceHold();
    ~TraceHold();
    TraceHold(const TraceHold&) = delete;
    TraceHold& operator=(const TraceHold&) = delete;
};
// Whether the calling thread holds lines back; those lines, written now
// (before it waits).
bool traceLinesHeld();
void writeHeldTraceLines();

// Tracked memory.
void* bMalloc(size_t bytes);
void bFree(void* block);
void memTrace();
void memTraceBlockUsage();
extern int g_memTraceEnabled;
// The level that the board-log polling returns to once the log is drained.
extern int g_traceLevel;
int memTraceBlocksUsed();
