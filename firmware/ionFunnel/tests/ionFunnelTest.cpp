// The ion funnel: setpoint comparison and writes, the mirror of outgoing bus
// writes, status decoding, the four-character commands, the recovery with its
// permanent fault, the thread's cooperative stop, and firmware programming,
// against funnel boards that answer the DSP queue from a thread of the test.
// The funnel's waits run at the peer scale: the boards answer in real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "faults.h"
#include "ionFunnel.h"
#include "parameterBlock.h"
#include "settings.h"
#include "testIpc.h"
#include "trace.h"
#include "traceMark.h"
#include "velmond.h"
#include "waitFor.h"
#include "waitScale.h"

namespace ionFunnelTest {

using namespace std::chrono_literals;
using Atom = std::vector<uint32_t>;

atomQStruct* dspQueue() {
    static atomQStruct* queue = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    return queue;
}

// Every atom waiting on the DSP queue, oldest first.
std::vector<Atom> takeAll() {
    std::vector<Atom> atoms;
    while (ringDepth(dspQueue()->pushQFirst, dspQueue()->pushQLast) > 0) {
        uint32_t* atom = getAtom(dspQueue());
        atoms.emplace_back(atom, atom + atom[CAtom::ulLen]);
        bFree(atom);
    }
    return atoms;
}

xActionType firstOp(const Atom& atom) {
    return readRecord<xActionType>(atom.data() + kAtomHeaderWords + kMseWriteOpsWord);
}

std::string textOf(const Atom& atom) {
    std::string text;
    for (uint32_t i = 0; i < atom[kAtomHeaderWords + 2]; ++i)
        text += static_cast<char>(atom[kAtomHeaderWords + 3 + i]);
    return text;
}

// The two boards behind the DSP board, answering what the firmware sends:
// register reads with `readValue`, text commands with `textAnswer` (none:
// silent). Replies go where the reply dispatch sends them.
class FunnelBoards {
  public:
    std::function<uint32_t(uint32_t address)> readValue = [](uint32_t) { return 0u; };
    std::function<bool(int board, const std::string& text, std::string* answer)> textAnswer =
        [](int, const std::string& text, std::string* answer) {
            *answer = text;
            return true;
        };

    FunnelBoards() {
        thread_ = std::thread([this] { serve(); });
    }
    ~FunnelBoards() {
        uint32_t header[kAtomHeaderWords] = {};
        header[CAtom::ulLen] = kAtomHeaderWords;
        header[CAtom::ulType] = kStop;
        dspQAtomPush(dspQueue(), allocateAtom(header));
        thread_.join();
    }
    std::vector<xActionType> operations() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ops_;
    }
    std::vector<std::string> texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    int count(uint32_t direction, uint32_t address, uint32_t value) const {
        int n = 0;
        for (const xActionType& op : operations())
            n += op.direction == direction && op.address == address &&
                         (direction == kBusRead || op.value == value)
                     ? 1
                     : 0;
        return n;
    }

  private:
    static constexpr uint32_t kStop = 0x2FFFFFFF;

    void serve() {
        for (;;) {
            uint32_t* atom = getAtom(dspQueue());
            if (!atom)
                continue;
            const uint32_t type = atom[CAtom::ulType];
            if (type == kStop) {
                bFree(atom);
                return;
            }
            if (type == eMSEWrite) {
                auto op = readRecord<xActionType>(atomPayload(atom) + kMseWriteOpsWord);
                if (op.direction == kBusRead)
                    op.value = readValue(op.address);
                writeRecord(atomPayload(atom) + kMseWriteOpsWord, op);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    ops_.push_back(op);
                }
                atom[CAtom::ulType] = replyType(eMSEWrite);
                if (op.address >= kFunnelDcRevisionRegister && op.address <= kFunnelControlRegister)
                    processIonFunnelMSEResponse(atom);
                else
                    bFree(atom);
                continue;
            }
            if (type == eIonFunnelCMDSet) {
                const Atom words(atom, atom + atom[CAtom::ulLen]);
                bFree(atom);
                const std::string text = textOf(words);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    texts_.push_back(text);
                }
                std::string answer;
                if (!textAnswer(static_cast<int>(words[kAtomHeaderWords]), text, &answer))
                    continue;
                Atom reply(kAtomHeaderWords + 3 + answer.size(), 0);
                reply[CAtom::ulLen] = static_cast<uint32_t>(reply.size());
                reply[CAtom::ulType] = replyType(eIonFunnelCMDSet);
                reply[kAtomHeaderWords + 2] = static_cast<uint32_t>(answer.size());
                for (size_t i = 0; i < answer.size(); ++i)
                    reply[kAtomHeaderWords + 3 + i] = static_cast<unsigned char>(answer[i]);
                processIonFunnelCMDResponse(reply.data());
                continue;
            }
            bFree(atom);
        }
    }

    mutable std::mutex mutex_;
    std::vector<xActionType> ops_;
    std::vector<std::string> texts_;
    std::thread thread_;
};

class IonFunnelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setSetting(Setting::pauseScale, "0");
        if (GlobalIonFunnelEventSem < 0)
            GlobalIonFunnelEventSem = semCCreate(0, 1);
        if (gIonFunnelCMDResponseSem < 0)
            gIonFunnelCMDResponseSem = semCCreate(0, 0);
        if (gIonFunnelMSEResponseSem < 0)
            gIonFunnelMSEResponseSem = semCCreate(0, 0);
        g_dspQ = dspQueue();
        takeAll();
        initFunnelParameters();
        clearInternalFaults();
    }
    void TearDown() override {
        killIFThread();
        takeAll();
        g_dspQ = nullptr;
        clearInternalFaults();
        resetSettings();
    }
    static Atom block() { return Atom(kBlockWords, 0); }
    const ScopedWaitScale waits_{kPeerWaits};
};

TEST_F(IonFunnelTest, PositiveIonSetpointsAreTruncatedMagnitudesWrittenOnChange) {
    Atom b = block();
    setBlockFloat(b.data(), e_esCap + 4, -12.7f);    // u1
    setBlockFloat(b.data(), e_esChamber + 4, 30.0f); // exit voltage
    EXPECT_EQ(checkForNewFunnelParms(0, b.data(), dspQueue()), 1);
    EXPECT_EQ(gFunnelParms.u1p, 12);
    EXPECT_FLOAT_EQ(blockFloat(b.data(), e_esCap + 4), 12.7f) << "the block keeps the magnitude";
    pokeNewIonFunnelValues();
    const std::vector<Atom> writes = takeAll();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(firstOp(writes[0]).address, 2068u);
    EXPECT_EQ(firstOp(writes[0]).value, 12u);
    EXPECT_EQ(firstOp(writes[1]).address, 2064u);
    EXPECT_EQ(firstOp(writes[1]).value, 30u);
    EXPECT_EQ(gSaveVEXIT2, 30);

    // The same block again: nothing changed, nothing written.
    EXPECT_EQ(checkForNewFunnelParms(0, b.data(), dspQueue()), 0);
    // Collision energy above 0.1 changes the exit voltage every time.
    setBlockFloat(b.data(), e_fragUnlnk, 0.2f);
    EXPECT_EQ(checkForNewFunnelParms(0, b.data(), dspQueue()), 1);
    EXPECT_EQ(gFunnelParms.vexitp, 30);
    EXPECT_EQ(gFunnelParmsChanged.vexitp, 1);
    EXPECT_EQ(checkForNewFunnelParms(0, b.data(), dspQueue()), 1);
    setBlockFloat(b.data(), e_fragUnlnk, 4.6f);
    checkForNewFunnelParms(0, b.data(), dspQueue());
    EXPECT_EQ(gFunnelParms.vexitp, 35) << "30 + trunc(4.6 + 0.5)";
}

TEST_F(IonFunnelTest, NegativeIonSetpointsWithAFractionChangeEveryTime) {
    Atom b = block();
    setBlockFloat(b.data(), e_esCap + 4, -12.7f);
    setBlockFloat(b.data(), e_esCap + 7, 150.0f); // v2rf
    EXPECT_EQ(checkForNewFunnelParms(1, b.data(), dspQueue()), 1);
    EXPECT_EQ(gFunnelParms.u1n, 12);
    EXPECT_EQ(gFunnelParms.v2rfn, 150);
    EXPECT_EQ(checkForNewFunnelParms(1, b.data(), dspQueue()), 1);
    EXPECT_EQ(gFunnelParmsChanged.u1n, 1) << "12.7 differs from 12";
    EXPECT_EQ(gFunnelParmsChanged.v2rfn, 0);
    pokeNewIonFunnelValues();
    const std::vector<Atom> writes = takeAll();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(firstOp(writes[0]).address, 2069u);
}

