// The acquisition board's program (see boardProgram.h): request handling,
// parameter sets and experiments, acquisition timing and container building.
#include "boardProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "acqBoard.h"

namespace {

constexpr size_t kMaxLogLines = 256;
constexpr double kMaxAcquisitionSeconds = 3600.0;
constexpr uint32_t kMaxRepeats = 1000;
constexpr int kFirstOpWord = kAtomHeaderWords + kMseWriteOpsWord;    // 27
constexpr int kFirstPollOpWord = kAtomHeaderWords + kMsePollOpsWord; // 36
constexpr int kPollCountWord = kAtomHeaderWords + 10;                // nReadbacks of SMSEReadbacks
constexpr uint32_t kDualGainCalibrationMode = 1;
constexpr uint32_t kSpacingCode2GHz = 2;
constexpr uint32_t kSpacingCode4GHz = 4;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Samples per second of a sample-spacing code; every code but 2 and 4 is 1 GHz.
double sampleRate(uint32_t code) {
    return code == kSpacingCode4GHz ? 4e9 : code == kSpacingCode2GHz ? 2e9 : 1e9;
}

BoardAtom replyTo(const BoardAtom& request, size_t words) {
    BoardAtom reply(request.begin(), request.begin() + std::min(words, request.size()));
    reply.resize(std::max<size_t>(words, kAtomHeaderWords), 0);
    reply[CAtom::ulLen] = static_cast<uint32_t>(reply.size());
    reply[CAtom::ulType] = boardReplyType(request[CAtom::ulType]);
    return reply;
}

bool isCycleKind(uint32_t kind) {
    return kind == eTUNERamping || kind == eTUNEProfile || kind == eDDECycle;
}

// Two 16-bit points to a word in groups of four (p0,p2) (p1,p3), saturated.
void packPoints(const uint32_t* points, uint32_t count, uint32_t* out) {
    auto at = [&](uint32_t i) { return i < count ? std::min<uint32_t>(points[i], 0xFFFF) : 0u; };
    for (uint32_t g = 0; g * 4 < count; ++g) {
        out[2 * g] = at(4 * g) << 16 | at(4 * g + 2);
        out[2 * g + 1] = at(4 * g + 1) << 16 | at(4 * g + 3);
    }
}

uint32_t packedWords(uint32_t points) {
    return 2 * ((points + 3) / 4);
}

// MS/MS as the emulated instrument shows it, the healthy one too: with the
// analyzer set for MS/MS (its MS bit clear) and a mass on the quadrupole,
// only the ions of the quadrupole's pass band on that mass reach the
// collision cell, and they break up into the fixed fragments of
// spectrumModel.h. A tune response that models the pass band itself (its
// filter line) keeps its own; without one the band is the isolation window
// that the experiment names (`window`: 1 narrow, 2 medium, 3 wide), else
// kMsMsPassHalfWidthMz wide each side. Any other acquisition is left as `r`
// has it.
bool msmsResponse(const BusRegisterMemory& bus, uint32_t window, AcquisitionResponse* r) {
    const bool msms = (bus.peek(bus::kAnalyzerControl1) & bus::kAnalyzerMsMode) == 0;
    const double mz = bus.peek(bus::kQuadMassDac) / bus::kQuadMassDacPerMz;
    if (!msms || !(mz > 0.0))
        return false;
    if (!r->filter) {
        r->filter = true;
        r->filterMz = mz;
        r->filterHalfWidthMz = window >= 1 && window <= std::size(kMsMsIsolationWidthsMz)
                                   ? kMsMsIsolationWidthsMz[window - 1] / 2.0
                                   : kMsMsPassHalfWidthMz;
        r->filterTransmission = 1.0;
    }
    r->fragment = true;
    return true;
}

} // namespace

