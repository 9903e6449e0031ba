// What the acquisition board's own program answers, as the board link, the
// emulated board and the DSP simulator rely on it. A reply is the request's
// type with the reply bit, and keeps the request's source.
#pragma once

#include <cstdint>

#include "atom.h"

constexpr uint32_t boardReplyType(uint32_t requestType) {
    return replyType(requestType);
}

// After release from reset the board sends this many eDSPMemoryCheck atoms;
// the server sends nothing before they have arrived.
inline constexpr int kBootMemoryCheckAtoms = 2;

// The board's data containers carry milliseconds in m_fTimeStamp.
inline constexpr float kBoardTimeStampPerSecond = 1000.0f;

// eGetLog: the log text, one character per payload word; this once drained.
inline constexpr const char* kBoardEmptyLog = "EMPTY LOG";

// eTypeSerdesLoopBackTest: payload word 0 of the reply holds a result 0 to 4.
inline constexpr uint32_t kSerdesLoopBackResultMax = 4;

// eTypeTarnix4Cal: payload word 0 of the reply holds the calibration result.
inline constexpr int kTarnixCalResultWord = 0;

// Types that the board echoes (the reply carries the request's payload).
constexpr bool boardEchoesType(uint32_t type) {
    return type == eMemCheck || type == ePing;
}

// Types the board sends on its own initiative.
constexpr bool boardUnsolicitedType(uint32_t type) {
    return type == eDSPMemoryCheck || type == eSerdesFault || type == eDAQNoResponse ||
           type == eQQQAPGStatus || type == eQQQParmDebug || type == eQQQDSPLog ||
           type == eDataContainer;
}
