// Pieces that every cycle builder shares, internal to the parameter module:
// the kill atom, the acquisition fields a cycle's DSP set takes from the state
// before it, the bus words of one experiment, and the assembly of the set's
// atom from its experiments. Callers hold the parameter lock around the bus
// words, as the rows and register shadows are the parameter engine's too.
#pragma once

#include <cstdint>
#include <vector>

#include "atomQueue.h"
#include "dspParmSet.h"
#include "tuneCycle.h"

// The eKillAtomQueue atom: 25 words, source 3, word 6 = 1. Ends the board's
// running round of experiments so that the next set applies at once.
uint32_t* makeKillAtomQueueAtom();

// The fields every cycle set takes from a setpoint block S: points and
// transients, the last saved parameter index, pulser control and timing,
// the preamplifier offsets and the acquisition hold-off.
void fillCycleAcquisition(SdspparmSet& set, const uint32_t* S);

// The first data range of S (or the whole record without ranges) as the
// set's range, and in dual gain the board's points doubled: both channels
// arrive interleaved.
void fillFirstRangeAndDualGain(SdspparmSet& set, const uint32_t* S);

// Raises the block's points to `minimum` (a count that is not a number counts
// as too low); returns true when it did.
bool raisePoints(uint32_t* S, float minimum);

// The row of a named parameter, or -1 (traced) when the table has none.
int cycleRow(const char* name);

// One experiment's entries turned into bus words: each value is limited to
// its row (and stored back), traced under the caller's name and applied.
// Rows outside the table are skipped. Returns false when the entries gave no
// bus operation.
bool experimentBusWords(tuneType& entries, int count, const char* caller,
                        std::vector<DSPAddressDataSets>* pairs);
// The four control registers: inlet 1, analyzer 1, inlet 2, analyzer 2.
void addControlRegisterWords(std::vector<DSPAddressDataSets>* pairs);
// The register checks of a finished build, traced under the caller's name.
void traceCycleRegisterChecks(const char* caller, const char* octopoleName);

// A cycle's DSP set while it is built: the set, its experiments and their
// pairs, which follow each other without gaps. Each experiment's nParms is the
// number of pairs it really holds, so that the atom's length always matches.
struct CycleSet {
    SdspparmSet set{};
    std::vector<DSPExperimentSets> experiments;
    std::vector<DSPAddressDataSets> pairs;

    void addExperiment(DSPExperimentSets experiment, const std::vector<DSPAddressDataSets>& words);
    // The eSetDSPParmsInst atom (source 3, word 11 0): nExperiments and
    // nExperimentParms (the widest experiment) are filled in. Owned by the caller.
    uint32_t* makeAtom(uint32_t dataFormat, uint32_t tuneType);
};

// Pushes a cycle's set.
void pushCycleSet(atomQStruct* dspQ, uint32_t* atom);
