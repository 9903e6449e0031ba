// The full autotune end to end on the tunable emulated instrument, through
// the real firmware, ramp server and autotune server at time scale 0.01.
// Every stage on each model as a user starts it on a fresh installation
// (make autotune's command line, fresh folders; the standard tune first,
// then the full autotune, each followed by the next command, which starts
// from the tune kept), judged by one set of checks; and the resolution stage
// with its calibrations and the quadrupole AMU tune on the plain Q-TOF (no
// high-voltage slits, no 160 cm tube) through the class in this process,
// from the shipped defaults and tune folder. What a tune gained is measured
// at the largest calibrant of the tune range with the tune library's peak
// attributes, before and after; the calibration after the tune puts every
// calibrant within 5 ppm. The resolution stage's case ramps the
// accelerating focus of the fine-tuning pass by 10 V, the final pass's own
// step, instead of the shipped 2 V (a third of its time): its steps still
// sample the response's narrowest feature there (15 V wide) at every point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "Kestrune.h"
#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "rampServer.h"
#include "scopedSetting.h"
#include "server/autotuneServer.h"
#include "shell/TuneGlobals.h"
#include "shell/variantArrays.h"
#include "spectra/SpectrumParser.h"
#include "status/autotuneStatusModel.h"
#include "support/consoleClient.h"
#include "support/readyInstrument.h"
#include "support/tuningInstrument.h"
#include "tempFolder.h"
#include "tuneResponse.h"
#include "tuning/autotuneClient.h"

namespace fullAutotuneFirmwareTest {

namespace {

constexpr double kMostPpm = 5.0;
constexpr int kTuneSeconds = 900;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void setElement(const std::string& path, const std::string& name, const std::string& value) {
    const std::string text =
        std::regex_replace(readAll(path), std::regex("<" + name + ">[^<]*</" + name + ">"),
                           "<" + name + ">" + value + "</" + name + ">");
    std::ofstream(path, std::ios::binary) << text;
}

// The default calibrants of the tune polarity inside the tune range.
std::vector<double> calibrantsInRange() {
    const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
    std::vector<double> inside;
    for (const double m : tune->getDefaultMassList(
             tune->getMassListTypeFromSourceTypeString(tune->getSourceTypeStr()),
             tune->getPolarityStr())) {
        bool in = false;
        if (tune->IsThisMassInCurrentMassRange(m, &in) == S_OK && in)
            inside.push_back(m);
    }
    return inside;
}

struct PeakFigures {
    double resolution = -1.0;
    double abundance = -1.0;
};

// The largest calibrant's resolution and abundance, each averaged over
// three spectra.
PeakFigures figuresAt(double mz) {
    ComPtr<_SpectrumParser> parser;
    EXPECT_EQ(createInstance(CLSID_SpectrumParser, parser), S_OK);
    PeakFigures sum{0.0, 0.0};
    constexpr int kSpectra = 3;
    for (int k = 0; k < kSpectra; ++k) {
        double a = 0.0, r = 0.0;
        EXPECT_EQ(parser->GetPeakAttribute(PeakCalculationtype::abund, mz, 2.0, true, false, &a),
                  S_OK);
        EXPECT_EQ(
            parser->GetPeakAttribute(PeakCalculationtype::Resolution, mz, 2.0, true, false, &r),
            S_OK);
        sum.abundance += a / kSpectra;
        sum.resolution += r / kSpectra;
    }
    return sum;
}

// The largest error (ppm) of the calibrants' peak centres, each averaged
// over three spectra, on the driver's calibration in force.
double worstCalibrantPpm(const std::vector<double>& masses, std::string* detail) {
    const ComPtr<SpectrumParser> parser = makeComObject<SpectrumParser>();
    std::vector<double> sum(masses.size(), 0.0);
    constexpr int kSpectra = 3;
    for (int k = 0; k < kSpectra; ++k) {
        double peakWindow = -1.0;
        const Variant info =
            parser->getPeakInfoForCalibrantMasses(Variant(doubleVector(masses)), peakWindow);
        for (size_t i = 0; i < masses.size(); ++i)
            sum[i] += SpectrumParser::peakInfoRecord(info, enumPeakInfoUnits::amu,
                                                     static_cast<int32_t>(i))
                          .pkCenter;
    }
    double worst = 0.0;
    for (size_t i = 0; i < masses.size(); ++i) {
        const double ppm = (sum[i] / kSpectra - masses[i]) / masses[i] * 1e6;
        *detail += std::to_string(masses[i]) + ": " + std::to_string(ppm) + " ppm\n";
        worst = std::max(worst, std::fabs(ppm));
    }
    return worst;
}

std::string codes(const AutotuneClientRun& run) {
    std::string text;
    for (const AutotuneStatus& s : run.statuses)
        text += std::to_string(s.code) + " \"" + s.message + "\"\n";
    return text;
}

// The last log of the tune folder whose name begins with `prefix` (one
// autotune log and one data log per tune).
std::string lastLog(const std::string& tuneFolder, const std::string& prefix) {
    std::vector<std::filesystem::path> logs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tuneFolder + "Logfiles", ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end()); // named by their start time
    return logs.empty() ? std::string() : readAll(logs.back().string());
}

std::string autotuneLog(const std::string& tuneFolder) {
    return lastLog(tuneFolder, "AutotuneLog_");
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

// A record of the ramp data log: its ramp type, the ramped setpoint (or
// group) and its rows of values, one a point.
struct RampRecord {
    std::string type;
    std::string title;
    double step = 0.0;
    std::vector<std::vector<double>> rows;
    // The best resolution of its points: the third series of a ResxHeight
    // ramp, the last of a Resolution ramp.
    double bestResolution() const {
        double best = -1.0;
        for (const std::vector<double>& row : rows)
            if (!row.empty())
                best =
                    std::max(best, type == "ResxHeight" && row.size() >= 3 ? row[2] : row.back());
        return best;
    }
};

std::vector<RampRecord> rampRecords(const std::string& dataLog) {
    const std::vector<std::string> lines = linesOf(dataLog);
    std::vector<RampRecord> out;
    std::string type;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind("Ramp Type: ", 0) == 0) {
            type = l.substr(11);
            continue;
        }
        if (l.rfind("Ramping Setpoint[", 0) != 0)
            continue;
        RampRecord r;
        r.type = type;
        type.clear();
        r.title = l.substr(17, l.find(']') - 17);
        const size_t by = l.find(" by [");
        if (by != std::string::npos)
            r.step = std::atof(l.c_str() + by + 5);
        size_t j = i + 1;
        while (j < lines.size() && lines[j].rfind("NumberMasses[", 0) != 0)
            ++j;
        for (++j; j < lines.size() && lines[j].rfind("Number of setpoints", 0) != 0; ++j) {
            std::vector<double> values;
            std::istringstream in(lines[j]);
            std::string value;
            while (std::getline(in, value, ','))
                values.push_back(std::atof(value.c_str()));
            r.rows.push_back(values);
        }
        out.push_back(r);
        i = j;
    }
    return out;
}

