// The quadrupole AMU tune and the small-molecule tune on a tuning object of
// the test's thread over the simulated driver and the scripted ramp server:
// the two ramps and their masses, the scintillator, the abort flag as a tune
// of its own and as a stage, eQuadAMU back after an error, the bisection's
// target and the hexapole DC's move, and a failure where the search's range
// cannot bring the eighth calibrant down.
#include <cmath>

#include "rampTuningSupport.h"

namespace quadAmuTunesTest {

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr int32_t kHexDC = 50;
constexpr int32_t kScint = 69;
constexpr int32_t kQuadAMU = 83;
constexpr int32_t kPolarity = 119;

const std::vector<double> kCalibrants = {90.976644,  226.951491,  362.926338,
                                         498.901186, 634.876033,  770.850880,
                                         906.825727, 1042.800574, 1178.775421};

class QuadAmuTunesTest : public RampTuningTest {
  protected:
    QuadAmuTunesTest() { host.mode = AUTOTUNE_TYPES::AUTO_OPTIMIZE_QUADAMU; }
    void optimize(const std::vector<double>& list) {
        Variant m = masses(list);
        tuning().OptimizeQuadAMU(m);
    }
    void smallMolecule(const std::vector<double>& list) {
        Variant m = masses(list);
        tuning().runSmallMoleculeTune(m);
    }
};

TEST_F(QuadAmuTunesTest, ACoarseThenAFineRampOverTheFirstAndTheLargestMass) {
    respond(responseTable({{kQuadAMU, 143.0, 30.0}}));
    optimize({498.901186, 1178.775421, 226.951491});
    const std::vector<ScriptedRampRequest> r = ramper.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].masses, (std::vector<double>{498.901186, 1178.775421}));
    EXPECT_EQ(r[0].peakType, Height);
    EXPECT_EQ(r[0].deltaMass, 20.0);
    EXPECT_EQ(r[0].settlingTime, 200);
    EXPECT_EQ((std::vector<double>{r[0].stepStart, r[0].stepEnd, r[0].stepSize}),
              (std::vector<double>{100, 200, 10}));
    EXPECT_EQ((std::vector<double>{r[1].stepStart, r[1].stepEnd, r[1].stepSize}),
              (std::vector<double>{130, 150, 1}));
    EXPECT_EQ(r[1].masses, r[0].masses);
    EXPECT_EQ(driver->setpointValue(kQuadAMU), 143.0);
    // The coarse ramp's table stays (the fine ramp builds none).
    ASSERT_EQ(tuning().m_RampDataArray.size(), 2u);
    EXPECT_EQ(tuning().m_RampDataArray[0].front(), 100.0);
    EXPECT_EQ(tuning().m_RampDataArray[0].back(), 200.0);
}

TEST_F(QuadAmuTunesTest, AOneMassListRampsThatMassTwiceAndTheScintillatorIsZeroedOnlyWhenSet) {
    optimize({906.825727});
    ASSERT_FALSE(ramper.requests().empty());
    EXPECT_EQ(ramper.requests()[0].masses, (std::vector<double>{906.825727, 906.825727}));
    EXPECT_TRUE(writesOf(kScint).empty());

    ASSERT_EQ(driver->putSetpoint(kScint, Variant(1200.0)), S_OK);
    const size_t from = writeCount();
    optimize({906.825727});
    EXPECT_EQ(writesOf(kScint, from), (std::vector<double>{0.0, 1200.0}));
}

TEST_F(QuadAmuTunesTest, AfterAnErrorQuadAmuIsBackAtItsEntryValue) {
    ASSERT_EQ(driver->putSetpoint(kQuadAMU, Variant(175.0)), S_OK);
    ASSERT_EQ(driver->putSetpoint(kScint, Variant(1200.0)), S_OK);
    respond(responseTable({{kQuadAMU, 143.0, 30.0}}));
    ramper.queue({});
    ScriptedPass failed;
    failed.status = -8;
    failed.message = "No spectrum";
    ramper.queue(failed);
    const VbError e = errorRaisedBy([&] { optimize({226.951491, 906.825727}); });
    EXPECT_EQ(e, VbError(-8, "No spectrum"));
    EXPECT_EQ(ramper.requests().size(), 2u);
    EXPECT_EQ(driver->setpointValue(kQuadAMU), 175.0);
    EXPECT_EQ(driver->setpointValue(kScint), 0.0); // not put back on this path
}

TEST_F(QuadAmuTunesTest, TheAbortFlagIsClearedOnlyWhenTheTuneRunsOnItsOwn) {
    setPreference("AbortFlag", "1");
    host.mode = AUTOTUNE_TYPES::AUTO_FULL; // a stage of another tune
    EXPECT_EQ(errorRaisedBy([&] { optimize({906.825727}); }).number(), 1);
    EXPECT_TRUE(ramper.requests().empty());
    EXPECT_EQ(preferenceValue("AbortFlag"), "1");
    host.mode = AUTOTUNE_TYPES::AUTO_OPTIMIZE_QUADAMU;
    optimize({906.825727});
    EXPECT_EQ(preferenceValue("AbortFlag"), "0");
    EXPECT_EQ(ramper.requests().size(), 2u);
}

