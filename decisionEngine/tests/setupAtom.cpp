// Setup atoms for tests.
#include "setupAtom.h"

SetupAtom::SetupAtom(int inclusions, int exclusions, int cidEntries, int transientEntries,
                     int coefficients, int32_t code) {
    s_DDESetup_Header h{};
    h.MaxNumPrecursors = 3;
    h.InclusionElements = inclusions;
    h.ExclusionElements = exclusions;
    h.CIDTableEntries = cidEntries;
    h.NumberTransientEntries = transientEntries;
    h.CalibrationParms = coefficients;
    at_ = locateDDESetup(h);
    words_.resize(at_.atomWords);
    initDDESetupAtom(words_.data(), h);
    experiment(code);
}
