// The DSP atom dispatch in this process, with the real atom server and a
// local client on a loopback port of its own: replies routed by source and
// type, and data containers stamped with the saved parameter state of their
// index and the current readbacks, or dropped by the rules. Each test's atom
// server is stopped at its end, and the trace lines counted are its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "atomServer.h"
#include "clientDispatch.h"
#include "dataContainer.h"
#include "dataPool.h"
#include "dspDispatch.h"
#include "dspParmSets.h"
#include "faults.h"
#include "mainboards.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "runTable.h"
#include "settings.h"
#include "support/atomClient.h"
#include "testIpc.h"
#include "trace.h"
#include "traceMark.h"
#include "velmond.h"

namespace dspDispatchTest {

using Words = std::vector<uint32_t>;

class DspDispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base = makeTempFolder("dspDispatch");
        setSetting(Setting::baseFolder, base);
        setSetting(Setting::atomPort, "0"); // the kernel chooses; the server holds it
        ASSERT_EQ(initDataAtomStorage(), 1);
        GlobalEventSem = semCCreate(0, 0);
        networkQ = initAtomQueue(atomPush, atomPop, dataAvail, "NETWORK");
        dspQ = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
        systemQ = initAtomQueue(atomPush, atomPop, dataAvail, "SYSTEM");
        g_networkQ = networkQ;
        ASSERT_EQ(initNetwork(networkQ), 1);
        ASSERT_GT(atomServerPort(), 0);
        ASSERT_TRUE(client.connectTo(atomServerPort()));
        // The server's input task takes the connection when it next runs: on
        // a loaded machine under the sanitizers more than a second later.
        for (int i = 0; i < 1000 && networkConnectionCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(networkConnectionCount(), 1);
        savedTraceLevel_ = getTraceLevel();
        savedPollLevel_ = g_traceLevel;
        savedSpeed_ = g_acquisitionSpeed;
        mark_ = std::make_unique<TraceMark>();
        setTraceLevel(2);
        g_lastDataAtomIndex = -1;
        // The current parameter state, as initParameters leaves it, at READY.
        if (parmSem < 0)
            parmSem = semCCreate(0, 1);
        g_parmAtomSetpoint = newStateAtom();
        g_parmAtomReadback = newStateAtom();
        g_InstrumentState.publishedRunState = kRunStateReady;
    }
    static uint32_t* newStateAtom() {
        uint32_t header[kAtomHeaderWords] = {};
        header[CAtom::ulLen] = kParmStateAtomWords;
        header[CAtom::ulType] = eTypeParameter;
        header[CAtom::ulSrc] = kSrcServer;
        return allocateAtom(header);
    }
    void TearDown() override {
        client.close();
        stopNetwork();
        for (atomQStruct* q : {networkQ, dspQ, systemQ}) {
            while (uint32_t* atom = atomPop(q))
                dataPoolHolds(atom) ? freeDataAtom(atom) : bFree(atom);
            while (pushDepth(q) > 0)
                bFree(getAtom(q));
            bFree(q);
        }
        g_networkQ = nullptr;
        bFree(g_parmAtomSetpoint);
        bFree(g_parmAtomReadback);
        g_parmAtomSetpoint = g_parmAtomReadback = nullptr;
        releaseDataAtomStorage();
        setTraceLevel(savedTraceLevel_);
        g_traceLevel = savedPollLevel_;
        g_acquisitionSpeed = savedSpeed_;
        g_InstrumentState.publishedRunState = kRunStateNotReady;
        clearInternalFaults();
        resetSettings();
        removeTree(base);
    }
    // Trace lines of this test holding the text.
    int linesWith(const std::string& text) const { return mark_->count(text); }

    void dispatch(uint32_t* atom) {
        dispatchAtom(dspQ, atom);
        dispatchDSPAtom(networkQ, dspQ, systemQ);
    }

    // A saved parameter state (as parameter processing files it) of the block;
    // its index is returned and becomes the period tag of the last set.
    int saveState(const Words& block) {
        uint32_t header[kAtomHeaderWords] = {};
        header[CAtom::ulLen] = kParmAtomWords;
        header[CAtom::ulType] = eTypeParameter;
        uint32_t* state = allocateAtom(header);
        std::memcpy(state + kParmSetpointWord, block.data(), kParmBlockWords * 4);
        const int index = getNextParmIndex();
        saveOldParmAtom(state);
        g_Period_tag = index;
        return index;
    }

