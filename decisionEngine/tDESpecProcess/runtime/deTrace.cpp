// Trace lines and log files of the worker. The trace log is flushed with
// every line, so that DE.log is whole however the process ends.
#include "runtime/deTrace.h"

#include <cstdarg>
#include <string>
#include <sys/time.h>

float g_fTimeStamp = 0.0f;
int g_debugLevel = 100;
int g_printMode = 0;

namespace {

char g_traceLine[kTraceBufferChars];
char g_isotopeLine[kTraceBufferChars];
double g_startTime = 0.0;
FILE* g_traceLog = nullptr;
FILE* g_precursorLog = nullptr;
FILE* g_isotopeLog = nullptr;

void writeLine(const char* text, FILE* log) {
    if (!g_printMode)
        return;
    char stamp[32];
    formatTraceStamp(stamp, sizeof stamp, g_fTimeStamp);
    std::fprintf(stdout, "%s %s", stamp, text);
    std::fflush(stdout);
    if (log) {
        std::fprintf(log, "%s %s", stamp, text);
        std::fflush(log);
    }
}

FILE* openLog(const char* folder, const char* name, const char* failure) {
    const std::string path = std::string(folder) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "we");
    if (!file)
        deTrace("%s", failure);
    return file;
}

// Stamps the run time and formats a line into one of the text buffers.
void compose(char (&buffer)[kTraceBufferChars], const char* format, va_list args) {
    g_fTimeStamp = runTime();
    std::vsnprintf(buffer, sizeof buffer, format, args);
}

void closeLog(FILE** file) {
    if (*file)
        std::fclose(*file);
    *file = nullptr;
}

} // namespace

void printLine(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void formatTraceStamp(char* into, size_t size, float seconds) {
    std::snprintf(into, size, "[%-14.3f]:", static_cast<double>(seconds));
}

double linuxTime() {
    timeval now{};
    if (gettimeofday(&now, nullptr) != 0) {
        std::printf("ERROR: gettimeofday in linuxTime()\n");
        return 0.0;
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

void resetRunTime() {
    g_startTime = linuxTime();
}

float runTime() {
    return static_cast<float>(linuxTime() - g_startTime);
}

void setDebugLevel(int level) {
    g_debugLevel = 100 * (level + 1);
    g_printMode = 1; // the first line is printed at every level
    deTrace("Debug-level adjusted to %d\n", g_debugLevel);
    g_printMode = level > 0 ? 1 : 0;
}

bool tracingSpectra() {
    return g_debugLevel >= 300;
}

void openLogFiles(const char* folder) {
    g_traceLog = openLog(folder, "DE.log", "ERROR: cannot open log-file.\n");
    g_precursorLog = openLog(folder, "GP.dat", "ERROR: cannot open GP-file.\n");
    g_isotopeLog = openLog(folder, "Isotopes.dat", "ERROR: cannot open isotope-file.\n");
}

void closeLogFiles() {
    closeLog(&g_traceLog);
    closeLog(&g_precursorLog);
    closeLog(&g_isotopeLog);
}

FILE* precursorLog() {
    return g_precursorLog;
}

FILE* isotopeLog() {
    return g_isotopeLog;
}

void tracePrintf() {
    writeLine(g_traceLine, g_traceLog);
}

void tracePrintfIsotopes() {
    writeLine(g_isotopeLine, g_isotopeLog);
}

void deTrace(const char* format, ...) {
    if (!g_printMode)
        return; // nothing is written: spare the clock and the formatting
    va_list args;
    va_start(args, format);
    compose(g_traceLine, format, args);
    va_end(args);
    tracePrintf();
}

void deTraceIsotopes(const char* format, ...) {
    if (!g_printMode)
        return; // nothing is written: spare the clock and the formatting
    va_list args;
    va_start(args, format);
    compose(g_isotopeLine, format, args);
    va_end(args);
    tracePrintfIsotopes();
}
