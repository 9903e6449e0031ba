// The host's bring-up of the driver, shared by marrowickHost, the tuning
// side's console stand-in (tunebench) and the end-to-end tests: the driver's
// settings from the host's options, the driver object from the class
// registry (with the real method and setpoint object behind its data
// instance), registered with the instrument manager's engine under its
// device id ("442_1", or "427_1" on a TOF-only instrument), the host's sinks
// advised, the framework's Init step (the signal buffer, the method's
// calibration into the driver's tables), and online against the controller.
// After that the host calls step() now and then (marrowickHost once a
// second): once the first data of a connection came it applies the method
// (time segment 0), and while the instrument stands by it asks for Operate
// (at most once a second); after a lost link it does both again once the
// driver has reconnected, so the instrument comes back as at the start. A
// controller that does not take the link, or takes it and sends nothing the
// driver can read, is said once an attempt, a few seconds after it began
// (answerSeconds). One per process.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "InstrumentManager.h"
#include "comPtr.h"
#include "hostSinks.h"
#include "instance/CDataInstance.h"

struct DriverHostSettings {
    std::string host;         // the controller's address; empty: MARROWICK_HOST's, else the default
    std::string port;         // the atom server's port; empty: LINKWELL_PORT's, else 6001
    std::string base;         // the framework's base folder; empty: QTOF_BASE_FOLDER's
    std::string sourceConfig; // the configuration used when no install folder holds one
};

// Puts the settings into the environment the driver reads (a loopback
// controller is reached from 127.0.0.2), picks the install folder and makes
// the base folder's Instr/default; returns the base folder.
std::string applyDriverHostSettings(const DriverHostSettings& settings);

// The driver's internal state by name ("READY", "RUN", ...; "OTHER" for
// a state without one), as the host's lines print it.
const char* internalStateName(int32_t state);

// How long a controller may take to take the link and send its first data
// before the host says there is no instrument (seconds).
inline constexpr double kDefaultAnswerSeconds = 3.0;

class DriverHost {
  public:
    // What one step did.
    struct Step {
        bool methodApplied = false;           // the method went to the firmware
        std::optional<HRESULT> operateResult; // Operate was asked for
        bool linkLost = false;                // the link went down since the last step
        bool linkBack = false;                // and came up again
        std::string noInstrument;             // why there is no instrument yet (said once)
    };

    DriverHost();  // the driver object, its sinks and its registration
    ~DriverHost(); // offline; the driver object and the data instance go
    DriverHost(const DriverHost&) = delete;
    DriverHost& operator=(const DriverHost&) = delete;

    HRESULT status() const { return status_; } // the driver object's creation
    const ComPtr<IUnknown>& driver() const { return driver_; }
    const std::string& deviceId() const { return deviceId_; }
    bool registered() const; // the engine answers the driver under its id
    bool sinksAdvised() const { return advised_ && advised_->complete(); }
    HostSinks& sinks() { return *sinks_; }
    CDataInstance& instance() { return CDataInstance::Shared(); }

    // The framework's Init step and the link to the controller; false when
    // the signal buffer could not be made (the calibration is then taken
    // without it).
    bool goOnline();
    Step step();
    void setAnswerSeconds(double seconds) { answerSeconds_ = seconds; }
    bool methodApplied() const { return methodApplied_; }
    bool operateTaken() const { return operateTaken_; }
    // Once Operate is taken and the instrument READY: waits until the driver
    // hands over a spectrum made with the octopole RF on. Until the Operate
    // block has reached the board, the spectra already made with the Off or
    // Standby block (octopole RF and capillary at 0: no ions) keep coming, and
    // a tune or calibrant test begun on them judges an instrument not yet on.
    // False when none came within `seconds`.
    bool awaitOperatingSpectrum(double seconds);

  private:
    using TimePoint = std::chrono::steady_clock::time_point;
    void sayWhyNoInstrument(TimePoint now, bool up, Step& done);

    static constexpr std::chrono::seconds kToFirstData{3};
    static constexpr std::chrono::seconds kOperateInterval{1};
    HRESULT status_ = E_FAIL;
    ComPtr<IUnknown> driver_;
    ComPtr<HostSinks> sinks_;
    std::string deviceId_;
    std::unique_ptr<AdvisedSinks> advised_;
    std::unique_ptr<DeviceRegistration> registration_;
    std::optional<TimePoint> attemptSince_; // online, or the link lost: a new attempt
    std::optional<TimePoint> linkUpSince_;
    std::optional<TimePoint> lastOperateAsked_;
    double answerSeconds_ = kDefaultAnswerSeconds;
    bool wasUp_ = false;          // the link was up at the last step
    bool everUp_ = false;         // the link has been up since going online
    bool firstData_ = false;      // the driver reported the connection's first data
    bool noInstrumentSaid_ = false;
    uint64_t connectedReports_ = 0; // of the sinks, at the connection's start
    bool methodApplied_ = false;
    bool operateTaken_ = false;
};
