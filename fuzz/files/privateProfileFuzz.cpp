// Private profile text: whatever the file holds, a lookup answers without
// reading outside it, and a write either is refused or yields a text in which
// the written key reads back as written and every other key of every section
// reads as before. The first bytes choose the section, key and value from a
// small vocabulary (so that they meet the text's own names); the rest is the
// file, raw or built from profile-like lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asciiText.h"
#include "privateProfile.h"

namespace {

const char* const kNames[] = {"ZIRI",   "ziri", " ZIRI ", "Model", "MODEL", "Host",    "k",
                              "[ZIRI]", "a=b",  ";c",     "",      "x\ny",  "\xC2\xB5"};
const char* const kValues[] = {"R4801A", "", " padded ", "-1", "1\n2", "=", "[S]", "\xEF\xBB\xBF"};
const char* const kLineEnds[] = {"\n", "\r\n", "", "\r"};

template <size_t N>
const char* pick(const char* const (&table)[N], uint8_t byte) {
    return table[byte % N];
}

std::string profileLikeText(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint8_t kind = data[i] % 4;
        if (kind == 0)
            text += std::string("[") + pick(kNames, data[i + 1]) + "]";
        else if (kind == 1)
            text += std::string(pick(kNames, data[i + 1])) + "=" + pick(kValues, data[i + 2]);
        else if (kind == 2)
            text += std::string("; ") + pick(kValues, data[i + 2]);
        else
            text += static_cast<char>(data[i + 1]);
        text += pick(kLineEnds, data[i + 2] >> 4);
    }
    return text;
}

// The vocabulary's names that differ after trimming and case folding.
const char* const kDistinctNames[] = {"ZIRI", "Model", "k", "\xC2\xB5"};

// Every (section, key) pair of distinct names with its value in the text.
std::vector<std::optional<std::string>> allValues(std::string_view text) {
    std::vector<std::optional<std::string>> values;
    for (const char* section : kDistinctNames)
        for (const char* key : kDistinctNames)
            values.push_back(profileLookup(text, section, key));
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const char* section = pick(kNames, data[0]);
    const char* key = pick(kNames, data[1]);
    const char* value = pick(kValues, data[2]);
    const bool raw = data[3] & 1;
    const bool removal = (data[3] >> 1) & 1;
    const std::string text = raw ? std::string(reinterpret_cast<const char*>(data + 4), size - 4)
                                 : profileLikeText(data + 4, size - 4);

    const auto before = allValues(text);
    profileInteger(text);
    const std::optional<std::string_view> written =
        removal ? std::nullopt : std::optional<std::string_view>(value);
    const auto after = profileWrite(text, section, std::string_view(key), written);
    if (!after)
        return 0;
    // The written key reads back as written (or is gone).
    const auto readBack = profileLookup(*after, section, key);
    const auto expected =
        removal ? std::nullopt : profileLookup("[s]\nk=" + std::string(value), "s", "k");
    if (readBack != expected)
        __builtin_trap();
    // Every other name reads as before.
    const auto now = allValues(*after);
    size_t at = 0;
    for (const char* s : kDistinctNames)
        for (const char* k : kDistinctNames) {
            const bool touched = equalsIgnoringAsciiCase(trimBlanks(s), trimBlanks(section)) &&
                                 equalsIgnoringAsciiCase(trimBlanks(k), trimBlanks(key));
            if (!touched && now[at] != before[at])
                __builtin_trap();
            ++at;
        }
    return 0;
}
