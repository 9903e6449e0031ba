// DEparms.txt, the high-low marker file and the firmware version probe.
#include "worker/deParmFile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decision/ddeState.h"
#include "runtime/deSettings.h"
#include "runtime/deTrace.h"

namespace {

constexpr int kKeyChars = kTraceBufferChars - 1;
constexpr size_t kMaxParmFileBytes = 1 << 20; // far beyond seven lines
constexpr double kDefaultPowerRampSlope = 0.72;
constexpr int kManyTransients = 500;
constexpr int kFewTransients = 63;
constexpr int kMaxVersionDigits = 9;
constexpr size_t kProbeChunkBytes = 64 * 1024;

char g_parmKey[kTraceBufferChars]; // the key as read; not compared

// A cursor over the file's text in the manner of formatted input: blanks and
// line ends separate; a value that cannot be read is left where it stands.
struct Reader {
    const char* at;
    const char* end;

    void skipBlanks() {
        while (at < end && std::isspace(static_cast<unsigned char>(*at)))
            ++at;
    }
    bool word(char* into, int width) {
        skipBlanks();
        int n = 0;
        while (at < end && !std::isspace(static_cast<unsigned char>(*at)) && n < width)
            into[n++] = *at++;
        into[n] = '\0';
        return n > 0;
    }
    bool real(double* value) {
        skipBlanks();
        char* stop = nullptr;
        const double v = std::strtod(at, &stop);
        if (stop == at)
            return false;
        at = stop;
        *value = v;
        return true;
    }
    // An integer within [low, high]; one outside is passed over and not taken.
    bool integer(long low, long high, long* value) {
        skipBlanks();
        char* stop = nullptr;
        errno = 0;
        const long v = std::strtol(at, &stop, 10);
        if (stop == at)
            return false;
        at = stop;
        if (errno == ERANGE || v < low || v > high)
            return false;
        *value = v;
        return true;
    }
};

enum class Type { real, longInt, integer };

struct ParmLine {
    const char* key;
    Type type;
    double* real;
    long* longInt;
    int* integer;
};

const ParmLine kParmLines[] = {
    {"MaxAbundance", Type::real, &g_abundMax, nullptr, nullptr},
    {"NumMinTransients", Type::longInt, nullptr, &g_numTrans_min, nullptr},
    {"NeutralMassExclusion", Type::integer, nullptr, nullptr, &g_neutralMassExclusion},
    {"PowerRampSlope", Type::real, &g_powerRampSlope, nullptr, nullptr},
    {"PowerRampIntercept", Type::real, &g_powerRampIntercept, nullptr, nullptr},
    {"MaxIsotopeGrouperPeaks", Type::integer, nullptr, nullptr, &g_igMaxPeaks},
    {"MinMS2Transients", Type::integer, nullptr, nullptr, &g_minMS2Transients},
};

void readParmLine(Reader& in, const ParmLine& line) {
    if (!in.word(g_parmKey, kKeyChars))
        g_parmKey[0] = '\0';
    long number = 0;
    switch (line.type) {
    case Type::real:
        in.real(line.real);
        deTrace("From DEparms.txt: %s = %lf\n", g_parmKey, *line.real);
        break;
    case Type::longInt:
        if (in.integer(LONG_MIN, LONG_MAX, &number))
            *line.longInt = number;
        deTrace("From DEparms.txt: %s = %ld\n", g_parmKey, *line.longInt);
        break;
    case Type::integer:
        if (in.integer(INT_MIN, INT_MAX, &number))
            *line.integer = static_cast<int>(number);
        deTrace("From DEparms.txt: %s = %d\n", g_parmKey, *line.integer);
        break;
    }
}

bool readWholeFile(FILE* file, std::string* text) {
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        if (text->size() + n > kMaxParmFileBytes)
            return false;
        text->append(block, n);
    }
    return true;
}

