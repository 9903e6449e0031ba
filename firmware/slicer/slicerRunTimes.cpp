// The slicer's run-time counters: acquisition-run minutes and instrument-on
// minutes per index, the number of moves to each, their file of 30 lines,
// the hourly booking task and the run-time atom sent to the clients after each
// run. Counters are words read and written whole by several tasks; the file is
// written under a lock of its own, so that two bookings never interleave.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "settings.h"
#include "slicer.h"
#include "trace.h"

SlicerRunTimes slicerRunTimes = {};
int gNumChanges[kSlicerIndexes] = {};

namespace {

constexpr int kRecordHour = 23; // the file is written once a day, after 23:00
constexpr int kHourTicks = 3'600 * kTicksPerSecond;
constexpr int kFileLineChars = 256;

std::atomic<double> g_currentStartTime{0.0};
std::atomic<int> g_markedRunTime{0};
std::atomic<time_t> g_currentInstrumentStartTime{0};
std::mutex g_fileLock;

std::string runTimesPath() {
    return controllerFile(kSlicerRunTimesFile);
}

// The counter slot of the current index; the index is always 0-9, but a
// counter is never written outside its array.
int currentIndex() {
    const int index = g_currentSlicerIndex;
    return index >= 0 && index < kSlicerIndexes ? index : 0;
}

uint32_t loadCounter(uint32_t& counter) {
    return std::atomic_ref<uint32_t>(counter).load();
}

void storeCounter(uint32_t& counter, uint32_t value) {
    std::atomic_ref<uint32_t>(counter).store(value);
}

std::string fileText() {
    std::string text;
    char line[96];
    for (int i = 0; i < kSlicerIndexes; ++i) {
        std::snprintf(line, sizeof line, "InstrumentOnTime[%d]\t%d\r\n", i,
                      static_cast<int>(loadCounter(slicerRunTimes.InstrumentOnTime[i])));
        text += line;
        std::snprintf(line, sizeof line, "RunTime[%d]\t%d\r\n", i,
                      static_cast<int>(loadCounter(slicerRunTimes.RunTime[i])));
        text += line;
        std::snprintf(line, sizeof line, "NumChanges[%d]\t%d\r\n", i,
                      std::atomic_ref<int>(gNumChanges[i]).load());
        text += line;
    }
    return text;
}

// The value after the first tab of a line, or -1 when there is none.
long lineValue(const char* line) {
    const char* tab = std::strchr(line, '\t');
    if (!tab)
        return -1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(tab + 1, &end, 10);
    if (end == tab + 1 || errno != 0 || value < 0)
        return -1;
    return value;
}

void sendRunTimesToClients() {
    uint32_t* atom = makeSlicerAtom(0, slicerRunTimes);
    atom[CAtom::ulType] = eSlicerRunTimes;
    if (!g_networkQ) {
        bFree(atom);
        return;
    }
    dispatchAtom(g_networkQ, atom);
    if (GlobalEventSem >= 0)
        semGive(GlobalEventSem);
}

} // namespace

// ---------------------------------------------------------------- acquisition runs

void markRunTime() {
    markRunTime(linuxTime());
}

void markRunTime(double now) {
    g_currentStartTime = now;
    if (g_markedRunTime)
        debugTrace(1, "markRunTime():  Trying to mark the method start time without having "
                      "marked a stop time!!\r\n");
    g_markedRunTime = 1;
}

void markStopTime() {
    markStopTime(linuxTime());
}

void markStopTime(double now) {
    double seconds = 0.0;
    if (!g_markedRunTime.exchange(0))
        debugTrace(1, "markStopTime():  Did not mark the start for this time interval!!\r\n");
    else
        seconds = now - g_currentStartTime;
    if (seconds < 0.0 || seconds > kSlicerLongestRunSeconds) {
        debugTrace(1, "Difference between the current time and start time is less than 0!! "
                      "Dumping this interval.\r\n");
        seconds = 0.0;
    }
    uint32_t& counter = slicerRunTimes.RunTime[currentIndex()];
    storeCounter(counter, loadCounter(counter) + static_cast<uint32_t>(seconds / 60.0 + 0.5));
    sendRunTimesToClients();
}

// ---------------------------------------------------------------- instrument-on periods

void markInstrumentRunTime() {
    markInstrumentRunTime(std::time(nullptr));
}

void markInstrumentRunTime(time_t now) {
    g_currentInstrumentStartTime = now;
}

void markInstrumentStopTime(int writeToFile) {
    markInstrumentStopTime(writeToFile, std::time(nullptr));
}

