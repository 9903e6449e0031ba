// Abundance reduction of SpectrumParser (see SpectrumParser.h): a binary
// search over one setpoint that brings the abundance of a peak down to a
// target, its fast variant through the direct firmware access, the averaged
// abundance measurement, the readiness test and the binary-search log.
#include "SpectrumParser.h"
#include "tuneErrors.h"

namespace {

// Not built yet: E_NOTIMPL as the member's result.
VbError notImplemented(const char* member) {
    return VbError(vbErrorNumber(E_NOTIMPL), "Not implemented", member);
}

} // namespace

double SpectrumParser::binaryAdjustAbundanceDownUsingThisSetpoint(int32_t, double, double, double,
                                                                  const Variant&, double, double,
                                                                  double) {
    throw notImplemented("BinaryAdjustAbundanceDownUsingThisSetpoint");
}

double SpectrumParser::BinaryAdjustAbundanceDownUsingThisSetpoint_Fast(int32_t, double, double,
                                                                       double, const Variant&,
                                                                       double, double, double) {
    throw notImplemented("BinaryAdjustAbundanceDownUsingThisSetpoint_Fast");
}

void SpectrumParser::WriteLineToBinarySearchLogFile(const std::string&) {
    throw notImplemented("WriteLineToBinarySearchLogFile");
}

int32_t SpectrumParser::GetAveragedPeakAbundance(double, int32_t) {
    throw notImplemented("GetAveragedPeakAbundance");
}

bool SpectrumParser::CheckInstrumentReadyState() {
    throw notImplemented("CheckInstrumentReadyState");
}
