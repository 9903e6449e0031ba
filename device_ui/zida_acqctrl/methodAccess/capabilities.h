// The method editor's instrument capability routines (modules AcqGlobals,
// Globals and modTessikHelperFunctions): instrument type, MS options, the
// sampling bin width, points per transient, the scan-rate arithmetic, the
// transients setpoint per sampling rate, ion-source names and the search for
// the driver through the framework's instrument manager. They read the
// driver's setpoints by slot through the state of their user-interface
// thread, whose caches (instrument type, options) they fill on first use.
// Errors are raised as VbError; none has handling of its own unless stated.
#pragma once

#include <cstdint>
#include <string>

#include "InstrumentManager.h"
#include "comVariant.h"
#include "shell/EditorThreadState.h"
#include "vbcompat.h"

// The dual VRQ ESI source, a code beyond the driver's enumeration of its own sources.
inline constexpr int32_t InstrumentIonSource_DualVRQ = 11;

// The driver index of the transients setpoint for the sampling rate of time
// segment 0, experiment 0 (an unknown rate is taken as 1 GHz).
int32_t GetNumTransSPForCurrentSamplingRate(EditorThreadState& state);
int32_t GetNumTransTargetSPForCurrentSamplingRate(EditorThreadState& state);
int32_t GetNumTransTargetIonSPForCurrentSamplingRate(EditorThreadState& state);
int32_t GetNumTransSurveySPForCurrentSamplingRate(EditorThreadState& state);
int32_t GetNumTransIonSPForCurrentSamplingRate(EditorThreadState& state);

// "Q-TOF" for a Q-TOF, else "TOF".
std::string InstrumentTypeString(EditorThreadState& state);
// The framework's instrument type text, or Empty (traced) when it has none.
Variant GetInstrumentType();
bool ThisIsAQTOF(EditorThreadState& state); // type "ZIRI"
bool ThisIsATOF(EditorThreadState& state);  // type "TOF"

bool CurrentConfigurationSupportsThisMSOption(EditorThreadState& state, const std::string& option);
bool CachedMSOptionSupported(EditorThreadState& state, const std::string& option);
bool ThisIsAHalvikTOF(EditorThreadState& state);
bool ThisIsAnCorvaneInstrument(EditorThreadState& state);
bool ThisInstrumentModelAllowsVortalineTechnology(EditorThreadState& state);

// Seconds per sampling bin; an unknown sampling code is the 1 GHz bin (1e-9 s).
double GetBinWidthInSecondsAsDouble(EditorThreadState& state);
double GetNumPointsForSamplingRate(EditorThreadState& state, bool corvane);
// Bins between the flight times of the two masses (the driver's calculator
// of the tune polarity).
double GetNumPointsInMassRange(EditorThreadState& state, double low, double high,
                               double binWidthSeconds);
// Whole transients per spectrum for a scan rate (spectra/s), and the scan
// rate (2 decimals) for a number of transients. Error 11 for a zero rate or
// denominator.
double CalcNumTransientsForScanRate(EditorThreadState& state, double scanRate, double low,
                                    double high, bool polaritySwitching);
double CalcScanRateBasedOnNumTransients(EditorThreadState& state, double transients, double low,
                                        double high, bool polaritySwitching);
double GetCycleOverheadInSeconds();

std::string GetFullSourceTypeStringFromEnum(int32_t ionSource);

// The framework's acquisition engine (errors raised), and the driver it
// knows as "442_1" or "427_1" (null when none; errors traced).
ComPtr<IQvlDaskAcqEngine> GetInstrumentManagerPointer();
ComPtr<IBrolDataAccess> GetIBrolDataAccessPointer();

// A setpoint of the current segment by slot, and by slot at a given segment.
Variant setpointBySlot(EditorThreadState& state, int32_t slot);
Variant setpointBySlot(EditorThreadState& state, int32_t slot, int32_t ts, int32_t ss);