void markInstrumentStopTime(int writeToFile, time_t now) {
    const time_t start = g_currentInstrumentStartTime;
    // Before the first period has started there is nothing to book.
    double seconds = start == 0 ? 0.0 : static_cast<double>(now - start);
    if (seconds < 0.0) {
        debugTrace(1, "Difference between the current time and start time is less than 0!! "
                      "Dumping this interval.\r\n");
        seconds = 0.0;
    }
    const int index = currentIndex();
    uint32_t& counter = slicerRunTimes.InstrumentOnTime[index];
    storeCounter(counter, static_cast<uint32_t>(loadCounter(counter) + seconds / 60.0));
    if (writeToFile && writeSlicerTimesToFile() != 1)
        debugTrace(1,
                   "Couldn't successfully record Instrument stop time for slicer index = %d!\r\n",
                   index);
}

void resetSlicerRunTimes() {
    for (int i = 0; i < kSlicerIndexes; ++i) {
        storeCounter(slicerRunTimes.InstrumentOnTime[i], 0);
        storeCounter(slicerRunTimes.RunTime[i], 0);
        std::atomic_ref<int>(gNumChanges[i]).store(0);
    }
    g_currentStartTime = 0.0;
    g_markedRunTime = 0;
    g_currentInstrumentStartTime = 0;
}

void initSlicerRunTimes() {
    debugTrace(1, "initSlicerRunTimes():  starting to re-initialize!.\r\n");
    markInstrumentStopTime(1);
    for (int i = 0; i < kSlicerIndexes; ++i) {
        storeCounter(slicerRunTimes.InstrumentOnTime[i], 0);
        storeCounter(slicerRunTimes.RunTime[i], 0);
        std::atomic_ref<int>(gNumChanges[i]).store(0);
    }
    if (writeSlicerTimesToFile() != 1)
        debugTrace(1, "initSlicerRunTimes(): Couldn't write slicer run times to file!\r\n");
    markInstrumentRunTime();
}

// ---------------------------------------------------------------- file

int writeSlicerTimesToFile() {
    const std::string path = runTimesPath();
    const std::string text = fileText();
    std::lock_guard<std::mutex> lock(g_fileLock);
    // Written beside the file and renamed over it, so that a failure part-way
    // never leaves a shortened file behind.
    const std::string fresh = path + ".new";
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        debugTrace(1, "Can not open: %s \r\n", path.c_str());
        return -1;
    }
    bool ok = true;
    size_t written = 0;
    while (ok && written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += static_cast<size_t>(n);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(fresh.c_str(), path.c_str()) != 0) {
        debugTrace(1, "Can not open: %s \r\n", path.c_str());
        unlink(fresh.c_str());
        return -1;
    }
    return 1;
}

int fileExists() {
    struct stat info {};
    return stat(runTimesPath().c_str(), &info) == 0 ? 1 : 0;
}

void createSlicerRunTimesFile() {
    initSlicerRunTimes();
    writeSlicerTimesToFile();
}

int readInOldSlicerRunTimes() {
    if (!fileExists())
        createSlicerRunTimesFile();
    const std::string path = runTimesPath();
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        debugTrace(1, "Can not open: %s \r\n", path.c_str());
        return -1;
    }
    // Lines are taken by position; a missing or unreadable value counts 0.
    long values[kSlicerFileLines] = {};
    int read = 0;
    char line[kFileLineChars];
    while (read < kSlicerFileLines && std::fgets(line, sizeof line, file)) {
        const long value = lineValue(line);
        values[read++] = value < 0 ? 0 : value;
        // The rest of an overlong line belongs to it.
        while (!std::strchr(line, '\n') && std::fgets(line, sizeof line, file)) {
        }
    }
    std::fclose(file);
    if (read < kSlicerFileLines)
        debugTrace(1, "readInOldSlicerRunTimes():  %d of %d lines in %s; the others count 0.\r\n",
                   read, kSlicerFileLines, path.c_str());
    const auto clamp = [](long v) {
        return static_cast<uint32_t>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
    };
    for (int i = 0; i < kSlicerIndexes; ++i) {
        storeCounter(slicerRunTimes.InstrumentOnTime[i], clamp(values[3 * i]));
        storeCounter(slicerRunTimes.RunTime[i], clamp(values[3 * i + 1]));
        std::atomic_ref<int>(gNumChanges[i]).store(static_cast<int>(clamp(values[3 * i + 2])));
    }
    return 1;
}

// ---------------------------------------------------------------- hourly booking

int slicerRecordEngine(TaskArgs) {
    markInstrumentRunTime();
    bool writtenThisCycle = false;
    while (!taskStopRequested()) {
        const time_t now = std::time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        char shown[32];
        std::strftime(shown, sizeof shown, "%I:%M %p", &local);
        debugTrace(2, "Current time is %s\r\n", shown);
        debugTrace(2, "slicerRecordEngine():  Current hour is %d\r\n", local.tm_hour);
        if (local.tm_hour == kRecordHour && !writtenThisCycle) {
            markInstrumentStopTime(1);
            writtenThisCycle = true;
            markInstrumentRunTime();
            continue;
        }
        taskDelay(kHourTicks);
        if (taskStopRequested())
            break;
        markInstrumentStopTime(0);
        markInstrumentRunTime();
        writtenThisCycle = false;
    }
    return 0;
}
