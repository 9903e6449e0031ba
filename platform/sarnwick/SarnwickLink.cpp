// The diagnostics link's connection (see SarnwickLink.h).
#include "SarnwickLink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "atom.h"
#include "records.h"
#include "serviceParameterMap.h"

namespace {

constexpr const char* kMainboardEnd = "-----End of Mainboard";
constexpr const char* kZanborEnd = "processZanborReadbackPacket()";
// A point above median + this many robust deviations belongs to a peak.
constexpr double kPeakDeviations = 5.0;

LinkwellSettings atomSettings(const SarnwickSettings& s) {
    LinkwellSettings link = linkwellSettingsFromEnvironment();
    link.port = s.atomPort;
    link.sourceAddress = s.sourceAddress;
    return link;
}

} // namespace

SarnwickLink::SarnwickLink(std::unique_ptr<IConsoleSession> console)
    : console_(std::move(console)) {
    console_.promptSeconds = kPromptSeconds;
    console_.connectSeconds = kConnectSeconds;
}

SarnwickLink::~SarnwickLink() {
    close();
}

std::string SarnwickLink::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

bool SarnwickLink::openChannels() {
    console_.close();
    if (atomsOpen_)
        atoms_.close();
    atomsOpen_ = false;
    lastConnect_ = std::chrono::steady_clock::now();
    const bool console = console_.open(address_, settings_.consolePort, settings_.sourceAddress);
    if (atoms_.open(address_, atomSettings(settings_)) != 1) {
        fail("no atom link at " + address_ + " port " + std::to_string(settings_.atomPort));
        return false;
    }
    atomsOpen_ = true;
    atoms_.keepSpectra(true);
    if (!console)
        fail("no console at " + address_ + " port " + std::to_string(settings_.consolePort));
    return console;
}

int32_t SarnwickLink::open(const char* address) {
    std::lock_guard lock(mutex_);
    std::string problems;
    settings_ = sarnwickSettingsFromEnvironment(&problems);
    console_.promptSeconds = kPromptSeconds * settings_.waitScale;
    console_.connectSeconds = kConnectSeconds * settings_.waitScale;
    address_ = address ? address : "";
    if (!openChannels()) {
        console_.close();
        if (atomsOpen_)
            atoms_.close();
        atomsOpen_ = false;
        address_.clear();
        fail("openInstrument: " + lastError_ + problems);
        return 0;
    }
    fail(problems.empty() ? "" : "openInstrument:" + problems);
    return 1;
}

int32_t SarnwickLink::close() {
    std::lock_guard lock(mutex_);
    console_.close();
    if (atomsOpen_)
        atoms_.close();
    atomsOpen_ = false;
    address_.clear(); // no reconnection after a close
    return 1;
}

void SarnwickLink::reconnectWhenDue() {
    const auto now = std::chrono::steady_clock::now();
    if (address_.empty() ||
        std::chrono::duration<double>(now - lastConnect_).count() < settings_.retrySeconds)
        return;
    const std::string why = lastError_;
    const bool atoms = openChannels() || atomsOpen_;
    fail(why + (atoms ? "; opened the link again" : "; opening the link again: " + lastError_));
}

int32_t SarnwickLink::pull(int32_t count, float* block) {
    std::lock_guard lock(mutex_);
    if (!block || count != kSarnwickParmCount) {
        fail("pullParms: the block must be 82 floats");
        return 0;
    }
    std::fill(block, block + kSarnwickParmCount, 0.0f);
    const auto snapshot = atomsOpen_ ? atoms_.newestSnapshot() : std::nullopt;
    if (!snapshot) {
        fail("pullParms: no parameter block has come");
        reconnectWhenDue();
        return 0;
    }
    const ServiceBlock values = serviceBlockOf(
        snapshot->setpoints.data(), snapshot->readbacks.data(), settings_.instrumentType);
    std::copy(values.begin(), values.end(), block);
    const double age =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - snapshot->received)
            .count();
    if (age > settings_.pullAgeSeconds) {
        fail("pullParms: the newest parameter block is " + std::to_string(age) + " s old");
        reconnectWhenDue();
        return 0;
    }
    return 1;
}

int32_t SarnwickLink::push(int32_t count, const float* block) {
    std::lock_guard lock(mutex_);
    if (!block || count != kSarnwickParmCount) {
        fail("pushParms: the block must be 82 floats");
        return 0;
    }
    if (!atomsOpen_ || !atoms_.sendSetpoints(setpointWordsOf(block))) {
        fail("pushParms: the parameter atom was not sent");
        return 0;
    }
    return 1;
}

std::optional<std::string> SarnwickLink::consoleAnswer(const std::string& line, bool reads) {
    auto answer = console_.answer(line, reads);
    if (!answer)
        fail(console_.error());
    return answer;
}

