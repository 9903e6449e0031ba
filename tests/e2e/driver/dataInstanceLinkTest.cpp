// The driver's data instance against the real Velmond over its own firmware
// link: ReconnectKeelboard makes the communication driver, whose receive
// thread opens libLinkwell.so (in this process, from 127.0.0.2) to the
// fixture's atom port and decodes what arrives; the worker sends through
// it. The driver's clock is a manual one, so that the link watchdog's 30 s
// pass when the test says; the link library keeps real time. A tap in the
// link's place passes every call on and keeps what the firmware sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "FakeDriverObject.h"
#include "FakeMethodObject.h"
#include "RecordingDataWriter.h"
#include "atom.h"
#include "calibration/CQTofISTD.h"
#include "dataContainer.h"
#include "diagnostics/Log_File.h"
#include "driver/driverFirmwareFixture.h"
#include "instance/CDataInstance.h"
#include "link/firmwareFloat.h"
#include "linkwellSettings.h"
#include "messageCatalogue.h"
#include "parameterBlock.h"
#include "scopedSetting.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "tempFolder.h"
#include "tickCount.h"

namespace dataInstanceLinkTest {

namespace {

using Words = std::vector<uint32_t>;

constexpr uint64_t kWatchdogMs = 30000;
constexpr uint64_t kReconnectMs = 1000;      // after a lost link, at most
constexpr uint32_t kInitialPoints = 100'000; // the healthy board's first containers
constexpr int kMSOptionWord = 109;

// The link library with a record of what it delivered: every parameter
// response, and of each container its length, format, MS option word and
// run state.
class TapLink : public IInstrumentLink {
  public:
    struct Container {
        uint32_t length = 0;
        uint32_t format = 0;
        uint32_t msOption = 0;
        uint32_t runState = 0;
    };
    int32_t openInstrument(const char* address) override {
        const int32_t result = link_->openInstrument(address);
        opens_.fetch_add(1);
        return result;
    }
    int32_t sendAtomsToFW(const uint32_t* atom) override { return link_->sendAtomsToFW(atom); }
    int32_t getDataAtom(uint32_t** atom) override {
        const int32_t result = link_->getDataAtom(atom);
        if (result == 1 && atom && *atom) {
            const uint32_t* a = *atom;
            std::lock_guard lock(mutex_);
            if (a[CAtom::ulType] == eTypeParameterResponse)
                responses_.emplace_back(a, a + a[CAtom::ulLen]);
            else if (a[CAtom::ulType] == eDataContainer && a[CAtom::ulLen] >= kParmAtomWords)
                containers_.push_back({a[CAtom::ulLen], a[CAtom::m_ulDataFormat],
                                       a[kParmReadbackWord + kMSOptionWord],
                                       a[kParmReadbackWord + e_run_state]});
        }
        return result;
    }
    int32_t freeDataAtom(uint32_t** atom) override { return link_->freeDataAtom(atom); }
    int32_t closeInstrument() override { return link_->closeInstrument(); }

    std::vector<Words> responses() const {
        std::lock_guard lock(mutex_);
        return responses_;
    }
    std::vector<Container> containers() const {
        std::lock_guard lock(mutex_);
        return containers_;
    }
    int opens() const { return opens_.load(); } // the attempts that returned

  private:
    std::atomic<int> opens_{0};
    std::shared_ptr<IInstrumentLink> link_ = linkwellInstrumentLink();
    mutable std::mutex mutex_;
    std::vector<Words> responses_;
    std::vector<Container> containers_;
};

float sequenceOf(const Words& atom) {
    return std::bit_cast<float>(atom.at(kParmSetpointWord + e_extra_valve3));
}

std::unique_ptr<ParameterOut> segmentRequest(int32_t ts) {
    auto request = std::make_unique<ParameterOut>();
    request->m_ParameterOutType = kParameterOutSegment0;
    request->m_nValue = ts;
    return request;
}

size_t reportsStartingWith(const FakeDriverObject& driver, const std::string& text) {
    size_t n = 0;
    for (const RecordedReport& r : driver.reports())
        if (r.fields.message.str().rfind(text, 0) == 0)
            ++n;
    return n;
}

size_t reportsOf(const FakeDriverObject& driver, int32_t id) {
    return reportsStartingWith(driver, messageCatalogue().text(id).value_or("?"));
}

class DataInstanceLinkTest : public DriverFirmwareTest {
  protected:
    ~DataInstanceLinkTest() override {
        if (server_.running())
            kill(server_.pid(), SIGCONT);
        // The worker goes while the test's clock is still in force.
        detachDriver();
    }

