// A direct firmware access library for tests of its callers: the four C
// functions over a table of words in memory, with the number of opens and
// closes and the answer of the next opens settable through three more.
#include <cstdint>
#include <map>
#include <mutex>

#define COUNTING_QUISTREL_API extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::map<int32_t, double> g_words;
int32_t g_openAnswer = 1;
int32_t g_opens = 0;
int32_t g_closes = 0;

} // namespace

COUNTING_QUISTREL_API int32_t OpenInstrumentConnection() {
    const std::lock_guard lock(g_mutex);
    ++g_opens;
    return g_openAnswer;
}

COUNTING_QUISTREL_API double GetSetpointValue(int32_t index) {
    const std::lock_guard lock(g_mutex);
    return g_words[index];
}

COUNTING_QUISTREL_API double SetSetpointValue(int32_t index, float value) {
    const std::lock_guard lock(g_mutex);
    return g_words[index] = value;
}

COUNTING_QUISTREL_API int32_t CloseInstrumentConnection() {
    const std::lock_guard lock(g_mutex);
    ++g_closes;
    return 0;
}

COUNTING_QUISTREL_API void countingQuistrelReset(int32_t openAnswer) {
    const std::lock_guard lock(g_mutex);
    g_words.clear();
    g_openAnswer = openAnswer;
    g_opens = 0;
    g_closes = 0;
}

COUNTING_QUISTREL_API int32_t countingQuistrelOpens() {
    const std::lock_guard lock(g_mutex);
    return g_opens;
}

COUNTING_QUISTREL_API int32_t countingQuistrelCloses() {
    const std::lock_guard lock(g_mutex);
    return g_closes;
}
