// The host's bring-up of the driver (see driverHost.h).
#include "driverHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>

#include "Marrowick.h"
#include "SystemInfo.h"
#include "classRegistry.h"
#include "diagnostics/Log_File.h"
#include "linkwellSettings.h"

namespace {

bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "localhost";
}

// The atom server's port the link library connects to.
std::string atomPort() {
    const auto port = linkwell_detail::decimalIn(std::getenv(kLinkwellPortVariable), 1, 65535);
    return std::to_string(port ? *port : kLinkwellDefaultPort);
}

} // namespace

std::string applyDriverHostSettings(const DriverHostSettings& settings) {
    const std::string host = settings.host.empty() ? defaultControllerAddress() : settings.host;
    setenv("MARROWICK_HOST", host.c_str(), 1);
    if (!settings.port.empty())
        setenv(kLinkwellPortVariable, settings.port.c_str(), 1);
    if (!settings.base.empty())
        setenv("QTOF_BASE_FOLDER", settings.base.c_str(), 1);
    // The firmware serves a peer at 127.0.0.1 in host order; the link speaks
    // network order, so on this machine it comes from another loopback address.
    if (isLoopback(host) && !std::getenv(kLinkwellSourceAddressVariable))
        setenv(kLinkwellSourceAddressVariable, "127.0.0.2", 1);
    // The install folder: QTOF_INSTALL_FOLDER when set, else the install
    // prefix when it holds the configuration, else the source tree's.
    std::error_code ignored;
    if (!std::getenv("QTOF_INSTALL_FOLDER")) {
        std::string folder;
        systemInfoItem(kSystemInfoInstallFolder, &folder);
        if (!std::filesystem::exists(std::filesystem::path(folder) / "qvlmsconfiguration.xml",
                                     ignored) &&
            !settings.sourceConfig.empty())
            setenv("QTOF_INSTALL_FOLDER", settings.sourceConfig.c_str(), 1);
    }
    std::string baseFolder;
    systemInfoItem(kSystemInfoBaseFolder, &baseFolder);
    std::filesystem::create_directories(std::filesystem::path(baseFolder) / "Instr" / "default",
                                        ignored);
    return baseFolder;
}

DriverHost::DriverHost() : sinks_(makeComObject<HostSinks>()) {
    // The driver's class entered as its installer enters it (linked in
    // statically, the library's load-time entry may not be).
    status_ = DllRegisterServer();
    if (SUCCEEDED(status_))
        status_ = createInstance(CLSID_Marrowick, driver_, CLSCTX_INPROC_SERVER);
    if (SUCCEEDED(status_) && !driver_)
        status_ = E_FAIL;
    std::string instrumentType;
    systemInfoItem(kSystemInfoInstrumentType, &instrumentType);
    deviceId_ = instrumentType == "TOF" ? kTofDeviceId : kQTofDeviceId;
    if (FAILED(status_))
        return;
    advised_ = std::make_unique<AdvisedSinks>(driver_.get(), sinks_.get());
    registration_ = std::make_unique<DeviceRegistration>(deviceId_, driver_.get());
    // The driver's start-up reported before any host listened: what it found
    // damaged of the tune files and loaded in their place is told here.
    std::istringstream notice(instance().TuneFileNotice());
    for (std::string line; std::getline(notice, line);)
        std::fprintf(stderr, "event: %s\n", line.c_str());
}

DriverHost::~DriverHost() {
    if (SUCCEEDED(status_))
        instance().GoOffline();
    registration_.reset();
    advised_.reset();
    driver_.reset();
    CDataInstance::DeleteShared();
    Log_File::Close();
}

bool DriverHost::registered() const {
    Variant registered;
    acquisitionEngine()->GetDevice(Bstr(deviceId_), &registered);
    return registered.vt() == VT_UNKNOWN && ComPtr<IUnknown>(registered.punkVal()) == driver_;
}

bool DriverHost::goOnline() {
    CDataInstance& data = instance();
    // The framework's Init operation: the signal-buffer bridge over the
    // engine's service, which takes the method's calibration (with the
    // stored one loaded) into the driver's tables.
    Variant service;
    acquisitionEngine()->GetSignalBufferService(&service);
    const bool buffered = SUCCEEDED(
        data.CreateSignalBuffer(service.vt() == VT_UNKNOWN ? service.punkVal() : nullptr));
    if (!buffered)
        for (const int32_t polarity : {0, 1})
            data.UpdateCalibrationCoefficients(polarity);
    data.SetIonSourceType(data.GetSetpointSprayChamber());
    attemptSince_ = std::chrono::steady_clock::now();
    connectedReports_ = sinks_->connectedReports();
    data.ReconnectKeelboard();
    return buffered;
}