    // The server (on the healthy emulated board when asked), the link's
    // settings, a registered driver object, and the tap in the link's place.
    void start(const ServerOptions& options) {
        ASSERT_TRUE(server_.start(options)) << server_.log();
        attachDriver();
        instance().SetInstrumentLink(tap_);
    }
    void online() {
        ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
        // The state shows before the host is told of it: wait for both.
        ASSERT_TRUE(eventually(
            [&] {
                return instance().GetInstrumentRunState() == kTofConnecting &&
                       driver_->lastRunState() == kRunStatePowerOn;
            },
            10.0))
            << server_.log();
        EXPECT_TRUE(instance().LinkUp());
        EXPECT_EQ(driver_->lastRunState(), kRunStatePowerOn);
    }
    void advance(uint64_t ms) {
        clock_.advance(ms);
        instance().WakeWorker();
    }

    ManualClock clock_{7'000'000};
    ScopedClock scopedClock_{clock_};
    std::shared_ptr<TapLink> tap_ = std::make_shared<TapLink>();
};

TEST_F(DataInstanceLinkTest, TheParkedAtomsEchoAcknowledgesItAndClearsNoFault) {
    start({});
    online();
    // The first readbacks after the connection let the worker send.
    instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, 1));
    // A fault the instrument reported earlier.
    {
        CWrapperAtom faulty(ATOMTYPE_GENERIC, 1);
        faulty.m_blocks[kReadbackOffset + e_run_state] = 2;
        faulty.m_blocks[kReadbackOffset + e_fault_registers] = 1u << 1;
        ASSERT_EQ(instance().Faults(instance().ControlBlockCopy(), faulty), S_OK);
        ASSERT_EQ(instance().ErrorStrings().size(), 1u);
    }
    driver_->clear();

    instance().QueueRequest(segmentRequest(0));
    ASSERT_TRUE(eventually([&] { return tap_->responses().size() == 1; }, 10.0)) << server_.log();
    const Words echo = tap_->responses().at(0);
    EXPECT_EQ(echo[CAtom::ulLen], kParmAtomWords);
    EXPECT_EQ(sequenceOf(echo), 16384.0f);
    // The firmware's echo carries the atom as sent: an empty readback block.
    EXPECT_EQ(echo[kParmReadbackWord + e_run_state], 0u);

    // The receive thread's readback wrapper acknowledges the atom.
    ASSERT_TRUE(
        eventually([&] { return instance().Sequence() == 1 && !instance().ParameterBusy(); }, 5.0));
    CWrapperAtom wrapper(ATOMTYPE_GENERIC, 1);
    std::copy(echo.begin() + kParmSetpointWord, echo.begin() + kParmAtomWords,
              wrapper.m_blocks.begin());
    EXPECT_EQ(instance().Faults(instance().ControlBlockCopy(), wrapper), S_OK);
    EXPECT_TRUE(driver_->reports().empty());
    const auto strings = instance().ErrorStrings();
    EXPECT_EQ(std::count_if(strings.begin(), strings.end(),
                            [](const ErrorString& e) { return e.m_nResourceId == 12289; }),
              1);

    // The next atom carries the next number, and its echo comes back too.
    instance().QueueRequest(segmentRequest(0));
    ASSERT_TRUE(eventually([&] { return tap_->responses().size() == 2; }, 10.0)) << server_.log();
    EXPECT_EQ(sequenceOf(tap_->responses().at(1)), 1.0f);
    EXPECT_TRUE(eventually([&] { return instance().Sequence() == 2; }, 5.0));
}

