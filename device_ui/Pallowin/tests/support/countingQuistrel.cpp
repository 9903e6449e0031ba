// A direct firmware access library for tests of its callers: the four C
// functions over a table of words in memory, with the number of opens and
// closes and the answer of the next opens settable through three more.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#define COUNTING_QUISTREL_API extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::map<int32_t, double> g_words;
int32_t g_openAnswer = 1;
int32_t g_opens = 0;
int32_t g_closes = 0;
float g_searchAnswer = std::numeric_limits<float>::quiet_NaN();
std::vector<float> g_searchArguments;
std::vector<std::vector<float>> g_searches; // every search's arguments, in order
std::vector<float> g_queuedAnswers;         // answered first, one a search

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

// Answers the set answer and keeps the ten arguments (the integers as floats).
COUNTING_QUISTREL_API float BinarySearchForTargetAb(int32_t index, float minAb, float maxAb,
                                                    float speedUp, float resolution, float low,
                                                    float high, int32_t lowerToReduce,
                                                    float startNs, float endNs) {
    const std::lock_guard lock(g_mutex);
    g_searchArguments = {
        static_cast<float>(index),         minAb,   maxAb, speedUp, resolution, low, high,
        static_cast<float>(lowerToReduce), startNs, endNs};
    g_searches.push_back(g_searchArguments);
    if (!g_queuedAnswers.empty()) {
        const float answer = g_queuedAnswers.front();
        g_queuedAnswers.erase(g_queuedAnswers.begin());
        return answer;
    }
    return g_searchAnswer;
}

// The answers of the next searches, before the set one.
COUNTING_QUISTREL_API void countingQuistrelQueueSearchAnswer(float answer) {
    const std::lock_guard lock(g_mutex);
    g_queuedAnswers.push_back(answer);
}

// The searches since the last reset.
COUNTING_QUISTREL_API int32_t countingQuistrelSearches() {
    const std::lock_guard lock(g_mutex);
    return static_cast<int32_t>(g_searches.size());
}

// The ten arguments of search n (from 0) into out; false when there is none.
COUNTING_QUISTREL_API bool countingQuistrelSearchArgumentsAt(int32_t n, float* out) {
    const std::lock_guard lock(g_mutex);
    if (n < 0 || n >= static_cast<int32_t>(g_searches.size()))
        return false;
    std::copy(g_searches[n].begin(), g_searches[n].end(), out);
    return true;
}

COUNTING_QUISTREL_API void countingQuistrelSetSearchAnswer(float answer) {
    const std::lock_guard lock(g_mutex);
    g_searchAnswer = answer;
}

// The arguments of the last search into out[0..9]; false before any.
COUNTING_QUISTREL_API bool countingQuistrelSearchArguments(float* out) {
    const std::lock_guard lock(g_mutex);
    if (g_searchArguments.empty())
        return false;
    std::copy(g_searchArguments.begin(), g_searchArguments.end(), out);
    return true;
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
    g_searches.clear();
    g_queuedAnswers.clear();
}

COUNTING_QUISTREL_API int32_t countingQuistrelOpens() {
    const std::lock_guard lock(g_mutex);
    return g_opens;
}

COUNTING_QUISTREL_API int32_t countingQuistrelCloses() {
    const std::lock_guard lock(g_mutex);
    return g_closes;
}

#undef COUNTING_QUISTREL_API
