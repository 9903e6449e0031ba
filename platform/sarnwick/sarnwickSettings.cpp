// The library's settings from its environment (see sarnwickSettings.h).
#include "sarnwickSettings.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdlib>

namespace {

bool integerIn(const char* text, long low, long high, long* out) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end != '\0' || n < low || n > high)
        return false;
    *out = n;
    return true;
}

// A finite number above 0 and up to `high`.
bool positiveIn(const char* text, double high, double* out) {
    char* end = nullptr;
    const double x = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(x) || x <= 0 || x > high)
        return false;
    *out = x;
    return true;
}

void note(std::string* problems, const char* name, const char* value) {
    if (problems)
        *problems +=
            std::string(" (") + name + "=\"" + value + "\" is not usable; its default holds)";
}

} // namespace

SarnwickSettings sarnwickSettingsFromEnvironment(std::string* problems) {
    SarnwickSettings s;
    long n = 0;
    if (const char* v = std::getenv(kSarnwickAtomPortVariable); v && *v) {
        if (integerIn(v, 1, 65535, &n))
            s.atomPort = static_cast<int>(n);
        else
            note(problems, kSarnwickAtomPortVariable, v);
    }
    if (const char* v = std::getenv(kSarnwickConsolePortVariable); v && *v) {
        if (integerIn(v, 1, 65535, &n))
            s.consolePort = static_cast<int>(n);
        else
            note(problems, kSarnwickConsolePortVariable, v);
    }
    if (const char* v = std::getenv(kSarnwickSourceAddressVariable); v && *v) {
        in_addr address{};
        if (inet_pton(AF_INET, v, &address) == 1)
            s.sourceAddress = v;
        else
            note(problems, kSarnwickSourceAddressVariable, v);
    }
    if (const char* v = std::getenv(kSarnwickInstrumentTypeVariable); v && *v) {
        if (integerIn(v, 0, 16, &n))
            s.instrumentType = static_cast<int>(n);
        else
            note(problems, kSarnwickInstrumentTypeVariable, v);
    }
    if (const char* v = std::getenv(kSarnwickPullAgeVariable); v && *v) {
        if (!positiveIn(v, 3600, &s.pullAgeSeconds))
            note(problems, kSarnwickPullAgeVariable, v);
    }
    if (const char* v = std::getenv(kSarnwickWaitScaleVariable); v && *v) {
        if (!positiveIn(v, kSarnwickMaxWaitScale, &s.waitScale))
            note(problems, kSarnwickWaitScaleVariable, v);
    }
    if (const char* v = std::getenv(kSarnwickRetryVariable); v && *v) {
        if (!positiveIn(v, 3600, &s.retrySeconds))
            note(problems, kSarnwickRetryVariable, v);
    }
    return s;
}