DriverHost::Step DriverHost::step() {
    Step done;
    CDataInstance& data = instance();
    const auto now = std::chrono::steady_clock::now();
    const bool up = data.LinkUp();
    if (up && !wasUp_) {
        linkUpSince_ = now;
        done.linkBack = everUp_;
        everUp_ = true;
    } else if (!up && wasUp_) {
        // A new connection starts from the beginning: its first data, the
        // method, Operate.
        linkUpSince_.reset();
        attemptSince_ = now;
        noInstrumentSaid_ = false;
        firstData_ = false;
        connectedReports_ = sinks_->connectedReports();
        methodApplied_ = operateTaken_ = false;
        lastOperateAsked_.reset();
        done.linkLost = true;
    }
    wasUp_ = up;
    if (up && !firstData_)
        firstData_ = sinks_->connectedReports() > connectedReports_ ||
                     data.GetInstrumentRunState() != kTofConnecting;
    sayWhyNoInstrument(now, up, done);
    // The worker sends once the first data has come: the slicer reply it
    // asks for then shows it (or a few seconds pass).
    if (!methodApplied_ && linkUpSince_ &&
        (data.SlicerRunTimes().has_value() || now - *linkUpSince_ >= kToFirstData)) {
        data.UpdateNewMethod();
        data.NewTimeSegment(0);
        methodApplied_ = done.methodApplied = true;
    }
    // Until the firmware names the method's ion source the driver refuses
    // Operate: asked again while standing by, at most once a second however
    // often the host steps.
    if (methodApplied_ && !operateTaken_ && data.GetInstrumentRunState() == kTofStandby &&
        (!lastOperateAsked_ || now - *lastOperateAsked_ >= kOperateInterval)) {
        lastOperateAsked_ = now;
        const HRESULT hr = data.PutControlState(ACQ_Operate);
        operateTaken_ = SUCCEEDED(hr);
        done.operateResult = hr;
    }
    return done;
}

void DriverHost::sayWhyNoInstrument(TimePoint now, bool up, Step& done) {
    if (noInstrumentSaid_ || firstData_ || !attemptSince_)
        return;
    const auto answer = std::chrono::duration<double>(answerSeconds_);
    const std::string controller = instance().ControllerAddress() + ":" + atomPort();
    char text[256] = "";
    // After a lost link the driver reconnects by its watchdog: a link that is
    // not up again yet says nothing of the controller.
    if (!up && !everUp_ && now - *attemptSince_ >= answer)
        std::snprintf(text, sizeof text,
                      "no link to the controller at %s after %.0f s (is its firmware server "
                      "running?); the driver tries again every 30 s",
                      controller.c_str(), answerSeconds_);
    else if (up && linkUpSince_ && now - *linkUpSince_ >= answer)
        std::snprintf(text, sizeof text,
                      "the controller at %s took the link but has sent nothing the driver can "
                      "read in %.0f s (is it the firmware's atom server?)",
                      controller.c_str(), answerSeconds_);
    if (text[0]) {
        done.noInstrument = text;
        noInstrumentSaid_ = true;
    }
}

const char* internalStateName(int32_t state) {
    switch (state) {
    case kTofOffline:
        return "OFFLINE";
    case kTofConnecting:
        return "CONNECTING";
    case kTofOff:
        return "OFF";
    case kTofStandby:
        return "STANDBY";
    case kTofReady:
        return "READY";
    case kTofPreparing:
        return "PREPARING";
    case kTofWaiting:
        return "WAITING";
    case kTofRun:
        return "RUN";
    default:
        return "OTHER";
    }
}

bool DriverHost::awaitOperatingSpectrum(double seconds) {
    ComPtr<IMSControl> control;
    Variant labels;
    if (FAILED(driver_.queryInterface(control)) || !control ||
        FAILED(control->get_MetadataDescription(&labels)) || !labels.parray())
        return false;
    const std::span<const Bstr> names = labels.parray()->data<Bstr>();
    const auto rf = std::find_if(names.begin(), names.end(), [](const Bstr& name) {
        return name.str().find("Oct 1 RF") != std::string::npos;
    });
    if (rf == names.end())
        return false;
    const size_t position = static_cast<size_t>(rf - names.begin());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        Variant masses, abundances, metadata;
        double tic = 0, minutes = 0, start = 0, stop = 0;
        int32_t experiment = 0;
        // Each call waits for the next spectrum (or its own time-out).
        if (control->GetNextSpectrum(&tic, &minutes, &experiment, &masses, &abundances, &metadata,
                                     &start, &stop) == S_OK &&
            metadata.parray()) {
            const std::span<const Variant> values = metadata.parray()->data<Variant>();
            Variant rfVpp;
            if (position < values.size() &&
                SUCCEEDED(Variant::changeType(rfVpp, values[position], VT_R8)) &&
                rfVpp.dblVal() > 0.0)
                return true;
        }
    } while (std::chrono::steady_clock::now() < end);
    return false;
}
