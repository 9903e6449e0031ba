// The driver module's trace object, built when the module loads.
#include "CTraceScope.h"

const CTraceModule g_TraceModule("DEZIDE");
