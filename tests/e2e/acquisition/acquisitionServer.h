// The server of the acquisition road, as its end-to-end tests and its
// benchmark start it: Velmond on the healthy emulated instrument at a wait
// scale, on the board's own mass axis (--mass-calibration), with the
// decision engine installed at its place and the engine's object server on a
// loopback port the kernel chooses; and the host's command line against it.
#pragma once

#include <string>
#include <vector>

#include "support/readyInstrument.h"
#include "support/sabrelleSession.h"
#include "support/velmondServer.h"

namespace acquisitionServer {

// The board's own mass axis: t = t0 + k sqrt(m/z).
inline constexpr double kBoardT0Ns = 200.5;
inline constexpr double kBoardNsPerSqrtMz = 1400.0;

// Installs the engine in the server's base folder; the options to start it with.
inline ServerOptions optionsFor(const VelmondServer& server, double waitScale) {
    installEngine(server);
    ServerOptions options = healthyBoardOptions(server);
    options.waitScale = waitScale;
    options.extraArgs.push_back("--mass-calibration");
    options.extraArgs.push_back(std::to_string(kBoardT0Ns) + "," +
                                std::to_string(kBoardNsPerSqrtMz));
    options.deProgram = "";
    options.environment = {{"SABRELLE_OBJECT_PORT", "0"},
                           {"SABRELLE_OBJECT_BIND", "127.0.0.1"},
                           {"SABRELLE_PORT_FILE", server.base() + "/DE/objectPort"}};
    return options;
}

// `marrowickHost acquire` of `method` for `seconds` into `out` against the
// server's atom port on loopback, the driver's base folder `base`.
inline std::vector<std::string> acquireArguments(const std::string& method, double seconds,
                                                 const std::string& out,
                                                 const VelmondServer& server,
                                                 const std::string& base) {
    return {MARROWICK_HOST_PROGRAM,
            "acquire",
            method,
            "--duration",
            std::to_string(seconds),
            "--out",
            out,
            "--host",
            "127.0.0.1",
            "--port",
            std::to_string(server.atomPort()),
            "--base",
            base};
}

} // namespace acquisitionServer
