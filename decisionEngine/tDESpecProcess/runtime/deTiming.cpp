// Timing rows: per spectrum the metrics, the marks' run times, the time from
// each mark to the next and from the first to the last, in milliseconds.
#include "runtime/deTiming.h"

#include <cstdio>

#include "runtime/deTrace.h"

namespace {

struct Entry {
    float value;
    const char* description;
};

Entry g_marks[kMaxTimeMarks];
Entry g_metrics[kMaxTimeMarks];
int g_numMarks = 0;
int g_numMetrics = 0;
bool g_headerWritten = false;
FILE* g_timingFile = nullptr;
std::string g_timingName;

void append(Entry* entries, int* count, const char* description, float value) {
    if (*count >= kMaxTimeMarks)
        return;
    entries[*count] = {value, description};
    ++*count;
}

double milliseconds(float from, float to) {
    return (static_cast<double>(to) - static_cast<double>(from)) * 1000.0;
}

} // namespace

void initTime(const std::string& folder) {
    clearTimes();
    g_headerWritten = false;
    if (!g_printMode)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "times%.0f.csv", linuxTime());
    g_timingName = folder.empty() ? std::string(name) : folder + "/" + name;
    g_timingFile = std::fopen(g_timingName.c_str(), "we");
    if (!g_timingFile)
        g_timingName.clear();
}

void closeTimes() {
    if (g_timingFile)
        std::fclose(g_timingFile);
    g_timingFile = nullptr;
    g_timingName.clear();
}

const std::string& timingFileName() {
    return g_timingName;
}

void clearTimes() {
    g_numMarks = 0;
    g_numMetrics = 0;
}

void markTime(const char* description) {
    append(g_marks, &g_numMarks, description, runTime());
}

void markMetric(const char* description, float value) {
    append(g_metrics, &g_numMetrics, description, value);
}

int timeMarkCount() {
    return g_numMarks;
}

float timeMarkSeconds(int i) {
    return g_marks[i].value;
}

const char* timeMarkText(int i) {
    return g_marks[i].description;
}

void printTimes() {
    if (!g_printMode || !g_timingFile || g_numMarks < kTimingRowMinMarks)
        return;
    FILE* out = g_timingFile;
    if (!g_headerWritten) {
        for (int i = 0; i < g_numMetrics; ++i)
            std::fprintf(out, "%s,", g_metrics[i].description);
        for (int i = 0; i < g_numMarks; ++i)
            std::fprintf(out, "%s,", g_marks[i].description);
        for (int i = 1; i < g_numMarks; ++i)
            std::fprintf(out, "%s to %s,", g_marks[i - 1].description, g_marks[i].description);
        std::fprintf(out, "begin to end,\n");
        g_headerWritten = true;
    }
    for (int i = 0; i < g_numMetrics; ++i)
        std::fprintf(out, "%f,", static_cast<double>(g_metrics[i].value));
    for (int i = 0; i < g_numMarks; ++i)
        std::fprintf(out, "%f,", static_cast<double>(g_marks[i].value));
    for (int i = 1; i < g_numMarks; ++i)
        std::fprintf(out, "%f,", milliseconds(g_marks[i - 1].value, g_marks[i].value));
    std::fprintf(out, "%f,\n", milliseconds(g_marks[0].value, g_marks[g_numMarks - 1].value));
    std::fflush(out);
}
