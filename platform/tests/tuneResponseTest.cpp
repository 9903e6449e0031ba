// The tunable instrument's response: the file's lines and its faults, each
// effect as the bus words and the DSP set drive it, the polarity, the lens
// DACs' records, the spectrum it shapes, the board's timing of a change and
// the service report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

#include "boardProgram.h"
#include "busMap.h"
#include "instrumentPresets.h"
#include "support/boardAtoms.h"
#include "tuneResponse.h"

namespace {

// Channels of a small instrument: a lens at 1500 (81.92 words per volt about
// 8192), the same lens form on the lens DAC 1044, a high voltage at 1341 (4
// words per volt), a detector at 1063 (5 words per volt), the quadrupole mass
// at 1035 (20 words per m/z) and the preamplifier offsets of the DSP set,
// mirrored about 31,000.
constexpr uint32_t kLens = 1500;
constexpr uint32_t kLensDac = 1044;
constexpr uint32_t kMirror = 1341;
constexpr uint32_t kDetector = 1063;
constexpr uint32_t kQuadMass = 1035;

uint32_t lensWord(double volts) {
    return static_cast<uint32_t>(static_cast<int32_t>(std::trunc(volts * 81.92 + 8192.0)));
}

bool lookup(const std::string& row, TuneChannel* c) {
    auto bus = [c](uint32_t address, double perUnit, double zero, bool bipolar) {
        c->source = TuneSource::bus;
        c->address = address;
        c->bipolar = bipolar;
        c->value = [perUnit, zero](uint32_t w) {
            return (static_cast<int32_t>(w) - zero) / perUnit;
        };
    };
    if (row == "Lens")
        bus(kLens, 81.92, 8192.0, true);
    else if (row == "Lens1")
        bus(kLensDac, 81.92, 8192.0, true);
    else if (row == "Mirror")
        bus(kMirror, 4.0, 0.0, true);
    else if (row == "Detector")
        bus(kDetector, 5.0, 0.0, false);
    else if (row == "QuadMass")
        bus(kQuadMass, 20.0, 0.0, false);
    else if (row == "MassOffset" || row == "MassGain" || row == "AmuOffset" || row == "AmuGain")
        bus(row == "MassOffset"  ? 1031
            : row == "MassGain"  ? 1032
            : row == "AmuOffset" ? 1033
                                 : 1034,
            1.0, 0.0, false); // DAC counts
    else if (row == "PreAmpOffset") {
        c->source = TuneSource::preampOffset;
        c->value = [](uint32_t w) { return 62'000.0 - w; };
    } else
        return false;
    return true;
}

std::shared_ptr<TuneResponse> responseOf(const std::string& text,
                                         std::vector<std::string>* problems = nullptr) {
    std::vector<std::string> local;
    std::istringstream in(text);
    auto r = std::make_shared<TuneResponse>(parseTuneResponse(in, problems ? problems : &local),
                                            lookup, problems ? problems : &local);
    if (!problems) {
        EXPECT_TRUE(local.empty()) << local.front();
    }
    return r;
}

TEST(TuneResponseFile, ReadsItsLinesAndSkipsCommentsAndBlankLines) {
    std::istringstream in("# row, effect, optimum, width, strength\r\n"
                          "\n"
                          "  Lens , height, -5, 8, 0.6   # lens 1\r\n"
                          "Mirror,width,1510.5,6,0.15\n"
                          "PreAmpOffset, lowgainbaseline, 39500, 1000, 20\n");
    std::vector<std::string> problems;
    const auto lines = parseTuneResponse(in, &problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].row, "Lens");
    EXPECT_EQ(lines[0].effect, TuneEffect::height);
    EXPECT_EQ(lines[0].optimum, -5.0);
    EXPECT_EQ(lines[0].width, 8.0);
    EXPECT_EQ(lines[0].strength, 0.6);
    EXPECT_EQ(lines[0].lineNumber, 3);
    EXPECT_EQ(lines[1].optimum, 1510.5);
    EXPECT_EQ(lines[2].effect, TuneEffect::lowGainBaseline);
    EXPECT_EQ(lines[2].lineNumber, 5);
}

TEST(TuneResponseFile, ReportsEveryMalformedLineByItsNumberAndKeepsTheRest) {
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"Lens, height, -5, 8", "4 fields"},
        {"Lens, height, -5, 8, 0.5, 1", "6 fields"},
        {", height, -5, 8, 0.5", "no row name"},
        {"Lens, brightness, -5, 8, 0.5", "unknown effect \"brightness\""},
        {"Lens, height, five, 8, 0.5", "must be numbers"},
        {"Lens, height, -5, 8, 0.5x", "must be numbers"},
        {"Lens, height, -5, nan, 0.5", "must be numbers"},
        {"Lens, height, -5, 1e999, 0.5", "must be numbers"},
        {"Lens, height, -5, 0, 0.5", "width must be above 0"},
        {"Lens, height, -5, 8, 1.5", "strength must lie in 0..1"},
        {"Lens, slit, 0, 8, 1", "below 1"},
        {"Lens, timescale, 0, 8, 0.7", "-0.5..0.5"},
        {"Detector, gain, 450, 100, 0", "strength must be above 0"},
        {"Nowhere, height, 1, 1, 0.5", "does not receive row \"Nowhere\""},
    };
    std::string text = "Lens, height, -5, 8, 0.5\n";
    for (const auto& c : cases)
        text += std::string(c.line) + "\n";
    text += "Mirror, width, 1510, 6, 0.15\n";
    std::vector<std::string> problems;
    const auto response = responseOf(text, &problems);
    ASSERT_EQ(problems.size(), std::size(cases));
    for (size_t i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(problems[i].rfind("line " + std::to_string(i + 2) + ": ", 0), 0u) << problems[i];
        EXPECT_NE(problems[i].find(cases[i].why), std::string::npos) << problems[i];
    }
    EXPECT_EQ(response->lines(), 2u);
}

