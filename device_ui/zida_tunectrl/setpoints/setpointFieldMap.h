// The setpoint field map of the tune panel as data: each row ties setpoint
// indexes to a field of the form, with the rule of the by-index update
// (a driver notification of that index), the condition under which the
// refresh-all reads it and the write-all writes it, and how a value is
// written. UpdateAllSetpoints answers an index from the row that lists it;
// the refresh-all and the write-all are ordered lists of steps over the
// rows (setpointTransfers.cpp). No widget here.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// What the by-index update does with an index of the row.
enum class ByIndexRule {
    Value,       // the passed value, as text, into the field
    Driver,      // the driver's current value of the index instead
    QuadElement, // the element at the peak-width position of the passed array
    CheckState,  // the check box's state := the value as 16-bit integer
    PeakWidth,   // the combo's position := the value, then its change handling
    Transients,  // the transients box, then the acquisition rate and time
    Driver10,    // the driver's value, as text (the length of the transients)
    Range,       // the mass range of the instrument state, from the driver
    Format3,     // the value formatted "0.000"
    Format6,     // the value formatted "0.000000"
    TuneFile,    // both tune file boxes
    Pusher,      // the value, only while the field is visible
    RefreshAll,  // the whole refresh-all
};

// When the refresh-all and the write-all touch the row.
enum class FieldCondition {
    Always,
    Never,           // the row has that direction only for the by-index update
    VaporizerSource, // sources 4, 7, 8
    CoronaSource,    // source 10 or 7, or 4 while SelectMMI is not "ESI"
    Multimode,       // source 4
    HasIBC,
    WithoutHVSlits,
    WithHVSlits,
    PusherVisible, // txtMS2Value(9) visible
};

// How the write-all converts the field's text.
enum class WriteKind { Double, Long, None, Special };

struct SetpointFieldRow {
    std::vector<int32_t> byIndex; // the indexes the by-index update answers here
    std::string_view field;       // control name, "name(i)" for an element
    std::string_view caption;
    ByIndexRule rule = ByIndexRule::Value;
    FieldCondition refresh = FieldCondition::Always;
    FieldCondition write = FieldCondition::Always;
    WriteKind kind = WriteKind::Double;
};

const std::vector<SetpointFieldRow>& setpointFieldMap();

// The row that lists index for the by-index update, null for none.
const SetpointFieldRow* fieldRowForIndex(int32_t index);

// Indexes the by-index update hands to other procedures instead of a field.
inline constexpr int32_t kHandedOnIndexes[] = {119, 18, 149, 150, 196, 118};
