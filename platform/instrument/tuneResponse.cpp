// The tune response (see tuneResponse.h): the file's lines, their channels,
// the evaluation of one acquisition and the service report.
#include "tuneResponse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <string_view>
#include <strings.h>

#include "busMap.h"
#include "instrumentPresets.h"

namespace {

struct EffectName {
    const char* name;
    TuneEffect effect;
};
constexpr EffectName kEffectNames[] = {
    {"height", TuneEffect::height},
    {"rise", TuneEffect::rise},
    {"fall", TuneEffect::fall},
    {"width", TuneEffect::width},
    {"slit", TuneEffect::slit},
    {"timescale", TuneEffect::timeScale},
    {"cutoff", TuneEffect::cutoff},
    {"filter", TuneEffect::filter},
    {"gain", TuneEffect::gain},
    {"off", TuneEffect::off},
    {"baseline", TuneEffect::baseline},
    {"lowgainbaseline", TuneEffect::lowGainBaseline},
    {"phase", TuneEffect::phase},
    {"massrf", TuneEffect::massRf},
    {"masslimit", TuneEffect::massLimit},
    {"axisgain", TuneEffect::axisGain},
    {"axisoffset", TuneEffect::axisOffset},
    {"widthgain", TuneEffect::widthGain},
    {"widthoffset", TuneEffect::widthOffset},
};
constexpr double kNarrowestPassBandMz = 0.05; // the quadrupole's FWHM never below this

constexpr size_t kFields = 5;
constexpr double kLargestTimeScale = 0.5; // flight time within a factor 1 +- this
constexpr double kSoftplusLinear = 40.0;  // beyond, ln(1 + e^x) is x to double precision
constexpr double kNarrowestWidth = 0.01;  // of the resolving power's peak width
constexpr double kWidestWidth = 1000.0;
constexpr double kMassRfReferenceMz = 1000.0; // a massrf line's optimum holds here
constexpr double kGateOn = 0.5; // an enable word of this magnitude or more is on (-1 too)
constexpr const char* kModelWord = "model";
constexpr const char* kGateWords = " when ";

std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

bool number(const std::string& text, double* value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && at == end && std::isfinite(*value);
}

// The block word a row name "word N" stands for (any case, blanks between);
// false for any other name.
bool blockWordRow(std::string_view rowText, uint32_t* word) {
    const std::string row = trimmed(rowText);
    if (row.size() < 5 || strncasecmp(row.c_str(), "word", 4) != 0 ||
        (row[4] != ' ' && row[4] != '\t'))
        return false;
    const std::string digits = trimmed(std::string_view(row).substr(4));
    unsigned value = 0;
    const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || at != digits.data() + digits.size() ||
        value >= static_cast<unsigned>(kBlockWords))
        return false;
    *word = value;
    return true;
}

std::string lineText(int lineNumber, const std::string& why) {
    return "line " + std::to_string(lineNumber) + ": " + why;
}

// Why a line's numbers cannot stand for its effect; empty when they can.
std::string numbersFault(const TuneResponseLine& l) {
    const double s = l.strength;
    if (l.effect != TuneEffect::off && !(l.width > 0.0))
        return "width must be above 0";
    switch (l.effect) {
    case TuneEffect::height:
    case TuneEffect::rise:
    case TuneEffect::phase:
        return s >= 0.0 && s <= 1.0 ? "" : "strength must lie in 0..1";
    case TuneEffect::massRf:
        if (!(l.optimum > 0.0))
            return "optimum must be above 0";
        return s >= 0.0 && s <= 1.0 ? "" : "strength must lie in 0..1";
    case TuneEffect::slit:
        return s >= 0.0 && s < 1.0 ? "" : "strength must lie in 0..1, below 1";
    case TuneEffect::fall:
    case TuneEffect::width:
    case TuneEffect::cutoff:
        return s >= 0.0 ? "" : "strength must not be negative";
    case TuneEffect::timeScale:
        return std::fabs(s) < kLargestTimeScale ? "" : "strength must lie in -0.5..0.5";
    case TuneEffect::filter:
        return s > 0.0 && s <= 1.0 ? "" : "strength must lie in 0..1, above 0";
    case TuneEffect::gain:
    case TuneEffect::massLimit:
        return s > 0.0 ? "" : "strength must be above 0";
    default:
        return "";
    }
}

