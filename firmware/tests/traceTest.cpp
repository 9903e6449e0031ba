#include <gtest/gtest.h>

#include <string>

#include "osMap.h"
#include "testIpc.h"
#include "trace.h"

namespace traceTest {

class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setTraceEcho(1);
        setTraceLevel(1);
    }
    void TearDown() override {
        setTraceEcho(0);
        g_memTraceEnabled = 0;
    }
};

TEST_F(TraceTest, LevelsAndContinuations) {
    struct Step {
        int level;
        const char* text;
        bool shown;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"dropped line drops its continuations",
         {{2, "a", false}, {-1, "b", false}, {-1, "c", false}}},
        {"shown line keeps its continuations", {{1, "a", true}, {-1, "b", true}, {-1, "c", true}}},
        {"a shown line after a dropped one", {{3, "a", false}, {0, "b", true}, {-1, "c", true}}},
    };
    for (const Case& c : cases) {
        const std::string out = captureStdout([&] {
            for (const Step& s : c.steps)
                debugTrace(s.level, "<%s>", s.text);
        });
        for (const Step& s : c.steps)
            EXPECT_EQ(out.find(std::string("<") + s.text + ">") != std::string::npos, s.shown)
                << c.name << ": " << s.text;
    }
}

TEST_F(TraceTest, PrefixCarriesRunTimeAndOneTabPerLevel) {
    setTraceLevel(2);
    g_fpgaInit = 0;
    const std::string out = captureStdout([] {
        debugTrace(2, "probe():  two\r\n");
        debugTrace(0, "probe():  zero\r\n");
        debugTrace(-1, "more\r\n");
    });
    EXPECT_EQ(out, "[ 0.000]: \t\tprobe():  two\r\n[ 0.000]: probe():  zero\r\nmore\r\n");
}

TEST_F(TraceTest, LongLineIsEchoedWholeAndStoredCut) {
    const std::string text(150, 'L');
    const std::string out = captureStdout([&] { debugTrace(0, "%s", text.c_str()); });
    EXPECT_NE(out.find(text), std::string::npos);
    const auto lines = traceRingLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().size(), 99u);
    EXPECT_EQ(lines.back().substr(0, 10), "[ 0.000]: ");
}

TEST_F(TraceTest, FormatTextIsNeverReinterpreted) {
    const std::string out = captureStdout([] { debugTrace(0, "%s", "%s%n%x"); });
    EXPECT_NE(out.find("%s%n%x"), std::string::npos);
}

TEST_F(TraceTest, RingKeepsTheNewestLinesInOrder) {
    setTraceEcho(0);
    for (int i = 1; i <= kTraceRingLines + 1; ++i)
        debugTrace(0, "line %d\n", i);
    const auto lines = traceRingLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kTraceRingLines));
    EXPECT_EQ(lines.front(), "[ 0.000]: line 2\n");
    EXPECT_EQ(lines.back(), "[ 0.000]: line 50001\n");
    const std::string printed = captureStdout([] { printKBTrace(); });
    EXPECT_EQ(printed.rfind("***************KBTRACE***************\r\n", 0), 0u);
    const size_t second = printed.find("line 2\n");
    const size_t last = printed.find("line 50001\n");
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(second, last);
    EXPECT_EQ(printed.find("line 1\n"), std::string::npos);
}

TEST_F(TraceTest, FreeingABlockFromBeforeTrackingIsReportedAndFreed) {
    void* old = bMalloc(64);
    g_memTraceEnabled = 1;
    void* tracked = bMalloc(32);
    EXPECT_EQ(memTraceBlocksUsed(), 1);
    const std::string out = captureStdout([&] {
        bFree(old); // the sanitizer build reports a leak if it is not freed
        memTraceBlockUsage();
        memTrace();
    });
    EXPECT_NE(out.find("bFree(): COULD NOT FIND BLOCK."), std::string::npos);
    EXPECT_NE(out.find("Size=32"), std::string::npos);
    EXPECT_NE(out.find("Blocks Used=1  BytesAlloc=32  BytesFree=0  Bytes Used=32"),
              std::string::npos);
    bFree(tracked);
    EXPECT_EQ(memTraceBlocksUsed(), 0);
    EXPECT_EQ(captureStdout([] { memTraceBlockUsage(); }), "");
}

} // namespace traceTest
