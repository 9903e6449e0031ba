#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BrolTrace.h"
#include "Olvenmark.h"
#include "classRegistry.h"
#include "tempFolder.h"
#include "traceLibrary.h"

namespace {

int32_t namedModule(const char* name) {
    int32_t id = 0;
    EXPECT_TRUE(CTrace_CreateModuleId(&id));
    EXPECT_TRUE(CTrace_SetNameOfModule(id, name));
    return id;
}

TEST(Trace, FilterChoosesModulesAndLevels) {
    const int32_t driver = namedModule("DEZIDE");
    const int32_t method = namedModule("MSSPIMO");
    struct Case {
        const char* filter;
        bool driverLevel1, driverLevel9, methodLevel4;
    };
    const Case cases[] = {
        {"", false, false, false},
        {"off", false, false, false},
        {"all", true, true, true},
        {"dezide", true, true, false},
        {"DEZIDE:5", false, true, false},
        {"MSSPIMO:4, DEZIDE:9", false, true, true},
        {"all:4", false, true, true},
        {"DEZIDE:x,MSSPIMO", false, false, true}, // a bad level drops its item
        {"all,-msspimo", true, true, false},
        {"-MSSPIMO,MSSPIMO:4,DEZIDE:9", false, true, false}, // an exclusion wins wherever it is
        {"-MSSPIMO", false, false, false},                   // exclusions alone: tracing off
        {"all,-", true, true, true},                         // leaves out no module: ignored
        {"all,-all", true, true, true},
        {"all,-MSSPIMO:4", true, true, true},
    };
    for (const Case& c : cases) {
        TraceCapture capture(c.filter);
        EXPECT_EQ(CTrace_IsTraceOn(), c.driverLevel1 || c.driverLevel9 || c.methodLevel4)
            << c.filter;
        EXPECT_EQ(traceEnabled(driver, 1), c.driverLevel1) << c.filter;
        EXPECT_EQ(traceEnabled(driver, 9), c.driverLevel9) << c.filter;
        EXPECT_EQ(traceEnabled(method, 4), c.methodLevel4) << c.filter;
        EXPECT_EQ(traceModuleOn(method), c.methodLevel4) << c.filter;
    }
}

TEST(Trace, BothFrontEndsReachTheCapturedSink) {
    TraceCapture capture("all");
    const int32_t driver = namedModule("DEZIDE");
    EXPECT_TRUE(CTrace_Entry(driver, 4, "Config_File::GetValue"));
    EXPECT_TRUE(
        CTrace_TracePrint(driver, 4, "Config_File::GetValue", "Key = Model, value = R4801A"));
    EXPECT_TRUE(CTrace_Exit(driver, 4, "Config_File::GetValue"));

    ComPtr<IBrolTrace> trace;
    ASSERT_EQ(createInstance("brolutils.trace.1", trace), S_OK);
    ASSERT_EQ(trace->put_mnameOfModule("Pallowin"), S_OK);
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(trace->get_mtraceFlag(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    trace->Entry(1, "clsTOFGlobals.GetInstrumentType");
    trace->TracePrint(1, "clsTOFGlobals.GetInstrumentType", "type ZIRI");
    trace->Exit(1, "clsTOFGlobals.GetInstrumentType");

    const std::vector<std::string> records = capture.records();
    ASSERT_EQ(records.size(), 6u);
    const std::regex head(R"(^\d\d:\d\d:\d\d\.\d{3} \d+ )");
    for (const std::string& r : records)
        EXPECT_TRUE(std::regex_search(r, head)) << r;
    EXPECT_NE(records[0].find("DEZIDE 4 > Config_File::GetValue"), std::string::npos) << records[0];
    EXPECT_NE(records[1].find("DEZIDE 4 - Config_File::GetValue: Key = Model, value = R4801A"),
              std::string::npos);
    EXPECT_NE(records[2].find("DEZIDE 4 < Config_File::GetValue"), std::string::npos);
    EXPECT_NE(records[4].find("Pallowin 1 - clsTOFGlobals.GetInstrumentType: type ZIRI"),
              std::string::npos);
    // Counted in place, from any record on.
    EXPECT_EQ(capture.count("GetInstrumentType"), 3u);
    EXPECT_EQ(capture.count("GetInstrumentType", 4), 2u);
    EXPECT_EQ(capture.count("Config_File::GetValue", 3), 0u);
    EXPECT_EQ(capture.count("anything", 6), 0u);
}

TEST(Trace, AModuleOutsideTheFilterIsSilentAndSaysSo) {
    TraceCapture capture("DEZIDE");
    ComPtr<IBrolTrace> trace;
    ASSERT_EQ(createInstance("brolutils.trace", trace), S_OK);
    trace->put_mnameOfModule("Ostrabel");
    VARIANT_BOOL on = VARIANT_TRUE;
    trace->get_mtraceFlag(&on);
    EXPECT_EQ(on, VARIANT_FALSE);
    trace->TracePrint(9, "modTune.Start", "hidden");
    EXPECT_TRUE(capture.records().empty());
}

TEST(Trace, MultiLineTextsStayOneRecordAndUnknownModulesShowAQuestionMark) {
    TraceCapture capture("all");
    CTrace_TracePrint(0, 0, "Dump_Com_Error",
                      "ERROR:  - Oops - hit an error!\nCode = 0x80004005\n");
    const std::vector<std::string> records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(
                  "? 0 - Dump_Com_Error: ERROR:  - Oops - hit an error!\n\tCode = 0x80004005"),
              std::string::npos)
        << records[0];
    EXPECT_FALSE(CTrace_Entry(0, 1, nullptr));
    EXPECT_FALSE(CTrace_CreateModuleId(nullptr));
    EXPECT_FALSE(CTrace_SetNameOfModule(kMaxTraceModules + 1, "none"));
}

TEST(Trace, RecordsOfManyThreadsNeverMix) {
    TraceCapture capture("all");
    const int32_t id = namedModule("MIXTEST");
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([id, t] {
            const std::string text(200, static_cast<char>('a' + t));
            for (int i = 0; i < 100; ++i)
                CTrace_TracePrint(id, 1, "scope", text.c_str());
        });
    for (auto& t : threads)
        t.join();
    const std::vector<std::string> records = capture.records();
    ASSERT_EQ(records.size(), 600u);
    const std::regex whole(R"(MIXTEST 1 - scope: ([a-f])\1{199}$)");
    for (const std::string& r : records)
        ASSERT_TRUE(std::regex_search(r, whole)) << r;
}

TEST(Trace, TheFileSinkAppendsWholeLines) {
    TempFolder folder;
    const std::string path = folder.file("trace.log");
    writeWholeFile(path, "earlier line\n");
    setenv("QTOF_TRACE_FILE", path.c_str(), 1);
    const std::string filter = traceFilter();
    configureTrace("FILETEST");
    const int32_t id = namedModule("FILETEST");
    auto previous = setTraceSink(nullptr); // back to the configured sink: the file
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([id] {
            for (int i = 0; i < 50; ++i)
                CTrace_TracePrint(id, 2, "File::Write", "0123456789");
        });
    for (auto& t : threads)
        t.join();
    setTraceSink(previous);
    configureTrace(filter);
    unsetenv("QTOF_TRACE_FILE");
    const std::string text = readWholeFile(path);
    EXPECT_EQ(text.rfind("earlier line\n", 0), 0u);
    size_t lines = 0;
    for (size_t at = 0;
         (at = text.find("FILETEST 2 - File::Write: 0123456789\n", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 200u);
}

} // namespace
