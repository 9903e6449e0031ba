// marrowickHost: a headless stand-in of the acquisition framework's host.
// It creates the driver object through the class registry, as the
// framework does (its data instance creates the method and setpoint object
// the same way: libPendrowe's, with the shipped configuration of the install
// folder and the stored calibration of the tune folder), registers it with
// the instrument manager's engine under its device id ("442_1", or "427_1"
// on a TOF-only instrument), advises its sinks on the driver's change
// notifications, reports and spectra, runs the framework's Init step (the
// signal buffer, the method's calibration into the driver's tables), goes
// online against the controller, applies the method (time segment 0) once
// the first data came, asks for Operate while the instrument stands by (and
// does both again after a lost link came back), prints the driver's reports
// as they come and says why there is no instrument when the controller does
// not answer as one, and prints one status line a second until SIGINT or
// SIGTERM:
//   time=<s> state=<internal state> run=<host run state> link=<up|down>
//   spectra/s=<n> TIC=<last TIC> basePeak=<m/z of the last base peak>
// Options: --host (the controller's address; default MARROWICK_HOST's value,
// as the driver takes it, else 192.168.10.2), --port (the atom server's
// port, default 6001), --base (the framework's base folder),
// --answer-seconds (how long the controller may take to answer), --help. The
// install folder is QTOF_INSTALL_FOLDER's; unset, and without a
// configuration in the install prefix, the source tree's config/framework.
// `marrowickHost acquire METHOD ...` runs one acquisition instead
// (acquireRun.h); `marrowickHost --check-classes` looks up every class of the
// libraries it loads and ends (classCheck.h).
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "classCheck.h"
#include "acquireRun.h"
#include "driverHost.h"
#include "linkwellSettings.h"

namespace {

std::atomic<bool> g_stop{false};

extern "C" void onStopSignal(int) {
    g_stop = true;
}

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: marrowickHost [--host ADDRESS] [--port PORT] [--base FOLDER]\n"
                 "                     [--answer-seconds S] [--help]\n"
                 "       marrowickHost acquire METHOD [options] (marrowickHost acquire --help)\n"
                 "  Loads the driver, goes online against the controller's firmware, applies\n"
                 "  the method and prints once a second: the driver's internal state, the\n"
                 "  host run state, the link, spectra per second, the last TIC and the last\n"
                 "  base peak's m/z; the driver's reports go to standard error as they come.\n"
                 "  After a lost link it brings the instrument back as at the start. Ends on\n"
                 "  SIGINT or SIGTERM.\n"
                 "  --host ADDRESS  controller address (default: MARROWICK_HOST, else %s;\n"
                 "                  a Host line in zida_config.ini still takes precedence)\n"
                 "  --port PORT     atom server port (default: LINKWELL_PORT, else %d)\n"
                 "  --base FOLDER   framework base folder (default: QTOF_BASE_FOLDER, else\n"
                 "                  ~/.local/share/qtof); its Instr/default is made when missing\n"
                 "  --answer-seconds S  how long the controller may take to take the link and\n"
                 "                  send data before the host says why there is no instrument\n"
                 "                  (default %.0f)\n"
                 "  --check-classes  look up every class of the libraries it loads, print\n"
                 "                  what each serves, and end (status 1 when one is missing)\n"
                 "  The method object's configuration comes from QTOF_INSTALL_FOLDER (default:\n"
                 "  the install prefix when it holds one, else %s).\n",
                 kDefaultControllerAddress, kLinkwellDefaultPort, kDefaultAnswerSeconds,
                 MARROWICK_HOST_SOURCE_CONFIG);
}

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