BoardProgram::BoardProgram(const BoardProgramConfig& config, BusRegisterMemory& bus)
    : config_(config), bus_(bus), model_(config.spectrum) {
    // The set in force before the host sends one: 100,000 points of 10,000
    // transients at 1 GHz, parameter tag -1, no ranges and no experiments.
    for (SdspPulserParms& p : active_.set.pulserParms) {
        p.ulDelay = 10;
        p.ulWidth = 10;
    }
    active_.set.nPoints = 100'000;
    active_.set.nTransients = 10'000;
    active_.set.parmTag = 0xFFFFFFFFu;
    if (!model_.error().empty())
        appendLog("spectrum model: " + model_.error());
}

void BoardProgram::appendLog(std::string line) {
    if (log_.size() >= kMaxLogLines) {
        log_.pop_front();
        ++logLost_;
    }
    log_.push_back(std::move(line));
}

float BoardProgram::boardMilliseconds(BoardTime when) const {
    return static_cast<float>(std::chrono::duration<double, std::milli>(when - startTime_).count() /
                              config_.timeScale);
}

BoardClock::duration BoardProgram::span(double boardSeconds) const {
    return std::chrono::duration_cast<BoardClock::duration>(
        std::chrono::duration<double>(boardSeconds * config_.timeScale));
}

void BoardProgram::start(BoardTime now) {
    started_ = true;
    startTime_ = now;
    bootDue_ = now + span(config_.bootSeconds * config_.pauseScale);
}

void BoardProgram::receive(BoardAtom request) {
    if (request.size() < kAtomHeaderWords) {
        appendLog(format("request of %zu words dropped: shorter than a header", request.size()));
        return;
    }
    const uint32_t len = request[CAtom::ulLen];
    if (len < kAtomHeaderWords || len > request.size()) {
        appendLog(format("request type 0x%x dropped: length %u, %zu words handed over",
                         request[CAtom::ulType], len, request.size()));
        return;
    }
    request.resize(len);
    if (isReply(request[CAtom::ulType])) {
        appendLog(format("request type 0x%x dropped: a reply", request[CAtom::ulType]));
        return;
    }
    requests_.push_back(std::move(request));
}

BoardTime BoardProgram::nextDeadline(BoardTime now) const {
    if (!started_)
        return BoardTime::max();
    if (!booted_)
        return bootDue_;
    BoardTime next = BoardTime::max();
    if (inProgress_)
        next = std::min(next, inProgress_->resumeAt);
    else if (!requests_.empty())
        next = now;
    if (!inbox_.empty())
        next = now;
    if (poll_)
        next = std::min(next, pollDue_);
    if (acquiring())
        next = std::min(next, acqDue_);
    return next;
}

void BoardProgram::advance(BoardTime now, size_t containersWaiting, ProgramOutput& out) {
    if (!started_)
        return;
    if (!booted_) {
        if (now < bootDue_)
            return;
        booted_ = true;
        out.atoms.push_back(memoryCheckAtom(kMemoryCheckSram, config_.sramErrors));
        out.atoms.push_back(memoryCheckAtom(kMemoryCheckDram, config_.dramErrors));
        appendLog(format("booted: static RAM %zu errors, dynamic RAM %zu errors",
                         config_.sramErrors.size(), config_.dramErrors.size()));
        beginAcquisition(now);
    }
    for (BoardAtom& atom : inbox_)
        out.atoms.push_back(std::move(atom));
    inbox_.clear();

    while (true) {
        if (inProgress_) {
            if (now < inProgress_->resumeAt)
                break;
            continueRequest(now, out);
            continue;
        }
        if (requests_.empty())
            break;
        BoardAtom request = std::move(requests_.front());
        requests_.pop_front();
        startRequest(std::move(request), now, out);
    }

    if (poll_ && now >= pollDue_) {
        runPoll(out);
        pollDue_ += span(config_.pollSeconds);
        if (pollDue_ <= now)
            pollDue_ = now + span(config_.pollSeconds);
    }
    if (acquiring() && now >= acqDue_)
        finishAcquisition(now, containersWaiting, out);
}

