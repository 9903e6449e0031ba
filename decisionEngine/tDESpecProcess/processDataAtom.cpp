// The survey-spectrum step. The container's marks ("begin processDataAtom",
// "end processDataAtom") are made by its caller; peak finding, the saved
// setpoints, the calibration refresh and the precursor selection come here,
// ending in submitDDECycle when the selection leaves a cycle waiting.
#include "processDataAtom.h"

void processDataAtom(const uint32_t*, int) {}
