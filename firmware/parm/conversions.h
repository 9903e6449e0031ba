// Value conversions of the parameter rows: engineering value to bus word and
// raw readback to value, the output and input functions of internal rows, the
// control-register shadows they switch on the way, and the tables they
// interpolate (drying gas, rough vacuum, lens-2 ramps, isolation table).
// Callers hold the parameter lock; the shadows and tables have no lock of their own.
#pragma once

#include <cstdint>

#include "parmTable.h"

// Control-register shadows and their bus addresses.
inline constexpr uint32_t kInletControlRegister1Address = 1152;
inline constexpr uint32_t kAnalyzerControlRegister1Address = 1153;
inline constexpr uint32_t kInletControlRegister2Address = 1664;
inline constexpr uint32_t kAnalyzerControlRegister2Address = 1665;
extern uint32_t g_inletControlRegister_1;
extern uint32_t g_analyzerControlRegister_1;
extern uint32_t g_inletControlRegister_2;
extern uint32_t g_analyzerControlRegister_2;

// Bits of the inlet control register 1.
inline constexpr uint32_t kInletCdsBits = 0x7; // chromatography valve: 0, 5 or 6
inline constexpr uint32_t kCdsPosition1 = 5;
inline constexpr uint32_t kCdsPosition2 = 6;
inline constexpr uint32_t kInletStreamValve = 1u << 7;
inline constexpr uint32_t kInletSprayPositive = 1u << 8;
inline constexpr uint32_t kInletCoronaPositive = 1u << 9;
inline constexpr uint32_t kInletKelpoNegative = 1u << 10;
inline constexpr uint32_t kInletSprayOn = 1u << 11;
inline constexpr uint32_t kInletCoronaOn = 1u << 12;
inline constexpr uint32_t kInletKelpoOn = 1u << 13;
// Bits of the analyzer control register 1.
inline constexpr uint32_t kAnalyzerTtiRelay = 1u << 1; // set for MS, clear for MS/MS
inline constexpr uint32_t kAnalyzerLens2RF = 1u << 4;
inline constexpr uint32_t kAnalyzerOctopolePeak = 1u << 5;
inline constexpr uint32_t kAnalyzerPmt = 1u << 7;
// Bits of the analyzer control register 2.
inline constexpr uint32_t kAnalyzer2Octopole2RF = 1u << 0;
inline constexpr uint32_t kAnalyzer2QuadDC = 1u << 1;
inline constexpr uint32_t kAnalyzer2CellRFLevel = 0x3;
inline constexpr uint32_t kAnalyzer2CellRFOn = 1u << 4;
inline constexpr uint32_t kAnalyzer2CellRF = 1u << 6;
// Collision-cell gas selection in the inlet control register 2.
inline constexpr uint32_t kInlet2GasBits = 0xFF;
inline constexpr uint32_t kInlet2GasSelect = 0x7F;
inline constexpr uint32_t kInlet2GasA = 0x40;
inline constexpr uint32_t kInlet2GasB = 0x20;

void AnalyzerControlRegister1(uint32_t value, int set);
void AnalyzerControlRegister2(uint32_t value, int set);
uint32_t getAnalyzerControlRegister1();
int lens2RFEnableStatus();

// Float to integer, truncated toward zero; NaN gives 0 and values beyond the
// int range give its limits, so no bus word is ever undefined.
int truncToInt(double value);

// Standard conversions.
int stdFloatToMse(parmType* r, float* value);
float stdMseToFloat(parmType* r, uint32_t* raw);
float turboPowerToFloat(parmType* r, uint32_t* raw);

// High-voltage controller channels, static and fast ("-FAST" rows).
int stdFloatToZanbor(parmType* r, float* value);
int fastHighVoltage(parmType* r, float* value);
int parmIsFastZanbor(parmType* r);

// The value, in the row's units, that a bus word written by the conversion
// `toBus` stands for: its inverse, to within the word's resolution, for a
// value the row's limits let through. The lens correction is not undone (the
// lens DAC itself undoes it); the fast high voltages are read in their static
// form (outside fast polarity switching); a capillary voltage, a corona
// current or a Kelpo electrode comes back as its magnitude, its sign being a
// register bit. Uses the row's numbers only (no shadow, no trace); 0 when the
// conversion has no inverse here (the switches, and the static high-voltage
// form, whose words this firmware never sends).
int busWordToValue(const parmType* r, ValueToBusFn toBus, uint32_t word, double* value);

