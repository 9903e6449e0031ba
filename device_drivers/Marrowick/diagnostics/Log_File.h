// Log_File: the driver's plain log file (the configuration's TraceFile), one
// per module. Open appends to the file (closing one already open); a failed
// open leaves no log file, and every print is then dropped. Each print writes
// its text and a line end and flushes, under the log's lock, so lines from
// the worker, the receive thread and client threads never mix. Closed when
// the module unloads.
#pragma once

class Log_File {
  public:
    static void Open(const char* path);
    // A printf format in the C locale.
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The text as it is (not a format), cut to 511 characters.
    static void PrintText(const char* text);
    static void Close();
    static bool IsOpen();
};

inline constexpr unsigned kLogTextChars = 511;