// The setpoints (and groups) of the autotune log's "New ... value" lines,
// in order, with the values.
std::vector<std::pair<std::string, double>> newValues(const std::string& log) {
    static const std::regex line(
        "AUTOTUNE LOG: RAMP: INFO: New (.+) value resulting from ramp: (\\S+)");
    std::vector<std::pair<std::string, double>> out;
    for (const std::string& l : linesOf(log)) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            out.emplace_back(m[1].str(), std::atof(m[2].str().c_str()));
    }
    return out;
}

// The console's "tuneresponse" listing: each row's value in the row's own
// units, as the instrument holds it.
std::string responseListing(VelmondServer& server) {
    ConsoleClient console;
    if (!console.connectTo(server.consolePort()) || !console.expect("->") ||
        !console.sendLine("tuneresponse"))
        return {};
    return console.readThrough("PreAmpOffset");
}

std::optional<double> responseValue(const std::string& listing, const std::string& row) {
    const size_t at = listing.find("\t" + row + " ");
    double value = 0.0;
    if (at == std::string::npos ||
        std::sscanf(listing.c_str() + at + row.size() + 2, "%lf", &value) != 1)
        return std::nullopt;
    return value;
}

std::vector<TuneResponseLine> shippedLines(const std::string& model) {
    std::ifstream in(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt");
    std::vector<std::string> problems;
    return linesForModel(parseTuneResponse(in, &problems), model);
}

// The optima of a row's height and width lines on the model (positive ions).
std::vector<double> opticsOptima(const std::string& row, const std::string& model) {
    std::vector<double> optima;
    for (const TuneResponseLine& l : shippedLines(model))
        if (l.row == row && (l.effect == TuneEffect::height || l.effect == TuneEffect::width))
            optima.push_back(l.optimum);
    return optima;
}

// How far from its optimum a ramp may leave a row whose narrowest line of
// the effect is (w, s): the peaks there are 1 + s (1 - exp(-(d / w)^2 / 2))
// times as wide (a width line, for a resolution ramp) or 1 - s (1 - exp(-(d
// / w)^2 / 2)) times as high (a height line, for an abundance ramp), and a
// ramp keeps the point its smoothed figures put highest, which scatter by
// `scatter` (a share) a point: any point within three of those of the top
// can win, beside the top.
double noiseReach(const std::string& row, const std::string& model, double scatter,
                  TuneEffect effect = TuneEffect::width) {
    double w = INFINITY, s = 0.0;
    for (const TuneResponseLine& l : shippedLines(model))
        if (l.row == row && l.effect == effect && l.width < w) {
            w = l.width;
            s = l.strength;
        }
    const double share = 3.0 * scatter;
    return share < s ? w * std::sqrt(-2.0 * std::log(1.0 - share / s)) : INFINITY;
}

double distanceToNearest(double value, const std::vector<double>& optima) {
    double best = INFINITY;
    for (const double o : optima)
        best = std::min(best, std::fabs(value - o));
    return best;
}

// How an every-stage case judges an optics row that "ends nearer one of its
// optima than at the shipped default" would misjudge on its model.
struct RowRule {
    enum class Kind {
        // Nearer, or at most `bound` from its nearest optimum.
        nearerOrWithin,
        // At most `bound` from where it started.
        staysWithin,
        // At most its narrowest `effect` line's noise reach (`noiseReach`,
        // its ramps' figures scattering by the share `bound` a point) and
        // its last ramp's step from its nearest optimum.
        withinNoise,
    };
    Kind kind = Kind::nearerOrWithin;
    double bound = 0.0;
    TuneEffect effect = TuneEffect::width;
};

// Each optics setpoint a tune ramped (`chosen`: its "New ... value" lines;
// `records`: the data log's ramps, shown when a row fails) ends nearer one
// of its row's optima on `model` than it was before the tune, in the
// instrument's own units as its console lists them before and after (the
// extended Q-TOF's hexapoles and the plain one's octopole 2 and quadrupole
// DCs read from the same block words), or as `rules` says for its row.
// Never judged: the quadrupole AMU and the preamplifier offset (not
// optics), the extractor (its row answers nothing on the extended Q-TOF)
// and the groups (their members are these rows); a case leaves out
// `unjudged` too. A ramped setpoint with no row to judge it by fails.
void expectRampedRowsNearerTheirOptima(const std::vector<std::pair<std::string, double>>& chosen,
                                       const std::vector<RampRecord>& records,
                                       const std::string& rowsBefore, const std::string& rowsAfter,
                                       const std::string& model,
                                       const std::set<std::string>& unjudged,
                                       const std::map<std::string, RowRule>& rules = {}) {
    const std::map<std::string, std::string> rowOf = {{"Vp1", "Accfocus/VP1-FAST"},
                                                      {"V2DC", "V2/PullerOffset-FAST"},
                                                      {"Lens1", "Lens1"},
                                                      {"Lens2", "Lens2"},
                                                      {"IonFocus", "IonFocus"},
                                                      {"Hex2DC", "word 233"},
                                                      {"OctDC2", "word 233"},
                                                      {"Hex2DV", "word 257"},
                                                      {"QDC1", "word 257"},
                                                      {"Hex3DC", "word 265"},
                                                      {"QDC2", "word 265"},
                                                      {"SlitLeft", "SlitLeft/Top"},
                                                      {"SlitRight", "SlitLeft/Bottom"},
                                                      {"Slicer", "Slicer"},
                                                      {"SlicerLens", "Lens3"},
                                                      {"Vm1", "VMirrormiddle-FAST"}};
    const std::set<std::string> neverJudged = {
        "MassDAC",           "PreAmpOffset",   "ExtractorDC",      "Slits Offset",
        "TOF Energy Offset", "DC Quad Offset", "Compressor Offset"};
    std::set<std::string> judged;
    for (const auto& [name, value] : chosen) {
        if (neverJudged.count(name) || unjudged.count(name))
            continue;
        const auto row = rowOf.find(name);
        if (row == rowOf.end()) {
            ADD_FAILURE() << "a ramp of " << name << " with no row to judge it by";
            continue;
        }
        judged.insert(row->second);
    }
    for (const std::string& row : judged) {
        SCOPED_TRACE(row);
        const std::optional<double> from = responseValue(rowsBefore, row);
        const std::optional<double> to = responseValue(rowsAfter, row);
        const std::vector<double> optima = opticsOptima(row, model);
        if (!from || !to || optima.empty()) {
            ADD_FAILURE() << "not listed\n" << rowsBefore << "\n" << rowsAfter;
            continue;
        }
        // The row's ramps as the data log holds them, to show a failure.
        std::string ramps;
        for (const RampRecord& rec : records) {
            const auto of = rowOf.find(rec.title);
            if (of == rowOf.end() || of->second != row)
                continue;
            ramps += rec.type + " ramp of " + rec.title + " by " + std::to_string(rec.step) + ":\n";
            for (const std::vector<double>& values : rec.rows) {
                for (const double v : values)
                    ramps += std::to_string(v) + " ";
                ramps += "\n";
            }
        }
        SCOPED_TRACE(ramps);
        const double after = distanceToNearest(*to, optima);
        const auto rule = rules.find(row);
        const RowRule r = rule == rules.end() ? RowRule{} : rule->second;
        switch (r.kind) {
        case RowRule::Kind::nearerOrWithin:
            EXPECT_TRUE(after < distanceToNearest(*from, optima) || after <= r.bound)
                << "from " << *from << " to " << *to;
            break;
        case RowRule::Kind::staysWithin:
            EXPECT_LE(std::fabs(*to - *from), r.bound) << "from " << *from << " to " << *to;
            break;
        case RowRule::Kind::withinNoise: {
            double lastStep = 0.0;
            for (const RampRecord& rec : records) {
                const auto of = rowOf.find(rec.title);
                if (of != rowOf.end() && of->second == row)
                    lastStep = std::fabs(rec.step);
            }
            const double bound = noiseReach(row, model, r.bound, r.effect) + lastStep;
            EXPECT_LE(after, bound) << "from " << *from << " to " << *to;
            break;
        }
        }
    }
    EXPECT_FALSE(judged.empty()) << "no optics row ramped";
}

// AUTO_FULL with the first column, the source optics and the detector gain
// switched off runs the resolution stage with its TOF energy offset group
// (whose members include the collision cell's entrance and exit, each
// waited for in the spectra's metadata), its calibrations and the
// quadrupole AMU tune, and ends done with a higher resolution and
// abundance at the largest calibrant, its optics rows nearer their optima
// than they started (the mid mirror from within the stage's reach of its
// optimum), the slicer where its trade-off chose. One fine-tuning pass
// keeps the case short.
TEST(FullAutotuneFirmwareTest, TheResolutionStageFromTheShippedDefaultsOnThePlainQTof) {
    TuningInstrumentOptions options = TuningInstrumentOptions::tunable("R4802A");
    // The emulated source never reaches the method's temperatures.
    options.driverSettings.push_back("TuneNoTempCheck=1");
    TuningInstrument instrument(options);
    std::string why;
    ASSERT_TRUE(instrument.start(&why)) << why;
    const std::string folder = instrument.tuneFolder();
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"AutotuneUI_HideRampUI", "Yes"},
             {"SkipInitialAutotuneFirstColumn", "Yes"},
             {"SkipInitialAutotuneOptimizeOptics", "Yes"},
             {"SkipInitialAutotuneSDG", "Yes"}})
        setElement(folder + "TunePreferences.xml", name, value);
    setElement(folder + "TuneParams.xml", "TimesToIterateFineTuneResolution", "1");
    for (const char* step : {"accFoc_step", "accFoc_stepFor160cmFlightTube"})
        setElement(folder + "TuneParams.xml", step, "10");
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument.driver().queryInterface(setpoints), S_OK);
    // The mid mirror starts 10 V from its optimum (on the shipped default's
    // side), where this stage can bring it in: the shipped default lies 97 V
    // away, beyond every window of the stage (the first column, which would
    // ramp over the optimum, is off here). The defaults resolve above the
    // resolution wanted, so the rescue ramp of 18 V either side does not
    // run; the ramp of 4 V either side, moved on by 7.5 V at a time, and
    // the two fine-tuning ramps of 3 V either side reach 10 V between them
    // even if noise never moves the first one on.
    constexpr int32_t kMidMirror = 66;
    constexpr double kMirrorOptimum = 1383.0; // the model's narrow width line
    constexpr double kMirrorStart = kMirrorOptimum + 10.0;
    ASSERT_EQ(setpoints->put_SetpointValue(kMidMirror, 0, 0, Variant(-kMirrorStart)), S_OK);
    ASSERT_EQ(opticsOptima("VMirrormiddle-FAST", "R4802A").front(), kMirrorOptimum);
    // The figures before come from the tune view's spectra.
    ASSERT_TRUE(instrument.tuneView(&why)) << why;

    const std::vector<double> masses = calibrantsInRange();
    ASSERT_FALSE(masses.empty());
    const double largest = masses.back();
    const PeakFigures before = figuresAt(largest);
    const std::string rowsBefore = responseListing(instrument.server());

    // The tune's object hands out the slicer at the resolution optimum of
    // the last slicer ramp.
    double slicerAtBest = -1.0, accFocusAtBest = -1.0;
    bool answered = false;
    AutotuneClientOptions client;
    client.ended = [&](_IAutotune& autotune) {
        EXPECT_EQ(
            autotune.GetMaxResolutionSetpointValues(&slicerAtBest, &accFocusAtBest, &answered),
            S_OK);
    };
    const AutotuneClientRun run =
        runAutotuneClient(AUTOTUNE_TYPES::AUTO_FULL, kTuneSeconds, client);
    ASSERT_TRUE(run.finished) << codes(run);
    EXPECT_EQ(run.final()->code, 0) << codes(run);
    const auto reported = [&](int32_t code) {
        return std::any_of(run.statuses.begin(), run.statuses.end(),
                           [&](const AutotuneStatus& s) { return s.code == code; });
    };
    EXPECT_TRUE(reported(47) && reported(48)) << codes(run);   // the resolution stage
    EXPECT_TRUE(reported(148) && reported(149)) << codes(run); // the quadrupole AMU
    EXPECT_FALSE(reported(5) || reported(55)) << codes(run);   // no first column
    const std::string log = autotuneLog(folder);
    EXPECT_NE(log.find("New TOF Energy Offset value resulting from ramp: "), std::string::npos)
        << log;
    // Every optics row the stage ramped ends nearer its optimum than it
    // started (the focus where its trade-off puts it), but the slicer,
    // whose line widens the peaks by 3 % at most over its whole range, so
    // that noise picks its value: it is judged below by its trade-off.
    // The puller offset, on the broad top of its response, only has to end
    // within two of its 2.5 V fine-tuning steps, as on the board's model.
    // The mid mirror has to end where its last ramp's choice is left to
    // noise: within that ramp's step of the points whose resolution is
    // within the scatter of its top. The resolutions of this case's ramps
    // scatter by 1.3 % to 2.1 % a point about the response (their
    // residuals on its data log), which the 8 V wide line reaches under
    // 5 V out, half the start's distance.
    constexpr double kResolutionScatter = 0.02;
    const std::string dataLog = lastLog(folder, "AutotuneDataLog_");
    const std::vector<RampRecord> records = rampRecords(dataLog);
    expectRampedRowsNearerTheirOptima(
        newValues(log), records, rowsBefore, responseListing(instrument.server()), "R4802A",
        {"Slicer"},
        {{"V2/PullerOffset-FAST", {RowRule::Kind::nearerOrWithin, 2 * 2.5}},
         {"VMirrormiddle-FAST", {RowRule::Kind::withinNoise, kResolutionScatter}}});

    // The slicer the tune leaves is the trade-off's choice on its last ramp
    // (the final pass's, its window as last moved on), replayed from the
    // data log's record with the tune's shipped parameters: of the steps
    // keeping the share of the top abundance and resolving better than
    // F = round(the minimum improvement) + 1 times the step of top
    // abundance, the best resolving; the step of top abundance when none
    // does. That choice resolves within the ramp's scatter of its best
    // point (three of the scatter a point, as for the mirror). And the
    // slicer handed out as the resolution optimum is the step of that ramp
    // whose logged resolution is its highest.
    {
        constexpr int32_t kSlicer = 60;
        const RampRecord* last = nullptr;
        for (const RampRecord& r : records)
            if (r.title == "Slicer")
                last = &r;
        ASSERT_NE(last, nullptr) << "no slicer ramp in the data log";
        ASSERT_EQ(last->type, "ResxHeight");
        double from = 0.0, to = 0.0;
        const std::string opening = "Ramping Setpoint[Slicer] from [";
        const size_t at = dataLog.rfind(opening);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(dataLog.c_str() + at + opening.size(), "%lf] to [%lf]", &from, &to),
                  2);
        const double by = to < from ? -last->step : last->step;
        const std::string params = readAll(folder + "TuneParams.xml");
        const auto param = [&](const std::string& name) -> double {
            std::smatch m;
            if (!std::regex_search(params, m, std::regex("<" + name + ">([^<]*)</" + name + ">"))) {
                ADD_FAILURE() << name << " not in the tune folder's parameters";
                return NAN;
            }
            return std::atof(m[1].str().c_str());
        };
        double fraction = param("Slicer_percentage") / 100.0;
        if (!(fraction > 0.0 && fraction <= 1.0))
            fraction = 1.0; // as the trade-off corrects it
        const double factor =
            std::nearbyint(param("MinimumRequiredResolutionImprovementAsPercent")) + 1.0;
        std::vector<double> xs, heights, resolutions;
        std::string table;
        for (size_t i = 0; i < last->rows.size(); ++i) {
            ASSERT_GE(last->rows[i].size(), 3u);
            xs.push_back(from + by * static_cast<double>(i));
            heights.push_back(last->rows[i][1]);
            resolutions.push_back(last->rows[i][2]);
            table += std::to_string(xs.back()) + ": " + std::to_string(heights.back()) + ", " +
                     std::to_string(resolutions.back()) + "\n";
        }
        SCOPED_TRACE(table);
        ASSERT_FALSE(xs.empty());
        size_t top = 0;
        for (size_t i = 1; i < xs.size(); ++i)
            if (heights[i] > heights[top])
                top = i;
        double chosen = xs[top], chosenResolution = resolutions[top];
        for (size_t i = 0; i < xs.size(); ++i)
            if (resolutions[i] > chosenResolution && heights[i] >= heights[top] * fraction &&
                resolutions[i] > factor * resolutions[top]) {
                chosen = xs[i];
                chosenResolution = resolutions[i];
            }
        EXPECT_NEAR(instrument.setpointValue(kSlicer), chosen, 1e-3)
            << "share " << fraction << ", factor " << factor;
        const double best = *std::max_element(resolutions.begin(), resolutions.end());
        EXPECT_GE(chosenResolution, best * (1.0 - 3.0 * kResolutionScatter)) << chosen;
        EXPECT_TRUE(answered);
        const auto step = std::find_if(
            xs.begin(), xs.end(), [&](double x) { return std::fabs(x - slicerAtBest) < 1e-3; });
        ASSERT_NE(step, xs.end()) << slicerAtBest;
        EXPECT_EQ(resolutions[static_cast<size_t>(step - xs.begin())], best) << slicerAtBest;
    }

    const PeakFigures after = figuresAt(largest);
    EXPECT_GT(after.resolution, before.resolution) << largest;
    EXPECT_GT(after.abundance, before.abundance) << largest;
    std::string detail;
    EXPECT_LE(worstCalibrantPpm(masses, &detail), kMostPpm) << detail;
    EXPECT_TRUE(AutotuneServer::waitUntilAllEnded(10000));
    EXPECT_TRUE(RampServer::waitUntilEnded(10000));
}

