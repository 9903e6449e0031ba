// What the readback, coefficient and instrument-state displays offer the
// notification dispatch and the whole-panel refresh, as the least that the
// dispatch relies on (each opens its trace entry); their pages fill them.
#include "zida_tunecntrl.h"

#include "tuneCalls.h"
#include "vbcompat.h"

using namespace tunecalls;

void zida_tunecntrl::UpdateAllActuals(double, const Variant&) {
    traced(9, "UpdateAllActuals");
}

void zida_tunecntrl::UpdateCalibrationCoefficients() {
    traced(4, "UpdateCalibrationCoefficients");
}

void zida_tunecntrl::UpdateInstrumentStateUIFromDriver() {
    traced(1, "UpdateInstrumentStateUIFromDriver");
}

void zida_tunecntrl::UpdateUIAndUIStateVariablesForInstrumentState(int32_t index, double value) {
    TraceObj trace;
    trace.TR_ENTRY(1, "UpdateUIAndUIStateVariablesForInstrumentState");
    trace.TR_PRINT("setpoint " + std::to_string(index) + " = " + CStr(value));
}
