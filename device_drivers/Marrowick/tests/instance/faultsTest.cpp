// Messages, the error-string list and the firmware's fault registers.
#include <bit>

#include "tests/dataInstanceFixture.h"
#include "tickCount.h"

namespace {

// A wrapper whose readback block holds the run state and fault registers.
std::unique_ptr<CWrapperAtom> readbacks(int32_t kind, int32_t runState,
                                        std::array<uint32_t, kFaultRegisters> faults = {}) {
    auto wrapper = std::make_unique<CWrapperAtom>(kind, 1);
    wrapper->m_blocks[kReadbackOffset + e_run_state] = static_cast<uint32_t>(runState);
    for (int32_t r = 0; r < kFaultRegisters; ++r)
        wrapper->m_blocks[kReadbackOffset + e_fault_registers + r] = faults[r];
    return wrapper;
}

std::array<uint32_t, kFaultRegisters> bit(int32_t reg, int32_t b) {
    std::array<uint32_t, kFaultRegisters> faults{};
    faults[reg] = 1u << b;
    return faults;
}

std::string text(int32_t id) {
    return messageCatalogue().text(id).value();
}

std::vector<std::string> messages(const FakeDriverObject& driver) {
    std::vector<std::string> out;
    for (const RecordedReport& r : driver.reports())
        out.push_back(r.fields.message.str());
    return out;
}

constexpr uint32_t kReady = 2;

} // namespace

TEST_F(DataInstanceTest, AReportWithoutADriverObjectReachesNobodyButTheLog) {
    writeConfig({"TraceFile=" + logPath()});
    FakeDriverObject& driver = addDriver();
    driver.unregister();
    Log_File::Open(logPath().c_str());
    EXPECT_EQ(instance().QvlMSReportError(kSeverityError, 8219, nullptr, kSourceGeneral), S_OK);
    EXPECT_TRUE(driver.reports().empty());
    // Torn down, the message module is gone: the log keeps the id.
    EXPECT_NE(logText().find("Error 8219"), std::string::npos);
}

TEST_F(DataInstanceTest, AReportCarriesTextSeverityOriginComponentAndSource) {
    writeConfig({"SerialNumber=SG1"});
    FakeDriverObject& driver = addDriver();
    instance().QvlMSReportError(kSeverityError, 8219, " (extra)", kSourceRunTimeCheck);
    instance().ReportInfoById(8442);
    const auto reports = driver.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].error);
    EXPECT_EQ(reports[0].fields.message.str(), text(8219) + " (extra)");
    EXPECT_EQ(reports[0].fields.severity, kReportSeverityError);
    EXPECT_EQ(reports[0].fields.origin.str(), "Marrowick:3:442");
    EXPECT_EQ(reports[0].fields.component.str(), "R4805A_1 (SG1)");
    EXPECT_EQ(reports[0].fields.kind, 2);
    EXPECT_EQ(reports[0].fields.sourceCode, kSourceRunTimeCheck);
    EXPECT_FALSE(reports[1].error);
    EXPECT_EQ(reports[1].fields.severity, kReportSeverityInformation);
    EXPECT_EQ(reports[1].fields.sourceCode, kSourceGeneral);
}

TEST_F(DataInstanceTest, AFailingDataAccessReadEndsTheReportWithoutRaising) {
    FakeDriverObject& driver = addDriver();
    driver.setDataAccess("REG[CONFIGURATION].OBJ[1].NDR[OBJTYPE]", Variant("not a number"));
    EXPECT_EQ(instance().ReportErrorById(8219), DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(driver.reports().empty());
}

// Before the configuration or a link's first data name the model (a fresh
// base whose controller never answers) the model reads empty: the report,
// the link fault among them, still reaches the host.
TEST_F(DataInstanceTest, AReportBeforeTheModelIsKnownStillReachesTheHost) {
    writeConfig({"SerialNumber=SG1"});
    FakeDriverObject& driver = addDriver();
    driver.setDataAccess("REG[CONFIGURATION].OBJ[1].NDR[COMPONENTMODEL]", Variant());
    EXPECT_EQ(instance().ReportErrorById(12814), S_OK);
    ASSERT_EQ(driver.reports().size(), 1u);
    EXPECT_EQ(driver.reports()[0].fields.message.str(), text(12814));
    EXPECT_EQ(driver.reports()[0].fields.component.str(), "_1 (SG1)");
}

TEST_F(DataInstanceTest, WithoutACatalogueTextsAreBlankAndReportsGoUnfilled) {
    ScopedSetting messages("QTOF_MESSAGES", (base.path() / "missing.txt").c_str());
    FakeDriverObject& driver = addDriver();
    ASSERT_EQ(instance().MessageModule(), nullptr);
    instance().AddErrorString(8439, 599, 1, Bstr());
    EXPECT_EQ(instance().HighestPriorityErrorStrings(0).str(), " ");
    instance().ReportErrorById(8219);
    ASSERT_EQ(driver.reports().size(), 1u);
    EXPECT_TRUE(driver.reports()[0].fields.message.isNull());
}

TEST_F(DataInstanceTest, HigherPriorityHeadsTheListAndEqualPrioritiesKeepTheirOrder) {
    addDriver();
    instance().AddErrorString(12288, 500, 1, Bstr(" [0]"));
    instance().AddErrorString(12289, 500, 1, Bstr(" [1]"));
    instance().AddErrorString(12814, 900, 1, Bstr());
    const auto strings = instance().ErrorStrings();
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[0].m_nResourceId, 12814);
    EXPECT_EQ(strings[1].m_nResourceId, 12288);
    EXPECT_EQ(strings[2].m_nResourceId, 12289);
    int32_t errorState = 0;
    EXPECT_EQ(instance().HighestPriorityErrorID(&errorState), 12814);
    EXPECT_EQ(errorState, 1);
    instance().AddErrorString(12288, 500, 1, Bstr());
    instance().DeleteErrorString(12288);
    ASSERT_EQ(instance().ErrorStrings().size(), 2u);
    EXPECT_EQ(instance().ErrorStrings()[1].m_nResourceId, 12289);
    EXPECT_EQ(instance().HighestPriorityErrorStrings(1).str(), text(12814));
}

