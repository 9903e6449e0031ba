// Run states, not-ready states and control states.
#include "configuration/Config_File.h"
#include "tests/dataInstanceFixture.h"

namespace {

const std::string kRunState = "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]";
const std::string kNotReady = "REG[ACTUAL].OBJ[1].NDR[NRDYSTATE]";

// Walks the internal state from offline through `path`, each step accepted.
void walk(CDataInstance& instance, std::initializer_list<int32_t> path) {
    for (const int32_t state : path)
        ASSERT_TRUE(instance.UpdateRunStates(state)) << state;
}

} // namespace

TEST_F(DataInstanceTest, RunStartsOnlyThroughPreparingAndWaiting) {
    FakeDriverObject& driver = addDriver();
    walk(instance(), {kTofConnecting, kTofReady});
    EXPECT_FALSE(instance().UpdateRunStates(kTofRun));
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofReady);
    walk(instance(), {kTofPreparing, kTofWaiting, kTofRun});
    EXPECT_EQ(instance().States().get_RunState(), kRunStateRun);
    EXPECT_EQ(instance().States().get_RawdataState(), 2);
    const auto runStates = driver.notificationsAt(kRunState);
    ASSERT_EQ(runStates.size(), 5u);
    EXPECT_EQ(runStates[0].value.lVal(), kRunStatePowerOn);
    EXPECT_EQ(runStates[1].value.lVal(), kRunStatePrerun);
    EXPECT_EQ(runStates[2].value.lVal(), kRunStatePreparing);
    EXPECT_EQ(runStates[3].value.lVal(), kRunStateWaiting);
    EXPECT_EQ(runStates[4].value.lVal(), kRunStateRun);
    EXPECT_EQ(driver.notificationsAt("REG[ACTUAL].OBJ[1].NDR[RAWDATASTATE]").size(), 1u);
    EXPECT_FALSE(instance().States().IsNotReady(kNotReadyPreparing));
}

TEST_F(DataInstanceTest, RequestingTheCurrentStateIsRefusedAndNotifiesNothing) {
    FakeDriverObject& driver = addDriver();
    walk(instance(), {kTofConnecting, kTofReady});
    driver.clear();
    EXPECT_FALSE(instance().UpdateRunStates(kTofReady));
    EXPECT_TRUE(driver.notifications().empty());
}

struct Transition {
    int32_t from;
    int32_t to;
    bool accepted;
};

class TransitionTest : public DataInstanceTest, public ::testing::WithParamInterface<Transition> {};

TEST_P(TransitionTest, FollowsTheTable) {
    addDriver();
    const int32_t from = GetParam().from;
    // A path to each starting state.
    switch (from) {
    case kTofOffline:
        break;
    case kTofConnecting:
        walk(instance(), {kTofConnecting});
        break;
    case kTofOff:
        walk(instance(), {kTofOff});
        break;
    case kTofStandby:
        walk(instance(), {kTofConnecting, kTofStandby});
        break;
    case kTofReady:
        walk(instance(), {kTofConnecting, kTofReady});
        break;
    case kTofPreparing:
        walk(instance(), {kTofConnecting, kTofReady, kTofPreparing});
        break;
    case kTofWaiting:
        walk(instance(), {kTofConnecting, kTofReady, kTofPreparing, kTofWaiting});
        break;
    default:
        walk(instance(), {kTofConnecting, kTofReady, kTofPreparing, kTofWaiting, kTofRun});
        break;
    }
    EXPECT_EQ(instance().put_InternalTofState(GetParam().to), GetParam().accepted);
    EXPECT_EQ(instance().GetInstrumentRunState(), GetParam().accepted ? GetParam().to : from);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransitionTest,
    ::testing::Values(Transition{0, 0, false}, Transition{5, 0, true}, Transition{0, 1, true},
                      Transition{2, 1, true}, Transition{5, 1, false}, Transition{8, 2, true},
                      Transition{2, 2, false}, Transition{1, 4, true}, Transition{5, 4, true},
                      Transition{6, 4, false}, Transition{4, 5, true}, Transition{8, 5, true},
                      Transition{0, 5, false}, Transition{5, 6, true}, Transition{4, 6, false},
                      Transition{6, 7, true}, Transition{5, 7, false}, Transition{7, 8, true},
                      Transition{5, 8, false}, Transition{6, 8, false}),
    [](const auto& info) {
        return "From" + std::to_string(info.param.from) + "To" + std::to_string(info.param.to) +
               (info.param.accepted ? "Accepted" : "Refused");
    });

