// The location words by which the method object names what changed in its
// notifications, by their string ids; "%d" stands for an index.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

enum LocationWordId : int32_t {
    kWordParameterValueFromIndex = 201, // index, time segment, scan segment
    kWordAddTimeSegment = 202,          // new time segment
    kWordDeleteTimeSegment = 203,       // removed time segment
    kWordOldMethod = 204,
    kWordNewMethod = 205,
    kWordModifiedSignal = 206,
    kWordDeleteSignal = 207, // signal index
    kWordAddSignal = 208,
    kWordDDEValues = 209, // data-dependent segment, parameter index
    kWordLoadTuneParameters = 210,
    kWordCoefficients = 211,
    kWordStartTimeSegment = 212,  // time segment
    kWordAddScanSegment = 213,    // time segment
    kWordDeleteScanSegment = 214, // time segment
};

// The word's text ("ParameterValueFromIndex(%d,%d,%d)"); empty for another id.
const char* locationWord(int32_t id);
// The word with its "%d" replaced by the indexes in order (at most 127 characters).
std::string formatLocation(int32_t id, std::initializer_list<int32_t> indexes = {});
