// Trace lines: level test, continuation rule, run-time prefix, echo to
// standard output (kept back under a TraceHold) and the ring of 50,000 lines.
// traceSem serialises a line's formatting, output and storing; the level is
// read without it.
#include "trace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdio_ext.h>
#include <string>
#include <unistd.h>

#include "osMap.h"

int g_traceLevel = 1;

namespace {

std::atomic<int> traceLevel{2};
int echoKBTracing = 1;
std::atomic<int> ignoredLastTrace{0};
SEM_ID traceSem = -1;
char* ring = nullptr; // kTraceRingLines lines of kTraceLineChars
int traceTotal = 0;
int traceStart = 0;
char lineBuffer[kTraceFormatChars];
// The calling thread's holds and the lines they keep back; past
// kHeldTraceChars the lines go at once. What a thread still holds when it
// ends, or when it calls exit, is written then.
constexpr size_t kHeldTraceChars = 16'384;
void writeLines(const char* text);
struct HeldLines {
    std::string text;
    HeldLines() = default;
    HeldLines(const HeldLines&) = delete;
    HeldLines& operator=(const HeldLines&) = delete;
    ~HeldLines() {
        if (!text.empty())
            writeLines(text.c_str());
    }
};
thread_local int t_holds = 0;
thread_local HeldLines t_held;

char* ringLine(int index) {
    return ring + static_cast<size_t>(index) * kTraceLineChars;
}

void storeLine(const char* line) {
    int slot;
    if (traceTotal < kTraceRingLines) {
        slot = traceTotal++;
    } else {
        slot = traceStart;
        traceStart = (traceStart + 1) % kTraceRingLines;
    }
    const size_t n = std::min(std::strlen(line), static_cast<size_t>(kTraceLineChars - 1));
    std::memcpy(ringLine(slot), line, n);
    ringLine(slot)[n] = '\0';
}

} // namespace

int initTrace() {
    if (!ring)
        ring =
            static_cast<char*>(std::malloc(static_cast<size_t>(kTraceRingLines) * kTraceLineChars));
    if (!ring) {
        std::printf("initTrace():  Can't allocate trace buffer!");
        std::fflush(stdout);
        traceLevel = -1;
        return 0;
    }
    for (int i = 0; i < kTraceRingLines; ++i)
        std::snprintf(ringLine(i), kTraceLineChars, "NO TRACE\n");
    traceSem = semCCreate(0, 1);
    noteSem(traceSem, "traceSem");
    traceLevel = 2;
    echoKBTracing = 1;
    traceTotal = 0;
    traceStart = 0;
    return 1;
}

namespace {

// The line could not be written: what stdio still holds is dropped, so the
// next line starts clean.
void flushOutput() {
    if (std::fflush(stdout) == 0)
        return;
    __fpurge(stdout);
    std::clearerr(stdout);
}

// Lines a hold keeps back are written by their own thread (the console's
// stream sends a line where the thread that wrote it belongs), in one go.
void writeLines(const char* text) {
    std::fputs(text, stdout);
    flushOutput();
}

} // namespace

int traceTimePrefix(char* out, size_t room, float seconds) {
    // A float's thousandths are exact in a double, and llrint rounds them in
    // the current mode as printf does (to even at a tie). Outside the range
    // written here (negative, not a number, 10^9 s and more) printf itself.
    constexpr size_t kLongest = 20; // "[999999999.999]: " and its end
    const double value = seconds;
    if (!(value >= 0.0 && value < 1e9) || std::signbit(value) || room < kLongest)
        return std::snprintf(out, room, "[%6.3f]: ", value);
    char reversed[kLongest];
    int n = 0;
    long long rest = std::llrint(value * 1000.0);
    for (int digit = 0; digit < 4 || rest > 0; ++digit, rest /= 10) {
        if (digit == 3)
            reversed[n++] = '.';
        reversed[n++] = static_cast<char>('0' + rest % 10);
    }
    int used = 0;
    out[used++] = '[';
    for (int pad = 6 - n; pad > 0; --pad)
        out[used++] = ' ';
    while (n > 0)
        out[used++] = reversed[--n];
    for (const char c : {']', ':', ' '})
        out[used++] = c;
    out[used] = '\0';
    return used;
}

void debugTrace(int level, const char* format, ...) {
    if (level > traceLevel.load()) {
        ignoredLastTrace = 1;
        return;
    }
    if (level == -1 && ignoredLastTrace.load())
        return; // a continuation follows the fate of the line it continues
    if (!ring)
        return;
    semTake(traceSem, WAIT_FOREVER);
    int used = 0;
    if (level != -1) {
        used = traceTimePrefix(lineBuffer, sizeof lineBuffer, g_fpgaInit ? runTime() : 0.0f);
        for (int i = 0; i < level && used < kTraceFormatChars - 1; ++i)
            lineBuffer[used++] = '\t';
        lineBuffer[used] = '\0';
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(lineBuffer + used, sizeof lineBuffer - static_cast<size_t>(used), format, args);
    va_end(args);
    if (echoKBTracing && t_holds > 0) {
        t_held.text += lineBuffer;
        if (t_held.text.size() >= kHeldTraceChars)
            writeHeldTraceLines();
    } else if (echoKBTracing) {
        writeLines(lineBuffer);
    }
    storeLine(lineBuffer);
    semGive(traceSem);
    ignoredLastTrace = 0;
}

TraceHold::TraceHold() {
    ++t_holds;
}

TraceHold::~TraceHold() {
    if (--t_holds == 0)
        writeHeldTraceLines();
}

bool traceLinesHeld() {
    return !t_held.text.empty();
}

// Needs no traceSem (a thread may be about to wait for it): the lines are the
// thread's own, and the stream takes each write whole.
void writeHeldTraceLines() {
    if (t_held.text.empty())
        return;
    writeLines(t_held.text.c_str());
    t_held.text.clear();
}

void setTraceLevel(int level) {
    if (traceSem >= 0)
        semTake(traceSem, WAIT_FOREVER);
    traceLevel = level;
    if (traceSem >= 0)
        semGive(traceSem);
}

int getTraceLevel() {
    return traceLevel.load();
}

void setTraceEcho(int on) {
    echoKBTracing = on;
}

void printKBTrace() {
    if (!ring)
        return;
    semTake(traceSem, WAIT_FOREVER);
    std::fputs("***************KBTRACE***************\r\n", stdout);
    // A refused write ends the listing: the rest would wait out the time-out too.
    for (int i = 0; i < traceTotal && !std::ferror(stdout); ++i)
        std::fputs(ringLine((traceStart + i) % kTraceRingLines), stdout);
    flushOutput();
    fsync(STDOUT_FILENO);
    semGive(traceSem);
}

std::vector<std::string> traceRingLines() {
    std::vector<std::string> lines;
    if (!ring)
        return lines;
    semTake(traceSem, WAIT_FOREVER);
    lines.reserve(static_cast<size_t>(traceTotal));
    for (int i = 0; i < traceTotal; ++i)
        lines.emplace_back(ringLine((traceStart + i) % kTraceRingLines));
    semGive(traceSem);
    return lines;
}
