// Where the tunes bring the rows they ramp, over tune responses drawn at
// random: the real dispatcher and tuning object over the simulated
// instrument, the shipped tune response of each model (R4807A, R4802A) with
// every ramped row's lines moved to an optimum drawn for the draw, and a
// scripted ramp server that answers each ramp point from that response (the
// peaks' height and resolution at the point's settings, no spectrum
// rendered, no real time). In each draw every row is given one of two
// placements, at random:
//   (a) anywhere inside the window of its first ramp (and of every later
//       ramp whose window is fixed, not moved), its ramps' figures
//       scattered as the emulated board's are: it ends within one width of
//       its optimum (of the narrowest of its lines that this scatter lets a
//       ramp tell apart);
//   (b) when its first ramp moves its window, up to two such moves beyond
//       that window (and no farther than two of its broadest line, which
//       the window must see), else inside it; its ramps unscattered: the
//       moves reach it and it ends within its narrowest line's width.
// 20 draws a tune and model (QTOF_CONVERGENCE_DRAWS sets the count); a
// failing draw prints its seed, and QTOF_CONVERGENCE_SEED=N runs that draw
// alone (QTOF_CONVERGENCE_DATA_LOG=1 adds its data log to the failure). The
// rows, their first windows and whether those move come from a
// run on the shipped response and one with every row elsewhere; the
// calibrations and the detector gain stage are switched off (they tune no
// optics row), so that a draw costs little.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "autotuneTestSupport.h"
#include "instance/CDataInstance.h"
#include "parameterBlock.h"
#include "scriptedRamper.h"
#include "tuneResponse.h"

