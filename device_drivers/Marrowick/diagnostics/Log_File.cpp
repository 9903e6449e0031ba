// The driver's log file (see Log_File.h). g_logMutex guards the file pointer
// and every write.
#include "diagnostics/Log_File.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "cLocale.h"
#include "utf16.h"

namespace {

std::mutex g_logMutex;
FILE* g_logFile = nullptr;

void writeLine(std::string_view text) {
    std::lock_guard lock(g_logMutex);
    if (!g_logFile)
        return;
    std::fseek(g_logFile, 0, SEEK_END);
    std::fwrite(text.data(), 1, text.size(), g_logFile);
    std::fputc('\n', g_logFile);
    std::fflush(g_logFile);
}

// Closes the log when the module unloads.
struct LogFileCloser {
    ~LogFileCloser() { Log_File::Close(); }
} g_logFileCloser;

} // namespace

void Log_File::Open(const char* path) {
    std::lock_guard lock(g_logMutex);
    if (g_logFile) {
        std::fclose(g_logFile);
        g_logFile = nullptr;
    }
    if (path && *path)
        g_logFile = std::fopen(path, "a");
}

void Log_File::Print(const char* format, ...) {
    if (!format || !IsOpen())
        return;
    va_list args;
    va_start(args, format);
    const std::string text = cFormatV(format, args);
    va_end(args);
    writeLine(text);
}

void Log_File::PrintText(const char* text) {
    if (!text)
        return;
    writeLine(utf8PrefixUnits(text, kLogTextChars));
}

void Log_File::Close() {
    std::lock_guard lock(g_logMutex);
    if (g_logFile) {
        std::fclose(g_logFile);
        g_logFile = nullptr;
    }
}

bool Log_File::IsOpen() {
    std::lock_guard lock(g_logMutex);
    return g_logFile != nullptr;
}