int acquire(int argc, char** argv) {
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printAcquireUsage(stdout, MARROWICK_HOST_SOURCE_CONFIG);
            return 0;
        }
    AcquireOptions options;
    std::string error;
    if (!parseAcquireOptions(argc, argv, 2, &options, &error)) {
        std::fprintf(stderr, "marrowickHost acquire: %s\n", error.c_str());
        printAcquireUsage(stderr, MARROWICK_HOST_SOURCE_CONFIG);
        return kAcquireUsage;
    }
    options.host.sourceConfig = MARROWICK_HOST_SOURCE_CONFIG;
    catchStopSignals();
    return runAcquire(options, g_stop);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--check-classes")
        return checkServedClasses(QTOF_CLASS_LIBRARIES, stdout);
    if (argc >= 2 && std::strcmp(argv[1], "acquire") == 0)
        return acquire(argc, argv);
    std::string host = defaultControllerAddress();
    std::string port;
    std::string base;
    double answerSeconds = kDefaultAnswerSeconds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "marrowickHost: %s needs a value\n", arg.c_str());
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if ((arg == "--host" && value(host)) || (arg == "--base" && value(base)))
            continue;
        std::string seconds;
        if (arg == "--answer-seconds" && value(seconds)) {
            char* end = nullptr;
            answerSeconds = std::strtod(seconds.c_str(), &end);
            if (end == seconds.c_str() || *end != '\0' || !(answerSeconds > 0) ||
                !std::isfinite(answerSeconds)) {
                std::fprintf(stderr, "marrowickHost: bad answer-seconds %s\n", seconds.c_str());
                return 2;
            }
            continue;
        }
        if (arg == "--port" && value(port)) {
            if (!linkwell_detail::decimalIn(port.c_str(), 1, 65535)) {
                std::fprintf(stderr, "marrowickHost: bad port %s\n", port.c_str());
                return 2;
            }
            continue;
        }
        usage(stderr);
        return 2;
    }
    // The driver reads its settings from the environment.
    const std::string baseFolder =
        applyDriverHostSettings({host, port, base, MARROWICK_HOST_SOURCE_CONFIG});

    catchStopSignals();

    int status = 0;
    {
        DriverHost driver;
        if (FAILED(driver.status())) {
            std::fprintf(stderr, "marrowickHost: the driver did not start hr=0x%x\n",
                         static_cast<unsigned>(driver.status()));
            status = 1;
        } else {
            if (!driver.sinksAdvised())
                std::fprintf(stderr, "marrowickHost: not every sink was advised\n");
            CDataInstance& instance = driver.instance();
            driver.setAnswerSeconds(answerSeconds);
            std::printf("marrowickHost: controller %s, base %s, device %s%s\n",
                        instance.ControllerAddress().c_str(), baseFolder.c_str(),
                        driver.deviceId().c_str(), driver.registered() ? "" : " (not registered)");
            if (!driver.goOnline())
                std::fprintf(stderr, "marrowickHost: no signal buffer; the calibration is "
                                     "taken without it\n");
            bool operateRefusalShown = false;
            uint64_t seen = 0;
            const auto start = std::chrono::steady_clock::now();
            auto next = start + std::chrono::seconds(1);
            // Stepped every 50 ms, so that what the host says comes when it
            // is due, not at the next status line.
            while (!g_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                const DriverHost::Step step = driver.step();
                if (!step.noInstrument.empty())
                    std::fprintf(stderr, "marrowickHost: no instrument yet: %s\n",
                                 step.noInstrument.c_str());
                if (step.linkLost)
                    std::fprintf(stderr, "marrowickHost: the link is lost; the driver "
                                         "reconnects by itself\n");
                if (step.linkBack) {
                    std::printf("marrowickHost: the link is back\n");
                    operateRefusalShown = false;
                }
                if (step.methodApplied)
                    std::printf("marrowickHost: method applied (time segment 0)\n");
                if (step.operateResult && (SUCCEEDED(*step.operateResult) || !operateRefusalShown))
                    std::printf("marrowickHost: Operate requested hr=0x%x\n",
                                static_cast<unsigned>(*step.operateResult));
                if (step.operateResult)
                    operateRefusalShown = true;
                if (std::chrono::steady_clock::now() < next)
                    continue;
                next += std::chrono::seconds(1);
                const int32_t state = instance.GetInstrumentRunState();
                const SpectrumCounts counts = driver.sinks().counts();
                const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::steady_clock::now() - start);
                std::printf("time=%llds state=%s(%d) run=%d link=%s spectra/s=%llu TIC=%.0f "
                            "basePeak=%.4f m/z\n",
                            static_cast<long long>(elapsed.count()), internalStateName(state),
                            state, driver.sinks().hostRunState(), instance.LinkUp() ? "up" : "down",
                            static_cast<unsigned long long>(counts.spectra - seen), counts.lastTic,
                            counts.lastBasePeakMz);
                seen = counts.spectra;
            }
            std::printf("marrowickHost: stopping\n");
        }
    }
    return status;
}