TEST_F(DataInstanceTest, NotReadyTextsTakeTheInstrumentTypeOnlyWhereTheyAskForOneText) {
    const std::string catalogue = base.file("messages.txt");
    writeWholeFile(catalogue, "20480\t%s: the temperatures are not ready.\n"
                              "20481\t%s and %s\n"
                              "20484\t%d%% changed\n"
                              "20486\t100%% of %s\n");
    ScopedSetting messages("QTOF_MESSAGES", catalogue.c_str());
    addDriver();
    const struct {
        int32_t id;
        const char* shown;
    } cases[] = {
        {20480, "ZIRI: the temperatures are not ready. [x]"},
        {20481, "%s and %s [x]"},
        {20484, "%d%% changed [x]"},
        {20486, "100% of ZIRI [x]"},
        {20488, "No string available"},
    };
    for (const auto& c : cases) {
        instance().DeleteErrorString();
        instance().AddErrorString(c.id, 1, 0, Bstr(" [x]"));
        EXPECT_EQ(instance().HighestPriorityErrorStrings(0).str(), c.shown) << c.id;
    }
}

struct FaultIdCase {
    const char* name;
    const char* type;
    const char* model;
    int32_t reg;
    int32_t bit;
    int32_t id;
};

class FaultIdTest : public DataInstanceTest, public ::testing::WithParamInterface<FaultIdCase> {};

