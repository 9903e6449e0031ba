// SpectrumParser's calibrant peaks, dual-gain test and binary search over the
// simulated driver, whose spectra hold five calibrants of chosen heights
// (without noise) on a temporary copy of the shipped tune folder: the
// validity check and its counters, the polarity time-out, the scintillator
// put back also after a failure, the dual-gain threshold's strict bound, and
// a search over a setpoint the peak grows with, its log and what it restores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TOFGlobals.h"
#include "shell/variantArrays.h"
#include "spectra/SpectrumParser.h"
#include "spectrumParserTestSupport.h"
#include "typedSetpoint.h"

namespace {

using namespace SetpointIndexes;

// The first five calibrants of the board, tallest first, the fifth small.
SimulatedInstrumentOptions fiveCalibrants() {
    SimulatedInstrumentOptions options;
    options.endNs = 52'000; // up to about m/z 1280
    options.spectrum.noise = 0.0;
    options.spectrum.countsPerIon = 1e-9; // many ions: no counting noise
    std::vector<CalibrantIon> ions = defaultCalibrants();
    ions.resize(5);
    const double heights[] = {1.0, 0.9, 0.8, 0.7, 0.1};
    for (size_t i = 0; i < ions.size(); ++i)
        ions[i].abundance = heights[i];
    options.spectrum.calibrants = ions;
    options.metadataLag = 0;
    return options;
}

class SpectrumParserCalibrantTest : public SimulatedInstrumentTest {
  protected:
    SpectrumParserCalibrantTest() : SimulatedInstrumentTest(fiveCalibrants()) {}

