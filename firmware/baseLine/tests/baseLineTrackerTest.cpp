// The baseline tracker: the expected baseline and the trouble test, and its
// recoveries driven as the server drives them: containers through the
// per-container step, the main loop's passes (velmondPass) with real
// parameter processing on the shipped parameter table, and the replies of the
// system engine and the acquisition board.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "baseLineTracker.h"
#include "faults.h"
#include "instrumentState.h"
#include "loopbackClients.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTestSupport.h"
#include "runTable.h"
#include "settings.h"
#include "systemEngine.h"
#include "trace.h"
#include "velmond.h"

namespace baseLineTrackerTest {

using Atom = std::vector<uint32_t>;

constexpr float kOffset = 30'000.0f; // expected 200.9 per transient
constexpr float kTransients = 100.0f;
constexpr double kGood = 20'090.0; // the expected baseline itself
constexpr double kBad = 0.0;       // 20,090 off, above the 20,000 threshold

// A parameter state as the DSP dispatch hands it over: header and both blocks.
Atom stateAtom(int32_t tag, float speed = 1.0f) {
    Atom a(kParmAtomWords, 0);
    a[CAtom::ulLen] = kParmAtomWords;
    a[CAtom::ulType] = eTypeParameterResponse;
    a[CAtom::ulSrc] = kSrcServer;
    uint32_t* block = a.data() + kParmSetpointWord;
    setBlockFloat(block, e_preampOffset, kOffset);
    setBlockFloat(block, e_numberOfTransients, kTransients);
    setBlockFloat(block, e_numberOfPoints, 100'000.0f);
    setBlockFloat(block, e_acquisitionSpeed, speed);
    setBlockInt(block, e_period_tag, tag);
    setBlockInt(block, e_experiment_tag, 1);
    setBlockFloat(block, e_esChamber, -1000.0f);
    return a;
}

int32_t tagOf(const Atom& a) {
    return blockInt(a.data() + kParmSetpointWord, e_period_tag);
}

atomQStruct* queueNamed(const char* name) {
    return initAtomQueue(atomPush, atomPop, dataAvail, name);
}

// Types of the atoms sent to the system engine (its push ring), oldest first.
std::vector<uint32_t> systemEngineTypes() {
    std::vector<uint32_t> types;
    for (const Atom& a : takePushedAtoms(g_systemQ))
        types.push_back(a[CAtom::ulType]);
    return types;
}

TEST(BaseLineEstimate, InterpolatesTheTableAndScalesByTransients) {
    initBaseLineTracker();
    EXPECT_DOUBLE_EQ(estimateBaseLine(26'000, 100, 0), 25'500.0);
    EXPECT_NEAR(estimateBaseLine(27'500, 100, 0), 100 * 248.95, 1e-9);
    EXPECT_NEAR(estimateBaseLine(27'500, 100, 1), 100 * 211.0, 1e-9);
    EXPECT_DOUBLE_EQ(estimateBaseLine(40'000, 100, 0), 0.0);
    EXPECT_DOUBLE_EQ(estimateBaseLine(45'000, 100, 1), 0.0);
    EXPECT_NEAR(estimateBaseLine(39'000, 10, 0), 112.4, 1e-9);
}

TEST(BaseLineTrouble, ThresholdsAndTheDualGainExceptions) {
    initBaseLineTracker();
    struct Case {
        const char* name;
        float speed, gain;
        double estimate, measured;
        int trouble;
    };
    const Case cases[] = {
        {"within 200 per transient", 1, 0, 20'000, 1'000, 0},
        {"beyond it", 1, 0, 20'000, -1, 1},
        {"2 GHz low gain never", 2, 2, 20'000, 1e9, 0},
        {"1 GHz low gain is ordinary", 1, 2, 20'000, 1e9, 1},
        {"combined gain near saturation", 2, 3, 6'400, 1e9, 0},
        {"combined gain below saturation", 2, 3, 6'000, 1e9, 1},
    };
    for (const Case& c : cases) {
        Atom block(kBlockWords, 0);
        setBlockFloat(block.data(), e_acquisitionSpeed, c.speed);
        setBlockFloat(block.data(), e_dualGainMode, c.gain);
        setBlockFloat(block.data(), e_numberOfTransients, 100.0f);
        EXPECT_EQ(baseLineTroubleDetected(block.data(), c.estimate, c.measured), c.trouble)
            << c.name;
    }
    Atom block(kBlockWords, 0);
    setBlockFloat(block.data(), e_numberOfTransients, 100.0f);
    g_enableTrackerTest = 1;
    EXPECT_EQ(baseLineTroubleDetected(block.data(), 0, 0), 1) << "the test switch";
    g_enableTrackerTest = 0;
}

TEST(BaseLineModeSwitch, OtherAcquisitionModeAndTheNextTagOnTheSavedAtom) {
    initBaseLineTracker();
    struct Case {
        float speed;
        float points;
    };
    int expectedTag = kTrackerFirstPeriodTag;
    for (const Case c : {Case{1, 200'000}, Case{0, 200'000}, Case{2, 400'000}, Case{4, 200'000}}) {
        Atom saved = stateAtom(7, c.speed);
        uint32_t* copy = createBaseLineModeSwitchAtom(saved.data());
        const uint32_t* block = copy + kParmSetpointWord;
        EXPECT_EQ(blockFloat(block, e_acquisitionSpeed), 2.0f) << c.speed;
        EXPECT_EQ(blockFloat(block, e_numberOfPoints), c.points) << c.speed;
        EXPECT_EQ(blockInt(block, e_numberOfDataRanges), 1);
        EXPECT_EQ(blockInt(block, e_range_start_segments), 0);
        EXPECT_EQ(blockInt(block, e_range_length_segments), static_cast<int32_t>(c.points));
        EXPECT_EQ(blockInt(block, e_period_tag), 7) << "the copy keeps the spectrum's tag";
        EXPECT_EQ(tagOf(saved), expectedTag++);
        bFree(copy);
    }
    Atom other = stateAtom(7, 3.0f);
    uint32_t* copy = createBaseLineModeSwitchAtom(other.data());
    EXPECT_EQ(blockFloat(copy + kParmSetpointWord, e_numberOfPoints), 100'000.0f) << "unchanged";
    bFree(copy);
}

class BaseLineTrackerTest : public ParmFolderTest {
  protected:
    void SetUp() override {
        ParmFolderTest::SetUp();
        copyShippedFile("parms.txt");
        ASSERT_TRUE(clients_.connected());
        setSetting(Setting::pauseScale, "0");
        static atomQStruct* network = queueNamed("NETWORK");
        static atomQStruct* system = queueNamed("SYSTEM");
        static atomQStruct* runTable = queueNamed("RUNTABLE");
        network_ = network;
        runTable_ = runTable;
        g_systemQ = system;
        g_dspQ = testDspQueue();
        g_InstrumentState.publishedRunState = kRunStateReady;
        resetRunTable();
        initParameters(testDspQueue(), LoopbackClients::networkQueue());
        takePushedAtoms(testDspQueue());
        initBaseLineTracker();
        g_baseLineTrackerEnabled = 1;
    }
    void TearDown() override {
        g_baseLineTrackerEnabled = 0;
        g_InstrumentState.publishedRunState = kRunStateNotReady;
        takePushedAtoms(testDspQueue());
        takePushedAtoms(g_systemQ);
        resetRunTable();
        g_dspQ = nullptr;
        ParmFolderTest::TearDown();
    }
    int container(const Atom& state, double measured) {
        return baseLineTracker(state.data(), measured);
    }
    atomQStruct* pass() {
        return velmondPass(network_, testDspQueue(), runTable_, g_systemQ, &lastClientParmTime_);
    }
    // The system engine's reply to the tracker's suspend atom, as the main loop gets it.
    void systemEngineSuspended() {
        uint32_t* reply = makeSystemEngineSuspendAtom();
        reply[CAtom::ulType] = replyType(eSystemEngineSuspend);
        dispatchAtom(g_systemQ, reply);
        EXPECT_EQ(pass(), g_systemQ);
    }
    int state() const { return g_trackerInfo.trackerState; }
    // Runs the soft recovery up to the container taken under the restored setpoints.
    void softRecovery(double measuredAfterRevert) {
        ASSERT_EQ(container(stateAtom(7), kBad), 1) << "the recovery starts with this one";
        ASSERT_EQ(state(), kTrackerSuspendSent);
        EXPECT_EQ(systemEngineTypes(), std::vector<uint32_t>{eSystemEngineSuspend});
        EXPECT_EQ(container(stateAtom(7), kBad), 0) << "kept while the engine is suspended";
        systemEngineSuspended();
        ASSERT_EQ(state(), kTrackerEngineSuspended);
        EXPECT_EQ(container(stateAtom(7), kBad), 1);
        ASSERT_EQ(state(), kTrackerModeSwitch);
        pass(); // the mode-switch atom is applied
        const std::vector<Atom> modeSwitch = ofType(takePushedAtoms(testDspQueue()), eSetDSPParms);
        ASSERT_FALSE(modeSwitch.empty());
        EXPECT_EQ(container(stateAtom(7), kBad), 1);
        ASSERT_EQ(state(), kTrackerRevert);
        pass(); // the saved atom is applied
        EXPECT_EQ(blockInt(g_parmAtomSetpoint + kParmSetpointWord, e_period_tag),
                  kTrackerFirstPeriodTag);
        EXPECT_EQ(container(stateAtom(7), kBad), 1) << "still the old setpoints";
        EXPECT_EQ(state(), kTrackerRevert);
        container(stateAtom(kTrackerFirstPeriodTag), measuredAfterRevert);
    }

    LoopbackClients clients_{1};
    atomQStruct* network_ = nullptr;
    atomQStruct* runTable_ = nullptr;
    float lastClientParmTime_ = 0.0f;
};

TEST_F(BaseLineTrackerTest, SwitchedOffItDropsNothingAndStartsNothing) {
    g_baseLineTrackerEnabled = 0;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(container(stateAtom(7), kBad), 0);
    EXPECT_EQ(state(), kTrackerIdle);
    EXPECT_TRUE(systemEngineTypes().empty());
    g_baseLineTrackerEnabled = 1;
    g_InstrumentState.publishedRunState = kRunStateNotReady;
    EXPECT_EQ(container(stateAtom(7), kBad), 0);
    EXPECT_EQ(state(), kTrackerIdle) << "not while the instrument is not ready";
}

TEST_F(BaseLineTrackerTest, SoftRecoveryHoldsClientAtomsAndServesThemAfterInOrder) {
    TraceMark mark;
    // Two client atoms wait on their queue when the recovery starts.
    for (uint32_t marker : {111u, 222u}) {
        uint32_t header[kAtomHeaderWords] = {};
        header[CAtom::ulLen] = kAtomHeaderWords + 1;
        header[CAtom::ulType] = eSoftwareVersion;
        header[CAtom::ulSrc] = kSrcClient;
        uint32_t* atom = allocateAtom(header);
        atomPayload(atom)[0] = marker;
        dispatchAtom(network_, atom);
    }
    softRecovery(kGood);
    EXPECT_TRUE(mark.saw("baseLineTracker():  Soft Re-initialization SUCCESS!"));
    EXPECT_EQ(state(), kTrackerIdle);
    EXPECT_EQ(systemEngineTypes(), std::vector<uint32_t>{eSystemEngineResume});
    EXPECT_EQ(g_trackerInfo.pParms_Original, nullptr);
    EXPECT_TRUE(mark.saw("Velmond():  baseLineTracker() active!  Network input blocked."));
    EXPECT_EQ(dataAvail(network_), 1) << "the client atoms waited";

    takePushedAtoms(testDspQueue());
    EXPECT_EQ(pass(), network_);
    EXPECT_EQ(pass(), network_);
    const std::vector<Atom> served = ofType(takePushedAtoms(testDspQueue()), eSoftwareVersion);
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[0][kAtomHeaderWords], 111u);
    EXPECT_EQ(served[1][kAtomHeaderWords], 222u);
}

TEST_F(BaseLineTrackerTest, ForcedFailureGoesSoftThenHardAndEndsFailedUntilTheBaselineReturns) {
    g_enableTrackerTest = 1;
    TraceMark mark;
    softRecovery(kGood); // the test switch makes every test report trouble
    EXPECT_TRUE(mark.saw("baseLineTracker():  TEST SEQUENCE INITIATED"));
    EXPECT_TRUE(mark.saw("baseLineTracker():  !!SOFT RE-INIT FAILURE!!"));
    ASSERT_EQ(state(), kTrackerHardStart);
    EXPECT_EQ(container(stateAtom(7), kGood), 1) << "data dropped while the logic resets";

    takePushedAtoms(testDspQueue());
    pass(); // high voltages off, acquisition suspended
    const std::vector<Atom> sent = takePushedAtoms(testDspQueue());
    EXPECT_FALSE(ofType(sent, eTypeSuspendAcquisition).empty());
    EXPECT_EQ(blockFloat(g_parmAtomSetpoint + kParmSetpointWord, e_esChamber), 0.0f);
    ASSERT_EQ(state(), kTrackerAcquisitionSuspendSent);
    pass();
    EXPECT_EQ(state(), kTrackerAcquisitionSuspendSent);
    informBaseLineTrackerThatAcquisitionSuspended();
    ASSERT_EQ(state(), kTrackerAcquisitionSuspended);
    pass();
    EXPECT_TRUE(mark.saw("Resetting main board/acquisition board logic"));
    ASSERT_EQ(state(), kTrackerReconfiguring);
    pass();
    ASSERT_EQ(state(), kTrackerAwaitAcqBoard);
    for (int i = 0; i < 11 && state() == kTrackerAwaitAcqBoard; ++i)
        pass();
    EXPECT_EQ(mark.count("baseLineTracker():  Waiting for acq reset."), 10);
    ASSERT_EQ(state(), kTrackerRefreshing);
    takePushedAtoms(testDspQueue());
    pass(); // parameters downloaded again, acquisition resumed
    const std::vector<Atom> refreshed = takePushedAtoms(testDspQueue());
    EXPECT_FALSE(ofType(refreshed, eTypeResumeAcquisition).empty());
    EXPECT_EQ(blockFloat(g_parmAtomSetpoint + kParmSetpointWord, e_esChamber), -1000.0f);
    ASSERT_EQ(state(), kTrackerHardVerify);

    EXPECT_EQ(container(stateAtom(7), kGood), 1);
    container(stateAtom(kTrackerFirstPeriodTag), kGood);
    EXPECT_TRUE(mark.saw("baseLineTracker():  Hard re-initialization failure."));
    EXPECT_EQ(state(), kTrackerFailed);
    EXPECT_EQ(g_enableTrackerTest, 0);
    EXPECT_EQ(internalFaultActive(kTrackerHardRecoveryFault), 1);
    EXPECT_EQ(systemEngineTypes(), std::vector<uint32_t>{eSystemEngineResume});

    // Failed: data is kept and no recovery starts until the baseline comes back.
    EXPECT_EQ(container(stateAtom(7), 1e9), 0);
    EXPECT_EQ(state(), kTrackerFailed);
    EXPECT_EQ(container(stateAtom(7), kGood), 0);
    EXPECT_EQ(state(), kTrackerIdle);
}

TEST_F(BaseLineTrackerTest, FaultDuringTheSuspensionAbandonsTheRecovery) {
    container(stateAtom(7), kBad);
    systemEngineSuspended();
    takePushedAtoms(g_systemQ);
    g_InstrumentState.publishedRunState = kRunStateNotReady;
    TraceMark mark;
    EXPECT_EQ(container(stateAtom(7), kBad), 0);
    EXPECT_TRUE(mark.saw("baseLineTracker():  Active fault.  Processing aborted."));
    EXPECT_EQ(state(), kTrackerIdle);
    EXPECT_EQ(systemEngineTypes(), std::vector<uint32_t>{eSystemEngineResume});
}

TEST_F(BaseLineTrackerTest, UnexpectedSuspendRepliesAreWarnedAboutAndTheEngineResumed) {
    TraceMark mark;
    systemEngineSuspended();
    EXPECT_TRUE(mark.saw("!!WARNING!! systemEngine() suspended"));
    EXPECT_EQ(systemEngineTypes(), std::vector<uint32_t>{eSystemEngineResume});
    informBaseLineTrackerThatAcquisitionSuspended();
    EXPECT_TRUE(mark.saw("!!WARNING!!  Acquisition suspended"));
    EXPECT_EQ(state(), kTrackerIdle);
}

} // namespace baseLineTrackerTest
