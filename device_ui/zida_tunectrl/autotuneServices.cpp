// What the autotune pages offer the shell beyond the launch: the autotune
// buttons and types by instrument state, as the least the shell relies on.
#include "zida_tunecntrl.h"

#include "tuneCalls.h"

#include "trace.h"
#include "vbcompat.h"

using namespace tunecalls;

void zida_tunecntrl::EnableAutotuneButtonsForInstrumentState() {
    traced(9, "EnableAutotuneButtonsForInstrumentState");
}

void zida_tunecntrl::EnableAutotuneTypesForInstrumentMode(bool) {
    traced(9, "EnableAutotuneTypesForInstrumentMode");
}

void zida_tunecntrl::chkEnableAutotuneForAllInstrumentModes_Click() {
    traced(9, "chkEnableAutotuneForAllInstrumentModes_Click");
}

