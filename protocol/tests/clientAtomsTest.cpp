#include <gtest/gtest.h>

#include <vector>

#include "clientAtoms.h"
#include "ddeCycle.h"
#include "parameterBlock.h"

namespace {

std::vector<uint32_t> atomOf(uint32_t type, uint32_t len, std::vector<int32_t> payloadHead = {}) {
    std::vector<uint32_t> atom(len < kAtomHeaderWords ? kAtomHeaderWords : len, 0);
    atom[CAtom::ulLen] = len;
    atom[CAtom::ulType] = type;
    for (size_t k = 0; k < payloadHead.size() && kAtomHeaderWords + k < atom.size(); ++k)
        atom[kAtomHeaderWords + k] = intToWord(payloadHead[k]);
    return atom;
}

TEST(ClientAtomFit, ShortAtomsOfHandledTypesAreRefusedByTheirLayout) {
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t len;
        std::vector<int32_t> head;
        EClientAtomFit fit;
        uint64_t needed;
    };
    const Case cases[] = {
        {"header-only relay", eDDESetup, 25, {}, kClientAtomFits, 25},
        {"release without offset", eReleaseSharedDataContainer, 25, {}, kClientAtomTooShort, 26},
        {"release with offset", eReleaseSharedDataContainer, 26, {0}, kClientAtomFits, 26},
        {"command without word", eTypeCommand, 25, {}, kClientAtomTooShort, 26},
        {"slicer request", eSlicerRunTimes, 26, {1}, kClientAtomFits, 26},
        {"parameter atom short", eTypeParameter, 794, {}, kClientAtomBadLength, 795},
        {"parameter atom long", eTypeParameter, 796, {}, kClientAtomBadLength, 795},
        {"parameter atom", eTypeParameter, 795, {}, kClientAtomFits, 795},
        {"cycle without head", eDDECycle, 34, {}, kClientAtomTooShort, 35},
        {"cycle of no points", eDDECycle, 35, {7, 0, 0}, kClientAtomFits, 35},
        {"cycle claims more points", eDDECycle, 35 + 12, {7, 0, 2}, kClientAtomTooShort, 59},
        {"cycle of two points", eDDECycle, 59, {7, 0, 2}, kClientAtomFits, 59},
        {"cycle of negative points", eDDECycle, 35, {7, 0, -1}, kClientAtomBadCount, 35},
        {"cycle of huge count",
         eDDECycle,
         35,
         {7, 0, 0x7FFFFFFF},
         kClientAtomTooShort,
         ddeCycleAtomWords(0x7FFFFFFF)},
        {"ramp record cut", eTUNERamping, 39, {}, kClientAtomTooShort, 40},
        {"profile record", eTUNEProfile, 42, {}, kClientAtomFits, 42},
        {"element ramp head only", eTypeElementRamp, 33, {0, 0, 0}, kClientAtomTooShort, 34},
        {"element ramp tables cut", eTypeElementRamp, 34, {0, 1, 2}, kClientAtomTooShort, 38},
        {"element ramp", eTypeElementRamp, 38, {0, 1, 2}, kClientAtomFits, 38},
        {"isolation table cut", eIsolationTableType, 36, {}, kClientAtomTooShort, 37},
        {"parameter ramp cut", eParameterRamp, 29, {1, 5}, kClientAtomTooShort, 30},
        {"extended experiments", eExtExperiments, 28 + 2 * 6, {2, 3, 1}, kClientAtomFits, 40},
        {"extended overflow",
         eExtExperiments,
         28,
         {0x40000000, 0x40000000, 1},
         kClientAtomTooShort,
         28 + 2ull * 0x40000000 * 0x40000000},
        {"unnamed type", eMSEWrite, 25, {}, kClientAtomFits, 25},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> atom = atomOf(c.type, c.len, c.head);
        uint64_t needed = 0;
        EXPECT_EQ(checkClientAtomFit(atom.data(), &needed), c.fit) << c.name;
        EXPECT_EQ(needed, c.needed) << c.name;
    }
}

} // namespace
