// Requests the emulated acquisition board takes from the host: whatever the
// words say (lengths, operation counts, experiment and pair counts, ranges,
// templates), the board's program must answer or drop them without reading
// or writing outside the atom, and keep running.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "boardProgram.h"
#include "instrumentPresets.h"

namespace {

constexpr uint32_t kTypes[] = {eMSEWrite,
                               eMSESequence,
                               eMSEPoll,
                               eSetDSPParms,
                               eSetDSPParmsInst,
                               eSetDataPts,
                               eKillAtomQueue,
                               eProtocolVersion,
                               eSoftwareVersion,
                               eGetLog,
                               eTypeSuspendAcquisition,
                               eTypeResumeAcquisition,
                               eTypeTarnix4Cal,
                               eTypeSerdesLoopBackTest,
                               eMSERead,
                               ePing,
                               eMemCheck,
                               0x12345678};

struct Board {
    Board() {
        applyBusPreset(bus, BusPreset::healthy);
        BoardProgramConfig config;
        config.bootSeconds = 0;
        config.pauseScale = 1e-3;
        config.minContainerSeconds = 0.02;
        // One small ion of each polarity: the isotope envelopes of the default
        // lists would cost more than all the requests of an input.
        config.spectrum.calibrants = {{"C2H3NaO2", 1, 1.0}};
        config.spectrum.negativeCalibrants = {{"CHO2", -1, 1.0}};
        program = std::make_unique<BoardProgram>(config, bus);
        program->start(now);
    }
    BusRegisterMemory bus;
    std::unique_ptr<BoardProgram> program;
    BoardTime now = BoardClock::now();
};

// One request from a record of the input: byte 0 picks the type, byte 1 the
// time that passes, byte 2 whether the host has read the containers, byte 3
// the words that follow (the atom's words after its header).
size_t feedRequest(Board& board, const uint8_t* data, size_t size) {
    constexpr size_t kRecordHead = 4;
    const uint32_t type = kTypes[data[0] % std::size(kTypes)];
    const auto step = std::chrono::microseconds(data[1] * 200);
    const size_t waiting = data[2] % 8 == 0 ? 0 : 1000;
    const size_t words = std::min<size_t>(data[3], (size - kRecordHead) / 4);
    const uint8_t* body = data + kRecordHead;
    BoardAtom atom(kAtomHeaderWords + words, 0);
    std::memcpy(atom.data() + kAtomHeaderWords, body, words * 4);
    atom[CAtom::ulType] = type;
    atom[CAtom::ulSrc] = kSrcServer;
    // Few transients, so that the set's containers come within the run.
    constexpr size_t kTransientsWord = kAtomHeaderWords + 4;
    if ((type == eSetDSPParms || type == eSetDSPParmsInst) && atom.size() > kTransientsWord)
        atom[kTransientsWord] &= 0x3F;
    // A length that may lie about the words handed over.
    atom[CAtom::ulLen] = words > 0 && (body[0] & 1) ? static_cast<uint32_t>(atom.size() + body[0])
                                                    : static_cast<uint32_t>(atom.size());
    board.program->receive(std::move(atom));
    board.now += step;
    ProgramOutput out;
    board.program->advance(board.now, waiting, out);
    for (const BoardAtom& a : out.atoms)
        if (a.size() < kAtomHeaderWords || a[CAtom::ulLen] != a.size())
            __builtin_trap();
    return kRecordHead + words * 4;
}

} // namespace

// A board of its own for each input, which is a sequence of requests: the
// program's state (queued requests, the log it keeps) lives as long as the
// input, so that every input replays alike and nothing gathers across inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    Board board;
    size_t at = 0;
    while (size - at >= 4)
        at += feedRequest(board, data + at, size - at);
    return 0;
}
