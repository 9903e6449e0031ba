// serialDevices: the emulated instrument's lamp supply and slicer controller on
// pseudo-terminals, reachable through symbolic links at the given paths, until
// SIGINT, SIGTERM or SIGHUP. The firmware is pointed at the links with
// --lamp-device and --slicer-device.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "serialDevices.h"

namespace {

void usage(const char* program, FILE* out = stderr) {
    std::fprintf(out,
                 "Usage: %s [--lamp PATH] [--slicer PATH] [--slicer-fault NAME] [--help]\n"
                 "  --lamp PATH          the lamp supply, linked at PATH\n"
                 "  --slicer PATH        the slicer controller, linked at PATH\n"
                 "  --slicer-fault NAME  none, driver, cant-find-home, cant-move-from-home,\n"
                 "                       position-unknown (default none)\n"
                 "  --help               this text\n",
                 program);
}

} // namespace

int main(int argc, char** argv) {
    std::string lampPath;
    std::string slicerPath;
    SlicerFault fault = SlicerFault::none;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            usage(argv[0], stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            usage(argv[0]);
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--lamp") {
            lampPath = value;
        } else if (arg == "--slicer") {
            slicerPath = value;
        } else if (arg == "--slicer-fault") {
            if (!slicerFaultFromName(value, &fault)) {
                usage(argv[0]);
                return 2;
            }
        } else {
            usage(argv[0]);
            return 2;
        }
    }
    if (lampPath.empty() && slicerPath.empty()) {
        usage(argv[0]);
        return 2;
    }

    // The stop signals are taken by sigwait below, in every thread blocked.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    std::vector<std::unique_ptr<PseudoTerminalDevice>> devices;
    auto start = [&](std::unique_ptr<LineDevice> model, const std::string& path, const char* name) {
        auto device = std::make_unique<PseudoTerminalDevice>(std::move(model));
        std::string error;
        if (!device->open(&error) || !device->linkAt(path, &error)) {
            std::fprintf(stderr, "serialDevices: %s: %s\n", name, error.c_str());
            return false;
        }
        std::printf("serialDevices: %s at %s (%s)\n", name, path.c_str(),
                    device->devicePath().c_str());
        devices.push_back(std::move(device));
        return true;
    };
    if (!lampPath.empty() && !start(std::make_unique<LampSupply>(), lampPath, "lamp supply"))
        return 1;
    if (!slicerPath.empty()) {
        auto slicer = std::make_unique<SlicerController>();
        slicer->setFault(fault);
        if (!start(std::move(slicer), slicerPath, "slicer controller"))
            return 1;
    }
    std::fflush(stdout);

    int signal = 0;
    while (sigwait(&stops, &signal) != 0) {
    }
    devices.clear(); // closes the terminals and removes the links
    return 0;
}