// The autotune as a user starts it (make autotune, with make run's server):
// the tunable emulated instrument on a model, a fresh driver folder (its
// settings file not there yet) and a fresh copy of config/tune, and tunebench
// with make autotune's command line, nothing else set:
//   QTOF_TUNE_TIME_SCALE=0.01 tunebench --host 127.0.0.1 --port P
//       --ini D/Instr/default/zida_config.ini --tune-folder T/ --mass-range 0 TYPE...
// Only the clocks differ from the user's: the firmware's and the driver's
// waits at kRoadWaitScale of real time (the server's --wait-scale, the
// driver's MARROWICK_WAIT_SCALE), so that a spectrum of the shipped 10,000
// transients takes what one of 2,000 did in the cases before.
constexpr double kRoadWaitScale = 0.04;

class UserRoad {
  public:
    // A fresh driver folder and tune folder on `server`.
    explicit UserRoad(const VelmondServer& server) : port_(server.atomPort()) {
        std::filesystem::copy(std::string(QTOF_CONFIG_DIR) + "/tune", tune_.path(),
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(driver_.path() / "Instr" / "default");
    }
    std::string tuneFolder() const { return tune_.path().string() + "/"; }
    std::string ini() const {
        return (driver_.path() / "Instr" / "default" / "zida_config.ini").string();
    }
    // One tunebench command; its exit status, what it printed in *output.
    int run(const std::vector<std::string>& command, std::string* output,
            double seconds = kTuneSeconds) {
        std::vector<std::string> args = {
            TUNEBENCH_PROGRAM,     "--host",       "127.0.0.1", "--port",
            std::to_string(port_), "--ini",        ini(),       "--tune-folder",
            tuneFolder(),          "--mass-range", "0"};
        args.insert(args.end(), command.begin(), command.end());
        const std::string log =
            (driver_.path() / ("tunebench" + std::to_string(++runs_) + ".log")).string();
        return runProgram(args, log, output, seconds);
    }

  private:
    int port_;
    TempFolder driver_;
    TempFolder tune_;
    int runs_ = 0;
    ScopedSetting timeScale_{"QTOF_TUNE_TIME_SCALE", "0.01"};
    ScopedSetting driverWaits_{"MARROWICK_WAIT_SCALE", std::to_string(kRoadWaitScale).c_str()};
    ScopedSetting source_{"LINKWELL_SOURCE_ADDRESS", nullptr};
};

// make run's tunable instrument as `model` (its flavour), its waits scaled.
bool startTunableServer(VelmondServer& server, const std::string& model) {
    ServerOptions options = healthyBoardOptions(server);
    std::replace(options.extraArgs.begin(), options.extraArgs.end(), std::string("healthy"),
                 std::string("tunable"));
    options.extraArgs.insert(options.extraArgs.end(), {"--instrument-flavour", model});
    options.waitScale = kRoadWaitScale;
    std::filesystem::create_directories(server.base() + "/instrument");
    std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt",
                               server.base() + "/instrument/tuneResponse.txt",
                               std::filesystem::copy_options::overwrite_existing);
    return server.start(options);
}

