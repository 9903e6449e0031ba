// The autotune log and the autotune data log: which tune types open which,
// their header and end lines, two tunes of one second in one pair of files,
// the Logfiles folder made when missing, a folder that cannot be made, a
// tuning object without a driver; the tuning object's setpoint table and the
// driver facade's reads.
#include <filesystem>

#include "InstrumentManager.h"
#include "autotuneTestSupport.h"
#include "scriptedTuning.h"
#include "tuning/CTuningAlgorithms.h"

namespace {

using namespace AUTOTUNE_TYPES;

class AutotuneLogsTest : public AutotuneTest {
  protected:
    int32_t runOne(int32_t type) {
        ComPtr<RecordingStatusSink> statuses = makeComObject<RecordingStatusSink>();
        ComPtr<_IAutotune> autotune = create();
        advise(autotune, statuses);
        EXPECT_EQ(start(autotune, type), S_OK);
        EXPECT_TRUE(runUntilFinal(statuses));
        autotune.reset();
        EXPECT_TRUE(allEnded());
        last = statuses->final().value_or(SeenStatus{999, "", {}});
        return last.code;
    }
    SeenStatus last;
};

// A host for a tuning object made by the test itself.
class FixedHost final : public TuningHost {
  public:
    explicit FixedHost(int32_t mode) : mode_(mode) {}
    AutotuneModule& module() override { return module_; }
    int32_t requestedAutotuneMode() override { return mode_; }
    void reportStatus(int32_t, const std::string&) override {}

  private:
    int32_t mode_;
    AutotuneModule module_;
};

TEST_F(AutotuneLogsTest, OnlyMassCalibrationTestAndSmallMoleculeTunesGoWithoutADataLog) {
    ScopedScriptedTuning tuning;
    for (const int32_t type : {9, 3, 15, 1, 4, 13}) {
        SCOPED_TRACE(type);
        for (const std::string& path : logs("Autotune"))
            std::filesystem::remove(path);
        ASSERT_EQ(runOne(type), 0);
        const std::vector<std::string> autotuneLogs = logs("AutotuneLog_");
        ASSERT_EQ(autotuneLogs.size(), 1u);
        const std::regex header("===NEW AUTOTUNE 3/5/2012 2:07:[0-9][0-9] PM===");
        EXPECT_TRUE(std::regex_match(lines(autotuneLogs[0]).front(), header));
        EXPECT_TRUE(std::regex_match(std::filesystem::path(autotuneLogs[0]).filename().string(),
                                     std::regex("AutotuneLog_20120305_1407[0-9][0-9]\\.txt")));
        const std::vector<std::string> dataLogs = logs("AutotuneDataLog_");
        if (type == 3 || type == 9 || type == 15) {
            EXPECT_TRUE(dataLogs.empty());
            continue;
        }
        ASSERT_EQ(dataLogs.size(), 1u);
        EXPECT_TRUE(std::regex_match(std::filesystem::path(dataLogs[0]).filename().string(),
                                     std::regex("AutotuneDataLog_20120305_1407[0-9][0-9]\\.txt")));
        const std::vector<std::string> data = lines(dataLogs[0]);
        ASSERT_EQ(data.size(), 6u);
        EXPECT_EQ(data[0], "Log Format: 1.7");
        EXPECT_TRUE(std::regex_match(
            data[1], std::regex("===NEW AUTOTUNE DATA LOG 3/5/2012 2:07:[0-9][0-9] PM===")));
        EXPECT_TRUE(data[2].starts_with("releaseNumber, buildNumber, patchesInstalled = [1.0], ["))
            << data[2];
        EXPECT_TRUE(data[2].ends_with("], []")) << data[2];
        EXPECT_EQ(data[3], "Instrument Name = [Simulated Q-TOF]");
        EXPECT_EQ(data[4], "[type of tune, polarity, source] = [" + std::to_string(type) +
                               ", Positive, ESI]");
        EXPECT_TRUE(std::regex_match(
            data[5], std::regex("===END AUTOTUNE DATA LOG 3/5/2012 2:07:[0-9][0-9] PM===")));
    }
}

TEST_F(AutotuneLogsTest, TwoTunesStartedInOneSecondShareBothFilesEachWithItsHeaders) {
    ScopedScriptedTuning tuning;
    ComPtr<RecordingStatusSink> first = makeComObject<RecordingStatusSink>();
    ComPtr<RecordingStatusSink> second = makeComObject<RecordingStatusSink>();
    ComPtr<_IAutotune> a = create();
    ComPtr<_IAutotune> b = create();
    advise(a, first);
    advise(b, second);
    ASSERT_EQ(start(a, AUTO_OPTIMIZE_OPTICS), S_OK);
    ASSERT_EQ(start(b, AUTO_OPTIMIZE_RESOLUTION), S_OK);
    ASSERT_TRUE(runUntilFinal(first));
    ASSERT_TRUE(runUntilFinal(second, true));
    a.reset();
    b.reset();
    ASSERT_TRUE(allEnded());
    ASSERT_EQ(logs("AutotuneLog_").size(), 1u);
    ASSERT_EQ(logs("AutotuneDataLog_").size(), 1u);
    const auto count = [&](const std::string& path, const std::string& start) {
        size_t n = 0;
        for (const std::string& line : lines(path))
            n += line.starts_with(start);
        return n;
    };
    EXPECT_EQ(count(logs("AutotuneLog_")[0], "===NEW AUTOTUNE "), 2u);
    const std::string data = logs("AutotuneDataLog_")[0];
    EXPECT_EQ(lines(data).size(), 12u);
    EXPECT_EQ(count(data, "Log Format: 1.7"), 2u);
    EXPECT_EQ(count(data, "[type of tune, polarity, source] = [4, "), 1u);
    EXPECT_EQ(count(data, "[type of tune, polarity, source] = [5, "), 1u);
    EXPECT_EQ(count(data, "===END AUTOTUNE DATA LOG "), 2u);
}

TEST_F(AutotuneLogsTest, AMissingLogfilesFolderIsMadeAndTheTuneRuns) {
    std::filesystem::remove_all(folder() + "Logfiles");
    EXPECT_EQ(runOne(AUTO_OPTIMIZE_OPTICS), 0);
    EXPECT_EQ(logs("AutotuneLog_").size(), 1u);
    EXPECT_EQ(logs("AutotuneDataLog_").size(), 1u);
}

TEST_F(AutotuneLogsTest, ALogfilesFolderThatCannotBeMadeEndsTheTuneWithMinusOne) {
    std::filesystem::remove_all(folder() + "Logfiles");
    write("Logfiles", "a file where the folder belongs");
    for (const int32_t type : {AUTO_OPTIMIZE_OPTICS, AUTO_TEST}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(runOne(type), -1);
        EXPECT_NE(last.message.find("Logfiles"), std::string::npos) << last.message;
    }
}

TEST_F(AutotuneLogsTest, WithoutADriverTheDataLogStopsAfterItsThirdLine) {
    driver.reset();
    FixedHost host(AUTO_STANDARD);
    const TraceMark mark;
    CTuningAlgorithms tuning(host);
    EXPECT_EQ(mark.count("AbAdj: Initializing unadjusted setpointvalue["), 0u);
    EXPECT_TRUE(tuning.m_UnadjustedSetpointValues.empty());
    try {
        tuning.InitializeAutotuneLogFiles();
        ADD_FAILURE() << "the logs opened without a driver";
    } catch (const VbError& e) {
        EXPECT_GT(e.number(), 1);
    }
    EXPECT_TRUE(logs("AutotuneLog_").empty());
    ASSERT_EQ(logs("AutotuneDataLog_").size(), 1u);
    const std::vector<std::string> data = lines(logs("AutotuneDataLog_")[0]);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0], "Log Format: 1.7");
    // Nothing open: closing does nothing, twice too, and the object goes quietly.
    tuning.CloseAutotuneLogFiles();
    tuning.CloseAutotuneLogFiles();
    EXPECT_EQ(lines(logs("AutotuneDataLog_")[0]).size(), 3u);
}

