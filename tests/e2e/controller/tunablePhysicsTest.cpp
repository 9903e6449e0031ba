// The tunable emulated instrument end to end at READY, on what reaches it
// other than through a register. The ion polarity: the board takes it from
// the DSP set's pulser control (negative ions while the liner is above 0), so
// a set whose liner changes sign, and no other word of the set, turns the
// calibrant's cations into its anions at their own flight times; a row
// linked to the liner reaches the bus with the sign its link gives, while
// the containers carry what the client sent. The parameter block's words:
// a response line on a block word follows what the client sends there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "isotopes.h"
#include "parameterBlock.h"
#include "spectrumModel.h"
#include "support/consoleClient.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "tuneResponse.h"

namespace tunablePhysicsTest {

namespace {

using Words = std::vector<uint32_t>;

constexpr float kPoints = 100'000.0f; // 1 ns samples: every calibrant of the mass axis
constexpr float kTransients = 1'000.0f;
constexpr double kSpectrumSeconds = 10.0;
constexpr float kLiner = 6'500.0f; // in magnitude; negative for positive ions

// As the board's flavour (40) has them, unless another model is named.
std::vector<TuneResponseLine> shippedLines(const std::string& model = "R4807A") {
    std::ifstream in(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt");
    std::vector<std::string> problems;
    return linesForModel(parseTuneResponse(in, &problems), model);
}

// The first line of a row and effect of the shipped response (positive ions).
double shippedOptimum(const std::string& row, TuneEffect effect) {
    for (const TuneResponseLine& l : shippedLines())
        if (l.row == row && l.effect == effect)
            return l.optimum;
    ADD_FAILURE() << "no " << tuneEffectName(effect) << " line of " << row;
    return 0.0;
}

// A setting of one block word; the per-experiment arrays take it in every entry.
void setWord(Words& atom, int index, float value) {
    const bool array = index >= e_ion_polarity && index < e_max_cntl_props;
    for (int e = 0; e < (array ? kBlockArrayEntries : 1); ++e)
        setBlockFloat(atom.data() + kParmSetpointWord, index + e, value);
}

float setpointOf(const Words& c, int index) {
    return blockFloat(c.data() + kSetpointBlockWord, index);
}

// The most abundant peak of each ion: its flight time in samples, for the
// ions whose envelope lies inside the container.
std::vector<double> topSamples(const std::vector<CalibrantIon>& ions) {
    const SpectrumModel model{SpectrumConfig{}};
    std::vector<double> samples;
    for (const CalibrantIon& ion : ions) {
        std::string error;
        const auto envelope = isotopeEnvelope(ion.formula, ion.charge, &error);
        const auto top = std::max_element(envelope.begin(), envelope.end(), [](auto& a, auto& b) {
            return a.abundance < b.abundance;
        });
        const double sample = model.config().calibration.flightTimeNs(top->mz);
        if (sample + 40 < kPoints)
            samples.push_back(sample);
    }
    return samples;
}

double medianPoint(const Words& c) {
    std::vector<uint32_t> points(c.begin() + kContainerHeadWords, c.end());
    std::nth_element(points.begin(), points.begin() + points.size() / 2, points.end());
    return points[points.size() / 2];
}

// The centroid of the points within 4 samples of `sample` above the
// container's median, and the height of the highest of them: a peak centred
// there has its centroid there, a displaced one pulls it aside.
std::pair<double, double> peakAt(const Words& c, double sample) {
    const uint32_t* points = c.data() + kContainerHeadWords;
    const double median = medianPoint(c);
    double sum = 0, moment = 0, top = 0;
    for (long i = std::lround(sample) - 4; i <= std::lround(sample) + 4; ++i) {
        const double y = std::max(points[i] - median, 0.0);
        sum += y;
        moment += y * static_cast<double>(i);
        top = std::max(top, y);
    }
    return {sum > 0 ? moment / sum : 0.0, top};
}

// Each ion's peak within one sample of its flight time, and nothing where
// the other polarity's ions would be.
void expectIonsAt(const Words& c, const std::vector<double>& ions,
                  const std::vector<double>& others, const char* what) {
    double tallest = 0;
    for (const double sample : ions)
        tallest = std::max(tallest, peakAt(c, sample).second);
    EXPECT_GT(tallest, 1.0 * kTransients) << what; // the calibrant shows
    for (const double sample : ions) {
        const auto [centre, height] = peakAt(c, sample);
        if (height > 0.2 * tallest) { // the weak ones' centroids are noise
            EXPECT_NEAR(centre, sample, 1.0) << what << " at sample " << sample;
        }
    }
    for (const double sample : others)
        EXPECT_LT(peakAt(c, sample).second, 0.1 * tallest) << what << " at sample " << sample;
}

} // namespace

class TunablePhysics : public ::testing::Test {
  protected:
    void SetUp() override {
        ServerOptions options = healthyBoardOptions(server);
        std::replace(options.extraArgs.begin(), options.extraArgs.end(), std::string("healthy"),
                     std::string("tunable"));
        // The shipped response, where make run installs it.
        std::filesystem::create_directories(server.base() + "/instrument");
        std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt",
                                   server.base() + "/instrument/tuneResponse.txt");
        ASSERT_TRUE(server.start(options)) << server.log();
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(client.receiveType(eProtocolVersion).empty());
        const Words ready = reachReady(server, client);
        ASSERT_FALSE(ready.empty()) << server.log();
        method = methodInForce(ready);
        setWord(method, e_numberOfPoints, kPoints);
        setWord(method, e_numberOfTransients, kTransients);
        setWord(method, e_esCap, 4500.0f);
        setWord(method, e_fragment, 175.0f);
        setWord(method, e_octpeak, 750.0f);
        setWord(method, e_vPMT, 850.0f);
        setWord(method, e_apciExtra3, 905.0f); // the MCP near its target
        setWord(method, e_analyzer, 150.0f);   // the quadrupole's AMU setting
        // Lens 2 RF on, best at m/z 1000, at its best phase (the scan-segment
        // entries of their arrays only: the experiment entries are other rows').
        for (int ss = 0; ss < 4; ++ss) {
            setBlockFloat(method.data() + kParmSetpointWord, 321 + ss, 120.0f);
            setBlockFloat(method.data() + kParmSetpointWord, 329 + ss, 1.0f);
            setBlockFloat(method.data() + kParmSetpointWord, 337 + ss, 126.0f);
        }
        for (const TuneResponseLine& l : shippedLines()) // the block words the response reads
            if (l.row.rfind("word ", 0) == 0 && l.effect == TuneEffect::height)
                setWord(method, std::stoi(l.row.substr(5)), static_cast<float>(l.optimum));
        setWord(method, e_preampOffset, 0.0f); // the baseline a little above the digitizer's zero
    }
    void TearDown() override {
        const std::string log = server.log();
        EXPECT_EQ(log.find("runtime error"), std::string::npos);
    }

