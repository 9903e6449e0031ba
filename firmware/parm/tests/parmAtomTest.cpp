// The road of a parameter atom in process: the shipped parameter table, the
// parameter start-up, a test DSP queue whose pushes are read back, and two
// real clients on the in-process atom server that see echoes and responses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "atomMakers.h"
#include "clientDispatch.h"
#include "dspParmSets.h"
#include "loopbackClients.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTestSupport.h"
#include "runTable.h"
#include "trace.h"
#include "zanbor.h"

namespace parmAtomTest {

using Atom = std::vector<uint32_t>;

SdspparmSet setOf(const Atom& atom) {
    return readRecord<SdspparmSet>(atom.data() + kAtomHeaderWords);
}

bool hasPair(const SdspparmSet& set, uint32_t address) {
    for (int i = 0; i < set.nParms; ++i)
        if (set.address[i] == address)
            return true;
    return false;
}

bool isDspSet(const Atom& atom) {
    return atom[CAtom::ulType] == eSetDSPParms || atom[CAtom::ulType] == eSetDSPParmsInst;
}

std::vector<Atom> dspSets(const std::vector<Atom>& atoms) {
    std::vector<Atom> sets;
    for (const Atom& a : atoms)
        if (isDspSet(a))
            sets.push_back(a);
    return sets;
}

// Types in push order, the engine's readback reads left out.
std::vector<uint32_t> pushOrder(const std::vector<Atom>& atoms) {
    std::vector<uint32_t> types;
    for (const Atom& a : atoms)
        if (a[CAtom::ulType] != eMSEWrite)
            types.push_back(a[CAtom::ulType] == eSetDSPParmsInst ? eSetDSPParms : a[CAtom::ulType]);
    return types;
}

class ParmAtomTest : public ParmFolderTest {
  protected:
    void SetUp() override {
        ParmFolderTest::SetUp();
        copyShippedFile("parms.txt");
        ASSERT_TRUE(clients.connected());
        setRunState(kRunStateReady);
        resetRunTable();
        g_dualGainEnable = g_dualGainMode = g_peakPickingEnabled = 0;
        g_zanborMode = 0;
        g_zanborStaticCount = 0;
        gRepeatExperiments = 1;
        g_lockPoints = 0;
        g_forceAcqSpeed = 0;
        g_lastZanborUpdate = linuxTime();
        initParameters(testDspQueue(), LoopbackClients::networkQueue());
        takePushedAtoms(testDspQueue());
        g_firstParmAtomReceived = 0;
    }
    void TearDown() override {
        setRunState(kRunStateNotReady);
        takePushedAtoms(testDspQueue());
        resetRunTable();
        ParmFolderTest::TearDown();
    }
    static void setRunState(int state) {
        g_InstrumentState.publishedRunState = state;
        std::memset(g_InstrumentState.publishedFaultRegs, 0,
                    sizeof g_InstrumentState.publishedFaultRegs);
    }
    // A client's parameter atom: one experiment, 1 GHz, 100,000 points.
    static Atom clientAtom(int32_t tag = kTagDataSystemClient) {
        Atom atom(kParmAtomWords, 0);
        atom[CAtom::ulLen] = kParmAtomWords;
        atom[CAtom::ulType] = eTypeParameter;
        atom[CAtom::ulSrc] = kSrcClient;
        atom[kClientTagWord] = intToWord(tag);
        uint32_t* block = atom.data() + kParmSetpointWord;
        setBlockFloat(block, e_numberOfPoints, 100'000.0f);
        setBlockFloat(block, e_numberOfTransients, 1'000.0f);
        setBlockFloat(block, e_acquisitionSpeed, 1.0f);
        setBlockInt(block, e_experiment_tag, 1);
        return atom;
    }
    static float word(const Atom& atom, int index) {
        return blockFloat(atom.data() + kParmSetpointWord, index);
    }
    static void setWord(Atom& atom, int index, float v) {
        setBlockFloat(atom.data() + kParmSetpointWord, index, v);
    }
    // Processes the atom as the main task does and returns what it pushed.
    std::vector<Atom> apply(const Atom& atom, int pushAllParms = 0) {
        uint32_t* copy = allocateAtom(atom.data());
        std::memcpy(copy, atom.data(), atom.size() * 4);
        processParameterAtom(copy, testDspQueue(), pushAllParms, 0);
        return takePushedAtoms(testDspQueue());
    }
    static float currentSetpoint(int index) {
        return blockFloat(g_parmAtomSetpoint + kParmSetpointWord, index);
    }
    LoopbackClients clients{2};
};

TEST_F(ParmAtomTest, AtomOfWrongLengthIsDroppedWithoutReplyInEveryRunState) {
    for (int state : {kRunStateReady, kRunStateNotReady}) {
        setRunState(state);
        Atom shorter = clientAtom();
        shorter.resize(kParmStateAtomWords);
        shorter[CAtom::ulLen] = kParmStateAtomWords;
        TraceMark mark;
        EXPECT_TRUE(dspSets(apply(shorter)).empty()) << state;
        EXPECT_TRUE(mark.saw("extractParmAtom():  Wrong parm atom size (exp795/act410)")) << state;
        EXPECT_EQ(clients.countReceived(0, eTypeParameterResponse, -1, 0.3), 0) << state;
        EXPECT_EQ(g_runTableList, nullptr) << state;
    }
}

TEST_F(ParmAtomTest, ActivationTimeAboveATenthParksAndEchoesBelowItApplies) {
    struct Case {
        float activation;
        bool parked;
    };
    for (const Case c : {Case{0.05f, false}, Case{0.2f, true}}) {
        Atom atom = clientAtom();
        setWord(atom, e_runRetentionTime, c.activation);
        atom[CAtom::m_ulDataFormat] = 7;
        atom[kCycleTypeWord] = 110;
        const int indexBefore = getNextParmIndex();
        const std::vector<Atom> pushed = apply(atom);
        EXPECT_EQ(dspSets(pushed).size(), c.parked ? 0u : 1u) << c.activation;
        EXPECT_EQ(getNextParmIndex() - indexBefore, c.parked ? 0 : 1) << c.activation;
        for (int client : {0, 1}) {
            // The echo keeps the client's source; the response comes from the server.
            const Atom reply =
                clients.receive(client, eTypeParameterResponse, c.parked ? kSrcClient : kSrcServer);
            ASSERT_EQ(reply.size(), kParmAtomWords) << c.activation << " client " << client;
            EXPECT_EQ(reply[CAtom::m_ulDataFormat], 0u);
            EXPECT_EQ(reply[kCycleTypeWord], 0u);
            EXPECT_EQ(word(reply, e_runRetentionTime), c.activation);
        }
    }
    // Both are in the waiting list: the applied one as the record of its activation.
    ASSERT_NE(g_runTableList, nullptr);
    ASSERT_NE(g_runTableList->next, nullptr);
    EXPECT_EQ(parmAtomRunTime(g_runTableList->item), 0.05f);
    EXPECT_EQ(parmAtomRunTime(g_runTableList->next->item), 0.2f);
}

TEST_F(ParmAtomTest, NotReadyParksClientAtomsButAppliesTheShutdownSetWithEveryRow) {
    setRunState(kRunStateNotReady);
    TraceMark mark;
    EXPECT_TRUE(dspSets(apply(clientAtom())).empty());
    EXPECT_TRUE(mark.saw("procParmAtom():  System not ready.  Parm atom queued for recovery."));
    EXPECT_FALSE(clients.receive(1, eTypeParameterResponse, kSrcClient).empty());
    ASSERT_NE(g_runTableList, nullptr);
    listType* parked = g_runTableList;

    // Source 8 while NOT READY: applied at once with every row, not filed, and
    // the dual-gain state is left alone although the block asks for it.
    Atom shutdown = clientAtom();
    shutdown[CAtom::ulSrc] = kSrcShutdown;
    setWord(shutdown, e_acquisitionSpeed, 2.0f);
    setWord(shutdown, e_dualGainMode, 1.0f);
    setWord(shutdown, e_numberOfPoints, 200'000.0f);
    const std::vector<Atom> sets = dspSets(apply(shutdown));
    ASSERT_EQ(sets.size(), 1u);
    const SdspparmSet set = setOf(sets[0]);
    EXPECT_TRUE(hasPair(set, kPeakPickingAddress)) << "no bus writes although every row was pushed";
    EXPECT_GT(set.nParms, 40);
    EXPECT_EQ(g_dualGainEnable, 0);
    EXPECT_EQ(g_runTableList, parked);
    EXPECT_EQ(g_runTableList->next, nullptr);
    EXPECT_FALSE(clients.receive(0, eTypeParameterResponse, kSrcServer).empty());
}

TEST_F(ParmAtomTest, IdenticalAtomsGiveNoBusWritesTheSecondTimeButASetAResponseAndAnIndex) {
    const Atom atom = clientAtom();
    const std::vector<Atom> first = dspSets(apply(atom));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(hasPair(setOf(first[0]), kPeakPickingAddress));
    const int index = getNextParmIndex();
    const std::vector<Atom> second = dspSets(apply(atom));
    ASSERT_EQ(second.size(), 1u);
    const SdspparmSet set = setOf(second[0]);
    EXPECT_FALSE(hasPair(set, kPeakPickingAddress));
    // Jitter, four control registers, three slit positions.
    EXPECT_EQ(set.nParms, 8);
    EXPECT_EQ(set.parmTag, static_cast<uint32_t>(index));
    EXPECT_EQ(getNextParmIndex(), index + 1);
    ASSERT_NE(findOldParmByIndex(index), nullptr);
    EXPECT_EQ(clients.countReceived(0, eTypeParameterResponse, kSrcServer, 0.5), 2);
}

TEST_F(ParmAtomTest, PointsAreRaisedToTheMinimumsAndRoundedForAcquisitionClients) {
    struct Case {
        const char* name;
        int32_t tag;
        float points;
        float expected;
    };
    const Case cases[] = {
        {"10 points: 50,000, then the 1 GHz minimum", kTagDataSystemClient, 10.0f, 70'000.0f},
        {"100,001 points of the acquisition client", kTagAcquisitionClient, 100'001.0f, 100'032.0f},
        {"too many points of the acquisition client", kTagAcquisitionClient, 700'000.0f,
         262'000.0f},
    };
    for (const Case& c : cases) {
        Atom atom = clientAtom(c.tag);
        setWord(atom, e_numberOfPoints, c.points);
        const std::vector<Atom> sets = dspSets(apply(atom));
        ASSERT_EQ(sets.size(), 1u) << c.name;
        EXPECT_EQ(setOf(sets[0]).nPoints, static_cast<uint32_t>(c.expected)) << c.name;
        EXPECT_EQ(currentSetpoint(e_numberOfPoints), c.expected) << c.name;
    }
}

TEST_F(ParmAtomTest, AcquisitionClientChangesOnlyAcquisitionValuesAndControlClientTheRest) {
    Atom base = clientAtom(kTagControlClient);
    setWord(base, e_fragment, 100.0f);
    apply(base);

    Atom acquisition = clientAtom(kTagAcquisitionClient);
    setWord(acquisition, e_numberOfPoints, 128'000.0f);
    setWord(acquisition, e_numberOfTransients, 42.0f);
    setBlockInt(acquisition.data() + kParmSetpointWord, e_period_tag, 9);
    setBlockInt(acquisition.data() + kParmSetpointWord, e_pulse_delay_segments + 3, 77);
    setWord(acquisition, e_fragment, 250.0f);
    apply(acquisition);
    EXPECT_EQ(currentSetpoint(e_numberOfPoints), 128'000.0f);
    EXPECT_EQ(currentSetpoint(e_numberOfTransients), 42.0f);
    EXPECT_EQ(blockInt(g_parmAtomSetpoint + kParmSetpointWord, e_period_tag), 9);
    EXPECT_EQ(blockInt(g_parmAtomSetpoint + kParmSetpointWord, e_pulse_delay_segments + 3), 77);
    EXPECT_EQ(currentSetpoint(e_fragment), 100.0f);

    Atom control = clientAtom(kTagControlClient);
    setWord(control, e_numberOfPoints, 96'000.0f);
    setWord(control, e_numberOfTransients, 5.0f);
    setWord(control, e_fragment, 150.0f);
    apply(control);
    EXPECT_EQ(currentSetpoint(e_numberOfPoints), 128'000.0f);
    EXPECT_EQ(currentSetpoint(e_numberOfTransients), 42.0f);
    EXPECT_EQ(blockInt(g_parmAtomSetpoint + kParmSetpointWord, e_pulse_delay_segments + 3), 77);
    EXPECT_EQ(currentSetpoint(e_fragment), 150.0f);
}

TEST_F(ParmAtomTest, FragmentorIsHeldWithinTheSkimmerSpan) {
    struct Case {
        float fragmentor;
        float expected;
    };
    for (const Case c : {Case{400.0f, 385.0f}, Case{-400.0f, -345.0f}, Case{300.0f, 300.0f}}) {
        Atom atom = clientAtom();
        setWord(atom, e_skim1, 20.0f);
        setWord(atom, e_fragment, c.fragmentor);
        apply(atom);
        EXPECT_EQ(currentSetpoint(e_fragment), c.expected) << c.fragmentor;
    }
}

TEST_F(ParmAtomTest, LinerChangesPushTheirSequencesBeforeTheSet) {
    struct Case {
        const char* name;
        float from;
        float to;
        const char* sequence;
    };
    const Case cases[] = {
        {"negative to positive ions", 1000.0f, -1000.0f,
         "rZanborPolaritySwitch():  Switching to positive ions."},
        {"supplies off to positive ions", 0.0f, -1000.0f,
         "rEnableZanbor():  Enabling supplies for positive ions."},
        {"supplies off", -1000.0f, 0.0f, "rDisableZanbor():  Disabling supplies."},
    };
    for (const Case& c : cases) {
        Atom before = clientAtom();
        setWord(before, e_vLiner, c.from);
        apply(before);
        Atom after = clientAtom();
        setWord(after, e_vLiner, c.to);
        TraceMark mark;
        const std::vector<Atom> pushed = apply(after);
        EXPECT_TRUE(mark.saw(c.sequence)) << c.name;
        // The supply sequence and the value change that follows it, then the set.
        const std::vector<uint32_t> order = pushOrder(pushed);
        ASSERT_GE(order.size(), 2u) << c.name;
        for (size_t i = 0; i + 1 < order.size(); ++i)
            EXPECT_EQ(order[i], static_cast<uint32_t>(eMSESequence)) << c.name;
        EXPECT_EQ(order.back(), static_cast<uint32_t>(eSetDSPParms)) << c.name;
    }
}

// The bus takes a linked row with the sign its link gives by the liner; the
// state that containers carry keeps what the client sent, so that a client
// reads back the value it asked for in either polarity.
TEST_F(ParmAtomTest, LinkedRowsTakeTheLinersSignOnTheBusButStampWhatTheClientSent) {
    struct Case {
        const char* name;
        float liner;
        float mirror; // sent; linked opposite to the liner
        float focus;  // sent; linked with the liner
        float mirrorOnBus;
        float focusOnBus;
    };
    const Case cases[] = {
        {"positive ions", -6500.0f, -1400.0f, -1700.0f, 1400.0f, -1700.0f},
        {"negative ions", 6500.0f, 1400.0f, -1700.0f, -1400.0f, 1700.0f},
    };
    for (const Case& c : cases) {
        Atom atom = clientAtom();
        for (int s = 0; s < 4; ++s) {
            setWord(atom, e_esChamber + s, c.liner);
            setWord(atom, e_esExtra2 + s, c.mirror);
            setWord(atom, e_apciChamber + s, c.focus);
        }
        apply(atom);
        EXPECT_EQ(currentSetpoint(e_esExtra2), c.mirrorOnBus) << c.name;
        EXPECT_EQ(currentSetpoint(e_apciChamber), c.focusOnBus) << c.name;
        EXPECT_EQ(currentSetpoint(e_vM1), c.mirrorOnBus) << c.name;
        uint32_t* state = getCurrentParmState();
        ASSERT_NE(state, nullptr);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(blockFloat(state + kParmSetpointWord, e_esExtra2 + s), c.mirror) << c.name;
            EXPECT_EQ(blockFloat(state + kParmSetpointWord, e_apciChamber + s), c.focus) << c.name;
        }
        EXPECT_EQ(blockFloat(state + kParmSetpointWord, e_esChamber), c.liner) << c.name;
        bFree(state);
    }
}

// High-voltage rows that change in the atom that switches the polarity reach
// the board after the switch: its records end at the new values, and the
// value change that follows the switch carries them.
TEST_F(ParmAtomTest, HighVoltageRowsSentWithAPolaritySwitchReachTheBoard) {
    // Static-mode level of a row with the given gain: 8192 + volts x gain / 2.
    auto level = [](float volts, double gain) {
        return static_cast<int32_t>(std::trunc(8192.0 + volts * gain / 2.0));
    };
    struct Phase {
        float liner, mirror, focus; // as sent; the bus takes the linked signs
        float mirrorOnBus, focusOnBus;
    };
    const Phase phases[] = {
        {-2145.0f, 462.0f, 643.5f, 462.0f, -643.5f},
        {4290.0f, 924.0f, 1287.0f, -924.0f, 1287.0f},
        {-6500.0f, 1400.0f, 1950.0f, 1400.0f, -1950.0f},
    };
    for (const Phase& p : phases) {
        Atom atom = clientAtom();
        for (int s = 0; s < 4; ++s) {
            setWord(atom, e_esChamber + s, p.liner);
            setWord(atom, e_esExtra2 + s, p.mirror);
            setWord(atom, e_apciChamber + s, p.focus);
        }
        apply(atom);
        int32_t setpoints[8];
        int32_t actuals[8];
        getZanborSetpoints(setpoints);
        getZanborActuals(actuals);
        // Zone 0 answers at 1340 (the mirror's row), zone 4 at 1341, zone 1 the liner.
        EXPECT_NEAR(setpoints[0] & 0x3FFF, level(p.mirrorOnBus, 4.096), 1) << p.liner;
        EXPECT_NEAR(setpoints[4] & 0x3FFF, level(p.focusOnBus, 2.048), 1) << p.liner;
        EXPECT_NEAR(setpoints[1] & 0x3FFF, level(p.liner, 2.048), 1) << p.liner;
        for (int zone = 0; zone < 7; ++zone)
            EXPECT_EQ(actuals[zone], setpoints[zone]) << p.liner << " zone " << zone;
    }
}

// The service program edits the old-style words of the block it read back;
// the arrays it sends along still hold the earlier values, and the edit wins.
TEST_F(ParmAtomTest, OldStyleHighVoltagesEditedInAReadBackBlockReachTheBoard) {
    auto level = [](float volts, double gain) { return 8192.0 + volts * gain / 2.0; };
    struct Phase {
        const char* name;
        float liner, mirror, focus; // old-style words; the mirror as the bus takes it
    };
    const Phase phases[] = {
        {"phase 1", -2145.0f, 462.0f, -643.5f},           {"phase 2", -4290.0f, 924.0f, -1287.0f},
        {"negative ions", 4290.0f, -924.0f, 1287.0f},     {"aborted", 0.0f, 0.0f, 0.0f},
        {"after the abort", -6500.0f, 1400.0f, -1950.0f},
    };
    Atom atom = clientAtom();
    for (const Phase& p : phases) {
        setWord(atom, e_vLiner, p.liner);
        setWord(atom, e_vM1, p.mirror);
        setWord(atom, e_vP1, p.focus);
        apply(atom);
        int32_t setpoints[8];
        getZanborSetpoints(setpoints);
        EXPECT_NEAR(setpoints[1] & 0x3FFF, level(p.liner, 2.048), 1) << p.name;
        EXPECT_NEAR(setpoints[0] & 0x3FFF, level(p.mirror, 4.096), 1) << p.name;
        EXPECT_NEAR(setpoints[4] & 0x3FFF, level(p.focus, 2.048), 1) << p.name;
        // The next edit starts from the block read back, both forms filled.
        uint32_t* state = getCurrentParmState();
        ASSERT_NE(state, nullptr);
        std::memcpy(atom.data() + kParmSetpointWord, state + kParmSetpointWord, kBlockWords * 4);
        bFree(state);
        EXPECT_EQ(word(atom, e_esChamber + 3), p.liner) << p.name;
    }
}

TEST_F(ParmAtomTest, LeavingFastSwitchingSuspendsAcquisitionAroundTheSupplyChange) {
    Atom fast = clientAtom();
    setBlockInt(fast.data() + kParmSetpointWord, e_experiment_tag, 2);
    setWord(fast, e_esChamber, 1000.0f);
    setWord(fast, e_esChamber + 1, -1000.0f);
    apply(fast);
    EXPECT_EQ(g_zanborMode, 1);

    Atom single = clientAtom();
    setWord(single, e_vLiner, -1000.0f);
    TraceMark mark;
    const std::vector<uint32_t> order = pushOrder(apply(single));
    const std::vector<uint32_t> expected = {
        eTypeSuspendAcquisition,
        eMSESequence,
        eMSESequence,
        eMSESequence,
        eMSESequence,
        eSetDSPParms,
        eTypeResumeAcquisition}; // exit, disable, enable, value change
    EXPECT_EQ(order, expected);
    EXPECT_EQ(g_zanborMode, 0);
    EXPECT_TRUE(mark.saw("rDisableZanborFastSwitch():"));
    EXPECT_TRUE(mark.saw("rEnableZanbor():  Enabling supplies for positive ions."));
    EXPECT_TRUE(mark.saw("procParmAtom():  Entering static mode..."));
}

TEST_F(ParmAtomTest, FirstSetIsSentBeforeAndInsideItsCalibration) {
    g_firstParmAtomReceived = 1;
    TraceMark mark;
    const std::vector<Atom> sets = dspSets(apply(clientAtom()));
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0], sets[1]);
    EXPECT_TRUE(mark.saw("launchCalibration():  Sending dsp mode 0"));
    EXPECT_TRUE(mark.saw("completeCalibration(): Re-enabling acquisition."));
    EXPECT_EQ(g_firstParmAtomReceived, 0);
    EXPECT_EQ(dspSets(apply(clientAtom())).size(), 1u);
}

TEST_F(ParmAtomTest, FirstParmAtomAppliesTheOffSetAndParksItsTwinAsTheBaseline) {
    setRunState(kRunStateNotReady);
    g_firstParmAtomReceived = 1;
    firstParmAtom(testDspQueue());
    const std::vector<Atom> sets = dspSets(takePushedAtoms(testDspQueue()));
    EXPECT_EQ(sets.size(), 2u); // the baseline set, before and inside its calibration
    EXPECT_EQ(currentSetpoint(e_nebPres), 15.0f);
    EXPECT_EQ(currentSetpoint(e_numberOfPoints), 100'000.0f);
    ASSERT_NE(g_runTableList, nullptr);
    EXPECT_EQ(g_runTableList->next, nullptr);
    EXPECT_EQ(g_runTableList->item[CAtom::ulSrc], static_cast<uint32_t>(kSrcServer));
    EXPECT_EQ(parmAtomRunTime(g_runTableList->item), 0.0f);
    EXPECT_EQ(getNextParmIndex(), 1);
}

TEST_F(ParmAtomTest, ClientAtomThroughTheMainTaskReachesEveryClientAsAResponse) {
    Atom atom = clientAtom(kTagControlClient);
    setWord(atom, e_fragment, 123.0f);
    ASSERT_TRUE(clients.sendQueued(0, atom));
    atomQStruct* networkQ = LoopbackClients::networkQueue();
    float lastClientParmTime = 0.0f;
    dispatchNetworkAtom(networkQ, testDspQueue(), nullptr, &lastClientParmTime);
    EXPECT_EQ(dspSets(takePushedAtoms(testDspQueue())).size(), 1u);
    for (int client : {0, 1}) {
        const Atom response = clients.receive(client, eTypeParameterResponse, kSrcServer);
        ASSERT_EQ(response.size(), kParmAtomWords) << client;
        EXPECT_EQ(word(response, e_fragment), 123.0f);
        EXPECT_EQ(blockInt(response.data() + kParmReadbackWord, e_run_state), kRunStateReady);
    }
}

} // namespace parmAtomTest
