// The driver's error dumps: a failed COM call (code, its meaning, source and
// description) or the calling thread's last system error, written to the
// debugger output and traced as "ERROR: ..." at level 1.
#pragma once

#include "comError.h"

void Dump_Com_Error(const ComError& error);
void Dump_Unknown_Error();