// tunebench's "before:" or "after:" figures of the largest calibrant.
std::optional<PeakFigures> printedFigures(const std::string& output, const std::string& when) {
    std::smatch m;
    if (!std::regex_search(output, m,
                           std::regex("\n" + when +
                                      ": largest calibrant m/z [0-9.]+: resolution "
                                      "([0-9]+), abundance ([0-9]+)")))
        return std::nullopt;
    return PeakFigures{std::stod(m[1]), std::stod(m[2])};
}

// The next command after a tune starts from it: the tune file it kept is
// the one the driver loads, so the instrument's rows are those the tune
// left; the calibration over the calibrants then puts each within 5 ppm.
void expectTheNextCommandStartsFromTheTune(UserRoad& road, VelmondServer& server,
                                           const std::string& tuneOutput,
                                           const std::string& rowsAfterTune) {
    EXPECT_NE(
        tuneOutput.find(
            "\ntune file: " +
            std::filesystem::path(road.tuneFolder() + "Autotune.tun").lexically_normal().string() +
            "\n"),
        std::string::npos)
        << tuneOutput;
    EXPECT_NE(readAll(road.ini()).find("TuneFile=Autotune.tun"), std::string::npos)
        << readAll(road.ini());
    std::string output;
    ASSERT_EQ(road.run({"calibrate"}, &output), 0) << output;
    std::smatch rms;
    ASSERT_TRUE(std::regex_search(output, rms, std::regex("\nrms: ([-+0-9.eE]+) ppm"))) << output;
    const std::regex residual("\ncalibrant ([0-9.]+) m/z: time [-0-9.e+]+ ns, residual "
                              "([-+0-9.eE]+) ppm");
    int calibrants = 0;
    for (std::sregex_iterator it(output.begin(), output.end(), residual), end; it != end; ++it) {
        ++calibrants;
        EXPECT_LE(std::fabs(std::stod((*it)[2])), kMostPpm) << (*it)[0];
    }
    EXPECT_GE(calibrants, 5) << output;
    const std::string rowsNow = responseListing(server);
    for (const char* row : {"VMirrormiddle-FAST", "Accfocus/VP1-FAST", "V2/PullerOffset-FAST",
                            "Lens1", "IonFocus", "word 233", "word 257", "word 265"}) {
        const std::optional<double> tuned = responseValue(rowsAfterTune, row);
        const std::optional<double> now = responseValue(rowsNow, row);
        ASSERT_TRUE(tuned && now) << row << "\n" << rowsNow;
        EXPECT_NEAR(*now, *tuned, 0.01) << row;
    }
}