TEST(TuneResponseFile, AMissingFileGivesNoResponseAndOneProblem) {
    std::vector<std::string> problems;
    EXPECT_EQ(TuneResponse::load("/nonexistent/tuneResponse.txt", lookup, &problems), nullptr);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "cannot open /nonexistent/tuneResponse.txt");
}

class TuneResponseEvaluation : public testing::Test {
  protected:
    void SetUp() override {
        bus.poke(bus::kInletControl1, bus::kInletSprayOn);
        bus.poke(bus::kAnalyzerControl1, bus::kAnalyzerMsMode);
        set.pulserControl = kPulserControlPositiveIons;
    }
    AcquisitionResponse at(const TuneResponse& r, uint32_t address, uint32_t word) {
        bus.poke(address, word);
        return r.evaluate(bus, set, 1);
    }
    BusRegisterMemory bus;
    SdspparmSet set{};
};

TEST_F(TuneResponseEvaluation, HeightIsABellWhoseTopIsTheOptimum) {
    const auto r = responseOf("Lens, height, -5, 8, 0.6\n");
    EXPECT_NEAR(at(*r, kLens, lensWord(-5.0)).transmission, 1.0, 1e-4);
    EXPECT_NEAR(at(*r, kLens, lensWord(3.0)).transmission, 0.4 + 0.6 * std::exp(-0.5), 1e-3);
    EXPECT_NEAR(at(*r, kLens, lensWord(-13.0)).transmission, 0.4 + 0.6 * std::exp(-0.5), 1e-3);
    double best = -100, top = 0;
    for (double v = -20; v <= 10; v += 0.5) {
        const double t = at(*r, kLens, lensWord(v)).transmission;
        if (t > top) {
            top = t;
            best = v;
        }
    }
    EXPECT_EQ(best, -5.0);
    EXPECT_DOUBLE_EQ(at(*r, kLens, lensWord(-5.0)).widthFactor, 1.0);
}

TEST_F(TuneResponseEvaluation, OptimaOfRowsOfBothSignsFollowThePolarity) {
    const auto r = responseOf("Lens, height, -5, 8, 0.6\nDetector, height, 800, 100, 0.5\n");
    set.pulserControl = kPulserControlNegativeIons;
    bus.poke(kDetector, 800 * 5);
    EXPECT_NEAR(at(*r, kLens, lensWord(5.0)).transmission, 1.0, 1e-4);
    EXPECT_LT(at(*r, kLens, lensWord(-5.0)).transmission, 0.7);
    set.pulserControl = kPulserControlPositiveIons;
    EXPECT_NEAR(at(*r, kLens, lensWord(-5.0)).transmission, 1.0, 1e-4);
}

TEST_F(TuneResponseEvaluation, WidthIsSharpestAtTheOptimumAndSlitsTradeHeightForIt) {
    const auto r = responseOf("Mirror, width, 1510, 6, 0.15\n");
    EXPECT_DOUBLE_EQ(at(*r, kMirror, 1510 * 4).widthFactor, 1.0);
    EXPECT_NEAR(at(*r, kMirror, 1516 * 4).widthFactor, 1.0 + 0.15 * (1 - std::exp(-0.5)), 1e-9);
    EXPECT_NEAR(at(*r, kMirror, 0).widthFactor, 1.15, 1e-9);
    EXPECT_DOUBLE_EQ(at(*r, kMirror, 0).transmission, 1.0);

    const auto slit = responseOf("Lens, slit, 2, 10, 0.3\n");
    const AcquisitionResponse open = at(*slit, kLens, lensWord(1.0));
    EXPECT_DOUBLE_EQ(open.widthFactor, 1.0);
    EXPECT_DOUBLE_EQ(open.transmission, 1.0);
    double lastWidth = 1.0, lastHeight = 1.0;
    for (double v : {-8.0, -22.0, 32.0}) { // either sign closes it further
        const AcquisitionResponse narrower = at(*slit, kLens, lensWord(v));
        EXPECT_LT(narrower.widthFactor, lastWidth) << v;
        EXPECT_LT(narrower.transmission, lastHeight) << v;
        EXPECT_GT(narrower.widthFactor, 0.7) << v;
        lastWidth = narrower.widthFactor;
        lastHeight = narrower.transmission;
    }
}

