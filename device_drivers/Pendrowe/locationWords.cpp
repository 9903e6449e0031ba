// The location words (see locationWords.h).
#include "locationWords.h"

namespace {

struct LocationWord {
    int32_t id;
    const char* text;
};

constexpr LocationWord kLocationWords[] = {
    {kWordParameterValueFromIndex, "ParameterValueFromIndex(%d,%d,%d)"},
    {kWordAddTimeSegment, "AddTimeSegment(%d)"},
    {kWordDeleteTimeSegment, "DeleteTimeSegment(%d)"},
    {kWordOldMethod, "OldMethod"},
    {kWordNewMethod, "NewMethod"},
    {kWordModifiedSignal, "ModifiedSignal"},
    {kWordDeleteSignal, "DeleteSignal(%d)"},
    {kWordAddSignal, "AddSignal"},
    {kWordDDEValues, "DDEValues(%d,%d)"},
    {kWordLoadTuneParameters, "LoadTuneParameters"},
    {kWordCoefficients, "Coefficients"},
    {kWordStartTimeSegment, "StartTimeSegment(%d)"},
    {kWordAddScanSegment, "AddScanSegment(%d)"},
    {kWordDeleteScanSegment, "DeleteScanSegment(%d)"},
};

constexpr size_t kMaxLocationChars = 127;

} // namespace

const char* locationWord(int32_t id) {
    for (const LocationWord& word : kLocationWords)
        if (word.id == id)
            return word.text;
    return "";
}

std::string formatLocation(int32_t id, std::initializer_list<int32_t> indexes) {
    const std::string_view word = locationWord(id);
    std::string out;
    auto next = indexes.begin();
    for (size_t i = 0; i < word.size(); ++i) {
        if (word.compare(i, 2, "%d") == 0 && next != indexes.end()) {
            out += std::to_string(*next++);
            ++i;
        } else {
            out += word[i];
        }
    }
    return out.substr(0, kMaxLocationChars);
}