namespace convergenceTest {

namespace {

using namespace AUTOTUNE_TYPES;

// The ramps' scatter, a share of the figure a point: the emulated board's
// calibrant peaks at the tune's 10,000 transients (the end-to-end cases'
// ramps at 2,000 transients scatter by 3-5 % in height and 1.3-2.1 % in
// resolution, the square root of five times what these show).
constexpr double kHeightScatter = 0.02;
constexpr double kResolutionScatter = 0.01;
// After the ramp server's three-point smoothing.
const double kSmoothedScatter = kHeightScatter / std::sqrt(3.0);
constexpr double kResolvingPower = 20000.0;
// A peak's counts at full transmission: at the shipped defaults the
// calibrant then shows the tens of thousands of counts the emulated board
// gives at 10,000 transients.
constexpr double kFullResponseCounts = 3e6;
constexpr double kCountsPerTransient = 10000.0; // the baseline ramps' sum
constexpr int32_t kVLiner = 61;

struct Case {
    const char* model;
    int32_t type;
    const char* name;
};

// One row a tune ramps on its own, as the run on the shipped response saw it.
struct RowPlan {
    int32_t index = -1;
    std::string setpoint;
    std::string row; // the tune response's row
    // The row's value for a setpoint value x: for a row linked to the
    // liner, linkSign x |x| (its sign the liner's, so that the block's sign
    // does not count); for one that takes both signs, x for positive ions
    // and -x for negative ions (its optima follow the polarity); else x.
    bool linked = false;
    double linkSign = 1.0;
    double polaritySign = 1.0;
    double rowValue(double x) const { return linked ? linkSign * std::fabs(x) : polaritySign * x; }
    double low = 0.0, high = 0.0;                   // the first ramp's window
    double move = 0.0;                              // what one move of that window adds; 0: fixed
    double minimum = -INFINITY, maximum = INFINITY; // the setpoint's limits
    double width = INFINITY;                        // the narrowest height or width line
    double broadest = 0.0;                          // and the broadest
    double noisyWidth = INFINITY;                   // the narrowest one the scatter lets a ramp see
};

// A ramp of the autotune log: the setpoint, its window and step, and
// whether the tune decided on moving it.
struct LoggedRamp {
    std::string setpoint;
    double start = 0.0, end = 0.0, step = 0.0;
    bool moves = false;
};

std::vector<LoggedRamp> loggedRamps(const std::vector<std::string>& lines) {
    std::vector<LoggedRamp> ramps;
    const std::string named = "AUTOTUNE LOG: RAMP: Parameter Being Ramped:  ";
    for (const std::string& line : lines) {
        if (line.rfind(named, 0) == 0) {
            ramps.push_back({line.substr(named.size())});
        } else if (!ramps.empty() &&
                   line.rfind("AUTOTUNE LOG: RAMP: Ramping from Start[", 0) == 0) {
            std::sscanf(line.c_str(),
                        "AUTOTUNE LOG: RAMP: Ramping from Start[%lf], stepEnd[%lf], stepSize[%lf]",
                        &ramps.back().start, &ramps.back().end, &ramps.back().step);
        } else if (!ramps.empty() && line.rfind("AUTOTUNE LOG: RAMP: Deciding to extend", 0) == 0) {
            ramps.back().moves = true;
        }
    }
    return ramps;
}

std::vector<TuneResponseLine> shippedLines(const std::string& model) {
    std::ifstream in(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt");
    std::vector<std::string> problems;
    std::vector<TuneResponseLine> lines = linesForModel(parseTuneResponse(in, &problems), model);
    EXPECT_TRUE(problems.empty());
    return lines;
}

bool optics(TuneEffect e) {
    return e == TuneEffect::height || e == TuneEffect::width;
}

// Rows left to what they are made for, not to their optics: the quadrupole
// AMU (its cut-off and mass limit, no optimum), the preamplifier offset (the
// baseline), the detector supplies; and lens 2, which the per-ramp abundance
// adjustment moves towards lens 1, away from its transmission optimum by
// design.
const std::set<std::string> kNotOptics = {"ZIDAMassDac", "PreAmpOffset", "PMTVoltage",
                                          "MCPBack-FAST", "Lens2"};

class ConvergenceTest : public AutotuneTest, public ::testing::WithParamInterface<Case> {
  protected:
    ConvergenceTest() : AutotuneTest(options(GetParam().model)) {
        // The calibrations and the detector gain tune no optics row; the
        // ramps stay quiet.
        setPreference("SkipTOFCalibrationDuringAutotunes", "Yes");
        setPreference("SkipInitialAutotuneSDG", "Yes");
        setPreference("AutotuneUI_HideRampUI", "Yes");
        // Four of the shipped list's calibrants, in spectra that show them
        // and little else (the tune's few spectra outside its ramps render
        // every point).
        std::string list = "<?xml version=\"1.0\"?>\n<ZIDA_MassListConfiguration>\n"
                           "  <Configuration IonSource=\"ESI\" IonPolarity=\"Positive\">\n"
                           "    <MassList>\n";
        for (const char* mass : {"770.850880", "906.825727", "1042.800574", "1178.775421"})
            list += "      <mass Used=\"1\">" + std::string(mass) + "</mass>\n";
        write("MassLists/default_calibration_mass_list.xml",
              list + "    </MassList>\n  </Configuration>\n</ZIDA_MassListConfiguration>\n");
    }

    static SimulatedInstrumentOptions options(const std::string& model) {
        SimulatedInstrumentOptions o = calibrantInstrument();
        o.model = model;
        o.startNs = 39'000; // 770.85 m/z at 40.4 us, 1178.78 at 49.9
        o.endNs = 51'000;
        return o;
    }

    // One tune on a fresh driver (every setpoint at its default) answering
    // `lines`, each ramp point scattered by the shares given; the final
    // status and the setpoints' values at the end, by index.
    // `clean`: the setpoints whose own ramps are not scattered.
    std::optional<int32_t> tune(const std::vector<TuneResponseLine>& lines, uint32_t seed,
                                double heightScatter, double resolutionScatter,
                                const std::set<std::string>& clean = {}) {
        driver.reset();
        // The driver's block words of the model, as the firmware's report of
        // it sets them: the extended model's hexapoles where the plain one
        // has its octopole 2 and quadrupole DCs.
        globalEnumMSInstumentType = 1;
        globalNewGenerationFlag = std::string(GetParam().model) == "R4807A" ? 1 : 0;
        driver.emplace(options(GetParam().model), &time_.clock());
        // The ramps answer the response; the few spectra of the tune outside
        // them stay the instrument's calibrant spectrum.
        std::vector<std::string> problems;
        const TuneResponse response(lines, blockWordChannel, &problems);
        EXPECT_TRUE(problems.empty()) << problems.front();
        SimulatedInstrument& instrument = driver->instrument();
        const auto at = [&](const AcquisitionSettings& settings) {
            return instrument.responseFor(response, settings);
        };
        std::mt19937 random(seed);
        std::normal_distribution<double> normal;
        std::optional<ScriptedRampServer> server;
        const auto scattered = [&](double share) {
            const std::vector<std::string> ramped = server->rampedNow();
            if (ramped.size() == 1 && clean.count(ramped.front()))
                return 1.0;
            return 1.0 + share * normal(random);
        };
        ScriptedRampServer& ramper = server.emplace(
            *driver,
            [&](const AcquisitionSettings& settings, double mz) {
                const AcquisitionResponse r = at(settings);
                if (!r.ions)
                    return 0.0;
                const double massShare = r.massTransmission ? r.massTransmission(mz) : 1.0;
                return std::max(0.0, r.transmission * r.quadrupoleTransmission(mz) * massShare /
                                         r.widthFactor * scattered(heightScatter));
            },
            kFullResponseCounts);
        ramper.setResolution(
            [&](const AcquisitionSettings& settings) {
                return kResolvingPower / at(settings).widthFactor * scattered(resolutionScatter);
            },
            true);
        ramper.setBaseline([&](const AcquisitionSettings& settings) {
            return std::max(at(settings).baseline, 0.0) * kCountsPerTransient;
        });
        ramper.setSmoothing(true);
        for (const auto& [group, members] : groups())
            ramper.setGroup(group, members);
        for (const std::string& path : logs("Autotune"))
            std::filesystem::remove(path);
        sink = makeComObject<RecordingStatusSink>();
        ComPtr<_IAutotune> autotune = create();
        advise(autotune, sink);
        EXPECT_EQ(start(autotune, GetParam().type), S_OK);
        const bool ended = runUntilFinal(sink, false, std::chrono::seconds(120));
        autotune.reset();
        EXPECT_TRUE(allEnded());
        if (!ended || !sink->final())
            return std::nullopt;
        return sink->final()->code;
    }

    // The ramps of the tune's autotune log, to show a failing draw.
    std::string rampsOfTheLog() {
        std::string text;
        for (const std::string& path : logs("AutotuneLog_"))
            for (const std::string& l : lines(path))
                if (l.find("RAMP") != std::string::npos)
                    text += "    " + l + "\n";
        if (std::getenv("QTOF_CONVERGENCE_DATA_LOG"))
            for (const std::string& path : logs("AutotuneDataLog_"))
                for (const std::string& l : lines(path))
                    text += "    " + l + "\n";
        return text;
    }

    // The groups the tunes ramp, with the members the ramp server would give.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups() {
        return {{"TOF Energy Offset", setpointNames({101, 54, 58})},
                {"DC Quad Offset", setpointNames({56, 57})},
                {"Slits Offset", setpointNames({58, 59})},
                {"Compressor Offset", setpointNames({175, 177, 178})}};
    }

    // The rows the tune ramps on their own, from a run on the shipped lines.
    std::vector<RowPlan> plan(const std::vector<TuneResponseLine>& shipped) {
        const std::optional<int32_t> final = tune(shipped, 1, 0.0, 0.0);
        EXPECT_EQ(final, 0) << "the tune on the shipped response: "
                            << (sink->final() ? sink->final()->message : std::string());
        const std::vector<std::string> log = lines(logs("AutotuneLog_").at(0));
        std::vector<RowPlan> rows;
        std::set<std::string> seen;
        ComPtr<IQvlMSSetpoints> setpoints = driver->as<IQvlMSSetpoints>();
        const CParameterKeelboardTable* table = driver->instrument().ParameterTable();
        const std::vector<LoggedRamp> ramps = loggedRamps(log);
        for (const LoggedRamp& ramp : ramps) {
            if (!seen.insert(ramp.setpoint).second)
                continue;
            RowPlan p;
            p.setpoint = ramp.setpoint;
            p.index = driver->setpointIndex(ramp.setpoint.c_str());
            int32_t word = -1;
            if (p.index < 0 || FAILED(table->FromParameterIndexToKeelboardIndex(p.index, 0, &word)))
                continue;
            const double liner = driver->setpointValue(kVLiner);
            for (const TuneRowWord& r : tuneRowWords())
                if (r.word == word) {
                    p.row = r.row;
                    p.linked = r.linerLink != 0;
                    p.linkSign = (liner > 0.0 ? 1.0 : -1.0) * r.linerLink;
                    // The instrument makes the ions of the liner's polarity.
                    p.polaritySign = r.bipolar && liner > 0.0 ? -1.0 : 1.0;
                }
            // A row without a register of its own is named by its word.
            if (p.row.empty())
                p.row = "word " + std::to_string(word);
            if (kNotOptics.count(p.row))
                continue;
            // One optimum for the row's optics lines, or none to judge by.
            std::optional<double> optimum;
            bool one = true;
            for (const TuneResponseLine& l : shipped) {
                if (l.row != p.row || !optics(l.effect))
                    continue;
                if (optimum && *optimum != l.optimum)
                    one = false;
                optimum = l.optimum;
                p.width = std::min(p.width, l.width);
                p.broadest = std::max(p.broadest, l.width);
                // A ramp tells the line apart when a width off its optimum
                // changes the figure by three of the smoothed scatter.
                if (l.strength * (1.0 - std::exp(-0.5)) > 3.0 * kSmoothedScatter)
                    p.noisyWidth = std::min(p.noisyWidth, l.width);
            }
            if (!optimum || !one)
                continue;
            p.low = std::min(ramp.start, ramp.end);
            p.high = std::max(ramp.start, ramp.end);
            if (ramp.moves)
                p.move = (p.high - p.low) - 2.0 * std::fabs(ramp.step);
            double limit = 0.0;
            if (SUCCEEDED(setpoints->SetpointMin(p.index, &limit)))
                p.minimum = limit;
            if (SUCCEEDED(setpoints->SetpointMax(p.index, &limit)))
                p.maximum = limit;
            rows.push_back(p);
        }
        setpoints.reset(); // the driver goes with the next tune
        // A later ramp whose window neither moves nor follows the row keeps
        // it inside that window (the long tube's ion focus, ramped over 0 ..
        // -300 V for abundance and then over -30 .. 10 V by the slicer tune):
        // such windows are those that stay where they were when every row
        // starts elsewhere (a fifth into its first window), and the draws
        // stay inside them too.
        std::vector<double> elsewhere;
        for (const RowPlan& p : rows)
            elsewhere.push_back(p.low + 0.2 * (p.high - p.low));
        EXPECT_EQ(tune(moved(shipped, rows, elsewhere), 2, 0.0, 0.0), 0);
        const std::vector<LoggedRamp> probe = loggedRamps(lines(logs("AutotuneLog_").at(0)));
        for (RowPlan& p : rows) {
            const std::vector<LoggedRamp> a = rampsOf(ramps, p.setpoint);
            const std::vector<LoggedRamp> b = rampsOf(probe, p.setpoint);
            for (size_t k = 1; k < std::min(a.size(), b.size()); ++k) {
                if (a[k].moves || a[k].start != b[k].start || a[k].end != b[k].end)
                    continue;
                const double low = std::max(p.low, std::min(a[k].start, a[k].end));
                const double high = std::min(p.high, std::max(a[k].start, a[k].end));
                if (low < high) {
                    p.low = low;
                    p.high = high;
                }
            }
        }
        return rows;
    }

    static std::vector<LoggedRamp> rampsOf(const std::vector<LoggedRamp>& ramps,
                                           const std::string& setpoint) {
        std::vector<LoggedRamp> of;
        for (const LoggedRamp& r : ramps)
            if (r.setpoint == setpoint)
                of.push_back(r);
        return of;
    }

    // The shipped lines with each planned row's lines moved so that its
    // optimum lies at `optima` (setpoint units).
    static std::vector<TuneResponseLine> moved(std::vector<TuneResponseLine> lines,
                                               const std::vector<RowPlan>& rows,
                                               const std::vector<double>& optima) {
        for (size_t k = 0; k < rows.size(); ++k) {
            std::optional<double> from;
            for (const TuneResponseLine& l : lines)
                if (l.row == rows[k].row && optics(l.effect))
                    from = l.optimum;
            const double shift = rows[k].rowValue(optima[k]) - *from;
            for (TuneResponseLine& l : lines)
                if (l.row == rows[k].row)
                    l.optimum += shift;
        }
        return lines;
    }

    // Runs the draws: each row's placement and optimum drawn, one tune, each
    // row judged by its placement.
    void draws() {
        const std::vector<TuneResponseLine> lines = shippedLines(GetParam().model);
        const std::vector<RowPlan> rows = plan(lines);
        ASSERT_FALSE(rows.empty());
        for (const RowPlan& p : rows)
            std::printf("%s %s: %s (row %s) first window %g .. %g, moved by %g, width %g, "
                        "seen under the scatter %g\n",
                        GetParam().model, GetParam().name, p.setpoint.c_str(), p.row.c_str(), p.low,
                        p.high, p.move, p.width, p.noisyWidth);
        const char* only = std::getenv("QTOF_CONVERGENCE_SEED");
        const char* count = std::getenv("QTOF_CONVERGENCE_DRAWS");
        const int draws = count ? std::max(1, std::atoi(count)) : 20;
        const uint32_t first = only ? static_cast<uint32_t>(std::strtoul(only, nullptr, 10))
                                    : 1000u * static_cast<uint32_t>(GetParam().type) + 17u;
        int failed = 0;
        for (int k = 0; k < (only ? 1 : draws); ++k) {
            const uint32_t seed = first + static_cast<uint32_t>(k);
            std::mt19937 random(seed);
            std::vector<double> optima;
            std::vector<bool> beyond; // placement (b)
            std::set<std::string> clean;
            for (const RowPlan& p : rows) {
                beyond.push_back(std::bernoulli_distribution(0.5)(random));
                double x = 0.0;
                if (beyond.back() && p.move > 0.0) {
                    // Not farther than two of the row's broadest line either:
                    // beyond that even the broadest bell is flat across the
                    // window (a lens's 20 V line 160 V off changes its figure
                    // by a millionth), and no walk of a window follows what
                    // its ramp cannot see.
                    const double reach = std::min(2.0 * p.move, 2.0 * p.broadest);
                    const double d = std::uniform_real_distribution<double>(0.0, reach)(random);
                    x = std::bernoulli_distribution(0.5)(random) ? p.high + d : p.low - d;
                } else {
                    x = std::uniform_real_distribution<double>(p.low, p.high)(random);
                }
                optima.push_back(std::clamp(x, p.minimum, p.maximum));
                if (beyond.back())
                    clean.insert(p.setpoint);
            }
            const std::optional<int32_t> final =
                tune(moved(lines, rows, optima), seed, kHeightScatter, kResolutionScatter, clean);
            std::ostringstream report;
            bool ok = final == 0;
            for (size_t i = 0; i < rows.size(); ++i) {
                const RowPlan& p = rows[i];
                const double width = beyond[i] ? p.width : p.noisyWidth;
                const double end = driver->setpointValue(p.index);
                const bool judged = std::isfinite(width);
                const bool near = !judged || std::fabs(end - optima[i]) <= width;
                ok = ok && near;
                report << "  " << p.setpoint << (beyond[i] ? " (b)" : " (a)") << ": optimum "
                       << optima[i] << ", ends " << end;
                if (judged)
                    report << " (" << (end - optima[i]) / width << " widths of " << width << ")";
                else
                    report << " (not judged: the scatter hides its lines)";
                report << (near ? "" : "  <-- farther than a width") << "\n";
            }
            if (!ok) {
                ++failed;
                ADD_FAILURE() << GetParam().model << " " << GetParam().name << ": draw with seed "
                              << seed << " (QTOF_CONVERGENCE_SEED=" << seed << ") ended "
                              << (final ? std::to_string(*final) : std::string("without status"))
                              << "\n"
                              << report.str() << rampsOfTheLog();
            } else if (k < 3) {
                std::printf("%s %s, seed %u:\n%s", GetParam().model, GetParam().name, seed,
                            report.str().c_str());
            }
        }
        EXPECT_EQ(failed, 0);
    }
};

TEST_P(ConvergenceTest, EveryRowEndsWithinAWidthOfItsOptimum) {
    draws();
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// A suite a model, so that the draws of the two run as two entries.
INSTANTIATE_TEST_SUITE_P(R4807A, ConvergenceTest,
                         ::testing::Values(Case{"R4807A", AUTO_STANDARD, "StandardTune"},
                                           Case{"R4807A", AUTO_FULL, "FullAutotune"}),
                         caseName);
INSTANTIATE_TEST_SUITE_P(R4802A, ConvergenceTest,
                         ::testing::Values(Case{"R4802A", AUTO_STANDARD, "StandardTune"},
                                           Case{"R4802A", AUTO_FULL, "FullAutotune"}),
                         caseName);

} // namespace

} // namespace convergenceTest