TEST_F(TuneResponseEvaluation, EdgesOfTheNarrowestWidthStayNumbersFarFromTheirOptimum) {
    // A width so narrow that the distance over it overflows: a fall of
    // strength 0 is no fall, one of any strength is a closed lens, and a
    // rise or slit far from its edge stays what it is there.
    const struct {
        const char* line;
        double transmission;
    } cases[] = {
        {"Mirror, fall, 2, 1e-300, 0\n", 1.0},
        {"Mirror, fall, 2, 1e-300, 0.5\n", 0.0},
        {"Mirror, rise, 2, 1e-300, 0.5\n", 1.0},
        {"Mirror, slit, 2, 1e-300, 0.5\n", 0.0},
    };
    for (const auto& c : cases) {
        const auto r = responseOf(c.line);
        const AcquisitionResponse a = at(*r, kMirror, 1510 * 4);
        EXPECT_DOUBLE_EQ(a.transmission, c.transmission) << c.line;
        EXPECT_GT(a.widthFactor, 0.0) << c.line;
    }
}

TEST_F(TuneResponseEvaluation, FlightTimeScaleMovesWithTheVoltageAndIsOneAtTheOptimum) {
    const auto r = responseOf("Mirror, timescale, 1510, 20, 4e-4\n");
    EXPECT_DOUBLE_EQ(at(*r, kMirror, 1510 * 4).timeScale, 1.0);
    const double up = at(*r, kMirror, 1512 * 4).timeScale;
    const double down = at(*r, kMirror, 1508 * 4).timeScale;
    EXPECT_GT(up, 1.0);
    EXPECT_NEAR(up - 1.0, 1.0 - down, 1e-12);
    EXPECT_NEAR(up - 1.0, 4e-4 * std::tanh(0.1), 1e-12);
    EXPECT_NEAR(at(*r, kMirror, 0).timeScale, 1.0 - 4e-4, 1e-9); // bounded far away
}

TEST_F(TuneResponseEvaluation, DetectorGainFollowsItsVoltageAndStopsAtItsOffValue) {
    const auto r = responseOf("Detector, gain, 450, 100, 3\nDetector, off, 100, 1, 0\n");
    for (double v : {700.0, 850.0, 1000.0}) {
        const AcquisitionResponse a = at(*r, kDetector, static_cast<uint32_t>(v * 5));
        EXPECT_NEAR(a.countsPerIon, 3 * std::log1p(std::exp((v - 450) / 100)), 1e-9) << v;
        EXPECT_TRUE(a.ions);
    }
    // Roughly linear over the working range.
    const double g7 = at(*r, kDetector, 700 * 5).countsPerIon;
    const double g85 = at(*r, kDetector, 850 * 5).countsPerIon;
    const double g10 = at(*r, kDetector, 1000 * 5).countsPerIon;
    EXPECT_NEAR((g10 - g85) / (g85 - g7), 1.0, 0.15);
    EXPECT_FALSE(at(*r, kDetector, 100 * 5).ions);
    EXPECT_FALSE(at(*r, kDetector, 0).ions);
    EXPECT_TRUE(at(*r, kDetector, 101 * 5).ions);
}

TEST_F(TuneResponseEvaluation, NoIonsWithoutSprayOrBelowTheCapillaryOnset) {
    const auto r = responseOf("Mirror, rise, 1000, 1500, 1\n");
    EXPECT_DOUBLE_EQ(at(*r, kMirror, 0).transmission, 0.0);
    const double at4 = at(*r, kMirror, 4000 * 4).transmission;
    const double at5 = at(*r, kMirror, 5000 * 4).transmission;
    EXPECT_NEAR(at4, 1 - std::exp(-2.0), 1e-9);
    EXPECT_GT(at5, at4);
    EXPECT_TRUE(at(*r, kMirror, 4000 * 4).ions);
    bus.poke(bus::kInletControl1, 0);
    EXPECT_FALSE(at(*r, kMirror, 4000 * 4).ions);
}

TEST_F(TuneResponseEvaluation, BaselinesFollowTheirOwnPreampOffsetsThroughZero) {
    const auto r = responseOf("PreAmpOffset, baseline, 39500, 1000, 20\n"
                              "PreAmpOffset, lowgainbaseline, 40000, 1000, 18\n");
    set.preampOffsetA = 62'000 - 31'000;
    set.preampOffsetB = 62'000 - 39'000;
    AcquisitionResponse a = r->evaluate(bus, set, 1);
    EXPECT_DOUBLE_EQ(a.baseline, 20 * 8.5);
    EXPECT_DOUBLE_EQ(a.lowGainBaseline, 18 * 1.0);
    set.preampOffsetA = 62'000 - 41'000; // beyond the zero: below the digitizer's zero
    a = r->evaluate(bus, set, 2);
    EXPECT_DOUBLE_EQ(a.baseline, -30.0);
}