// ---- Requests -----------------------------------------------------------------

void BoardProgram::startRequest(BoardAtom atom, BoardTime now, ProgramOutput& out) {
    const uint32_t type = atom[CAtom::ulType];
    const size_t len = atom.size();
    switch (type) {
    case eMSEWrite:
    case eMSESequence: {
        if (len < static_cast<size_t>(kFirstOpWord)) {
            appendLog(format("bus atom type %u of %zu words dropped", type, len));
            return;
        }
        const uint32_t fit = static_cast<uint32_t>((len - kFirstOpWord) / kActionWords);
        uint32_t n = atom[kAtomHeaderWords + kMseWriteCountWord];
        if (n > fit) {
            appendLog(format("bus atom type %u: %u operations in room for %u", type, n, fit));
            n = fit;
            atom[kAtomHeaderWords + kMseWriteCountWord] = n;
        }
        inProgress_ = ActiveRequest{std::move(atom), n, 0, now, false};
        continueRequest(now, out);
        return;
    }
    case eMSEPoll: {
        if (len < static_cast<size_t>(kFirstPollOpWord)) {
            appendLog(format("poll atom of %zu words dropped", len));
            return;
        }
        const uint32_t fit = static_cast<uint32_t>((len - kFirstPollOpWord) / kActionWords);
        if (atom[kPollCountWord] > fit) {
            appendLog(format("poll atom: %u reads in room for %u", atom[kPollCountWord], fit));
            atom[kPollCountWord] = fit;
        }
        poll_ = std::move(atom);
        runPoll(out);
        pollDue_ = now + span(config_.pollSeconds);
        return;
    }
    case eSetDSPParms:
    case eSetDSPParmsInst: {
        ParameterSet ps;
        if (!parseParameterSet(atom, &ps))
            return;
        out.atoms.push_back(replyTo(atom, len));
        takeParameterSet(std::move(ps), now);
        return;
    }
    case eKillAtomQueue:
        // Ends the experiment round: waiting containers are dropped and the
        // next parameter set takes effect at once.
        out.discardWaitingContainers = true;
        killed_ = true;
        experiment_ = 0;
        repeat_ = 0;
        if (pending_) {
            adopt(std::move(*pending_));
            pending_.reset();
        }
        if (acquiring())
            beginAcquisition(now);
        out.atoms.push_back(replyTo(atom, len));
        return;
    case eSetDataPts:
        takeTemplate(atom);
        // Half a million words are not sent back: the header acknowledges it.
        out.atoms.push_back(replyTo(atom, kAtomHeaderWords));
        return;
    case eProtocolVersion: {
        BoardAtom reply = replyTo(atom, kProtocolAtomWords);
        writeRecord(&reply[kAtomHeaderWords],
                    CProtVerInfo{PROTOCOL_VERSION_MAJOR, PROTOCOL_VERSION_MINOR, 0, 0});
        out.atoms.push_back(std::move(reply));
        return;
    }
    case eSoftwareVersion: {
        BoardAtom reply = replyTo(atom, kAtomHeaderWords + 2);
        writeRecord(&reply[kAtomHeaderWords], config_.softwareVersion);
        out.atoms.push_back(std::move(reply));
        return;
    }
    case eMSERead: {
        BoardAtom reply = replyTo(atom, std::max<size_t>(len, kAtomHeaderWords + 2));
        uint32_t value = 0;
        bus_.read(reply[kAtomHeaderWords], &value);
        reply[kAtomHeaderWords + 1] = value;
        out.atoms.push_back(std::move(reply));
        return;
    }
    case eGetLog:
        out.atoms.push_back(logReply(atom));
        return;
    case eTypeSuspendAcquisition:
        suspended_ = true;
        appendLog("acquisition suspended");
        out.atoms.push_back(replyTo(atom, len));
        return;
    case eTypeResumeAcquisition:
        if (suspended_) {
            suspended_ = false;
            appendLog("acquisition resumed");
            if (acquiring())
                beginAcquisition(now);
        }
        out.atoms.push_back(replyTo(atom, len));
        return;
    case eTypeTarnix4Cal: {
        const uint32_t mode = len > kAtomHeaderWords ? atom[kAtomHeaderWords] : 0;
        appendLog(format("digitizer calibration, mode %u", mode));
        calibrating_ = true;
        inProgress_ =
            ActiveRequest{std::move(atom), 0, 0,
                          now + span(config_.calibrationSeconds * config_.pauseScale), true};
        return;
    }
    case eTypeSerdesLoopBackTest: {
        BoardAtom reply = replyTo(atom, std::max<size_t>(len, kAtomHeaderWords + 1));
        reply[kAtomHeaderWords] = std::min(config_.loopBackResult, kSerdesLoopBackResultMax);
        out.atoms.push_back(std::move(reply));
        return;
    }
    default:
        // Pings and memory checks are echoed; every other request is
        // acknowledged the same way.
        out.atoms.push_back(replyTo(atom, len));
        return;
    }
}

