// The acquisition board's own program, as the emulated board runs it: it
// answers every request the host hands over (bus writes, sequences and polls
// on the instrument bus, parameter sets, templates, versions, log, suspend and
// resume, calibration, loop-back, ping and memory check), sends the two
// memory checks after boot, and produces data containers at the rate the
// active parameter set gives. Owned by one thread (the emulated board's); the
// clock is passed in, so tests drive it without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atom.h"
#include "busRegisters.h"
#include "dataContainer.h"
#include "dspParmSet.h"
#include "records.h"
#include "spectrumModel.h"
#include "tuneResponse.h"

using BoardClock = std::chrono::steady_clock;
using BoardTime = BoardClock::time_point;
using BoardAtom = std::vector<uint32_t>;

// Atoms the board makes itself carry the source of the simulator's atoms,
// which imitate them.
inline constexpr uint32_t kBoardSource = kSrcDspSimulator;

// eDSPMemoryCheck: payload word 0 the memory (2 static, 1 dynamic RAM), word 1
// the error count, then room for 8 addresses, 8 written and 8 read words.
inline constexpr uint32_t kMemoryCheckSram = 2;
inline constexpr uint32_t kMemoryCheckDram = 1;
inline constexpr int kMemoryCheckMaxErrors = 8;
inline constexpr uint32_t kMemoryCheckAtomWords = kAtomHeaderWords + 2 + 3 * kMemoryCheckMaxErrors;

// eGetLog replies carry at most this many characters, then a zero word.
inline constexpr int kLogReplyChars = 200;

struct MemoryCheckError {
    uint32_t address;
    uint32_t wrote;
    uint32_t read;
};

struct BoardProgramConfig {
    CSoftVerInfo softwareVersion{3, 7};
    double pauseScale = 1.0; // scales boot, sequence pauses and calibration
    // Real seconds a second of the board's own time lasts (the server's
    // module-wait scale): every time below, and the time stamps in
    // milliseconds, are the board's.
    double timeScale = 1.0;
    double bootSeconds = 0.25;       // release from reset to the memory checks
    double calibrationSeconds = 2.0; // digitizer calibration
    uint32_t calibrationResult = 0;  // 0 passed, 1-4 the failures
    uint32_t loopBackResult = 0;     // 0 success, 1-4 the failures
    std::vector<MemoryCheckError> sramErrors;
    std::vector<MemoryCheckError> dramErrors;
    double pollSeconds = 1.0;          // a standing poll is answered this often
    double minContainerSeconds = 0.01; // no acquisition is shorter than this
    double maxPauseSeconds = 10.0;     // a sequence pause is cut to this
    size_t maxQueuedRequests = 64;     // requests taken from the host but not yet run
    // Containers not yet read by the host, in the slices and the board's
    // memory beyond them. A host process that a loaded machine leaves
    // without a core for a moment loses none of the containers a tune
    // cycle counts (a profile or ramp missing one never ends).
    size_t maxWaitingContainers = 32;
    bool packedSpectra = false; // send formats 10 and 11
    SpectrumConfig spectrum;
    // The instrument's response to its settings; none: the static spectrum.
    std::shared_ptr<const TuneResponse> tuneResponse;
    // When set, the response is the one this slot holds as an acquisition
    // starts (it replaces tuneResponse), so that it can change while the
    // board runs.
    std::shared_ptr<const TuneResponseSlot> tuneResponseSlot;
    // The parameter blocks of the sets, for the response's block words; none:
    // those words read 0.
    std::shared_ptr<const ParameterBlocks> parameterBlocks;
};

struct ProgramOutput {
    std::vector<BoardAtom> atoms;
    bool discardWaitingContainers = false; // an eKillAtomQueue was run
};

class BoardProgram {
  public:
    BoardProgram(const BoardProgramConfig& config, BusRegisterMemory& bus);

    // Release from reset: the memory checks follow after the boot time.
    void start(BoardTime now);
    bool started() const { return started_; }
    bool booted() const { return booted_; }
    // The acquisition start pulse: the containers' clock starts again from
    // 0 ms, so that a run's scan times begin at its start.
    void restartClock(BoardTime now) { startTime_ = now; }