int32_t SarnwickLink::runState(std::string* text) {
    std::lock_guard lock(mutex_);
    auto answer = consoleAnswer("runstatereport", true);
    if (!answer)
        return 0;
    // The report's board revisions are those the firmware lists.
    auto revisions = consoleAnswer("showrevs", true);
    if (!revisions)
        return 0;
    *text = *answer + "\r\n" + subsystemRevisions(*revisions);
    return 1;
}

int32_t SarnwickLink::trace(std::string* text, int32_t size) {
    std::lock_guard lock(mutex_);
    std::string all;
    if (!consoleAnswer("getreadbacks", true))
        return 0;
    // The main-board lines come from the board's reply, after the prompt.
    if (auto lines = console_.readThrough(kMainboardEnd, traceSeconds())) {
        all = *lines;
        if (auto rest = console_.readThrough("\n", traceSeconds()))
            all += *rest;
    }
    auto kb = consoleAnswer("printkbtrace", true);
    if (!kb)
        return 0;
    all += *kb;
    *text = newestWholeLines(all, size);
    return 1;
}

int32_t SarnwickLink::readbacks(std::string* text) {
    std::lock_guard lock(mutex_);
    auto answer = consoleAnswer("showreadbacks", true);
    if (!answer)
        return 0;
    *text = *answer;
    return 1;
}

int32_t SarnwickLink::versions(std::string* text) {
    std::lock_guard lock(mutex_);
    auto answer = consoleAnswer("showrevs", true);
    if (!answer)
        return 0;
    *text = *answer;
    return 1;
}

int32_t SarnwickLink::telnet(const char* line, std::string* answer) {
    std::lock_guard lock(mutex_);
    if (!line) {
        fail("sendTelnetCommand: no line");
        return 0;
    }
    // One line: what follows a line break would be a second command.
    const std::string text(line);
    if (text.find_first_of("\r\n") != std::string::npos) {
        fail("sendTelnetCommand: a command line holds no line break");
        return 0;
    }
    // The console reads a line in pieces of this many bytes: the rest of a
    // longer one would be read as a command of its own.
    if (text.size() > kMaxConsoleLine) {
        fail("sendTelnetCommand: a command line is at most 999 characters");
        return 0;
    }
    auto reply = consoleAnswer(text, false);
    if (!reply)
        return 0;
    if (answer)
        *answer = *reply;
    if (answeredUnknown(*reply)) {
        fail("\"" + text + "\": the console knows no such command");
        return 0;
    }
    return 1;
}

int32_t SarnwickLink::poke(uint32_t address, uint32_t value) {
    std::lock_guard lock(mutex_);
    return consoleAnswer(pokeLine(address, value), false) ? 1 : 0;
}

std::optional<std::string>
SarnwickLink::traceUntil(std::string seen, const std::function<bool(std::string_view)>& done) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(traceSeconds()));
    for (;;) {
        if (done(seen))
            return seen;
        const double left =
            std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        auto line = console_.readThrough("\n", left);
        if (!line)
            return std::nullopt;
        seen += *line;
    }
}

int32_t SarnwickLink::peek(uint32_t address, uint32_t* value) {
    std::lock_guard lock(mutex_);
    if (!value) {
        fail("msePeek: no value pointer");
        return 0;
    }
    auto answer = consoleAnswer(peekLine(address), true);
    if (!answer)
        return 0;
    // The board's answer is traced after the prompt.
    const auto seen = traceUntil(
        *answer, [address](std::string_view t) { return peekedValue(t, address).has_value(); });
    if (!seen) {
        fail("msePeek: the register's value was not traced");
        return 0;
    }
    *value = *peekedValue(*seen, address);
    return 1;
}

int32_t SarnwickLink::zanborVoltages(double* values) {
    std::lock_guard lock(mutex_);
    if (!values) {
        fail("getZanborVoltages: no values pointer");
        return 0;
    }
    auto answer = consoleAnswer("zanborreadback", true);
    if (!answer)
        return 0;
    std::string seen = *answer;
    if (auto rest = console_.readThrough(kZanborEnd, traceSeconds()))
        seen += *rest;
    const auto v = zanborValues(seen);
    if (!v) {
        fail("getZanborVoltages: the board's readback lines did not all come");
        return 0;
    }
    std::copy(v->begin(), v->end(), values);
    return 1;
}

int32_t SarnwickLink::disableZanborFaults(int32_t mask) {
    std::lock_guard lock(mutex_);
    return consoleAnswer(mask ? "disablezanborfaults 1" : "disablezanborfaults 0", false) ? 1 : 0;
}

int32_t SarnwickLink::setDipFrequency(float megahertz) {
    std::lock_guard lock(mutex_);
    if (!std::isfinite(megahertz)) {
        fail("setQuadDipFrequency: not a number");
        return 0;
    }
    auto answer = consoleAnswer(storeDdsLine(megahertz), false);
    if (!answer)
        return 0;
    if (!tracedDipFrequency(*answer)) {
        fail("setQuadDipFrequency: the firmware did not set " + std::to_string(megahertz) + " MHz");
        return 0;
    }
    return 1;
}

