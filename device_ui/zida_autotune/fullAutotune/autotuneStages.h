// What the full autotune's stages share: the instrument facts of the globals
// object, the driver's default values, tune preferences read as numbers the
// way the language converts a text (a text that is no number is error 13),
// the largest and the middle mass of a calibrant list, and the setpoints
// these stages name.
#pragma once

#include <cstdint>
#include <string>

#include "ramps/autotuneRamps.h"

namespace kestrune {

inline constexpr int32_t kHex2DCIndex = 175;
inline constexpr int32_t kHex2RFIndex = 176;
inline constexpr int32_t kHex2dVIndex = 177;
inline constexpr int32_t kHex3DCIndex = 178;
inline constexpr int32_t kExtractorDCIndex = 179;
inline constexpr int32_t kMcpIndex = 68;
inline constexpr int32_t kPmtIndex = 75;
inline constexpr int32_t kQDC1Index = 56;
inline constexpr int32_t kOctDC2Index = 52;
inline constexpr int32_t kSlicerIndex = 60;
inline constexpr int32_t kTuneFragmentorIndex = 101;
inline constexpr int32_t kTuneOct1RFIndex = 103;
inline constexpr int32_t kOct2RFIndex = 93;
inline constexpr int32_t kGainChannelIndex = 149;

// One of the globals object's yes/no answers (ThisIsAQTOF, ...).
bool instrumentFact(const ComPtr<_clsTOFGlobals>& globals, HRESULT (_clsTOFGlobals::*ask)(bool*));
std::string instrumentModel(const ComPtr<_clsTOFGlobals>& globals);
// The first five characters of the model string are "R4807".
bool isR4807Model(const ComPtr<_clsTOFGlobals>& globals);

// The driver's default value of a number setpoint.
double setpointDefault(const ComPtr<IQvlMSSetpoints>& setpoints, int32_t index);

// A tune preference converted to Double (Long) as the language converts a
// text: error 13 when it is no number.
double preferenceNumber(const ComPtr<_clsTunePrefsXML>& prefs, const std::string& name);
int32_t preferenceLong(const ComPtr<_clsTunePrefsXML>& prefs, const std::string& name);

// The tune library's largest mass of the list (0 for a list of no positive mass).
double largestMassOf(const ComPtr<_TuneGlobals>& tune, Variant& masses);
// The element at the index (upper bound - lower bound) / 2, rounded half
// to even (error 9 when the list has no element there).
double middleMassOf(const Variant& masses);

} // namespace kestrune
