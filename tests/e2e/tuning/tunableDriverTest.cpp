// The tunable instrument as the tuning side meets it through the real driver
// (the tuning instrument on `--instrument tunable` with the shipped tune
// response, in the tune view): at the driver's initial setpoints and the
// tune's 1,000 transients the calibrant's largest peak lies between the
// tunes' abundance bounds; the tune polarity chooses the ions the instrument
// runs; the extractor, octopole offset and spare high voltage setpoints,
// written with the tune's settling wait, reach the cell exit, delta V and
// cell entrance rows through the driver's single words. One instrument serves the suite; a test
// that changes a setpoint writes it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "TOFGlobals.h"
#include "shell/TuneGlobals.h"
#include "spectra/SpectrumParser.h"
#include "support/consoleClient.h"
#include "support/tuningInstrument.h"
#include "tuneErrors.h"
#include "tuneFiles/clsTuneParamsXML.h"

namespace tunableDriverTest {

namespace {

// The method's mass range: the driver shows no signal outside it.
constexpr double kMethodLowMz = 100.0;
constexpr double kMethodHighMz = 1700.0;
constexpr double kTuneTransients = 1000.0;
constexpr int32_t kAbundance = 5;             // GetPeakAttribute's calculation "abund"
constexpr double kAbundanceWindow = 2.0;      // m/z, as the per-ramp check measures
constexpr double kDigitizerFullScale = 255.0; // one 8-bit sample, summed over the transients
// The setpoints of the single words 23, 24 and 50 and their rows.
constexpr int32_t kExtractorDC = 179;
constexpr int32_t kOctOff = 85; // the hexapole delta V, in word 341

class TunableDriverTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        TuningInstrumentOptions options;
        options.serverArgs = {"--instrument", "tunable", "--tune-response",
                              std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt"};
        // The driver's model the firmware's flavour reports (40): the extended
        // Q-TOF's names of the block words (ExtractorDC in word 333).
        options.driverSettings = {"Model=R4807A"};
        instrument_ = new TuningInstrument(options);
        if (!instrument_->start(&why_)) {
            delete instrument_;
            instrument_ = nullptr;
            return;
        }
        ComPtr<IMSControl> control;
        if (FAILED(instrument_->driver().queryInterface(control)) ||
            FAILED(control->put_ViewContext(ViewContext_Tune)))
            why_ = "the tune view was refused";
    }
    static void TearDownTestSuite() {
        delete instrument_;
        instrument_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(instrument_, nullptr) << why_;
        ASSERT_TRUE(why_.empty()) << why_;
    }

