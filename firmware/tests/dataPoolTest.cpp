#include <gtest/gtest.h>

#include <csignal>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "atom.h"
#include "dataPool.h"
#include "settings.h"
#include "testIpc.h"
#include "trace.h"
#include "waitScale.h"

namespace dataPoolTest {

bool segmentExists(int id) {
    shmid_ds info{};
    return shmctl(id, IPC_STAT, &info) == 0;
}

class DataPoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base = makeTempFolder("poolBase");
        setSetting(Setting::baseFolder, base);
    }
    void TearDown() override {
        releaseDataAtomStorage();
        setTraceEcho(0);
        removeTree(base);
        resetSettings();
    }
    std::string traced(const std::function<void()>& body) {
        setTraceEcho(1);
        std::string out = captureStdout(body);
        setTraceEcho(0);
        return out;
    }
    std::string base;
    // A key in use is passed after a second of the server's time.
    const ScopedWaitScale waits_{kFastWaits};
};

TEST_F(DataPoolTest, SegmentIsKeyedOnTheBaseFolderAndGranted) {
    ASSERT_EQ(initDataAtomStorage(), 1);
    ASSERT_EQ(sharedMemoryEnabled(), 1);
    EXPECT_EQ(getSharedMemoryKey(), static_cast<unsigned>(ftok(base.c_str(), 0)));
    EXPECT_EQ(getSharedMemorySize(), 11'489'700u);
    uint32_t* grant = makeGrantSharedMemoryAtom(0);
    EXPECT_EQ(grant[CAtom::ulLen], 27u);
    EXPECT_EQ(grant[CAtom::ulType], uint32_t(eGrantSharedMemory));
    EXPECT_EQ(atomPayload(grant)[0], getSharedMemoryKey());
    EXPECT_EQ(atomPayload(grant)[1], 11'489'700u);
    bFree(grant);
    // Buffers are handed out in order, at their fixed offsets.
    for (uint32_t i = 0; i < kDataPoolBuffers; ++i) {
        uint32_t* buffer = allocateDataAtom();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(getSharedMemoryOffset(buffer), i * kDataPoolBufferBytes);
    }
    EXPECT_EQ(allocateDataAtom(), nullptr);
}

