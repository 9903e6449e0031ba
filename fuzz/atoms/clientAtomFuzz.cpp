// Client atoms as the reader hands them over: ulLen words that arrived, of any
// type and content. The length check must read only words the atom holds and
// must never call an atom fit that is shorter than what it claims to need.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clientAtoms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const uint32_t kTypes[] = {
        eTypeParameter,      eTypeCommand,   eSlicerRunTimes, eReleaseSharedDataContainer,
        eDDECycle,           eTUNERamping,   eTUNEProfile,    eTypeElementRamp,
        eIsolationTableType, eParameterRamp, eExtExperiments, eMSEWrite,
    };
    const uint32_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    ++data;
    --size;
    const size_t words = kAtomHeaderWords + size / 4;
    // Exactly as long as it says: the reader has received ulLen words.
    std::vector<uint32_t> atom(words, 0);
    std::memcpy(atom.data() + kAtomHeaderWords, data, (size / 4) * 4);
    atom[CAtom::ulLen] = static_cast<uint32_t>(words);
    atom[CAtom::ulType] = type;
    uint64_t needed = 0;
    if (checkClientAtomFit(atom.data(), &needed) == kClientAtomFits && needed > words)
        std::abort();
    return 0;
}
