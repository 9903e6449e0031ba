// The forms in which the ramp module's procedures trace an error before they
// raise it again unchanged, and the number texts of its trace and log lines.
#pragma once

#include <cstdint>
#include <string>

#include "trace.h"
#include "vbcompat.h"

// "Error[" number "] in tof_optimize." procedure "(): " description
[[noreturn]] void raiseInModule(const TraceObj& trace, const std::string& procedure,
                                const VbError& error);
// "Error[" number "]: " description
[[noreturn]] void raiseTraced(const TraceObj& trace, const VbError& error);
// procedure ".Error[" number "]: " description
[[noreturn]] void raiseAsOwn(const TraceObj& trace, const std::string& procedure,
                             const VbError& error);

// Numbers as the language writes them: doubles with 15 digits, singles with 7.
inline std::string num(double value) {
    return CStr(value);
}
inline std::string num(float value) {
    return vbNumberText(value, 7);
}
inline std::string num(int32_t value) {
    return std::to_string(value);
}
inline std::string num(int64_t value) {
    return std::to_string(value);
}

// The rounded 32-bit value (halves to even), or error 6.
int32_t toLong(double value);