void BoardProgram::continueRequest(BoardTime now, ProgramOutput& out) {
    ActiveRequest& r = *inProgress_;
    if (r.calibration) {
        BoardAtom reply = replyTo(r.atom, std::max<size_t>(r.atom.size(), kAtomHeaderWords + 1));
        reply[kAtomHeaderWords + kTarnixCalResultWord] = config_.calibrationResult;
        appendLog(format("digitizer calibration result %u", config_.calibrationResult));
        out.atoms.push_back(std::move(reply));
        inProgress_.reset();
        calibrating_ = false;
        if (acquiring())
            beginAcquisition(now);
        return;
    }
    const bool sequence = r.atom[CAtom::ulType] == eMSESequence;
    while (r.next < r.ops) {
        uint32_t* word = &r.atom[kFirstOpWord + kActionWords * r.next];
        xActionType op = readRecord<xActionType>(word);
        bus_.execute(op);
        writeRecord(word, op);
        ++r.next;
        // A sequence keeps the pause (microseconds) its operation names.
        if (sequence && op.readBackTag != 0) {
            const double pause =
                std::min(op.readBackTag * 1e-6, config_.maxPauseSeconds) * config_.pauseScale;
            if (pause > 0.0) {
                r.resumeAt = now + span(pause);
                return;
            }
        }
    }
    out.atoms.push_back(replyTo(r.atom, r.atom.size()));
    inProgress_.reset();
}

void BoardProgram::runPoll(ProgramOutput& out) {
    BoardAtom& poll = *poll_;
    const uint32_t n = poll[kPollCountWord];
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t* word = &poll[kFirstPollOpWord + kActionWords * i];
        xActionType op = readRecord<xActionType>(word);
        bus_.execute(op);
        writeRecord(word, op);
    }
    out.atoms.push_back(replyTo(poll, poll.size()));
}

// ---- Parameter sets -----------------------------------------------------------