    // The polarity's liner and the resolution rows at the polarity's optima:
    // the calibrant at its flight times. s is +1 for positive ions.
    void setPolarity(double s) {
        setWord(method, e_esChamber, static_cast<float>(-s * kLiner));
        // The tune sends the mirror with the sign opposite to the bus's.
        setWord(method, e_esExtra2, static_cast<float>(-s * mirror));
        setWord(method, e_apciChamber, static_cast<float>(s * focus));
        setWord(method, e_apciExtra2, static_cast<float>(s * pullerOffset));
    }

    // Sends the method; the container acquired with it, `settle` containers
    // after the first that shows its liner.
    Words send(int settle) {
        if (!client.send(method))
            return {};
        const float liner = blockFloat(method.data() + kParmSetpointWord, e_esChamber);
        Words c = client.receiveWhere(
            [liner](const Words& a) {
                return a[CAtom::ulType] == eDataContainer &&
                       a.size() == kContainerHeadWords + static_cast<size_t>(kPoints) &&
                       setpointOf(a, e_esChamber) == liner;
            },
            kSpectrumSeconds);
        for (int i = 0; i < settle && !c.empty(); ++i)
            c = client.receiveType(eDataContainer, kSpectrumSeconds);
        return c;
    }

    // Sends the method; the second container that shows `value` in word `index`.
    Words sendShowing(int index, float value) {
        if (!client.send(method))
            return {};
        Words c = client.receiveWhere(
            [index, value](const Words& a) {
                return a[CAtom::ulType] == eDataContainer &&
                       a.size() == kContainerHeadWords + static_cast<size_t>(kPoints) &&
                       setpointOf(a, index) == value;
            },
            kSpectrumSeconds);
        return c.empty() ? c : client.receiveType(eDataContainer, kSpectrumSeconds);
    }

    std::string tuneResponseListing() {
        ConsoleClient console;
        EXPECT_TRUE(console.connectTo(server.consolePort()));
        EXPECT_TRUE(console.expect("->")) << console.transcript();
        EXPECT_TRUE(console.sendLine("tuneresponse"));
        const std::string listing = console.readThrough("PreAmpOffset");
        EXPECT_FALSE(listing.empty()) << console.transcript();
        return listing;
    }