std::optional<QuadSettings> SarnwickLink::quadSettings(const char* call) {
    auto answer = consoleAnswer("quadsettings", true);
    const auto settings = answer ? tracedQuadSettings(*answer) : std::nullopt;
    if (answer && !settings)
        fail(std::string(call) + ": the quadrupole's settings were not traced");
    return settings;
}

int32_t SarnwickLink::dipFrequency(float* megahertz) {
    std::lock_guard lock(mutex_);
    if (!megahertz)
        return 0;
    const auto settings = quadSettings("getQuadDipFrequency");
    if (!settings)
        return 0;
    *megahertz = settings->storedMegahertz;
    return 1;
}

int32_t SarnwickLink::polarityBit(int32_t* bit) {
    std::lock_guard lock(mutex_);
    if (!bit)
        return 0;
    const auto settings = quadSettings("getQuadPolarityBit");
    if (!settings)
        return 0;
    *bit = settings->polarityBit;
    return 1;
}

int32_t SarnwickLink::setPolarityBit(int32_t bit) {
    std::lock_guard lock(mutex_);
    if (bit != 0 && bit != 1) {
        fail("setQuadPolarityBit: the bit is 0 or 1");
        return 0;
    }
    auto answer = consoleAnswer("quadpolarity " + std::to_string(bit), false);
    if (!answer)
        return 0;
    const auto set = tracedPolarityBit(*answer);
    if (!set || *set != bit) {
        fail("setQuadPolarityBit: the firmware did not set the bit");
        return 0;
    }
    return 1;
}

int32_t SarnwickLink::electrometer(bool on) {
    std::lock_guard lock(mutex_);
    const char* call = on ? "electrometerEnable" : "electrometerDisable";
    auto answer = consoleAnswer(on ? "electrometer 1" : "electrometer 0", false);
    if (!answer)
        return 0;
    const auto state = tracedElectrometerOn(*answer);
    if (!state || *state != on) {
        fail(std::string(call) + ": the electrometer did not answer");
        return 0;
    }
    return 1;
}

int32_t SarnwickLink::readElectrometer(double* picoamps) {
    std::lock_guard lock(mutex_);
    if (!picoamps)
        return 0;
    *picoamps = 0.0;
    auto answer = consoleAnswer("readelectrometer", true);
    if (!answer)
        return 0;
    if (tracedElectrometerOff(*answer)) {
        fail("readElectrometer: the electrometer is off");
        return 0;
    }
    // The reading is traced when the board's reply comes, after the prompt.
    const auto seen =
        traceUntil(*answer, [](std::string_view t) { return tracedSlicerCurrent(t).has_value(); });
    if (!seen) {
        fail("readElectrometer: no reading was traced");
        return 0;
    }
    *picoamps = *tracedSlicerCurrent(*seen);
    return 1;
}

int32_t SarnwickLink::experiment(int which, std::string* text) {
    std::lock_guard lock(mutex_);
    auto answer = consoleAnswer("experiment " + std::to_string(which), true);
    if (!answer)
        return 0;
    *text = *answer;
    return 1;
}

int32_t SarnwickLink::command(uint32_t code, const char* what) {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> atom(kCommandAtomWords, 0);
    atom[CAtom::ulLen] = kCommandAtomWords;
    atom[CAtom::ulType] = eTypeCommand;
    atom[kAtomHeaderWords] = code;
    if (!atomsOpen_ || !atoms_.sendAtom(atom.data())) {
        fail(std::string(what) + ": the command atom was not sent");
        return 0;
    }
    return 1;
}

int32_t SarnwickLink::dataStats(double* mean, double* peakToPeak, double* noise) {
    std::lock_guard lock(mutex_);
    if (!mean || !peakToPeak || !noise)
        return 0;
    const std::vector<uint32_t> points =
        atomsOpen_ ? atoms_.newestPoints() : std::vector<uint32_t>{};
    if (points.size() < 2) {
        fail("dataStats: no spectrum has come");
        return 0;
    }
    std::vector<double> sorted(points.begin(), points.end());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (double& v : sorted)
        v = std::fabs(v - median);
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double spread = 1.4826 * sorted[sorted.size() / 2] + 1.0;
    const double limit = median + kPeakDeviations * spread;
    double sum = 0, low = 0, high = 0;
    size_t n = 0;
    for (uint32_t p : points) {
        if (p > limit)
            continue;
        low = n == 0 ? p : std::min<double>(low, p);
        high = n == 0 ? p : std::max<double>(high, p);
        sum += p;
        ++n;
    }
    *mean = sum / static_cast<double>(n);
    double deviation = 0;
    for (uint32_t p : points)
        if (p <= limit)
            deviation += std::fabs(p - *mean);
    *peakToPeak = high - low;
    *noise = deviation / static_cast<double>(n);
    return 1;
}