    // A request taken from the output slice (copied words, as many as the
    // count register said). Malformed ones are logged and get no reply.
    bool canReceive() const { return requests_.size() < config_.maxQueuedRequests; }
    void receive(BoardAtom request);
    // An atom to send on the board's own initiative (APG status, faults, log).
    void inject(BoardAtom atom) { inbox_.push_back(std::move(atom)); }

    // Runs what is due by `now`; `containersWaiting` is how many containers
    // the host has not read yet (a full backlog skips an acquisition).
    void advance(BoardTime now, size_t containersWaiting, ProgramOutput& out);
    // When advance has something to do next; BoardTime::max() for never.
    BoardTime nextDeadline(BoardTime now) const;

    const SdspparmSet& activeSet() const { return active_.set; }
    uint32_t lastContainerNumber() const { return containerNumber_; }
    uint64_t containersSkipped() const { return skipped_; }
    size_t logLinesWaiting() const { return log_.size(); }
    void appendLog(std::string line);

  private:
    struct ParameterSet {
        SdspparmSet set{};
        uint32_t kind = 0; // header word 12 of the set's atom
        std::vector<DSPExperimentSets> experiments;
        std::vector<std::vector<DSPAddressDataSets>> pairs;
        uint32_t repeats = 1;
    };
    struct ActiveRequest {
        BoardAtom atom;
        uint32_t ops = 0;
        uint32_t next = 0;
        BoardTime resumeAt;
        bool calibration = false;
    };
    struct Layout {
        uint32_t format = kFormatFull;
        uint32_t points = 0; // format 0
        int ranges = 0;      // format 1
        std::array<uint32_t, kDspMaxRanges> start{};
        std::array<uint32_t, kDspMaxRanges> length{};
        uint64_t words = 0;
    };

    void startRequest(BoardAtom atom, BoardTime now, ProgramOutput& out);
    void continueRequest(BoardTime now, ProgramOutput& out);
    void runPoll(ProgramOutput& out);
    bool parseParameterSet(const BoardAtom& atom, ParameterSet* ps);
    void takeParameterSet(ParameterSet ps, BoardTime now);
    void adopt(ParameterSet ps);
    void takeTemplate(const BoardAtom& atom);

    bool acquiring() const { return booted_ && !suspended_ && !calibrating_; }
    bool experimentsInUse() const { return !active_.experiments.empty() && !cycleRunOut_; }
    void beginAcquisition(BoardTime now);
    double acquisitionSeconds(bool withSettling) const;
    void finishAcquisition(BoardTime now, size_t containersWaiting, ProgramOutput& out);
    Layout layoutFor(const SdspparmSet& set) const;
    BoardAtom buildContainer(BoardTime when) const;
    void fillPoints(uint32_t* dst, uint64_t firstSample, uint32_t count, uint32_t transients,
                    bool dualGain) const;
    bool dualGainAcquisition() const;

    BoardAtom memoryCheckAtom(uint32_t memory, const std::vector<MemoryCheckError>& errors) const;
    BoardAtom logReply(const BoardAtom& request);
    float boardMilliseconds(BoardTime when) const;
    BoardClock::duration span(double boardSeconds) const; // in real time

    BoardProgramConfig config_;
    BusRegisterMemory& bus_;
    SpectrumModel model_;

    bool started_ = false;
    bool booted_ = false;
    BoardTime startTime_{};
    BoardTime bootDue_{};

    std::deque<BoardAtom> requests_;
    std::optional<ActiveRequest> inProgress_;
    std::vector<BoardAtom> inbox_;
    std::optional<BoardAtom> poll_;
    BoardTime pollDue_{};

    ParameterSet active_;
    std::optional<ParameterSet> pending_;
    bool killed_ = false; // the next parameter set is taken at once
    bool cycleRunOut_ = false;
    size_t experiment_ = 0;
    uint32_t repeat_ = 0;
    bool suspended_ = false;
    bool calibrating_ = false;
    BoardTime acqDue_{};
    uint32_t containerNumber_ = 0;
    uint64_t skipped_ = 0;
    std::optional<BoardAtom> template_;
    // The spectrum of the acquisition under way, as the tune response made it
    // at its start.
    std::optional<SpectrumModel::Acquisition> acquisition_;

    std::deque<std::string> log_;
    size_t logLost_ = 0;
};
