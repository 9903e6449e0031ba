// The full autotune end to end on the tunable emulated instrument, through
// the real firmware, ramp server and autotune server at time scale 0.01:
// the resolution stage with its calibrations and the quadrupole AMU tune
// from the shipped defaults and the shipped tune folder (the tune range
// from 50 m/z), on the plain Q-TOF (no high-voltage slits, no 160 cm tube). What the tune gained is
// measured at the largest calibrant of the tune range with the tune library's peak attributes,
// before and after; the calibration that ends the tune then puts every calibrant within 5 ppm.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>

#include "Kestrune.h"
#include "SpectrumParser.h"
#include "TOFTuneLib.h"
#include "TuneGlobals.h"
#include "autotuneClient.h"
#include "autotuneServer.h"
#include "classRegistry.h"
#include "rampServer.h"
#include "tuningInstrument.h"
#include "variantArrays.h"

namespace fullAutotuneFirmwareTest {

namespace {

constexpr double kMostPpm = 5.0;
constexpr int32_t kTuneMinRange = 135; // MinRangeTuneEx, by mass range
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

// AUTO_FULL with the first column, the source optics and the detector gain
// switched off runs the resolution stage, its calibrations and the
// quadrupole AMU tune, and ends done with a higher resolution and
// abundance at the largest calibrant. The TOF energy offset row is off too:
// its group ramps the cell entrance (CellEntr), which no block word of the
// driver carries, so no spectrum's metadata can show its steps taking
// effect. One fine-tuning pass keeps the case short.
TEST(FullAutotuneFirmwareTest, TheResolutionStageFromTheShippedDefaultsOnThePlainQTof) {
    TuningInstrumentOptions options = TuningInstrumentOptions::tunable("R4802A");
    // The emulated source never reaches the method's temperatures.
    options.driverSettings = {"TuneNoTempCheck=1"};
    TuningInstrument instrument(options);
    std::string why;
    ASSERT_TRUE(instrument.start(&why)) << why;
    const std::string folder = instrument.tuneFolder();
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"AutotuneUI_HideRampUI", "Yes"},
             {"SkipInitialAutotuneFirstColumn", "Yes"},
             {"SkipInitialAutotuneOptimizeOptics", "Yes"},
             {"SkipInitialAutotuneSDG", "Yes"},
             {"SkipTOFEnergyOffsetRamp", "Yes"}})
        setElement(folder + "TunePreferences.xml", name, value);
    setElement(folder + "TuneParams.xml", "TimesToIterateFineTuneResolution", "1");
    ComPtr<IMSControl> control;
    ASSERT_EQ(instrument.driver().queryInterface(control), S_OK);
    ASSERT_EQ(control->put_ViewContext(ViewContext_Tune), S_OK);
    // The tune range from 50 m/z: the quadrupole AMU tune ramps on the
    // calibrant list's first mass, 90.98 m/z, which the shipped range (from
    // 100 m/z) keeps out of every spectrum.
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument.driver().queryInterface(setpoints), S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(kTuneMinRange, 0, 0,
                                           Variant(doubleVector({50.0, 50.0, 50.0}))),
              S_OK);

    const std::vector<double> masses = calibrantsInRange();
    ASSERT_FALSE(masses.empty());
    const double largest = masses.back();
    const PeakFigures before = figuresAt(largest);

    const AutotuneClientRun run = runAutotuneClient(AUTOTUNE_TYPES::AUTO_FULL, kTuneSeconds);
    ASSERT_TRUE(run.finished) << codes(run);
    EXPECT_EQ(run.final()->code, 0) << codes(run);
    const auto reported = [&](int32_t code) {
        return std::any_of(run.statuses.begin(), run.statuses.end(),
                           [&](const AutotuneStatus& s) { return s.code == code; });
    };
    EXPECT_TRUE(reported(47) && reported(48)) << codes(run);   // the resolution stage
    EXPECT_TRUE(reported(148) && reported(149)) << codes(run); // the quadrupole AMU
    EXPECT_FALSE(reported(5) || reported(55)) << codes(run);   // no first column

    const PeakFigures after = figuresAt(largest);
    EXPECT_GT(after.resolution, before.resolution) << largest;
    EXPECT_GT(after.abundance, before.abundance) << largest;
    std::string detail;
    EXPECT_LE(worstCalibrantPpm(masses, &detail), kMostPpm) << detail;
    EXPECT_TRUE(AutotuneServer::waitUntilAllEnded(10000));
    EXPECT_TRUE(RampServer::waitUntilEnded(10000));
}

} // namespace

} // namespace fullAutotuneFirmwareTest
