#include <gtest/gtest.h>

#include "debugOutput.h"
#include "diagnostics/errorDumps.h"
#include "lastError.h"
#include "traceLibrary.h"

namespace {

TEST(ErrorDumps, AComErrorIsWrittenInItsFixedLayoutAndTraced) {
    TraceCapture capture("all");
    DebugOutputCapture output;
    Dump_Com_Error(ComError(E_INVALIDARG, Bstr("Marrowick.Marrowick.1"), Bstr("")));
    const std::string expected = " - Oops - hit an error!\n"
                                 "Code = 0x80070057\n"
                                 "Code meaning = The parameter is incorrect.\n"
                                 "Source = Marrowick.Marrowick.1\n"
                                 "Description = null\n";
    EXPECT_EQ(output.text(), expected);
    bool traced = false;
    for (const auto& r : capture.records())
        traced |= r.find("DEZIDE 1 - Dump_Com_Error: ERROR:  - Oops - hit an error!") !=
                  std::string::npos;
    EXPECT_TRUE(traced);
}

TEST(ErrorDumps, TheLastErrorIsWrittenWithItsText) {
    DebugOutputCapture output;
    SetLastError(ERROR_ACCESS_DENIED);
    Dump_Unknown_Error();
    EXPECT_EQ(output.text(), "InstrumentManager - Access is denied.\n");
}

} // namespace
