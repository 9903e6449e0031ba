// The driver's front end of the trace library (see Olvenmark.h).
#include "Olvenmark.h"

#include "traceLibrary.h"

bool CTrace_CreateModuleId(int32_t* moduleId) {
    if (!moduleId)
        return false;
    const int32_t id = traceCreateModule();
    if (id == 0)
        return false;
    *moduleId = id;
    return true;
}

bool CTrace_SetNameOfModule(int32_t moduleId, const char* name) {
    return name && traceNameModule(moduleId, name);
}

bool CTrace_IsTraceOn() {
    return traceAnyOn();
}

bool CTrace_Entry(int32_t moduleId, int32_t level, const char* scopeName) {
    if (!scopeName)
        return false;
    traceWrite(moduleId, level, scopeName, TraceEvent::Entry);
    return true;
}

bool CTrace_Exit(int32_t moduleId, int32_t level, const char* scopeName) {
    if (!scopeName)
        return false;
    traceWrite(moduleId, level, scopeName, TraceEvent::Exit);
    return true;
}

bool CTrace_TracePrint(int32_t moduleId, int32_t level, const char* scopeName, const char* text) {
    if (!scopeName || !text)
        return false;
    traceWrite(moduleId, level, scopeName, TraceEvent::Print, text);
    return true;
}
