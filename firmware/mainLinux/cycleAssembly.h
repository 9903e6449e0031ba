// Cycle data assembly: the containers of a tune ramp (110), tune profile
// (111) or data-dependent cycle (112), after the DSP dispatch has stamped them
// with the state of the cycle's set. Each is stamped with its own experiment's
// values (also into the current blocks), ramp and profile windows are summed
// over a step's repeats into result atoms for every client, a decision cycle
// closes with its closing atom, and the state before the cycle is re-applied;
// a run end or a parameter atom abandons the cycle at the next container.
// Main task only, inside dispatchDSPAtom.
#pragma once

#include <cstdint>

#include "atomQueue.h"

// What the DSP dispatch knows of a container beyond its words after stamping:
// the setpoint words the board delivered, read before stamping overwrote
// them, and the acquisition mode that outgoing containers show at index 72.
struct DeliveredCycleWords {
    uint32_t msLevel;     // setpoint 8
    uint32_t points;      // setpoint 16
    uint32_t transients;  // setpoint 17
    uint32_t rangeStart;  // setpoint 361
    uint32_t rangeLength; // setpoint 369
    float acquisitionMode;
};

// The delivered words of a container that has not been stamped yet.
DeliveredCycleWords deliveredCycleWords(const uint32_t* container, float acquisitionMode);

// Ends the running cycle because g_killCycles is set: the kept request goes
// back to every client with status 1, nothing is re-applied, the cycle state
// is cleared and the container's cycle type with it. Returns 1 when the
// container is stale MS/MS data and must be dropped.
int abandonTuneCycle(uint32_t* container, const DeliveredCycleWords& delivered);

// The cycle end: frees what the cycle state holds (the kept request and
// state, the step list, profile points and ramp sums) and clears its
// counters; tuneType 112 traces the end of a decision cycle.
void endTuneCycle(int tuneType);

// Takes over a container whose cycle type is 110, 111 or 112, with the
// current-state copy of its stamping; both are owned from here on. The
// container is sent, or given back when tossDataAtom is set.
void processTuneDataAtom(uint32_t* container, uint32_t* currentState, int tossDataAtom,
                         const DeliveredCycleWords& delivered, atomQStruct* dspQ);