bool BoardProgram::parseParameterSet(const BoardAtom& atom, ParameterSet* ps) {
    const size_t len = atom.size();
    if (len < kDspParmSetAtomWords) {
        appendLog(format("parameter set of %zu words dropped", len));
        return false;
    }
    ps->set = readRecord<SdspparmSet>(&atom[kAtomHeaderWords]);
    ps->kind = atom[kCycleTypeWord];
    SdspparmSet& set = ps->set;
    if (set.nParms < 0 || set.nParms > kDspMaxPairs) {
        appendLog(format("parameter set %u: %d pairs, cut", set.parmTag, set.nParms));
        set.nParms = std::clamp(set.nParms, 0, kDspMaxPairs);
    }
    if (set.nRanges > kDspMaxRanges) {
        appendLog(format("parameter set %u: %d ranges, cut to %d", set.parmTag, set.nRanges,
                         kDspMaxRanges));
        set.nRanges = kDspMaxRanges;
    }

    // Experiment sets, then each experiment's address/data pairs, as far as
    // the atom really holds them.
    size_t word = kDspParmSetAtomWords;
    const size_t room = (len - word) / (sizeof(DSPExperimentSets) / 4);
    size_t experiments = set.nExperiments > 0 ? static_cast<size_t>(set.nExperiments) : 0;
    if (experiments > room) {
        appendLog(format("parameter set %u: %zu experiments in room for %zu", set.parmTag,
                         experiments, room));
        experiments = room;
    }
    for (size_t e = 0; e < experiments; ++e, word += sizeof(DSPExperimentSets) / 4)
        ps->experiments.push_back(readRecord<DSPExperimentSets>(&atom[word]));
    for (DSPExperimentSets& exp : ps->experiments) {
        const size_t fit = (len - word) / (sizeof(DSPAddressDataSets) / 4);
        size_t n = exp.nParms > 0 ? static_cast<size_t>(exp.nParms) : 0;
        if (n > fit) {
            appendLog(format("parameter set %u: experiment pairs cut to %zu", set.parmTag, fit));
            n = fit;
        }
        std::vector<DSPAddressDataSets> pairs;
        for (size_t i = 0; i < n; ++i, word += sizeof(DSPAddressDataSets) / 4)
            pairs.push_back(readRecord<DSPAddressDataSets>(&atom[word]));
        exp.nParms = static_cast<int32_t>(n);
        ps->pairs.push_back(std::move(pairs));
    }
    set.nExperiments = static_cast<int32_t>(experiments);
    ps->repeats =
        static_cast<uint32_t>(std::clamp<int32_t>(set.nRepeat_experiments, 1, kMaxRepeats));
    return true;
}

void BoardProgram::takeParameterSet(ParameterSet ps, BoardTime now) {
    // The set's own bus writes take effect in request order, at once.
    for (int i = 0; i < ps.set.nParms; ++i)
        bus_.write(ps.set.address[i], ps.set.data[i]);
    if (killed_ || !experimentsInUse()) {
        pending_.reset();
        adopt(std::move(ps));
        // The acquisition under way belonged to the old set and is abandoned.
        if (acquiring())
            beginAcquisition(now);
    } else {
        // A round of experiments runs to its end before a new set applies.
        pending_ = std::move(ps);
    }
}

void BoardProgram::adopt(ParameterSet ps) {
    active_ = std::move(ps);
    killed_ = false;
    cycleRunOut_ = false;
    experiment_ = 0;
    repeat_ = 0;
    const SdspparmSet& s = active_.set;
    appendLog(format("parameter set %d: %u points, %u transients, mode %u, %d ranges, %d "
                     "experiments x %u, kind %u",
                     static_cast<int>(s.parmTag), s.nPoints, s.nTransients, s.reserved_02,
                     s.nRanges, s.nExperiments, active_.repeats, active_.kind));
}

void BoardProgram::takeTemplate(const BoardAtom& atom) {
    if (atom.size() < static_cast<size_t>(kContainerHeadWords)) {
        appendLog(format("template of %zu words dropped", atom.size()));
        return;
    }
    BoardAtom t = atom;
    t[CAtom::ulType] = eDataContainer;
    if (t[CAtom::m_ulDataFormat] >= kPackedFormatOffset) {
        // Room for every packed word to become two points.
        t.resize(2 * t.size(), 0);
        expandDataAtom(t.data(), t.size());
        t.resize(t[CAtom::ulLen]);
    }
    template_ = std::move(t);
    appendLog(format("template of %zu words taken", template_->size()));
}

// ---- Acquisition --------------------------------------------------------------

