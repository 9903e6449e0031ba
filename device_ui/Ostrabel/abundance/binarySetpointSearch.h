// The binary setpoint search that lowers the abundance of one peak to a
// target: each step writes the middle of the interval, waits until the
// instrument is ready (the fast variant instead writes the quadrupole AMU
// value straight into the firmware and discards two spectra), measures the
// peak and moves the bound that keeps the target inside. The tune transients
// are divided by the speed-up factor for the whole search and put back at
// every exit; a failure also puts the searched setpoint back to its starting
// value. SpectrumParser runs it over an AbundanceSearchInstrument made of its
// own members; the search traces under the caller's trace entries and keeps
// no state between calls. Runs on the caller's thread.
#pragma once

#include <cstdint>
#include <string>

#include "TOFTuneLib.h"
#include "comVariant.h"

// Firmware setpoint of the quadrupole AMU value.
inline constexpr int32_t kFirmwareQuadAmuSetpoint = 22;
// The readiness wait after a write gives up after this long (-8).
inline constexpr uint32_t kReadyWaitLimitMs = 60'000;
inline constexpr uint32_t kReadyPollMs = 500;

struct BinarySearchArguments {
    int32_t IdxOfSetpointToAdjust = 0;
    double mz = 0.0;
    double AbTarget = 0.0;
    double dmz = 30.0;
    Variant bLowerThisSPToReduceAbundance = Variant::fromBool(true);
    double StartingMinSPValue = kSetpointSearchValueNotGiven;
    double StartingMaxSPValue = kSetpointSearchValueNotGiven;
    double SPResolution = kSetpointSearchValueNotGiven;
};

// What the search needs of the instrument and the tune files. Every member
// may raise a VbError.
class AbundanceSearchInstrument {
  public:
    virtual ~AbundanceSearchInstrument() = default;

    virtual std::string tunePreference(const std::string& name, bool reload) = 0;
    // A value of the group "Calibration" of TuneParams.xml, without reload.
    virtual double calibrationLimit(const std::string& name) = 0;
    virtual bool userHasClickedAbort() = 0;

    // The tune globals' answers.
    virtual int32_t numTransTuneSetpoint() = 0;
    virtual double numTransScalingFactor() = 0;
    virtual int32_t vCapSetpoint() = 0;
    // A write that returns once a spectrum carries the value.
    virtual void setSetpointAndWait(int32_t index, double value) = 0;

    // The setpoint interface at the tune globals' segments.
    virtual double setpointValue(int32_t index) = 0;
    virtual void putSetpointValue(int32_t index, double value) = 0;
    virtual double setpointMin(int32_t index) = 0;
    virtual double setpointMax(int32_t index) = 0;
    virtual double setpointResolution(int32_t index) = 0;

    virtual bool checkInstrumentReadyState() = 0;
    virtual void pumpMessages() = 0;
    // The height of the peak at mz in a new spectrum, 0 when none was found.
    virtual double peakAbForThisMass(double mz) = 0;
    virtual void discardNewSpectrum() = 0;
    virtual float setSetpointValueDirectToFW(int32_t index, float value) = 0;
    virtual double getSetpointValueDirectToFW(int32_t index) = 0;

    // A line for the binary-search log (only when logging is on).
    virtual void writeLineToBinarySearchLog(const std::string& line) = 0;
};

// The search of BinaryAdjustAbundanceDownUsingThisSetpoint: the fast variant
// when "AIC_RunFastVersion" is "Yes" and the setpoint is the quadrupole AMU
// value, else the normal one. Returns the chosen setpoint value.
double binaryAdjustAbundanceDown(AbundanceSearchInstrument& instrument,
                                 const BinarySearchArguments& arguments);
double binaryAdjustAbundanceDownFast(AbundanceSearchInstrument& instrument,
                                     const BinarySearchArguments& arguments);

// The mean of `count` peak heights at mz, to the nearest integer (halves to
// even); a count of 0 fails with the division error.
int32_t averagedPeakAbundance(AbundanceSearchInstrument& instrument, double mz, int32_t count);