TEST_F(IonFunnelTest, OutgoingBusWritesOfSetpointsAreMirrored) {
    const xActionType ops[] = {{kBusWrite, 1000, 1, 0},
                               {kBusWrite, 1001, 2, 0},
                               {kBusWrite, 2066, 44, 0},
                               {kBusRead, 2082, 55, 0},
                               {kBusWrite, 2083, 66, 0}};
    uint32_t* atom = makeMSEWriteAtom(5, ops);
    captureFunnelParms(atom);
    EXPECT_EQ(gFunnelParms.u2p, 44);
    EXPECT_EQ(gFunnelParms.v2rfp, 0) << "a read changes nothing";
    EXPECT_EQ(gFunnelParms.v2rfn, 66);
    // An atom claiming more operations than it holds is read as far as it goes.
    atomPayload(atom)[kMseWriteCountWord] = 1'000'000;
    captureFunnelParms(atom);
    bFree(atom);
}

TEST_F(IonFunnelTest, StatusWordsDecodeIntoFaultNumbers) {
    struct Case {
        const char* name;
        bool dc;
        uint32_t status;
        int clear;
        int result;
        int dcFault, lowFault, highFault;
    };
    const Case cases[] = {
        {"DC code alone, no flags", true, 0x0006, 0, 0, 0, 0, 0},
        {"DC shutdown, code 4", true, 0x8004, 0, -1, 75, 0, 0},
        {"DC code 6 while clearing", true, 0x0006, 1, -1, 77, 0, 0},
        {"DC unknown code", true, 0x800C, 0, 0, -1, 0, 0},
        {"DC clean while clearing", true, 0x1000, 1, 0, 0, 0, 0},
        {"RF calibration not done", false, 0x0433, 0, -1, 0, 45, 45},
        {"RF codes while clearing", false, 0x0023, 1, -1, 0, 83, 95},
        {"RF unknown codes", false, 0x00EE, 1, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        gFunnelDCFault = gFunnelRFLowPressureFault = gFunnelRFHighPressureFault = 0;
        gFunnelRFAtt = gFunnelShutdown = gFunnelRFFault = 0;
        gFunnelClearFaults = c.clear;
        const int result = c.dc ? FunnelStatusDC(c.status) : FunnelStatusRF(c.status);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(gFunnelDCFault, c.dcFault) << c.name;
        EXPECT_EQ(gFunnelRFLowPressureFault, c.lowFault) << c.name;
        EXPECT_EQ(gFunnelRFHighPressureFault, c.highFault) << c.name;
    }
    gFunnelClearFaults = 0;
    TraceMark mark;
    FunnelStatusDC(0x8004);
    EXPECT_TRUE(mark.saw(" Funnel DC: SHUTDOWN     [1]"));
    EXPECT_TRUE(mark.saw(" Funnel DC: DC1 VOLTAGE CAN NOT MANTAIN"));
}

TEST_F(IonFunnelTest, RegisterRepliesSetAttentionAndDecodeStatusOnlyWhileManaged) {
    auto reply = [](uint32_t direction, uint32_t address, uint32_t value) {
        const xActionType op{direction, address, value, 0};
        uint32_t* atom = makeMSEWriteAtom(1, &op);
        atom[CAtom::ulType] = replyType(eMSEWrite);
        processIonFunnelMSEResponse(atom);
    };
    reply(kBusRead, kFunnelControlRegister, 0x41);
    EXPECT_EQ(gFunnelControlReg_AtnSet, 1);
    reply(kBusRead, kFunnelControlRegister, 0x01);
    EXPECT_EQ(gFunnelControlReg_AtnSet, 0);
    gFunnelInitialized = 0;
    reply(kBusRead, kFunnelDcStatusRegister, 0x8004);
    EXPECT_EQ(gFunnelDCFault, 0) << "the funnel is not managed";
    gFunnelInitialized = 1;
    TraceMark mark;
    reply(kBusRead, kFunnelDcStatusRegister, 0x8004);
    EXPECT_EQ(gFunnelDCFault, 75);
    EXPECT_TRUE(mark.saw("processIonFunnelMSEResponse: ionFunnel reporting DC Fault!"));
    // A reply without an operation is dropped.
    uint32_t* empty = makeMSEWriteAtom(0, nullptr);
    processIonFunnelMSEResponse(empty);
    EXPECT_TRUE(mark.saw("without an operation; dropped."));
}

TEST_F(IonFunnelTest, FourCharacterCommandGoesToTheNamedBoard) {
    uint32_t* pushed = TavrillCmd("TavrillCmd rf cac\n");
    ASSERT_NE(pushed, nullptr);
    std::vector<Atom> atoms = takeAll();
    ASSERT_EQ(atoms.size(), 1u);
    const Atom& a = atoms[0];
    EXPECT_EQ(a[CAtom::ulLen], 58u);
    EXPECT_EQ(a[CAtom::ulType], static_cast<uint32_t>(eIonFunnelCMDSet));
    EXPECT_EQ(a[CAtom::ulSrc], static_cast<uint32_t>(kSrcServer));
    const uint32_t* p = a.data() + kAtomHeaderWords;
    EXPECT_EQ(p[0], 1u) << "RF";
    EXPECT_EQ(p[1], 0u);
    EXPECT_EQ(p[2], 4u);
    EXPECT_EQ(p[3], 99u);
    EXPECT_EQ(p[4], 97u);
    EXPECT_EQ(p[5], 99u);
    EXPECT_EQ(p[6], 10u);
    EXPECT_EQ(p[7], 0u);

    TavrillCmd("initFunnel DC cle\n");
    atoms = takeAll();
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_EQ(atoms[0][kAtomHeaderWords], 0u) << "DC";

    TraceMark mark;
    EXPECT_EQ(TavrillCmd("lonely"), nullptr);
    EXPECT_TRUE(mark.saw("lonely:  INVALID FORMAT."));
    EXPECT_TRUE(takeAll().empty());
    TavrillCmd("x rf 0123456789012345678901234567890123456789");
    atoms = takeAll();
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_EQ(atoms[0][kAtomHeaderWords + 2], 30u) << "at most 30 characters";
}

TEST_F(IonFunnelTest, TextAnswersAreReadOnlyAsFarAsTheyGo) {
    Atom reply(kAtomHeaderWords + 3 + 2, 0);
    reply[CAtom::ulLen] = static_cast<uint32_t>(reply.size());
    reply[kAtomHeaderWords + 2] = 500; // claims more characters than it carries
    reply[kAtomHeaderWords + 3] = 'O';
    reply[kAtomHeaderWords + 4] = 'K';
    processIonFunnelCMDResponse(reply.data());
    EXPECT_STREQ(gIonFunnelCMDResponseString, "OK");
    EXPECT_EQ(semTake(gIonFunnelCMDResponseSem, NO_WAIT), 1);
}

TEST_F(IonFunnelTest, RecoveryThatNeverClearsEndsInThePermanentFaultAfterFourRuns) {
    FunnelBoards boards;
    boards.readValue = [](uint32_t address) {
        return address == kFunnelDcStatusRegister ? 0x8004u : 0u; // shutdown, code 4
    };
    gFunnelInitialized = 0;
    gFunnelClearFaults = 1;
    gFunnelDCFault = 75;
    TraceMark mark;
    EXPECT_EQ(ionFunnelRecovery(0), 0);
    EXPECT_EQ(boards.count(kBusWrite, kFunnelControlRegister, 0), 4) << "four runs";
    EXPECT_EQ(mark.count("Failed to Clear Funnel Fault, Trying again."), 3);
    EXPECT_TRUE(mark.saw("ionFunnelProcessThread: Sending Permanent ionFunnel Fault to TB."));
    EXPECT_EQ(internalFaultActive(kFunnelCannotClearFault), 1);
    EXPECT_EQ(gFunnelClearFaults, 0);
    EXPECT_EQ(gFunnelInitialized, 0);
    EXPECT_EQ(gFunnelMAXFaultClearCycles, 0);
}

TEST_F(IonFunnelTest, RecalibrationSucceedsOnTheThirdRunOnceTheFaultIsGone) {
    FunnelBoards boards;
    std::atomic<int> runs{0};
    boards.readValue = [&](uint32_t address) {
        if (address != kFunnelRfStatusRegister)
            return 0u;
        return runs < 3 ? 0x0400u : 0x0200u; // calibration not done, then done
    };
    boards.textAnswer = [&](int, const std::string& text, std::string* answer) {
        if (text == "cac\n")
            ++runs;
        *answer = text;
        return true;
    };
    gFunnelInitialized = 0;
    gFunnelCalibrate = 1;
    gFunnelRFLowPressureFault = gFunnelRFHighPressureFault = kFunnelNeedsCalibration;
    TraceMark mark;
    EXPECT_EQ(ionFunnelRecovery(1), 1);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(mark.saw("ionFunnelProcessThread: Funnel Has Been Recalibrated."));
    EXPECT_EQ(gFunnelInitialized, 1);
    EXPECT_EQ(gFunnelCalibrate, 0);
    EXPECT_EQ(internalFaultActive(kFunnelCannotCalibrateFault), 0);
}

TEST_F(IonFunnelTest, ThreadComesUpPollsAttentionAndStopsWithoutHoldingTheEventLock) {
    FunnelBoards boards;
    std::atomic<bool> attention{false};
    boards.readValue = [&](uint32_t address) {
        return address == kFunnelControlRegister && attention ? 0x40u : 0u;
    };
    initIonFunnelProcess();
    ASSERT_TRUE(waitFor([] { return gFunnelInitialized == 1; }, 5s));
    // The run write is queued to the boards without waiting for its reply:
    // it may reach them after the flag is set.
    EXPECT_TRUE(waitFor(
        [&] { return boards.count(kBusWrite, kFunnelControlRegister, kFunnelRun) > 0; }, 5s));
    EXPECT_EQ(boards.count(kBusWrite, kFunnelControlRegister, kFunnelReset), 1);
    EXPECT_EQ(boards.count(kBusWrite, kFunnelControlRegister, kFunnelRun), 1);
    EXPECT_EQ(boards.texts().size(), 3u) << "cac, dc cle, rf cle";
    attention = true;
    ASSERT_TRUE(
        waitFor([&] { return boards.count(kBusRead, kFunnelRfRevisionRegister, 0) >= 2; }, 15s))
        << "attention makes the thread read the revisions and the status";

    const double start = linuxTime(); // the server's seconds: its waits are seconds long
    killIFThread();
    EXPECT_LT(linuxTime() - start, 2.0) << "stopped at its wait";
    EXPECT_EQ(ionFunnelThreadRunning(), 0);
    EXPECT_EQ(semTake(GlobalIonFunnelEventSem, NO_WAIT), 1);
    semGive(GlobalIonFunnelEventSem);
}

TEST_F(IonFunnelTest, ThreadStopsInTheMiddleOfARecovery) {
    FunnelBoards boards;
    boards.readValue = [](uint32_t address) {
        return address == kFunnelDcStatusRegister ? 0x8004u : 0u;
    };
    initIonFunnelProcess();
    ASSERT_TRUE(waitFor([] { return gFunnelInitialized == 1; }, 5s));
    TraceMark mark;
    semTake(GlobalIonFunnelEventSem, WAIT_FOREVER);
    gFunnelInitialized = 0;
    gFunnelClearFaults = 1;
    semGive(GlobalIonFunnelEventSem);
    ASSERT_TRUE(waitFor([&] { return mark.saw("Failed to Clear Funnel Fault"); }, 15s));
    killIFThread();
    EXPECT_EQ(semTake(GlobalIonFunnelEventSem, NO_WAIT), 1);
    semGive(GlobalIonFunnelEventSem);
    EXPECT_EQ(internalFaultActive(kFunnelCannotClearFault), 0) << "stopped before giving up";
}

class IonFunnelBurnTest : public IonFunnelTest {
  protected:
    void SetUp() override {
        IonFunnelTest::SetUp();
        folder_ = makeTempFolder("funnelBurn");
    }
    void TearDown() override {
        removeTree(folder_);
        IonFunnelTest::TearDown();
    }
    std::string hexFile(const char* text) {
        const std::string path = folder_ + "/funnel.hex";
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text, f);
        std::fclose(f);
        return path;
    }
    std::string folder_;
};

