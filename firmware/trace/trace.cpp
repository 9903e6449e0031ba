// Trace lines: level test, continuation rule, run-time prefix, echo to
// standard output and the ring of 50,000 lines (both kept back under a
// TraceHold). traceSem serialises a line's formatting and output; ringLock
// guards the ring alone, so that a holder can store its lines without
// traceSem; the level is read without either.
#include "trace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
std::mutex ringLock; // the ring, traceTotal and traceStart
char lineBuffer[kTraceFormatChars];
// The calling thread's holds and the lines they keep back (each line's end in
// `ends`, whether it goes to the output in `echoed`); past kHeldTraceChars the
// lines go at once. What a thread still holds when it ends, or when it calls
// exit, is stored and written then.
constexpr size_t kHeldTraceChars = 16'384;
void releaseHeldLines();
struct HeldLines {
    std::string text;
    std::vector<size_t> ends;
    std::vector<bool> echoed;
    HeldLines() = default;
    HeldLines(const HeldLines&) = delete;
    HeldLines& operator=(const HeldLines&) = delete;
    ~HeldLines() { releaseHeldLines(); }
};
thread_local int t_holds = 0;
thread_local HeldLines t_held;
// A holder formats its lines here, without traceSem.
thread_local char t_lineBuffer[kTraceFormatChars];

char* ringLine(int index) {
    return ring + static_cast<size_t>(index) * kTraceLineChars;
}

// ringLock held.
void storeLine(const char* line, size_t length) {
    int slot;
    if (traceTotal < kTraceRingLines) {
        slot = traceTotal++;
    } else {
        slot = traceStart;
        traceStart = (traceStart + 1) % kTraceRingLines;
    }
    const size_t n = std::min(length, static_cast<size_t>(kTraceLineChars - 1));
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
    const std::lock_guard<std::mutex> lock(ringLock);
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

void writeLines(const char* text) {
    std::fputs(text, stdout);
    flushOutput();
}

// The line prefix (run time, one tab a level) and the formatted text into
// `buffer`; its length.
size_t formatLine(char* buffer, int level, const char* format, va_list args) {
    int used = 0;
    if (level != -1) {
        used = traceTimePrefix(buffer, kTraceFormatChars, g_fpgaInit ? runTime() : 0.0f);
        for (int i = 0; i < level && used < kTraceFormatChars - 1; ++i)
            buffer[used++] = '\t';
        buffer[used] = '\0';
    }
    const size_t room = kTraceFormatChars - static_cast<size_t>(used);
    if (!std::strchr(format, '%')) {
        // Most lines are plain text: copied, without printf's engine.
        const size_t n = std::min(std::strlen(format), room - 1);
        std::memcpy(buffer + used, format, n);
        buffer[used + static_cast<int>(n)] = '\0';
        return static_cast<size_t>(used) + n;
    }
    std::vsnprintf(buffer + used, room, format, args);
    return std::strlen(buffer); // a line ends at its first terminator, as it is written
}

// Lines a hold keeps back go into the ring and out by their own thread (the
// console's stream sends a line where the thread that wrote it belongs), each
// in one go. Needs no traceSem (a thread may be about to wait for it): the
// lines are the thread's own, ringLock guards the ring, and the stream takes
// each write whole.
void releaseHeldLines() {
    HeldLines& held = t_held;
    if (held.ends.empty())
        return;
    if (ring) {
        const std::lock_guard<std::mutex> lock(ringLock);
        size_t begin = 0;
        for (const size_t end : held.ends) {
            storeLine(held.text.data() + begin, end - begin);
            begin = end;
        }
    }
    // What goes out: the echoed lines, mostly all of them.
    std::string out;
    const std::string* text = &held.text;
    if (std::find(held.echoed.begin(), held.echoed.end(), false) != held.echoed.end()) {
        size_t begin = 0;
        for (size_t i = 0; i < held.ends.size(); begin = held.ends[i++])
            if (held.echoed[i])
                out.append(held.text, begin, held.ends[i] - begin);
        text = &out;
    }
    if (!text->empty())
        writeLines(text->c_str());
    held.text.clear();
    held.ends.clear();
    held.echoed.clear();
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
    va_list args;
    va_start(args, format);
    if (t_holds > 0) {
        // Kept by the thread until its hold ends: no lock on the way.
        const size_t n = formatLine(t_lineBuffer, level, format, args);
        va_end(args);
        HeldLines& held = t_held;
        held.text.append(t_lineBuffer, n);
        held.ends.push_back(held.text.size());
        held.echoed.push_back(echoKBTracing != 0);
        if (held.text.size() >= kHeldTraceChars)
            releaseHeldLines();
        ignoredLastTrace = 0;
        return;
    }
    semTake(traceSem, WAIT_FOREVER);
    const size_t n = formatLine(lineBuffer, level, format, args);
    va_end(args);
    if (echoKBTracing)
        writeLines(lineBuffer);
    {
        const std::lock_guard<std::mutex> lock(ringLock);
        storeLine(lineBuffer, n);
    }
    semGive(traceSem);
    ignoredLastTrace = 0;
}

TraceHold::TraceHold() {
    ++t_holds;
}

TraceHold::~TraceHold() {
    if (--t_holds == 0)
        releaseHeldLines();
}

bool traceLinesHeld() {
    return !t_held.ends.empty();
}

void writeHeldTraceLines() {
    releaseHeldLines();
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
    const std::lock_guard<std::mutex> lock(ringLock);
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
    const std::lock_guard<std::mutex> lock(ringLock);
    lines.reserve(static_cast<size_t>(traceTotal));
    for (int i = 0; i < traceTotal; ++i)
        lines.emplace_back(ringLine((traceStart + i) % kTraceRingLines));
    return lines;
}
