// Readers of the console's answers (see consoleAnswers.h).
#include "consoleAnswers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// The lines of a text, without their CR LF.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == text.size())
            break;
        start = end + 1;
    }
    return lines;
}

// The hexadecimal number after `key` ("0x" prefix optional) in line.
std::optional<uint32_t> hexAfter(std::string_view line, std::string_view key) {
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(at + key.size());
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        rest.remove_prefix(2);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, 16);
    if (error != std::errc() || end == rest.data())
        return std::nullopt;
    return value;
}

// The decimal number after `key`, skipping blanks.
std::optional<double> numberAfter(std::string_view line, std::string_view key) {
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string rest(line.substr(at + key.size()));
    const char* begin = rest.c_str();
    while (*begin == ' ')
        ++begin;
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin)
        return std::nullopt;
    return value;
}

// A trace line without its time stamp ("[29.717]: ") and the blanks and
// tabs before its text.
std::string_view traceText(std::string_view line) {
    if (!line.empty() && line[0] == '[')
        if (const size_t close = line.find("]:"); close != std::string_view::npos)
            line.remove_prefix(close + 2);
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// The boards of the instrument report, in its order, and the firmware's
// revision each takes ("Mother Board" and "Ion Optics Board" are the two
// mainboards; no revision: the firmware keeps none for that board).
struct ReportBoard {
    const char* board;
    const char* revision;
};
constexpr ReportBoard kReportBoards[] = {
    {"Keelboard", "Instrument Firmware"},  {"Acquisition Board", "Acquisition Board Logic"},
    {"Sicb to Lon Converter", nullptr},    {"Power Distribution Board", nullptr},
    {"Mother Board", "Mainboard 1 Logic"}, {"Ion Optics Board", "Mainboard 2 Logic"},
    {"Analyzer Board", nullptr},           {"Zanbor Board", "Zanbor Logic"},
    {"Turbo Controller", nullptr},         {"Ion Gauge", nullptr},
    {"Convectron Gauge", nullptr},         {"PCI/MSEE Adapter", "Plx/Dsp Fpga Logic"},
};
constexpr const char* kRevisionsHead = "Instrument Firmware/Logic Revisions:";
constexpr const char* kNoRevision = "UNKNOWN";

// Value index to monitor label; the board's own names with their padding.
constexpr std::array<const char*, kSarnwickZanborValues> kZanborLabels = {
    "Vmon(MBACK)", // 0  back mirror monitor
    "Vmon(LINER)", // 1  front (liner)
    "Vmon(MMIDL)", // 2  mid mirror
    "Vmon(VP1  )", // 3  accelerator focus
    "Vmon(VW   )", // 4  extra voltage
    "Vmon(-12V )", // 5
    "Vmon(DETCT)", // 6  detector
    "Vdrv(LINER)", // 7  drives
    "Vdrv(MBACK)", // 8
    "Vdrv(MMIDL)", // 9
    "Vdrv(VP1  )", // 10
    "Vdrv(VW   )", // 11
    "Vdrv(PULLR)", // 12
    "Vdrv(PUSHR)", // 13
    "Vdrv(DETCT)", // 14
    "Vdac(LINER)", // 15 DAC voltages
    "Vdac(MBACK)", // 16
    "Vdac(MMIDL)", // 17
    "Vdac(VP1  )", // 18
    "Vdac(PUSHR)", // 19
    "Vdac(PULLR)", // 20
    "Temp(ZANBO)", // 21 board temperature
    "Temp(HTRBD)", // 22 heater board
    "Temp(TFTUB)", // 23 flight tube
    "Temp(AMBNT)", // 24 ambient
    "Vmon(+24V )", // 25
    "Vmon(-15V )", // 26
    "Vdac(VW   )", // 27
};

} // namespace

bool fillTextBuffer(std::string_view text, char* buffer, int32_t size) {
    if (!buffer || size < 1)
        return false;
    const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return true;
}

std::string newestWholeLines(std::string_view text, int32_t size) {
    if (size < 1)
        return {};
    const size_t room = static_cast<size_t>(size) - 1;
    if (text.size() <= room)
        return std::string(text);
    std::string_view tail = text.substr(text.size() - room);
    // The first line of the tail may be cut: start after its end unless the
    // byte before the tail ended a line.
    if (text[text.size() - room - 1] != '\n') {
        const size_t newline = tail.find('\n');
        tail = newline == std::string_view::npos ? std::string_view{} : tail.substr(newline + 1);
    }
    return std::string(tail);
}

std::optional<uint32_t> peekedValue(std::string_view text, uint32_t address) {
    for (std::string_view line : linesOf(text)) {
        if (line.find("MSE[") == std::string_view::npos)
            continue;
        const auto a = hexAfter(line, "address=");
        const auto v = hexAfter(line, "value=");
        if (!a || !v || *a != address)
            continue;
        // A poke traces the same line with direction 1; the read is 0.
        if (const size_t d = line.find("direction=");
            d != std::string_view::npos && line.substr(d + 10, 1) != "0")
            continue;
        return v;
    }
    return std::nullopt;
}

const std::array<const char*, kSarnwickZanborValues>& zanborLabels() {
    return kZanborLabels;
}

