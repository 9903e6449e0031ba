// The signal-buffer bridge against the recording service: the construction
// and shutdown calls with their arguments, construction failures, the
// spectrum hand-over to the transfer thread, and a destruction that gives up
// on a hung thread without freeing what that thread still uses.
#include <chrono>
#include <thread>

#include "tests/signalBufferTestSupport.h"

namespace {

class SignalBufferBridgeTest : public SignalBufferFixture {
  protected:
    // Waits until the transfer thread is idle again.
    static void waitIdle(const CSignalBufferBridge& bridge) {
        for (int i = 0; i < 2000 && bridge.ThreadBusy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(bridge.ThreadBusy());
    }
    // Stages one MS spectrum of three points and two peaks and wakes the thread.
    static void transfer(CSignalBufferBridge& bridge, bool withPeaks = true) {
        const int32_t samples[3] = {1, 2, 3};
        const std::vector<CentroidPeak> peaks{{20000.0, 10.7}, {30000.0, 20.2}};
        ASSERT_EQ(bridge.ReleaseSpectrumArrays(), S_OK);
        ASSERT_EQ(bridge.UpdateMassCalibration(nullptr), S_OK);
        ASSERT_EQ(bridge.AddProfileSpectrum(3, 1.5, samples, 1000.0, 0, BlockPair{}, false), S_OK);
        ASSERT_EQ(bridge.AddLineSpectrum(withPeaks ? &peaks : nullptr, 1.5, 0, BlockPair{}), S_OK);
        ASSERT_EQ(bridge.WakeTransfer(), S_OK);
    }
};

TEST_F(SignalBufferBridgeTest, ConstructionAndDestructionCallTheServiceWithTheirArguments) {
    std::string c;
    {
        auto bridge = makeBridge();
        ASSERT_TRUE(bridge->Ready());
        c = cookie(*bridge);
        EXPECT_EQ(bridge->Cookie(), reinterpret_cast<SignalBufferCookie>(bridge.get()));
        EXPECT_EQ(service->calls(),
                  (std::vector<std::string>{
                      "AddDevice(\"Q-TOF\",1," + c + ")",
                      "AddSpectrumDevice(\"Q-TOF\",2," + c + ")",
                      "SetSpectrumAxes(" + c +
                          ",0,[1|\"Mass\"|\"amu\"|\"m/z \";0|\"Time\"|\"\"|\"nSec\"],"
                          "[\"abundance\"|\"\"])",
                      "SetSpectrumOption(" + c + ",empty)",
                      "AddStream(" + c + ",101,0,1,\"Profile\",0)",
                      "AddSpectrumStream(" + c + ",101,\"MT,PF,SP\")",
                      "AddStream(" + c + ",102,0,0,\"Centroid\",1)",
                      "AddSpectrumStream(" + c + ",102,\"SP\")",
                  }));
    }
    EXPECT_EQ(callsFrom(8), (std::vector<std::string>{
                                "RemoveStream(" + c + ",101)",
                                "RemoveStream(" + c + ",102)",
                                "RemoveSpectrumDevice(" + c + ")",
                                "RemoveDevice(" + c + ")",
                            }));
    EXPECT_TRUE(reported().empty());
}

TEST_F(SignalBufferBridgeTest, TofInstrumentsNameTheirDeviceTof) {
    hooks.instrumentType = 0;
    auto bridge = makeBridge();
    EXPECT_EQ(service->calls()[0], "AddDevice(\"TOF\",1," + cookie(*bridge) + ")");
}

// A failure from the device on: construction ends, what was added is
// removed again, and the bridge does nothing from then on.
TEST_F(SignalBufferBridgeTest, AFailedConstructionStepCleansUpAndLaterOperationsDoNothing) {
    struct Case {
        const char* failing;
        const char* report;
        std::vector<std::string> cleanup; // operations after the failing call
    };
    const Case cases[] = {
        {"AddDevice", "1:8265:56607", {"RemoveDevice"}},
        {"AddSpectrumDevice", "0:8286:56601", {"RemoveDevice"}},
        {"AddSpectrumStream", "0:8287:56601", {"RemoveSpectrumDevice", "RemoveDevice"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.failing);
        service = makeComObject<RecordingSignalBuffer>();
        reports.clear();
        service->setResult(test.failing, E_FAIL);
        auto bridge = makeBridge();
        EXPECT_FALSE(bridge->Ready());
        EXPECT_EQ(reported(), std::vector<std::string>{test.report});
        const auto calls = service->calls();
        const auto failed = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) {
            return c.rfind(std::string(test.failing) + "(", 0) == 0;
        });
        ASSERT_NE(failed, calls.end());
        std::vector<std::string> after;
        for (auto it = failed + 1; it != calls.end(); ++it)
            after.push_back(it->substr(0, it->find('(')));
        EXPECT_EQ(after, test.cleanup);

        const size_t before = service->calls().size();
        const int32_t samples[1] = {5};
        const std::vector<CentroidPeak> peaks{{1.0, 1.0}};
        EXPECT_EQ(bridge->AddProfileSpectrum(1, 0.1, samples, 0.0, 0, BlockPair{}, false), S_OK);
        EXPECT_EQ(bridge->AddLineSpectrum(nullptr, 0.1, 0, BlockPair{}), S_OK);
        EXPECT_EQ(bridge->WakeTransfer(), S_OK);
        EXPECT_FALSE(bridge->ThreadBusy());
        EXPECT_EQ(bridge->SetSpectrumXRange(1.0, 2.0), S_OK);
        EXPECT_EQ(bridge->ClearSpectra(), S_OK);
        EXPECT_EQ(bridge->UpdateMassCalibration(nullptr), S_OK);
        EXPECT_EQ(bridge->AddTICPoints(0.1, 5.0, 0), S_OK);
        EXPECT_EQ(bridge->UpdateAllChromatograms(signals.get()), 0);
        EXPECT_EQ(bridge->StartRun(0), S_OK);
        EXPECT_EQ(bridge->StopRun(), S_OK);
        bridge.reset();
        EXPECT_EQ(service->calls().size(), before); // destruction releases only what exists
    }
}

TEST_F(SignalBufferBridgeTest, WithoutAServiceConstructionReportsAndEveryOperationDoesNothing) {
    FailingClass noService(CLSID_BrolSignalBuffer, REGDB_E_CLASSNOTREG);
    auto bridge = makeBridge(nullptr);
    EXPECT_FALSE(bridge->Ready());
    EXPECT_EQ(reported(), std::vector<std::string>{"1:8264:56601"});
    const int32_t samples[1] = {5};
    EXPECT_EQ(bridge->AddProfileSpectrum(1, 0.1, samples, 0.0, 0, BlockPair{}, false), S_OK);
    EXPECT_EQ(bridge->WakeTransfer(), S_OK);
    EXPECT_EQ(bridge->ClearSpectra(), S_OK);
    EXPECT_EQ(bridge->DeleteChromatogram(3), 0);
}

TEST_F(SignalBufferBridgeTest, StagedSpectrumGoesToBothStreamsAfterTheNewCalculators) {
    MassTimeParameters parameters;
    ASSERT_EQ(tablePositive->GetCalibrationParameters(&parameters), S_OK);
    parameters.BinWidth = 0.5;
    ASSERT_EQ(tablePositive->PutCalibrationParameters(parameters), S_OK);
    auto bridge = makeBridge();
    const std::string c = cookie(*bridge);
    const size_t built = service->calls().size();
    transfer(*bridge);
    ASSERT_TRUE(service->waitForCalls("AddTOFProfileSpectrumData", 1, 5000));
    waitIdle(*bridge);
    double m1 = 0.0, m2 = 0.0;
    ASSERT_EQ(tablePositive->ConvertTimeToMass(20000.0, &m1), S_OK);
    ASSERT_EQ(tablePositive->ConvertTimeToMass(30000.0, &m2), S_OK);
    EXPECT_EQ(callsFrom(built),
              (std::vector<std::string>{
                  "SetMassCalculators(" + c + ",101,calculator,calculator)",
                  "AddTOFCentroidedSpectrumData(" + c + ",102,[20000|30000]," +
                      cFormat("[%g|%g]", m1, m2) +
                      ",[10|20],[\" + MS1 Line Spectrum at 1.50 min.\"],empty,empty,-1,empty,"
                      "empty)",
                  "AddTOFProfileSpectrumData(" + c +
                      ",101,1000,0.5,[1|2|3],[\"+ MS1 Profile at 1.50 min.\"],empty,empty,0,"
                      "vt8196*770,empty)",
              }));
    // The calibration went over once; the next spectrum sends data only.
    transfer(*bridge, false);
    ASSERT_TRUE(service->waitForCalls("AddTOFProfileSpectrumData", 2, 5000));
    waitIdle(*bridge);
    EXPECT_EQ(service->count("SetMassCalculators"), 1u);
    // A null centroid list clears stream 102 and the profile still goes.
    EXPECT_EQ(service->count("ClearSpectrum"), 1u);
    EXPECT_EQ(service->count("AddTOFCentroidedSpectrumData"), 1u);
}

TEST_F(SignalBufferBridgeTest, MsMsTitlesCarryTheBlocksCollisionEnergyChargeAndPrecursor) {
    std::vector<uint32_t> setpointBlock(kBlockWords, 0);
    setpointBlock[8] = 1;
    setpointBlock[161] = std::bit_cast<uint32_t>(25.0f);
    setpointBlock[57] = 2;
    setpointBlock[49] = std::bit_cast<uint32_t>(622.5f);
    setpointBlock[177] = std::bit_cast<uint32_t>(15.0f);
    setpointBlock[22] = std::bit_cast<uint32_t>(500.25f);
    const BlockPair blocks{setpointBlock.data(), nullptr};
    auto bridge = makeBridge();
    const int32_t samples[1] = {4};
    for (const bool tune : {false, true}) {
        ASSERT_EQ(bridge->ReleaseSpectrumArrays(), S_OK);
        ASSERT_EQ(bridge->AddProfileSpectrum(1, 2.0, samples, 0.0, 1, blocks, tune), S_OK);
        ASSERT_EQ(bridge->WakeTransfer(), S_OK);
        ASSERT_TRUE(service->waitForCalls("AddTOFProfileSpectrumData", tune ? 2 : 1, 5000));
        waitIdle(*bridge);
    }
    const auto calls = service->calls();
    std::vector<std::string> titles;
    for (const auto& call : calls)
        if (call.rfind("AddTOFProfileSpectrumData", 0) == 0)
            titles.push_back(
                call.substr(call.find("[\""), call.find("\"]") - call.find("[\"") + 2));
    EXPECT_EQ(
        titles,
        (std::vector<std::string>{
            "[\"MS2 Profile at 2.00 min, col. energy 25.00, charge state 2, from 622.50 m/z\"]",
            "[\"MS2 Profile at 2.00 min, col. energy 15.00, from 500.25 m/z\"]"}));
}

TEST_F(SignalBufferBridgeTest, ASamplingChangeRefreshesBothCalculatorsBeforeTheNextProfile) {
    auto bridge = makeBridge();
    transfer(*bridge);
    ASSERT_TRUE(service->waitForCalls("AddTOFProfileSpectrumData", 1, 5000));
    waitIdle(*bridge);
    MassTimeCoefficients changed;
    ASSERT_EQ(tableNegative->GetCoefficients(&changed), S_OK);
    changed.values[0] *= 2.0;
    ASSERT_EQ(tableNegative->PutCoefficients(changed), S_OK);
    ASSERT_EQ(bridge->MarkCalibrationChanged(0), S_OK);
    ASSERT_EQ(bridge->MarkCalibrationChanged(1), S_OK);
    transfer(*bridge);
    ASSERT_TRUE(service->waitForCalls("AddTOFProfileSpectrumData", 2, 5000));
    waitIdle(*bridge);
    EXPECT_EQ(service->count("SetMassCalculators"), 2u);
    const auto calls = service->calls();
    EXPECT_EQ(calls[calls.size() - 3].rfind("SetMassCalculators", 0), 0u);

    // A calculator the table cannot give fails the staging with error 8524.
    hooks.tableCalculator = nullptr;
    auto second = makeBridge();
    EXPECT_EQ(second->UpdateMassCalibration(nullptr), E_FAIL);
    EXPECT_EQ(reportCount("1:8524:56601"), 1u);
}

TEST_F(SignalBufferBridgeTest, AFailingTransferIsReportedOnceUntilASendSucceeds) {
    auto bridge = makeBridge();
    service->setResult("AddTOFProfileSpectrumData", E_FAIL);
    service->setResult("AddTOFCentroidedSpectrumData", E_FAIL);
    size_t sent = 0;
    const auto send = [&] {
        transfer(*bridge);
        ASSERT_TRUE(service->waitForCalls("AddTOFProfileSpectrumData", ++sent, 5000));
        waitIdle(*bridge);
    };
    for (int i = 0; i < 3; ++i)
        send();
    EXPECT_EQ(reportCount("0:8307:56605"), 1u);
    EXPECT_EQ(reportCount("0:8312:56606"), 1u);
    service->setResult("AddTOFProfileSpectrumData", S_OK);
    send();
    service->setResult("AddTOFProfileSpectrumData", E_FAIL);
    send();
    EXPECT_EQ(reportCount("0:8307:56605"), 2u);
    EXPECT_EQ(reportCount("0:8312:56606"), 1u);
}

TEST_F(SignalBufferBridgeTest, ClearSpectraClearsBothStreamsAndReportsAFailure) {
    auto bridge = makeBridge();
    const std::string c = cookie(*bridge);
    const size_t built = service->calls().size();
    EXPECT_EQ(bridge->ClearSpectra(), S_OK);
    EXPECT_EQ(bridge->SetSpectrumXRange(100.0, 9000.0), S_OK);
    EXPECT_EQ(callsFrom(built), (std::vector<std::string>{
                                    "ClearSpectrum(" + c + ",101)",
                                    "ClearSpectrum(" + c + ",102)",
                                    "SetSpectrumXRange(" + c + ",101,100,9000)",
                                }));
    service->setResult("ClearSpectrum", E_FAIL);
    EXPECT_EQ(bridge->ClearSpectra(), E_FAIL);
    EXPECT_EQ(service->count("ClearSpectrum"), 3u); // 102 only after 101 succeeded
    EXPECT_EQ(reportCount("0:8302:56601"), 1u);
}

// The thread hangs inside the service: the destructor gives up after its
// wait, and the state the thread still reads (staging, calculators, its
// reference to the service) stays alive until the thread ends.
TEST_F(SignalBufferBridgeTest, DestructionGivesUpOnAHungTransferWithoutFreeingItsState) {
    hooks.stopWaitMs = 200;
    hooks.stopPollMs = 10;
    const int alive = CSignalBufferBridge::LiveTransferThreads();
    auto bridge = makeBridge();
    service->hangOn("AddTOFProfileSpectrumData");
    transfer(*bridge);
    for (int i = 0; i < 2000 && service->hungCalls() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(service->hungCalls(), 1);
    EXPECT_TRUE(bridge->ThreadBusy());

    const auto started = std::chrono::steady_clock::now();
    bridge.reset();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(service->count("RemoveDevice"), 1u);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(std::any_of(traces.begin(), traces.end(), [](const std::string& t) {
            return t.find("MSDrvToSBS did not end within 200 ms") != std::string::npos;
        }));
    }
    // The test lets go of the service too: the hung thread holds the last reference.
    RecordingSignalBuffer* raw = service.get();
    service.reset();
    EXPECT_EQ(CSignalBufferBridge::LiveTransferThreads(), alive + 1);
    raw->releaseHangs();
    for (int i = 0; i < 2000 && CSignalBufferBridge::LiveTransferThreads() > alive; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(CSignalBufferBridge::LiveTransferThreads(), alive);
    EXPECT_EQ(reportCount("0:8307:56605"), 0u); // an orphaned thread reports nothing
}

TEST(SignalBufferBridgeDefaults, TheDestructorWaitsTenSecondsInStepsOfATenth) {
    const SignalBufferBridgeHooks hooks;
    EXPECT_EQ(hooks.stopWaitMs, 10'000u);
    EXPECT_EQ(hooks.stopPollMs, 100u);
}

} // namespace
