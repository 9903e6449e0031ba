// The fixed rules behind the instrument globals object: the tables of string
// constants, ion source names, actual names and MS option texts, the model
// tests, the sheath gas coupling limits, rounding to a multiple, the pressure
// conversions, the clock text with milliseconds and the scan-rate model.
// Pure functions of their arguments; errors are raised as VbError.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vbcompat.h"

namespace tofGlobalsRules {

// The word of a constant name ("QTOFDRV_EVENT_ACTUALS" ...), else "".
std::string stringConstant(std::string_view name);
// "ESI", "Dravelle", ... by the driver's spray chamber code; "Unknown" else.
std::string fullSourceTypeString(int32_t sourceType);
// The ActualIndexes value of a data-access word ("ROUGHVAC" ...), else -1.
int32_t actualIndexForNDRName(std::string_view name);
// The option texts at decoder indexes 1 to 15; index 0 stays empty.
std::array<std::string, 16> msOptionDecoderTable();

// Model tests on the driver's component model ("R4807A"); prefix tests use
// its first five characters.
bool modelIsTinyTOF(const std::string& model);
bool modelHasOct2DC(const std::string& model);
bool modelHas160cmFlightTube(const std::string& model);
bool modelHasHVSlitsAndMidSlit(const std::string& model);
bool modelIsKVRPlatform(const std::string& model);
bool modelIsCorvane(const std::string& model);

// The minimum sheath gas flow the temperature needs when the flow is below
// it, else 0; the maximum temperature the flow allows when the temperature
// is above it, else 0.
double sheathGasFlowAdjustment(double sheathGasTemperature, double sheathGasFlow);
double sheathGasTemperatureAdjustment(double sheathGasFlow, double sheathGasTemperature);

// nValue rounded up or down to a multiple of nCeiling; an exact multiple
// stays. Error 11 for nCeiling 0, 6 when the quotient's whole part leaves
// the 16-bit range.
double roundToValue(double nValue, double nCeiling, bool roundUp);

inline constexpr double kKPaPerPsi = 6.89475728;
inline constexpr double kAtmospherePsi = 14.7;
inline constexpr double kMbarPerTorr = 1.33322368;
// Gauge psi to absolute kPa; torr to mbar.
double psigToKPa(double psig);
double torrToMbar(double torr);

// "H:M:S:ms", each a plain decimal number ("9:5:7:42").
std::string timeWithMillisecond(int hour, int minute, int second, int millisecond);

// The sampling interval of an eBinWidth code: 1e-9 s for 1, half for 2, a
// quarter for 3, 1.0 for any other code.
double binWidthSeconds(int16_t code);

// What one spectrum of a scan costs, as the two conversions between scan
// rate and transients see it.
struct ScanRateModel {
    bool tarnix4 = false;          // the configuration lists "4Ghz"
    bool flightTube160 = false;    // the 160 cm answer with its override
    bool model160 = false;         // the 160 cm model test alone
    double holdOffDelayNs = 0.0;   // eAcqHoldOffDelayTime (read on 160 cm tubes)
    double binWidthSeconds = 0.0;  // of the eBinWidth code (Tarnix1 only)
    double points = 0.0;           // effective points per transient
    int16_t binWidthCode = 0;      // eBinWidth
    int16_t gainChannel = 0;       // eGainChannelSelect (read on 160 cm models, codes 2, 3)
    double settlingSeconds = 0.0;  // fast polarity switching settling time
    bool fullDataTransfer = false; // a Q-TOF, or a TOF on the KVR platform
};

// Points per transient: doubled at 2 GHz on a Tarnix4 digitiser (not on a
// 160 cm model with the dual gain disabled), then capped at the maximum.
double effectiveNumPoints(double points, double maxPoints, bool tarnix4, double binWidthCode,
                          bool model160, int16_t gainChannel);
// The Tarnix4 sampling interval: 1e-9 s; 2.5e-10 s for codes 2 and 3; 5e-10 s
// for code 2 on a 160 cm model with the dual gain disabled.
double tarnix4BinWidth(const ScanRateModel& model);
// The Tarnix4 data-transfer time of one spectrum.
double tarnix4DataTransferTime(const ScanRateModel& model);
// The transfer multiplier and hold-off delay of the two directions (1 and 0
// unless the flight tube is 160 cm long).
double forwardTransferMultiplier(const ScanRateModel& model, double scanRate);
double inverseTransferMultiplier(const ScanRateModel& model, double transients);

// Transients for a scan rate (rounded, halves to even) and the scan rate
// for a number of transients (two decimals). Error 11 for a zero divisor,
// 6 for a result that is not finite.
double transientsForScanRate(const ScanRateModel& model, double scanRate);
double scanRateForTransients(const ScanRateModel& model, double transients);

} // namespace tofGlobalsRules
