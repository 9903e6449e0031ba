// Stamping of a cycle container with its experiment's values: each entry of
// the experiment's g_tuneList row goes into the same block index of the
// current readback, current setpoint, container readback and container
// setpoint blocks, in that order. Called by the cycle data assembly on the
// main task; the four writes are made under the parameter lock because the
// parameter engine task writes the current readback block too.
#include <cmath>

#include "conversions.h"
#include "dspParmSets.h"
#include "parmChange.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "trace.h"
#include "tuneCycle.h"

namespace {

constexpr int kPreampOffsetRow = 18;
constexpr int kFirstArrayRow = e_ion_polarity; // rows 65 to 99: the eight-entry fields
constexpr int kLastArrayRow = e_ion_polarity + e_scan_segments - 1;

bool rowIsInvalid(int row) {
    return row < 0 || row > kLastArrayRow || row == 10 || row == 14 || (row >= 30 && row <= 32) ||
           (row >= 37 && row <= 40) || (row >= e_run_state && row <= e_experiment_tag);
}

// The word a row's value becomes: integer fields truncated, the preamplifier
// offset mirrored about its zero, every other value as its float bits.
uint32_t stampedWord(int row, float value) {
    if (row == kPreampOffsetRow)
        return floatToWord(
            reverseAtZeroOffset(parmNameToIndex("PreAmpOffset"), value, kPreampZeroOffset));
    if (row >= e_numberOfDataRanges && row <= e_sprayChamberType)
        return intToWord(truncToInt(value));
    return floatToWord(value);
}

} // namespace

int tuneRowBlockIndex(int row, int* valid) {
    *valid = rowIsInvalid(row) ? 0 : 1;
    if (!*valid || row == 0)
        return -1;
    if (row >= kFirstArrayRow)
        return kFirstArrayRow + kBlockArrayEntries * (row - kFirstArrayRow);
    return row;
}

void tuneParmsUpdate(uint32_t* dataSetpoints, uint32_t* dataActuals, int nExperimentParms,
                     int currentCycleIndex) {
    if (!g_parmAtomSetpoint) {
        debugTrace(1, "tuneParmsUpdate(): ERROR: No g_parmAtomSetpoint Atom.\r\n");
        return;
    }
    if (!g_parmAtomReadback) {
        debugTrace(1, "tuneParmsUpdate(): ERROR: No g_parmAtomReadback Atom.\r\n");
        return;
    }
    // The row must be one of the cycle's, and the entries within a row.
    if (!g_tuneList || currentCycleIndex < 0 || currentCycleIndex >= g_Experiment_tag ||
        nExperimentParms < 0 || nExperimentParms > kMaxTuneParms) {
        debugTrace(1, "tuneParmsUpdate(): ERROR: No experiment %d of %d entries in the cycle.\r\n",
                   currentCycleIndex, nExperimentParms);
        return;
    }
    const tuneType& experiment = g_tuneList[currentCycleIndex];
    lockParms();
    uint32_t* blocks[] = {g_parmAtomReadback + kParmSetpointWord,
                          g_parmAtomSetpoint + kParmSetpointWord, dataActuals, dataSetpoints};
    for (int j = 0; j < nExperimentParms; ++j) {
        const int row = experiment.parmIndex[j];
        const float value = experiment.value[j];
        debugTrace(2, "tuneParmsUpdate():Parm Index[%d] Value[%.2f]\r\n", row,
                   static_cast<double>(value));
        int valid = 0;
        const int index = tuneRowBlockIndex(row, &valid);
        if (!valid) {
            debugTrace(1, "tuneParmsUpdate(): ERROR: ParmID[%d] Invalid!\r\n", row);
            continue;
        }
        if (index < 0)
            continue;
        const uint32_t word = stampedWord(row, value);
        for (uint32_t* block : blocks)
            block[index] = word;
    }
    unlockParms();
}
