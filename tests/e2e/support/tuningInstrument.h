// The tuning side's end-to-end instrument: the real Velmond on the healthy
// emulated board (or the tunable one with its shipped tune response, as a
// chosen model) brought to READY, and the real driver brought online on it
// in this process as the host brings it (driverHost.h: the class registry's
// driver object with the real method and setpoint object, registered with
// the instrument manager's engine as "442_1", its sinks advised, the
// framework's Init step, the method applied, Operate), so that the globals
// object's Init finds it where it finds the host's. The system information
// answers a temporary copy of config/tune as the tune folder and a temporary
// base folder; the link runs from 127.0.0.2 to the server's kernel-chosen
// port. The method's shortest transient (one segment of 100 to 1700 m/z)
// keeps the spectra short; the tuning side's fixed pauses may be scaled and
// the tune transients lowered. Server options (--mass-calibration, --tune-response)
// pass through; a stored calibration, when given, is written to the tune
// folder's Coefficients.tun before the driver reads it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driverHost.h"
#include "scopedSetting.h"
#include "serialDevices.h"
#include "support/atomClient.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "tempFolder.h"

struct TuningInstrumentOptions {
    std::vector<std::string> serverArgs; // after the healthy board's
    // The stored calibration of both polarities, sqrt(m/z) = (t - t0) / k.
    struct Law {
        double t0Ns;
        double nsPerSqrtMz;
    };
    std::optional<Law> storedCalibration;
    double seconds = 90.0; // to READY, online and delivering spectra
    // The server's wait scale (ServerOptions::waitScale), also the driver's
    // (MARROWICK_WAIT_SCALE).
    double serverWaitScale = kHealthyBoardWaitScale;
    // Further "key=value" lines of the driver's settings file, section ZIRI
    // (e.g. "TuneNoTempCheck=1": the emulated source never reaches the
    // method's temperatures).
    std::vector<std::string> driverSettings;
    // The emulated instrument: "healthy" or "tunable" (with the shipped
    // tune response in the server's base folder).
    std::string instrument = "healthy";
    // The flavour the firmware reports (--instrument-flavour): empty for the
    // board's own, "R4807A" (40: 160 cm, HV slits, compressor) or "R4802A"
    // (23: a plain 4 GHz Q-TOF).
    std::string model;
    // QTOF_TUNE_TIME_SCALE while the instrument lives; unset: the system's 1.
    std::optional<double> tuneTimeScale;
    // The tune transients (numTransTune) written once the driver is online.
    std::optional<double> tuneTransients;
    // The emulated slicer controller on a pseudo-terminal, linked as the
    // server's dev/ttyACM0 (as make run starts it); off: no slicer fitted.
    bool slicerController = false;
    // Text of the firmware's slicer run-time file (slicerIndexInfo.txt in
    // the controller folder) written before the server starts; empty: none.
    std::string slicerRunTimes;

    // The tunable instrument as the autotune's end-to-end tests run it: the
    // given model (the firmware's flavour and the driver's Model= setting),
    // pauses at 0.01, 2000 transients a tune spectrum.
    static TuningInstrumentOptions tunable(const std::string& model = "R4807A");

    // The board renders its spectra on this mass axis (--mass-calibration)
    // and the driver's stored calibration is the same law.
    TuningInstrumentOptions& onMassAxis(double t0Ns, double nsPerSqrtMz);
};

class TuningInstrument {
  public:
    explicit TuningInstrument(TuningInstrumentOptions options = {});
    ~TuningInstrument(); // the driver offline and gone, then the server stopped

    // Brings everything up; false (with what went wrong, the logs included)
    // when a step did not finish in time.
    bool start(std::string* why);

    VelmondServer& server() { return server_; }
    DriverHost& host() { return *host_; }
    const ComPtr<IUnknown>& driver() const { return host_->driver(); }
    // The driver's value of a setpoint (NaN when it cannot be read).
    double setpointValue(int32_t index) const;
    // The tune view, and its first spectrum: for a moment after the switch
    // (longer on a loaded machine) the newest spectrum is still the
    // acquisition view's, with other transients and so other abundances.
    // The tune transients are written again as they stand, and the tuning
    // globals' settling wait finds them in a spectrum's metadata. False,
    // with why, when the switch or the wait failed.
    bool tuneView(std::string* why = nullptr);
    // A client of the server of its own, connected when first asked for;
    // whoever asks for it reads it.
    AtomClient& client();
    // The tune folder, ending in "/" as the system information gives it.
    std::string tuneFolder() const { return tune_.path().string() + "/"; }
    std::string baseFolder() const { return base_.path().string(); }
    std::string driverLog() const;
    // The slicer controller's line (null without one).
    PseudoTerminalDevice* slicerLine() const { return slicerLine_.get(); }

  private:
    TuningInstrumentOptions options_;
    TempFolder base_;
    TempFolder tune_;
    std::vector<std::unique_ptr<ScopedSetting>> settings_;
    VelmondServer server_;
    AtomClient client_;
    bool clientOpen_ = false;
    std::unique_ptr<DriverHost> host_;
    std::unique_ptr<PseudoTerminalDevice> slicerLine_;
};
