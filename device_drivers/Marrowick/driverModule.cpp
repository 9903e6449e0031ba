// The driver module's trace object, built when the module loads.
#include "CTraceModule.h"

const CTraceModule g_TraceModule("DEZIDE");