TEST_F(DataInstanceLinkTest, ComesOnlineReceivesSpectraAndReconnectsAfterAPause) {
    start(healthyBoardOptions(server_));
    online();

    // The first container asks for the slicer run times; the reply becomes 20 doubles.
    ASSERT_TRUE(eventually([&] { return instance().SlicerRunTimes().has_value(); }, 15.0))
        << server_.log();
    const SafeArray slicer = *instance().SlicerRunTimes();
    EXPECT_EQ(slicer.elementType(), VT_R8);
    EXPECT_EQ(slicer.elementCount(), 20u);
    int32_t lower = -1;
    ASSERT_EQ(slicer.lowerBound(1, &lower), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_TRUE(eventually(
        [&] { return reportsStartingWith(*driver_, "Instrument connected:") == 1; }, 5.0));

    // Containers decode to spectra of the board's point count.
    ASSERT_TRUE(eventually([&] { return tap_->containers().size() >= 2; }, 10.0));
    const TapLink::Container first = tap_->containers().front();
    EXPECT_EQ(first.format, kFormatFull);
    EXPECT_EQ(first.length, kContainerHeadWords + kInitialPoints);
    EXPECT_EQ(instance().SpectrumPool()->NumberOfDataPoints(),
              static_cast<int32_t>(kInitialPoints));
    // The MS option the readbacks carry, as the readback digest takes it.
    EXPECT_EQ(firmwareWordToInt(first.msOption, -1), 40);

    // The firmware stops answering: 30 s later the link is dropped with its fault.
    // The 30 s count from the last atom the worker takes, so the worker first
    // digests what arrived before the pause.
    ASSERT_EQ(kill(server_.pid(), SIGSTOP), 0);
    int32_t drained = -1;
    ASSERT_TRUE(eventually(
        [&] {
            const int32_t now = instance().DrainedAtoms();
            const bool settled = now == drained;
            drained = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return settled;
        },
        20.0));
    advance(kWatchdogMs + 1);
    ASSERT_TRUE(eventually(
        [&] {
            return instance().GetInstrumentRunState() == kTofOffline &&
                   reportsOf(*driver_, 12814) == 1;
        },
        10.0));
    EXPECT_EQ(driver_->lastRunState(), kRunStateOffline);
    EXPECT_EQ(reportsOf(*driver_, 8449), 1u);
    EXPECT_EQ(reportsOf(*driver_, 12814), 1u);
    EXPECT_FALSE(instance().LinkUp());

    // It answers again: 30 s on the watchdog reconnects, and spectra flow again.
    // The new link starts with the control state undetermined, so the
    // readbacks the firmware held back may take it on to STANDBY at once, as
    // at a first connection.
    ASSERT_EQ(kill(server_.pid(), SIGCONT), 0);
    const size_t seen = tap_->containers().size();
    advance(kWatchdogMs + 1);
    const auto connected = [&] {
        const int32_t state = instance().GetInstrumentRunState();
        const int32_t shown = driver_->lastRunState();
        return (state == kTofConnecting && shown == kRunStatePowerOn) ||
               (state == kTofStandby && shown == kRunStateStandby);
    };
    ASSERT_TRUE(eventually(connected, 15.0)) << server_.log();
    EXPECT_TRUE(instance().LinkUp());
    EXPECT_TRUE(eventually([&] { return tap_->containers().size() > seen; }, 10.0));
    EXPECT_TRUE(eventually(
        [&] { return reportsStartingWith(*driver_, "Instrument connected:") == 2; }, 10.0));

    // What the driver log shows of it, in order.
    const std::string log = readFile(logPath());
    size_t at = 0;
    for (const char* line :
         {"Connected to the instrument at 127.0.0.1", "Spectra arrive from the instrument",
          "Instrument connected:", "8449", "Disconnected from the instrument at 127.0.0.1", "12814",
          "Connected to the instrument at 127.0.0.1", "Spectra arrive from the instrument"}) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found + 1;
    }
}

// The firmware killed: the closed connection takes the link down at once,
// with the driver's clock standing (its watchdog would wait 30 s of it),
// and the link fault is reported once, the silence's 8449 never. While
// nothing listens the driver tries again a second apart on its clock and
// reports nothing more; a firmware started again on the port is taken up
// at the next attempt.
TEST_F(DataInstanceLinkTest, AFirmwareThatGoesIsNoticedAtOnceAndOneThatComesBackIsTakenUp) {
    start({});
    online();
    const int port = server_.atomPort();
    ASSERT_EQ(kill(server_.pid(), SIGKILL), 0);
    server_.waitExit(10.0);
    server_.removeIpcObjects();
    ASSERT_TRUE(eventually(
        [&] {
            return instance().GetInstrumentRunState() == kTofOffline &&
                   reportsOf(*driver_, 12814) == 1;
        },
        10.0))
        << readFile(logPath());
    EXPECT_FALSE(instance().LinkUp());
    EXPECT_EQ(driver_->lastRunState(), kRunStateOffline);

    const int opens = tap_->opens();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        advance(kReconnectMs);
        ASSERT_TRUE(eventually([&] { return tap_->opens() == opens + attempt; }, 10.0))
            << "attempt " << attempt;
    }
    EXPECT_EQ(reportsOf(*driver_, 12814), 1u);
    EXPECT_EQ(reportsOf(*driver_, 8449), 0u);

    VelmondServer restarted;
    ServerOptions options;
    options.atomPort = port;
    ASSERT_TRUE(restarted.start(options)) << restarted.log();
    ASSERT_TRUE(eventually(
        [&] {
            if (!instance().LinkUp())
                advance(kReconnectMs);
            return instance().LinkUp() && instance().GetInstrumentRunState() == kTofConnecting;
        },
        15.0))
        << readFile(logPath());
    EXPECT_EQ(reportsOf(*driver_, 8449), 0u);
    const std::string log = readFile(logPath());
    size_t at = 0;
    for (const char* line : {"Connected to the instrument at 127.0.0.1",
                             "The link to the instrument at 127.0.0.1 "
                             "was lost",
                             "12814", "Connected to the instrument at 127.0.0.1"}) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found + 1;
    }
    // Offline before the restarted server goes: its end is no lost link.
    EXPECT_EQ(instance().GoOffline(), S_OK);
}