TEST_F(TuneResponseEvaluation, QuadrupoleCutOffMovesWithItsMassAndFilterModePassesTheSetMass) {
    const auto r = responseOf("QuadMass, cutoff, 0, 4, 0.5\nQuadMass, filter, 0.1, 1.5, 0.8\n");
    AcquisitionResponse a = at(*r, kQuadMass, 200 * 20);
    EXPECT_DOUBLE_EQ(a.cutoffMz, 100.0);
    EXPECT_FALSE(a.filter);
    EXPECT_LT(a.quadrupoleTransmission(80.0), 0.01);
    EXPECT_NEAR(a.quadrupoleTransmission(100.0), 0.5, 1e-9);
    EXPECT_GT(a.quadrupoleTransmission(130.0), 0.99);
    EXPECT_DOUBLE_EQ(at(*r, kQuadMass, 400 * 20).cutoffMz, 200.0);

    bus.poke(bus::kAnalyzerControl1, 0); // MS/MS
    a = at(*r, kQuadMass, 500 * 20);
    EXPECT_TRUE(a.filter);
    EXPECT_DOUBLE_EQ(a.filterMz, 500.1);
    EXPECT_NEAR(a.quadrupoleTransmission(500.1), 0.8, 1e-6);
    EXPECT_NEAR(a.quadrupoleTransmission(501.6), 0.4, 1e-6);
    EXPECT_LT(a.quadrupoleTransmission(504.0), 1e-6);
}

// The profile of an ion of m/z m peaks at the set mass m (1 + g) + b with a
// FWHM of W0 + G m, the four terms from the DAC words of the peak width whose
// true width offset lies nearest the word in force.
TEST_F(TuneResponseEvaluation, QuadrupolePassBandFollowsTheDacWordsOfThePeakWidthInForce) {
    const auto r = responseOf("QuadMass, filter, 0, 1.5, 0.8\n"
                              "MassGain, axisgain, 2080, 32760, 1\n"
                              "MassGain, axisgain, 2100, 32760, 1\n"
                              "MassOffset, axisoffset, 2030, 204.75, 1\n"
                              "MassOffset, axisoffset, 2010, 204.75, 1\n"
                              "AmuGain, widthgain, 2060, 32760, 1\n"
                              "AmuGain, widthgain, 2080, 32760, 1\n"
                              "AmuOffset, widthoffset, 2280, 204.75, 0.7\n"
                              "AmuOffset, widthoffset, 1980, 204.75, 4\n");
    for (uint32_t address : {1031u, 1032u, 1034u})
        bus.poke(address, 2048);
    bus.poke(1033, 2048);
    // MS: the quadrupole passes everything.
    EXPECT_FALSE(at(*r, kQuadMass, 1000 * 20).filter);

    bus.poke(bus::kAnalyzerControl1, 0);
    struct Case {
        uint32_t widthOffset;
        double g, b, slope, w0;
    };
    const Case cases[] = {
        {2048, -52.0 / 32760, 38.0 / 204.75, 32.0 / 32760, 4.0 - 68.0 / 204.75}, // wide
        {1980, -52.0 / 32760, 38.0 / 204.75, 32.0 / 32760, 4.0},                 // at its truth
        {2250, -32.0 / 32760, 18.0 / 204.75, 12.0 / 32760, 0.7 + 30.0 / 204.75}, // narrow
    };
    for (const Case& c : cases) {
        bus.poke(1033, c.widthOffset);
        for (const double ion : {322.0, 1522.0}) {
            const double peakAt = ion * (1 + c.g) + c.b; // where the ion's profile peaks
            const double word = std::round(peakAt * 20.0);
            const AcquisitionResponse a = at(*r, kQuadMass, static_cast<uint32_t>(word));
            const double v = word / 20.0;
            ASSERT_TRUE(a.filter);
            EXPECT_NEAR(a.filterMz, (v - c.b) / (1 + c.g), 1e-9) << c.widthOffset;
            EXPECT_NEAR(a.filterMz, ion, 0.05);
            const double fwhm = c.w0 + c.slope * a.filterMz;
            EXPECT_NEAR(2.0 * a.filterHalfWidthMz * (1 + c.g), fwhm, 1e-9) << c.widthOffset;
            EXPECT_NEAR(a.quadrupoleTransmission(a.filterMz + a.filterHalfWidthMz), 0.4, 1e-6);
            // A bell: a sixteenth of the ions pass at one FWHM from the centre.
            EXPECT_NEAR(a.quadrupoleTransmission(a.filterMz + 2.0 * a.filterHalfWidthMz),
                        0.8 * 0.0625, 1e-6);
        }
    }
}

