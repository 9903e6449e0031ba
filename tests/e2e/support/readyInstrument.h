// A server on the healthy emulated instrument, brought to READY as an operator
// does it: once the vacuum is up, a recover command clears the faults that
// the start-up raised, and the containers' readback blocks show READY.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "support/velmondServer.h"

// The healthy instrument's server time runs this much faster than real time
// (ServerOptions::waitScale): the pump-down, the ready ticks and the first
// identity scan 20 s after start-up come sooner, in the same order. A
// second of the server's still leaves a client 200 ms to take a container,
// and its send time-out a whole second before a reading client is cut.
inline constexpr double kHealthyBoardWaitScale = 0.2;

// Copies the board's boot image into the server's base folder and returns
// the options of the emulated board on the healthy instrument, at the
// healthy board's wait scale.
ServerOptions healthyBoardOptions(const VelmondServer& server);

// The run state in a container's readback block.
int runStateOf(const std::vector<uint32_t>& container);

// The first READY container, recovering while the pumped-down instrument is
// not ready; empty when none came within `seconds`. Returns once the run
// table's baseline set, applied again on reaching READY, has been answered
// (that response is taken from the client).
std::vector<uint32_t> reachReady(const VelmondServer& server, AtomClient& client,
                                 double seconds = 30.0);
// The same through any client: `receiveType` answers the next atom of a type
// within the time it is given (empty when none came), `send` sends an atom in
// host order.
using ReceiveTypeFn = std::function<std::vector<uint32_t>(uint32_t type, double seconds)>;
std::vector<uint32_t> reachReady(const VelmondServer& server, const ReceiveTypeFn& receiveType,
                                 const std::function<bool(const std::vector<uint32_t>&)>& send,
                                 double seconds = 30.0);

// The first container whose readback block names the ion source the firmware
// has identified; empty when none came within `seconds`. Until its identity
// scans have finished (the first starts 20 s after start-up) the firmware
// reports the source as unknown (-1), and a client that is online then sees
// the source change once more when it becomes known.
std::vector<uint32_t> awaitIdentifiedSource(AtomClient& client, double seconds = 40.0);

// The first container whose readback block shows the instrument pumped down
// all the way: READY comes once the turbos are at speed, while the high
// vacuum still falls for some seconds to what the service program's
// conditioning asks (both turbos at 90 % or more, the high vacuum below
// 1.5e-6 Torr). Empty when none came within `seconds`.
std::vector<uint32_t> awaitFullVacuum(AtomClient& client, double seconds = 30.0);

// A parameter atom (type 800) of the method in force in a READY container:
// its setpoint block, to be applied at once (run time 0).
std::vector<uint32_t> methodInForce(const std::vector<uint32_t>& ready);
