// Trace lines, print mode by debug level, and the timing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engineFixture.h"
#include "engineProcess.h"
#include "runtime/deTiming.h"
#include "runtime/deTrace.h"

namespace deLogTest {

using TraceTest = EngineStateTest;

TEST_F(TraceTest, StampIsTheRunTimeLeftAlignedInFourteen) {
    char stamp[32];
    formatTraceStamp(stamp, sizeof stamp, 12.3456f);
    EXPECT_STREQ(stamp, "[12.346        ]:");
    deTrace("hello %d\n", 5);
    const std::string log = traced();
    ASSERT_GE(log.size(), 19u);
    EXPECT_EQ(log[0], '[');
    EXPECT_EQ(log.substr(15, 3), "]: ");
    EXPECT_EQ(log.substr(18), "hello 5\n");
}

TEST_F(TraceTest, LevelZeroTracesOnlyTheLevelLine) {
    closeLogFiles();
    openLogFiles((base_ + "/DE").c_str());
    setDebugLevel(0);
    EXPECT_EQ(g_debugLevel, 100);
    EXPECT_EQ(g_printMode, 0);
    deTrace("not traced\n");
    initTime(base_);
    EXPECT_TRUE(timingFileName().empty());
    const std::string log = traced();
    EXPECT_NE(log.find("Debug-level adjusted to 100"), std::string::npos);
    EXPECT_EQ(log.find("not traced"), std::string::npos);

    for (int level : {1, 2}) {
        setDebugLevel(level);
        EXPECT_EQ(g_debugLevel, 100 * (level + 1));
        EXPECT_EQ(g_printMode, 1);
        EXPECT_EQ(tracingSpectra(), level == 2);
    }
}

TEST_F(TraceTest, TimingHeaderOnceAndRowsOnlyPastThirteenMarks) {
    static const char* const kMarks[] = {"m0", "m1", "m2", "m3",  "m4",  "m5",  "m6",
                                         "m7", "m8", "m9", "m10", "m11", "m12", "m13"};
    initTime(base_);
    ASSERT_FALSE(timingFileName().empty());
    EXPECT_EQ(std::filesystem::path(timingFileName()).parent_path(), base_);
    EXPECT_EQ(timingFileName().rfind(base_ + "/times", 0), 0u);

    clearTimes();
    for (int i = 0; i < 13; ++i)
        markTime(kMarks[i]);
    printTimes();
    EXPECT_EQ(readFileText(timingFileName()), "") << "13 marks make no row";

    for (int spectrum = 0; spectrum < 2; ++spectrum) {
        clearTimes();
        markMetric("numPeaks", 42.0f);
        for (const char* mark : kMarks)
            markTime(mark);
        printTimes();
    }
    const std::string text = readFileText(timingFileName());
    const size_t firstEnd = text.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    const std::string header = text.substr(0, firstEnd);
    EXPECT_EQ(header.rfind("numPeaks,m0,m1,", 0), 0u) << header;
    EXPECT_NE(header.find(",m13,m0 to m1,"), std::string::npos) << header;
    EXPECT_NE(header.find(",m12 to m13,begin to end,"), std::string::npos) << header;
    size_t headers = 0;
    for (size_t at = text.find("numPeaks,"); at != std::string::npos;
         at = text.find("numPeaks,", at + 1))
        ++headers;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_EQ(headers, 1u);
    EXPECT_EQ(text.substr(firstEnd + 1, 10), "42.000000,");
}

TEST_F(TraceTest, MarksBeyondFiftyAreDropped) {
    initTime(base_);
    clearTimes();
    for (int i = 0; i < 60; ++i)
        markTime("mark");
    printTimes();
    const std::string text = readFileText(timingFileName());
    const std::string header = text.substr(0, text.find('\n'));
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 50 + 49 + 1);
}

} // namespace deLogTest
