// The module-level trace object (see CTraceModule.h).
#include "CTraceModule.h"

#include "Olvenmark.h"
#include "debugOutput.h"

CTraceModule::CTraceModule(const char* name) : name_(name) {
    OutputDebugString("Entered ctor for module-level trace object\n");
    int32_t id = 0;
    if (!CTrace_CreateModuleId(&id)) {
        OutputDebugString("CTrace_CreateModuleId failed\n");
        return;
    }
    id_ = id;
    if (!CTrace_SetNameOfModule(id_, name))
        OutputDebugString("CTrace_SetNameOfModule failed\n");
}

CTraceModule::~CTraceModule() {
    OutputDebugString("Entered dtor for module-level trace object\n");
}