TEST_F(TuneResponseEvaluation, QuadrupoleMassLosesTheMassesAboveItsKnee) {
    const auto r = responseOf("QuadMass, masslimit, 0, 8, 4\n");
    const AcquisitionResponse a = at(*r, kQuadMass, 150 * 20);
    ASSERT_TRUE(a.massTransmission);
    EXPECT_DOUBLE_EQ(a.massTransmission(1000.0), 1.0);
    EXPECT_DOUBLE_EQ(a.massTransmission(1200.0), 1.0);
    EXPECT_NEAR(a.massTransmission(2400.0), 1.0 / 16.0, 1e-12);
    // A higher setting keeps more of the large masses; at 0 none pass.
    EXPECT_NEAR(at(*r, kQuadMass, 300 * 20).massTransmission(2400.0), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(at(*r, kQuadMass, 0).massTransmission(100.0), 0.0);
}

TEST_F(TuneResponseEvaluation, AMassRfIsBestWhereItsVoltageGrowsWithTheMass) {
    const auto r = responseOf("Detector, massrf, 120, 40, 0.6\n");
    const AcquisitionResponse a = at(*r, kDetector, 120 * 5);
    ASSERT_TRUE(a.massTransmission);
    EXPECT_NEAR(a.massTransmission(1000.0), 1.0, 1e-12);
    EXPECT_NEAR(a.massTransmission(500.0), 0.4 + 0.6 * std::exp(-0.5 * 1.5 * 1.5), 1e-12);
    EXPECT_NEAR(at(*r, kDetector, 60 * 5).massTransmission(500.0), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(a.transmission, 1.0); // the mass's own share only
    // Per-mass factors multiply with any the start response brings.
    AcquisitionResponse start;
    start.massTransmission = [](double mz) { return mz / 2000.0; };
    bus.poke(kDetector, 120 * 5);
    EXPECT_NEAR(r->evaluate(bus, set, 2, start).massTransmission(1000.0), 0.5, 1e-12);
}

TEST_F(TuneResponseEvaluation, APhaseWrapsAroundAndIgnoresThePolarity) {
    const auto r = responseOf("word 337, phase, 126, 40, 0.5\n");
    uint32_t block[kBlockWords] = {};
    const auto phaseAt = [&](float degrees) {
        block[337] = floatToWord(degrees);
        return r->evaluate(bus, set, 1, {}, block).transmission;
    };
    EXPECT_NEAR(phaseAt(126.0f), 1.0, 1e-9);
    EXPECT_NEAR(phaseAt(166.0f), 0.5 + 0.5 * std::exp(-0.5), 1e-6);
    // 126 - 300 wraps to 186 degrees away, as close as -174.
    EXPECT_NEAR(phaseAt(-54.0f), phaseAt(306.0f), 1e-9);
    set.pulserControl = kPulserControlNegativeIons;
    EXPECT_NEAR(phaseAt(126.0f), 1.0, 1e-9);
}

TEST_F(TuneResponseEvaluation, AGatedRowReadsZeroWhileItsEnableWordIsOff) {
    const auto r = responseOf("Detector when word 329, massrf, 120, 40, 0.6\n");
    bus.poke(kDetector, 120 * 5);
    uint32_t block[kBlockWords] = {};
    const auto at1000 = [&](const uint32_t* b) {
        return r->evaluate(bus, set, 1, {}, b).massTransmission(1000.0);
    };
    const double off = 0.4 + 0.6 * std::exp(-0.5 * 9.0);
    EXPECT_NEAR(at1000(block), off, 1e-9);
    EXPECT_NEAR(at1000(nullptr), off, 1e-9); // no block: the enable reads off
    // The driver sends a Boolean enable as -1: on is a magnitude of 0.5 or more.
    for (const float enable : {1.0f, -1.0f, 0.5f, -0.5f, 0.4f, -0.4f}) {
        block[329] = floatToWord(enable);
        EXPECT_NEAR(at1000(block), std::fabs(enable) >= 0.5f ? 1.0 : off, 1e-9) << enable;
    }
    block[329] = floatToWord(1.0f);
    EXPECT_NE(r->report().back().find("Detector when word 329"), std::string::npos);
    // A gate that names no block word is a row the instrument does not receive.
    std::vector<std::string> problems;
    responseOf("Detector when word 385, height, 1, 1, 0.5\n"
               "Detector when, height, 1, 1, 0.5\n",
               &problems);
    EXPECT_EQ(problems.size(), 2u);
}

TEST(TuneResponseModels, AModelsSectionReplacesTheGeneralLinesOfTheSameRowAndEffect) {
    std::istringstream in("Lens, height, -5, 8, 0.6\n"
                          "Detector, gain, 450, 100, 3\n"
                          "Detector, off, 100, 1, 0\n"
                          "Mirror, width, 1510, 6, 0.15\n"
                          "Mirror, width, 1510, 120, 0.3\n"
                          "model R4807A\n"
                          "Detector, gain, 705, 50, 2\n"
                          "Mirror, width, 1500, 5, 0.2\n"
                          "QuadMass, cutoff, 0, 3, 0.5\n"
                          "  MODEL   R4802A  \n"
                          "Detector, gain, 680, 50, 4\n");
    std::vector<std::string> problems;
    const auto lines = parseTuneResponse(in, &problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[5].model, "R4807A");
    EXPECT_EQ(lines[8].model, "R4802A");
    const auto text = [](const std::vector<TuneResponseLine>& ls) {
        std::string t;
        for (const TuneResponseLine& l : ls)
            t +=
                l.row + " " + tuneEffectName(l.effect) + " " + std::to_string(int(l.optimum)) + ";";
        return t;
    };
    EXPECT_EQ(text(linesForModel(lines, "r4807a")),
              "Lens height -5;Detector gain 705;Detector off 100;Mirror width 1500;QuadMass cutoff "
              "0;");
    EXPECT_EQ(text(linesForModel(lines, "R4802A")),
              "Lens height -5;Detector gain 680;Detector off 100;Mirror width 1510;Mirror width "
              "1510;");
    EXPECT_EQ(text(linesForModel(lines, "")), text(linesForModel(lines, "R9999")));
    EXPECT_EQ(linesForModel(lines, "").size(), 5u);
}

TEST_F(TuneResponseEvaluation, ALensDacPutsOutWhatItsCalibrationRecordMakesOfItsWord) {
    LensCorrectionRecord record;
    ASSERT_TRUE(tunableLensDac(kLensDac, &record));
    EXPECT_NEAR(record.gain, 1.0, 0.005);
    EXPECT_NE(record.gain, 1.0);
    EXPECT_FALSE(tunableLensDac(kLens, &record));
    const auto r = responseOf("Lens1, height, -5, 8, 0.6\n");
    // The firmware writes v / gain - offset so that the DAC puts out v.
    ASSERT_TRUE(tunableLensDac(kLensDac, &record));
    const double raw = -5.0 / record.gain - record.offset;
    EXPECT_NEAR(at(*r, kLensDac, lensWord(raw)).transmission, 1.0, 1e-4);
    const std::vector<std::string> report = r->report();
    ASSERT_EQ(report.size(), 3u);
    EXPECT_NE(report[2].find("-5.000"), std::string::npos) << report[2];
}

TEST_F(TuneResponseEvaluation, ReportListsEveryRowWithItsValueOptimumAndFactors) {
    const auto r = responseOf("Lens, height, -5, 8, 0.6\nLens, width, -4, 2, 0.2\n"
                              "Detector, gain, 450, 100, 3\n");
    EXPECT_EQ(r->report(), std::vector<std::string>{"tune response: no acquisition evaluated yet"});
    bus.poke(kDetector, 850 * 5);
    bus.poke(kLens, lensWord(3.0));
    set.pulserControl = kPulserControlNegativeIons;
    r->evaluate(bus, set, 42);
    const std::vector<std::string> report = r->report();
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0].rfind("tune response at container 42, negative ions: ions on", 0), 0u)
        << report[0];
    const double v = (lensWord(3.0) - 8192.0) / 81.92; // as the word holds it
    const double height = 0.4 + 0.6 * std::exp(-0.5 * ((v - 5) / 8) * ((v - 5) / 8));
    const double width = 1 + 0.2 * (1 - std::exp(-0.5 * ((v - 4) / 2) * ((v - 4) / 2)));
    char expected[160];
    std::snprintf(expected, sizeof expected, "%-24s %12.3f %12.3f %8.3f %8.3f  ", "Lens", v, 5.0,
                  height, width);
    EXPECT_EQ(report[2].rfind(expected, 0), 0u) << report[2];
    EXPECT_NE(report[3].find("12.05 counts per ion"), std::string::npos) << report[3];
}