    // A board container in a pool buffer: 1000 points of value 100 + i.
    static uint32_t* boardContainer(int parmIndex, uint32_t number, uint32_t experiment = 0) {
        uint32_t* c = allocateDataAtom();
        std::memset(c, 0, (kContainerHeadWords + 1000) * 4);
        c[CAtom::ulLen] = kContainerHeadWords + 1000;
        c[CAtom::ulType] = eDataContainer;
        c[CAtom::ulSrc] = kSrcDspSimulator;
        c[CAtom::m_ulSignalTag] = experiment;
        c[CAtom::m_fTimeStamp] = floatToWord(12.5f);
        c[kParmTagWord] = intToWord(parmIndex);
        c[CAtom::m_ulReserved9] = number;
        uint32_t* sp = c + kSetpointBlockWord;
        setBlockFloat(sp, e_numberOfPoints, 1000.0f);
        setBlockFloat(sp, e_numberOfTransients, 10.0f);
        setBlockFloat(sp, e_acquisitionSpeed, 5.0f);
        setBlockFloat(c + kReadbackBlockWord, 111, 2.0f); // hold-off / 8
        for (int i = 0; i < 1000; ++i)
            c[kContainerHeadWords + i] = 100 + static_cast<uint32_t>(i);
        return c;
    }

    static Words blockWith(float points) {
        Words block(kParmBlockWords, 0);
        for (int i = 0; i < kParmBlockWords; ++i)
            block[i] = floatToWord(0.25f * static_cast<float>(i));
        setBlockFloat(block.data(), e_numberOfPoints, points);
        setBlockInt(block.data(), e_period_tag, 77);
        setBlockInt(block.data(), e_experiment_tag, 1);
        return block;
    }

    static int poolBuffersHeld() {
        int held = 0;
        for (int used : dataPoolInfo().dataAtomUsed)
            held += used;
        return held;
    }

    std::string base;
    atomQStruct *networkQ = nullptr, *dspQ = nullptr, *systemQ = nullptr;
    AtomClient client;

  private:
    int savedTraceLevel_ = 0;
    int savedPollLevel_ = 0;
    int savedSpeed_ = 0;
    std::unique_ptr<TraceMark> mark_;
};

TEST_F(DspDispatchTest, ContainerIsStampedWithTheSavedStateAndTheCurrentReadbacks) {
    const Words block = blockWith(1000.0f);
    const int index = saveState(block);
    g_acquisitionSpeed = 5;
    gRepeatExperiments = 3;
    dispatch(boardContainer(index, 1, 7));
    gRepeatExperiments = 1;
    const Words c = client.receiveType(eDataContainer);
    ASSERT_EQ(c.size(), kContainerHeadWords + 1000u);
    const uint32_t* sp = c.data() + kSetpointBlockWord;
    const uint32_t* rb = c.data() + kReadbackBlockWord;
    for (int i = 0; i < kParmBlockWords; ++i) {
        if (i != e_acquisitionSpeed) {
            EXPECT_EQ(sp[i], block[i]) << "setpoint index " << i;
        }
    }
    EXPECT_EQ(blockFloat(sp, e_acquisitionSpeed), 1.0f) << "speed 5 is shown as 1 GHz";
    EXPECT_EQ(blockFloat(rb, e_acquisitionSpeed), 1.0f);
    EXPECT_EQ(blockInt(rb, e_experiment_tag), 2) << "tag 7 over 3 repeats";
    EXPECT_EQ(blockInt(rb, e_period_tag), 77);
    EXPECT_EQ(blockFloat(rb, e_numberOfPoints), 1024.0f) << "raised to a multiple of 32";
    EXPECT_EQ(blockInt(rb, e_run_state), 2);
    EXPECT_EQ(blockFloat(rb, 111), 16.0f) << "the board's hold-off times 8";
    EXPECT_EQ(rb[112], block[112]);
    EXPECT_EQ(rb[e_midSlit], block[e_midSlit]);
    EXPECT_EQ(blockFloat(rb, 109), static_cast<float>(getInstrumentFlavor()))
        << "the instrument flavour";
    EXPECT_EQ(c[kContainerHeadWords + 999], 1099u) << "the points are untouched";
    EXPECT_EQ(poolBuffersHeld(), 0);
}

