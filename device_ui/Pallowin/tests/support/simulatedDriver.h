// The simulated driver of the tuning side's unit tests, stood up by one
// object: the real driver class with the real method and setpoint object
// (the shipped configuration) over a simulated instrument in place of the
// data instance that talks to the firmware (simulatedInstrument.h), made and
// registered with the instrument manager's engine under "442_1" (or "427_1")
// for the object's lifetime, so that the globals object's Init finds it as it
// finds the host's driver. The setpoint, actual, calibration, general and
// data-dependent interfaces are the driver's own; of IMSControl and the data
// access, the members that read the firmware's data through the real data
// instance (the next spectrum, the metadata description, the slicer run
// times, the view context, the state locations of Get, the calibrant bottle
// and the divert valve) answer from the simulation: the real ones would wait
// on the data instance's worker.
//
//   SimulatedTuneTime time;
//   SimulatedDriver driver({}, &time.clock());
//   driver.instrument().setMetadataLag(3);
//
// One at a time per process (the driver's data instance is process-wide; a
// second one while a driver object lives answers E_UNEXPECTED from status()).
// Keep it alive while any object holds the driver: the simulated instrument
// goes with the last driver object.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "InstrumentManager.h"
#include "com/CMarrowick.h"
#include "scopedSetting.h"
#include "simulatedInstrument.h"
#include "tempFolder.h"

// The driver class with the members that need the real data instance's
// worker answered by the simulated instrument.
class SimulatedMarrowick : public CMarrowick {
  public:
    explicit SimulatedMarrowick(SimulatedInstrument*& instrument) : instrument_(instrument) {}

    HRESULT Get(const Bstr& location, int32_t element, Variant* value) override;
    HRESULT get_ViewContext(::ViewContext* view) override;
    HRESULT put_ViewContext(::ViewContext view) override;
    HRESULT get_MetadataDescription(Variant* labels) override;
    HRESULT GetNextSpectrum(double* tic, double* currentTimeAsMinutes, int32_t* experimentIndex,
                            Variant* xData, Variant* yData, Variant* metadata, double* startTimeNs,
                            double* endTimeNs) override;
    HRESULT get_SlicerRuntime(Variant* runtimes) override;
    // Setpoint writes recorded by the simulated instrument, then the driver's
    // own; switches of the live display recorded only.
    HRESULT put_SetpointValue(int32_t index, int32_t ts, int32_t ss, const Variant& value) override;
    // A setpoint the test made answer a value the driver itself never holds
    // (an empty range array) keeps what is put to it, without the driver's
    // checks; the others are the driver's own.
    HRESULT get_SetpointValue(int32_t index, int32_t ts, int32_t ss, Variant* value) override;
    void answerSetpoint(int32_t index, std::optional<Variant> value);
    HRESULT put_EnableRTP(int32_t enable) override;
    // The control state as the simulation reports it; a request is recorded
    // and answered by the test's response (none: Vent goes venting and Pump
    // Down pumping down at once, other requests change nothing).
    HRESULT get_ControlState(MSControlStates* state) override;
    HRESULT put_ControlState(MSControlStates state) override;
    using ControlResponse = std::function<HRESULT(int32_t request)>;
    void respondToControlRequests(ControlResponse response);
    std::vector<int32_t> controlRequests();
    // Quadrupole profiles from the instrument's script when it has one.
    HRESULT SendTuneProfile(double startMass, int32_t steps, double stepSize, int32_t averages,
                            int32_t scanIndex, double dataStart, double dataEnd) override;
    HRESULT GetNextTuneProfile(Variant* masses, Variant* intensities) override;
    // The calibrant bottle and the divert valve, as the firmware would keep
    // them: what was put last (none and waste at first).
    HRESULT get_CalibrateSolution(MSCalibrateSolution* solution) override;
    HRESULT put_CalibrateSolution(MSCalibrateSolution solution) override;
    HRESULT get_LCStreamToMS(int32_t* toMS) override;
    HRESULT put_LCStreamToMS(int32_t toMS) override;

  private:
    SimulatedInstrument*& instrument_; // the stand-up's, set while the object lives
    std::atomic<int32_t> calibrateSolution_{Calibrate_None};
    std::atomic<int32_t> lcStreamToMS_{0};
    std::mutex answersMutex_; // guards answers_, controlResponse_, controlRequests_
    std::map<int32_t, Variant> answers_;
    ControlResponse controlResponse_;
    std::vector<int32_t> controlRequests_;
};

class SimulatedDriver {
  public:
    explicit SimulatedDriver(SimulatedInstrumentOptions options = {}, ManualClock* clock = nullptr,
                             const std::string& deviceId = kQTofDeviceId);
    ~SimulatedDriver();
    SimulatedDriver(const SimulatedDriver&) = delete;
    SimulatedDriver& operator=(const SimulatedDriver&) = delete;

    // S_OK when the driver object was made and registered.
    HRESULT status() const { return status_; }
    const ComPtr<IUnknown>& object() const { return driver_; }
    template <class I>
    ComPtr<I> as() const {
        ComPtr<I> itf;
        driver_.queryInterface(itf);
        return itf;
    }
    SimulatedInstrument& instrument() { return *instrument_; }

    // Through the driver's setpoint interface (current time segment 0).
    int32_t setpointIndex(const char* name) const;
    double setpointValue(int32_t index, int32_t ts = 0, int32_t ss = 0) const;
    HRESULT putSetpoint(int32_t index, const Variant& value, int32_t ts = 0, int32_t ss = 0) const;
    // The position of a label in the metadata description (-1 when absent).
    int32_t metadataElement(const std::string& label) const;
    // The control-state requests made through IMSControl and their answer.
    void respondToControlRequests(SimulatedMarrowick::ControlResponse response) {
        if (object_)
            object_->respondToControlRequests(std::move(response));
    }
    std::vector<int32_t> controlRequests() {
        return object_ ? object_->controlRequests() : std::vector<int32_t>{};
    }
    // Reads of the setpoint answer this value and writes replace it, past
    // the driver's range checks (nullopt: the driver's setpoint again).
    void answerSetpoint(int32_t index, std::optional<Variant> value) {
        if (object_)
            object_->answerSetpoint(index, std::move(value));
    }

  private:
    TempFolder base_;
    ScopedSetting installFolder_;
    ScopedSetting baseFolder_;
    SimulatedInstrument* instrument_ = nullptr;
    ComPtr<IUnknown> driver_;
    SimulatedMarrowick* object_ = nullptr; // driver_'s
    std::optional<DeviceRegistration> registration_;
    HRESULT status_ = E_FAIL;
};
