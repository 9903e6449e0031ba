// Bringing the healthy emulated instrument to READY (see readyInstrument.h).
#include "readyInstrument.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "atom.h"
#include "dataContainer.h"
#include "parameterBlock.h"
#include "records.h"

namespace {

constexpr uint32_t kRecoverCommand = 8;
constexpr int kReady = 2;
constexpr double kContainerSeconds = 5.0; // the initial set gives one a second

} // namespace

ServerOptions healthyBoardOptions(const VelmondServer& server) {
    std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/ChutewayZIDA/QQQ_Test.ldr",
                               server.base() + "/ChutewayZIDA/QQQ_Test.ldr");
    ServerOptions options;
    options.extraArgs = {"--board", "emulated", "--instrument", "healthy"};
    return options;
}

int runStateOf(const std::vector<uint32_t>& container) {
    return wordToInt(container[kReadbackBlockWord + e_run_state]);
}

std::vector<uint32_t> reachReady(const VelmondServer& server, AtomClient& client, double seconds) {
    return reachReady(
        server, [&](double wait) { return client.receiveType(eDataContainer, wait); },
        [&](const std::vector<uint32_t>& atom) { return client.send(atom); }, seconds);
}

std::vector<uint32_t>
reachReady(const VelmondServer& server,
           const std::function<std::vector<uint32_t>(double seconds)>& nextContainer,
           const std::function<bool(const std::vector<uint32_t>&)>& send, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::vector<uint32_t> c = nextContainer(kContainerSeconds);
        if (c.size() <= static_cast<size_t>(kContainerHeadWords))
            break;
        if (runStateOf(c) == kReady)
            return c;
        if (server.log().find("System is pumped down") != std::string::npos)
            send(makeAtom(eTypeCommand, kCommandAtomWords, {kRecoverCommand}));
    }
    return {};
}

std::vector<uint32_t> methodInForce(const std::vector<uint32_t>& ready) {
    std::vector<uint32_t> atom = makeAtom(eTypeParameter, kParmAtomWords);
    if (ready.size() >= static_cast<size_t>(kReadbackBlockWord))
        std::copy(ready.begin() + kSetpointBlockWord, ready.begin() + kReadbackBlockWord,
                  atom.begin() + kParmSetpointWord);
    setBlockFloat(atom.data() + kParmSetpointWord, e_runRetentionTime, 0.0f);
    return atom;
}