// Conversions that also switch register bits.
int collisionCellRF(parmType* r, float* value);
int octopole2RF(parmType* r, float* value);
int hex2DeltaVToMse(parmType* r, float* value);
int octopoleRF1(parmType* r, float* value);
int pmt(parmType* r, float* value);
int lens2RFEnable(parmType* r, float* value);
int CCGasSelect(parmType* r, float* value);
int esHighVoltage(parmType* r, float* value);
int apciCoronaCurrent(parmType* r, float* value);
int setKelpoElectrode(parmType* r, float* value);
int lens2RFPhase(parmType* r, float* value);
float mseToVCap(parmType* r, uint32_t* raw);

// Drying gas and nebulizer.
double dgasLPMToDAC(double flow);
double dgasDACToLPM(double dac);
int dgasToMse(parmType* r, float* value);
float mseToDgas(parmType* r, uint32_t* raw);
double dgasPSIGToLPM(double psig);
double dgasLPMToPSIG(double lpm);
int nebPresDrvToMse(float value);
float mseToNebPresDrv(uint32_t raw);

// Vacuum gauges.
float roughVacToFloat(parmType* r, uint32_t* raw);
float highVacToFloat(parmType* r, uint32_t* raw);
inline constexpr int kHighVacuum2Row = 96;

// Ramp tables. A rampType_t holds at most kMaxRampSteps steps.
inline constexpr int kMaxRampSteps = 64;
struct rampElement_t {
    int32_t parmID;
    int32_t valueMSE;
    float valuefloat;
    float controlValue; // gauge voltage, ascending
    float rampedValue;  // pressure in Torr
};
struct rampType_t {
    int32_t controlElement;
    int32_t rampedElement;
    int32_t numTableSteps;
    int32_t activeWithIsolationWidth;
    rampElement_t steps[kMaxRampSteps];
};
extern rampType_t g_roughVac; // the rough-vacuum conversion table

float gplinearInterpolation(float x, const rampType_t* table);

// Element-ramp atom (type 114) payload: header words 0-7, then the linked
// block indices, then (controlValue, linkedValue) float pairs per element.
inline constexpr int kRampHeaderWords = 8;
inline constexpr int kRampControlElementWord = 0;
inline constexpr int kRampLinkedElementsWord = 1;
inline constexpr int kRampLinkedValuesWord = 2;
inline constexpr int kRampActiveWithIsolationWord = 3;

// Kept copies of the last client tables (element ramps and isolation table),
// owned by the client dispatch that stores them; none until a client sends one.
extern uint32_t* g_rampAtom_lens2DC;
extern uint32_t* g_rampAtom_lens2RF;
extern uint32_t* g_quadDacSet;

// Why an element-ramp atom cannot be kept, or none when it can: at least one
// linked element of at least one value, every element and value inside the
// atom, and per element finite control values, none 0 and no two neighbours
// equal (the interpolation divides by them and by their differences).
const char* elementRampFault(const uint32_t* atom);

float lens2LinearInterpolation(float controlValue, const uint32_t* atom);
float getLens2DCRampAtomValue(float amu);
float getLens2RFRampAtomValue(float amu);
float linearInterpolation(int linkedElementIndex, float controlValue, const uint32_t* atom);

// Isolation table (type 115) payload: narrow, medium and wide DAC sets.
struct gpQuadTuneDacSet_t {
    int32_t axisOffsetDac;
    int32_t axisGainDac;
    int32_t widthOffsetDac;
    int32_t widthGainDac;
};
struct gpIsolationWidth_t {
    gpQuadTuneDacSet_t narrowTable;
    gpQuadTuneDacSet_t mediumTable;
    gpQuadTuneDacSet_t wideTable;
};
static_assert(sizeof(gpIsolationWidth_t) == 12 * 4);
int checkIsolationTableValues(int isolationWidth);

// Output and input functions of internal rows.
int ttiRelayOut(parmType* r, float* value);
float ttiRelayIn();
int cdsOutput(parmType* r, float* value);
float cdsInput();
int ssvOutput(parmType* r, float* value);
float ssvInput();
int setQuadTemperature(parmType* r, float* value);
float getQuadTemperature();
int setDGasTemperature(parmType* r, float* value);
float getDGasTemperature();
int setApciTemperature(parmType* r, float* value);
float getApciTemperature();
int setNebPresDrive(parmType* r, float* value);
float getNebPresDrive();
int appiLampControl(parmType* r, float* value);
float appiLampStatus();
int appiVoltageControl(parmType* r, float* value);
float appiVoltageStatus();
int setSlicerIndex(parmType* r, float* value);
int32_t getSlicerIndex();
int serialNumberOutput(parmType* r, float* value);
int32_t serialNumberInput();
int siteNumberOutput(parmType* r, float* value);
int32_t siteNumberInput();
int LongExtra2(parmType* r, float* value);
int32_t LongExtra2();
