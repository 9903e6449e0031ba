// What the ramp module asks of its surroundings: the instrument (the driver's
// setpoint, actual and control interfaces and the globals' fault and bin-width
// answers, every setpoint at the tune globals' time and scan segment) and
// the chart window (its calls and visibility; it sets the two user flags of
// the ramp state itself). Failures are raised as VbError with the driver's
// or the library's number. Both are used on the server's one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TOFGlobals.h"
#include "comPtr.h"
#include "comVariant.h"
#include "unknown.h"

class RampInstrument {
  public:
    virtual ~RampInstrument() = default;

    // IQvlMSSetpoints
    virtual int32_t SetpointIndex(const std::string& name) = 0;
    virtual std::string SetpointLabel(int32_t index) = 0;
    virtual std::string SetpointUnits(int32_t index) = 0;
    virtual double SetpointMin(int32_t index) = 0;
    virtual double SetpointMax(int32_t index) = 0;
    virtual double SetpointResolution(int32_t index) = 0;
    virtual double GetSetpointValue(int32_t index) = 0;
    virtual void PutSetpointValue(int32_t index, double value) = 0;
    // IQvlMSActuals
    virtual std::string ActualLabel(int32_t index) = 0;

    // IMSControl; HasControl is false when the globals found no driver, and
    // the control calls then fail with error 91.
    virtual bool HasControl() = 0;
    // Waits for the driver's next packaged spectrum; when none comes the
    // outputs stay as they were. Access denied is error 70.
    virtual void GetNextSpectrum(double& tic, double& minutes, int32_t& experimentIndex,
                                 std::vector<double>& masses, std::vector<int32_t>& abundances,
                                 std::vector<Variant>& metadata, double& startTimeNs,
                                 double& endTimeNs) = 0;
    virtual std::vector<std::string> MetadataDescription() = 0;
    virtual void PutNumberOfFindPeaks(int32_t count) = 0;

    // clsTOFGlobals
    virtual bool InstrumentHasFaulted() = 0;
    // Error -9 "Instrument fault active" while the instrument faults.
    virtual void ThrowErrorIfInstrumentFaultIsActive() = 0;
    virtual double GetBinWidthInSecondsAsDouble() = 0;
    // The driver object behind the setpoint interface (it answers for
    // IBrolDataAccess and raises its change notifications), or null.
    virtual ComPtr<IUnknown> DriverObject() = 0;
};

class RampChart {
  public:
    virtual ~RampChart() = default;
    virtual void ShowEmptyGraph(int32_t numParams, int32_t peakType) = 0;
    virtual void SetMessage(const std::string& text) = 0;
    virtual void UpdateGraph(int16_t stepsToDraw) = 0;
    virtual void UpdateGraphSettings() = 0;
    virtual OPTIMUM_POINT GetCurrentOptimum() = 0;
    virtual void SetAcceptVisible(bool visible) = 0;
    virtual void SetAcceptEnabled(bool enabled) = 0;
    virtual void SetAbortCaption(const std::string& caption) = 0;
    virtual void StartProgressBarTicking() = 0;
    virtual void Show() = 0;
    virtual bool Visible() = 0;
    virtual void Close() = 0;
};