TEST_F(IonFunnelBurnTest, ProgramLinesAreSentUntilTheBoardReportsDone) {
    FunnelBoards boards;
    boards.textAnswer = [](int, const std::string& text, std::string* answer) {
        if (text == "\ry")
            *answer = "y";
        else if (text.rfind(":00000001", 0) == 0)
            *answer = std::string(1, kFunnelProgramDone);
        else
            *answer = std::string(1, kFunnelLineProgrammed);
        return true;
    };
    const std::string file =
        hexFile("; funnel RF firmware\n:10000000AABB\n:10001000CCDD\n:00000001FF\n:1000FFFF\n");
    TraceMark mark;
    burnIonFunnel(("ifburn 1 " + file).c_str());
    EXPECT_EQ(boards.count(kBusWrite, kFunnelControlRegister, 0x33), 1);
    EXPECT_EQ(boards.count(kBusWrite, kFunnelControlRegister, 0x32), 1);
    const std::vector<std::string> texts = boards.texts();
    ASSERT_EQ(texts.size(), 4u) << "y, two lines, the end record; nothing after it";
    EXPECT_EQ(texts[1], ":10000000AABB\n");
    EXPECT_EQ(mark.count("burnIonFunnel():  LINE PROGRAMMED"), 2);
    EXPECT_TRUE(mark.saw("burnFunnel(): Skipping comment line"));
    EXPECT_TRUE(mark.saw("burnIonFunnel():  PROGRAM DONE!"));
    EXPECT_EQ(gFunnelBurnSemEnable, 0);
}

