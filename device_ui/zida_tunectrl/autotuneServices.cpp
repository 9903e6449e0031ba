// What the autotune pages offer the shell: the switch of the controls that
// a running tune locks (its least: the context-switch permission), the
// currently tuned mass range, and the rest as the least the shell relies
// on; the autotune pages give them their full behaviour.
#include "zida_tunecntrl.h"

#include "tuneCalls.h"

#include "trace.h"
#include "vbcompat.h"

using namespace tunecalls;

void zida_tunecntrl::EnableTuneUI(bool bEnable) {
    TraceObj trace;
    trace.TR_ENTRY(4, "EnableTuneUI");
    m_bOKToSwitchContext = bEnable;
}

void zida_tunecntrl::EnableAutotuneButtonsForInstrumentState() {
    traced(9, "EnableAutotuneButtonsForInstrumentState");
}

void zida_tunecntrl::chkEnableAutotuneForAllInstrumentModes_Click() {
    traced(9, "chkEnableAutotuneForAllInstrumentModes_Click");
}

void zida_tunecntrl::SetCDSState(int16_t, bool) {
    traced(4, "SetCDSState");
}

bool zida_tunecntrl::WaitForZidaToBeReady() {
    traced(4, "WaitForZidaToBeReady");
    return true;
}

void zida_tunecntrl::ShowCurrentlyTunedMassRange(const std::string&) {
    traced(9, "ShowCurrentlyTunedMassRange");
}

void zida_tunecntrl::RestorePreAutotuneInstrumentState() {
    traced(4, "RestorePreAutotuneInstrumentState");
}

void zida_tunecntrl::cmdAutotune_Click(int16_t) {
    traced(1, "cmdAutotune_Click");
}