// The last column names what each line of another effect gave, in the
// file's order, as that evaluation left it.
TEST_F(TuneResponseEvaluation, ReportNamesWhatEachOtherEffectGave) {
    const auto r = responseOf("Mirror, timescale, 1510, 20, 4e-4\n"
                              "QuadMass, cutoff, 50, 2, 0.5\n"
                              "QuadMass, cutoff, 0, 2, 0.25\n"
                              "QuadMass, filter, 0.1, 1.5, 0.8\n"
                              "Detector, gain, 450, 100, 3\n"
                              "Detector, off, 100, 1, 0\n"
                              "PreAmpOffset, baseline, 39500, 1000, 20\n"
                              "PreAmpOffset, lowgainbaseline, 39500, 1000, 20\n");
    constexpr size_t kOtherColumn = 24 + 13 + 13 + 9 + 9 + 2; // after row, value, optimum, factors
    const auto others = [&r] {
        std::vector<std::string> out;
        const std::vector<std::string> report = r->report();
        for (size_t i = 2; i < report.size(); ++i)
            out.push_back(report[i].substr(kOtherColumn));
        return out;
    };
    bus.poke(kMirror, 1512 * 4);
    bus.poke(kQuadMass, 250 * 20);
    bus.poke(kDetector, 850 * 5);
    set.preampOffsetA = 23'000; // 39,000
    set.preampOffsetB = 22'000; // 40,000
    r->evaluate(bus, set, 1);
    EXPECT_EQ(others(), (std::vector<std::string>{
                            "flight time x1.000040",
                            "cut-off m/z 100.0, cut-off m/z 100.0, no filter (MS)",
                            "12.05 counts per ion",
                            "baseline 10.00, low-gain baseline -10.00",
                        }));

    bus.poke(bus::kAnalyzerControl1, 0); // MS/MS
    bus.poke(kDetector, 100 * 5);
    r->evaluate(bus, set, 2);
    const std::vector<std::string> second = others();
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[1], "cut-off m/z 100.0, cut-off m/z 100.0, passes m/z 250.10");
    EXPECT_EQ(second[2], "0.09 counts per ion, off");
}

