// The tune values' measuring members on the real driver of the tuning
// instrument (the READY emulated board with a known mass law, the driver
// holding the same law): the shipped tune files make the board's spectrum a
// valid calibrant spectrum, the default mass list's calibrants are found at
// the board's flight times, and the dual-gain test follows its threshold
// around the emulated heights. One instrument serves the whole suite; a test
// that changes a tune parameter writes it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TOFTuneLib.h"
#include "shell/TuneGlobals.h"
#include "shell/variantArrays.h"
#include "spectra/SpectrumParser.h"
#include "spectrumModel.h"
#include "support/tuningInstrument.h"
#include "tuneErrors.h"
#include "tuneFiles/clsTuneParamsXML.h"

namespace tuneValuesFirmwareTest {

namespace {

constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;
// The method's mass range: the driver shows no signal outside it.
constexpr double kMethodLowMz = 100.0;
constexpr double kMethodHighMz = 1700.0;
constexpr const char* kThresholdGroup = "Calibration";
constexpr const char* kThresholdName = "MaxAbBeforeSaturationOccursOnHiGainChannel";

std::string exactText(double value) {
    char text[32]; // every bit of the value
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string errorText(HRESULT hr) {
    if (SUCCEEDED(hr))
        return {};
    const VbError e = vbErrorFromCall(hr);
    return "Error[" + std::to_string(e.number()) + "] " + e.source() + ": " + e.description();
}

class TuneValuesFirmwareTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        TuningInstrumentOptions options;
        options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
        // The binary search takes a dozen spectra of the tune view's
        // transients, seconds of the board's each: the server runs at a
        // tenth of real time. The driver's reader takes every container as
        // it comes; the socket's buffers hold seconds of them.
        options.serverWaitScale = 0.1;
        instrument_ = new TuningInstrument(options);
        if (!instrument_->start(&why_)) {
            delete instrument_;
            instrument_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete instrument_;
        instrument_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(instrument_, nullptr) << why_;
        parser_ = makeComObject<SpectrumParser>();
    }

    // The time range of the spectra the driver hands out.
    static std::pair<double, double> spectrumRange() {
        ComPtr<IMSControl> control;
        EXPECT_EQ(instrument_->driver().queryInterface(control), S_OK);
        double startNs = 0.0;
        double endNs = 0.0;
        EXPECT_EQ(control->GetNextSpectrum(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           &startNs, &endNs),
                  S_OK)
            << instrument_->driverLog();
        return {startNs, endNs};
    }
    static std::vector<double> defaultMasses() {
        return makeComObject<TuneGlobals>()->getDefaultMassList("ESI", "Positive");
    }
    void setThreshold(double value) {
        makeComObject<clsTuneParamsXML>()->writeTuneParamValue(kThresholdGroup, kThresholdName,
                                                               exactText(value));
        parser_ = makeComObject<SpectrumParser>(); // fresh readers of the tune files
    }

    static TuningInstrument* instrument_;
    static std::string why_;
    ComPtr<SpectrumParser> parser_;
};

TuningInstrument* TuneValuesFirmwareTest::instrument_ = nullptr;
std::string TuneValuesFirmwareTest::why_;

TEST_F(TuneValuesFirmwareTest, ShippedTuneFilesMakeTheBoardsSpectrumAValidCalibrantSpectrum) {
    const HRESULT hr = parser_->VerifyInstrumentIsShowingValidCalibrantSpectrum();
    EXPECT_EQ(hr, S_OK) << errorText(hr) << instrument_->driverLog();
}

TEST_F(TuneValuesFirmwareTest, DefaultListsCalibrantsAreFoundAtTheBoardsFlightTimes) {
    const auto [startNs, endNs] = spectrumRange();
    const std::vector<double> masses = defaultMasses();
    ASSERT_FALSE(masses.empty());
    double window = kPeakFindWindowFromPreferences;
    Variant info;
    const HRESULT hr = parser_->GetPeakInfoForCalibrantMasses(Variant(), &window, &info);
    ASSERT_EQ(hr, S_OK) << errorText(hr) << instrument_->driverLog();
    ASSERT_EQ(upperBoundOf(arrayIn(info), 2) + 1, static_cast<int32_t>(masses.size()));

    SpectrumConfig config;
    config.calibration = MassCalibration{kBoardT0Ns, kBoardNsPerSqrtMz};
    const SpectrumModel model(config);
    int inside = 0;
    for (size_t i = 0; i < masses.size(); ++i) {
        // The board's peak of this calibrant: its envelope's peak at the mass.
        const auto peak = std::min_element(
            model.peaks().begin(), model.peaks().end(), [&](const auto& a, const auto& b) {
                return std::abs(a.mz - masses[i]) < std::abs(b.mz - masses[i]);
            });
        ASSERT_NEAR(peak->mz, masses[i], 1e-4) << masses[i];
        const double half = window * peak->timeNs / 100.0;
        if (peak->timeNs - half < startNs || peak->timeNs + half > endNs ||
            peak->mz < kMethodLowMz || peak->mz > kMethodHighMz)
            continue;
        ++inside;
        const PeakAttribs ns =
            SpectrumParser::peakInfoRecord(info, enumPeakInfoUnits::ns, static_cast<int32_t>(i));
        const PeakAttribs amu =
            SpectrumParser::peakInfoRecord(info, enumPeakInfoUnits::amu, static_cast<int32_t>(i));
        EXPECT_NEAR(ns.pkCenter, peak->timeNs, 0.05) << masses[i];
        EXPECT_GT(ns.pkHeight, 0.0) << masses[i];
        EXPECT_NEAR(amu.pkCenter, masses[i], 10e-6 * masses[i]) << masses[i];
    }
    EXPECT_GE(inside, 4) << "spectrum " << startNs << " to " << endNs << " ns";
}

TEST_F(TuneValuesFirmwareTest, DualGainTestIsTrueAboveTheEmulatedHeightsAndFalseBelowThem) {
    const double stored =
        makeComObject<clsTuneParamsXML>()->getAutotuneLimitValue(kThresholdGroup, kThresholdName);
    // The threshold the test applies is the stored one times the transients'
    // scaling factor.
    double effective = 0.0;
    ASSERT_EQ(makeComObject<TuneGlobals>()->GetMaxAbBeforeSaturationOccurs(&effective), S_OK);
    ASSERT_GT(effective, 0.0);
    const double scaling = effective / stored;

    // The calibrants of the method's range: each of the three the test
    // measures (the first, the most abundant, the last) has a peak.
    std::vector<double> masses;
    for (const double mz : defaultMasses())
        if (mz > kMethodLowMz && mz < kMethodHighMz)
            masses.push_back(mz);
    ASSERT_GE(masses.size(), 3u);
    double lowest = HUGE_VAL;
    double highest = 0.0;
    for (const double mz : {masses.front(), masses.back()}) {
        PeakAttribs peak{};
        const HRESULT hr = parser_->GetPeakAttributes(mz, kDefaultDualGainMassWindow,
                                                      enumPeakInfoUnits::amu, true, &peak);
        ASSERT_EQ(hr, S_OK) << mz << " " << errorText(hr);
        lowest = std::min(lowest, peak.pkHeight);
        highest = std::max(highest, peak.pkHeight);
    }
    ASSERT_GT(lowest, 0.0);
    const Variant calibrants(doubleVector(masses));
    struct Case {
        double threshold; // as the test applies it
        bool below;
    };
    // Far above every emulated height (the tallest calibrant's included);
    // well below the smaller of the measured end peaks.
    for (const Case& c : {Case{1000.0 * highest, true}, Case{0.5 * lowest, false}}) {
        setThreshold(c.threshold / scaling);
        bool below = !c.below;
        const HRESULT hr = parser_->AbundancesAreBelowDualGainThreshold(
            calibrants, kDefaultDualGainMassWindow, &below);
        EXPECT_EQ(hr, S_OK) << errorText(hr);
        EXPECT_EQ(below, c.below) << c.threshold;
    }
    setThreshold(stored);
}

TEST_F(TuneValuesFirmwareTest, BinarySearchOverTheTransientsEndsAtTheHighestCountBelowTheTarget) {
    // A tuning session works in the tune view, whose spectra carry numTransTune's
    // transients; the acquisition view comes back at the end.
    ComPtr<IMSControl> control;
    ASSERT_EQ(instrument_->driver().queryInterface(control), S_OK);
    ASSERT_EQ(control->put_ViewContext(ViewContext_Tune), S_OK);
    struct AcquisitionViewAfterwards {
        IMSControl* control;
        ~AcquisitionViewAfterwards() { control->put_ViewContext(ViewContext_Acquisition); }
    } acquisitionViewAfterwards{control.get()};
    // The board's heights grow with the transients summed into a spectrum.
    const int32_t transients = SetpointIndexes::eNumTransTune;
    const double start = instrument_->setpointValue(transients);
    ASSERT_GE(start, 16.0);
    std::vector<double> masses;
    for (const double mz : defaultMasses())
        if (mz > kMethodLowMz && mz < kMethodHighMz)
            masses.push_back(mz);
    ASSERT_FALSE(masses.empty());
    const double mz = masses.front();
    const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
    // Written with the settling wait: the next spectrum carries the count.
    // The wait ends at the first spectrum whose metadata shows the count,
    // and the driver hands the board's spectra over in the order the board
    // made them: one made before the write, of an earlier write of the same
    // count, still on its way, ends it too, and the spectrum after it may
    // carry a count written in between.
    const auto settleAt = [&](double count) {
        double value = 0.0;
        EXPECT_EQ(tune->SetMSSetpointValueByIdx(transients, count, 0.0, 0.0f, true, &value), S_OK);
    };
    const auto heightAt = [&](double count) {
        settleAt(count);
        PeakAttribs peak{};
        const HRESULT hr = parser_->GetPeakAttributes(mz, kDefaultPeakMassWindow,
                                                      enumPeakInfoUnits::amu, true, &peak);
        EXPECT_EQ(hr, S_OK) << errorText(hr);
        return peak.pkHeight;
    };
    const double full = heightAt(start);
    ASSERT_GT(full, 0.0);
    const double speedUp = makeComObject<clsTuneParamsXML>()->getAutotuneLimitValue(
        "Calibration", "AIC_SearchSpeedUpFactor");
    ASSERT_GT(speedUp, 0.0);
    // The search compares with the target over the speed-up factor: aim at
    // about half the height of the starting count.
    const double target = 0.5 * full * speedUp;
    const double effective = target / speedUp;

    double found = 0.0;
    const HRESULT hr = parser_->BinaryAdjustAbundanceDownUsingThisSetpoint(
        transients, mz, target, kDefaultBinarySearchMassWindow, Variant::fromBool(true),
        std::floor(start / 8.0), start, 1.0, &found);
    ASSERT_EQ(hr, S_OK) << errorText(hr) << instrument_->driverLog();
    // Every exit puts the starting count back.
    EXPECT_EQ(instrument_->setpointValue(transients), start);
    // The search's last writes were the found count and then, without a
    // wait, the starting one: spectra of the found count may still be on
    // their way, ahead of those of the starting count. The starting count
    // seen in a spectrum first, a spectrum of the found count is one made
    // after the next write.
    settleAt(start);
    // Near half the count, at or below the effective target, and the next
    // counts above it: the highest one below, to the search's resolution.
    EXPECT_NEAR(found, start / 2.0, 0.1 * start) << full;
    EXPECT_LE(heightAt(found), effective * 1.02);
    EXPECT_GT(heightAt(found + std::max(2.0, 0.05 * start)), effective);
    settleAt(start);
}

} // namespace

} // namespace tuneValuesFirmwareTest
