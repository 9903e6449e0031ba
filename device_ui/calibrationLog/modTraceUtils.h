// modTraceUtils: the calibration log ("CalibrationLog_" YYYYMMDD "_" HHmmss
// ".txt" in the tune folder's Logfiles, which is not created here). Each
// coefficient dump opens the log when none is open, appends the calculator's
// coefficients and flags and closes it again, so every dump goes to the file
// of its own second. The open stream is module state of each deliverable that
// compiles this module in; used on one thread. Errors go to the caller (a
// failed dump leaves the stream open for the next one).
#pragma once

#include "QvlTskMTCalc.h"

// Opens the calibration log for appending (created when missing) and writes
// its two header lines.
void OpenCalibrationLogFile();
// One coefficient record; bUsecs converts the coefficients to the
// microsecond time base first. The two last flags are not used.
void TraceDumpCoefficients(IQvlTskMTCalc& calculator, bool bUsecs = false, bool = false,
                           bool = false);
// Whether the module holds an open log stream (for tests).
bool calibrationLogIsOpen();
