// marrowickHost: a headless stand-in of the acquisition framework's host.
// It loads the driver's data instance with a method object (the test
// method object, whose values are the shipped configuration's defaults),
// registers one driver object, goes online against the controller, applies
// the method (time segment 0) once the first data came, asks for Operate once
// the instrument stands by, and prints one status line a second until
// SIGINT or SIGTERM:
//   time=<s> state=<internal state> run=<host run state> link=<up|down>
//   spectra/s=<n> TIC=<last TIC> basePeak=<m/z of the last base peak>
// Options: --host (the controller's address; default MARROWICK_HOST's value,
// as the driver takes it, else 192.168.10.2), --port (the atom server's
// port, default 6001), --base (the framework's base folder), --help.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "CDataInstance.h"
#include "FakeMethodObject.h"
#include "Log_File.h"
#include "SystemInfo.h"
#include "hostDriverObject.h"
#include "linkwellSettings.h"

namespace {

std::atomic<bool> g_stop{false};
inline constexpr int kSecondsToFirstData = 3;

extern "C" void onStopSignal(int) {
    g_stop = true;
}

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: marrowickHost [--host ADDRESS] [--port PORT] [--base FOLDER] [--help]\n"
                 "  Loads the driver, goes online against the controller's firmware, applies\n"
                 "  the method and prints once a second: the driver's internal state, the\n"
                 "  host run state, the link, spectra per second, the last TIC and the last\n"
                 "  base peak's m/z. Ends on SIGINT or SIGTERM.\n"
                 "  --host ADDRESS  controller address (default: MARROWICK_HOST, else %s;\n"
                 "                  a Host line in zida_config.ini still takes precedence)\n"
                 "  --port PORT     atom server port (default: LINKWELL_PORT, else %d)\n"
                 "  --base FOLDER   framework base folder (default: QTOF_BASE_FOLDER, else\n"
                 "                  ~/.local/share/qtof); its Instr/default is made when missing\n",
                 kDefaultControllerAddress, kLinkwellDefaultPort);
}

const char* stateName(int32_t state) {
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

bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "localhost";
}

} // namespace

int main(int argc, char** argv) {
    std::string host = defaultControllerAddress();
    std::string port;
    std::string base;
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
    setenv("MARROWICK_HOST", host.c_str(), 1);
    if (!port.empty())
        setenv(kLinkwellPortVariable, port.c_str(), 1);
    if (!base.empty())
        setenv("QTOF_BASE_FOLDER", base.c_str(), 1);
    // The firmware serves a peer at 127.0.0.1 in host order; the link speaks
    // network order, so on this machine it comes from another loopback address.
    if (isLoopback(host) && !std::getenv(kLinkwellSourceAddressVariable))
        setenv(kLinkwellSourceAddressVariable, "127.0.0.2", 1);
    std::string baseFolder;
    systemInfoItem(kSystemInfoBaseFolder, &baseFolder);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(baseFolder) / "Instr" / "default",
                                        ignored);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    int status = 0;
    {
        FakeMethodObjectClass methodObjects;
        HostDriverObject driver;
        if (FAILED(driver.addResult())) {
            std::fprintf(stderr, "marrowickHost: the driver did not start hr=0x%x\n",
                         static_cast<unsigned>(driver.addResult()));
            status = 1;
        } else {
            CDataInstance& instance = CDataInstance::Shared();
            std::printf("marrowickHost: controller %s, base %s\n",
                        instance.ControllerAddress().c_str(), baseFolder.c_str());
            instance.SetIonSourceType(instance.GetSetpointSprayChamber());
            instance.ReconnectKeelboard();
            bool methodApplied = false;
            bool operateAsked = false;
            int secondsUp = 0; // status lines since the link came up
            uint64_t seen = 0;
            const auto start = std::chrono::steady_clock::now();
            auto next = start + std::chrono::seconds(1);
            while (!g_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (std::chrono::steady_clock::now() < next)
                    continue;
                next += std::chrono::seconds(1);
                const int32_t state = instance.GetInstrumentRunState();
                secondsUp = instance.LinkUp() ? secondsUp + 1 : 0;
                // The worker sends once the first data has come: the slicer
                // reply it asks for then shows it (or a few seconds pass).
                if (!methodApplied && secondsUp > 0 &&
                    (instance.SlicerRunTimes().has_value() || secondsUp >= kSecondsToFirstData)) {
                    instance.UpdateNewMethod();
                    instance.NewTimeSegment(0);
                    methodApplied = true;
                    std::printf("marrowickHost: method applied (time segment 0)\n");
                }
                if (methodApplied && !operateAsked && state == kTofStandby) {
                    const HRESULT hr = instance.PutControlState(ACQ_Operate);
                    operateAsked = true;
                    std::printf("marrowickHost: Operate requested hr=0x%x\n",
                                static_cast<unsigned>(hr));
                }
                const SpectrumCounts counts = driver.counts();
                const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::steady_clock::now() - start);
                std::printf("time=%llds state=%s(%d) run=%d link=%s spectra/s=%llu TIC=%.0f "
                            "basePeak=%.4f m/z\n",
                            static_cast<long long>(elapsed.count()), stateName(state), state,
                            driver.hostRunState(), instance.LinkUp() ? "up" : "down",
                            static_cast<unsigned long long>(counts.spectra - seen), counts.lastTic,
                            counts.lastBasePeakMz);
                seen = counts.spectra;
            }
            std::printf("marrowickHost: stopping\n");
            instance.GoOffline();
        }
    }
    CDataInstance::DeleteShared();
    Log_File::Close();
    return status;
}
