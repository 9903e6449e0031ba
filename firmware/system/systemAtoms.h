// Bus atoms of the system engine and its companions: every one carries ulSrc 9,
// so its reply comes back to the engine, which tells the replies apart by the
// tag of their first operation. Reading a reply's operations is bounded by the
// words the atom really holds. Used by every file of the system module.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "records.h"

struct atomQStruct;

// readBackTag of the first operation of each kind of engine atom.
inline constexpr uint32_t kTagStatusPoll = 1;
inline constexpr uint32_t kTagMainboardPresence = 2;
inline constexpr uint32_t kTagRevisionDetect = 3;
inline constexpr uint32_t kTagAcqPresence = 4;
inline constexpr uint32_t kTagFlowSetpoints = 5;
inline constexpr uint32_t kTagLinkCheck = 6;
inline constexpr uint32_t kTagPlainWrite = 8;
inline constexpr uint32_t kTagZanborLogic = 9;
inline constexpr uint32_t kTagIonFunnel = 10;
inline constexpr uint32_t kNoTag = 0xFFFFFFFFu;

constexpr xActionType busWriteOp(uint32_t address, uint32_t value, uint32_t tag = kTagPlainWrite) {
    return {kBusWrite, address, value, tag};
}
constexpr xActionType busReadOp(uint32_t address, uint32_t tag = kNoTag) {
    return {kBusRead, address, 0, tag};
}

// A bus-write atom (type 4) of the operations, ulSrc 9.
uint32_t* makeSystemBusAtom(const xActionType* ops, int count);
uint32_t* makeSystemBusAtom(std::initializer_list<xActionType> ops);

// The operations of a bus atom or its reply: payload word 0 the count, the
// operations from atom word 27. The count is cut to what ulLen holds.
int busOpCount(const uint32_t* atom);
xActionType busOp(const uint32_t* atom, int index); // index below busOpCount

// Puts an atom of the engine on the SYSTEM queue's pop side and wakes the main
// loop, which routes it (Velmond's pass). Takes the atom.
void sendSystemAtom(atomQStruct* systemQ, uint32_t* atom);

// Frees an atom that reached the engine: a data container in its pool buffer
// goes back to the pool, any other atom to the heap.
void releaseSystemAtom(uint32_t* atom);

// Payload word k of an atom, or `missing` when the atom is too short for it.
uint32_t payloadWord(const uint32_t* atom, int k, uint32_t missing = 0);
