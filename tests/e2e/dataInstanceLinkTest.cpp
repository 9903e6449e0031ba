// The driver's data instance against the real Velmond: the worker's
// parameter atoms go out through the link library (libLinkwell.so in this
// process, from 127.0.0.2), and a small adapter in place of the driver's
// receive thread turns each parameter response into a readback wrapper on
// the data instance's incoming list. The firmware parks a parameter atom
// while it is not ready and echoes it: the echo acknowledges the atom (the
// next one carries sequence 1) and, its readback block empty, clears no fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "CDataInstance.h"
#include "FakeDriverObject.h"
#include "FakeMethodObject.h"
#include "Linkwell.h"
#include "RecordingCommDrv.h"
#include "atom.h"
#include "linkwellSettings.h"
#include "parameterBlock.h"
#include "scopedSetting.h"
#include "tempFolder.h"
#include "velmondServer.h"

namespace {

using Words = std::vector<uint32_t>;

// Stands in for the driver's receive thread: every parameter response the
// link delivers becomes a readback wrapper (kind 6) of the data instance
// and is kept for the test.
class LinkAdapter {
  public:
    explicit LinkAdapter(CDataInstance& instance)
        : instance_(instance), reader_([this] { read(); }) {}
    ~LinkAdapter() {
        stop_ = true;
        reader_.join();
    }
    std::vector<Words> responses() const {
        std::lock_guard lock(mutex_);
        return responses_;
    }

  private:
    void read() {
        while (!stop_) {
            uint32_t* atom = nullptr;
            getDataAtom(&atom);
            if (!atom)
                continue;
            const Words words(atom, atom + atom[CAtom::ulLen]);
            freeDataAtom(&atom);
            if (words[CAtom::ulType] != eTypeParameterResponse || words.size() < kParmAtomWords)
                continue;
            auto wrapper = std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, 1);
            std::copy(words.begin() + kParmSetpointWord, words.begin() + kParmAtomWords,
                      wrapper->m_blocks.begin());
            {
                std::lock_guard lock(mutex_);
                responses_.push_back(words);
            }
            instance_.AppendIncoming(std::move(wrapper));
        }
    }

    CDataInstance& instance_;
    mutable std::mutex mutex_;
    std::vector<Words> responses_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

bool eventually(const std::function<bool()>& condition, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

float sequenceOf(const Words& atom) {
    return std::bit_cast<float>(atom.at(kParmSetpointWord + e_extra_valve3));
}

std::unique_ptr<ParameterOut> segmentRequest(int32_t ts) {
    auto request = std::make_unique<ParameterOut>();
    request->m_ParameterOutType = kParameterOutSegment0;
    request->m_nValue = ts;
    return request;
}

} // namespace

class DataInstanceLinkTest : public ::testing::Test {
  protected:
    DataInstanceLinkTest()
        : baseSetting_("QTOF_BASE_FOLDER", base_.path().c_str()),
          typeSetting_("QTOF_INSTRUMENT_TYPE", "ZIRI") {
        std::filesystem::create_directories(base_.path() / "Instr" / "default");
    }
    ~DataInstanceLinkTest() override {
        adapter_.reset();
        closeInstrument();
        driver_.reset();
        CDataInstance::DeleteShared();
    }

    // The server, the link from 127.0.0.2, a registered driver object and the
    // worker sending through the link.
    void connect() {
        ASSERT_TRUE(server_.start()) << server_.log();
        link_ = std::make_unique<ScopedLinkwellSettings>(
            LinkwellSettings{server_.atomPort(), "127.0.0.2", kLinkwellDefaultReceiveTimeoutMs});
        ASSERT_EQ(openInstrument("127.0.0.1"), 1);
        driver_ = std::make_unique<FakeDriverObject>();
        ASSERT_EQ(driver_->addResult(), S_OK);
        comm_->setSender([](const Words& atom) {
            return sendAtomsToFW(atom.data()) == 1 ? S_OK : E_UNEXPECTED;
        });
        instance().SetCommDrv(comm_);
        instance().SetLinkUp(true);
        ASSERT_TRUE(instance().UpdateRunStates(kTofConnecting));
        adapter_ = std::make_unique<LinkAdapter>(instance());
        // The first readbacks after the connection let the worker send.
        instance().AppendIncoming(std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, 1));
        ASSERT_TRUE(comm_->waitFor(
            [](const RecordingCommDrv& c) { return c.count("SendSlicerRunTimes") == 1; }, 5000));
    }
    CDataInstance& instance() { return CDataInstance::Shared(); }

    TempFolder base_;
    ScopedSetting baseSetting_;
    ScopedSetting typeSetting_;
    FakeMethodObjectClass methodObjects_;
    VelmondServer server_;
    std::unique_ptr<ScopedLinkwellSettings> link_;
    std::unique_ptr<FakeDriverObject> driver_;
    std::shared_ptr<RecordingCommDrv> comm_ = std::make_shared<RecordingCommDrv>();
    std::unique_ptr<LinkAdapter> adapter_;
};

TEST_F(DataInstanceLinkTest, TheParkedAtomsEchoAcknowledgesItAndClearsNoFault) {
    connect();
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
    ASSERT_TRUE(eventually([&] { return adapter_->responses().size() == 1; }, 10.0))
        << server_.log();
    const Words echo = adapter_->responses().at(0);
    EXPECT_EQ(echo[CAtom::ulLen], kParmAtomWords);
    EXPECT_EQ(sequenceOf(echo), 16384.0f);
    // The firmware's echo carries the atom as sent: an empty readback block.
    EXPECT_EQ(echo[kParmReadbackWord + e_run_state], 0u);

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
    ASSERT_TRUE(eventually([&] { return adapter_->responses().size() == 2; }, 10.0))
        << server_.log();
    EXPECT_EQ(sequenceOf(comm_->atoms().at(1)), 1.0f);
    EXPECT_EQ(sequenceOf(adapter_->responses().at(1)), 1.0f);
    EXPECT_TRUE(eventually([&] { return instance().Sequence() == 2; }, 5.0));
}
