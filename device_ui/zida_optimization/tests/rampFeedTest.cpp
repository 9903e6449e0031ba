// The spectrum feed of a ramp on a scripted instrument and simulated time:
// the fetch's time limit, abort and fault paths, access denied, the polarity
// test and wait, the read-back matching of a step's values, and the
// driver-event sink's error-state watch on the server's thread.
#include <thread>

#include "event_object.h"
#include "executor.h"
#include "rampTestSupport.h"
#include "tuneMessageQueue.h"

namespace rampFeedTest {

namespace {

constexpr int32_t kLens1 = 77;
constexpr int32_t kLens2 = 70;

class RampFeedTest : public RampTest {
  protected:
    RampFeedTest() {
        addSetpoint(kLens1, "Lens1");
        addSetpoint(kLens2, "Lens2");
        instrument->description = {"(S) Polarity", "(A) Experiment Index", "(S) Lens1 label",
                                   "(A) Lens2 label", ""};
        engine->state.g_lSpectrumWaitSec = 15;
        engine->OpenRampLogs();
    }

    // A spectrum with the given polarity and read-backs of Lens1 and Lens2.
    ScriptedSpectrum spectrum(int32_t polarity, double lens1 = 0.0, double lens2 = 0.0) {
        ScriptedSpectrum s;
        s.masses = {100.0, 100.5};
        s.abundances = {5, 7};
        s.metadata = {Variant(polarity), Variant(int32_t{3}), Variant(lens1), Variant(lens2),
                      Variant()};
        return s;
    }
    void sendStep(const std::vector<std::string>& names, const std::vector<double>& values) {
        RampState& s = engine->state;
        s.g_lNumParams = static_cast<int32_t>(names.size());
        engine->InitLocalCopyOfSetpointDetails(names);
        s.g_dStepValues = values;
    }
    std::vector<std::string> rampLog() {
        engine->CloseRampLog();
        return logLines(folder(), "RampLog_");
    }
};

TEST_F(RampFeedTest, NoDataUntilTheLimitWarnsThreeTimesAPassAndFailsWithError5) {
    const TraceMark mark;
    const VbError e = raisedBy([&] { engine->GetNewSpectrum(true); });
    EXPECT_EQ(e.number(), 5);
    EXPECT_EQ(instrument->fetches, 16); // one a second until more than 15 s have passed
    for (const char* warning :
         {"LOG: WARNING: returned vMassData is empty", "LOG: WARNING: returned YData is empty",
          "LOG: WARNING: returned MetaData is empty"})
        EXPECT_EQ(mark.count(warning), 16u) << warning;
    EXPECT_EQ(mark.count("No New Spectrum received"), 1u);
    EXPECT_TRUE(hasLine(rampLog(), "RAMP LOG: WARNING: Timed out. No valid spectrum received"));
}

TEST_F(RampFeedTest, APopulatedSpectrumIsTakenWithItsDescription) {
    instrument->spectra.push_back(spectrum(0, 1.5));
    instrument->spectra.back().startNs = 2000;
    instrument->spectra.back().experiment = 4;
    EXPECT_FALSE(engine->GetNewSpectrum(true));
    EXPECT_EQ(engine->state.vMetaDesc, instrument->description);
    EXPECT_EQ(engine->state.vYData, (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(engine->state.m_dSpectrumStartTimeinNS, 2000.0);
    const std::vector<std::string> log = rampLog();
    EXPECT_TRUE(hasLine(log, "RAMP LOG: STATUS: spectrum (with Experiment[4], "
                             "dRetentionTime[0.5]) gotten from GetNextSpectrum()"));
    EXPECT_TRUE(hasLine(log, "RAMP LOG: [vMassData(0), m_dSpectrumStartTimeinNS, "
                             "m_dSpectrumStopTimeinNS] = [100, 2000, 0]"));
}

TEST_F(RampFeedTest, AnAbortRequestedBeforeTheFetchMakesNoDriverCall) {
    writePreferences({{"AbortFlag", "1"}});
    instrument->spectra.push_back(spectrum(0));
    EXPECT_TRUE(engine->GetNewSpectrum(true));
    EXPECT_EQ(instrument->fetches, 0);
}

TEST_F(RampFeedTest, TheUsersCancelAbortsTheFetchAndRaisesTheSharedFlag) {
    engine->state.g_bUserCancelled = true;
    EXPECT_TRUE(engine->GetNewSpectrum(true));
    EXPECT_EQ(instrument->fetches, 0);
    EXPECT_EQ(abortFlag(), "1");
}

TEST_F(RampFeedTest, AFaultAbandonsTheFetchAndSetsTheAbortFlag) {
    for (const bool during : {false, true}) {
        writePreferences({});
        instrument->faulted = !during;
        instrument->faultAfterFetch = during;
        instrument->spectra.push_back(spectrum(0));
        EXPECT_TRUE(engine->GetNewSpectrum(true)) << during;
        EXPECT_EQ(abortFlag(), "1") << during;
    }
    writePreferences({});
    instrument->faulted = true;
    EXPECT_EQ(engine->CheckFaultAndAbort(), -9);
    EXPECT_EQ(abortFlag(), "1");
}

TEST_F(RampFeedTest, CheckFaultAndAbortPutsTheAbortBeforeTheFault) {
    EXPECT_EQ(engine->CheckFaultAndAbort(), 0);
    writePreferences({{"AbortFlag", "1"}});
    instrument->faulted = true;
    EXPECT_EQ(engine->CheckFaultAndAbort(), 1);
}

TEST_F(RampFeedTest, AccessDeniedIsAFaultWhileTheInstrumentFaults) {
    instrument->fetchError = VbError(70, "Permission denied");
    EXPECT_EQ(raisedBy([&] { engine->GetNewSpectrum(true); }).number(), 70);
    instrument->onFetch = [this] { instrument->faulted = true; };
    EXPECT_EQ(raisedBy([&] { engine->GetNewSpectrum(true); }),
              VbError(-9, "Instrument fault active"));
}

TEST_F(RampFeedTest, AMissingControlInterfaceFailsTheFetch) {
    instrument->control = false;
    const TraceMark mark;
    EXPECT_EQ(raisedBy([&] { engine->GetNewSpectrum(true); }).number(), 91);
    EXPECT_EQ(mark.count("Error: m_Globals.IControl is Nothing"), 1u);
}

TEST_F(RampFeedTest, TheMetadataPositionsAndThePolarityOfTheCalibrationAreFound) {
    instrument->spectra.push_back(spectrum(1));
    ASSERT_FALSE(engine->GetNewSpectrum(true));
    ComPtr<CQvlTskMTCalc> negative = makeComObject<CQvlTskMTCalc>();
    MassTimeParameters p = defaultMassTimeParameters();
    p.Polarity = 1;
    ASSERT_EQ(negative->PutCalibrationParameters(p), S_OK);
    engine->SetExperimentNumberToUse(negative.get());
    EXPECT_EQ(engine->state.g_lPolarityMetaIdx, 0);
    EXPECT_EQ(engine->state.g_lExpMetaIdx, 1);
    EXPECT_EQ(engine->state.g_lSoughtPolarity, 1);
    EXPECT_TRUE(engine->ReturnedSpectrumIsOfSoughtPolarity());
}

TEST_F(RampFeedTest, APolarityEntryOtherThan0Or1FailsTheTest) {
    instrument->spectra.push_back(spectrum(2));
    ASSERT_FALSE(engine->GetNewSpectrum(true));
    const VbError e = raisedBy([&] { engine->ReturnedSpectrumIsOfSoughtPolarity(); });
    EXPECT_EQ(e, VbError(-1, "Polarity MetaData Entry is NOT valid (1 or 0); it was returned as 2",
                         "ReturnedSpectrumIsOfSoughtPolarity"));
    EXPECT_TRUE(hasLine(rampLog(), "RAMP LOG: ERROR in ReturnedSpectrumIsOfSoughtPolarity(): "
                                   "Error getting Polarity and ExperimentIndex out of the "
                                   "MetaData Array"));
}

TEST_F(RampFeedTest, NineWrongPolaritiesAreToleratedAndTheTenthIsAnError) {
    for (int i = 0; i < 9; ++i)
        instrument->spectra.push_back(spectrum(1));
    instrument->spectra.push_back(spectrum(0));
    bool aborted = true;
    EXPECT_EQ(engine->WaitForSpectrumWithProperPolarityAndExperimentIndex(aborted), 0);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(instrument->fetches, 10);

    for (int i = 0; i < 10; ++i)
        instrument->spectra.push_back(spectrum(1));
    instrument->spectra.push_back(spectrum(0));
    const VbError e =
        raisedBy([&] { engine->WaitForSpectrumWithProperPolarityAndExperimentIndex(aborted); });
    EXPECT_EQ(e.number(), -8);
    EXPECT_EQ(e.description(), "Too many spectra with wrong polarity were returned.");
}

TEST_F(RampFeedTest, WrongPolaritiesForMoreThan45SecondsEndTheWaitWithMinus8) {
    instrument->fetchMs = 6000;
    engine->state.g_lExpMetaIdx = 1;
    for (int i = 0; i < 9; ++i)
        instrument->spectra.push_back(spectrum(1));
    bool aborted = true;
    EXPECT_EQ(engine->WaitForSpectrumWithProperPolarityAndExperimentIndex(aborted), -8);
    EXPECT_EQ(instrument->fetches, 8);
    EXPECT_EQ(chart.calls.back(),
              "SetMessage(No spectrum received or parameter(s) did not reach expected value(s))");
    EXPECT_TRUE(hasLine(rampLog(), "RAMP LOG: WARNING: Timed out waiting for spectrum with "
                                   "polarity[1] and experimentIndex[3]"));
}

TEST_F(RampFeedTest, AnAbandonedPolarityWaitReturns2WithoutTestingEmptiedData) {
    writePreferences({{"AbortFlag", "1"}});
    bool aborted = false;
    EXPECT_EQ(engine->WaitForSpectrumWithProperPolarityAndExperimentIndex(aborted), 2);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(engine->state.vMetaData.empty());
}

TEST_F(RampFeedTest, ReadBacksMatchWhenTheyRoundToWithinATenthOfTheSentValue) {
    const struct {
        double readBack;
        bool matches;
    } cases[] = {{10.04, true}, {10.004, true}, {9.95, true}, {10.2, false}, {10.15, false}};
    for (const auto& c : cases) {
        instrument->spectra.push_back(spectrum(0, c.readBack));
        ASSERT_FALSE(engine->GetNewSpectrum(true));
        sendStep({"Lens1"}, {10.0});
        EXPECT_EQ(engine->NewSetpointsHaveTakenEffect(), c.matches) << c.readBack;
    }
}

TEST_F(RampFeedTest, EveryMemberOfAGroupMustReachItsValue) {
    instrument->spectra.push_back(spectrum(0, 10.0, 4.0));
    instrument->spectra.push_back(spectrum(0, 10.0, 5.0));
    sendStep({"Lens1", "Lens2"}, {10.0, 5.0});
    ASSERT_FALSE(engine->GetNewSpectrum(true));
    EXPECT_FALSE(engine->NewSetpointsHaveTakenEffect());
    ASSERT_FALSE(engine->GetNewSpectrum(true));
    EXPECT_TRUE(engine->NewSetpointsHaveTakenEffect());
    EXPECT_TRUE(hasLine(rampLog(), "RAMP LOG: INFO: Metadata readback from spectrum, Lens1 "
                                   "label[10], Lens2 label[5]"));
}

TEST_F(RampFeedTest, ALabelMissingFromTheDescriptionFailsWithMinus23NamingIt) {
    addSetpoint(54, "IonFocus");
    instrument->spectra.push_back(spectrum(0, 10.0));
    ASSERT_FALSE(engine->GetNewSpectrum(true));
    sendStep({"Lens1", "IonFocus"}, {10.0, 3.0});
    EXPECT_EQ(raisedBy([&] { engine->NewSetpointsHaveTakenEffect(); }),
              VbError(-23, "Parameter[IonFocus label] not found in MetaDescription",
                      "NewSetpointsHaveTakenEffect()"));
}

// A tune setpoint travels in its acquisition twin's block word, which the
// description names by the twin's label: its steps are read back there,
// while a label that only looks like a tune twin's still fails.
TEST_F(RampFeedTest, ATuneSetpointIsReadBackUnderItsAcquisitionTwinsLabel) {
    instrument->setpoints[101] = {"FragmentTune", "Fragmentor (Tune)", "V", -400, 400, 1, 0};
    instrument->setpoints[102] = {"Skim1Tune", "Skimmer (Tune)", "V", 0, 100, 1, 0};
    instrument->description = {"(S) Polarity", "(A) Experiment Index", "(S) Fragmentor",
                               "(A) Fragmentor", ""};
    instrument->spectra.push_back(spectrum(0, -120.0, -120.0));
    ASSERT_FALSE(engine->GetNewSpectrum(true));
    sendStep({"Skim1Tune"}, {10.0});
    EXPECT_EQ(raisedBy([&] { engine->NewSetpointsHaveTakenEffect(); }).number(), -23);
    instrument->spectra.push_back(spectrum(0, -120.0, -120.0));
    ASSERT_FALSE(engine->GetNewSpectrum(true));
    sendStep({"FragmentTune"}, {-120.0});
    EXPECT_TRUE(engine->NewSetpointsHaveTakenEffect());
    EXPECT_TRUE(hasLine(rampLog(), "RAMP LOG: INFO: Metadata readback from spectrum, "
                                   "Fragmentor (Tune)[-120]"));
}

TEST_F(RampFeedTest, ASetpointNamedAsSetpointAndAsActualIsReadFromTheFirstEntry) {
    instrument->description = {"(S) Polarity", "(A) Experiment Index", "(S) Lens1 label",
                               "(A) Lens1 label", ""};
    instrument->spectra.push_back(spectrum(0, 10.0, 99.0));
    ASSERT_FALSE(engine->GetNewSpectrum(true));
    sendStep({"Lens1"}, {10.0});
    EXPECT_TRUE(engine->NewSetpointsHaveTakenEffect());
    instrument->description = {"(S) Polarity", "(A) Experiment Index", "(A) Lens1 label",
                               "(S) Lens1 label", ""};
    instrument->spectra.push_back(spectrum(0, 99.0, 10.0));
    ASSERT_FALSE(engine->GetNewSpectrum(true));
    EXPECT_FALSE(engine->NewSetpointsHaveTakenEffect());
}

class DriverEventTest : public RampTest {
  protected:
    ComPtr<NotifyingDriver> driver = makeComObject<NotifyingDriver>();
    ComPtr<event_object> sink = makeComObject<event_object>();
};

TEST_F(DriverEventTest, OnlyANonZeroErrorStateAtTheExactLocationAborts) {
    sink->Connect(static_cast<IBrolDataAccess*>(driver.get()));
    const struct {
        const char* location;
        Variant value;
        const char* flag;
    } cases[] = {
        {"REG[ACTUAL].OBJ[1].NDR[ERRORSTATE]", Variant(int32_t{0}), "0"},
        {"reg[actual].obj[1].ndr[errorstate]", Variant(int32_t{3}), "0"},
        {"REG[ACTUAL].OBJ[1].NDR[RUNSTATE]", Variant(int32_t{3}), "0"},
        {"REG[ACTUAL].OBJ[1].NDR[ERRORSTATE]", Variant("not a number"), "0"},
        {"REG[ACTUAL].OBJ[1].NDR[ERRORSTATE]", Variant(int32_t{3}), "1"},
    };
    for (const auto& c : cases) {
        writePreferences({});
        driver->notify(c.location, c.value);
        EXPECT_EQ(abortFlag(), c.flag) << c.location;
    }
    sink->Disconnect();
    EXPECT_FALSE(sink->connected());
    writePreferences({});
    driver->notify("REG[ACTUAL].OBJ[1].NDR[ERRORSTATE]", Variant(int32_t{3}));
    EXPECT_EQ(abortFlag(), "0");
}

TEST_F(DriverEventTest, ANotificationFromAnotherThreadRunsWhenTheServerLetsMessagesRun) {
    const auto queue = std::make_shared<QueueExecutor>();
    const ExecutorBinding binding(queue);
    sink->Connect(static_cast<IBrolDataAccess*>(driver.get()));
    std::thread([this] { driver->notify(kDriverErrorStateLocation, Variant(int32_t{1})); }).join();
    EXPECT_EQ(abortFlag(), "0");
    tunePumpMessageQueue();
    EXPECT_EQ(abortFlag(), "1");
    sink->Disconnect();
}

TEST_F(DriverEventTest, ADriverWithoutNotificationsFailsTheConnection) {
    ComPtr<CQvlTskMTCalc> notADriver = makeComObject<CQvlTskMTCalc>();
    EXPECT_THROW(sink->Connect(static_cast<IQvlTskMTCalc*>(notADriver.get())), VbError);
    EXPECT_FALSE(sink->connected());
}

} // namespace

} // namespace rampFeedTest