double BoardProgram::acquisitionSeconds(bool withSettling) const {
    const SdspparmSet& s = active_.set;
    double points = s.nPoints;
    double transients = s.nTransients;
    double settling = 0.0;
    if (experimentsInUse()) {
        const DSPExperimentSets& e = active_.experiments[experiment_];
        points = e.nPoints;
        transients = e.nTransients;
        settling = withSettling ? e.parmSettlingtime * 1e-6 : 0.0;
    }
    const double t = points * transients / sampleRate(s.reserved_02) + settling;
    return std::clamp(t, config_.minContainerSeconds, kMaxAcquisitionSeconds);
}

void BoardProgram::beginAcquisition(BoardTime now) {
    const bool firstOfExperiment = experimentsInUse() && repeat_ == 0;
    if (firstOfExperiment)
        for (const DSPAddressDataSets& p : active_.pairs[experiment_])
            bus_.write(p.address, p.data);
    // What the instrument holds as the acquisition starts is what it shows:
    // a later write reaches the next acquisition.
    AcquisitionResponse response = model_.staticResponse();
    const std::shared_ptr<const TuneResponse> tune =
        config_.tuneResponseSlot ? config_.tuneResponseSlot->get() : config_.tuneResponse;
    if (tune) {
        ParameterBlocks::Block block;
        const bool held =
            config_.parameterBlocks && config_.parameterBlocks->find(active_.set.parmTag, &block);
        response = tune->evaluate(bus_, active_.set, containerNumber_ + 1, response,
                                  held ? block.data() : nullptr);
    }
    const uint32_t window = experimentsInUse() ? active_.experiments[experiment_].reserved_03 : 0;
    if (msmsResponse(bus_, window, &response) || tune)
        acquisition_ = model_.respond(response);
    else
        acquisition_.reset();
    acqDue_ = now + span(acquisitionSeconds(firstOfExperiment));
}

void BoardProgram::finishAcquisition(BoardTime now, size_t containersWaiting, ProgramOutput& out) {
    const BoardTime when = acqDue_;
    ++containerNumber_;
    if (containersWaiting >= config_.maxWaitingContainers) {
        // The number is used up all the same, so the host sees the gap.
        if (skipped_++ % 100 == 0)
            appendLog(format("container %u lost: %zu containers wait for the host",
                             containerNumber_, containersWaiting));
    } else {
        out.atoms.push_back(buildContainer(when));
    }

    if (experimentsInUse() && ++repeat_ >= active_.repeats) {
        repeat_ = 0;
        if (++experiment_ >= active_.experiments.size()) {
            experiment_ = 0;
            // A cycle runs its steps once; the set's own acquisition goes on.
            cycleRunOut_ = isCycleKind(active_.kind);
            if (pending_) {
                adopt(std::move(*pending_));
                pending_.reset();
            }
        }
    }
    // Keep the rhythm unless the host let the board fall behind.
    beginAcquisition(now - when < span(acquisitionSeconds(false)) ? when : now);
}

bool BoardProgram::dualGainAcquisition() const {
    uint32_t mode = 0;
    bus_.read(bus::kSliceSlipCalibration, &mode);
    return mode == kDualGainCalibrationMode && active_.set.reserved_02 == kSpacingCode4GHz;
}

BoardProgram::Layout BoardProgram::layoutFor(const SdspparmSet& set) const {
    Layout l;
    const bool packed = config_.packedSpectra;
    if (set.nRanges == 0) {
        l.format = kFormatFull;
        l.points = std::min(set.nPoints, kMaxSpectrumPoints);
        l.words = kContainerHeadWords + (packed ? packedWords(l.points) : l.points);
    } else {
        // A negative range count leaves a ranged container without ranges.
        l.format = kFormatRanges;
        l.ranges = std::max(set.nRanges, 0);
        l.words = kFirstRangeCountWord;
        uint32_t total = 0;
        for (int r = 0; r < l.ranges; ++r) {
            l.start[r] = std::min<uint32_t>(set.rangeStart[r], 0x7FFFFFFF);
            l.length[r] = std::min(set.rangeLength[r], kMaxSpectrumPoints - total);
            total += l.length[r];
            l.words += 2 + (packed ? packedWords(l.length[r]) : l.length[r]);
        }
        l.points = total;
    }
    if (packed)
        l.format += kPackedFormatOffset;
    return l;
}

