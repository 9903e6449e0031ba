// The calibrator's likely A and t0 search on the real driver of the tuning
// instrument: with t0 preferred at the board's own, the search finds the
// board's A among the peaks of its spectra (the default calibrant list,
// distractors included) within 1 % of 1000 / k, for the board's default mass
// axis and for one of its own. The default A the search aims at stays that
// of the default axis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "TofCalibrator.h"
#include "calibratorTestAccess.h"
#include "support/tuningInstrument.h"
#include "tuneFiles/clsTuneParamsXML.h"
#include "tuneFiles/clsTunePrefsXML.h"

namespace likelyASearchFirmwareTest {

namespace {

struct BoardAxis {
    const char* name;
    std::vector<std::string> serverArgs;
    double t0Ns;
    double nsPerSqrtMz;
};

std::string exactText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

class LikelyASearchFirmwareTest : public ::testing::TestWithParam<BoardAxis> {};

TEST_P(LikelyASearchFirmwareTest, FindsTheBoardsAWithinOnePercent) {
    const BoardAxis& axis = GetParam();
    TuningInstrumentOptions options;
    options.serverArgs = axis.serverArgs;
    TuningInstrument instrument(options);
    std::string why;
    ASSERT_TRUE(instrument.start(&why)) << why;

    // The emulated source never reaches the method's temperatures: the ready
    // state leaves the temperature out (NoTemp 1), as the instrument's
    // operator would for a source without heaters.
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument.driver().queryInterface(setpoints), S_OK);
    int32_t noTemp = -1;
    ASSERT_EQ(setpoints->SetpointIndex(Bstr("NoTemp"), &noTemp), S_OK);
    for (const int16_t view : {int16_t{0}, int16_t{1}})
        ASSERT_EQ(
            setpoints->put_SetpointValueForViewContext(noTemp, 0, 0, view, Variant(int16_t{1})),
            S_OK);

    const ComPtr<clsTunePrefsXML> prefs = makeComObject<clsTunePrefsXML>();
    prefs->writeTunePreference("Calibration_t0ToUseToStartLookingforA_usec",
                               exactText(axis.t0Ns / 1000.0));
    prefs->writeTunePreference("DefaultCalib_UseOverrideValues", "Yes");
    makeComObject<clsTuneParamsXML>()->writeTuneParamValue(
        "Calibration", "DefaultCalibACoef_Override", exactText(1.0 / 1450.0),
        "ManualTuneParameters");

    const ComPtr<TofCalibrator> calibrator = makeComObject<TofCalibrator>();
    TofCalibratorTestAccess access(*calibrator);
    double LikelyA = 0.0;
    double t0 = 0.0;
    std::vector<double> masses; // the default list of the source and polarity
    ASSERT_TRUE(access.likelyA(LikelyA, t0, masses)) << instrument.driverLog();
    EXPECT_FALSE(masses.empty());
    EXPECT_NEAR(t0, axis.t0Ns / 1000.0, 1e-12);
    const double boardA = 1000.0 / axis.nsPerSqrtMz;
    EXPECT_NEAR(LikelyA, boardA, 0.01 * boardA);
}

INSTANTIATE_TEST_SUITE_P(
    BoardAxes, LikelyASearchFirmwareTest,
    ::testing::Values(BoardAxis{"Default", {}, 120.0, 1450.0},
                      BoardAxis{"Own", {"--mass-calibration", "80,1500"}, 80.0, 1500.0}),
    [](const ::testing::TestParamInfo<BoardAxis>& info) { return std::string(info.param.name); });

} // namespace

} // namespace likelyASearchFirmwareTest
