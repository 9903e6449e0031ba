// clsLogFileFunctions in a temporary tune folder at a fixed simulated clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "TOFGlobals.h"
#include "classRegistry.h"
#include "commaLocale.h"
#include "tuneTestSupport.h"

namespace {

class LogFileFunctionsTest : public TuneFolderTest {
  protected:
    LogFileFunctionsTest() { EXPECT_EQ(createInstance(CLSID_clsLogFileFunctions, logs), S_OK); }

    ComPtr<ITextStream> create(const std::string& prefix, const std::string& firstLine, IOMode mode,
                               const std::string& format = "TXT") {
        ComPtr<ITextStream> stream;
        EXPECT_EQ(logs->CreateNewLogFile(prefix, firstLine, mode, format, &stream), S_OK);
        return stream;
    }
    std::string csv(std::vector<Variant> values) {
        SafeArray args = SafeArray::vector(VT_VARIANT, static_cast<uint32_t>(values.size()), 1);
        for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i) {
            const int32_t index[] = {i + 1};
            EXPECT_EQ(args.putElement(index, values[static_cast<size_t>(i)]), S_OK);
        }
        Bstr line;
        EXPECT_EQ(logs->GetTextLineFromCSVLine(args, &line), S_OK);
        return line.str();
    }

    ComPtr<_clsLogFileFunctions> logs;
};

TEST_F(LogFileFunctionsTest, ManualTuneLogIsNamedByTheClockAndStartsWithItsFirstLine) {
    ASSERT_FALSE(std::filesystem::exists(file("Logfiles")));
    ComPtr<ITextStream> stream = create("ManualTune", "Manual tune started", ForWriting);
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->WriteLine("step 1"), S_OK);
    ASSERT_EQ(stream->Close(), S_OK);
    EXPECT_EQ(read("Logfiles/ManualTuneLog_20120305_140709.txt"),
              "Manual tune started\r\nstep 1\r\n");
}

TEST_F(LogFileFunctionsTest, OnlyTheFormatCSVGivesACsvFile) {
    const struct {
        const char* format;
        const char* extension;
    } cases[] = {{"CSV", ".csv"}, {"TXT", ".txt"}, {"csv", ".txt"}, {"", ".txt"}, {"Csv", ".txt"}};
    for (const auto& c : cases) {
        time_.clock().advance(1000); // a file of its own each
        const TuneLocalTime t = tuneLocalTime();
        create("AIC", "x", ForWriting, c.format);
        char name[64];
        std::snprintf(name, sizeof name, "Logfiles/AICLog_20120305_%02d%02d%02d%s", t.hour,
                      t.minute, t.second, c.extension);
        EXPECT_TRUE(std::filesystem::exists(file(name))) << c.format << " " << name;
    }
}

TEST_F(LogFileFunctionsTest, TheSameSecondOpensTheSameFileEmptiedOrExtended) {
    create("BinarySearch", "first", ForWriting);
    create("BinarySearch", "second", ForWriting);
    EXPECT_EQ(read("Logfiles/BinarySearchLog_20120305_140709.txt"), "second\r\n");
    create("BinarySearch", "third", ForAppending);
    EXPECT_EQ(read("Logfiles/BinarySearchLog_20120305_140709.txt"), "second\r\nthird\r\n");
    time_.clock().advance(1000);
    create("BinarySearch", "next second", ForAppending);
    EXPECT_EQ(read("Logfiles/BinarySearchLog_20120305_140710.txt"), "next second\r\n");
}

TEST_F(LogFileFunctionsTest, AStreamOpenedForReadingIsReturnedAfterTheFailedFirstLine) {
    const TraceMark mark;
    ComPtr<ITextStream> stream = create("CalibrationData", "not written", ForReading);
    EXPECT_TRUE(stream);
    EXPECT_EQ(read("Logfiles/CalibrationDataLog_20120305_140709.txt"), "");
    EXPECT_EQ(mark.count("Pallowin 9 - CreateNewLogFile: CreateNewLogFile.Error[54]: "), 1u);
}

TEST_F(LogFileFunctionsTest, ATuneFolderThatCannotHoldLogfilesGivesNoStreamAndATrace) {
    const ScopedSetting gone("QTOF_TUNE_FOLDER", (folder() + "absent/").c_str());
    const TraceMark mark;
    EXPECT_FALSE(create("ManualTune", "x", ForWriting));
    EXPECT_EQ(mark.count("Pallowin 9 - CreateNewLogFile: CreateNewLogFile.Error[76]: "), 1u);
}

TEST_F(LogFileFunctionsTest, CsvFieldsAreSeparatedAndOnlyCommasAreQuoted) {
    EXPECT_EQ(csv({Variant(int32_t{1}), Variant("a,b"), Variant(2.5)}), "1, \"a,b\", 2.5");
    EXPECT_EQ(csv({Variant("say \"hi\""), Variant::fromBool(true), Variant(1e-5)}),
              "say \"hi\", True, 1E-05");
    EXPECT_EQ(csv({Variant(0.1 + 0.2)}), "0.3"); // 15 significant digits
}

TEST_F(LogFileFunctionsTest, CsvNumbersKeepThePointUnderADecimalCommaLocale) {
    const CommaDecimalLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no decimal-comma locale can be built here";
    EXPECT_EQ(csv({Variant(int32_t{1}), Variant("a,b"), Variant(2.5)}), "1, \"a,b\", 2.5");
}

TEST_F(LogFileFunctionsTest, AnEmptyArrayOrANullGivesAnEmptyLineAndAnErrorTrace) {
    const TraceMark mark;
    EXPECT_EQ(csv({}), "");
    EXPECT_EQ(mark.count("GetTextLineFromCSVLine: GetTextLineFromCSVLine.Error[5]: "), 1u);
    EXPECT_EQ(csv({Variant(int32_t{1}), Variant::null()}), "");
    EXPECT_EQ(mark.count("GetTextLineFromCSVLine: GetTextLineFromCSVLine.Error[94]: "), 1u);
}

} // namespace