TEST_F(DspDispatchTest, ContainersOfAnUnknownIndexOrAnOlderSetAreNotSent) {
    const int index = saveState(blockWith(1000.0f));
    dispatch(boardContainer(index + 5, 1));
    EXPECT_EQ(linesWith("Velmond():  Can't find parm index " + std::to_string(index + 5) + "!"), 1);
    EXPECT_EQ(linesWith("Velmond():  Data atom will not be transmitted"), 1);

    const int newer = saveState(blockWith(2000.0f)); // the period tag moves on
    dispatch(boardContainer(index, 2));
    EXPECT_EQ(linesWith("DataAtom/metadata periodtag mismatch,toss Atom[" + std::to_string(index) +
                        "][" + std::to_string(newer) + "]"),
              1);
    EXPECT_TRUE(client.receiveType(eDataContainer, 0.3).empty());
    EXPECT_EQ(poolBuffersHeld(), 0) << "dropped containers go back to the pool";

    dispatch(boardContainer(newer, 3));
    EXPECT_EQ(client.receiveType(eDataContainer).size(), kContainerHeadWords + 1000u);
}

TEST_F(DspDispatchTest, SequenceGapIsReportedAndTheContainerStillSent) {
    const int index = saveState(blockWith(1000.0f));
    for (uint32_t number : {5u, 7u}) {
        dispatch(boardContainer(index, number));
        EXPECT_FALSE(client.receiveType(eDataContainer).empty()) << number;
    }
    EXPECT_EQ(linesWith("Velmond():  ERROR!  Data atom out of sequence: 0x7/0x5"), 1);
    EXPECT_EQ(linesWith("out of sequence"), 1) << "the first container is not checked";
}

TEST_F(DspDispatchTest, SavedStateWithoutPointsKeepsTheCurrentReadbacks) {
    // The current readbacks, as the readback cycle leaves them; the state is ARMED.
    uint32_t* current = g_parmAtomReadback + kParmSetpointWord;
    setBlockFloat(current, e_numberOfPoints, 4321.0f);
    setBlockInt(current, e_period_tag, 44);
    setBlockInt(current, e_experiment_tag, 55);
    current[e_fault_registers] = 0x80;
    g_InstrumentState.publishedRunState = kRunStateArmed;

    const int index = saveState(blockWith(0.0f));
    dispatch(boardContainer(index, 1));
    const Words c = client.receiveType(eDataContainer);
    ASSERT_FALSE(c.empty());
    const uint32_t* rb = c.data() + kReadbackBlockWord;
    EXPECT_EQ(blockFloat(rb, e_numberOfPoints), 4321.0f);
    EXPECT_EQ(blockInt(rb, e_run_state), 3);
    EXPECT_EQ(blockInt(rb, e_period_tag), 44);
    EXPECT_EQ(blockInt(rb, e_experiment_tag), 55);
    EXPECT_EQ(rb[e_fault_registers], 0x80u);
}

TEST_F(DspDispatchTest, RepliesAreRoutedBySourceAndType) {
    // Source 9 answers the system engine, whatever its type.
    uint32_t* forEngine = allocateDataAtom();
    std::memset(forEngine, 0, kContainerHeadWords * 4);
    forEngine[CAtom::ulLen] = kContainerHeadWords;
    forEngine[CAtom::ulType] = eDataContainer;
    forEngine[CAtom::ulSrc] = kSrcSystemEngine;
    dispatch(forEngine);
    EXPECT_EQ(getAtom(systemQ), forEngine);
    freeDataAtom(forEngine);
    for (uint32_t type : {static_cast<uint32_t>(eQQQAPGStatus), replyType(eSoftwareVersion)}) {
        uint32_t* a = makePingAtom();
        a[CAtom::ulType] = type;
        dispatch(a);
        EXPECT_EQ(getAtom(systemQ), a);
        bFree(a);
    }
    // A client's own bus write comes back to the clients; the server's goes to the readbacks.
    const xActionType op{kBusWrite, 1165, 0x80, 0};
    uint32_t* own = makeMSEWriteAtom(1, &op);
    own[CAtom::ulType] = replyType(eMSEWrite);
    own[CAtom::ulSrc] = kSrcClient;
    dispatch(own);
    EXPECT_EQ(client.receiveType(replyType(eMSEWrite)).size(), mseWriteAtomWords(1));
    const xActionType untagged{kBusWrite, 1165, 0x80, static_cast<uint32_t>(kTagNoReadback)};
    uint32_t* servers = makeMSEWriteAtom(1, &untagged);
    servers[CAtom::ulType] = replyType(eMSEWrite);
    dispatch(servers);
    EXPECT_TRUE(client.receiveType(replyType(eMSEWrite), 0.3).empty());
    // Anything else the server does not handle goes to every client.
    uint32_t* calibration = makePingAtom();
    calibration[CAtom::ulType] = replyType(eTypeTarnix4Cal);
    dispatch(calibration);
    EXPECT_FALSE(client.receiveType(replyType(eTypeTarnix4Cal)).empty());
}

