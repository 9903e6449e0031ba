// The worker's trace: time-stamped lines on standard output (the firmware's
// copy of everything the engine says) and in BASE/DE/DE.log, the empty
// precursor file GP.dat, the isotope log Isotopes.dat, and the run-time clock
// they stamp with. Only the worker thread traces through here; the other
// threads print their own lines, unstamped (printLine).
#pragma once

#include <cstddef>
#include <cstdio>

inline constexpr int kTraceBufferChars = 1000;

// Seconds of the run-time clock at the current trace line.
extern float g_fTimeStamp;
// 100, 200 or 300 for command-line levels 0, 1 and 2.
extern int g_debugLevel;
// Off at level 0: no trace line and no timing file.
extern int g_printMode;

// The wall clock in seconds with microseconds; 0 (and an error line) on failure.
double linuxTime();
void resetRunTime();
float runTime();

// Traces "Debug-level adjusted to %d" (always, even at level 0), keeps
// 100 x (level + 1) and switches print mode on for levels 1 and 2.
void setDebugLevel(int level);
// True at debug level 2: the extra per-spectrum lines.
bool tracingSpectra();

// Opens (empties) the three files in `folder`; a file that cannot be opened
// is traced and left out. closeLogFiles closes whichever are open.
void openLogFiles(const char* folder);
void closeLogFiles();
FILE* precursorLog();
FILE* isotopeLog();

// A line on standard output, flushed, with no stamp and in no log file.
void printLine(const char* line);

// The stamp that begins a trace line, "[%-14.3f]:", into `into` (at least 32 bytes).
void formatTraceStamp(char* into, size_t size, float seconds);

// Writes the trace buffer as one line: "[%-14.3f]: " with the current time
// stamp, then the text, on standard output (flushed) and in DE.log.
void tracePrintf();
void tracePrintfIsotopes();
// Stamps the run time and formats into the trace buffer, then writes it.
void deTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void deTraceIsotopes(const char* format, ...) __attribute__((format(printf, 1, 2)));