// The standard tune a user starts on a fresh installation: done, the
// largest calibrant's height times resolution higher (on the board's own
// model the mirror lies beyond the standard tune's reach, so that it mostly
// gains height there) and the tune kept.
void expectTheUsersStandardTune(VelmondServer& server) {
    UserRoad road(server);
    std::string output;
    const int status = road.run({"autotune", "standard"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("\nfinal 0 AUTOTUNE_DONE"), std::string::npos) << output;
    const std::optional<PeakFigures> before = printedFigures(output, "before");
    const std::optional<PeakFigures> after = printedFigures(output, "after");
    ASSERT_TRUE(before && after) << output;
    EXPECT_GT(after->resolution * after->abundance, before->resolution * before->abundance)
        << output;
    expectTheNextCommandStartsFromTheTune(road, server, output, responseListing(server));
}

// An every-stage case: the model, its rows judged otherwise (by row), the
// rows not judged and the model's own checks of the tune folder and its
// autotune log.
struct EveryStageCase {
    std::string model;
    std::map<std::string, RowRule> rules;
    // Rows not judged at all: lens 2, which a ramp's abundance adjustment
    // raises from lens 1 - 1 V towards lens 1, away from its transmission
    // optimum by design, and what a model adds.
    std::set<std::string> unjudged = {"Lens2"};
    std::function<void(const std::string& folder, const std::string& log)> more;
    // What the autotune window knows of the model.
    StatusWindowInstrument window;
};

// The full autotune's pane as the operator watches it, fed the statuses the
// run printed: every box the pane shows on the model ends ticked (or grey,
// a step skipped), so that it lists no step the model's tune never runs.
void expectTheFullPaneTicksEveryBoxItShows(const StatusWindowInstrument& instrument,
                                           const std::string& output) {
    AutotuneStatusModel pane(instrument);
    pane.put_m_RequestedAutotuneMode(AUTOTUNE_TYPES::AUTO_FULL);
    pane.ShowAppropriateAutotuneStatusPane(true);
    const std::regex statusLine("\\nstatus (-?[0-9]+) ");
    for (auto m = std::sregex_iterator(output.begin(), output.end(), statusLine);
         m != std::sregex_iterator(); ++m)
        pane.UpdateGUIWithStatusOfAlgorithm(std::stoi((*m)[1].str()), "");
    for (const StatusBox& box : pane.boxes())
        if (box.pane == "FullAutotuneStatus" && box.visible) {
            EXPECT_TRUE(box.state == CheckState::Ticked || box.state == CheckState::Grey)
                << box.name << " \"" << box.caption << "\" is shown and never ticked";
        }
}

// On a fresh installation of the model, as the user runs them: the standard
// tune (above); then, on fresh folders again, AUTO_FULL from the shipped
// defaults with every stage on: each stage begun and ended, done; one
// data-log record a ramp, the mid mirror's last resolving better than its
// first; every optics row the tune ramps ending nearer its optima than at
// the shipped default (or as the case's rules say), as the console's
// tuneresponse lists it before (after a test tune that brings the fresh
// tune's values to the instrument) and after; a higher resolution and
// abundance at the largest calibrant; the tune kept and the next command
// starting from it.
void expectEveryStageFromTheShippedDefaults(const EveryStageCase& c) {
    VelmondServer server;
    ASSERT_TRUE(startTunableServer(server, c.model)) << server.log();
    expectTheUsersStandardTune(server);

    UserRoad road(server);
    const std::string folder = road.tuneFolder();
    std::string output;
    ASSERT_EQ(road.run({"autotune", "test"}, &output), 0) << output;
    // The test tune changes nothing: its figures before, on spectra made
    // under the fresh installation's settings (not on those the instrument
    // still made under the standard tune's), are its figures after.
    const std::optional<PeakFigures> testBefore = printedFigures(output, "before");
    const std::optional<PeakFigures> testAfter = printedFigures(output, "after");
    ASSERT_TRUE(testBefore && testAfter) << output;
    EXPECT_NEAR(testBefore->abundance, testAfter->abundance, 0.1 * testAfter->abundance) << output;
    EXPECT_NEAR(testBefore->resolution, testAfter->resolution, 0.05 * testAfter->resolution)
        << output;
    const std::string rowsBefore = responseListing(server);
    const int status = road.run({"autotune", "full"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("\nfinal 0 AUTOTUNE_DONE"), std::string::npos) << output;
    const auto reported = [&](int32_t code) {
        return output.find("\nstatus " + std::to_string(code) + " ") != std::string::npos;
    };
    const std::string log = autotuneLog(folder);
    // Every member of every group found in the spectra's metadata.
    EXPECT_EQ(log.find("not found in MetaDescription"), std::string::npos) << log;
    // First column, source optics, resolution, quadrupole AMU, detector
    // gain and last calibration, each begun and ended.
    for (const auto& [begun, ended] : std::vector<std::pair<int32_t, int32_t>>{
             {5, 6}, {55, 56}, {13, 18}, {47, 48}, {148, 149}, {61, 62}, {63, 64}})
        EXPECT_TRUE(reported(begun) && reported(ended)) << begun << "\n" << output;
    expectTheFullPaneTicksEveryBoxItShows(c.window, output);
    if (c.more)
        c.more(folder, log);
    // One tune, one pair of logs: the test tune before it writes no data log.
    size_t dataLogs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "Logfiles"))
        dataLogs += entry.path().filename().string().rfind("AutotuneDataLog_", 0) == 0;
    EXPECT_EQ(dataLogs, 1u);

    // One data-log record a ramp: every ramp that chose a value (its "New
    // ... value" line, in the same order) and every baseline ramp.
    const std::vector<RampRecord> records = rampRecords(lastLog(folder, "AutotuneDataLog_"));
    const std::vector<std::pair<std::string, double>> chosen = newValues(log);
    std::vector<std::string> recorded;
    std::vector<std::string> announced;
    for (const RampRecord& r : records)
        if (r.type != "Baseline")
            recorded.push_back(r.title);
    for (const auto& [name, value] : chosen)
        announced.push_back(name);
    EXPECT_EQ(recorded, announced);
    EXPECT_GT(records.size(), recorded.size()); // the baseline zeros
    // The mid mirror's last record resolves better than its first.
    std::vector<const RampRecord*> mirror;
    for (const RampRecord& r : records)
        if (r.title == "Vm1")
            mirror.push_back(&r);
    ASSERT_GE(mirror.size(), 2u);
    EXPECT_GT(mirror.back()->bestResolution(), mirror.front()->bestResolution());

    const std::string rowsAfter = responseListing(server);
    expectRampedRowsNearerTheirOptima(chosen, records, rowsBefore, rowsAfter, c.model, c.unjudged,
                                      c.rules);
    const std::optional<PeakFigures> before = printedFigures(output, "before");
    const std::optional<PeakFigures> after = printedFigures(output, "after");
    ASSERT_TRUE(before && after) << output;
    EXPECT_GT(after->resolution, before->resolution) << output;
    EXPECT_GT(after->abundance, before->abundance) << output;
    expectTheNextCommandStartsFromTheTune(road, server, output, rowsAfter);
}

