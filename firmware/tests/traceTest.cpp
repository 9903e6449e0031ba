#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <vector>

#include "osMap.h"
#include "testIpc.h"
#include "trace.h"
#include "waitFor.h"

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

// Plain text (copied) and formatted text (through printf) beyond the
// formatting buffer are cut alike, at its end.
TEST_F(TraceTest, PlainAndFormattedLinesBeyondTheBufferAreCutAlike) {
    g_fpgaInit = 0;
    const std::string text(kTraceFormatChars + 500, 'P');
    // The plain text is the format itself, as the firmware's own lines are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    const std::string plain = captureStdout([&] { debugTrace(0, text.c_str()); });
#pragma GCC diagnostic pop
    const std::string formatted = captureStdout([&] { debugTrace(0, "%s", text.c_str()); });
    EXPECT_EQ(plain.size(), static_cast<size_t>(kTraceFormatChars - 1));
    EXPECT_EQ(plain, formatted);
    EXPECT_EQ(plain.substr(0, 11), "[ 0.000]: P");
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

// The prefix is printf's "[%6.3f]: " to the character: the run times of a
// day in steps that meet every rounding case, ties (exact in binary) round to
// even, and the values printf itself writes.
TEST_F(TraceTest, TimePrefixIsPrintfsToTheCharacter) {
    const float infinite = std::numeric_limits<float>::infinity();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values = {0.0f,    -0.0f,       0.0625f,      1.0625f,   2.0625f,
                                 0.0005f, 0.9995f,     9.9995f,      99.999f,   999.9995f,
                                 1000.0f, 123456.789f, 8.3886075e6f, 1e9f,      3e9f,
                                 -1.5f,   -0.0001f,    infinite,     notANumber};
    uint32_t state = 12345;
    for (int i = 0; i < 200'000; ++i) {
        state = state * 1664525u + 1013904223u;
        // Spread over 0 to 10^6 s with every low bit pattern of the mantissa.
        values.push_back(static_cast<float>(state % 1'000'000'000u) * 1e-3f *
                         (1.0f + static_cast<float>(state >> 28) * 1e-4f));
    }
    for (const float v : values) {
        char expected[64];
        char made[64];
        const int n = std::snprintf(expected, sizeof expected, "[%6.3f]: ", static_cast<double>(v));
        ASSERT_EQ(traceTimePrefix(made, sizeof made, v), n) << v;
        ASSERT_STREQ(made, expected) << v;
    }
}

namespace {

// Bytes the captured standard output has taken so far.
off_t written() {
    return lseek(STDOUT_FILENO, 0, SEEK_CUR);
}

} // namespace

// Under a hold a line goes into the ring and the output when the outermost
// hold ends, every held line in one go; lines of another thread go out and
// into the ring meanwhile. A line held while the echo is off is stored, not
// written.
TEST_F(TraceTest, HeldLinesAreStoredAndWrittenWhenTheHoldEnds) {
    g_fpgaInit = 0;
    const std::string out = captureStdout([] {
        {
            const TraceHold hold;
            debugTrace(0, "first\n");
            {
                const TraceHold inner;
                debugTrace(0, "second\n");
                setTraceEcho(0);
                debugTrace(0, "unechoed\n");
                setTraceEcho(1);
            }
            EXPECT_EQ(written(), 0) << "an inner hold's end writes nothing";
            EXPECT_TRUE(traceLinesHeld());
            std::thread([] { debugTrace(0, "other\n"); }).join();
            EXPECT_EQ(written(), static_cast<off_t>(std::strlen("[ 0.000]: other\n")));
            EXPECT_EQ(traceRingLines().back(), "[ 0.000]: other\n");
            debugTrace(0, "third\n");
        }
        EXPECT_FALSE(traceLinesHeld());
    });
    EXPECT_EQ(out, "[ 0.000]: other\n[ 0.000]: first\n[ 0.000]: second\n[ 0.000]: third\n");
    const std::vector<std::string> lines = traceRingLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
              (std::vector<std::string>{"[ 0.000]: other\n", "[ 0.000]: first\n",
                                        "[ 0.000]: second\n", "[ 0.000]: unechoed\n",
                                        "[ 0.000]: third\n"}));
}

// What a holder keeps back goes out when it asks, and before it waits on a
// semaphore: nothing of a task waits unseen while it sleeps.
TEST_F(TraceTest, HeldLinesGoOutOnRequestAndBeforeTheHolderWaits) {
    g_fpgaInit = 0;
    const SEM_ID go = semCCreate(0, 0);
    const std::string out = captureStdout([&] {
        std::thread holder([&] {
            const TraceHold hold;
            debugTrace(0, "asked\n");
            writeHeldTraceLines();
            debugTrace(0, "waiting\n");
            semTake(go, WAIT_FOREVER);
            debugTrace(0, "after\n");
        });
        const off_t both = static_cast<off_t>(std::strlen("[ 0.000]: asked\n") +
                                              std::strlen("[ 0.000]: waiting\n"));
        EXPECT_TRUE(waitFor([&] { return written() >= both; }, std::chrono::seconds(10)));
        semGive(go);
        holder.join();
    });
    EXPECT_EQ(out, "[ 0.000]: asked\n[ 0.000]: waiting\n[ 0.000]: after\n");
}

// A thread that ends (or calls exit) inside its hold still has its lines
// written: the hold here is never ended.
TEST_F(TraceTest, HeldLinesOfAThreadThatEndsHoldingAreWritten) {
    g_fpgaInit = 0;
    const std::string out = captureStdout([] {
        std::thread([] {
            alignas(TraceHold) static unsigned char never[sizeof(TraceHold)];
            new (never) TraceHold;
            debugTrace(0, "last words\n");
            EXPECT_EQ(written(), 0);
        }).join();
    });
    EXPECT_EQ(out, "[ 0.000]: last words\n");
    EXPECT_EQ(traceRingLines().back(), "[ 0.000]: last words\n");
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
