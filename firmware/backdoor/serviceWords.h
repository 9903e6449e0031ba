// The console's service words, answered beside its table of 160 as the
// emulated instrument's "tuneresponse" is: what the service program's
// diagnostics link reads and sets besides the table's words.
//   electrometer [0|1]   the slicer's electrometer off or on (without a number: which)
//   readelectrometer     one reading, traced "readElectrometer():  slicer current %.2f pA"
//   quadsettings         the DDS frequency in force and stored, the quad polarity bit
//   quadpolarity 0|1     sets the quad polarity bit and stores it in dynamicParms.txt
//   storedds MHz         sets the DDS and stores the frequency in dynamicParms.txt
//   experiment 1|2       the per-experiment setpoints (1) or readbacks (2) in force
#pragma once

#include "consoleLine.h"

inline constexpr int kFirstServiceWordCommand = kTuneResponseCommand + 1;

// Runs the line when its word is a service word: the word's code
// (kFirstServiceWordCommand on), or -1 when it is none.
int runServiceWord(const ConsoleWords& words, const char* cleaned);
