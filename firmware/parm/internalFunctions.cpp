// Output and input functions of the rows set through firmware functions
// rather than a bus word: relays and valves in the control-register shadows,
// heaters and spray pressure, the APPI lamp, the slicer, and the serial-number
// and site readbacks. Callers hold the parameter lock.
#include <cstdio>
#include <cstring>

#include "appi.h"
#include "conversions.h"
#include "ionSource.h"
#include "sideFiles.h"
#include "slicer.h"
#include "trace.h"

namespace {

constexpr int kSerialNumberLength = 10; // "%c%c%4d%c%c%2d"
constexpr const char* kInvalidSerialNumber = "INVALID_SERIAL_NUMBER";

// y = g x (s x v + c) + o of a clamped selector value.
float selectorValue(parmType* r, const float* value) {
    const float v = checkedParmValue(r, *value);
    return r->gain * (r->slopeValue * v + r->offsetValue) + r->offset;
}

// The serial number "LLyyyyLLnn": two letters, a 4-digit number Y, two
// letters, a 2-digit number N. A text of another form is replaced, so that
// every later read fails alike until the text is set again.
bool readSerialNumber(const char* caller, int* year, int* number) {
    char c[4];
    if (std::strlen(g_serialNumber) == kSerialNumberLength &&
        std::sscanf(g_serialNumber, "%c%c%4d%c%c%2d", &c[0], &c[1], year, &c[2], &c[3], number) ==
            6)
        return true;
    debugTrace(1, "%s():ERROR:[%s]\r\n", caller, g_serialNumber);
    std::snprintf(g_serialNumber, sizeof g_serialNumber, "%s", kInvalidSerialNumber);
    return false;
}

} // namespace

int ttiRelayOut(parmType* r, float* value) {
    const float x = r->slopeValue * checkedParmValue(r, *value) + r->offsetValue;
    // The relay bit is set for MS and cleared for MS/MS.
    AnalyzerControlRegister1(kAnalyzerTtiRelay, x < 1.0f);
    return 0;
}

float ttiRelayIn() {
    return 0.0f;
}

int cdsOutput(parmType* r, float* value) {
    const float y = selectorValue(r, value);
    uint32_t position;
    if (y < 1.0f)
        position = 0;
    else if (y < 2.0f)
        position = kCdsPosition1;
    else if (y < 3.0f)
        position = kCdsPosition2;
    else
        position = g_inletControlRegister_1 & kInletCdsBits;
    g_inletControlRegister_1 = (g_inletControlRegister_1 & ~kInletCdsBits) | position;
    debugTrace(2, "cdsOutput(): [%.2f]\r\n", static_cast<double>(y));
    return 0;
}

float cdsInput() {
    switch (g_inletControlRegister_1 & kInletCdsBits) {
    case 0:
        return 0.0f;
    case kCdsPosition1:
        return 1.0f;
    case kCdsPosition2:
        return 2.0f;
    default:
        debugTrace(1, "cdsInput(): [%f]\r\n",
                   static_cast<double>(g_inletControlRegister_1 & kInletCdsBits));
        return -1.0f;
    }
}

int ssvOutput(parmType* r, float* value) {
    const float y = selectorValue(r, value);
    if (y < 1.0f)
        g_inletControlRegister_1 = (g_inletControlRegister_1 | kInletStreamValve) & 0xFFFF;
    else
        g_inletControlRegister_1 = (g_inletControlRegister_1 & ~kInletStreamValve) & 0xFFFF;
    debugTrace(2, "ssvOutput(): [%.2f]\r\n", static_cast<double>(y));
    return 0;
}

float ssvInput() {
    return (g_inletControlRegister_1 & kInletStreamValve) ? 1.0f : 0.0f;
}

int setQuadTemperature(parmType* r, float* value) {
    setQuadHeater(checkedParmValue(r, *value));
    return 0;
}

float getQuadTemperature() {
    return getQuadHeater();
}

int setDGasTemperature(parmType* r, float* value) {
    setDGasHeater(checkedParmValue(r, *value));
    return 0;
}

float getDGasTemperature() {
    return getDGasHeater();
}

int setApciTemperature(parmType* r, float* value) {
    setAPCIHeater(checkedParmValue(r, *value));
    return 0;
}

float getApciTemperature() {
    return getAPCIHeater();
}

int setNebPresDrive(parmType* r, float* value) {
    setSecondSprayPres(checkedParmValue(r, *value));
    return 0;
}

float getNebPresDrive() {
    return getSecondSprayPres();
}

int appiLampControl(parmType*, float* value) {
    uint32_t bits;
    std::memcpy(&bits, value, sizeof bits);
    return bits == 0 ? appiLampOff() : appiLampOn();
}

float appiLampStatus() {
    return static_cast<float>(appiLampIsOn());
}

int appiVoltageControl(parmType*, float* value) {
    return appiSetVoltage(truncToInt(*value));
}

float appiVoltageStatus() {
    return static_cast<float>(appiVoltage());
}

int setSlicerIndex(parmType* r, float* value) {
    // The index is the clamped value truncated: the block carries it as a float.
    const int index = truncToInt(checkedParmValue(r, *value));
    debugTrace(1, "setSlicerIndex(): requested index = %d\r\n", index);
    slicerMoveToIndex(index);
    return index;
}

int32_t getSlicerIndex() {
    return getCurrentSlicerIndex();
}

int serialNumberOutput(parmType*, float*) {
    return 0;
}

int32_t serialNumberInput() {
    int year = 0;
    int number = 0;
    if (!readSerialNumber("serialNumberInput", &year, &number))
        return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(year) << 16) + number;
}

int siteNumberOutput(parmType*, float*) {
    return 0;
}

int32_t siteNumberInput() {
    int year = 0;
    int number = 0;
    if (!readSerialNumber("siteNumberInput", &year, &number))
        return -1;
    const auto letter = [](char c) { return static_cast<uint32_t>(static_cast<unsigned char>(c)); };
    return static_cast<int32_t>(letter(g_serialNumber[0]) | letter(g_serialNumber[1]) << 8 |
                                letter(g_serialNumber[6]) << 16 | letter(g_serialNumber[7]) << 24);
}

int LongExtra2(parmType*, float*) {
    return 0;
}

int32_t LongExtra2() {
    return 0;
}