TEST_F(DspDispatchTest, BoardProblemsWithinTenSecondsOfTheFirstRaiseTheBoardFault) {
    auto report = [this] {
        uint32_t* a = makePingAtom();
        a[CAtom::ulType] = eDAQNoResponse;
        dispatch(a);
    };
    report();
    const double first = g_lastAcqFault;
    EXPECT_GT(first, 0.0);
    EXPECT_EQ(internalFaultActive(kAcqBoardFault), 0);
    g_lastAcqFault = linuxTime() - 12.0; // the first report was 12 s ago
    report();
    EXPECT_EQ(internalFaultActive(kAcqBoardFault), 0);
    EXPECT_LT(g_lastAcqFault, first) << "later reports do not move the first one's time";
    g_lastAcqFault = linuxTime() - 5.0;
    report();
    EXPECT_EQ(internalFaultActive(kAcqBoardFault), 1);
}

TEST_F(DspDispatchTest, BoardLogIsPolledUntilItIsEmpty) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kAtomHeaderWords + 250;
    header[CAtom::ulType] = replyType(eGetLog);
    uint32_t* reply = allocateAtom(header);
    for (int i = 0; i < 250; ++i)
        atomPayload(reply)[i] = 'a' + static_cast<uint32_t>(i % 26);
    dispatch(reply);
    uint32_t* request = getAtom(dspQ);
    ASSERT_EQ(request, reply) << "the reply goes back as the next request";
    EXPECT_EQ(request[CAtom::ulType], static_cast<uint32_t>(eGetLog));
    EXPECT_EQ(linesWith("DSPabcdefghij"), 1);

    setTraceLevel(3);
    g_traceLevel = 1;
    request[CAtom::ulType] = replyType(eGetLog);
    const char* empty = "EMPTY LOG";
    for (int i = 0; i < 250; ++i)
        atomPayload(request)[i] = i < 9 ? static_cast<uint32_t>(empty[i]) : 0;
    dispatch(request);
    EXPECT_EQ(getTraceLevel(), 1) << "the polling ends and the trace level is restored";
    EXPECT_EQ(dspQ->pushQFirst, dspQ->pushQLast);
}

TEST(Baseline, InversionAndTheMeanOfTheEvenSamples) {
    uint32_t samples[4] = {100, 1000, 600, 7};
    double baseLine = 0.0;
    reverseData(4, 2, samples, &baseLine);
    EXPECT_EQ(samples[0], 410u); // 2 x 255 - 100
    EXPECT_EQ(samples[2], 0u);   // below 0
    EXPECT_EQ(samples[3], 503u);
    EXPECT_DOUBLE_EQ(baseLine, (410.0 + 0.0) / 2.0);
    double none = 0.0;
    reverseData(0, 2, samples, &none);
    EXPECT_EQ(none, 0.0) << "no samples, no division";

    Words container(kContainerHeadWords, 0); // a container of no points
    container[CAtom::ulLen] = kContainerHeadWords;
    container[CAtom::ulType] = eDataContainer;
    double empty = 0.0;
    calculateNonInvertedBaseLine(container.data(), &empty);
    EXPECT_FALSE(std::isnan(empty));
    EXPECT_EQ(empty, 0.0);
}

TEST(Baseline, NonInvertedMeanTakesEveryEvenSampleWhateverTheCount) {
    // Small counts and counts around the steps of 8 and 16 samples the
    // vectors take, and whole spectra ending at their container's last word
    // (an odd count's partner word is never read). Samples near 2^32, whose
    // sum a float accumulator would round, in a pattern that no lane order
    // sums the same by accident; the mean must equal the exact sum's.
    for (int points :
         {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 1001, 262'143, 262'144,
          static_cast<int>(kMaxSpectrumPoints) - 1, static_cast<int>(kMaxSpectrumPoints)}) {
        Words container(kContainerHeadWords + points, 0);
        container[CAtom::ulLen] = static_cast<uint32_t>(container.size());
        container[CAtom::ulType] = eDataContainer;
        setBlockFloat(container.data() + kSetpointBlockWord, e_numberOfPoints,
                      static_cast<float>(points));
        uint64_t even = 0;
        for (int i = 0; i < points; ++i) {
            const uint32_t sample = 0xFFFFFFFFu - (static_cast<uint32_t>(i) * 2654435761u >> 8);
            container[kContainerHeadWords + i] = sample;
            if (i % 2 == 0)
                even += sample;
        }
        double baseLine = 0.0;
        calculateNonInvertedBaseLine(container.data(), &baseLine);
        EXPECT_EQ(baseLine, static_cast<double>(even) / (points / 2.0)) << points;
    }
}

} // namespace dspDispatchTest