    // Spectra of 5 simulated seconds each: a 45 s wait takes a few fetches.
    void restartWithSlowSpectra() {
        SimulatedInstrumentOptions options = fiveCalibrants();
        options.spectrumMs = 5000;
        parser_.reset();
        driver_.reset();
        driver_.emplace(options, &time_.clock());
        ASSERT_EQ(driver_->status(), S_OK);
        parser_ = makeComObject<SpectrumParser>();
    }
    void put(int32_t index, double value) { putTypedSetpoint(*driver_, index, value); }
    void setParam(const char* group, const char* name, double value) {
        char exact[32]; // every bit of the value, so that a measured height is met exactly
        std::snprintf(exact, sizeof exact, "%.17g", value);
        makeComObject<clsTuneParamsXML>()->writeTuneParamValue(group, name, exact);
        parser_ = makeComObject<SpectrumParser>(); // fresh readers
    }
    // The ns heights of the default list's masses in one spectrum.
    std::vector<double> heights() {
        double window = kPeakFindWindowFromPreferences;
        Variant info;
        const HRESULT hr = parser_->GetPeakInfoForCalibrantMasses(Variant(), &window, &info);
        EXPECT_EQ(hr, S_OK) << ::testing::PrintToString(vbErrorFromCall(hr));
        std::vector<double> out;
        if (FAILED(hr))
            return out;
        for (int32_t i = 0; i <= upperBoundOf(arrayIn(info), 2); ++i)
            out.push_back(SpectrumParser::peakInfoRecord(info, enumPeakInfoUnits::ns, i).pkHeight);
        return out;
    }
    std::vector<double> defaultMasses() {
        return makeComObject<TuneGlobals>()->getDefaultMassList("ESI", "Positive");
    }
    // The n-th tallest height (from 1).
    double tallest(int n) {
        std::vector<double> h = heights();
        std::sort(h.begin(), h.end(), std::greater<>());
        return h.at(static_cast<size_t>(n - 1));
    }
    std::string logs(const std::string& prefix) {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(file("Logfiles")))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                all += readWholeFile(entry.path().string());
        return all;
    }
    size_t logFiles(const std::string& prefix) {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(file("Logfiles")))
            n += entry.path().filename().string().rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(SpectrumParserCalibrantTest, ExactlyFourHeightsAboveTheMinimumMakeAValidSpectrum) {
    const std::vector<double> h = heights();
    ASSERT_GE(std::count_if(h.begin(), h.end(), [](double x) { return x > 0; }), 5)
        << ::testing::PrintToString(h);
    // The fifth height equals the minimum: it is not counted.
    setParam("RampParams", "MinimumAcceptableAbundance", tallest(5));
    const int32_t before = instrument().fetches();

    ASSERT_EQ(parser_->VerifyInstrumentIsShowingValidCalibrantSpectrum(), S_OK);

    EXPECT_EQ(instrument().fetches() - before, 1);
    const std::string log = tuneLog();
    EXPECT_EQ(occurrences(log, "STATUS: Verify Spectrum: Valid Spectrum"), 1u);
    EXPECT_EQ(occurrences(log, "Not Valid Spectrum"), 0u);
    // The height equal to the minimum is logged as INFO, the missing ones as WARNING.
    EXPECT_GE(occurrences(log, "AUTOTUNE LOG: INFO: FindPeakForMass: right after "
                               "FindPeakForMass(),  massIndex/mass["),
              5u);
}

TEST_F(SpectrumParserCalibrantTest, ThreeSpectraWithThreeHeightsFailWithTheInvalidSpectrumError) {
    setParam("RampParams", "MinimumAcceptableAbundance", tallest(4));

    const VbError e = errorOf(parser_->VerifyInstrumentIsShowingValidCalibrantSpectrum());

    EXPECT_EQ(e.number(), -821);
    EXPECT_EQ(e.source(), "VerifyInstrumentIsShowingValidCalibrantSpectrum");
    EXPECT_EQ(e.description(),
              "Insufficient number of calibrant ions detected in current spectral data for "
              "Autotune to continue.\r\n\r\nCalibration solution in Bottle B may have run out, "
              "or there may be a hardware or configuration problem.");
    const std::string log = tuneLog();
    for (const char* counter : {"[0]", "[1]", "[2]"})
        EXPECT_EQ(occurrences(log, std::string("STATUS: Verify Spectrum: Not Valid Spectrum; "
                                               "NumInvalidSpectra: ") +
                                       counter),
                  1u);
    EXPECT_EQ(occurrences(log, "NumInvalidSpectra: [3]"), 0u);
}

TEST_F(SpectrumParserCalibrantTest, PolarityTimeOutIsTheTimeOutErrorNotTheInvalidSpectrumError) {
    restartWithSlowSpectra();
    put(eTunePolarity, 0);
    instrument().overridePolarityMetadata(1);
    EXPECT_EQ(errorOf(parser_->VerifyInstrumentIsShowingValidCalibrantSpectrum()).number(), -8);
}

TEST_F(SpectrumParserCalibrantTest, ScintillatorIsZeroWhileMeasuringAndPutBackAlsoAfterAFailure) {
    put(eScint, 500);
    std::vector<double> during;
    instrument().setAbundance([&](const AcquisitionSettings& s) {
        during.push_back(s.setpoint(eScint));
        return 1.0;
    });
    heights();
    ASSERT_FALSE(during.empty());
    for (const double scint : during)
        EXPECT_EQ(scint, 0.0);
    EXPECT_EQ(driver_->setpointValue(eScint), 500);

    restartWithSlowSpectra();
    put(eScint, 500);
    instrument().overridePolarityMetadata(1); // no spectrum of the tune polarity
    Variant info;
    double window = kPeakFindWindowFromPreferences;
    EXPECT_EQ(errorOf(parser_->GetPeakInfoForCalibrantMasses(Variant(), &window, &info)).number(),
              -8);
    EXPECT_EQ(driver_->setpointValue(eScint), 500);
}

TEST_F(SpectrumParserCalibrantTest, DualGainThresholdIsAStrictBoundAndEmptyWindowsAreBelowIt) {
    put(eNumTransTune, 10'000); // scaling factor 1
    std::vector<double> masses = defaultMasses();
    masses.resize(5);
    const Variant calibrants(doubleVector(masses));
    // The highest of the three measured heights is the tallest calibrant's.
    PeakAttribs top = parser_->getPeakAttributes(masses[0], kDefaultDualGainMassWindow,
                                                 enumPeakInfoUnits::amu, false);
    ASSERT_GT(top.pkHeight, 0);
    setParam("Calibration", "MaxAbBeforeSaturationOccursOnHiGainChannel", top.pkHeight);
    EXPECT_FALSE(parser_->abundancesAreBelowDualGainThreshold(calibrants));
    setParam("Calibration", "MaxAbBeforeSaturationOccursOnHiGainChannel", top.pkHeight + 1);
    EXPECT_TRUE(parser_->abundancesAreBelowDualGainThreshold(calibrants));

    // Masses without peaks: every abundance 0.
    setParam("Calibration", "MaxAbBeforeSaturationOccursOnHiGainChannel", 1);
    EXPECT_TRUE(
        parser_->abundancesAreBelowDualGainThreshold(Variant(doubleVector({150.0, 300.0, 450.0}))));
}

TEST_F(SpectrumParserCalibrantTest, SearchOverASetpointThePeakGrowsWithEndsAtTheBestValue) {
    // The peak grows with the fragmentor: full height at 400 V.
    instrument().setAbundance(
        [](const AcquisitionSettings& s) { return s.setpoint(eTuneFragmentor) / 400.0; });
    makeComObject<clsTunePrefsXML>()->writeTunePreference("BinarySearchLoggingEnabled", "3000");
    put(eTuneFragmentor, 400);
    const double mz = defaultMasses().front(); // the tallest calibrant
    const double full = parser_->getPeakAttributes(mz).pkHeight;

    const double start = 175;
    put(eTuneFragmentor, start);
    const double transients = driver_->setpointValue(eNumTransTune);

    const double result =
        parser_->binaryAdjustAbundanceDownUsingThisSetpoint(eTuneFragmentor, mz, full / 2);

    EXPECT_NEAR(result, 200, 2.0);
    EXPECT_LE(parser_->getPeakAttributes(mz).pkHeight, full / 2 * 1.001);
    EXPECT_EQ(driver_->setpointValue(eTuneFragmentor), result);
    EXPECT_EQ(driver_->setpointValue(eNumTransTune), transients);

    // A second search of the same instance logs into the same file under one head.
    put(eTuneFragmentor, start);
    parser_->binaryAdjustAbundanceDownUsingThisSetpoint(eTuneFragmentor, mz, full / 4);
    EXPECT_EQ(logFiles("BinarySearch"), 1u);
    const std::string log = logs("BinarySearch");
    EXPECT_EQ(occurrences(log, "===Binary Search "), 1u);
    EXPECT_EQ(occurrences(log, "GainChannel = "), 1u);
    EXPECT_EQ(occurrences(log, "Original Setpoint value is 175"), 2u);
}

} // namespace