// Every stage on the board's own model (160 cm tube, high-voltage slits and
// mid slit, compressor, microchannel plate): the resolution stage on its
// high-voltage slit road, whose slicer tune leaves the focus at the
// resolution maximum of its last ramp.
TEST(FullAutotuneFirmwareTest, EveryStageFromTheShippedDefaultsOnTheBoardsOwnModel) {
    EveryStageCase c;
    c.model = "R4807A";
    c.window.tube160 = true;
    c.window.r4807 = true;
    c.window.hvSlits = true;
    // The puller offset's default lies 4 V from its optimum, on the broad
    // top of its response, where the smoothed resolution's scatter leaves
    // the fine-tuning ramp anywhere within two of its 2.5 V steps: there it
    // only has to end that near.
    c.rules["V2/PullerOffset-FAST"] = {RowRule::Kind::nearerOrWithin, 2 * 2.5};
    // The bottom slit's response barely changes within its ramp's reach (its
    // optima are shallow), so noise picks its value, the start as likely as
    // any: it only has to stay within that reach (the ramp's window moved on
    // up to four times, under 4 V).
    c.rules["SlitLeft/Bottom"] = {RowRule::Kind::staysWithin, 4.0};
    // Lens 1 has the plain Q-TOF's line on this model too (its default 1.8 V
    // from the optimum, on a 3 V wide top): its ramp's window falls by about
    // a tenth from end to end, in steps that scatter by 3-5 % a point, so
    // noise picks its value within the window (a run kept the default 3.0
    // V, another moved it to 3.1): the same walk as on the plain Q-TOF.
    c.rules["Lens1"] = {RowRule::Kind::staysWithin, 4.0};
    // The mid mirror's default lies far outside the first column's range
    // (-1720 to -1620 V), so nearer than it says little: the mirror has to
    // end where its last ramp's choice is left to noise, within that ramp's
    // step of the points whose resolution is within the scatter of its top.
    // The mirror ramps' smoothed resolutions scatter by about 1.5 % a point
    // about the response (their residuals on this case's data log), which
    // the 8 V wide line reaches about 4 V out.
    c.rules["VMirrormiddle-FAST"] = {RowRule::Kind::withinNoise, 0.015};
    c.more = [&](const std::string&, const std::string& log) {
        // The high-voltage slit road runs the high-energy slicer tune, known
        // by its focus ramp from -1960 to -1940 V.
        EXPECT_NE(log.find("Ramping from Start[-1960], stepEnd[-1940], stepSize[5]"),
                  std::string::npos)
            << log;
    };
    expectEveryStageFromTheShippedDefaults(c);
}