    const double mirror = shippedOptimum("VMirrormiddle-FAST", TuneEffect::width);
    const double focus = shippedOptimum("Accfocus/VP1-FAST", TuneEffect::width);
    const double pullerOffset = shippedOptimum("V2/PullerOffset-FAST", TuneEffect::width);
    VelmondServer server;
    AtomClient client;
    Words method;
};

TEST_F(TunablePhysics, TheLinersSignAloneTurnsTheCationsIntoAnionsAtTheirFlightTimes) {
    const std::vector<double> cations = topSamples(defaultCalibrants());
    const std::vector<double> anions = topSamples(defaultNegativeCalibrants());
    ASSERT_GE(cations.size(), 10u);
    ASSERT_GE(anions.size(), 10u);

    setPolarity(1.0);
    const Words positive = send(2);
    ASSERT_FALSE(positive.empty()) << server.log();
    expectIonsAt(positive, cations, anions, "positive ions");
    // The mirror was sent against its link: the bus holds it with the
    // liner's opposite sign, the container what was sent.
    EXPECT_EQ(setpointOf(positive, e_esExtra2), static_cast<float>(-mirror));
    const std::string listing = tuneResponseListing();
    EXPECT_NE(listing.find("positive ions"), std::string::npos) << listing;
    const size_t row = listing.find("VMirrormiddle-FAST");
    ASSERT_NE(row, std::string::npos) << listing;
    const std::string line = listing.substr(row, listing.find('\n', row) - row);
    char onBus[32];
    std::snprintf(onBus, sizeof onBus, " %.3f ", mirror);
    EXPECT_NE(line.find(onBus), std::string::npos) << line;

    // The liner alone changes sign: the links turn the linked rows over, the
    // puller offset (a row of both signs, not linked) is the only other word.
    setWord(method, e_esChamber, kLiner);
    setWord(method, e_apciExtra2, static_cast<float>(-pullerOffset));
    const Words negative = send(2);
    ASSERT_FALSE(negative.empty()) << server.log();
    expectIonsAt(negative, anions, cations, "negative ions");
    EXPECT_NE(tuneResponseListing().find("negative ions"), std::string::npos);
}

// Word 233 (the octopole 2 DC) has no register of its own that keeps its
// value: the board reads it from the block its set was made from.
TEST_F(TunablePhysics, ABlockWordWrittenAfterReadyMovesTheCalibrantHeights) {
    const std::vector<double> cations = topSamples(defaultCalibrants());
    setPolarity(1.0);
    const double optimum = shippedOptimum("word 233", TuneEffect::height);
    const auto heights = [&](float value) {
        setWord(method, 233, value);
        // A container that shows the word: its acquisition started after it.
        const Words c = sendShowing(233, value);
        double sum = 0;
        for (const double sample : cations)
            sum += c.empty() ? 0.0 : peakAt(c, sample).second;
        return sum;
    };
    const double best = heights(static_cast<float>(optimum));
    const double off = heights(static_cast<float>(optimum + 3.0));
    ASSERT_GT(best, 2.0 * kTransients) << server.log();
    EXPECT_LT(off, 0.8 * best);
    EXPECT_GT(off, 0.4 * best);
    const std::string listing = tuneResponseListing();
    const size_t row = listing.find("word 233");
    ASSERT_NE(row, std::string::npos) << listing;
    char value[32];
    std::snprintf(value, sizeof value, " %.3f ", optimum + 3.0);
    EXPECT_NE(listing.substr(row, listing.find('\n', row) - row).find(value), std::string::npos)
        << listing;
}

// The console's forceflavor changes the model the instrument answers as:
// from the next acquisition on, the board takes that model's lines (the
// plain Q-TOF's octopole 2 DC optimum in place of the extended model's
// hexapole, the photomultiplier's gain in place of the plate's).
TEST_F(TunablePhysics, ForcedFlavourSwitchesTheResponseToThatModelsLines) {
    const std::vector<double> cations = topSamples(defaultCalibrants());
    setPolarity(1.0);
    const auto optimumOfRow = [](const std::string& listing, const std::string& row) {
        const size_t at = listing.find("\t" + row + " ");
        double value = 0.0;
        double optimum = std::nan("");
        if (at != std::string::npos)
            std::sscanf(listing.c_str() + at + row.size() + 2, "%lf %lf", &value, &optimum);
        return optimum;
    };
    const auto heights = [&](float value) {
        setWord(method, 233, value);
        const Words c = sendShowing(233, value);
        double sum = 0;
        for (const double sample : cations)
            sum += c.empty() ? 0.0 : peakAt(c, sample).second;
        return sum;
    };
    const double extended = 0.6; // the R4807A section's Hex2DC
    const double plain = 36.6;   // the general lines' octopole 2 DC
    ASSERT_GT(heights(static_cast<float>(extended)), 0.0) << server.log();
    std::string listing = tuneResponseListing();
    EXPECT_NEAR(optimumOfRow(listing, "word 233"), extended, 1e-3) << listing;
    EXPECT_NE(listing.find("counts per ion"), std::string::npos) << listing;

    {
        ConsoleClient console;
        ASSERT_TRUE(console.connectTo(server.consolePort()));
        ASSERT_TRUE(console.expect("->")) << console.transcript();
        ASSERT_TRUE(console.sendLine("forceflavor 1 23"));
        ASSERT_TRUE(console.expect("->")) << console.transcript();
        EXPECT_NE(console.transcript().find("lines of model R4802A."), std::string::npos)
            << console.transcript();
    }
    // The plain model's mid mirror at its own optimum (the 160 cm tube's
    // lies far from it), so that the calibrant keeps its flight times and
    // widths and word 233 alone differs.
    for (const TuneResponseLine& l : shippedLines("R4802A"))
        if (l.row == "VMirrormiddle-FAST" && l.effect == TuneEffect::width)
            setWord(method, e_esExtra2, static_cast<float>(-l.optimum));
    const double atPlain = heights(static_cast<float>(plain));
    const double atExtended = heights(static_cast<float>(extended));
    EXPECT_LT(atExtended, 0.8 * atPlain) << server.log();
    listing = tuneResponseListing();
    EXPECT_NEAR(optimumOfRow(listing, "word 233"), plain, 1e-3) << listing;
    const size_t pmt = listing.find("\tPMTVoltage ");
    ASSERT_NE(pmt, std::string::npos) << listing;
    EXPECT_NE(listing.substr(pmt, listing.find('\n', pmt) - pmt).find("counts per ion"),
              std::string::npos)
        << listing;
}

// Lens 2 RF through the firmware, its voltage ramped with the lens on at
// its best phase: each mass's height is best within one step of its own
// optimum, the line's voltage per m/z 1000 times m/z / 1000.
TEST_F(TunablePhysics, ALens2RFRampFindsEachMassesOwnOptimum) {
    setPolarity(1.0);
    double perThousand = 0.0;
    for (const TuneResponseLine& l : shippedLines())
        if (l.effect == TuneEffect::massRf)
            perThousand = l.optimum;
    ASSERT_GT(perThousand, 0.0);
    // The most abundant isotope of the calibrant ions nearest these masses.
    struct Ion {
        double mz = 0.0;
        double sample = 0.0;
    };
    std::vector<Ion> ions;
    const SpectrumModel model{SpectrumConfig{}};
    for (const double wanted : {500.0, 1000.0, 1500.0}) {
        Ion best;
        for (const CalibrantIon& ion : defaultCalibrants()) {
            std::string error;
            const auto envelope = isotopeEnvelope(ion.formula, ion.charge, &error);
            const auto top =
                std::max_element(envelope.begin(), envelope.end(),
                                 [](auto& a, auto& b) { return a.abundance < b.abundance; });
            if (std::fabs(top->mz - wanted) < std::fabs(best.mz - wanted))
                best = {top->mz, model.config().calibration.flightTimeNs(top->mz)};
        }
        ions.push_back(best);
    }
    constexpr float kStep = 20.0f;
    std::vector<std::vector<double>> areas(ions.size());
    std::vector<float> volts;
    for (float v = 0.0f; v <= 240.0f; v += kStep) {
        for (int ss = 0; ss < 4; ++ss) // the scan-segment entries of the RF row only
            setBlockFloat(method.data() + kParmSetpointWord, 321 + ss, v);
        const Words c = sendShowing(321, v);
        ASSERT_FALSE(c.empty()) << "at " << v << " V\n" << server.log();
        const double median = medianPoint(c);
        for (size_t i = 0; i < ions.size(); ++i) {
            double area = 0.0;
            for (long k = std::lround(ions[i].sample) - 4; k <= std::lround(ions[i].sample) + 4;
                 ++k)
                area += std::max(c[kContainerHeadWords + k] - median, 0.0);
            areas[i].push_back(area);
        }
        volts.push_back(v);
    }
    for (size_t i = 0; i < ions.size(); ++i) {
        const size_t best = std::max_element(areas[i].begin(), areas[i].end()) - areas[i].begin();
        EXPECT_NEAR(volts[best], perThousand * ions[i].mz / 1000.0, kStep) << "m/z " << ions[i].mz;
        EXPECT_LT(std::min(areas[i].front(), areas[i].back()), 0.8 * areas[i][best])
            << "m/z " << ions[i].mz;
    }
}

} // namespace tunablePhysicsTest
