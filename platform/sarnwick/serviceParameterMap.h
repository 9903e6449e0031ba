// The service program's parameter block of 82 floats against the firmware's
// control parameter block: one table, written once as data, that names for
// each service element the firmware parameter row (by its name in parms.txt),
// the block word that row occupies, how the value is carried and its scale
// (service value = scale x firmware value). Elements the table does not name
// read 0 and are not sent. Pure functions; no state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "parameterBlock.h"
#include "sarnwick.h"

enum class ElementCarry {
    Setpoint,  // a setpoint word, sent by a push
    CdsValve,  // element 0 "Cal A", 1 "Cal B", 2 "OFF"; the word 1, 2, 0
    BinWidth,  // element 0 1 GHz, 1 2 GHz, 2 4 GHz; the word 1, 2, 4
    Readback,  // a word of the readback block, never sent
    RunState,  // the readback block's run state: 1, 2, 3 as they are, else 4 (running)
};

struct ServiceElement {
    int element;          // 0..81
    const char* parmName; // the row's name in parms.txt; null for a word of no row
    int word;             // block word
    ElementCarry carry;
    double scale;
};

// Every mapped element, in element order.
std::span<const ServiceElement> serviceElements();
// The entry of an element; null when the table does not map it.
const ServiceElement* serviceElement(int element);

// The elements that a push never sends (readbacks, run state, type code).
inline constexpr int kFirstReadbackElement = 67;
inline constexpr int kMsStateElement = 77;
inline constexpr int kInstrumentTypeElement = 79;

using ServiceBlock = std::array<float, kSarnwickParmCount>;

// The 82 elements of a setpoint and a readback block; element 79 is the type code.
ServiceBlock serviceBlockOf(const uint32_t* setpoints, const uint32_t* readbacks,
                            int instrumentType);
// The words a push replaces, with their firmware values.
std::vector<std::pair<int32_t, float>> setpointWordsOf(const float* block);
