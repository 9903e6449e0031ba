// Length needs of the client atom types, from their payload layouts. Counts are
// read only where the fixed part that holds them is present, and sizes are
// computed in 64 bits so that no count can wrap them.
#include "clientAtoms.h"

#include "ddeCycle.h"
#include "parameterBlock.h"

namespace {
constexpr uint64_t kHeader = kAtomHeaderWords;
} // namespace

EClientAtomFit checkClientAtomFit(const uint32_t* atom, uint64_t* neededWords) {
    const uint64_t len = atom[CAtom::ulLen];
    uint64_t needed = kHeader;
    bool badCount = false;
    // Payload count word k; callers read it only once the atom reaches it.
    auto count = [&](uint32_t k) -> uint64_t {
        const int32_t n = wordToInt(atomPayload(atom)[k]);
        if (n < 0) {
            badCount = true;
            return 0;
        }
        return static_cast<uint64_t>(n);
    };

    switch (atom[CAtom::ulType]) {
    case eTypeParameter:
        *neededWords = kParmAtomWords;
        return len == kParmAtomWords ? kClientAtomFits : kClientAtomBadLength;
    case eReleaseSharedDataContainer:
    case eTypeCommand:
    case eSlicerRunTimes:
        needed = kHeader + 1; // payload word 0: offset, command, reset flag
        break;
    case eTUNERamping:
        needed = kHeader + kTuneRampingRecordWords;
        break;
    case eTUNEProfile:
        needed = kHeader + kTuneProfileRecordWords;
        break;
    case eDDECycle:
        needed = kHeader + kDDECycleHeadWords;
        if (len >= needed)
            needed = ddeCycleAtomWords(count(2)); // m_lNum_of_points
        break;
    case eTypeElementRamp: {
        needed = kHeader + kElementRampHeadWords + 1; // the dispatch reads payload word 8
        if (len >= kHeader + kElementRampHeadWords) {
            const uint64_t elements = count(1); // nLinkedElements
            const uint64_t values = count(2);   // nLinkedValues
            const uint64_t tables = kHeader + kElementRampHeadWords + elements +
                                    2 * elements * values; // index, then value pairs
            needed = tables > needed ? tables : needed;
        }
        break;
    }
    case eIsolationTableType:
        needed = kHeader + kIsolationTableWords;
        break;
    case eParameterRamp:
        needed = kHeader + kParameterRampHeadWords;
        if (len >= needed)
            needed += 3 * count(0); // parmIndex, startValue, stepSize per parameter
        break;
    case eExtExperiments:
        needed = kHeader + kExtExperimentsHeadWords;
        if (len >= needed)
            needed += 2 * count(0) * count(1); // (parmIndex, value) per item
        break;
    default:
        break;
    }
    *neededWords = needed;
    if (badCount)
        return kClientAtomBadCount;
    return len >= needed ? kClientAtomFits : kClientAtomTooShort;
}
