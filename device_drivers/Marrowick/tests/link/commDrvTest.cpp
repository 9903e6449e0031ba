// The firmware communication driver over a recording link and owner: its
// receive thread (one at a time, stopped also while opening, waited for by
// the destructor), the hand-over of decoded atoms, malformed and unknown
// atoms, and the senders with their busy flag.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <thread>

#include "dataContainer.h"
#include "instance/CDataInstance.h"
#include "link/CQTofCommDrv.h"
#include "records.h"
#include "tests/commDrvRecorders.h"
#include "traceLibrary.h"

namespace {

Words atomOf(uint32_t type, uint32_t length) {
    Words atom(length, 0);
    atom[CAtom::ulLen] = length;
    atom[CAtom::ulType] = type;
    return atom;
}

Words spectrum(uint32_t samples, uint32_t format = kFormatFull) {
    Words atom = atomOf(eDataContainer, kContainerHeadWords + samples);
    atom[CAtom::m_ulDataFormat] = format;
    return atom;
}

class CommDrvTest : public ::testing::Test {
  protected:
    // Made without a method object: its report of the missing setpoint
    // interface is dropped.
    std::unique_ptr<CQTofCommDrv> make() {
        auto drv = std::make_unique<CQTofCommDrv>(nullptr, nullptr, owner, link);
        owner->clearReports();
        return drv;
    }
    // A driver whose receive thread has opened the link.
    std::unique_ptr<CQTofCommDrv> connected() {
        auto drv = make();
        EXPECT_EQ(drv->DoConnect("10.1.2.3", 6001), S_OK);
        EXPECT_TRUE(owner->waitFor([&] { return owner->connectResults().size() == 1; }));
        return drv;
    }
    // The receive thread's end is no call of the link's, which wakes the
    // link's waits: it is polled for, at most 5 s.
    static bool receiveThreadEnds(const CQTofCommDrv& drv) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (drv.ReceiveThreadRunning()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
};

TEST_F(CommDrvTest, WithoutASetpointInterfaceTheDriverIsMadeAndReports8506) {
    auto drv = std::make_unique<CQTofCommDrv>(nullptr, nullptr, owner, link);
    EXPECT_EQ(owner->reports(), (std::vector<RecordedOwnerReport>{{true, 8506}}));
    EXPECT_EQ(drv->Setpoints(), nullptr);
}

TEST_F(CommDrvTest, DecodedAtomsAreQueuedAndEveryAtomIsFreed) {
    auto drv = connected();
    EXPECT_EQ(owner->connectResults(), std::vector<int32_t>{0});
    EXPECT_EQ(drv->IsConnected(), 1);
    EXPECT_EQ(link->openedWith(), "10.1.2.3");
    link->deliver(spectrum(16));
    link->deliver(atomOf(eError, kErrorAtomWords)); // not decoded
    link->deliver(atomOf(eTypeParameterResponse, kParmAtomWords));
    link->deliver(atomOf(eTUNEProfile, 59));
    link->deliver(atomOf(eSlicerRunTimes | kReplyBit, kSlicerAtomWords));
    ASSERT_TRUE(link->waitFor([&] { return link->pending() == 0 && link->outstanding() == 0; }));
    ASSERT_TRUE(owner->waitFor([&] { return owner->slicerHours().has_value(); }));
    EXPECT_EQ(owner->pooled().size(), 1u);
    ASSERT_EQ(owner->owned().size(), 2u);
    EXPECT_EQ(owner->owned()[0]->m_nKind, ATOMTYPE_GENERIC);
    EXPECT_EQ(owner->owned()[1]->m_nKind, ATOMTYPE_RECEIVETUNEPROFILE);
    EXPECT_TRUE(owner->reports().empty());
}

TEST_F(CommDrvTest, AMalformedAtomIsReportedByIdAndTheLoopGoesOn) {
    auto drv = connected();
    link->deliver(spectrum(8, 2));              // an unknown format
    link->deliver(atomOf(eDataContainer, 100)); // too short for its blocks
    link->deliver(atomOf(eSlicerRunTimes | kReplyBit, 30));
    link->deliver(spectrum(8));
    ASSERT_TRUE(owner->waitFor([&] { return owner->pooled().size() == 1; }));
    EXPECT_EQ(owner->reports(),
              (std::vector<RecordedOwnerReport>{{true, 8455}, {true, 8455}, {true, 8455}}));
    EXPECT_TRUE(link->waitFor([&] { return link->outstanding() == 0; }));
    EXPECT_TRUE(drv->ReceiveThreadRunning());
}

TEST_F(CommDrvTest, DoConnectWhileRunningStartsNoSecondThread) {
    auto drv = connected();
    EXPECT_EQ(drv->DoConnect("10.9.9.9", 6001), S_OK);
    EXPECT_EQ(drv->Host(), "10.9.9.9");
    link->deliver(spectrum(4));
    ASSERT_TRUE(owner->waitFor([&] { return owner->pooled().size() == 1; }));
    EXPECT_EQ(link->opens(), 1);
    EXPECT_EQ(owner->connectResults().size(), 1u);
}

TEST_F(CommDrvTest, AnUnreachableControllerIsReportedOnceAndALaterConnectTriesAgain) {
    TraceCapture capture("all");
    link->setOpenResult(0);
    auto drv = make();
    ASSERT_EQ(drv->DoConnect("10.1.2.3", 6001), S_OK);
    ASSERT_TRUE(owner->waitFor([&] { return owner->connectResults().size() == 1; }));
    EXPECT_TRUE(receiveThreadEnds(*drv));
    EXPECT_EQ(owner->connectResults(), std::vector<int32_t>{1});
    EXPECT_EQ(link->closes(), 1);
    EXPECT_EQ(drv->IsConnected(), 0);
    EXPECT_NE(capture.text().find("Failed of openInstruent"), std::string::npos);
    EXPECT_EQ(capture.text().find("Success of openInstruent"), std::string::npos);

    link->setOpenResult(1);
    ASSERT_EQ(drv->DoConnect("10.1.2.3", 6001), S_OK);
    ASSERT_TRUE(owner->waitFor([&] { return owner->connectResults().size() == 2; }));
    EXPECT_EQ(owner->connectResults(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(link->opens(), 2);
}

TEST_F(CommDrvTest, DoDisconnectWithoutALinkReturnsAtOnce) {
    auto drv = make();
    EXPECT_EQ(drv->DoDisconnect(), S_OK);
    EXPECT_EQ(link->opens(), 0);
    EXPECT_EQ(link->closes(), 0);
    EXPECT_EQ(drv->IsConnected(), 0);
}

TEST_F(CommDrvTest, DoDisconnectStopsTheThreadAndClosesTheLink) {
    auto drv = connected();
    link->deliver(spectrum(4));
    ASSERT_TRUE(owner->waitFor([&] { return owner->pooled().size() == 1; }));
    EXPECT_EQ(drv->DoDisconnect(), S_OK);
    EXPECT_FALSE(drv->ReceiveThreadRunning());
    EXPECT_EQ(drv->IsConnected(), 0);
    EXPECT_EQ(drv->IsStopRequested(), 0);
    EXPECT_EQ(link->closes(), 1);
    EXPECT_EQ(link->outstanding(), 0u);
    // A new connection starts a new thread.
    ASSERT_EQ(drv->DoConnect("10.1.2.3", 6001), S_OK);
    ASSERT_TRUE(owner->waitFor([&] { return owner->connectResults().size() == 2; }));
    EXPECT_EQ(link->opens(), 2);
}

TEST_F(CommDrvTest, DoDisconnectStopsAThreadStillOpeningWhichThenReportsNothing) {
    for (const int32_t openResult : {1, 0}) {
        link->setOpenResult(openResult);
        link->holdOpen();
        auto drv = make();
        const int opensBefore = link->opens();
        const int closesBefore = link->closes();
        ASSERT_EQ(drv->DoConnect("10.1.2.3", 6001), S_OK);
        ASSERT_TRUE(link->waitFor([&] { return link->opens() == opensBefore + 1; }));
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            link->releaseOpen();
        });
        EXPECT_EQ(drv->DoDisconnect(), S_OK); // waits for the open to return
        opener.join();
        EXPECT_FALSE(drv->ReceiveThreadRunning());
        EXPECT_EQ(link->closes(), closesBefore + 1);
        EXPECT_EQ(drv->IsConnected(), 0);
        EXPECT_TRUE(owner->connectResults().empty()) << openResult;
    }
}

TEST_F(CommDrvTest, TheDestructorWaitsForItsReceiveThread) {
    {
        auto drv = connected();
        link->deliver(spectrum(4));
        ASSERT_TRUE(owner->waitFor([&] { return owner->pooled().size() == 1; }));
    }
    // The thread closed the link before the object went.
    EXPECT_EQ(link->closes(), 1);
    EXPECT_EQ(link->outstanding(), 0u);
    const int gets = link->gets();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(link->gets(), gets);
}

TEST_F(CommDrvTest, AQueueingFailureEndsTheThreadAndGivesTheSpectrumBack) {
    TraceCapture capture("all");
    auto drv = connected();
    owner->failAppends(true);
    link->deliver(spectrum(4));
    ASSERT_TRUE(link->waitFor([&] { return link->closes() == 1; }));
    EXPECT_TRUE(receiveThreadEnds(*drv));
    EXPECT_EQ(owner->SpectrumPool()->InUse(), 0);
    EXPECT_EQ(link->outstanding(), 0u);
    // The link-up flag stays until DoDisconnect; the owner knows the link went.
    EXPECT_EQ(drv->IsConnected(), 1);
    EXPECT_NE(capture.text().find("Sucess closeInstrumented"), std::string::npos);
    EXPECT_EQ(owner->linksLost(), 1);
}

// The link lost (the firmware closed the connection): the thread closes
// it and tells the owner at once, which a disconnection's stop does not.
TEST_F(CommDrvTest, AFailingGetEndsTheLoopAndReportsTheLinkLost) {
    TraceCapture capture("all");
    auto drv = connected();
    link->setGetResult(0);
    ASSERT_TRUE(link->waitFor([&] { return link->closes() == 1; }));
    EXPECT_NE(capture.text().find("Failed getDataAtom"), std::string::npos);
    EXPECT_TRUE(owner->waitFor([&] { return owner->linksLost() == 1; }));
    EXPECT_TRUE(receiveThreadEnds(*drv));

    link->setGetResult(1);
    ASSERT_EQ(drv->DoConnect("10.1.2.3", 6001), S_OK);
    ASSERT_TRUE(owner->waitFor([&] { return owner->connectResults().size() == 2; }));
    EXPECT_EQ(drv->DoDisconnect(), S_OK);
    EXPECT_EQ(owner->linksLost(), 1) << "a stop asked for is no lost link";
}

// ------------------------------------------------------------------ senders

struct ShortAtomCase {
    const char* name;
    std::function<HRESULT(CQTofCommDrv&)> send;
    uint32_t length;
    uint32_t type;
    uint32_t word25;
};

class SenderTest : public CommDrvTest, public ::testing::WithParamInterface<ShortAtomCase> {};

TEST_P(SenderTest, SendsItsAtomAndFailsWithTheLink) {
    auto drv = make();
    ASSERT_EQ(GetParam().send(*drv), S_OK);
    ASSERT_EQ(link->sent().size(), 1u);
    Words expected(GetParam().length, 0);
    expected[CAtom::ulLen] = GetParam().length;
    expected[CAtom::ulType] = GetParam().type;
    expected[kAtomHeaderWords] = GetParam().word25;
    EXPECT_EQ(link->sent()[0], expected);

    link->setSendResult(0);
    EXPECT_EQ(GetParam().send(*drv), E_UNEXPECTED);
    // The busy flag was given back on the failing path too.
    link->setSendResult(1);
    EXPECT_EQ(GetParam().send(*drv), S_OK);
    EXPECT_EQ(link->sent().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, SenderTest,
    ::testing::Values(ShortAtomCase{"Command", [](CQTofCommDrv& d) { return d.SendCommand(8); }, 90,
                                    eTypeCommand, 8},
                      ShortAtomCase{"SlicerRunTimes",
                                    [](CQTofCommDrv& d) { return d.SendSlicerRunTimes(1); }, 46,
                                    eSlicerRunTimes, 1},
                      ShortAtomCase{"SlicerRunTimesKept",
                                    [](CQTofCommDrv& d) { return d.SendSlicerRunTimes(0); }, 46,
                                    eSlicerRunTimes, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommDrvTest, TwoThreadsSlicerRequestsGoOneAfterTheOther) {
    auto drv = make();
    link->setSendDelayMs(120);
    std::thread first([&] { EXPECT_EQ(drv->SendSlicerRunTimes(0), S_OK); });
    ASSERT_TRUE(link->waitFor([&] { return link->concurrentSendsSeen() == 1; }));
    std::thread second([&] { EXPECT_EQ(drv->SendSlicerRunTimes(1), S_OK); });
    first.join();
    second.join();
    EXPECT_EQ(link->concurrentSendsSeen(), 1);
    const auto times = link->sendTimes();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1].first, times[0].second); // the second waited for the first
    EXPECT_EQ(link->sent()[1][kAtomHeaderWords], 1u);
}

TEST_F(CommDrvTest, BuffersAreZeroFilledAndSendingNeverReadsPastThem) {
    auto drv = make();
    std::vector<uint32_t> atom;
    ASSERT_TRUE(drv->AllocateAtom(atom));
    EXPECT_EQ(atom, Words(kDriverAtomWords, 0));
    EXPECT_EQ(drv->SendAtom({}), E_POINTER);
    atom[CAtom::ulLen] = kDriverAtomWords + 1;
    EXPECT_EQ(drv->SendAtom(atom), E_INVALIDARG);
    atom[CAtom::ulLen] = 3;
    EXPECT_EQ(drv->SendAtom(atom), E_INVALIDARG);
    EXPECT_TRUE(link->sent().empty());
    atom[CAtom::ulLen] = kDriverAtomWords;
    EXPECT_EQ(CQTofCommDrv::SetCommandWord(atom, 7), S_OK);
    EXPECT_EQ(drv->SendAtom(atom), S_OK);
    EXPECT_EQ(link->sent().at(0)[kAtomHeaderWords], 7u);
    EXPECT_EQ(drv->FreeAtom(atom), S_OK);
    EXPECT_TRUE(atom.empty());
}

} // namespace
