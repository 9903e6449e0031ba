// The diagnostics link library libSarnwick.so: the 32 calls of the service
// program, exported under plain C names. The program binds them by name at its
// first call (service/Grisdale/sarnwickBinding.h); kSarnwickEntries maps each
// decorated standard-call name that the program's callers know to the plain
// name it is exported under. Every call returns a 32-bit status, 1 = success
// unless its comment says otherwise. Text readers write NUL-terminated text
// into the caller's buffer within `size` bytes; the length pointer is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(SARNWICK_BUILDING)
#define SARNWICK_API extern "C" __attribute__((visibility("default")))
#else
#define SARNWICK_API extern "C"
#endif

// The instrument's parameter block: 82 single-precision floats.
inline constexpr int kSarnwickParmCount = 82;
// The high-voltage board readback: 28 doubles.
inline constexpr int kSarnwickZanborValues = 28;

SARNWICK_API int32_t openInstrument(const char* address); // nonzero = connected
SARNWICK_API int32_t closeInstrument(const char* unused);
SARNWICK_API int32_t pullParms(int32_t count, float* block);       // 1 = responding
SARNWICK_API int32_t pushParms(int32_t count, const float* block); // 1 = sent
SARNWICK_API int32_t getRunState(char* text, int32_t* length, int32_t size);
SARNWICK_API int32_t getLastError(char* text, int32_t* length, int32_t size);
SARNWICK_API int32_t getVersions(char* text, int32_t* length, int32_t size);
SARNWICK_API int32_t getDllVersion(char* text, int32_t* length, int32_t size);
SARNWICK_API int32_t getReadbacks(char* text, int32_t* length, int32_t size);
SARNWICK_API int32_t getExperiment1(char* text, int32_t* length, int32_t size);
SARNWICK_API int32_t getExperiment2(char* text, int32_t* length, int32_t size);
SARNWICK_API int32_t getTrace(char* text, int32_t* length, int32_t size);
SARNWICK_API int32_t sendTelnetCommand(const char* line);
SARNWICK_API int32_t sendTelnetCommandWithResponse(const char* line, char* text, int32_t* length,
                                                   int32_t size);
SARNWICK_API int32_t msePeek(uint32_t address, uint32_t* value);
SARNWICK_API int32_t msePoke(uint32_t address, uint32_t value);
SARNWICK_API int32_t getZanborVoltages(double* values); // 28 values
SARNWICK_API int32_t readElectrometer(double* picoamps);
SARNWICK_API int32_t electrometerEnable(int32_t one);
SARNWICK_API int32_t electrometerDisable(int32_t one);
SARNWICK_API int32_t dataStats(double* baselineMean, double* peakToPeak, double* meanNoise);
SARNWICK_API int32_t getQuadDipFrequency(float* frequency);
SARNWICK_API int32_t setQuadDipFrequency(float frequency);
SARNWICK_API int32_t getQuadPolarityBit(int32_t* bit);
SARNWICK_API int32_t setQuadPolarityBit(int32_t bit);
SARNWICK_API int32_t pumpDown(int32_t one); // nonzero = started
SARNWICK_API int32_t vent(int32_t one);
SARNWICK_API int32_t recoverFault(int32_t one);
SARNWICK_API int32_t leakCal(int32_t one); // 1 = leak sensor calibrated
SARNWICK_API int32_t disableZanborCurrentFaults(int32_t mask);
SARNWICK_API int32_t startGraphing(int32_t zero);
SARNWICK_API int32_t instrumentMode(int32_t mode);

struct SarnwickEntry {
    const char* decorated; // the standard-call name: "_openInstrument@4"
    const char* plain;     // the exported name: "openInstrument"
};
inline constexpr SarnwickEntry kSarnwickEntries[] = {
    {"_openInstrument@4", "openInstrument"},
    {"_closeInstrument@4", "closeInstrument"},
    {"_pullParms@8", "pullParms"},
    {"_pushParms@8", "pushParms"},
    {"_getRunState@12", "getRunState"},
    {"_getLastError@12", "getLastError"},
    {"_getVersions@12", "getVersions"},
    {"_getDllVersion@12", "getDllVersion"},
    {"_getReadbacks@12", "getReadbacks"},
    {"_getExperiment1@12", "getExperiment1"},
    {"_getExperiment2@12", "getExperiment2"},
    {"_getTrace@12", "getTrace"},
    {"_sendTelnetCommand@4", "sendTelnetCommand"},
    {"_sendTelnetCommandWithResponse@16", "sendTelnetCommandWithResponse"},
    {"_msePeek@8", "msePeek"},
    {"_msePoke@8", "msePoke"},
    {"_getZanborVoltages@4", "getZanborVoltages"},
    {"_readElectrometer@4", "readElectrometer"},
    {"_electrometerEnable@4", "electrometerEnable"},
    {"_electrometerDisable@4", "electrometerDisable"},
    {"_dataStats@12", "dataStats"},
    {"_getQuadDipFrequency@4", "getQuadDipFrequency"},
    {"_setQuadDipFrequency@4", "setQuadDipFrequency"},
    {"_getQuadPolarityBit@4", "getQuadPolarityBit"},
    {"_setQuadPolarityBit@4", "setQuadPolarityBit"},
    {"_pumpDown@4", "pumpDown"},
    {"_vent@4", "vent"},
    {"_recoverFault@4", "recoverFault"},
    {"_leakCal@4", "leakCal"},
    {"_disableZanborCurrentFaults@4", "disableZanborCurrentFaults"},
    {"_startGraphing@4", "startGraphing"},
    {"_instrumentMode@4", "instrumentMode"},
};
static_assert(std::size(kSarnwickEntries) == 32);

// The plain name of a decorated one; null for a name that is none of the 32.
inline const char* sarnwickPlainName(const char* decorated) {
    for (const SarnwickEntry& e : kSarnwickEntries)
        if (decorated && std::strcmp(e.decorated, decorated) == 0)
            return e.plain;
    return nullptr;
}
