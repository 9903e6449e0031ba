// The calibrator class: its registration, its creation with and without a
// driver, the status event, the AIC log writer's three conditions and the
// target-abundance band.
#include <gtest/gtest.h>

#include "calibratorTestSupport.h"
#include "classRegistry.h"
#include "shell/TuneGlobals.h"
#include "textStream.h"
#include "tuneFiles.h"

namespace {

class StatusSink : public ComObjectRoot, public __TofCalibrator {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__TofCalibrator>, ComInterface<IDispatch, __TofCalibrator>>;
    HRESULT evtNewStatus(int32_t* lStatus, Bstr* strMessage) override {
        events.emplace_back(*lStatus, strMessage->str());
        return S_OK;
    }
    std::vector<std::pair<int32_t, std::string>> events;
};

class CalibratorClassTest : public CalibratorTest {};

TEST_F(CalibratorClassTest, TheRegistryMakesTheClassByItsProgramId) {
    ComPtr<_TofCalibrator> created;
    ASSERT_EQ(createInstance(kProgId_TofCalibrator, created), S_OK);
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(created.queryInterface(container), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(__TofCalibrator::iid, point.put()), S_OK);
    EXPECT_EQ(container->FindConnectionPoint(_TofCalibrator::iid, point.put()),
              CONNECT_E_NOCONNECTION);
}

TEST_F(CalibratorClassTest, CreationWithoutADriverReadsNoSettlingTime) {
    // Without a driver the settling time is not even looked for.
    removeElement("TuneParams.xml", "AICSettlingTime_sec");
    EXPECT_EQ(access().settlingTime(), 0.0);
}

TEST_F(CalibratorClassTest, CreationWithADriverReadsTheSettlingTimeAndFailsWithoutIt) {
    standUpDriver();
    setParameter("Calibration", "AICSettlingTime_sec", "2.5");
    EXPECT_EQ(access().settlingTime(), 2.5);

    removeElement("TuneParams.xml", "AICSettlingTime_sec");
    ComPtr<_TofCalibrator> created;
    const HRESULT hr = createInstance(CLSID_TofCalibrator, created);
    EXPECT_EQ(errorOf(hr).number(), -904);
    EXPECT_FALSE(created);
}

TEST_F(CalibratorClassTest, TheStatusEventReachesEveryAdvisedSinkOnTheCalibratorsThread) {
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(calibrator().FindConnectionPoint(__TofCalibrator::iid, point.put()), S_OK);
    const ComPtr<StatusSink> sink = makeComObject<StatusSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<__TofCalibrator*>(sink.get()), &cookie), S_OK);
    access().raiseEvtNewStatus(-822, "Failed to find a Likely A and t0 value");
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    access().raiseEvtNewStatus(1, "User aborted");
    EXPECT_EQ(sink->events, (std::vector<std::pair<int32_t, std::string>>{
                                {-822, "Failed to find a Likely A and t0 value"}}));
}

TEST_F(CalibratorClassTest, TheAICLogTakesALineOnlyWithTheLoggingCodeAndQuickCalibrationOff) {
    struct Case {
        const char* quickOnly;
        const char* logging;
        bool open;
        bool written;
    };
    const Case cases[] = {{"No", "7613", true, true},   {"No", "3000", true, false},
                          {"No", "Yes", true, false},   {"No", "76130", true, false},
                          {"Yes", "7613", true, false}, {"No", "7613", false, false}};
    standUpDriver(); // the quick-calibration flag's name depends on the configuration
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quickOnly) + " " + c.logging + (c.open ? " open" : " closed"));
        setPreference("EnableQuickCalibrationOnly", c.quickOnly);
        setPreference("EnableQuickCalibrationOnly_4807", c.quickOnly);
        setPreference("AICLoggingEnabled", c.logging);
        const std::string path = openAICLog();
        if (!c.open)
            access().setAICLogFile(nullptr);
        const std::string line = "line " + std::to_string(++n);
        access().writeLineToAICLogFile(line);
        access().setAICLogFile(nullptr); // closes the file
        const std::string text = readWholeFile(path);
        EXPECT_EQ(text.find(line + "\r\n") != std::string::npos, c.written) << text;
    }
}

TEST_F(CalibratorClassTest, TheTargetBandIsTheParameterTimesTheTransientScaling) {
    standUpDriver();
    setParameter("Calibration", "AIC_TargetMaxAb", "123456");
    setParameter("Calibration", "AIC_TargetMinAb", "2500");
    const double scaling = makeComObject<TuneGlobals>()->getNumTransScalingFactor();
    ASSERT_GT(scaling, 0.0);
    EXPECT_DOUBLE_EQ(access().targetMaxAb(), 123456 * scaling);
    EXPECT_DOUBLE_EQ(access().targetMinAb(), 2500 * scaling);
}

} // namespace
