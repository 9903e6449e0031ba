// The survey-spectrum step: each container that the firmware lends is handed
// here, in place inside the shared segment, before it is released.
#pragma once

#include <cstdint>

// Handles one lent container of at least its 795 head words and at most
// atom[0] words, all inside the granted segment; sends at most one decision
// cycle on `socket`. Worker thread only.
void processDataAtom(const uint32_t* container, int socket);

// Prepares the pending calibration (g_ANew, g_T0New) from the coefficients
// of the setup in force.
void IRM();