// One peak alone, without noise: what a response does to it.
struct OnePeak {
    OnePeak() {
        config.calibrants = {{"C20H30O", 1, 1.0}};
        config.noise = 0;
        config.baseline = 0;
    }
    std::vector<uint32_t> render(const AcquisitionResponse& r, uint32_t transients = 10'000) {
        const SpectrumModel model(config);
        std::vector<uint32_t> s(n);
        model.render(s.data(), first(), n, spacing, transients, 1, false, model.respond(r));
        return s;
    }
    uint64_t first() const {
        return static_cast<uint64_t>(config.calibration.flightTimeNs(mz) / spacing) - n / 2;
    }
    // Top above `baseline`, its flight time and its width at half height.
    struct Shape {
        double top, timeNs, fwhmNs;
    };
    Shape shape(const std::vector<uint32_t>& s, double baseline) const {
        const size_t peak = std::max_element(s.begin(), s.end()) - s.begin();
        const double top = s[peak] - baseline;
        auto crossing = [&](int step) {
            size_t i = peak;
            while ((s[i + step] - baseline) * 2.0 >= top)
                i += step;
            const double a = s[i] - baseline, b = s[i + step] - baseline;
            return i + step * (a - top / 2.0) / (a - b);
        };
        const double lo = crossing(-1), hi = crossing(1);
        return {top, ((lo + hi) / 2 + first()) * spacing, (hi - lo) * spacing};
    }
    SpectrumConfig config;
    const double mz = 286.2297; // C20H30O+
    const double spacing = 0.25;
    const uint32_t n = 400;
};

TEST(SpectrumUnderResponse, HeightWidthAndFlightTimeFollowTheResponse) {
    OnePeak p;
    AcquisitionResponse best;
    best.baseline = 0;
    const auto base = p.shape(p.render(best), 0);
    EXPECT_NEAR(base.timeNs, p.config.calibration.flightTimeNs(p.mz), 0.05);

    AcquisitionResponse r = best;
    r.transmission = 0.5;
    r.countsPerIon = 6.0; // half the configured gain as well
    EXPECT_NEAR(p.shape(p.render(r), 0).top / base.top, 0.25, 0.01);

    r = best;
    r.widthFactor = 3.0;
    const std::vector<uint32_t> widePoints = p.render(r);
    const auto wide = p.shape(widePoints, 0);
    const double t0 = p.config.calibration.t0Ns;
    const double arrival = (base.timeNs - t0) / (2 * p.config.resolvingPower);
    EXPECT_NEAR(wide.fwhmNs, std::hypot(3 * arrival, p.config.detectorPulseNs), 0.05 * wide.fwhmNs);

    // A wider or narrower peak keeps its ions: the same area, its top
    // inversely as its width (the detector's pulse included).
    const auto area = [](const std::vector<uint32_t>& s) {
        return std::accumulate(s.begin(), s.end(), 0.0);
    };
    const double baseArea = area(p.render(best));
    EXPECT_NEAR(area(widePoints) / baseArea, 1.0, 0.01);
    EXPECT_NEAR(wide.top / base.top, base.fwhmNs / wide.fwhmNs, 0.03);
    r.widthFactor = 0.5;
    const std::vector<uint32_t> narrowPoints = p.render(r);
    const auto narrow = p.shape(narrowPoints, 0);
    EXPECT_LT(narrow.fwhmNs, base.fwhmNs);
    EXPECT_GT(narrow.top, base.top);
    EXPECT_NEAR(area(narrowPoints) / baseArea, 1.0, 0.01);
    EXPECT_NEAR(narrow.top / base.top, base.fwhmNs / narrow.fwhmNs, 0.03);

    r = best;
    r.timeScale = 1.0 + 2e-4;
    EXPECT_NEAR(p.shape(p.render(r), 0).timeNs - t0, (base.timeNs - t0) * (1 + 2e-4), 0.05);
}

TEST(SpectrumUnderResponse, BaselineBelowZeroCutsEveryPulseAndNoIonsLeaveOnlyTheBaseline) {
    OnePeak p;
    AcquisitionResponse r;
    r.baseline = 0;
    const double top = p.shape(p.render(r), 0).top;
    r.baseline = -6.0; // half a pulse height below zero
    EXPECT_NEAR(p.shape(p.render(r), 0).top / top, std::exp(-0.5), 0.01);
    r.baseline = 3.0;
    std::vector<uint32_t> s = p.render(r, 100);
    EXPECT_EQ(s.front(), 300u); // no noise but the ions' own, far from the peak
    EXPECT_EQ(s.back(), 300u);
    r.ions = false;
    s = p.render(r, 100);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint32_t v) { return v == 300; }));
}

