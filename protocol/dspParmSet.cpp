#include "dspParmSet.h"

DspSetParts splitDspSet(const uint32_t* atom, size_t words, uint32_t experiments) {
    DspSetParts parts;
    if (words < kDspParmSetAtomWords)
        return parts;
    parts.set = readRecord<SdspparmSet>(atom + kAtomHeaderWords);
    constexpr size_t kSetWords = sizeof(DSPExperimentSets) / 4;
    constexpr size_t kPairWords = sizeof(DSPAddressDataSets) / 4;
    size_t word = kDspParmSetAtomWords;
    for (uint32_t i = 0; i < experiments && word + kSetWords <= words; ++i, word += kSetWords)
        parts.experiments.push_back(readRecord<DSPExperimentSets>(atom + word));
    for (const DSPExperimentSets& es : parts.experiments) {
        std::vector<DSPAddressDataSets> pairs;
        for (int i = 0; i < es.nParms && word + kPairWords <= words; ++i, word += kPairWords)
            pairs.push_back(readRecord<DSPAddressDataSets>(atom + word));
        parts.pairs.push_back(std::move(pairs));
    }
    parts.complete =
        parts.experiments.size() == experiments && word == words && atom[CAtom::ulLen] == words;
    return parts;
}