BoardAtom BoardProgram::buildContainer(BoardTime when) const {
    const SdspparmSet& s = active_.set;
    const Layout l = layoutFor(s);
    BoardAtom c(l.words, 0);
    const bool inExperiments = experimentsInUse();
    const DSPExperimentSets* e = inExperiments ? &active_.experiments[experiment_] : nullptr;
    const uint32_t transients = e ? e->nTransients : s.nTransients;

    c[CAtom::ulLen] = static_cast<uint32_t>(l.words);
    c[CAtom::ulType] = eDataContainer;
    c[CAtom::ulSrc] = kBoardSource;
    c[CAtom::m_ulSignalTag] = inExperiments ? static_cast<uint32_t>(experiment_) : 0;
    // A container under way when a start pulse restarted the clock is
    // stamped at the run's start, never before it.
    c[CAtom::m_fTimeStamp] = floatToWord(std::max(0.0f, boardMilliseconds(when)));
    c[CAtom::m_ulDataFormat] = l.format;
    c[kParmTagWord] = s.parmTag;
    c[kCycleTypeWord] = cycleRunOut_ ? 0 : active_.kind;
    c[CAtom::m_ulReserved8] = repeat_ + 1;
    c[CAtom::m_ulReserved9] = containerNumber_;

    // What the board knows of the settings it acquired with.
    uint32_t* sp = &c[kSetpointBlockWord];
    uint32_t* rb = &c[kReadbackBlockWord];
    sp[kBlockMsMsMode] = floatToWord(static_cast<float>(e ? e->reserved_01 : s.fakeDataRate));
    sp[kBlockPoints] = floatToWord(
        static_cast<float>(l.format % kPackedFormatOffset == kFormatFull ? l.points : s.nPoints));
    sp[kBlockTransients] = floatToWord(static_cast<float>(transients));
    sp[kBlockDataRanges] = static_cast<uint32_t>(l.ranges);
    sp[kBlockSampleSpacing] = floatToWord(static_cast<float>(s.reserved_02));
    rb[kBlockSampleSpacing] = sp[kBlockSampleSpacing];
    sp[e_range_start_segments] = l.ranges > 0 ? l.start[0] : 0;
    sp[e_range_length_segments] = l.ranges > 0 ? l.length[0] : l.points;
    rb[e_apciCap + 6] = floatToWord(static_cast<float>(s.reserved_03)); // hold-off / 8

    const bool dual = dualGainAcquisition();
    const bool packed = config_.packedSpectra;
    std::vector<uint32_t> scratch;
    auto emit = [&](uint32_t* dst, uint64_t first, uint32_t n) {
        if (!packed) {
            fillPoints(dst, first, n, transients, dual);
            return;
        }
        scratch.assign(n, 0);
        fillPoints(scratch.data(), first, n, transients, dual);
        packPoints(scratch.data(), n, dst);
    };
    if (l.format % kPackedFormatOffset == kFormatFull) {
        emit(&c[kContainerHeadWords], 0, l.points);
    } else {
        c[kRangeTotalWord] = l.points;
        c[kRangeMarkerWord] = 1;
        size_t word = kFirstRangeCountWord;
        for (int r = 0; r < l.ranges; ++r) {
            c[word] = l.length[r];
            c[word + 1] = l.start[r];
            emit(&c[word + 2], l.start[r], l.length[r]);
            word += 2 + (packed ? packedWords(l.length[r]) : l.length[r]);
        }
    }
    return c;
}

