// The dual-gain threshold test of SpectrumParser (see SpectrumParser.h):
// whether the low-mass, the most abundant and the high-mass calibrant peaks
// stay below the abundance at which the high-gain channel saturates.
#include "SpectrumParser.h"
#include "tuneErrors.h"

namespace {

// Not built yet: E_NOTIMPL as the member's result.
VbError notImplemented(const char* member) {
    return VbError(vbErrorNumber(E_NOTIMPL), "Not implemented", member);
}

} // namespace

bool SpectrumParser::abundancesAreBelowDualGainThreshold(const Variant&, double) {
    throw notImplemented("AbundancesAreBelowDualGainThreshold");
}

int32_t SpectrumParser::FindIndexOfMostAbundantMasses(const Variant&) {
    throw notImplemented("FindIndexOfMostAbundantMasses");
}
