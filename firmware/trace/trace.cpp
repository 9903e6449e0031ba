// Trace lines: level test, continuation rule, run-time prefix, echo to
// standard output and the ring of 50,000 lines. traceSem serialises a line's
// formatting, output and storing; the level is read without it.
#include "trace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdio_ext.h>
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
    if (echoKBTracing) {
        std::fputs(lineBuffer, stdout);
        flushOutput();
    }
    storeLine(lineBuffer);
    semGive(traceSem);
    ignoredLastTrace = 0;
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
