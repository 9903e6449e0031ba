// The 32 exports of libSarnwick.so over the library's one SarnwickLink.
#define SARNWICK_BUILDING
#include "sarnwick.h"

#include <string>

#include "SarnwickLink.h"

namespace {

SarnwickLink& link() {
    static SarnwickLink instance;
    return instance;
}

// A console text read into the caller's buffer; 0 when the read or the buffer failed.
template <class Read>
int32_t readText(char* text, int32_t size, Read read) {
    std::string answer;
    if (read(&answer) != 1)
        return 0;
    return fillTextBuffer(answer, text, size) ? 1 : 0;
}

} // namespace

SARNWICK_API int32_t openInstrument(const char* address) {
    return link().open(address);
}
SARNWICK_API int32_t closeInstrument(const char*) {
    return link().close();
}
SARNWICK_API int32_t pullParms(int32_t count, float* block) {
    return link().pull(count, block);
}
SARNWICK_API int32_t pushParms(int32_t count, const float* block) {
    return link().push(count, block);
}
SARNWICK_API int32_t getRunState(char* text, int32_t*, int32_t size) {
    return readText(text, size, [](std::string* t) { return link().runState(t); });
}
SARNWICK_API int32_t getLastError(char* text, int32_t*, int32_t size) {
    return fillTextBuffer(link().lastError(), text, size) ? 1 : 0;
}
SARNWICK_API int32_t getVersions(char* text, int32_t*, int32_t size) {
    return readText(text, size, [](std::string* t) { return link().versions(t); });
}
SARNWICK_API int32_t getDllVersion(char* text, int32_t*, int32_t size) {
    return fillTextBuffer(kSarnwickVersion, text, size) ? 1 : 0;
}
SARNWICK_API int32_t getReadbacks(char* text, int32_t*, int32_t size) {
    return readText(text, size, [](std::string* t) { return link().readbacks(t); });
}
SARNWICK_API int32_t getExperiment1(char* text, int32_t*, int32_t size) {
    return readText(text, size, [](std::string* t) { return link().experiment(1, t); });
}
SARNWICK_API int32_t getExperiment2(char* text, int32_t*, int32_t size) {
    return readText(text, size, [](std::string* t) { return link().experiment(2, t); });
}
SARNWICK_API int32_t getTrace(char* text, int32_t*, int32_t size) {
    return readText(text, size, [size](std::string* t) { return link().trace(t, size); });
}
SARNWICK_API int32_t sendTelnetCommand(const char* line) {
    return link().telnet(line, nullptr);
}
SARNWICK_API int32_t sendTelnetCommandWithResponse(const char* line, char* text, int32_t*,
                                                   int32_t size) {
    std::string answer;
    const int32_t status = link().telnet(line, &answer);
    fillTextBuffer(answer, text, size);
    return status;
}
SARNWICK_API int32_t msePeek(uint32_t address, uint32_t* value) {
    return link().peek(address, value);
}
SARNWICK_API int32_t msePoke(uint32_t address, uint32_t value) {
    return link().poke(address, value);
}
SARNWICK_API int32_t getZanborVoltages(double* values) {
    return link().zanborVoltages(values);
}
SARNWICK_API int32_t readElectrometer(double* picoamps) {
    return link().readElectrometer(picoamps);
}
SARNWICK_API int32_t electrometerEnable(int32_t) {
    return link().electrometer(true);
}
SARNWICK_API int32_t electrometerDisable(int32_t) {
    return link().electrometer(false);
}
SARNWICK_API int32_t dataStats(double* baselineMean, double* peakToPeak, double* meanNoise) {
    return link().dataStats(baselineMean, peakToPeak, meanNoise);
}
SARNWICK_API int32_t getQuadDipFrequency(float* frequency) {
    return link().dipFrequency(frequency);
}
SARNWICK_API int32_t setQuadDipFrequency(float frequency) {
    return link().setDipFrequency(frequency);
}
SARNWICK_API int32_t getQuadPolarityBit(int32_t* bit) {
    return link().polarityBit(bit);
}
SARNWICK_API int32_t setQuadPolarityBit(int32_t bit) {
    return link().setPolarityBit(bit);
}
// Command atoms of the instrument's state machine.
SARNWICK_API int32_t pumpDown(int32_t) {
    return link().command(SarnwickLink::kPumpDownCommand, "pumpDown");
}
SARNWICK_API int32_t vent(int32_t) {
    return link().command(SarnwickLink::kVentCommand, "vent");
}
SARNWICK_API int32_t recoverFault(int32_t) {
    return link().command(SarnwickLink::kRecoverCommand, "recoverFault");
}
SARNWICK_API int32_t leakCal(int32_t) {
    return 0; // the instrument has no leak sensor
}
SARNWICK_API int32_t disableZanborCurrentFaults(int32_t mask) {
    return link().disableZanborFaults(mask);
}
SARNWICK_API int32_t startGraphing(int32_t) {
    return 1;
}
SARNWICK_API int32_t instrumentMode(int32_t) {
    return 1;
}