TEST_F(DataInstanceTest, ReadyFromStandbyWritesOperateBackButNotFromARun) {
    addDriver();
    instance().SetControlStateWriteBackSuppressed(false);
    walk(instance(), {kTofConnecting, kTofStandby, kTofReady});
    EXPECT_EQ(g_ConfigFile.GetValue("ControlState", 0), ACQ_Operate);
    g_ConfigFile.SetValue("ControlState", ACQ_Standby);
    walk(instance(), {kTofPreparing, kTofReady});
    EXPECT_EQ(g_ConfigFile.GetValue("ControlState", 0), ACQ_Standby);
}

TEST_F(DataInstanceTest, PreparingSetsItsNotReadyBitAndEveryOtherChangeClearsIt) {
    addDriver();
    walk(instance(), {kTofConnecting, kTofReady, kTofPreparing});
    EXPECT_TRUE(instance().States().IsNotReady(kNotReadyPreparing));
    walk(instance(), {kTofReady});
    EXPECT_FALSE(instance().States().IsNotReady(kNotReadyPreparing));
}

TEST_F(DataInstanceTest, NotReadyIsNotifiedOnlyWhenAnyBitChanges) {
    FakeDriverObject& driver = addDriver();
    EXPECT_TRUE(instance().UpdateNotReadyStates(kNotReadyFlushing, 1));
    EXPECT_TRUE(instance().UpdateNotReadyStates(kNotReadyPolarity, 1));
    EXPECT_TRUE(instance().UpdateNotReadyStates(kNotReadyFlushing, 0));
    EXPECT_FALSE(instance().UpdateNotReadyStates(kNotReadyPolarity, 2)); // only 1 sets
    const auto notified = driver.notificationsAt(kNotReady);
    ASSERT_EQ(notified.size(), 2u);
    EXPECT_EQ(notified[0].value.vt(), VT_I2);
    EXPECT_EQ(notified[0].value.iVal(), -1);
    EXPECT_EQ(notified[1].value.iVal(), 0);
}

TEST_F(DataInstanceTest, EachSetAddsTheBitsStringAndAClearRemovesAllOfThem) {
    addDriver();
    instance().UpdateNotReadyStates(kNotReadyTemperature, 1);
    instance().UpdateNotReadyStates(kNotReadyTemperature, 1);
    auto strings = instance().ErrorStrings();
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0].m_nResourceId, 20480);
    EXPECT_EQ(strings[0].m_nPriority, 4);
    instance().UpdateNotReadyStates(kNotReadyParameters, 1); // a bit without a message
    EXPECT_EQ(instance().ErrorStrings().size(), 2u);
    instance().UpdateNotReadyStates(kNotReadyTemperature, 0);
    EXPECT_TRUE(instance().ErrorStrings().empty());
}

TEST_F(DataInstanceTest, AnErrorStateBitRaisesTheErrorStateAndItsNotReadyBit) {
    FakeDriverObject& driver = addDriver();
    instance().UpdateNotReadyStates(kNotReadyIonSource, 1);
    EXPECT_TRUE(instance().States().IsNotReady(kNotReadyErrorState));
    const auto state = driver.notificationsAt("REG[ACTUAL].OBJ[1].NDR[ERRORSTATE]");
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0].value.uiVal(), 1u);
    const auto longText = driver.notificationsAt("REG[ACTUAL].OBJ[1].NDR[NRDYTEXTLONG]");
    ASSERT_EQ(longText.size(), 1u);
    EXPECT_EQ(longText[0].value.bstrVal().str(),
              "ZIRI: the ion source differs from the method's ion source.");
    instance().UpdateNotReadyStates(kNotReadyIonSource, 0);
    EXPECT_FALSE(instance().States().IsNotReady(kNotReadyErrorState));
}

