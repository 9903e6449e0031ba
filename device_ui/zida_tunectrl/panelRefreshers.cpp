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
