// The tuning side's conventions: errors across interfaces, paths below the
// tune folder, simulated time.
#include <gtest/gtest.h>

#include "tuneErrors.h"
#include "tuneFiles.h"
#include "tuneTestSupport.h"
#include "tuneTime.h"

namespace {

TEST(TuneErrors, AnErrorCrossesAnInterfaceWithAllItsParts) {
    const VbError raised(-904, "Item[x] not found", "AutotuneParameterXMLConfigFileReader",
                         "tune.hlp", 42);
    const HRESULT hr = vbCall([&] { throw raised; });
    EXPECT_EQ(hr, -904);
    EXPECT_EQ(vbErrorFromCall(hr), raised);
    // Taken once: a later failure with the same code has only its number.
    EXPECT_EQ(vbErrorFromCall(hr).number(), -904);
    EXPECT_EQ(vbErrorFromCall(hr).source(), "");
}

TEST(TuneErrors, LanguageNumbersMapToTheirResultsAndBack) {
    const struct {
        int32_t number;
        HRESULT hr;
    } cases[] = {{1, makeHresult(0x800A0001)},
                 {5, makeHresult(0x800A0005)},
                 {13, makeHresult(0x800A000D)},
                 {-906, -906},
                 {-2147024894, makeHresult(0x80070002)}};
    for (const auto& c : cases) {
        EXPECT_EQ(vbErrorHresult(c.number), c.hr) << c.number;
        EXPECT_EQ(vbErrorNumber(c.hr), c.number) << c.number;
    }
    EXPECT_EQ(vbCall([] {}), S_OK);
}

TEST(TuneErrors, AHandlerEnteredWithNoErrorPendingRaisesError5) {
    EXPECT_EQ(reraisePending(VbError()).number(), 5);
    EXPECT_EQ(reraisePending(VbError()).description(), "Invalid procedure call or argument");
    const VbError pending(1, "User aborted", "TuneGlobals");
    EXPECT_EQ(reraisePending(pending), pending);
}

TEST(TuneFiles, PathsBelowTheTuneFolderBecomePathsOfThisMachine) {
    EXPECT_EQ(tunePath("/tmp/tune/\\Logfiles\\ManualTuneLog_1.txt"),
              "/tmp/tune/Logfiles/ManualTuneLog_1.txt");
    EXPECT_EQ(tunePath("/tmp/tune//TunePreferences.xml"), "/tmp/tune/TunePreferences.xml");
    const ScopedSetting folder("QTOF_TUNE_FOLDER", "/srv/tune/");
    EXPECT_EQ(tuneFolder().value(), "/srv/tune/");
}

TEST(TuneTime, SimulatedPausesMoveTheClockAndTheWallClock) {
    SimulatedTuneTime time({2012, 12, 31, 23, 59, 59});
    const uint64_t start = tuneMilliseconds();
    tunePause(45'000);
    EXPECT_EQ(tuneMilliseconds() - start, 45'000u);
    const TuneLocalTime t = tuneLocalTime();
    EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
              (std::vector<int>{2013, 1, 1, 0, 0, 44}));
    EXPECT_EQ(time.pauses(), std::vector<uint32_t>{45'000});
}

} // namespace
