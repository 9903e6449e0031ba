// tunebench: the console stand-in of the tuning programs' host. It brings
// the driver online against the controller's firmware as marrowickHost does
// (driverHost.h: the driver registered with the instrument manager's engine
// as "442_1", or "427_1" on a TOF-only instrument), waits until the
// instrument delivers spectra (Operate taken, READY) and runs one command:
//   identity   the model, type, options, bin width and time range, as a
//              globals object of the tuning side answers them
//   ramp NAME START END STEP MASS... [--ui none|partial|full]
//              a parameter ramp through the ramp server, with its window
//              unless --ui none; prints the result, the heights and the optimum
//   calibrate  a calibration of the tune polarity's mass axis over the
//              default calibrant list, 5 spectra a calibrant: the
//              coefficients (ns and us), each calibrant's residual in ppm
//              and the RMS
//   display [MASS MASS] [--zoom MASS] [--report FOLDER]
//              the tune spectrum display for --seconds: two small plots
//              zoomed to the masses beside the full-range plot (zoomed to
//              --zoom); with --report the report images are written then
//   panel      the tune panel for --seconds, switched into Tune; with
//              --screenshots DIR a picture of each main tab instead
//   autotune TYPE [--show-ui]
//              the largest calibrant's resolution and abundance, then
//              one tune through the autotune server: each status, then the
//              final one, both logs and the figures again; exits 0, 1 or 2
//              by the final status;
//              with --show-ui the status window while it runs
// It exits 0 when the command succeeded, 1 when the instrument or a driver
// call failed, 2 for a bad command line and 3 when the controller refuses
// the connection to its atom port (no firmware listens there): that is
// known within seconds, the other waits last --seconds. See --help for the
// options.
// `tunebench --check-classes` looks up every class of the libraries it loads
// and ends (classCheck.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "classCheck.h"
#include "driverHost.h"
#include "instance/CDataInstance.h"
#include "linkwellSettings.h"
#include "server/autotuneServer.h"
#include "tunebenchAutotune.h"
#include "tunebenchCommands.h"
#include "tunebenchDisplay.h"
#include "tunebenchOptions.h"
#include "tunebenchPanel.h"
#include "tunebenchQuad.h"
#include "tunebenchRamp.h"

namespace {

constexpr int kExitConnectionRefused = 3;
// A refused connection is taken as final after this many refusals a second apart.
constexpr int kRefusalsToGiveUp = 3;

// Whether a connection to the controller's atom port is refused at once (no
// program listens there), tried from the link's own source address; a
// connection that opens is closed again, and one that neither opens nor is
// refused within a second is not taken as refused.
bool connectionRefused(const std::string& host, const LinkwellSettings& link) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(link.port));
    if (inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1)
        return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (!link.sourceAddress.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, link.sourceAddress.c_str(), &source.sin_addr);
        bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    }
    int error = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd wanted{fd, POLLOUT, 0};
            constexpr int kConnectWaitMs = 1000;
            error = ETIMEDOUT;
            if (poll(&wanted, 1, kConnectWaitMs) == 1) {
                socklen_t length = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            }
        }
    }
    close(fd);
    return error == ECONNREFUSED;
}

enum class SpectraWait { Delivered, NotInTime, Refused };