TEST_F(IonFunnelBurnTest, LinesAreSentWholeOrNotAtAll) {
    FunnelBoards boards;
    boards.textAnswer = [](int, const std::string& text, std::string* answer) {
        *answer = text == "\ry" ? "y" : std::string(1, kFunnelLineProgrammed);
        return true;
    };
    // A record longer than a send holds, one of exactly the most a send
    // holds (its line end after them), and a last record without a line end.
    const std::string longest = ":" + std::string(kFunnelBurnLineChars - 1, 'A') + "\n";
    const std::string file = ":" + std::string(kFunnelBurnLineChars + 20, 'B') + "\n" + longest +
                             ":10000000AABB\r\n:00000001FF";
    TraceMark mark;
    burnIonFunnel(("ifburn 1 " + hexFile(file.c_str())).c_str());
    const std::vector<std::string> texts = boards.texts();
    ASSERT_EQ(texts.size(), 4u) << "y and three records; the long one is not sent";
    EXPECT_EQ(texts[1], longest);
    EXPECT_EQ(texts[2], ":10000000AABB\r\n") << "its own line end as it stands";
    EXPECT_EQ(texts[3], ":00000001FF\n") << "the last character is data: a line feed is added";
    EXPECT_EQ(mark.count("Line longer than 499 characters skipped"), 1);
    EXPECT_EQ(mark.count("Skipping comment line"), 0) << "the long line's rest is not a line";
}