TEST_P(FaultIdTest, ABitSetIsReportedWithItsIdAndPosition) {
    ScopedSetting type("QTOF_INSTRUMENT_TYPE", GetParam().type);
    if (*GetParam().model)
        writeConfig({std::string("Model=") + GetParam().model});
    FakeDriverObject& driver = addDriver();
    driver.clear();
    auto wrapper = readbacks(ATOMTYPE_GENERIC, kReady, bit(GetParam().reg, GetParam().bit));
    EXPECT_EQ(instance().Faults(instance().ControlBlockCopy(), *wrapper), S_OK);
    const std::string expected =
        text(GetParam().id) + cFormat(" [%d]", 32 * GetParam().reg + GetParam().bit);
    ASSERT_EQ(messages(driver), std::vector<std::string>{expected});
    EXPECT_TRUE(driver.reports()[0].error);
    EXPECT_EQ(driver.reports()[0].fields.sourceCode, kSourceFault);
    ASSERT_FALSE(instance().ErrorStrings().empty());
    EXPECT_EQ(instance().ErrorStrings()[0].m_nResourceId, GetParam().id);
    EXPECT_EQ(instance().ErrorStrings()[0].m_nPriority, kFaultPriority);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, FaultIdTest,
    ::testing::Values(FaultIdCase{"QTofBase", "ZIRI", "", 0, 1, 12289},
                      FaultIdCase{"QTofRegister2", "ZIRI", "", 2, 1, 12353},
                      FaultIdCase{"TofBase", "TOF", "", 1, 2, 12622},
                      FaultIdCase{"SecondFamily", "TOF", "R4703A", 3, 2, 12888},
                      FaultIdCase{"SecondFamilyBit3", "TOF", "R4704A", 3, 3, 12459},
                      FaultIdCase{"ExtendedQTof", "ZIRI", "R4805A", 5, 3, 12891},
                      FaultIdCase{"NotExtended", "ZIRI", "R4801A", 5, 3, 12288 + 163}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataInstanceTest, UnknownModelClassCountsFromTheQTofBase) {
    ScopedSetting type("QTOF_INSTRUMENT_TYPE", "MALDI"); // refused: the class stays unknown
    FakeDriverObject& driver = addDriver();
    ASSERT_EQ(globalEnumMSInstumentType.load(), -1);
    driver.clear();
    auto wrapper = readbacks(ATOMTYPE_GENERIC, kReady, bit(0, 3));
    instance().Faults(instance().ControlBlockCopy(), *wrapper);
    EXPECT_EQ(messages(driver), std::vector<std::string>{text(12291) + " [3]"});
}

TEST_F(DataInstanceTest, AClearedFaultIsReportedAndItsStringRemoved) {
    FakeDriverObject& driver = addDriver();
    auto set = readbacks(ATOMTYPE_GENERIC, kReady, bit(0, 1));
    auto cleared = readbacks(ATOMTYPE_GENERIC, kReady);
    instance().Faults(instance().ControlBlockCopy(), *set);
    driver.clear();
    instance().Faults(instance().ControlBlockCopy(), *cleared);
    EXPECT_EQ(messages(driver), std::vector<std::string>{text(12289) + text(20483)});
    EXPECT_FALSE(driver.reports()[0].error);
    EXPECT_TRUE(instance().ErrorStrings().empty());
}

TEST_F(DataInstanceTest, AnEmptyReadbackBlockClearsNoFault) {
    FakeDriverObject& driver = addDriver();
    auto set = readbacks(ATOMTYPE_GENERIC, kReady, bit(0, 1));
    instance().Faults(instance().ControlBlockCopy(), *set);
    driver.clear();
    for (const int32_t kind : {ATOMTYPE_GENERIC, ATOMTYPE_SPECTRUM}) {
        auto echo = readbacks(kind, 0); // run state 0, fault words 0
        EXPECT_EQ(instance().Faults(instance().ControlBlockCopy(), *echo), S_OK);
    }
    EXPECT_TRUE(driver.reports().empty());
    ASSERT_EQ(instance().ErrorStrings().size(), 1u);
    EXPECT_EQ(instance().ErrorStrings()[0].m_nResourceId, 12289);
}

TEST_F(DataInstanceTest, ABitClearedWithinTheLatchIsReportedClearedOnlyAfterIt) {
    FakeDriverObject& driver = addDriver();
    auto notReady = readbacks(ATOMTYPE_SPECTRUM, kFirmwareNotReady, bit(1, 4));
    instance().Faults(instance().ControlBlockCopy(), *notReady);
    EXPECT_TRUE(instance().FaultHold());
    auto cleared = readbacks(ATOMTYPE_SPECTRUM, kReady);
    const std::string clearedText = text(12288 + 36) + text(20483);
    int blocks = 1;
    auto clearedReports = [&] {
        const auto all = messages(driver);
        return std::count(all.begin(), all.end(), clearedText);
    };
    while (clearedReports() == 0 && blocks < 20) {
        EXPECT_TRUE(instance().FaultHold()) << blocks;
        instance().Faults(instance().ControlBlockCopy(), *cleared);
        ++blocks;
    }
    EXPECT_GE(blocks, kFaultLatchBlocks);
    EXPECT_EQ(clearedReports(), 1);
    // The hold's end sends every time segment again: the method's segment count is read.
    const size_t countReads = methodObjects.last()->callCount("IQvlMSSetpoints.8(");
    instance().Faults(instance().ControlBlockCopy(), *cleared);
    EXPECT_FALSE(instance().FaultHold());
    EXPECT_EQ(clearedReports(), 1);
    EXPECT_GT(methodObjects.last()->callCount("IQvlMSSetpoints.8("), countReads);
}

// A fault that clears itself takes an operating instrument to standby for the
// hold only: the hold's end operates it again, so that its blocks carry the
// method's values rather than the standby table's. One standing by stays so.
TEST_F(DataInstanceTest, TheEndOfAFaultHoldReturnsAnOperatingInstrumentToOperation) {
    addDriver();
    for (const bool operating : {true, false}) {
        auto ready = readbacks(ATOMTYPE_SPECTRUM, kReady);
        instance().Faults(instance().ControlBlockCopy(), *ready);
        if (operating) {
            ASSERT_EQ(instance().PutControlState(ACQ_Operate), S_OK);
        }
        const int32_t before = instance().States().get_ControlState();
        ASSERT_EQ(before, operating ? ACQ_Operating : ACQ_StandingBy);
        auto notReady = readbacks(ATOMTYPE_SPECTRUM, kFirmwareNotReady, bit(1, 4));
        instance().Faults(instance().ControlBlockCopy(), *notReady);
        EXPECT_EQ(instance().States().get_ControlState(), ACQ_StandingBy) << operating;
        for (int blocks = 0; instance().FaultHold() && blocks < 2 * kFaultLatchBlocks; ++blocks)
            instance().Faults(instance().ControlBlockCopy(), *ready);
        ASSERT_FALSE(instance().FaultHold()) << operating;
        EXPECT_EQ(instance().States().get_ControlState(), before) << operating;
        if (operating) {
            ASSERT_EQ(instance().PutControlState(ACQ_Standby), S_OK);
        }
    }
}

TEST_F(DataInstanceTest, AFatalFaultClosesTheDataFilesAndDisconnects) {
    FakeDriverObject& driver = addDriver();
    auto comm = std::make_shared<RecordingCommDrv>();
    instance().SetCommDrv(comm);
    instance().UpdateRunStates(kTofConnecting);
    instance().UpdateRunStates(kTofReady);
    instance().UpdateRunStates(kTofPreparing);
    instance().UpdateRunStates(kTofWaiting);
    instance().UpdateRunStates(kTofRun);
    ASSERT_EQ(instance().PrepareISTD(), S_OK);
    ASSERT_TRUE(instance().QTofISTD()->DataFilesOpen());
    instance().SetDataFilesOpen(true);
    driver.clear();
    auto fatal = readbacks(ATOMTYPE_SPECTRUM, kReady, bit(7, 0));
    EXPECT_EQ(instance().Faults(instance().ControlBlockCopy(), *fatal), E_UNEXPECTED);
    EXPECT_EQ(dataWrites->count("CloseDataWriting"), 1u);
    EXPECT_FALSE(instance().QTofISTD()->DataFilesOpen());
    EXPECT_EQ(comm->count("DoDisconnect"), 1u);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofOffline);
    EXPECT_EQ(reportsOf(driver, 12814), 1u);
    EXPECT_EQ(instance().States().get_RawdataState(), 0);
    EXPECT_EQ(driver.notificationsAt("REG[ACTUAL].OBJ[1].NDR[RAWDATASTATE]").size(), 1u);
}

