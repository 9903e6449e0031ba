// Rules over whole setpoint blocks: change detection between two blocks,
// polarity links to the liner voltage, and the two forms in which a block
// carries the high voltages (old-style scalar words and per-experiment arrays,
// of which experiments 0-3 hold high voltages). Blocks are 385 words in host
// order; integer words are read and written as integers.
#include <cmath>

#include "conversions.h"
#include "parmChange.h"
#include "trace.h"

namespace {

// Old-style word and the per-experiment array that carries the same channel.
struct HighVoltagePair {
    int scalar;
    int array;
};
constexpr HighVoltagePair kHighVoltagePairs[] = {
    {e_vLiner, e_esChamber}, {e_vM2, e_esExtra1},         {e_vM1, e_esExtra2},
    {e_vP1, e_apciChamber},  {e_vPulse1, e_coronaCurNeg}, {e_parm_vPulse2, e_apciExtra1},
    {e_v2DC, e_apciExtra2},  {e_vMcpBack, e_apciExtra3},
};
constexpr int kHighVoltageSegments = 4;
constexpr int kChangeScanEnd = 375;

void setBlockValue(uint32_t* block, int index, float value) {
    if (blockWordIsInteger(index))
        setBlockInt(block, index, truncToInt(value));
    else
        setBlockFloat(block, index, value);
}

bool inBlock(int index) {
    return index >= 0 && index < kBlockWords;
}

// The row's words in a block, or -1 when it has none.
int rowWord(int row) {
    return row >= 0 && row < nParms ? parms[row].parmAtomOffset : -1;
}

// Negates `value` so that its sign follows the link to `reference`.
float linkedValue(int link, float reference, float value) {
    if ((link == 1 && diffSign(reference, value)) || (link == -1 && !diffSign(reference, value)))
        return -value;
    return value;
}

bool aboveOneVolt(const uint32_t* block, int index) {
    return std::fabs(blockFloat(block, index)) > 1.0f;
}

} // namespace

int findParmDelta(const uint32_t* newParms, const uint32_t* currentParms, int startField) {
    if (startField < 0)
        startField = 0;
    if (startField >= kBlockWords)
        return kBlockWords;
    if (allParmsDirty())
        return startField;
    for (int i = startField; i < kBlockWords; ++i)
        if (blockFloat(newParms, i) != blockFloat(currentParms, i))
            return i;
    return kBlockWords;
}

int maxParmOffset() {
    return kChangeScanEnd;
}

int parmChanged(const uint32_t* oldParms, const uint32_t* newParms, int parmIndex, float* pOldParm,
                float* pNewParm) {
    const int word = rowWord(parmIndex);
    if (!inBlock(word))
        return 0;
    const float oldValue = parmValueOffset(oldParms, word);
    const float newValue = parmValueOffset(newParms, word);
    if (pOldParm)
        *pOldParm = oldValue;
    if (pNewParm)
        *pNewParm = newValue;
    return oldValue != newValue ? 1 : 0;
}

int diffSign(float a, float b) {
    return (a > 0.0f) != (b > 0.0f) ? 1 : 0;
}

void updateAllLinkedPolaritiesCorrectly(uint32_t* parmPtr, int fastSwitch) {
    const int liner = rowWord(VLINER);
    const int linerFast = rowWord(VLINER_FAST);
    if (!inBlock(liner))
        return;
    for (int row = 0; row < nParms; ++row) {
        const parmType& r = parms[row];
        if (r.polarityLinked == 0 || !inBlock(r.parmAtomOffset) || r.scanSegEnable < 0)
            continue;
        const int segments = r.scanSegEnable == 0 ? 1 : kHighVoltageSegments;
        for (int s = 0; s < segments; ++s) {
            const int word = r.parmAtomOffset + s;
            float reference = parmValueOffset(parmPtr, liner);
            if (fastSwitch && inBlock(linerFast + s))
                reference = parmValueOffset(parmPtr, linerFast + s);
            if (!inBlock(word))
                break;
            const float value = parmValueOffset(parmPtr, word);
            const float linked = linkedValue(r.polarityLinked, reference, value);
            if (linked != value)
                setBlockValue(parmPtr, word, linked);
        }
    }
}

