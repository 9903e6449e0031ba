// Positions of the records of a data-dependent setup atom, from its counts.
#include "ddeRecords.h"

#include <algorithm>

namespace {

uint64_t atLeastZero(int32_t count) {
    return static_cast<uint64_t>(std::max<int32_t>(count, 0));
}

} // namespace

DDESetupLayout locateDDESetup(const s_DDESetup_Header& header) {
    DDESetupLayout at{};
    at.inclusion = sizeof(s_DDESetup_Header);
    at.exclusion = at.inclusion + sizeof(s_PeakInclusion) * atLeastZero(header.InclusionElements);
    at.peakFinder = at.exclusion + sizeof(s_PeakExclusion) * atLeastZero(header.ExclusionElements);
    at.cidTable = at.peakFinder + sizeof(s_PeakFinderSetup);
    at.numTransTable = at.cidTable + sizeof(s_CIDTable) * atLeastZero(header.CIDTableEntries);
    at.expSpecifier =
        at.numTransTable + sizeof(s_NumTransientTable) * atLeastZero(header.NumberTransientEntries);
    at.calibration = at.expSpecifier + sizeof(s_ExpSpecifier);
    at.experimentCode = at.calibration + sizeof(double) * atLeastZero(header.CalibrationParms);
    at.extraParms = at.experimentCode + sizeof(int32_t);
    at.payloadBytes = at.extraParms + sizeof(s_DE_ExtraParms);
    at.atomWords = kAtomHeaderWords + at.payloadBytes / 4; // every record is whole words
    return at;
}

int ddeSetupCountsValid(const s_DDESetup_Header& header) {
    return header.InclusionElements >= 1 && header.ExclusionElements >= 1 &&
                   header.CIDTableEntries >= 1 && header.NumberTransientEntries >= 1 &&
                   header.CalibrationParms >= 2
               ? 1
               : 0;
}

uint32_t initDDESetupAtom(uint32_t* words, const s_DDESetup_Header& counts) {
    const DDESetupLayout at = locateDDESetup(counts);
    std::fill(words, words + at.atomWords, 0u);
    words[CAtom::ulLen] = static_cast<uint32_t>(at.atomWords);
    words[CAtom::ulType] = eDDESetup;
    s_DDESetup_Header header = counts;
    header.AccessControl = kDDESetupAccessControl;
    writeDDERecord(atomPayload(words), 0, header);
    return words[CAtom::ulLen];
}
