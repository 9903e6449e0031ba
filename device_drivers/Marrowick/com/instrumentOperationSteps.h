// What the framework's setpoint load (DoOperation code 3) and IMSControl's
// LoadMethod share once the driver's method has been replaced: the data
// instance brought up to date with the new method, the exchange raised to
// the hosts, and the readings of the fast-polarity setpoint.
#pragma once

#include <cstdint>

#include "comVariant.h"
#include "instance/CDataInstance.h"

// NotifyExchanged(1, "OldMethod", "NewMethod") on the driver's sinks.
inline constexpr int32_t kMethodExchangeCookie = 1;
inline constexpr const char* kOldMethodLocation = "OldMethod";
inline constexpr const char* kNewMethodLocation = "NewMethod";

// A setpoint's value reads as -1 (VARIANT_TRUE, or the number -1).
bool isTrueSetpoint(const Variant& value);
// A setpoint's value reads as a number other than 0.
bool isNonZeroSetpoint(const Variant& value);

// In order: not-ready bit 8 cleared; time segment 0 made current (the MS/MS
// mode re-read and, with notifySegment, CurrentTimeSegment raised) when
// another was; the display range and the centroid thresholds of the current
// time segment; not-ready bit 0x2000 cleared; the ion source, the storage
// mode and the fast-polarity state; the current time segment's setpoints
// sent and the data-dependent settings of time segment 0. The first failing
// step ends it with its HRESULT.
HRESULT bringUpToDateAfterLoad(CDataInstance& instance, bool notifySegment);