void createParmFile(const std::string& path) {
    deTrace("MESSAGE: No parameter file has been found.\n");
    deTrace("MESSAGE: Creating parameter file DEparms.txt.\n");
    FILE* file = std::fopen(path.c_str(), "we");
    if (!file) {
        deTrace("ERROR: cannot create parms-file.\n");
        return;
    }
    deTrace("MESSAGE: Creating parameter file DEparms.txt.\n");
    const std::string text = defaultParmText(probeFirmwareMajorVersion(firmwareProgramFile()));
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void testHighLowMarker() {
    if (FILE* marker = std::fopen(engineFile(kHighLowMarkerName).c_str(), "re")) {
        std::fclose(marker);
        g_highLowCollision = 1;
        deTrace("MESSAGE: high-low collision energy feature enabled and targeted MS/MS "
                "disabled.\n");
    } else {
        g_highLowCollision = 0;
        deTrace("MESSAGE: high-low collision energy feature disabled and targeted MS/MS "
                "enabled.\n");
    }
}

void readParmText(const char* text, size_t length) {
    const std::string terminated(text, length); // the number readers stop at its end
    Reader in{terminated.c_str(), terminated.c_str() + terminated.size()};
    for (const ParmLine& line : kParmLines)
        readParmLine(in, line);
    if (!(std::isfinite(g_powerRampSlope) && g_powerRampSlope > 0.0)) {
        deTrace("WARNING: PowerRampSlope = %lf is not usable; %.2f kept.\n", g_powerRampSlope,
                kDefaultPowerRampSlope);
        g_powerRampSlope = kDefaultPowerRampSlope;
    }
}

void readOrCreateParmFile() {
    const std::string path = engineFile(kParmFileName);
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file) {
        createParmFile(path);
        return;
    }
    std::string text;
    if (!readWholeFile(file, &text))
        deTrace("WARNING: DEparms.txt is longer than %zu bytes; the rest is not read.\n",
                kMaxParmFileBytes);
    std::fclose(file);
    readParmText(text.data(), text.size());
    deTrace("MESSAGE: parameters read from DEparms.txt.\n");
}

std::string defaultParmText(int firmwareMajor) {
    char last[64];
    std::snprintf(last, sizeof last, "MinMS2Transients         %d\n",
                  firmwareMajor > kLastMajorOfManyTransients ? kFewTransients : kManyTransients);
    return std::string("MaxAbundance         50000.0\n"
                       "NumMinTransients         500\n"
                       "NeutralMassExclusion       0\n"
                       "PowerRampSlope          0.72\n"
                       "PowerRampIntercept      0.70\n"
                       "MaxIsotopeGrouperPeaks  8192\n") +
           last;
}

int firmwareMajorVersionIn(const char* text, size_t length) {
    const size_t markerLength = std::strlen(kFirmwareVersionBanner);
    const char* end = text + length;
    for (const char* at = text; static_cast<size_t>(end - at) >= markerLength; ++at) {
        at = static_cast<const char*>(
            memmem(at, static_cast<size_t>(end - at), kFirmwareVersionBanner, markerLength));
        if (!at)
            return -1;
        const char* p = at + markerLength;
        int major = 0;
        int digits = 0;
        while (p < end && isDigit(*p) && digits < kMaxVersionDigits) {
            major = major * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits > 0 && p + 1 < end && *p == '.' && isDigit(p[1]))
            return major;
    }
    return -1;
}

int probeFirmwareMajorVersion(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file)
        return -1;
    // Each window keeps the tail of the previous one, so that a banner cut by
    // a chunk's end is seen whole in the next.
    const size_t keep = std::strlen(kFirmwareVersionBanner) + 2 * kMaxVersionDigits + 2;
    std::vector<char> window;
    std::vector<char> chunk(kProbeChunkBytes);
    int major = -1;
    size_t n;
    while (major < 0 && (n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        window.insert(window.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        major = firmwareMajorVersionIn(window.data(), window.size());
        if (window.size() > keep)
            window.erase(window.begin(), window.end() - static_cast<long>(keep));
    }
    std::fclose(file);
    return major;
}
