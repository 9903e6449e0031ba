// The precursor selection: after each accepted survey spectrum it decides
// what the firmware measures next and may leave a cycle waiting to be sent
// (g_DDEControlFlag 2). Worker thread only.
#pragma once

#include <cstdint>

// `setpointBlock`: the survey container's 385 block words; `timeStamp`: its
// run time in seconds. -1 for an automatic MS/MS survey without peaks, else 0.
int peakInvestigation(const uint32_t* setpointBlock, float timeStamp);