    // Writes a setpoint with the settling wait: the next spectrum carries it.
    static void write(int32_t index, double value) {
        double written = 0.0;
        const HRESULT hr = makeComObject<TuneGlobals>()->SetMSSetpointValueByIdx(
            index, value, 0.0, 0.0f, true, &written);
        if (FAILED(hr)) {
            const VbError e = vbErrorFromCall(hr);
            ADD_FAILURE() << "setpoint " << index << " := " << value << ": Error[" << e.number()
                          << "] " << e.source() << ": " << e.description();
        }
    }
    // The console's tune response listing, from a spectrum acquired after now.
    static std::string tuneResponse() {
        ComPtr<IMSControl> control;
        EXPECT_EQ(instrument_->driver().queryInterface(control), S_OK);
        for (int i = 0; i < 2; ++i)
            control->GetNextSpectrum(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
        ConsoleClient console;
        EXPECT_TRUE(console.connectTo(instrument_->server().consolePort()));
        EXPECT_TRUE(console.expect("->")) << console.transcript();
        EXPECT_TRUE(console.sendLine("tuneresponse"));
        const std::string listing = console.readThrough("PreAmpOffset");
        EXPECT_FALSE(listing.empty()) << console.transcript();
        return listing;
    }
    // The value column of a row of the listing; NaN when it is not listed.
    static double rowValue(const std::string& listing, const std::string& row) {
        const size_t at = listing.find("\t" + row + " ");
        double value = std::nan("");
        if (at != std::string::npos)
            std::sscanf(listing.c_str() + at + row.size() + 2, "%lf", &value);
        return value;
    }

    static TuningInstrument* instrument_;
    static std::string why_;
};

TuningInstrument* TunableDriverTest::instrument_ = nullptr;
std::string TunableDriverTest::why_;

TEST_F(TunableDriverTest, TheInitialSetpointsShowTheCalibrantBetweenTheTunesAbundanceBounds) {
    for (const int32_t index : {SetpointIndexes::eNumTransTune, SetpointIndexes::eNumTrans2GHzTune,
                                SetpointIndexes::eNumTrans4GHzTune})
        write(index, kTuneTransients);
    const ComPtr<clsTuneParamsXML> params = makeComObject<clsTuneParamsXML>();
    const double least =
        10.0 * params->getAutotuneLimitValue("RampParams", "MinimumAcceptableAbundance");
    const double saturation = std::min(
        params->getAutotuneLimitValue("Calibration", "MaxAbBeforeSaturationOccursOnHiGainChannel"),
        kDigitizerFullScale * kTuneTransients);
    const ComPtr<SpectrumParser> parser = makeComObject<SpectrumParser>();
    double largest = 0.0;
    double at = 0.0;
    for (const double mz : makeComObject<TuneGlobals>()->getDefaultMassList("ESI", "Positive")) {
        if (mz < kMethodLowMz || mz > kMethodHighMz)
            continue;
        double abundance = 0.0;
        if (SUCCEEDED(parser->GetPeakAttribute(kAbundance, mz, kAbundanceWindow, true, false,
                                               &abundance)) &&
            abundance > largest) {
            largest = abundance;
            at = mz;
        }
    }
    EXPECT_GT(largest, least) << "m/z " << at << "\n" << tuneResponse();
    EXPECT_LT(largest, saturation) << "m/z " << at;
}

// Each tune polarity has its own setpoint values; the initial setpoints
// write the liner as the polarity's sign times its default (-6500 for
// positive ions), and the liner's sign is what the instrument takes its ions
// from.
TEST_F(TunableDriverTest, TheTunePolarityChoosesTheIonsTheInstrumentRuns) {
    constexpr int32_t kVLiner = 61;
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
    Variant linerDefault;
    ASSERT_EQ(setpoints->SetpointDefaultValue(kVLiner, &linerDefault), S_OK);
    const double liner = CDbl(linerDefault).valueOr(0.0);
    ASSERT_LT(liner, 0.0);
    const auto polarity = [&](int16_t p) {
        EXPECT_EQ(setpoints->put_SetpointValue(SetpointIndexes::eTunePolarity, 0, 0, Variant(p)),
                  S_OK);
    };
    polarity(0);
    write(kVLiner, liner);
    std::string listing = tuneResponse();
    EXPECT_NE(listing.find("positive ions"), std::string::npos) << listing;
    polarity(1);
    write(kVLiner, -liner);
    listing = tuneResponse();
    EXPECT_NE(listing.find("negative ions"), std::string::npos) << listing;
    write(kVLiner, liner);
    polarity(0);
    listing = tuneResponse();
    EXPECT_NE(listing.find("positive ions"), std::string::npos) << listing;
}

// Written in the tune view with the tune's settling wait (the next spectrum
// carries the value: the wait reads it back from the spectrum's metadata by
// the setpoint's label), the extractor and octopole offset reach the cell
// exit and delta V rows as the driver's single words 23 and 24 (copies of
// the experiment words 333 and 341); the spare high voltage (325, single
// word 50, the cell entrance, which the response does not list) is waited
// for alike.
TEST_F(TunableDriverTest, TheExtractorOctopoleOffsetAndSpareReachTheirRowsThroughTheTunesWait) {
    constexpr int32_t kHVSpare = 86; // the cell entrance
    struct Case {
        int32_t index;
        double value;
        const char* row;
    };
    const Case cases[] = {{kExtractorDC, -7.0, "CollisionCellExit"},
                          {kOctOff, -2.0, "DeltaV"},
                          {kHVSpare, 3.5, nullptr}};
    std::vector<double> before;
    for (const Case& c : cases) {
        before.push_back(instrument_->setpointValue(c.index));
        double readBack = std::nan("");
        const HRESULT hr = makeComObject<TuneGlobals>()->SetMSSetpointValueByIdx(
            c.index, c.value, 0.0, 0.0f, true, &readBack);
        EXPECT_EQ(hr, S_OK) << c.index << ": " << vbErrorFromCall(hr).description();
        EXPECT_NEAR(readBack, c.value, 0.05) << c.index;
    }
    const std::string listing = tuneResponse();
    for (const Case& c : cases) {
        if (c.row) {
            EXPECT_NEAR(rowValue(listing, c.row), c.value, 0.1) << c.row << "\n" << listing;
        }
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        write(cases[i].index, before[i]);
}

} // namespace

} // namespace tunableDriverTest