// Every stage on the plain Q-TOF (a shorter tube, no high-voltage slits, no
// compressor, a photomultiplier): the first column's mid-mirror ramp over
// -1360 to -1405 V, which holds the mirror's optimum, the source optics
// with the TOF energy offset group, the octopole 2 and quadrupole DCs, the
// resolution stage with its slicer, and the photomultiplier's gain.
TEST(FullAutotuneFirmwareTest, EveryStageFromTheShippedDefaultsOnThePlainQTof) {
    EveryStageCase c;
    c.model = "R4802A";
    // The source optics' defaults of Lens 1 and of the octopole 2 and
    // quadrupole DCs lie on tops that fall by only 2-3 % across a ramp's
    // window (+-0.5 V: Lens 1 at 3 V, 1.8 V from its optimum on its 3 V
    // wide line; the DCs 0.5-0.6 V from theirs on their 1.5 V wide lines),
    // less than the ramps' abundances scatter (3-5 % a point on the data
    // logs of runs that moved Lens 1 from 3.0 to 3.3 V and the first
    // quadrupole DC from 34 to 36 V), so noise picks their values and may
    // move the window on, up to four times its 1 V, as the bottom slit's on
    // the board's model: they only have to stay within that walk. So do the
    // slits, whose shallow height lines (0.3 deep, 3 and 4 V wide) fall by
    // about 2 % between their defaults and their optima (a run moved the
    // bottom slit from 0 to -0.1 V, away from its optimum).
    for (const char* row :
         {"Lens1", "word 233", "word 257", "word 265", "SlitLeft/Top", "SlitLeft/Bottom"})
        c.rules[row] = {RowRule::Kind::staysWithin, 4.0};
    // The puller offset's fine-tuning ramp spans 10 V either side of its
    // coarse optimum, and on this model's 4 GHz peaks, a few samples wide,
    // the measured resolution barely follows its line there: a run's fine
    // ramp over 25-45 V read 0.94-1.00 of its top at every step, scattering
    // by 1.5-2 % a point, so noise picks any step (runs ended at 40 and
    // 42.5 V, 6 and 8.5 V from the optimum). It only has to end within that
    // half window of its optimum; the coarse ramps' ends (0 and 50 V, read
    // 8 % lower) stay out of reach.
    c.rules["V2/PullerOffset-FAST"] = {RowRule::Kind::nearerOrWithin, 10.0};
    // The slicer's line widens the peaks by 3 % at most over its whole
    // range, less than its ramps' scatter, so noise picks its value (a run
    // moved it from 0 to +5 V, away from its optimum): the resolution stage's
    // case judges it by its trade-off's choice instead.
    c.unjudged.insert("Slicer");
    expectEveryStageFromTheShippedDefaults(c);
}

} // namespace

} // namespace fullAutotuneFirmwareTest