TEST_F(AutotuneLogsTest, ATuneWhoseTuningObjectFindsNoDriverEndsWithMinusOne) {
    // The instrument manager loses the driver between the start and the
    // tune: the tuning object's globals find none.
    AutotuneServer::setTuningAlgorithmsFactory([](TuningHost& host) {
        EXPECT_EQ(acquisitionEngine()->RevokeDevice(Bstr(kQTofDeviceId)), S_OK);
        return std::make_unique<CTuningAlgorithms>(host);
    });
    EXPECT_EQ(runOne(AUTO_OPTIMIZE_OPTICS), -1);
    // The instrument name's read through the missing data access: error 91.
    EXPECT_EQ(last.message, "Object variable or With block variable not set");
    EXPECT_TRUE(logs("AutotuneLog_").empty());
    ASSERT_EQ(logs("AutotuneDataLog_").size(), 1u);
    const std::vector<std::string> data = lines(logs("AutotuneDataLog_")[0]);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_TRUE(data[2].starts_with("releaseNumber, buildNumber, patchesInstalled = ["));
}

TEST_F(AutotuneLogsTest, TheTuningObjectPrimesTheAbundanceSetpointsEntryOnly) {
    constexpr int32_t kQuadAmu = 83; // the shipped AIC_SetpointToUse
    FixedHost host(AUTO_STANDARD);
    const TraceMark mark;
    CTuningAlgorithms tuning(host);
    const double value = driver->setpointValue(kQuadAmu);
    ASSERT_EQ(tuning.m_UnadjustedSetpointValues.size(), 202u);
    EXPECT_EQ(tuning.m_UnadjustedSetpointValues[kQuadAmu], value);
    EXPECT_EQ(tuning.m_AdjustedSetpointValues[kQuadAmu], value);
    EXPECT_FALSE(tuning.m_SetpointHasAdjustedValue[kQuadAmu]);
    EXPECT_EQ(tuning.m_UnadjustedSetpointValues[kQuadAmu - 1], 0.0);
    EXPECT_EQ(mark.count("AbAdj: Initializing unadjusted setpointvalue[83] = " + CStr(value)), 1u);
}

TEST_F(AutotuneLogsTest, TheFacadeReadsTheTwoStatesFromTheDataAccessAndNamesExactly) {
    clsDEZIDEFacade facade;
    driver->instrument().setNotReady(true);
    driver->instrument().setRunState(5);
    EXPECT_EQ(CLng(facade.GetActual("NRDYSTATE")).value(), -1);
    EXPECT_EQ(CLng(facade.GetActual("RUNSTATE")).value(), 5);
    // Lower case goes to the actuals interface, which knows no such actual.
    EXPECT_EQ(facade.GetActual("runstate").vt(), VT_EMPTY);
    EXPECT_EQ(facade.GetSetpoint("NoSuchSetpoint").vt(), VT_EMPTY);
    ASSERT_EQ(driver->putSetpoint(148, Variant(12.5)), S_OK);
    EXPECT_EQ(CDbl(facade.GetSetpoint("CollEnergyTune")).value(), 12.5);
}

} // namespace