TEST_F(DataInstanceTest, ControlStateFollowsTheBitOrder) {
    struct Case {
        int32_t bits;
        int32_t state;
    };
    const Case cases[] = {
        {kControlUndetermined | kControlFaulting, ACQ_Undetermined},
        {kControlFaulting | kControlPumpingDown, ACQ_Faulting},
        {kControlPumpingDown, ACQ_PumpingDown},
        {kControlVented, ACQ_Vented},
        {kControlVenting, ACQ_Venting},
        {kControlPoweredOff, ACQ_PoweredOff},
        {kControlStandingBy, ACQ_StandingBy},
        {kControlOperating, ACQ_Operating},
        {0, ACQ_Standby},
    };
    for (const Case& c : cases) {
        CMSStates states;
        states.SetControlBit(kControlUndetermined, 0);
        for (int32_t bit = 1; bit <= 128; bit <<= 1)
            if (c.bits & bit)
                states.SetControlBit(bit, 1);
        EXPECT_EQ(states.get_ControlState(), c.state) << c.bits;
    }
}

TEST(CMSStatesTest, ExclusiveControlBitsKeepOnlyTheFaultBit) {
    CMSStates states;
    states.SetControlBit(kControlFaulting, 1);
    states.SetControlBit(kControlVented, 1);
    EXPECT_EQ(states.ControlBits(), kControlVented | kControlFaulting);
    states.SetControlBit(kControlOperating, 0); // "on" is ignored for exclusive bits
    EXPECT_EQ(states.ControlBits(), kControlOperating | kControlFaulting);
    states.SetControlBit(3, 1); // not a control bit
    EXPECT_EQ(states.ControlBits(), kControlOperating | kControlFaulting);
}

struct ControlRequest {
    int32_t bit; // the bit that gives the current state (0: none, Standby)
    int32_t requested;
    HRESULT hr;
    int32_t after;
};

class ControlRequestTest : public ::testing::TestWithParam<ControlRequest> {};

TEST_P(ControlRequestTest, FollowsTheTable) {
    CMSStates states;
    if (GetParam().bit != kControlUndetermined) {
        states.SetControlBit(kControlUndetermined, 0);
        if (GetParam().bit)
            states.SetControlBit(GetParam().bit, 1);
    }
    EXPECT_EQ(states.put_ControlState(GetParam().requested), GetParam().hr);
    EXPECT_EQ(states.get_ControlState(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ControlRequestTest,
    ::testing::Values(ControlRequest{kControlUndetermined, ACQ_Standby, S_OK, ACQ_StandingBy},
                      ControlRequest{kControlOperating, ACQ_Off, S_OK, ACQ_PoweredOff},
                      ControlRequest{kControlStandingBy, ACQ_Vent, S_OK, ACQ_PoweredOff},
                      ControlRequest{kControlPoweredOff, ACQ_Operate, S_OK, ACQ_Operating},
                      ControlRequest{kControlOperating, ACQ_PumpDown, E_ACCESSDENIED,
                                     ACQ_Operating},
                      ControlRequest{kControlVenting, ACQ_Vent, S_OK, ACQ_Venting},
                      ControlRequest{kControlVenting, ACQ_Operate, E_ACCESSDENIED, ACQ_Venting},
                      ControlRequest{kControlVented, ACQ_PumpDown, S_OK, ACQ_Vented},
                      ControlRequest{kControlPumpingDown, ACQ_Vent, S_OK, ACQ_PumpingDown},
                      ControlRequest{kControlVented, ACQ_Operate, E_ACCESSDENIED, ACQ_Vented},
                      ControlRequest{0, ACQ_Operate, E_ACCESSDENIED, ACQ_Standby},
                      ControlRequest{kControlFaulting, ACQ_Standby, E_ACCESSDENIED, ACQ_Faulting}),
    [](const auto& info) {
        return "Bit" + std::to_string(info.param.bit) + "Request" +
               std::to_string(info.param.requested) + "Gives" + std::to_string(info.param.after);
    });

TEST_F(DataInstanceTest, TheDriverLogRecordsStateChangesAndReports) {
    writeConfig({"TraceFile=" + logPath()});
    addDriver();
    instance().UpdateRunStates(kTofConnecting);
    instance().UpdateNotReadyStates(kNotReadyHost, 1);
    instance().ReportInfoById(8442);
    const std::string log = logText();
    EXPECT_NE(log.find("CMSStates::UpdateRunStates=0x4, New Run State=0xc"), std::string::npos)
        << log;
    EXPECT_NE(log.find("NewNotReady State=0x8000000"), std::string::npos) << log;
    EXPECT_NE(log.find("Information 8442: " + messageCatalogue().text(8442).value()),
              std::string::npos)
        << log;
}