TEST_F(IonFunnelBurnTest, LineFailingSixTimesStopsProgramming) {
    FunnelBoards boards;
    boards.textAnswer = [](int, const std::string& text, std::string* answer) {
        *answer = text == "\ry" ? "y" : std::string(1, kFunnelLineChecksumFail);
        return true;
    };
    TraceMark mark;
    burnIonFunnel(("ifburn 0 " + hexFile(":10000000AABB\n:10001000CCDD\n")).c_str());
    EXPECT_EQ(boards.count(kBusWrite, kFunnelControlRegister, 0x03), 1);
    EXPECT_EQ(boards.texts().size(), 1u + 6u);
    EXPECT_EQ(mark.count("LINE PROGRAM CSFAIL!"), 6);
    EXPECT_TRUE(mark.saw("burnIonFunnel():  MAX RETRIES!!"));
}

TEST_F(IonFunnelBurnTest, SilentBoardEndsProgrammingAfterTenSeconds) {
    FunnelBoards boards;
    boards.textAnswer = [](int, const std::string&, std::string*) { return false; };
    TraceMark mark;
    const double start = linuxTime(); // the server's seconds
    burnIonFunnel(("ifburn 1 " + hexFile(":10000000AABB\n")).c_str());
    const double took = linuxTime() - start;
    EXPECT_TRUE(mark.saw("No answer from the funnel board within 10 seconds"));
    EXPECT_GE(took, 9.0);
    EXPECT_LT(took, 20.0);
    EXPECT_EQ(boards.texts().size(), 1u) << "no line is sent without the board's answer";
    EXPECT_EQ(gFunnelBurnSemEnable, 0);

    TraceMark missing;
    burnIonFunnel("ifburn 1 /nonexistent/funnel.hex");
    EXPECT_TRUE(missing.saw("burnIonFunnel():  Error.  Could not open /nonexistent/funnel.hex"));
}

} // namespace ionFunnelTest
