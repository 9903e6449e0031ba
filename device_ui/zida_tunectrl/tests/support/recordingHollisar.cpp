// A pulse-height library for tests of its callers: MeasureTOFDetectorGain
// records its arguments and answers the set gain; while asked to, it leaves
// "PulseDataLog.txt" in the desktop folder (QTOF_DESKTOP_FOLDER) as the real
// measurement does. Three more functions set and read it.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#define RECORDING_HOLLISAR_API extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
double g_gain = 0.0;
bool g_writeLog = false;
std::vector<int32_t> g_calls; // flight time, scans, one pair a call

} // namespace

RECORDING_HOLLISAR_API double MeasureTOFDetectorGain(int32_t flightTimeNs, int32_t scans) {
    const std::lock_guard lock(g_mutex);
    g_calls.push_back(flightTimeNs);
    g_calls.push_back(scans);
    if (g_writeLog) {
        const char* desktop = std::getenv("QTOF_DESKTOP_FOLDER");
        std::ofstream log(std::string(desktop ? desktop : ".") + "/PulseDataLog.txt");
        log << "pulse heights at " << flightTimeNs << " ns over " << scans << " scans\n";
    }
    return g_gain;
}

RECORDING_HOLLISAR_API void recordingHollisarReset(double gain, bool writeLog) {
    const std::lock_guard lock(g_mutex);
    g_gain = gain;
    g_writeLog = writeLog;
    g_calls.clear();
}

RECORDING_HOLLISAR_API int32_t recordingHollisarCalls() {
    const std::lock_guard lock(g_mutex);
    return static_cast<int32_t>(g_calls.size() / 2);
}

// The arguments of call n (from 0); false when there is none.
RECORDING_HOLLISAR_API bool recordingHollisarArguments(int32_t n, int32_t* flightTimeNs,
                                                       int32_t* scans) {
    const std::lock_guard lock(g_mutex);
    if (n < 0 || static_cast<size_t>(n) * 2 + 1 >= g_calls.size())
        return false;
    *flightTimeNs = g_calls[static_cast<size_t>(n) * 2];
    *scans = g_calls[static_cast<size_t>(n) * 2 + 1];
    return true;
}

#undef RECORDING_HOLLISAR_API