TEST_F(DataPoolTest, LoansAndHeldBuffersBlockTheNextTake) {
    ASSERT_EQ(initDataAtomStorage(), 1);
    uint32_t* lent[2] = {allocateDataAtom(), allocateDataAtom()};
    for (uint32_t* b : lent) {
        noteSharedDataAtomAllocation(b, 3); // lent to the decision engine
        freeDataAtom(b);                    // and sent: no longer held
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(allocateDataAtom(), nullptr);
    EXPECT_EQ(allocateDataAtom(), nullptr);
    const dInfo_t info = dataPoolInfo();
    EXPECT_EQ(info.dataAtomsBlocked, 1);
    EXPECT_EQ(info.dataAtomsIn, 5);
    EXPECT_EQ(info.dataAtomsOut, 2);

    deallocateSharedDataAtom(getSharedMemoryOffset(lent[1]), 3);
    EXPECT_EQ(allocateDataAtom(), lent[1]);
}

TEST_F(DataPoolTest, BadReleasesChangeNothing) {
    ASSERT_EQ(initDataAtomStorage(), 1);
    uint32_t* b = allocateDataAtom();
    noteSharedDataAtomAllocation(b, 2);
    freeDataAtom(b);
    const std::string notStart =
        traced([&] { deallocateSharedDataAtom(getSharedMemoryOffset(b) + 4, 2); });
    EXPECT_NE(notStart.find("Can't find it!"), std::string::npos);
    EXPECT_EQ(dataPoolInfo().dataAtomShared[0][2], 1);
    const std::string badSlot = traced([&] { deallocateSharedDataAtom(0, 10); });
    EXPECT_NE(badSlot.find("Invalid client index [10]"), std::string::npos);

    deallocateSharedDataAtom(0, 2);
    EXPECT_EQ(dataPoolInfo().dataAtomShared[0][2], 0);
    const std::string twice = traced([&] { deallocateSharedDataAtom(0, 2); });
    EXPECT_NE(twice.find("deallocateSharedDataAtom[0][2]:  Atom already free!"), std::string::npos);

    uint32_t outside[4] = {};
    const std::string foreign = traced([&] { noteSharedDataAtomAllocation(outside, 1); });
    EXPECT_NE(foreign.find("noteSharedDataAtomAllocation():  Can't find it!"), std::string::npos);
}

TEST_F(DataPoolTest, ClosingAClientFreesAllItsLoans) {
    ASSERT_EQ(initDataAtomStorage(), 1);
    for (int i = 0; i < kDataPoolBuffers; ++i) {
        uint32_t* b = allocateDataAtom();
        noteSharedDataAtomAllocation(b, 4);
        if (i == 0)
            noteSharedDataAtomAllocation(b, 5);
        freeDataAtom(b);
    }
    EXPECT_EQ(allocateDataAtom(), nullptr);
    deallocateAllSharedDataAtoms(4);
    const std::string status = traced([] { sharedMemoryStatus(); });
    EXPECT_NE(status.find("Data Buffer[0]:  Shared[5] UNUSED"), std::string::npos) << status;
    EXPECT_NE(status.find("Data Buffer[1]:  UNUSED"), std::string::npos);
    EXPECT_NE(allocateDataAtom(), nullptr); // buffer 1
}

TEST_F(DataPoolTest, SegmentLeftByAnEarlierRunIsRemoved) {
    const key_t key = ftok(base.c_str(), 0);
    const int stale = shmget(key, 4096, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(stale, 0);
    const std::string out = traced([] { ASSERT_EQ(initDataAtomStorage(), 1); });
    EXPECT_NE(out.find("Previous shared buffer detected."), std::string::npos);
    EXPECT_FALSE(segmentExists(stale));
    EXPECT_EQ(getSharedMemoryKey(), static_cast<unsigned>(key));
}

TEST_F(DataPoolTest, SegmentOfARunningServerIsLeftAlone) {
    const key_t key = ftok(base.c_str(), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int id = shmget(key, 4096, IPC_CREAT | IPC_EXCL | 0600);
        if (id >= 0)
            shmat(id, nullptr, 0);
        const char ok = id >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    const int theirs = shmget(key, 0, 0);
    ASSERT_EQ(initDataAtomStorage(), 1);
    EXPECT_TRUE(segmentExists(theirs));
    EXPECT_NE(getSharedMemoryKey(), static_cast<unsigned>(key));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    shmctl(theirs, IPC_RMID, nullptr);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(DataPoolTest, PoolsOfDifferentBaseFoldersDoNotInterfere) {
    ASSERT_EQ(initDataAtomStorage(), 1);
    const int first = getSharedMemoryId();
    const unsigned firstKey = getSharedMemoryKey();
    const std::string other = makeTempFolder("poolOther");
    setSetting(Setting::baseFolder, other);
    void* second = getSharedMemory(4096);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(getSharedMemoryKey(), firstKey);
    EXPECT_TRUE(segmentExists(first));
    shmdt(second);
    shmctl(getSharedMemoryId(), IPC_RMID, nullptr);
    removeTree(other);
    // Leave the first pool's segment for TearDown to remove.
    shmctl(first, IPC_RMID, nullptr);
}

TEST_F(DataPoolTest, ExpansionStaysInsideItsPoolBuffer) {
    ASSERT_EQ(initDataAtomStorage(), 1);
    uint32_t* buffer = allocateDataAtom();
    EXPECT_EQ(atomCapacityWords(buffer), kDataPoolBufferWords);
    EXPECT_EQ(atomCapacityWords(buffer + 10), kDataPoolBufferWords - 10);
    // A packed container claiming more points than a buffer holds.
    buffer[CAtom::ulLen] = kDataPoolBufferWords;
    buffer[CAtom::ulType] = eDataContainer;
    buffer[CAtom::m_ulDataFormat] = 10;
    buffer[25 + 16] = floatToWord(2.0e6f);
    uint32_t* next = allocateDataAtom();
    next[0] = 0xC0FFEEu;
    expandDataAtom(buffer);
    EXPECT_EQ(buffer[CAtom::ulLen], kDataPoolBufferWords);
    EXPECT_EQ(next[0], 0xC0FFEEu);
}

} // namespace dataPoolTest