TEST(SpectrumUnderResponse, QuadrupoleCutOffRemovesTheLowMasses) {
    OnePeak p;
    AcquisitionResponse r;
    r.baseline = 0;
    r.cutoffMz = 100;
    const double passed = p.shape(p.render(r), 0).top;
    r.cutoffMz = 400;
    const std::vector<uint32_t> cut = p.render(r);
    EXPECT_LT(*std::max_element(cut.begin(), cut.end()), passed * 1e-3);
}

TEST(SpectrumUnderResponse, LowGainChannelIsATwelfthOfTheHighAndDelayed) {
    SpectrumConfig config;
    config.calibrants = {{"C30H50O2", 1, 1.0}};
    config.noise = 0;
    config.dualGainDelayNs = 1.5;
    const SpectrumModel model(config);
    AcquisitionResponse r;
    r.baseline = r.lowGainBaseline = 0;
    const uint64_t firstBin = static_cast<uint64_t>(model.peaks().front().timeNs / 0.5) - 40;
    std::vector<uint32_t> s(160);
    model.render(s.data(), 2 * firstBin, 160, 0.5, 10'000, 1, true, model.respond(r));
    // Each channel's signal and its centre of mass, in bins.
    double sum[2] = {0, 0}, moment[2] = {0, 0};
    for (size_t i = 0; i < s.size(); ++i) {
        sum[i % 2] += s[i];
        moment[i % 2] += double(s[i]) * double(i / 2);
    }
    EXPECT_NEAR(sum[1] / sum[0], 1.0 / 12.0, 0.002);
    EXPECT_NEAR(moment[1] / sum[1] - moment[0] / sum[0], 3.0, 0.05); // 1.5 ns at 0.5 ns a bin
}

// The board's program under a response: the largest point of each container.
class BoardUnderResponse : public testing::Test {
  protected:
    void SetUp() override {
        config.bootSeconds = 0.01;
        config.spectrum.calibrants = {{"C10H15N", 1, 1.0}};
        config.spectrum.noise = 0;
        config.spectrum.baseline = 0;
        config.tuneResponse = responseOf("Lens, height, -5, 8, 1\n");
        bus.poke(bus::kInletControl1, bus::kInletSprayOn);
        bus.poke(bus::kAnalyzerControl1, bus::kAnalyzerMsMode);
        bus.poke(kLens, lensWord(-5.0));
    }
    void boot() {
        program = std::make_unique<BoardProgram>(config, bus);
        program->start(now);
        runFor(config.bootSeconds);
        // 100,000 points of 1000 transients: a container every 0.1 s.
        program->receive(makeParmSet({.tag = 3, .transients = 1000}));
        runFor(0);
    }
    std::vector<BoardAtom> runFor(double seconds, bool keep = true) {
        const BoardTime end = now + std::chrono::nanoseconds(int64_t(seconds * 1e9));
        std::vector<BoardAtom> made;
        while (true) {
            now = std::max(now, std::min(program->nextDeadline(now), end));
            ProgramOutput out;
            program->advance(now, 0, out);
            for (BoardAtom& a : out.atoms)
                if (keep && a[CAtom::ulType] == eDataContainer)
                    made.push_back(std::move(a));
            if (now >= end && program->nextDeadline(now) > now)
                return made;
        }
    }
    static uint32_t top(const BoardAtom& c) {
        return *std::max_element(c.begin() + kContainerHeadWords, c.end());
    }
    BoardProgramConfig config;
    BusRegisterMemory bus;
    std::unique_ptr<BoardProgram> program;
    BoardTime now = BoardTime{} + std::chrono::hours(1000);
};

TEST_F(BoardUnderResponse, ABusWriteShowsFromTheFirstAcquisitionStartedAfterIt) {
    boot();
    const std::vector<BoardAtom> before = runFor(0.15); // one container, the next half done
    ASSERT_EQ(before.size(), 1u);
    const uint32_t best = top(before[0]);
    ASSERT_GT(best, 1000u);
    program->receive(makeBusAtom({busOp(kLens, lensWord(35.0))}));
    const std::vector<BoardAtom> after = runFor(0.2);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NEAR(top(after[0]), best, 0.05 * best); // acquired from before the write
    EXPECT_LT(top(after[1]), best / 100);
}

TEST_F(BoardUnderResponse, TheSameWritesAndSeedGiveTheSameSpectra) {
    config.spectrum.noise = 0.6;
    config.spectrum.baseline = 2.0;
    auto collect = [&] {
        now = BoardTime{} + std::chrono::hours(1000);
        bus.poke(kLens, lensWord(-5.0));
        boot();
        EXPECT_EQ(runFor(0.1).size(), 1u);
        program->receive(makeBusAtom({busOp(kLens, lensWord(1.0))}));
        return runFor(0.25);
    };
    const auto a = collect();
    const auto b = collect();
    ASSERT_EQ(a.size(), 2u); // from before the write and after it
    EXPECT_EQ(a, b);
    config.spectrum.seed = 5;
    EXPECT_NE(collect(), a);
}

} // namespace
