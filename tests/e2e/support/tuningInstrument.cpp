// The tuning side's end-to-end instrument (see tuningInstrument.h).
#include "support/tuningInstrument.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "QvlMSParameterInterfaces.h"
#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"
#include "support/storedCalibration.h"
#include "vbcompat.h"

TuningInstrumentOptions TuningInstrumentOptions::tunable(const std::string& model) {
    TuningInstrumentOptions options;
    options.instrument = "tunable";
    options.model = model;
    // The driver knows the model the firmware's flavour reports: its block
    // words and the tune globals' capability tests then agree.
    if (!model.empty())
        options.driverSettings = {"Model=" + model};
    options.tuneTimeScale = 0.01;
    options.tuneTransients = 2000.0;
    return options;
}

TuningInstrumentOptions& TuningInstrumentOptions::onMassAxis(double t0Ns, double nsPerSqrtMz) {
    serverArgs.insert(serverArgs.end(), {"--mass-calibration",
                                         std::to_string(t0Ns) + "," + std::to_string(nsPerSqrtMz)});
    storedCalibration = Law{t0Ns, nsPerSqrtMz};
    return *this;
}

TuningInstrument::TuningInstrument(TuningInstrumentOptions options) : options_(std::move(options)) {
    std::filesystem::copy(std::string(QTOF_CONFIG_DIR) + "/tune", tune_.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(base_.path() / "Instr" / "default");
    // The tune report templates, as the installation puts them into the base folder.
    std::filesystem::copy(std::string(QTOF_CONFIG_DIR) + "/framework/Report Templates",
                          base_.path() / "Report Templates",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    const std::pair<const char*, std::string> environment[] = {
        {"QTOF_BASE_FOLDER", base_.path().string()},
        {"QTOF_TUNE_FOLDER", tuneFolder()},
        {"QTOF_INSTALL_FOLDER", std::string(QTOF_CONFIG_DIR) + "/framework"},
        {"QTOF_INSTRUMENT_TYPE", "ZIRI"},
        {"MARROWICK_HOST", "127.0.0.1"},
        {"LINKWELL_SOURCE_ADDRESS", "127.0.0.2"}};
    for (const auto& [name, value] : environment)
        settings_.push_back(std::make_unique<ScopedSetting>(name, value.c_str()));
    // The driver's own waits (the temperature hold after each parameter
    // atom, its client waits, the link watchdog) at the server's scale.
    settings_.push_back(std::make_unique<ScopedSetting>(
        "MARROWICK_WAIT_SCALE", std::to_string(options_.serverWaitScale).c_str()));
    if (options_.tuneTimeScale)
        settings_.push_back(std::make_unique<ScopedSetting>(
            "QTOF_TUNE_TIME_SCALE", std::to_string(*options_.tuneTimeScale).c_str()));
    {
        std::ofstream ini(base_.path() / "Instr" / "default" / "zida_config.ini");
        ini << "[ZIRI]\r\nTraceFile=" << (base_.path() / "driver.log").string() << "\r\n";
        for (const std::string& line : options_.driverSettings)
            ini << line << "\r\n";
    }
}

TuningInstrument::~TuningInstrument() {
    host_.reset();
    client_.close();
    server_.stop();
    slicerLine_.reset();
}

double TuningInstrument::setpointValue(int32_t index) const {
    ComPtr<IQvlMSSetpoints> setpoints;
    Variant value;
    if (FAILED(driver().queryInterface(setpoints)) || !setpoints ||
        FAILED(setpoints->get_SetpointValue(index, 0, 0, &value)))
        return std::nan("");
    return CDbl(value).valueOr(std::nan(""));
}

bool TuningInstrument::tuneView(std::string* why) {
    const auto fail = [&](const std::string& what) {
        if (why)
            *why = what;
        return false;
    };
    ComPtr<IMSControl> control;
    if (FAILED(driver().queryInterface(control)) || !control ||
        FAILED(control->put_ViewContext(ViewContext_Tune)))
        return fail("the driver did not switch to the tune view");
    ComPtr<_TuneGlobals> tune;
    int32_t transients = -1;
    if (FAILED(createInstance(CLSID_TuneGlobals, tune)) ||
        FAILED(tune->GetNumTransTuneSPForCurrentSamplingRate(&transients)))
        return fail("the tune transients setpoint is not known");
    const double value = setpointValue(transients);
    double set = 0.0;
    if (std::isnan(value) ||
        FAILED(tune->SetMSSetpointValueByIdx(transients, value, 0.0, 0.0f, true, &set)))
        return fail("no spectrum of the tune view came with its transients");
    return true;
}

AtomClient& TuningInstrument::client() {
    if (!clientOpen_)
        clientOpen_ = client_.connectTo(server_.atomPort());
    return client_;
}

std::string TuningInstrument::driverLog() const {
    return readFile((base_.path() / "driver.log").string());
}

bool TuningInstrument::start(std::string* why) {
    const auto fail = [&](const std::string& what) {
        if (why)
            *why = what + "\n--- driver\n" + driverLog() + "\n--- server\n" + server_.log();
        return false;
    };
    if (options_.storedCalibration &&
        !writeStoredCalibration(tune_.path() / "Coefficients.tun", options_.storedCalibration->t0Ns,
                                options_.storedCalibration->nsPerSqrtMz))
        return fail("the stored calibration was not written");
    ServerOptions server = healthyBoardOptions(server_);
    if (options_.instrument != "healthy") {
        std::replace(server.extraArgs.begin(), server.extraArgs.end(), std::string("healthy"),
                     options_.instrument);
        // The shipped response, where make run installs it.
        std::filesystem::create_directories(server_.base() + "/instrument");
        std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt",
                                   server_.base() + "/instrument/tuneResponse.txt",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    if (options_.slicerController) {
        slicerLine_ = std::make_unique<PseudoTerminalDevice>(std::make_unique<SlicerController>());
        std::string error;
        const std::string link = server_.base() + "/dev/ttyACM0";
        std::filesystem::create_directories(server_.base() + "/dev");
        if (!slicerLine_->open(&error) || !slicerLine_->linkAt(link, &error))
            return fail("the slicer controller did not start: " + error);
        server.slicerDevice = link;
    }
    if (!options_.slicerRunTimes.empty()) {
        std::filesystem::create_directories(server_.base() + "/ChutewayZIDA");
        std::ofstream(server_.base() + "/ChutewayZIDA/slicerIndexInfo.txt", std::ios::binary)
            << options_.slicerRunTimes;
    }
    if (!options_.model.empty()) {
        server.extraArgs.push_back("--instrument-flavour");
        server.extraArgs.push_back(options_.model);
    }
    server.waitScale = options_.serverWaitScale;
    server.extraArgs.insert(server.extraArgs.end(), options_.serverArgs.begin(),
                            options_.serverArgs.end());
    if (!server_.start(server))
        return fail("the server did not start");
    {
        // The client that waits for READY goes at once: a connection nobody
        // reads holds up the server's sends until it is cut.
        AtomClient ready;
        if (!ready.connectTo(server_.atomPort()) ||
            reachReady(server_, ready, options_.seconds).empty())
            return fail("the instrument did not reach READY");
    }
    settings_.push_back(std::make_unique<ScopedSetting>(
        "LINKWELL_PORT", std::to_string(server_.atomPort()).c_str()));

    host_ = std::make_unique<DriverHost>();
    if (FAILED(host_->status()) || !host_->registered())
        return fail("the driver did not start");
    // The shortest transient: one segment of 100 to 1700 m/z.
    ComPtr<IQvlMSSetpoints> setpoints;
    host_->driver().queryInterface(setpoints);
    int32_t lengthOfTransient = -1;
    if (!setpoints ||
        FAILED(setpoints->SetpointIndex(Bstr("enumLenOfTrans"), &lengthOfTransient)) ||
        FAILED(setpoints->put_SetpointValueForViewContext(lengthOfTransient, 0, 0, 0,
                                                          Variant(int16_t{0}))))
        return fail("the transient length was not set");
    host_->goOnline();
    // A step every 200 ms: Operate is asked for again while standing by.
    auto nextStep = std::chrono::steady_clock::now();
    const bool ready = eventually(
        [&] {
            if (std::chrono::steady_clock::now() >= nextStep) {
                host_->step();
                nextStep += std::chrono::milliseconds(200);
            }
            return host_->operateTaken() && host_->instance().GetInstrumentRunState() == kTofReady;
        },
        options_.seconds);
    if (!ready)
        return fail("the driver did not reach READY with Operate");
    if (!host_->awaitOperatingSpectrum(options_.seconds))
        return fail("no spectrum came with the ion optics of Operate");
    if (options_.tuneTransients) {
        int32_t transients = -1;
        if (FAILED(setpoints->SetpointIndex(Bstr("numTransTune"), &transients)) ||
            FAILED(
                setpoints->put_SetpointValue(transients, 0, 0, Variant(*options_.tuneTransients))))
            return fail("the tune transients were not set");
    }
    return true;
}
