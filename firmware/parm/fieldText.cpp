// Line and field reading of the parameter module's text files.
#include "fieldText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

int readFileLine(FILE* file, LineBuffer& line) {
    if (!std::fgets(line, sizeof line, file))
        return 0;
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') {
        line[--n] = '\0';
    } else if (n == sizeof line - 1) {
        // A full buffer without the line end: drop the rest of the physical line.
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
    }
    if (n > 0 && line[n - 1] == '\r')
        line[n - 1] = '\0';
    return 1;
}

int splitFields(const char* line, int maxFields, int maxChars, bool lastToLineEnd,
                FieldTexts& fields) {
    maxFields = std::min(maxFields, kMaxLineFields);
    maxChars = std::min(maxChars, kFieldBuffer - 1);
    const char* p = line;
    int count = 0;
    for (int i = 0; i < maxFields; ++i) {
        const bool last = i == maxFields - 1;
        const size_t len = std::strcspn(p, last && lastToLineEnd ? "\r\n" : ",\r\n");
        if (len == 0)
            break;
        const size_t kept = std::min(len, static_cast<size_t>(maxChars));
        std::memcpy(fields[i], p, kept);
        fields[i][kept] = '\0';
        ++count;
        if (last || len > kept || p[len] != ',')
            break;
        p += len + 1;
    }
    return count;
}

int decimalInt(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

int decimalFloat(const char* text, float* value) {
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v))
        return 0;
    *value = v;
    return 1;
}
