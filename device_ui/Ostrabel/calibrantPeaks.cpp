// Calibrant peak information of SpectrumParser (see SpectrumParser.h): the
// validity check of a calibrant spectrum and the peak records and lists of
// the calibrant masses in one spectrum of the tune polarity.
#include "SpectrumParser.h"
#include "tuneErrors.h"

namespace {

// Not built yet: E_NOTIMPL as the member's result.
VbError notImplemented(const char* member) {
    return VbError(vbErrorNumber(E_NOTIMPL), "Not implemented", member);
}

} // namespace

void SpectrumParser::verifyInstrumentIsShowingValidCalibrantSpectrum() {
    throw notImplemented("VerifyInstrumentIsShowingValidCalibrantSpectrum");
}

Variant SpectrumParser::getPeakInfoForCalibrantMasses(const Variant&, double&) {
    throw notImplemented("GetPeakInfoForCalibrantMasses");
}

Variant SpectrumParser::getPeakListsForCalibrantMasses(const Variant&) {
    throw notImplemented("GetPeakListsForCalibrantMasses");
}

Variant SpectrumParser::GetPeakAbForThisMass(double&) {
    throw notImplemented("GetPeakAbForThisMass");
}