void BoardProgram::fillPoints(uint32_t* dst, uint64_t firstSample, uint32_t count,
                              uint32_t transients, bool dualGain) const {
    const uint32_t code = active_.set.reserved_02;
    if (!template_) {
        const double spacing = dualGain                   ? 0.5
                               : code == kSpacingCode4GHz ? 0.25
                               : code == kSpacingCode2GHz ? 0.5
                                                          : 1.0;
        if (acquisition_)
            model_.render(dst, firstSample, count, spacing, transients, containerNumber_, dualGain,
                          *acquisition_);
        else
            model_.render(dst, firstSample, count, spacing, transients, containerNumber_, dualGain);
        return;
    }
    // A template sampled faster than the request gives every stride-th point.
    const BoardAtom& t = *template_;
    const uint32_t* points = nullptr;
    uint64_t available = 0;
    if (wordToInt(t[kSetpointBlockWord + kBlockDataRanges]) >= 1 &&
        t.size() > static_cast<size_t>(kFirstRangePointsWord)) {
        points = &t[kFirstRangePointsWord];
        available = std::min<uint64_t>(t[kFirstRangeCountWord], t.size() - kFirstRangePointsWord);
    } else {
        const float n = wordToFloat(t[kSetpointBlockWord + kBlockPoints]);
        points = t.data() + kContainerHeadWords;
        available = std::min<uint64_t>(n >= 1.0f && n < 4.0e9f ? static_cast<uint64_t>(n) : 0,
                                       t.size() - kContainerHeadWords);
    }
    const float sCode = wordToFloat(t[kSetpointBlockWord + kBlockSampleSpacing]);
    const double templateRate =
        sampleRate(sCode >= 0.0f && sCode < 16.0f ? static_cast<uint32_t>(sCode) : 1);
    const double requestRate = sampleRate(code);
    const uint64_t stride =
        templateRate > requestRate ? static_cast<uint64_t>(templateRate / requestRate) : 1;
    std::fill(dst, dst + count, 0u);
    for (uint32_t j = 0; j < count; ++j) {
        const uint64_t source = (firstSample + j) * stride;
        if (source >= available)
            break;
        dst[j] = points[source];
    }
}

// ---- Board atoms --------------------------------------------------------------

BoardAtom BoardProgram::memoryCheckAtom(uint32_t memory,
                                        const std::vector<MemoryCheckError>& errors) const {
    BoardAtom a(kMemoryCheckAtomWords, 0);
    a[CAtom::ulLen] = kMemoryCheckAtomWords;
    a[CAtom::ulType] = eDSPMemoryCheck;
    a[CAtom::ulSrc] = kBoardSource;
    uint32_t* p = &a[kAtomHeaderWords];
    const size_t n = std::min<size_t>(errors.size(), kMemoryCheckMaxErrors);
    p[0] = memory;
    p[1] = static_cast<uint32_t>(n);
    for (size_t i = 0; i < n; ++i) {
        p[2 + i] = errors[i].address;
        p[2 + kMemoryCheckMaxErrors + i] = errors[i].wrote;
        p[2 + 2 * kMemoryCheckMaxErrors + i] = errors[i].read;
    }
    return a;
}

BoardAtom BoardProgram::logReply(const BoardAtom& request) {
    std::string text;
    if (logLost_ > 0) {
        text = format("%zu log lines lost", logLost_);
        logLost_ = 0;
    } else if (!log_.empty()) {
        text = log_.front();
        if (text.size() > static_cast<size_t>(kLogReplyChars)) {
            log_.front() = text.substr(kLogReplyChars);
            text.resize(kLogReplyChars);
        } else {
            log_.pop_front();
        }
    } else {
        text = kBoardEmptyLog;
    }
    // One character per word, then a zero word.
    BoardAtom reply = replyTo(request, kAtomHeaderWords + text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i)
        reply[kAtomHeaderWords + i] = static_cast<unsigned char>(text[i]);
    reply[kAtomHeaderWords + text.size()] = 0;
    return reply;
}
