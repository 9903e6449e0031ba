// Bringing the healthy emulated instrument to READY (see readyInstrument.h).
#include "support/readyInstrument.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "atom.h"
#include "dataContainer.h"
#include "parameterBlock.h"
#include "records.h"

namespace {

constexpr uint32_t kRecoverCommand = 8;
constexpr int kReady = 2;
constexpr double kContainerSeconds = 5.0; // the initial set gives one a second

// On reaching READY the run table's engine applies its baseline set once more
// on its next pass (about a second later), and every client gets the
// response. It is awaited and taken here, so that a test's own parameter atom
// is neither overtaken by the baseline nor taken for answered by its response.
void takeBaselineResponse(const VelmondServer& server, const ReceiveTypeFn& receiveType) {
    constexpr double kPassSeconds = 10.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPassSeconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string log = server.log();
        if (log.find("runTableEngine():  Run table is empty!") != std::string::npos)
            return;
        if (log.find("runTableEngine():  Activating baseline parameter set.") !=
            std::string::npos) {
            receiveType(eTypeParameterResponse, kContainerSeconds);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

ServerOptions healthyBoardOptions(const VelmondServer& server) {
    std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/ChutewayZIDA/QQQ_Test.ldr",
                               server.base() + "/ChutewayZIDA/QQQ_Test.ldr");
    ServerOptions options;
    options.extraArgs = {"--board", "emulated", "--instrument", "healthy"};
    options.waitScale = kHealthyBoardWaitScale;
    return options;
}

int runStateOf(const std::vector<uint32_t>& container) {
    return wordToInt(container[kReadbackBlockWord + e_run_state]);
}

std::vector<uint32_t> reachReady(const VelmondServer& server, AtomClient& client, double seconds) {
    return reachReady(
        server, [&](uint32_t type, double wait) { return client.receiveType(type, wait); },
        [&](const std::vector<uint32_t>& atom) { return client.send(atom); }, seconds);
}

std::vector<uint32_t> reachReady(const VelmondServer& server, const ReceiveTypeFn& receiveType,
                                 const std::function<bool(const std::vector<uint32_t>&)>& send,
                                 double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::vector<uint32_t> c = receiveType(eDataContainer, kContainerSeconds);
        if (c.size() <= static_cast<size_t>(kContainerHeadWords))
            break;
        if (runStateOf(c) == kReady) {
            takeBaselineResponse(server, receiveType);
            return c;
        }
        if (server.log().find("System is pumped down") != std::string::npos)
            send(makeAtom(eTypeCommand, kCommandAtomWords, {kRecoverCommand}));
    }
    return {};
}

std::vector<uint32_t> awaitIdentifiedSource(AtomClient& client, double seconds) {
    return client.receiveWhere(
        [](const std::vector<uint32_t>& c) {
            return c[CAtom::ulType] == eDataContainer &&
                   c.size() > static_cast<size_t>(kReadbackBlockWord + e_sprayChamberType) &&
                   wordToInt(c[kReadbackBlockWord + e_sprayChamberType]) >= 0;
        },
        seconds);
}

std::vector<uint32_t> awaitFullVacuum(AtomClient& client, double seconds) {
    constexpr float kTurboSpeedPercent = 90.0f;
    constexpr float kHighVacuumTorr = 1.5e-6f;
    return client.receiveWhere(
        [&](const std::vector<uint32_t>& c) {
            if (c[CAtom::ulType] != eDataContainer ||
                c.size() <= static_cast<size_t>(kReadbackBlockWord + e_turbo2Spd))
                return false;
            const uint32_t* readback = c.data() + kReadbackBlockWord;
            return blockFloat(readback, e_turbo1Spd) >= kTurboSpeedPercent &&
                   blockFloat(readback, e_turbo2Spd) >= kTurboSpeedPercent &&
                   blockFloat(readback, e_highVac) < kHighVacuumTorr;
        },
        seconds);
}

std::vector<uint32_t> methodInForce(const std::vector<uint32_t>& ready) {
    std::vector<uint32_t> atom = makeAtom(eTypeParameter, kParmAtomWords);
    if (ready.size() >= static_cast<size_t>(kReadbackBlockWord))
        std::copy(ready.begin() + kSetpointBlockWord, ready.begin() + kReadbackBlockWord,
                  atom.begin() + kParmSetpointWord);
    setBlockFloat(atom.data() + kParmSetpointWord, e_runRetentionTime, 0.0f);
    return atom;
}
