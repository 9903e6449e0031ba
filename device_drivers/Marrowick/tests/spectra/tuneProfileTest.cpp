// Tune profiles, the chromatogram slot operations and the clients' waits
// for the next spectrum and the tune profile, through the worker and the
// recording driver object's GetNextSpectrum and GetNextTuneProfile.
#include <future>

#include "RecordingSignalBuffer.h"
#include "instance/clientWaits.h"
#include "tests/requestQueueFixture.h"
#include "traceLibrary.h"

namespace tuneProfileTest {

namespace {

using namespace std::chrono_literals;

std::unique_ptr<CWrapperAtom> profileAnswer(int32_t count, std::vector<double> masses,
                                            std::vector<double> intensities) {
    auto wrapper = std::make_unique<CWrapperAtom>(ATOMTYPE_RECEIVETUNEPROFILE, 0);
    wrapper->m_points.count = count;
    wrapper->m_points.reserved = static_cast<int32_t>(masses.size());
    wrapper->m_points.masses = std::move(masses);
    wrapper->m_points.times = std::move(intensities);
    return wrapper;
}

std::vector<double> valuesOf(const Variant& v) {
    const SafeArray* array = v.parray();
    if (!array)
        return {};
    const auto data = array->data<double>();
    return {data.begin(), data.end()};
}

struct ProfileResult {
    HRESULT hr = E_FAIL;
    Variant masses;
    Variant intensities;
};

} // namespace

class TuneProfileTest : public RequestQueueTest {
  protected:
    // A request outstanding, as SendTuneProfile leaves it once sent.
    void outstanding() {
        ASSERT_TRUE(instance().UpdateNotReadyStates(kNotReadyTuneProfile, 1) ||
                    notReady(kNotReadyTuneProfile));
        instance().SetTuneProfilePending(true);
    }
    std::future<ProfileResult> waitForProfile() {
        return std::async(std::launch::async, [this] {
            ProfileResult r;
            r.hr = driver->GetNextTuneProfile(&r.masses, &r.intensities);
            return r;
        });
    }
};

TEST_F(TuneProfileTest, AnAnswerReleasesTheWaitingClientWithItsPointsOrEmptyArrays) {
    struct Case {
        const char* what;
        int32_t count;
        std::vector<double> masses;
        std::vector<double> intensities;
        std::vector<double> expectedMasses; // empty: both variants empty
        std::vector<double> expectedIntensities;
    };
    const Case cases[] = {
        {"no points", 0, {}, {}, {}, {}},
        {"three points",
         3,
         {500.0, 502.0, 504.0},
         {10.0, 30.0, 20.0},
         {500.0, 502.0, 504.0},
         {10.0, 30.0, 20.0}},
        {"a count beyond the arrays", 3, {500.0, 502.0}, {10.0, 30.0}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        outstanding();
        auto client = waitForProfile();
        EXPECT_EQ(client.wait_for(50ms), std::future_status::timeout); // it waits
        instance().AppendIncoming(profileAnswer(c.count, c.masses, c.intensities));
        ASSERT_EQ(client.wait_for(5s), std::future_status::ready);
        ProfileResult r = client.get();
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_FALSE(instance().TuneProfilePending());
        EXPECT_FALSE(notReady(kNotReadyTuneProfile));
        if (c.expectedMasses.empty()) {
            EXPECT_TRUE(r.masses.isEmpty());
            EXPECT_TRUE(r.intensities.isEmpty());
        } else {
            ASSERT_EQ(r.masses.vt(), VT_ARRAY | VT_R8);
            ASSERT_EQ(r.intensities.vt(), VT_ARRAY | VT_R8);
            int32_t lower = -1;
            ASSERT_EQ(r.masses.parray()->lowerBound(1, &lower), S_OK);
            EXPECT_EQ(lower, 0);
            EXPECT_EQ(valuesOf(r.masses), c.expectedMasses);
            EXPECT_EQ(valuesOf(r.intensities), c.expectedIntensities);
        }
        // Nothing outstanding: a later call answers at once with what is stored.
        ProfileResult again;
        EXPECT_EQ(driver->GetNextTuneProfile(&again.masses, &again.intensities), S_OK);
        EXPECT_EQ(again.masses, r.masses);
        // The next request empties the stored arrays.
        instance().ClearTuneProfile();
    }
}

TEST_F(TuneProfileTest, AnUnansweredRequestTimesOutAfterFiftySecondsOfTheProcessClock) {
    ManualClock& clock = manualClock(1'000'000);
    TraceCapture trace("DEZIDE:5");
    outstanding();
    auto client = waitForProfile();
    // The clock moves only once the client has begun its wait.
    ASSERT_TRUE(eventually(
        [&] { return trace.text().find("GetNextTuneProfile - Wating") != std::string::npos; }));
    std::this_thread::sleep_for(30ms);
    clock.advance(kClientWaitMs - 1);
    EXPECT_EQ(client.wait_for(100ms), std::future_status::timeout);
    clock.advance(1);
    ASSERT_EQ(client.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(client.get().hr, E_ACCESSDENIED);
    // Given up: the instrument comes ready and the next request is taken.
    EXPECT_FALSE(instance().TuneProfilePending());
    EXPECT_FALSE(notReady(kNotReadyTuneProfile));
    EXPECT_EQ(instance().SendTuneProfile(500.0, 5, 2.0, 1, 0, 100.0, 1700.0), S_OK);
}

TEST_F(TuneProfileTest, ARequestThatCannotGoOutEndsSoThatTheNextIsAccepted) {
    // No link: the worker drops the request; the client gets empty arrays
    // at once instead of a time-out, and a new request is not denied.
    ASSERT_EQ(instance().SendTuneProfile(500.0, 5, 2.0, 1, 0, 100.0, 1700.0), S_OK);
    auto client = waitForProfile();
    ASSERT_EQ(client.wait_for(5s), std::future_status::ready);
    ProfileResult r = client.get();
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_TRUE(r.masses.isEmpty());
    EXPECT_TRUE(eventually([&] { return !notReady(kNotReadyTuneProfile); }));
    EXPECT_EQ(instance().SendTuneProfile(500.0, 5, 2.0, 1, 0, 100.0, 1700.0), S_OK);
}

class ChromatogramSlotTest : public RequestQueueTest {
  protected:
    std::shared_ptr<CallRecord> record = std::make_shared<CallRecord>();
};

TEST_F(ChromatogramSlotTest, WithoutASignalBufferNothingIsQueued) {
    const int32_t drained = instance().DrainedAtoms();
    EXPECT_EQ(instance().UpdateChromatogramIndex(2), S_OK);
    EXPECT_EQ(instance().UpdateNewChromatogramIndex(2), S_OK);
    EXPECT_EQ(instance().DeleteChromatogramIndex(2), S_OK);
    instance().WakeWorker();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(instance().DrainedAtoms(), drained);
}

TEST_F(ChromatogramSlotTest, TheWorkerHandlesTheSlotChangesInTheOrderOfTheCalls) {
    instance().SetSignalBuffer(std::make_unique<RecordingSignalBuffer>(record));
    {
        // Queued behind each other before the worker may take any.
        CriticalSectionLock workerHeld(g_csGlobal);
        EXPECT_EQ(instance().UpdateChromatogramIndex(-1), S_OK); // every chromatogram
        EXPECT_EQ(instance().DeleteChromatogramIndex(4), S_OK);
        EXPECT_EQ(instance().UpdateNewChromatogramIndex(3), S_OK);
        EXPECT_EQ(instance().UpdateChromatogramIndex(2), S_OK);
    }
    // Not woken: the worker's next pass takes them, within a second.
    ASSERT_TRUE(eventually([&] { return record->calls().size() == 4; }));
    EXPECT_EQ(record->calls(),
              (std::vector<std::string>{"UpdateAllChromatograms()", "DeleteChromatogram(4)",
                                        "UpdateNewChromatogram(3)", "UpdateNewChromatogram(2)"}));
}

class NextSpectrumTest : public RequestQueueTest {
  protected:
    struct SpectrumResult {
        HRESULT hr = E_FAIL;
        double tic = 0.0;
        int32_t experiment = -1;
        Variant masses;
        Variant abundances;
        double startNs = 0.0;
        double endNs = 0.0;
    };
    std::future<SpectrumResult> waitForSpectrum() {
        return std::async(std::launch::async, [this] {
            SpectrumResult r;
            r.hr = driver->GetNextSpectrum(&r.tic, nullptr, &r.experiment, &r.masses, &r.abundances,
                                           nullptr, &r.startNs, &r.endNs);
            return r;
        });
    }
    // A spectrum as the receive thread queues it.
    static std::unique_ptr<CWrapperAtom> spectrum() {
        return std::make_unique<CWrapperAtom>(ATOMTYPE_SPECTRUM, 16);
    }
};

TEST_F(NextSpectrumTest, OutsideTheReadyStateTheCallIsDeniedAtOnce) {
    walkTo({kTofConnecting, kTofStandby});
    SpectrumResult r;
    EXPECT_EQ(driver->GetNextSpectrum(&r.tic, nullptr, nullptr, &r.masses, nullptr, nullptr,
                                      nullptr, nullptr),
              E_ACCESSDENIED);
    EXPECT_FALSE(instance().NextSpectrumRequested());
}

TEST_F(NextSpectrumTest, AWaitThroughStandbyGetsNoPackageAndTimesOutWithSFalse) {
    ManualClock& clock = manualClock(2'000'000);
    walkTo({kTofConnecting, kTofReady});
    auto client = waitForSpectrum();
    ASSERT_TRUE(eventually([&] { return instance().NextSpectrumRequested(); }));
    std::this_thread::sleep_for(30ms); // the client's wait has begun
    // Standby while the firmware goes on sending: nothing is packaged.
    walkTo({kTofStandby});
    for (int i = 0; i < 3; ++i)
        instance().AppendIncoming(spectrum());
    clock.advance(kClientWaitMs - 1);
    EXPECT_EQ(client.wait_for(100ms), std::future_status::timeout);
    clock.advance(1);
    ASSERT_EQ(client.wait_for(5s), std::future_status::ready);
    const SpectrumResult r = client.get();
    EXPECT_EQ(r.hr, S_FALSE);
    EXPECT_TRUE(r.masses.isEmpty());
    EXPECT_FALSE(instance().NextSpectrumRequested()); // withdrawn
}

TEST_F(NextSpectrumTest, TheWaitingClientGetsTheSpectrumPackagedAfterItsCall) {
    walkTo({kTofConnecting, kTofReady});
    // A hand-over nobody waited for leaves nothing behind for the next call.
    EXPECT_FALSE(instance().ServeNextSpectrumRequest([](SpectrumPackage&) {}));
    auto client = waitForSpectrum();
    ASSERT_TRUE(eventually([&] { return instance().NextSpectrumRequested(); }));
    ASSERT_TRUE(instance().ServeNextSpectrumRequest([](SpectrumPackage& p) {
        p.m_dTic = 60.0;
        p.m_nScanSegment = 1;
        p.m_nPoints = 3;
        p.m_Masses = {100.0, 100.5, 101.0, 0.0}; // capacity beyond the points
        p.m_Abundances = {10, 20, 30, 0};
        p.m_dOverallStartNs = 500.0;
        p.m_dOverallEndNs = 503.0;
    }));
    ASSERT_EQ(client.wait_for(5s), std::future_status::ready);
    const SpectrumResult r = client.get();
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.tic, 60.0);
    EXPECT_EQ(r.experiment, 1);
    EXPECT_EQ(r.startNs, 500.0);
    EXPECT_EQ(r.endNs, 503.0);
    ASSERT_EQ(r.masses.vt(), VT_ARRAY | VT_R8);
    ASSERT_EQ(r.abundances.vt(), VT_ARRAY | VT_I4);
    EXPECT_EQ(valuesOf(r.masses), (std::vector<double>{100.0, 100.5, 101.0}));
    const auto counts = r.abundances.parray()->data<int32_t>();
    EXPECT_EQ(std::vector<int32_t>(counts.begin(), counts.end()),
              (std::vector<int32_t>{10, 20, 30}));
    EXPECT_FALSE(instance().NextSpectrumRequested());
}

TEST(ClientWaitScaleTest, TheSettingScalesTheWaitsAndBadValuesCountAsOne) {
    struct Case {
        const char* setting; // null: unset
        DWORD ms;
        DWORD scaled;
    };
    const Case cases[] = {
        {nullptr, kClientWaitMs, kClientWaitMs},
        {"0.001", kClientWaitMs, 50},
        {"2", 3000, 6000},
        {"0.0000001", 3000, 1},
        {"0", 3000, 3000},
        {"-1", 3000, 3000},
        {"abc", 3000, 3000},
        {"1x", 3000, 3000},
        {"nan", 3000, 3000},
        {"1e300", 3000, 4294967295u},
    };
    for (const Case& c : cases) {
        if (c.setting)
            setenv("MARROWICK_WAIT_SCALE", c.setting, 1);
        else
            unsetenv("MARROWICK_WAIT_SCALE");
        EXPECT_EQ(scaledWaitMs(c.ms), c.scaled) << (c.setting ? c.setting : "unset");
    }
    unsetenv("MARROWICK_WAIT_SCALE");
}

} // namespace tuneProfileTest