void updateAllLinkedPolarities(uint32_t* newAtom) {
    uint32_t* block = newAtom + kParmSetpointWord;
    const int liner = rowWord(VLINER);
    if (!inBlock(liner))
        return;
    const float reference = parmValueOffset(block, liner);
    for (int row = 0; row < nParms; ++row) {
        const parmType& r = parms[row];
        if (r.polarityLinked == 0 || !inBlock(r.parmAtomOffset))
            continue;
        const float value = parmValueOffset(block, r.parmAtomOffset);
        const float linked = linkedValue(r.polarityLinked, reference, value);
        if (linked != value)
            setBlockValue(block, r.parmAtomOffset, linked);
    }
}

void copyLinkedWords(uint32_t* to, const uint32_t* from) {
    for (int row = 0; row < nParms; ++row) {
        const parmType& r = parms[row];
        if (r.polarityLinked == 0 || !inBlock(r.parmAtomOffset))
            continue;
        const int segments = r.scanSegEnable > 0 ? kHighVoltageSegments : 1;
        for (int s = 0; s < segments && inBlock(r.parmAtomOffset + s); ++s)
            to[r.parmAtomOffset + s] = from[r.parmAtomOffset + s];
    }
}

float checkPolarityLink(float parmValue, int parmIndex) {
    if (parmIndex < 0 || parmIndex >= nParms || VLINER < 0)
        return parmValue;
    const bool linerPositive = parms[VLINER].currentValue >= 0.0f;
    const float magnitude = std::fabs(parmValue);
    switch (parms[parmIndex].polarityLinked) {
    case 1:
        return linerPositive ? magnitude : -magnitude;
    case -1:
        return linerPositive ? -magnitude : magnitude;
    default:
        return parmValue;
    }
}

float reverseAtZeroOffset(int parmIndex, float currentValue, float zeroOffset) {
    float reversed = 2.0f * zeroOffset - currentValue;
    if (parmIndex >= 0 && parmIndex < nParms)
        checkParmRange(&parms[parmIndex], &reversed);
    return reversed;
}

int newZanborParmUsage(const uint32_t* block) {
    for (const HighVoltagePair& p : kHighVoltagePairs)
        if (aboveOneVolt(block, p.array))
            return 1;
    return 0;
}

int oldZanborParmUsage(const uint32_t* block) {
    for (const HighVoltagePair& p : kHighVoltagePairs)
        if (p.scalar != e_v2DC && aboveOneVolt(block, p.scalar))
            return 1;
    return 0;
}

void zanborParmConversionOldToNew(uint32_t* block) {
    for (const HighVoltagePair& p : kHighVoltagePairs)
        for (int s = 0; s < kHighVoltageSegments; ++s)
            block[p.array + s] = block[p.scalar];
}

void zanborParmConversionNewToOld(uint32_t* block) {
    for (const HighVoltagePair& p : kHighVoltagePairs)
        block[p.scalar] = block[p.array];
}

void takeEditedOldZanborParms(uint32_t* block, const uint32_t* arrived, const uint32_t* readBack) {
    if (blockInt(block, e_experiment_tag) == 2 &&
        blockFloat(block, e_esChamber) != blockFloat(block, e_esChamber + 1))
        return; // a fast-switch pair lives in the arrays alone
    for (const HighVoltagePair& p : kHighVoltagePairs) {
        if (block[p.scalar] == arrived[p.scalar] || block[p.scalar] == block[p.array])
            continue;
        bool arrayKept = true;
        for (int s = 0; s < kHighVoltageSegments; ++s)
            arrayKept = arrayKept && block[p.array + s] == readBack[p.array + s];
        if (!arrayKept)
            continue;
        debugTrace(2, "takeEditedOldZanborParms():  old-style word %d edited.\r\n", p.scalar);
        for (int s = 0; s < kHighVoltageSegments; ++s)
            block[p.array + s] = block[p.scalar];
    }
}

void zanborParmConversion(uint32_t* block) {
    if (blockInt(block, e_experiment_tag) == 2 &&
        blockFloat(block, e_esChamber) != blockFloat(block, e_esChamber + 1)) {
        debugTrace(2, "zanborParmConversion():  Fast switch.  No conversion required\r\n");
        return;
    }
    if (newZanborParmUsage(block))
        zanborParmConversionNewToOld(block);
    else if (oldZanborParmUsage(block))
        zanborParmConversionOldToNew(block);
    else
        debugTrace(2, "zanborParmConversion():  All Parms zero.\r\n");
}

void forceZanborParmsDirty(uint32_t* block) {
    for (const int word : {e_vP1, e_vLiner, e_vPulse1, e_v2DC, e_vM1, e_vM2, e_parm_vPulse2})
        setBlockFloat(block, word, 0.0f);
}
