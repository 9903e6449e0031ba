// Small payload records of the atom protocol: version and error packets, the
// instrument-bus operation, the poll head and the slicer run-time reply.
// Every struct is a run of 32-bit fields, checked against its word count.
#pragma once

#include <cstdint>

#include "atom.h"

// Payload of eProtocolVersion (type 1).
struct CProtVerInfo {
    uint32_t ulProtMajor;
    uint32_t ulProtMinor;
    uint32_t ulStrResMajor;
    uint32_t ulStrResMinor;
};
static_assert(sizeof(CProtVerInfo) == 4 * 4);

struct CDSPStringRes {
    uint32_t ulResID;
    uint32_t ulParmCnt;
};

// Payload of eError (type 100).
struct CErrorPacket {
    uint32_t hError;
    CDSPStringRes strErr;
};
static_assert(sizeof(CErrorPacket) == 3 * 4);

// The DSP board's software version in its reply to eSoftwareVersion.
struct CSoftVerInfo {
    uint32_t ulMajor;
    uint32_t ulMinor;
};
static_assert(sizeof(CSoftVerInfo) == 2 * 4);

// One instrument-bus operation of an eMSEWrite, eMSEPoll or eMSESequence atom.
struct xActionType {
    uint32_t direction;   // 1 write, 0 read
    uint32_t address;     // instrument-bus address
    uint32_t value;       // value written; for a read, filled in by the board
    uint32_t readBackTag; // routing tag of the read value; in a sequence, the delay after it
};
static_assert(sizeof(xActionType) == 4 * 4);
inline constexpr int kActionWords = 4;
inline constexpr uint32_t kBusWrite = 1;
inline constexpr uint32_t kBusRead = 0;

// Bus-write atom payload: word 0 the operation count, word 1 the bus speed, then the operations.
inline constexpr int kMseWriteCountWord = 0;
inline constexpr int kMseWriteSpeedWord = 1;
inline constexpr int kMseWriteOpsWord = 2;
inline constexpr uint32_t kMseBusSpeed = 31;

// Head of an eMSEPoll payload; the operations follow it.
struct SMSEReadbacks {
    uint32_t muxAddr;
    uint32_t muxData[8];
    uint32_t speed;
    uint32_t nReadbacks;
};
static_assert(sizeof(SMSEReadbacks) == 11 * 4);
inline constexpr int kMsePollOpsWord = 11;

inline constexpr int kSlicerIndexes = 10;

struct SlicerRunTimes {
    uint32_t InstrumentOnTime[kSlicerIndexes];
    uint32_t RunTime[kSlicerIndexes];
};

// Payload of the slicer run-time reply (0x400003AD).
struct slicerRunTimes_t {
    uint32_t bResetRunTimes;
    SlicerRunTimes mSlicerRunTimes;
};
static_assert(sizeof(slicerRunTimes_t) == 21 * 4);

// Lengths of the server's own atoms, in words.
inline constexpr uint32_t kProtocolAtomWords = kAtomHeaderWords + 4;
inline constexpr uint32_t kErrorAtomWords = kAtomHeaderWords + 3;
inline constexpr uint32_t kPingAtomWords = kAtomHeaderWords + 3;
inline constexpr uint32_t kSlicerAtomWords = kAtomHeaderWords + 21;
inline constexpr uint32_t kCommandAtomWords = 101;

// A bus write or sequence with n operations is 27 + 4n words, a poll 36 + 4n.
constexpr uint32_t mseWriteAtomWords(uint32_t n) {
    return (108 + 16 * n) / 4;
}
constexpr uint32_t msePollAtomWords(uint32_t n) {
    return (144 + 16 * n) / 4;
}

// The revision reply (0x40000074, answer to eTypeRevisionRequest): a device
// count, then one record per device of two NUL-terminated 80-byte texts.
inline constexpr int kRevisionDevices = 11;
inline constexpr int kRevisionTextBytes = 80;
struct revisionData_t {
    char subsystemName[kRevisionTextBytes];
    char subsystemRevision[kRevisionTextBytes];
};
static_assert(sizeof(revisionData_t) == 40 * 4);
struct revisionStruct_t {
    uint32_t nRevisions;
    revisionData_t data[kRevisionDevices];
};
static_assert(sizeof(revisionStruct_t) == (1 + 40 * kRevisionDevices) * 4);
inline constexpr uint32_t kRevisionAtomWords =
    kAtomHeaderWords + sizeof(revisionStruct_t) / 4; // 466
static_assert(kRevisionAtomWords == 466);
inline constexpr uint32_t eRevisionReply = replyType(eTypeRevisionRequest); // 0x40000074