std::optional<ZanborValues> zanborValues(std::string_view text) {
    ZanborValues values{};
    std::array<bool, kSarnwickZanborValues> seen{};
    for (std::string_view line : linesOf(text)) {
        for (size_t i = 0; i < kZanborLabels.size(); ++i) {
            const std::string_view label = kZanborLabels[i];
            const size_t at = line.find(label);
            if (at == std::string_view::npos)
                continue;
            // "label:  0x....:  value" -> the number after the second colon.
            std::string_view rest = line.substr(at + label.size());
            const size_t second = rest.find(':', rest.find(':') + 1);
            if (rest.empty() || rest[0] != ':' || second == std::string_view::npos)
                continue;
            if (const auto v = numberAfter(rest.substr(second), ":")) {
                values[i] = *v;
                seen[i] = true;
            }
        }
    }
    if (std::find(seen.begin(), seen.end(), false) != seen.end())
        return std::nullopt;
    return values;
}

std::optional<float> tracedDipFrequency(std::string_view text) {
    std::optional<float> found;
    for (std::string_view line : linesOf(text))
        if (line.find("setDDSf()") != std::string_view::npos)
            if (const auto v = numberAfter(line, "DDS frequency to"))
                found = static_cast<float>(*v);
    return found;
}

std::optional<int32_t> tracedPolarityBit(std::string_view text) {
    std::optional<int32_t> found;
    for (std::string_view line : linesOf(text))
        if (line.find("analyzerControlRegisterMB1(Bit0)") != std::string_view::npos)
            if (const auto v = hexAfter(line, "(Bit0)["))
                found = static_cast<int32_t>(*v & 1u);
    return found;
}

std::optional<QuadSettings> tracedQuadSettings(std::string_view text) {
    std::optional<QuadSettings> found;
    for (std::string_view line : linesOf(text)) {
        if (line.find("quadSettings():") == std::string_view::npos)
            continue;
        const auto f = numberAfter(line, "DDS frequency");
        const auto stored = numberAfter(line, "stored");
        const auto bit = hexAfter(line, "(Bit0)[");
        if (f && stored && bit)
            found = QuadSettings{static_cast<float>(*f), static_cast<float>(*stored),
                                 static_cast<int32_t>(*bit & 1u)};
    }
    return found;
}

std::optional<bool> tracedElectrometerOn(std::string_view text) {
    std::optional<bool> state;
    for (std::string_view line : linesOf(text)) {
        if (line.find("electrometer():  slicer electrometer on.") != std::string_view::npos)
            state = true;
        else if (line.find("electrometer():  slicer electrometer off.") != std::string_view::npos)
            state = false;
    }
    return state;
}

std::optional<double> tracedSlicerCurrent(std::string_view text) {
    for (std::string_view line : linesOf(text))
        if (line.find("readElectrometer():") != std::string_view::npos)
            if (const auto v = numberAfter(line, "slicer current"); v && std::isfinite(*v))
                return v;
    return std::nullopt;
}

bool tracedElectrometerOff(std::string_view text) {
    return text.find("readElectrometer():  the slicer electrometer is off.") !=
           std::string_view::npos;
}

std::string subsystemRevisions(std::string_view revisions) {
    std::vector<std::pair<std::string, std::string>> kept;
    bool inList = false;
    for (std::string_view line : linesOf(revisions)) {
        const std::string_view t = traceText(line);
        if (t.find(kRevisionsHead) != std::string_view::npos) {
            inList = true;
            continue;
        }
        const size_t colon = t.find(':');
        if (!inList || colon == std::string_view::npos || colon == 0)
            continue;
        kept.emplace_back(std::string(traceText(t.substr(0, colon))),
                          std::string(traceText(t.substr(colon + 1))));
    }
    auto revisionOf = [&](const char* name) -> std::string {
        for (const auto& [n, r] : kept)
            if (name && n == name && !r.empty())
                return r;
        return kNoRevision;
    };
    std::string section = "Subsystem revisions\r\n";
    for (const ReportBoard& b : kReportBoards)
        section += std::string(b.board) + ": " + revisionOf(b.revision) + "\r\n";
    for (const auto& [name, revision] : kept) {
        const bool shown =
            std::any_of(std::begin(kReportBoards), std::end(kReportBoards),
                        [&](const ReportBoard& b) { return b.revision && name == b.revision; });
        if (!shown)
            section += name + ": " + (revision.empty() ? kNoRevision : revision) + "\r\n";
    }
    return section;
}

bool answeredUnknown(std::string_view answer) {
    for (std::string_view line : linesOf(answer))
        if (traceText(line).rfind("unknown ", 0) == 0)
            return true;
    return false;
}

std::string pokeLine(uint32_t address, uint32_t value) {
    char line[48];
    std::snprintf(line, sizeof line, "msepoke 0x%X 0x%X", address, value);
    return line;
}

std::string peekLine(uint32_t address) {
    char line[32];
    std::snprintf(line, sizeof line, "msepeek 0x%X", address);
    return line;
}

namespace {

std::string ddsLine(const char* word, float megahertz) {
    char line[48];
    // %g in the C locale: the library never changes the locale.
    std::snprintf(line, sizeof line, "%s %.6g", word, static_cast<double>(megahertz));
    return line;
}

} // namespace

std::string setDdsLine(float megahertz) {
    return ddsLine("setdds", megahertz);
}

std::string storeDdsLine(float megahertz) {
    return ddsLine("storedds", megahertz);
}
