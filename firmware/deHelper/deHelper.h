// The decision engine as a child process: its launch, the revision text read
// out of its program file, and the task "DEHelper" that relays the engine's
// standard output byte by byte to a console connection and raises internal
// fault 17 when that output ends. g_DEpid and g_DEstdout are single words,
// each written by one task at a time; g_DEsocket is changed by the console
// and the relay under a lock of their own.
#pragma once

#include <sys/types.h>

inline constexpr int kDERevisionChars = 39;
inline constexpr int kDERevisionDevice = 2;     // entry of the revision table
inline constexpr int kFaultDecisionEngine = 17; // "DDE engine not responding", recoverable
inline constexpr const char* kDEProgramName = "Sabrelle";
inline constexpr const char* kDEArgument = "0";

extern int g_DEpid;    // running engine, 0 when none
extern int g_DEstdout; // read end of its output pipe, 0 when none
extern int g_DEsocket; // console connection receiving its output, 0 when none

// Hands a console connection to the engine's output: it replaces (and
// closes) the one that had it, so that one connection at most is held.
void handToEngineOutput(int socket);

void launchDecisionEngine();
void killDecisionEngine();
// Copies the revision text behind the what-marker of the program file into
// buffer (at least kDERevisionChars + 1 bytes); 1 when found, else 0.
int getDERevision(char* buffer);
