// The spectrum feed of a ramp over the tuning side's simulated driver,
// reached as the ramp server reaches the host's: through a globals object
// that finds it with the instrument manager, on the simulated clock.
#include "globalsRampInstrument.h"
#include "rampTestSupport.h"
#include "simulatedDriver.h"

namespace {

class RampSimulatedDriverTest : public RampTest {
  protected:
    RampSimulatedDriverTest() {
        EXPECT_EQ(driver.status(), S_OK);
        try {
            simulated = std::make_unique<tof_optimize>(chart, newGlobalsRampInstrument);
        } catch (const VbError& e) {
            ADD_FAILURE() << e.number() << " " << e.description();
            throw;
        }
        simulated->state.g_lSpectrumWaitSec = 15;
        simulated->OpenRampLogs();
    }
    std::string setpointName(int32_t index) {
        Bstr name;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->SetpointName(index, &name), S_OK);
        return name.str();
    }

    SimulatedDriver driver{{}, &time_.clock()};
    std::unique_ptr<tof_optimize> simulated;
    ComPtr<CQvlTskMTCalc> positive = makeComObject<CQvlTskMTCalc>();
};

TEST_F(RampSimulatedDriverTest,
       ASpectrumComesWithItsDescriptionExperimentEntryAndPolarityReadBack) {
    EXPECT_FALSE(simulated->GetNewSpectrum(true));
    const RampState& s = simulated->state;
    EXPECT_EQ(s.vMetaDesc.size(), 770u);
    EXPECT_EQ(s.vMetaData.size(), 770u);
    EXPECT_EQ(s.vYData.size(), s.vMassData.size());
    EXPECT_GT(s.m_dSpectrumStartTimeinNS, 0.0);
    simulated->SetExperimentNumberToUse(positive.get());
    EXPECT_EQ(s.g_lExpMetaIdx, driver.metadataElement("Experiment"));
    // The driver's description names the polarity words "(S) Polarity",
    // not by the tune polarity setpoint's label "Polarity (Tune)": the first
    // of them, the tune scan's, is taken.
    EXPECT_EQ(s.g_lPolarityMetaIdx, driver.metadataElement("(S) Polarity"));
    EXPECT_TRUE(simulated->ReturnedSpectrumIsOfSoughtPolarity());

    driver.instrument().overridePolarityMetadata(1.0);
    EXPECT_FALSE(simulated->GetNewSpectrum(true));
    EXPECT_FALSE(simulated->ReturnedSpectrumIsOfSoughtPolarity());
    driver.instrument().overridePolarityMetadata(2.0);
    EXPECT_FALSE(simulated->GetNewSpectrum(true));
    EXPECT_EQ(raisedBy([&] { simulated->ReturnedSpectrumIsOfSoughtPolarity(); }).number(), -1);
}

TEST_F(RampSimulatedDriverTest, ADriverThatDeliversNothingEndsTheFetchAfterItsLimit) {
    driver.instrument().setOutcome(SpectrumOutcome::NoSpectrum);
    EXPECT_EQ(raisedBy([&] { simulated->GetNewSpectrum(true); }).number(), 5);
    EXPECT_EQ(driver.instrument().fetches(), 1); // the driver's own wait outlasts the limit
    driver.instrument().setOutcome(SpectrumOutcome::EmptySpectrum);
    simulated->state.g_lSpectrumWaitSec = 0;
    const TraceMark mark;
    EXPECT_EQ(raisedBy([&] { simulated->GetNewSpectrum(true); }).number(), 5);
    EXPECT_GT(mark.count("LOG: WARNING: returned vMassData is empty"), 1u);
}

TEST_F(RampSimulatedDriverTest, AccessDeniedIsError70AndAFaultingInstrumentAbandonsTheFetch) {
    driver.instrument().setOutcome(SpectrumOutcome::AccessDenied);
    EXPECT_EQ(raisedBy([&] { simulated->GetNewSpectrum(true); }).number(), 70);
    driver.instrument().setOutcome(SpectrumOutcome::Spectrum);
    driver.instrument().setControlState(ControlStates_Faulting);
    const int32_t before = driver.instrument().fetches();
    EXPECT_TRUE(simulated->GetNewSpectrum(true));
    EXPECT_EQ(driver.instrument().fetches(), before);
    EXPECT_EQ(abortFlag(), "1");
    EXPECT_EQ(simulated->CheckFaultAndAbort(), 1); // the flag now stands first
}

TEST_F(RampSimulatedDriverTest, AStepIsReachedOnceItsValueShowsInTheMetadata) {
    driver.instrument().setMetadataLag(1);
    ASSERT_FALSE(simulated->GetNewSpectrum(true)); // the driver is streaming
    RampState& s = simulated->state;
    s.g_lNumParams = 1;
    simulated->InitLocalCopyOfSetpointDetails({setpointName(SetpointIndexes::eLens1)});
    const double target = std::round(s.g_dSetpointLimits(0, 0) +
                                     (s.g_dSetpointLimits(0, 1) - s.g_dSetpointLimits(0, 0)) / 4);
    ASSERT_NE(target, simulated->m_Globals().GetSetpointValue(SetpointIndexes::eLens1));
    simulated->m_Globals().PutSetpointValue(SetpointIndexes::eLens1, target);
    s.g_dStepValues = {target};
    std::vector<bool> reached;
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(simulated->GetNewSpectrum(true));
        reached.push_back(simulated->NewSetpointsHaveTakenEffect());
    }
    EXPECT_EQ(reached, (std::vector<bool>{false, true, true}));
}

} // namespace