TEST_F(DataInstanceLinkTest, PrepareAndStartArmTheFirmwareAndRunIt) {
    start(healthyBoardOptions(server_));
    AtomClient operatorClient;
    ASSERT_TRUE(operatorClient.connectTo(server_.atomPort()));
    ASSERT_FALSE(operatorClient.receiveType(eProtocolVersion).empty());
    ASSERT_FALSE(reachReady(server_, operatorClient).empty()) << server_.log();
    // Online only once the firmware knows its ion source: the change from
    // unknown would send every time segment again in the middle of the run.
    ASSERT_FALSE(awaitIdentifiedSource(operatorClient).empty()) << server_.log();
    online();
    ASSERT_TRUE(eventually(
        [&] { return reportsStartingWith(*driver_, "Instrument connected:") == 1; }, 15.0));
    // The driver takes the instrument's ion source over and sends every time
    // segment again; the run starts once those have gone.
    ASSERT_TRUE(eventually(
        [&] {
            return reportsStartingWith(*driver_, "The ion source was taken over") >= 1 &&
                   instance().OutgoingRequests().empty();
        },
        20.0));
    // Operate makes the instrument ready; here the test does.
    ASSERT_TRUE(instance().UpdateRunStates(kTofReady));
    const auto internalState = [&](int32_t state) {
        return eventually([&] { return instance().GetInstrumentRunState() == state; }, 10.0);
    };

    auto reaches = [&](uint32_t runState) {
        const size_t seen = tap_->containers().size();
        return eventually(
            [&] {
                advance(kParameterAckTimeoutMs / 50); // passes the unacknowledged blocks
                const auto all = tap_->containers();
                return std::any_of(
                    all.begin() + static_cast<std::ptrdiff_t>(seen), all.end(),
                    [&](const TapLink::Container& c) { return c.runState == runState; });
            },
            20.0);
    };
    // The run's data files go to a recording writer.
    auto writes = std::make_shared<CallRecord>();
    ASSERT_NE(instance().QTofISTD(), nullptr);
    instance().QTofISTD()->SetWriterFactory(
        [writes] { return std::make_unique<RecordingDataWriter>(writes); });
    instance().PutDataPath(Bstr((base_.path() / "data" / "run1").string()));
    ASSERT_EQ(instance().PrepareRun(0), S_OK);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofPreparing);
    ASSERT_TRUE(reaches(3)) << readFile(logPath()); // ARMED
    // The readback digest takes the firmware's ARMED to waiting.
    ASSERT_TRUE(internalState(kTofWaiting)) << instance().GetInstrumentRunState() << "\n"
                                            << readFile(logPath());
    ASSERT_EQ(instance().StartRun(0), S_OK);
    ASSERT_TRUE(reaches(4)) << server_.log(); // RUNNING

    // The board's clock starts again at the start pulse: the spectrum path
    // takes the run's first spectrum from waiting to run itself, and the
    // chromatogram's paused time starts from nothing.
    ASSERT_TRUE(internalState(kTofRun)) << instance().GetInstrumentRunState() << "\n"
                                        << readFile(logPath());
    EXPECT_EQ(instance().ChromatogramTime(), 0);
    ASSERT_EQ(instance().StopRun(), S_OK);
    EXPECT_TRUE(eventually([&] { return instance().GetInstrumentRunState() == kTofReady; }, 5.0));
    EXPECT_TRUE(reaches(2)) << server_.log(); // READY again after command 4
    const std::vector<std::string> calls = writes->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().rfind("InitializeDataWriting", 0), 0u) << calls.front();

    // What the driver log shows of it, in order.
    const std::string log = readFile(logPath());
    size_t at = 0;
    for (const char* line :
         {"Run prepared: arm command 3 queued", "Run started: start command 2 queued",
          "Run ended: stop command 4 queued"}) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found + 1;
    }
}

} // namespace

} // namespace dataInstanceLinkTest
