#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "CTraceModule.h"
#include "CTraceScope.h"
#include "debugOutput.h"
#include "traceLibrary.h"

namespace {

void failingMethod() {
    CTraceScope scope(7, "CDataInstance::Abort");
    scope.TracePrint("aborting %d", 3);
    throw std::runtime_error("link lost");
}

TEST(CTraceScope, TracesEntryTextAndExitUnderTheDriversModule) {
    TraceCapture capture("DEZIDE");
    {
        CTraceScope scope(4, "Config_File::GetValue");
        scope.TracePrint("Key = %s, value = %ld", "BeepOn", 1L);
        scope.TracePrint("%s", ""); // an empty text is still a line
        scope.TracePrint(nullptr);
    }
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_NE(records[0].find("DEZIDE 4 > Config_File::GetValue"), std::string::npos);
    EXPECT_NE(records[1].find("DEZIDE 4 - Config_File::GetValue: Key = BeepOn, value = 1"),
              std::string::npos);
    EXPECT_NE(records[3].find("DEZIDE 4 < Config_File::GetValue"), std::string::npos);
}

TEST(CTraceScope, TheExitIsTracedWhenAnExceptionLeavesTheMethod) {
    TraceCapture capture("all");
    EXPECT_THROW(failingMethod(), std::runtime_error);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(records[2].find("DEZIDE 7 < CDataInstance::Abort"), std::string::npos);
}

TEST(CTraceScope, ATextLongerThanTheBufferIsCutWithAWarning) {
    TraceCapture capture("all");
    DebugOutputCapture output;
    CTraceScope scope(1, "TOFProcess");
    const std::string fits(kTraceBufferChars - 1, 'a');
    scope.TracePrint("%s", fits.c_str());
    EXPECT_EQ(output.text(), "");
    const std::string tooLong(kTraceBufferChars + 100, 'b');
    scope.TracePrint("%s", tooLong.c_str());
    EXPECT_EQ(output.text(), "WARNING: string passed to trace is larger than the trace buffer, the "
                             "string is truncated\n");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 3u);
    const std::string cut = records[2].substr(records[2].find(": ") + 2);
    EXPECT_EQ(cut, std::string(kTraceBufferChars - 1, 'b'));
}

TEST(CTraceScope, NothingIsFormattedWhileTracingIsOff) {
    TraceCapture capture("off");
    DebugOutputCapture output;
    CTraceScope scope(1, "TOFProcess");
    const std::string tooLong(kTraceBufferChars + 1, 'c');
    scope.TracePrint("%s", tooLong.c_str());
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(output.text(), ""); // no warning either: the text was never made
}

TEST(CTraceModule, NamesItsModuleAndReportsItsLifeOnTheDebuggerOutput) {
    DebugOutputCapture output;
    {
        const CTraceModule module("MSSPIMO");
        EXPECT_GT(module.id(), 0);
        EXPECT_EQ(traceModuleName(module.id()), "MSSPIMO");
        EXPECT_EQ(module.name().str(), "MSSPIMO");
    }
    EXPECT_EQ(output.text(), "Entered ctor for module-level trace object\n"
                             "Entered dtor for module-level trace object\n");
    EXPECT_EQ(traceModuleName(g_TraceModule.id()), "DEZIDE");
}

} // namespace
