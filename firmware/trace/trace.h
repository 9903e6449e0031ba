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

// Tracked memory.
void* bMalloc(size_t bytes);
void bFree(void* block);
void memTrace();
void memTraceBlockUsage();
extern int g_memTraceEnabled;
// The level that the board-log polling returns to once the log is drained.
extern int g_traceLevel;
int memTraceBlocksUsed();