double bell(double x) {
    return std::exp(-0.5 * x * x);
}

// An angle in degrees, wrapped into -180..180.
double wrappedDegrees(double degrees) {
    return degrees - 360.0 * std::round(degrees / 360.0);
}

// The section a "model NAME" line opens; false for any other line.
bool modelLine(const std::string& content, std::string* model) {
    const size_t n = std::strlen(kModelWord);
    if (content.size() <= n || strncasecmp(content.c_str(), kModelWord, n) != 0 ||
        (content[n] != ' ' && content[n] != '\t') || content.find(',') != std::string::npos)
        return false;
    *model = trimmed(std::string_view(content).substr(n));
    return !model->empty();
}

// A row field "ROW when word N": the row and the gate's block word; false
// (and *row the whole field) without a gate.
bool gatedRow(const std::string& field, std::string* row, uint32_t* gate) {
    *row = field;
    const size_t n = std::strlen(kGateWords);
    for (size_t at = 0; at + n <= field.size(); ++at) {
        if (strncasecmp(field.c_str() + at, kGateWords, n) != 0)
            continue;
        if (!blockWordRow(std::string_view(field).substr(at + n), gate))
            return false;
        *row = trimmed(std::string_view(field).substr(0, at));
        return !row->empty();
    }
    return false;
}

// One per-m/z term of an acquisition (massrf and masslimit lines).
struct MassTerm {
    TuneEffect effect;
    double value;
    double optimum;
    double width;
    double strength;
};

double massTermTransmission(const MassTerm& t, double mz) {
    if (t.effect == TuneEffect::massRf)
        return 1.0 - t.strength +
               t.strength * bell((t.value - t.optimum * mz / kMassRfReferenceMz) / t.width);
    const double knee = t.width * t.value;
    if (knee <= 0.0)
        return 0.0;
    return mz <= knee ? 1.0 : std::pow(knee / mz, t.strength);
}

// ln(1 + e^x), without overflow far above 0.
double softplus(double x) {
    return x > kSoftplusLinear ? x : std::log1p(std::exp(x));
}

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void appendOther(std::string& other, const std::string& part) {
    if (!other.empty())
        other += ", ";
    other += part;
}

} // namespace

const std::vector<TuneRowWord>& tuneRowWords() {
    static const std::vector<TuneRowWord> rows = {
        {"PreAmpOffset", 18, false, 0},
        {"AmuGain", 19, false, 0},
        {"AmuOffset", 20, false, 0},
        {"MassGain", 21, false, 0},
        {"ZIDAMassDac", 22, false, 0},
        {"CollisionCellExit", 23, true, 0},
        {"DeltaV", 24, true, 0},
        {"DryingGasFlow", 34, false, 0},
        {"NebulizerPressure", 35, false, 0},
        {"MassOffset", 36, false, 0},
        {"CollisionCellRF", 41, false, 0},
        {"VCap/VChamber", 73, true, 1},
        {"MidSlit", 93, true, 0},
        {"VMirrormiddle-FAST", 97, true, -1},
        {"Lens3", 101, true, 0},
        {"Accfocus/VP1-FAST", 113, true, 1},
        {"V2/PullerOffset-FAST", 145, true, 0},
        {"MCPBack-FAST", 153, false, 0},
        {"PMTVoltage", 169, false, 0},
        {"FragmentorVoltage", 185, true, 0},
        {"Skimmer1Voltage", 193, true, 0},
        {"HexapoleDCVoltage", 201, true, 0},
        {"OctopoleDC1Voltage", 209, true, 0},
        {"Lens1", 217, true, 0},
        {"Lens2", 225, true, 0},
        {"IonFocus", 249, true, 0},
        {"SlitLeft/Top", 273, true, 0},
        {"SlitLeft/Bottom", 281, true, 0},
        {"Slicer", 289, true, 0},
        {"QuadDC", 297, false, 0},
        {"OctopolePeak", 305, false, 0},
        {"Lens2RF", 321, false, 0},
    };
    return rows;
}

