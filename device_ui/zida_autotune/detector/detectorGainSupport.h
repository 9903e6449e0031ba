// The tune library's calls that the detector gain and Lens 2 procedures make
// again and again, each raising the library's error as VbError: setpoints
// through TuneGlobals (the current time and scan segment; a write is applied
// only inside the setpoint's limits and returns the value read back), the
// setpoint interface's names, labels and indexes, the abundance of the
// tallest peak in a window of a new spectrum, and the instrument facts that
// choose the setpoints; limit values and the setpoint interface come from
// the ramps' helpers (autotuneRamps.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "ramps/autotuneRamps.h"

namespace kestrune {

double tuneSetpoint(const ComPtr<_TuneGlobals>& tune, int32_t index);
double tuneSetpointByName(const ComPtr<_TuneGlobals>& tune, const std::string& name);
// SetMSSetpointValueByIdx with Delta 0 and wait time 0.
double setTuneSetpoint(const ComPtr<_TuneGlobals>& tune, int32_t index, double value,
                       bool waitForSpectrum);
double setTuneSetpointByName(const ComPtr<_TuneGlobals>& tune, const std::string& name,
                             double value, bool waitForSpectrum);

std::string nameOfSetpoint(const ComPtr<IQvlMSSetpoints>& setpoints, int32_t index);
std::string labelOfSetpoint(const ComPtr<IQvlMSSetpoints>& setpoints, int32_t index);
int32_t indexOfSetpoint(const ComPtr<IQvlMSSetpoints>& setpoints, const std::string& name);

// GetPeakAttribute(abund, mass, window, zero not allowed, raise without a peak).
double peakAbundance(const ComPtr<_SpectrumParser>& parser, double mass, double window);

// The index of the tune transients setpoint of the current sampling rate.
int32_t tuneTransientsIndex(const ComPtr<_TuneGlobals>& tune);

bool longFlightTube(const ComPtr<_clsTOFGlobals>& globals);
// The configuration supports the MS option "4Ghz" (MSOptionDecoder(MSOption_4GHz)).
bool supports4GHz(const ComPtr<_clsTOFGlobals>& globals);

// A setpoint written through the setpoint interface in the type its value
// has now (a switch, a whole number, a single or a double).
void putSetpointNumber(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                       int32_t index, double value);

// A double as a 32-bit or 16-bit integer, halves to even (error 6 outside).
int32_t toLong(double value);
int16_t toInteger(double value);

// The acquisition settings a pulse-height measurement changes, as read
// before it: restore writes back each one that was read, ignoring errors, so
// that a failed write still lets the next be tried.
struct MeasurementSettings {
    std::optional<Variant> binWidth, peakPicking, gainChannel;
    void restore(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune) const;
};

} // namespace kestrune
