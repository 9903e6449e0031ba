// The trace library's calls as the driver and the method object make them
// (the library Olvenmark): modules by id, scopes by level and name. Each call
// answers whether it succeeded; tracing never fails a caller, so the callers
// only report a false answer on the debugger output. Thread-safe.
#pragma once

#include <cstdint>

bool CTrace_CreateModuleId(int32_t* moduleId);
bool CTrace_SetNameOfModule(int32_t moduleId, const char* name);
bool CTrace_IsTraceOn();
bool CTrace_Entry(int32_t moduleId, int32_t level, const char* scopeName);
bool CTrace_Exit(int32_t moduleId, int32_t level, const char* scopeName);
bool CTrace_TracePrint(int32_t moduleId, int32_t level, const char* scopeName, const char* text);
