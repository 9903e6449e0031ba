// The locations of the method object's change notifications, as the driver
// reads them: a word, optionally followed by "(" and an argument text
// ("ParameterValueFromIndex(12,0,0)"). The word is compared without regard
// to case with the 14 location words the driver acts on; the numbers of the
// argument text are read like the scans "%d,%d,%d", "%d,%d", "%d)" and "%d":
// blanks and a sign before a number are accepted, a number that does not
// fit 32 bits ends the scan, and the count of numbers read is answered, so
// that fewer numbers than wanted refuse the action. Parts longer than 127
// characters are refused (the method object never makes them). Pure
// functions over string views: nothing is copied into fixed buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

enum class LocationWord : int32_t {
    ModifiedSignal = 4160,
    ChromatogramExperiment = 4161,
    ParameterValueFromIndex = 4162,
    AddTimeSegment = 4163,
    DeleteTimeSegment = 4164,
    StartTimeSegment = 4165,
    AddScanSegment = 4166,
    DeleteScanSegment = 4167,
    ParameterAllValues = 4168,
    DeleteSignal = 4169,
    AddSignal = 4170,
    Coefficients = 4171,
    DDEValues = 4172,
    LoadTuneParameters = 4173,
};

inline constexpr size_t kMaxLocationPartChars = 127;

struct SplitLocation {
    std::string_view word;      // before the first "("
    std::string_view arguments; // after it, the closing bracket included; empty without one
};

// Null when the word or the argument text is longer than kMaxLocationPartChars.
std::optional<SplitLocation> splitLocation(std::string_view location);
// The first of the 14 words (in ascending string number) equal to `word` without regard to case.
std::optional<LocationWord> matchLocationWord(std::string_view word);
// The text of a word ("ParameterValueFromIndex").
std::string_view locationWordText(LocationWord word);
// Reads up to numbers.size() comma-separated numbers from the start of the
// text; answers how many were read.
size_t scanLocationNumbers(std::string_view text, std::span<int32_t> numbers);