TEST_F(DataInstanceTest, VacuumReadbacksDecideTheControlState) {
    FakeDriverObject& driver = addDriver();
    auto ready = readbacks(ATOMTYPE_SPECTRUM, kReady);
    instance().Faults(instance().ControlBlockCopy(), *ready);
    EXPECT_EQ(instance().States().get_ControlState(), ACQ_StandingBy);
    auto shutdown = readbacks(ATOMTYPE_SPECTRUM, kReady, bit(0, 22));
    shutdown->m_blocks[kReadbackOffset + e_turbo1Pwr] = std::bit_cast<uint32_t>(50.0f);
    driver.clear();
    instance().Faults(instance().ControlBlockCopy(), *shutdown);
    EXPECT_EQ(instance().States().get_ControlState(), ACQ_PumpingDown);
    const auto reports = messages(driver);
    EXPECT_NE(std::find(reports.begin(), reports.end(), text(8441)), reports.end());
    instance().Faults(instance().ControlBlockCopy(), *shutdown); // no second report
    size_t pumping = 0;
    for (const auto& e : instance().ErrorStrings())
        pumping += e.m_nResourceId == 8441;
    EXPECT_EQ(pumping, 1u);
    EXPECT_EQ(instance().ErrorStrings()[0].m_nPriority, kVacuumPriority);
}

namespace {

// Records the fault hold as it stands when each control state is notified.
class HoldAtControlState : public FakeDriverObject {
  public:
    HRESULT NotifyChanged(const Bstr& location, const Bstr& type, const Variant& value) override {
        if (location.str().find("CONTROLSTATE") != std::string::npos)
            holds.push_back(CDataInstance::Shared().FaultHold());
        return FakeDriverObject::NotifyChanged(location, type, value);
    }
    std::vector<bool> holds;
};

} // namespace

TEST_F(DataInstanceTest, TheStandbyOfANotReadyFirstBlockIsShownWithItsFaultHold) {
    HoldAtControlState driver;
    ASSERT_FALSE(instance().FaultHold());
    auto notReady = readbacks(ATOMTYPE_SPECTRUM, kFirmwareNotReady, bit(1, 4));
    instance().Faults(instance().ControlBlockCopy(), *notReady);
    // The first block takes the undetermined instrument to standby; a client
    // waiting for standby without a hold must not see it before the hold.
    ASSERT_FALSE(driver.holds.empty());
    for (const bool hold : driver.holds)
        EXPECT_TRUE(hold);
    EXPECT_TRUE(instance().FaultHold());
}