// Until Operate was taken, the instrument is READY and its spectra are made
// with the Operate settings; NotInTime after `seconds`, Refused once the
// controller has refused the connection a few times running while the
// driver's link is down.
SpectraWait awaitSpectra(DriverHost& driver, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const LinkwellSettings link = linkwellSettingsFromEnvironment();
    const std::string host = driver.instance().ControllerAddress();
    bool refusalShown = false;
    int refusals = 0;
    auto nextProbe = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        const DriverHost::Step step = driver.step();
        if (step.methodApplied)
            std::fprintf(stderr, "tunebench: method applied (time segment 0)\n");
        if (step.operateResult && (SUCCEEDED(*step.operateResult) || !refusalShown)) {
            std::fprintf(stderr, "tunebench: Operate requested hr=0x%x\n",
                         static_cast<unsigned>(*step.operateResult));
            refusalShown = true;
        }
        if (driver.operateTaken() && driver.instance().GetInstrumentRunState() == kTofReady)
            return driver.awaitOperatingSpectrum(
                       std::chrono::duration<double>(end - std::chrono::steady_clock::now())
                           .count())
                       ? SpectraWait::Delivered
                       : SpectraWait::NotInTime;
        if (driver.instance().LinkUp()) {
            refusals = 0;
        } else if (std::chrono::steady_clock::now() >= nextProbe) {
            nextProbe = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            refusals = connectionRefused(host, link) ? refusals + 1 : 0;
            if (refusals >= kRefusalsToGiveUp)
                return SpectraWait::Refused;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return SpectraWait::NotInTime;
}

// The tune view's settings in force: the driver has sent the tune segment's
// block and the instrument has acknowledged it (nothing queued, delayed or
// awaiting its acknowledgement), and one spectrum more has come, the one
// that was being acquired as the block arrived. The spectra before show what
// the instrument held before: the method's settings, or those an earlier
// command's tune left. False after `seconds`.
bool awaitTuneViewSettings(DriverHost& driver, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    CDataInstance& instance = driver.instance();
    while (instance.ParameterBusy() || instance.OutgoingCount() > 0 ||
           instance.DelayedCount() > 0) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        driver.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ComPtr<IMSControl> control;
    if (FAILED(driver.driver().queryInterface(control)) || !control)
        return false;
    do {
        Variant masses, abundances, metadata;
        double tic = 0, minutes = 0, start = 0, stop = 0;
        int32_t experiment = 0;
        if (control->GetNextSpectrum(&tic, &minutes, &experiment, &masses, &abundances, &metadata,
                                     &start, &stop) == S_OK)
            return true;
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--check-classes")
        return checkServedClasses(QTOF_CLASS_LIBRARIES, stdout);
    TunebenchOptions options;
    std::string error;
    if (!parseTunebenchOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        std::fprintf(stderr, "tunebench: %s\n%s", error.c_str(), tunebenchUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(tunebenchUsage().c_str(), stdout);
        return 0;
    }
    RampCommand ramp;
    if (options.command == "ramp" &&
        !parseRampCommand(options.arguments, options.ui, &ramp, &error)) {
        std::fprintf(stderr, "tunebench: %s\n%s", error.c_str(), tunebenchUsage().c_str());
        return 2;
    }
    DisplayCommand display;
    if (options.command == "display") {
        display.seconds = std::atoi(options.seconds.c_str());
        if (!parseDisplayCommand(options.arguments, &display, &error) ||
            !applyDisplayOptions(options.zoom, options.report, &display, &error)) {
            std::fprintf(stderr, "tunebench: %s\n%s", error.c_str(), tunebenchUsage().c_str());
            return 2;
        }
    }
    AutotuneCommand autotune;
    if (options.command == "autotune" &&
        !parseAutotuneCommand(options.arguments, options.showUi, &autotune, &error)) {
        std::fprintf(stderr, "tunebench: %s\n%s", error.c_str(), tunebenchUsage().c_str());
        return 2;
    }
    QuadCommand quad;
    if (options.command == "quad" && !parseQuadCommand(options.arguments, &quad, &error)) {
        std::fprintf(stderr, "tunebench: %s\n%s", error.c_str(), tunebenchUsage().c_str());
        return 2;
    }
    if (options.command != "identity" && options.command != "ramp" &&
        options.command != "calibrate" && options.command != "display" &&
        options.command != "panel" && options.command != "quad" && options.command != "autotune") {
        std::fprintf(stderr, "tunebench: unknown command %s\n%s", options.command.c_str(),
                     tunebenchUsage().c_str());
        return 2;
    }
    if (!options.tuneFolder.empty())
        setenv("QTOF_TUNE_FOLDER", options.tuneFolder.c_str(), 1);
    const std::string base =
        applyDriverHostSettings({options.host, options.port,
                                 options.ini.empty() ? std::string() : baseFolderOfIni(options.ini),
                                 TUNEBENCH_SOURCE_CONFIG});
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    DriverHost driver;
    if (FAILED(driver.status())) {
        std::fprintf(stderr, "tunebench: the driver did not start hr=0x%x\n",
                     static_cast<unsigned>(driver.status()));
        return 1;
    }
    std::fprintf(stderr, "tunebench: controller %s, base %s, device %s\n",
                 driver.instance().ControllerAddress().c_str(), base.c_str(),
                 driver.deviceId().c_str());
    if (!options.massRange.empty()) {
        // The transient length, in both views, before the method is applied.
        ComPtr<IQvlMSSetpoints> setpoints;
        int32_t length = -1;
        const Variant value(static_cast<int16_t>(std::atoi(options.massRange.c_str())));
        if (FAILED(driver.driver().queryInterface(setpoints)) ||
            FAILED(setpoints->SetpointIndex(Bstr("enumLenOfTrans"), &length)) ||
            FAILED(setpoints->put_SetpointValueForViewContext(length, 0, 0, ViewContext_Acquisition,
                                                              value)) ||
            FAILED(setpoints->put_SetpointValueForViewContext(length, 0, 0, ViewContext_Tune,
                                                              value))) {
            std::fprintf(stderr, "tunebench: the driver refused the mass range %s\n",
                         options.massRange.c_str());
            return 1;
        }
    }
    driver.goOnline();
    // display shows for --seconds; it waits for spectra as long as the others by default.
    constexpr int kDefaultWaitSeconds = 120;
    const bool shows = options.command == "display" || options.command == "panel";
    const int waitSeconds = shows ? kDefaultWaitSeconds : std::atoi(options.seconds.c_str());
    const SpectraWait spectra = awaitSpectra(driver, waitSeconds);
    if (spectra == SpectraWait::Refused) {
        std::fprintf(stderr,
                     "tunebench: the controller %s refused the connection to its atom port %d: "
                     "no firmware listens there (start it first, e.g. make run)\n",
                     driver.instance().ControllerAddress().c_str(),
                     linkwellSettingsFromEnvironment().port);
        return kExitConnectionRefused;
    }
    if (spectra != SpectraWait::Delivered) {
        std::fprintf(stderr,
                     "tunebench: the instrument delivered no spectra within %s s (state %d, "
                     "link %s)\n",
                     std::to_string(waitSeconds).c_str(), driver.instance().GetInstrumentRunState(),
                     driver.instance().LinkUp() ? "up" : "down");
        return 1;
    }
    if (options.command == "ramp" || options.command == "autotune" || options.command == "quad") {
        // The tuning side works in the tune view, where the tune setpoints act.
        ComPtr<IMSControl> control;
        if (FAILED(driver.driver().queryInterface(control)) ||
            FAILED(control->put_ViewContext(ViewContext_Tune))) {
            std::fprintf(stderr, "tunebench: the driver refused the tune view\n");
            return 1;
        }
        if (!awaitTuneViewSettings(driver, waitSeconds)) {
            std::fprintf(stderr,
                         "tunebench: the tune view's settings reached no spectrum within "
                         "%d s\n",
                         waitSeconds);
            return 1;
        }
    }
    if (options.command == "autotune") {
        constexpr int kTuneTimeoutSeconds = 3600;
        autotune.screenshots = options.screenshots;
        std::fputs(formatLargestCalibrant("before", measureLargestCalibrant()).c_str(), stdout);
        std::fflush(stdout);
        const AutotuneReport report = runAutotuneCommand(autotune, kTuneTimeoutSeconds);
        std::fputs(formatAutotuneFinal(report).c_str(), stdout);
        std::fputs(formatLargestCalibrant("after", measureLargestCalibrant()).c_str(), stdout);
        const int status = autotuneExitStatus(report);
        if (status == 0 && AutotuneServer::changesSetpoints(autotune.type)) {
            ComPtr<IQvlMSSTune> tune;
            driver.driver().queryInterface(tune);
            const KeptTune kept = keepTune(tune.get());
            std::fputs(formatKeptTune(kept).c_str(), kept.ok ? stdout : stderr);
            if (!kept.ok)
                return 1;
        }
        return status;
    }
    if (options.command == "ramp") {
        const RampReport report = rampThroughServer(ramp, std::atoi(options.seconds.c_str()) * 5);
        std::fputs(formatRamp(report).c_str(), stdout);
        return report.ok ? 0 : 1;
    }
    if (options.command == "display") {
        const DisplayReport report = displayThroughControl(display);
        std::fprintf(report.ok ? stdout : stderr, "display: %s\n", report.message.c_str());
        for (const std::string& image : report.images)
            std::fprintf(stdout, "display: wrote %s\n", image.c_str());
        return report.ok ? 0 : 1;
    }
    if (options.command == "panel") {
        const PanelReport report =
            showTunePanel({std::atoi(options.seconds.c_str()), options.screenshots});
        for (const std::string& picture : report.pictures)
            std::printf("%s\n", picture.c_str());
        std::fprintf(report.ok ? stdout : stderr, "panel: %s\n", report.message.c_str());
        return report.ok ? 0 : 1;
    }
    if (options.command == "quad") {
        const QuadReport report = quadThroughModule(quad);
        std::fprintf(report.ok ? stdout : stderr, "quad: %s\n", report.message.c_str());
        return report.ok ? 0 : 1;
    }
    if (options.command == "calibrate") {
        constexpr int16_t kSpectraPerCalibrant = 5;
        const CalibrationReport report = calibrateThroughCalibrator(kSpectraPerCalibrant);
        std::fputs(formatCalibration(report).c_str(), stdout);
        return report.ok ? 0 : 1;
    }
    const IdentityReport report = identityThroughGlobals();
    std::fputs(formatIdentity(report).c_str(), stdout);
    return report.ok ? 0 : 1;
}