TEST_F(QuadAmuTunesTest, TheSmallMoleculeSearchAimsAtTheEighthMassAndMovesTheHexapoleDc) {
    int32_t transients = 0;
    ASSERT_EQ(tuning().m_TuneGlobals->GetNumTransTuneSPForCurrentSamplingRate(&transients), S_OK);
    ASSERT_EQ(driver->putSetpoint(transients, Variant(10000.0)), S_OK); // scaling factor 1
    setTuneParam("AbAdj_TargetAb_160cm", "1000000");
    // A search range below the setpoint's resolution ends at once.
    setTuneParam("AIC_LowQuadAMUStartValue", "10");
    setTuneParam("AIC_LowQuadAMUStopValue", "10");
    for (const int16_t polarity : {int16_t{0}, int16_t{1}}) {
        SCOPED_TRACE(polarity);
        // The hexapole DC has a value of its own in each polarity.
        ASSERT_EQ(driver->putSetpoint(kPolarity, Variant(polarity)), S_OK);
        ASSERT_EQ(driver->putSetpoint(kHexDC, Variant(4.0)), S_OK);
        renewTuning();
        const TraceMark mark;
        smallMolecule(kCalibrants);
        bool target = false;
        for (const std::string& line : mark.lines())
            target |=
                line.find("IdxOfSetpointToAdjust[83], mz[1042.800574], AbTarget[50000], "
                          "dmz[2], bLowerThisSPToReduceAbundance[True], "
                          "StartingMinSPValue[10], StartingMaxSPValue[10]") != std::string::npos;
        EXPECT_TRUE(target);
        EXPECT_EQ(driver->setpointValue(kHexDC), polarity == 0 ? 2.0 : 6.0);
    }
    EXPECT_TRUE(writesOf(kScint).empty());
    ASSERT_EQ(driver->putSetpoint(kPolarity, Variant(int16_t{0})), S_OK);
}

// The search answers eQuadAMU's value from before it both when that value
// was the best it tried and when no value it tried brought the eighth
// calibrant down to the target: only the second may fail the tune. The
// calibrant's height is h at a QuadAMU of 150 and answers the setting as
// `scale` does; the target is a share of h.
TEST_F(QuadAmuTunesTest, TheSmallMoleculeTuneFailsOnlyWhereItsRangeCannotBringTheCalibrantDown) {
    struct Case {
        const char* what;
        double start;  // eQuadAMU before the tune
        double target; // of h
        double (*scale)(double amu);
        bool done;
    };
    const auto linear = [](double amu) { return amu / 150.0; }; // a third of h at 50
    // Low at 100 (which the driver holds as 100.00000000000003) only: the
    // search's tries above it come no nearer than the setpoint's resolution.
    const auto step = [](double amu) { return amu <= 100.0 + 1e-10 ? 0.3 : 1.0; };
    const Case cases[] = {
        {"a target the range reaches", 150.0, 0.45, linear, true},
        {"a target below the range's lowest abundance", 150.0, 0.2, linear, false},
        {"the first value tried, 100, is the best", 100.0, 0.5, step, true},
        {"nothing tried at or below the target, from 100", 100.0, 0.2, step, false},
    };
    int32_t transients = 0;
    ASSERT_EQ(tuning().m_TuneGlobals->GetNumTransTuneSPForCurrentSamplingRate(&transients), S_OK);
    ASSERT_EQ(driver->putSetpoint(transients, Variant(10000.0)), S_OK); // scaling factor 1
    setTuneParam("AIC_LowQuadAMUStartValue", "50");
    setTuneParam("AIC_LowQuadAMUStopValue", "150");
    const double mass = kCalibrants[7];
    const auto height = [&] {
        double ab = 0.0;
        EXPECT_EQ(tuning().m_SpectrumParser->GetPeakAttribute(PeakCalculationtype::abund, mass, 2.0,
                                                              false, true, &ab),
                  S_OK);
        return ab;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        respond([scale = c.scale](const AcquisitionSettings& s, double) {
            return scale(s.setpoint(kQuadAMU));
        });
        ASSERT_EQ(driver->putSetpoint(kQuadAMU, Variant(150.0)), S_OK);
        renewTuning();
        const double h = height();
        ASSERT_GT(h, 0.0);
        const double target = std::round(c.target * h);
        setTuneParam("AbAdj_TargetAb_160cm", CStr(target / 0.05));
        ASSERT_EQ(driver->putSetpoint(kQuadAMU, Variant(c.start)), S_OK);
        ASSERT_EQ(driver->putSetpoint(kHexDC, Variant(4.0)), S_OK);
        renewTuning();
        if (c.done) {
            smallMolecule(kCalibrants);
            const double amu = driver->setpointValue(kQuadAMU);
            EXPECT_GE(amu, 50.0);
            EXPECT_LE(c.scale(amu) * h, target + 0.5) << amu; // heights in whole counts
            EXPECT_LE(height(), target);
            EXPECT_EQ(driver->setpointValue(kHexDC), 2.0);
        } else {
            const VbError e = errorRaisedBy([&] { smallMolecule(kCalibrants); });
            EXPECT_EQ(e.number(),
                      AUTOTUNE_STATUS::ERROR_CheckAbundance_CouldNotReachTargetAbundance);
            EXPECT_NE(e.description().find("m/z 1042.800574"), std::string::npos)
                << e.description();
            EXPECT_NE(e.description().find("between 50 and 150"), std::string::npos)
                << e.description();
            EXPECT_EQ(driver->setpointValue(kQuadAMU), c.start);
            EXPECT_EQ(driver->setpointValue(kHexDC), 4.0);
        }
    }
}

TEST_F(QuadAmuTunesTest, FewerThanEightMassesFailWithQuadAmuBack) {
    ASSERT_EQ(driver->putSetpoint(kQuadAMU, Variant(175.0)), S_OK);
    const VbError e = errorRaisedBy(
        [&] { smallMolecule(std::vector<double>(kCalibrants.begin(), kCalibrants.begin() + 7)); });
    EXPECT_EQ(e.number(), 9);
    EXPECT_EQ(driver->setpointValue(kQuadAMU), 175.0);
}

} // namespace

} // namespace quadAmuTunesTest
