// The APG lines: the register words of each event, and the start-up writes
// that hold the local bus across their pause.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "apg.h"
#include "pending.h"
#include "trace.h"
#include "traceMark.h"

namespace {

// The local-bus writes since the mark, as the board link was handed them.
std::vector<std::pair<unsigned, unsigned>> busWrites(const TraceMark& mark) {
    std::vector<std::pair<unsigned, unsigned>> writes;
    for (const std::string& line : mark.lines()) {
        unsigned address = 0, value = 0;
        const size_t at = line.find("PlxBusIopWrite_Local(");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "PlxBusIopWrite_Local(0x%x, 0x%x)", &address, &value) ==
                2)
            writes.emplace_back(address, value);
    }
    return writes;
}

class ApgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setTraceLevel(2);
        if (g_busAccessSem < 0)
            g_busAccessSem = semCCreate(0, 1);
    }
    void TearDown() override { setTraceLevel(1); }
};

TEST_F(ApgTest, EventsWriteTheirLineWords) {
    TraceMark mark;
    APGStart();
    APGPowerOn();
    APGStop();
    APGPowerOn();
    APGReadyARM();
    APGShutDown();
    const std::vector<std::pair<unsigned, unsigned>> expected = {
        {0xB00000, 0x82}, {0xB00000, 0x80}, {0xB00000, 0xC0},
        {0xB00000, 0x80}, {0xB00000, 0xA0}, {0xB00000, 0x84}};
    EXPECT_EQ(busWrites(mark), expected);
}

TEST_F(ApgTest, StartUpHoldsTheLocalBusAcrossItsPause) {
    TraceMark mark;
    std::thread startUp(initAPG);
    // A write of another task waits until both start-up writes are done.
    while (busWrites(mark).empty())
        std::this_thread::yield();
    APGStart();
    startUp.join();
    const std::vector<std::pair<unsigned, unsigned>> expected = {
        {0xB00000, 0x80}, {0xB00004, 3}, {0xB00000, 0x82}};
    EXPECT_EQ(busWrites(mark), expected);
    EXPECT_EQ(semTake(g_busAccessSem, NO_WAIT), 1);
    semGive(g_busAccessSem);
}

} // namespace
