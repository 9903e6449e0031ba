// The calibrants tunebench's calibrate command passes to the calibrator, on
// the shipped tune folder and the shipped configuration over the simulated
// driver: the default list inside the tune mass range, so that every
// calibrant lies in the spectra the instrument acquires.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/TuneGlobals.h"
#include "shell/variantArrays.h"
#include "simulatedDriver.h"
#include "tuneTestSupport.h"
#include "tunebenchCommands.h"

namespace {

class TunebenchCalibrantsTest : public TuneFolderTest {
  protected:
    TunebenchCalibrantsTest() {
        std::filesystem::copy(std::string(TUNEBENCH_CONFIG_DIR) + "/tune", tuneFolder_.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(TunebenchCalibrantsTest, TheShippedListIsKeptInsideTheShippedTuneRange) {
    SimulatedDriver driver({}, &time_.clock());
    ASSERT_EQ(driver.status(), S_OK);
    const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
    const std::vector<double> all = tune->getDefaultMassList(
        tune->getMassListTypeFromSourceTypeString(tune->getSourceTypeStr()), tune->getPolarityStr());
    ASSERT_FALSE(all.empty());
    // The shipped list starts below the shipped range (100 m/z).
    ASSERT_LT(all.front(), 100.0);

    const std::vector<double> masses = calibrantsInTuneRange(*tune);
    ASSERT_GE(masses.size(), 6u);
    EXPECT_EQ(masses.front(), 226.951491);
    for (const double mz : masses)
        EXPECT_TRUE(tune->isThisMassInCurrentMassRange(mz)) << mz;
    // Only the masses outside the range are left out, in the list's order.
    std::vector<double> expected;
    for (const double mz : all)
        if (mz > 100.0 && mz < tune->getMaxMassForCurrentMassRange())
            expected.push_back(mz);
    EXPECT_EQ(masses, expected);

    // A range that starts higher leaves out more.
    SafeArray minimum = doubleVector({400.0, 400.0, 400.0});
    ASSERT_EQ(driver.putSetpoint(SetpointIndexes::eTuneMinRangeEx, Variant(std::move(minimum))),
              S_OK);
    const std::vector<double> higher = calibrantsInTuneRange(*tune);
    ASSERT_FALSE(higher.empty());
    EXPECT_EQ(higher.front(), 498.901186);
}

} // namespace