bool blockWordChannel(const std::string& row, TuneChannel* channel) {
    for (const TuneRowWord& r : tuneRowWords()) {
        if (strcasecmp(r.row, row.c_str()) != 0)
            continue;
        channel->source = TuneSource::blockWord;
        channel->address = static_cast<uint32_t>(r.word);
        channel->bipolar = r.bipolar;
        channel->value = [](uint32_t w) { return static_cast<double>(wordToFloat(w)); };
        if (r.word == 18)
            channel->lowGainAddress = kLowGainPreampOffsetWord;
        return true;
    }
    return false;
}

bool tuneEffectFromName(const std::string& name, TuneEffect* effect) {
    for (const EffectName& e : kEffectNames) {
        if (name == e.name) {
            *effect = e.effect;
            return true;
        }
    }
    return false;
}

const char* tuneEffectName(TuneEffect effect) {
    for (const EffectName& e : kEffectNames)
        if (e.effect == effect)
            return e.name;
    return "?";
}

std::vector<TuneResponseLine> parseTuneResponse(std::istream& in,
                                                std::vector<std::string>* problems) {
    std::vector<TuneResponseLine> lines;
    std::string text;
    std::string model;
    int lineNumber = 0;
    while (std::getline(in, text)) {
        ++lineNumber;
        const std::string content = trimmed(text.substr(0, text.find_first_of("#\r")));
        if (content.empty() || modelLine(content, &model))
            continue;
        std::vector<std::string> fields;
        size_t from = 0;
        while (true) {
            const size_t comma = content.find(',', from);
            fields.push_back(trimmed(std::string_view(content).substr(
                from, comma == std::string::npos ? std::string::npos : comma - from)));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        if (fields.size() != kFields) {
            problems->push_back(lineText(lineNumber, std::to_string(fields.size()) +
                                                         " fields, not row, effect, optimum, "
                                                         "width, strength"));
            continue;
        }
        TuneResponseLine l;
        l.row = fields[0];
        l.model = model;
        l.lineNumber = lineNumber;
        if (l.row.empty()) {
            problems->push_back(lineText(lineNumber, "no row name"));
            continue;
        }
        if (!tuneEffectFromName(fields[1], &l.effect)) {
            problems->push_back(lineText(lineNumber, "unknown effect \"" + fields[1] + "\""));
            continue;
        }
        if (!number(fields[2], &l.optimum) || !number(fields[3], &l.width) ||
            !number(fields[4], &l.strength)) {
            problems->push_back(
                lineText(lineNumber, "optimum, width and strength must be numbers"));
            continue;
        }
        const std::string fault = numbersFault(l);
        if (!fault.empty()) {
            problems->push_back(lineText(lineNumber, fault));
            continue;
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

std::vector<TuneResponseLine> linesForModel(const std::vector<TuneResponseLine>& lines,
                                            const std::string& model) {
    const auto same = [](const TuneResponseLine& a, const TuneResponseLine& b) {
        return a.effect == b.effect && strcasecmp(a.row.c_str(), b.row.c_str()) == 0;
    };
    std::vector<const TuneResponseLine*> section;
    for (const TuneResponseLine& l : lines)
        if (!l.model.empty() && strcasecmp(l.model.c_str(), model.c_str()) == 0)
            section.push_back(&l);
    std::vector<TuneResponseLine> out;
    std::vector<bool> placed(section.size(), false);
    for (const TuneResponseLine& l : lines) {
        if (!l.model.empty())
            continue;
        bool replaced = false;
        for (size_t i = 0; i < section.size(); ++i) {
            if (!same(*section[i], l))
                continue;
            replaced = true;
            if (!placed[i])
                out.push_back(*section[i]);
            placed[i] = true;
        }
        if (!replaced)
            out.push_back(l);
    }
    for (size_t i = 0; i < section.size(); ++i)
        if (!placed[i])
            out.push_back(*section[i]);
    return out;
}

TuneResponse::TuneResponse(std::vector<TuneResponseLine> lines, const TuneChannelLookup& lookup,
                           std::vector<std::string>* problems) {
    for (TuneResponseLine& l : lines) {
        size_t index = std::find(rowNames_.begin(), rowNames_.end(), l.row) - rowNames_.begin();
        if (index == rowNames_.size()) {
            TuneChannel c;
            uint32_t word = 0;
            std::string row;
            uint32_t gate = 0;
            const bool gated = gatedRow(l.row, &row, &gate);
            if (blockWordRow(row, &word)) {
                // A block word holds the value as its setpoint gives it, signed by the polarity.
                c.source = TuneSource::blockWord;
                c.address = word;
                c.bipolar = true;
                c.value = [](uint32_t w) { return static_cast<double>(wordToFloat(w)); };
            } else if (!lookup || !lookup(row, &c) || !c.value) {
                problems->push_back(
                    lineText(l.lineNumber, "the instrument does not receive row \"" + row + "\""));
                continue;
            }
            if (gated)
                c.gateWord = static_cast<int>(gate);
            // A lens DAC puts out what its calibration record makes of its word.
            LensCorrectionRecord lens;
            if (c.source == TuneSource::bus && tunableLensDac(c.address, &lens)) {
                c.value = [word = std::move(c.value), lens](uint32_t w) {
                    return (word(w) + lens.offset) * lens.gain;
                };
            }
            rowNames_.push_back(l.row);
            channels_.push_back(std::move(c));
        }
        entries_.push_back({std::move(l), index});
    }
}

std::shared_ptr<TuneResponse> TuneResponse::load(const std::string& path,
                                                 const TuneChannelLookup& lookup,
                                                 std::vector<std::string>* problems,
                                                 const std::string& model) {
    std::ifstream in(path);
    if (!in) {
        problems->push_back("cannot open " + path);
        return nullptr;
    }
    return std::make_shared<TuneResponse>(linesForModel(parseTuneResponse(in, problems), model),
                                          lookup, problems);
}

void ParameterBlocks::put(uint32_t tag, const uint32_t* block) {
    std::lock_guard lock(mutex_);
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
        if (it->first == tag) {
            blocks_.erase(it);
            break;
        }
    Block copy;
    std::copy(block, block + kBlockWords, copy.begin());
    blocks_.emplace_back(tag, copy);
    while (blocks_.size() > capacity_)
        blocks_.pop_front();
}

bool ParameterBlocks::find(uint32_t tag, Block* block) const {
    std::lock_guard lock(mutex_);
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
        if (it->first == tag) {
            *block = it->second;
            return true;
        }
    return false;
}

AcquisitionResponse TuneResponse::evaluate(const BusRegisterMemory& bus, const SdspparmSet& set,
                                           uint32_t containerNumber,
                                           const AcquisitionResponse& start,
                                           const uint32_t* block) const {
    Evaluation e;
    e.valid = true;
    e.containerNumber = containerNumber;
    e.negative = set.pulserControl == kPulserControlNegativeIons;
    e.rows.resize(channels_.size());
    e.others.reserve(entries_.size());
    std::vector<double> lowGainValues(channels_.size(), 0.0);
    for (size_t i = 0; i < channels_.size(); ++i) {
        const TuneChannel& c = channels_[i];
        if (c.source == TuneSource::bus) {
            e.rows[i].value = c.value(bus.peek(c.address));
        } else if (c.source == TuneSource::blockWord) {
            e.rows[i].value = block ? c.value(block[c.address]) : 0.0;
            if (c.lowGainAddress >= 0 && c.lowGainAddress < kBlockWords)
                lowGainValues[i] = block ? c.value(block[c.lowGainAddress]) : 0.0;
            else
                lowGainValues[i] = e.rows[i].value;
        } else {
            e.rows[i].value = c.value(set.preampOffsetA);
            lowGainValues[i] = c.value(set.preampOffsetB);
        }
        if (c.gateWord >= 0 && !(block && std::fabs(wordToFloat(block[c.gateWord])) >= kGateOn))
            e.rows[i].value = lowGainValues[i] = 0.0;
    }
    std::vector<MassTerm> massTerms;
    // The pass band's lines by effect (axis gain, axis offset, width gain,
    // width offset), each in file order: the peak widths' settings.
    struct BandLine {
        double value;
        double optimum;
        double width;
        double strength;
    };
    std::array<std::vector<BandLine>, 4> band;

    AcquisitionResponse& r = e.response;
    r = start;
    // No spray voltage, no ions; the analyzer's MS/MS setting puts the
    // quadrupole into filter mode.
    r.ions = (bus.peek(bus::kInletControl1) & bus::kInletSprayOn) != 0;
    r.negativeIons = e.negative;
    const bool filterMode = (bus.peek(bus::kAnalyzerControl1) & bus::kAnalyzerMsMode) == 0;
    bool gainSet = false;
    std::vector<bool> seen(channels_.size(), false);
    for (const Entry& entry : entries_) {
        const TuneResponseLine& l = entry.line;
        RowState& row = e.rows[entry.channel];
        const auto note = [&e, &entry](const char* format, double value = 0.0) {
            e.others.push_back({entry.channel, format, value});
        };
        const double v = row.value;
        const double sign = e.negative && channels_[entry.channel].bipolar ? -1.0 : 1.0;
        const double o = l.optimum * sign;
        const double w = l.width;
        const double s = l.strength;
        if (!seen[entry.channel]) {
            seen[entry.channel] = true;
            row.optimum = l.effect == TuneEffect::height || l.effect == TuneEffect::width ||
                                  l.effect == TuneEffect::timeScale
                              ? o
                              : l.optimum;
        }
        double height = 1.0;
        double width = 1.0;
        switch (l.effect) {
        case TuneEffect::height:
            height = 1.0 - s + s * bell((v - o) / w);
            break;
        case TuneEffect::rise:
            height = 1.0 - s + s * (1.0 - std::exp(-std::max(std::fabs(v) - l.optimum, 0.0) / w));
            break;
        case TuneEffect::fall: {
            // x * x overflows for a narrow width far from the optimum; a
            // strength of 0 then still means no fall (0 * inf would be NaN).
            const double x = std::max(std::fabs(v) - l.optimum, 0.0) / w;
            height = s > 0.0 ? std::exp(-s * x * x) : 1.0;
            break;
        }
        case TuneEffect::width:
            width = 1.0 + s * (1.0 - bell((v - o) / w));
            break;
        case TuneEffect::slit: {
            const double c = std::max(std::fabs(v) - l.optimum, 0.0) / w;
            width = 1.0 - s * (1.0 - std::exp(-c));
            height = std::exp(-c);
            break;
        }
        case TuneEffect::timeScale: {
            const double scale = 1.0 + s * std::tanh(sign * (v - o) / w);
            r.timeScale *= scale;
            note("flight time x%.6f", scale);
            break;
        }
        case TuneEffect::cutoff:
            r.cutoffMz = std::max(r.cutoffMz, s * std::max(v - l.optimum, 0.0));
            r.cutoffEdgeMz = w;
            note("cut-off m/z %.1f", r.cutoffMz);
            break;
        case TuneEffect::filter:
            if (filterMode) {
                r.filter = true;
                r.filterMz = v + l.optimum;
                r.filterHalfWidthMz = w;
                r.filterTransmission = s;
                note("passes m/z %.2f", r.filterMz);
            } else {
                note("no filter (MS)");
            }
            break;
        case TuneEffect::gain: {
            const double counts = std::min(s * softplus((v - l.optimum) / w), kLargestCountsPerIon);
            r.countsPerIon =
                std::min(gainSet ? r.countsPerIon * counts : counts, kLargestCountsPerIon);
            gainSet = true;
            note("%.2f counts per ion", counts);
            break;
        }
        case TuneEffect::off:
            if (std::fabs(v) <= l.optimum) {
                r.ions = false;
                note("off");
            }
            break;
        case TuneEffect::baseline:
            r.baseline = s * (l.optimum - v) / w;
            note("baseline %.2f", r.baseline);
            break;
        case TuneEffect::lowGainBaseline:
            r.lowGainBaseline = s * (l.optimum - lowGainValues[entry.channel]) / w;
            note("low-gain baseline %.2f", r.lowGainBaseline);
            break;
        case TuneEffect::phase:
            height = 1.0 - s + s * bell(wrappedDegrees(v - l.optimum) / w);
            break;
        case TuneEffect::massRf:
            massTerms.push_back({l.effect, v, l.optimum, w, s});
            note("best at m/z %.0f", v / l.optimum * kMassRfReferenceMz);
            break;
        case TuneEffect::massLimit:
            massTerms.push_back({l.effect, v, l.optimum, w, s});
            note("losing above m/z %.0f", w * v);
            break;
        case TuneEffect::axisGain:
        case TuneEffect::axisOffset:
        case TuneEffect::widthGain:
        case TuneEffect::widthOffset:
            band[static_cast<size_t>(l.effect) - static_cast<size_t>(TuneEffect::axisGain)]
                .push_back({v, l.optimum, w, s});
            note("true setting %.0f", l.optimum);
            break;
        }
        row.height *= height;
        row.width *= width;
        r.transmission *= height;
        r.widthFactor *= width;
    }
    if (r.filter && !band[3].empty()) {
        size_t k = 0;
        for (size_t i = 1; i < band[3].size(); ++i)
            if (std::fabs(band[3][i].optimum - band[3][i].value) <
                std::fabs(band[3][k].optimum - band[3][k].value))
                k = i;
        // The mass axis rises with its words, the width falls with its own.
        const auto term = [&](size_t effect) {
            if (band[effect].empty())
                return 0.0;
            const BandLine& b = band[effect][std::min(k, band[effect].size() - 1)];
            return (effect < 2 ? b.value - b.optimum : b.optimum - b.value) / b.width;
        };
        const double g = term(0);
        const double offset = term(1);
        const double slope = term(2);
        const double w0 = band[3][k].strength + term(3);
        // The set mass passes the ion whose profile peaks there.
        const double scale = std::max(1.0 + g, 1e-3);
        r.filterMz = (r.filterMz - offset) / scale;
        r.filterHalfWidthMz = std::max(w0 + slope * r.filterMz, kNarrowestPassBandMz) / 2.0 / scale;
        r.filterBell = true;
    }
    if (!massTerms.empty()) {
        r.massTransmission = [terms = std::move(massTerms),
                              before = std::move(r.massTransmission)](double mz) {
            double t = before ? before(mz) : 1.0;
            for (const MassTerm& term : terms)
                t *= massTermTransmission(term, mz);
            return t;
        };
    }
    // Whatever the lines multiply up to, the detector and the mass axis stay physical.
    r.widthFactor = std::clamp(r.widthFactor, kNarrowestWidth, kWidestWidth);
    r.timeScale = std::clamp(r.timeScale, 1.0 - kLargestTimeScale, 1.0 + kLargestTimeScale);

    std::lock_guard lock(mutex_);
    last_ = std::move(e);
    return last_.response;
}

std::vector<std::string> TuneResponse::report() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    if (!last_.valid) {
        out.push_back("tune response: no acquisition evaluated yet");
        return out;
    }
    const AcquisitionResponse& r = last_.response;
    char text[256];
    std::snprintf(text, sizeof text,
                  "tune response at container %u, %s ions: ions %s, transmission %.3f, width "
                  "x%.3f, flight time x%.6f, %.2f counts per ion, baselines %.2f and %.2f",
                  last_.containerNumber, last_.negative ? "negative" : "positive",
                  r.ions ? "on" : "off", r.transmission, r.widthFactor, r.timeScale, r.countsPerIon,
                  r.baseline, r.lowGainBaseline);
    out.push_back(text);
    std::snprintf(text, sizeof text, "%-24s %12s %12s %8s %8s  %s", "row", "value", "optimum",
                  "height", "width", "other");
    out.push_back(text);
    std::vector<std::string> others(rowNames_.size());
    for (const OtherNote& n : last_.others)
        appendOther(others[n.channel], formatted(n.format, n.value));
    for (size_t i = 0; i < rowNames_.size(); ++i) {
        const RowState& row = last_.rows[i];
        std::snprintf(text, sizeof text, "%-24s %12.3f %12.3f %8.3f %8.3f  %s",
                      rowNames_[i].c_str(), row.value, row.optimum, row.height, row.width,
                      others[i].c_str());
        out.push_back(text);
    }
    return out;
}
