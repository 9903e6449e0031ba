// The driver's reading of notification locations (see locationParsing.h).
#include "com/locationParsing.h"

#include <array>
#include <limits>
#include <utility>

namespace {

// In ascending string number; the first equal one is taken.
constexpr std::array<std::pair<LocationWord, std::string_view>, 14> kWords = {{
    {LocationWord::ModifiedSignal, "ModifiedSignal"},
    {LocationWord::ChromatogramExperiment, "ChromatogramExperiment"},
    {LocationWord::ParameterValueFromIndex, "ParameterValueFromIndex"},
    {LocationWord::AddTimeSegment, "AddTimeSegment"},
    {LocationWord::DeleteTimeSegment, "DeleteTimeSegment"},
    {LocationWord::StartTimeSegment, "StartTimeSegment"},
    {LocationWord::AddScanSegment, "AddScanSegment"},
    {LocationWord::DeleteScanSegment, "DeleteScanSegment"},
    {LocationWord::ParameterAllValues, "ParameterAllValues"},
    {LocationWord::DeleteSignal, "DeleteSignal"},
    {LocationWord::AddSignal, "AddSignal"},
    {LocationWord::Coefficients, "Coefficients"},
    {LocationWord::DDEValues, "DDEValues"},
    {LocationWord::LoadTuneParameters, "LoadTuneParameters"},
}};

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// The blanks a "%d" conversion skips.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One "%d" from position `at`: blanks, an optional sign, at least one digit.
std::optional<int32_t> scanNumber(std::string_view text, size_t& at) {
    while (at < text.size() && isBlank(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const size_t digits = at;
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (at == digits)
        return std::nullopt;
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace

std::optional<SplitLocation> splitLocation(std::string_view location) {
    const size_t bracket = location.find('(');
    SplitLocation split;
    split.word = location.substr(0, bracket);
    if (bracket != std::string_view::npos)
        split.arguments = location.substr(bracket + 1);
    if (split.word.size() > kMaxLocationPartChars || split.arguments.size() > kMaxLocationPartChars)
        return std::nullopt;
    return split;
}

std::optional<LocationWord> matchLocationWord(std::string_view word) {
    for (const auto& [id, text] : kWords)
        if (equalIgnoringCase(word, text))
            return id;
    return std::nullopt;
}

std::string_view locationWordText(LocationWord word) {
    for (const auto& [id, text] : kWords)
        if (id == word)
            return text;
    return {};
}

size_t scanLocationNumbers(std::string_view text, std::span<int32_t> numbers) {
    size_t at = 0;
    size_t read = 0;
    while (read < numbers.size()) {
        const std::optional<int32_t> number = scanNumber(text, at);
        if (!number)
            break;
        numbers[read++] = *number;
        if (read == numbers.size())
            break;
        if (at >= text.size() || text[at] != ',')
            break;
        ++at;
    }
    return read;
}
