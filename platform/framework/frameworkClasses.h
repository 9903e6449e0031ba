// The framework's classes in the class registry, registered when this library
// loads (and revoked when it unloads): the system information, the error
// report, the trace object "brolutils.trace.1", the mass-time calculator,
// the peak finder and its settings,
// the reference-mass corrector,
// the instrument configuration server (a local server), the auxiliary
// component and the instrument manager.
// Tests register their doubles under the same class ids (classRegistry.h).
#pragma once

#include "classRegistry.h"

const ClassInfo& systemInfoClassInfo();
const ClassInfo& errorReportClassInfo();
const ClassInfo& brolTraceClassInfo();
const ClassInfo& massTimeCalculatorClassInfo();
const ClassInfo& peakFinderClassInfo();
const ClassInfo& peakFindParamsClassInfo();
const ClassInfo& profilePeakFinderClassInfo();
const ClassInfo& referenceMassCorrectorClassInfo();
const ClassInfo& msConfigurationClassInfo();
const ClassInfo& auxiliaryComponentClassInfo();
const ClassInfo& instrumentManagerClassInfo();
const ClassInfo& errorDialogClassInfo();
