#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "commaLocale.h"
#include "lastError.h"
#include "privateProfile.h"
#include "tempFolder.h"

namespace {

const std::string kSample = "; site settings\r\n"
                            "[ZIRI]\r\n"
                            "Model = R4801A  \r\n"
                            "host=10.1.1.3\r\n"
                            "Empty=\r\n"
                            "\r\n"
                            "[StandbyParameters]\r\n"
                            "VCapES=1500.5\r\n"
                            "[ziri]\r\n"
                            "Model=second section is never read\r\n";

TEST(ProfileText, LookupRules) {
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"ZIRI", "Model", "R4801A"},      // blanks around the value are trimmed
        {"ziri", "MODEL", "R4801A"},      // names ignore case
        {" ZIRI ", " Host ", "10.1.1.3"}, // and surrounding blanks
        {"ZIRI", "Empty", ""},            // present but empty
        {"ZIRI", "VCapES", std::nullopt}, // keys belong to their section
        {"StandbyParameters", "VCapES", "1500.5"},
        {"ZIRI", "; site settings", std::nullopt},
        {"Nowhere", "Model", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profileLookup(kSample, c.section, c.key), c.expected)
            << c.section << "/" << c.key;
    // A byte-order mark before the first section is not part of its name.
    EXPECT_EQ(profileLookup("\xEF\xBB\xBF[A]\nk=v\n", "A", "k"), "v");
    EXPECT_EQ(profileLookup("[A]\nk=v", "A", "k"), "v"); // no final line end
}

TEST(ProfileText, WritesKeepEveryOtherLineByteForByte) {
    const auto changed = profileWrite(kSample, "ZIRI", "HOST", "10.9.9.9");
    ASSERT_TRUE(changed);
    std::string expected = kSample;
    expected.replace(expected.find("10.1.1.3"), 8, "10.9.9.9");
    EXPECT_EQ(*changed, expected);

    const auto added = profileWrite(kSample, "StandbyParameters", "VCapAPCI", "3.5");
    ASSERT_TRUE(added);
    expected = kSample;
    expected.insert(expected.find("[ziri]"), "VCapAPCI=3.5\r\n"); // the file's own line end
    EXPECT_EQ(*added, expected);

    const auto section = profileWrite(kSample, "OffParameters", "VCapES", "0");
    ASSERT_TRUE(section);
    EXPECT_EQ(*section, kSample + "[OffParameters]\r\nVCapES=0\r\n");

    // A key is added after the section's last line, before its blank lines.
    const auto beforeBlank = profileWrite(kSample, "ZIRI", "BeepOn", "1");
    ASSERT_TRUE(beforeBlank);
    expected = kSample;
    expected.insert(expected.find("\r\n[StandbyParameters]"), "BeepOn=1\r\n");
    EXPECT_EQ(*beforeBlank, expected);

    EXPECT_EQ(profileWrite("", "A", "k", "v"), "[A]\nk=v\n");
    EXPECT_EQ(profileWrite("[A]\nk=v", "A", "j", "w"), "[A]\nk=v\nj=w\n");
    EXPECT_EQ(profileWrite("[A]\nk = old ; x\n", "A", "k", "new"), "[A]\nk = new\n");
}

TEST(ProfileText, RemovalsAndRefusals) {
    EXPECT_EQ(profileWrite("[A]\nk=v\nj=w\nK=dup\n[B]\nk=1\n", "A", "k", std::nullopt),
              "[A]\nj=w\n[B]\nk=1\n"); // a duplicate does not come back
    EXPECT_EQ(profileWrite("[A]\nk=v\n[B]\nk=1\n", "a", std::nullopt, std::nullopt), "[B]\nk=1\n");
    EXPECT_EQ(profileWrite("[A]\n", "Z", "k", std::nullopt), "[A]\n");
    // A line break would write a second key; such values and names are refused.
    EXPECT_FALSE(profileWrite("", "A", "k", "1\nInjected=2"));
    EXPECT_FALSE(profileWrite("", "A", "k\r", "1"));
    EXPECT_FALSE(profileWrite("", "A", "k=j", "1"));
    EXPECT_FALSE(profileWrite("", "A", "[B]", "1"));
    EXPECT_FALSE(profileWrite("", "A]x", "k", "1"));
    EXPECT_FALSE(profileWrite("", " ", "k", "1"));
}

TEST(ProfileText, IntegersAreSignAndDigits) {
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {{"42", 42},
                          {"-3", -3},
                          {"+7", 7},
                          {"12abc", 12},
                          {"abc", 0},
                          {" 9 ", 9},
                          {"0x10", 0},
                          {"1.9", 1},
                          {"99999999999", INT32_MAX},
                          {"-99999999999", INT32_MIN},
                          {"-", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(profileInteger(c.text), c.value) << c.text;
}

class PrivateProfileFile : public ::testing::Test {
  protected:
    TempFolder folder;
    std::string path = folder.file("zida_config.ini");
    std::string read(const char* section, const char* key, DWORD size = 64) {
        std::vector<char> buffer(size);
        GetPrivateProfileString(section, key, "<default>", buffer.data(), size, path.c_str());
        return buffer.data();
    }
};

TEST_F(PrivateProfileFile, AMissingFileReadsAsMissingKeysAndAWriteCreatesIt) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(read("ZIRI", "Model"), "<default>");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetPrivateProfileInt("ZIRI", "BeepOn", -1, path.c_str()), -1);
    ASSERT_TRUE(WritePrivateProfileString("ZIRI", "Model", "R4702A", path.c_str()));
    EXPECT_EQ(readWholeFile(path), "[ZIRI]\nModel=R4702A\n");
    EXPECT_EQ(read("ZIRI", "Model"), "R4702A");
    // Removing what is not there creates nothing.
    const std::string other = folder.file("other.ini");
    EXPECT_TRUE(WritePrivateProfileString("ZIRI", "Model", nullptr, other.c_str()));
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(PrivateProfileFile, TextIsCutToTheBufferOnACharacterBoundary) {
    writeWholeFile(path,
                   "[ZIRI]\nModel=R4801A-with-a-very-long-suffix-of-characters\nUnit=\xC2\xB5s\n");
    EXPECT_EQ(read("ZIRI", "Model", 7), "R4801A");
    std::vector<char> buffer(3);
    EXPECT_EQ(GetPrivateProfileString("ZIRI", "Unit", "", buffer.data(), 3, path.c_str()), 2u);
    EXPECT_STREQ(buffer.data(), "\xC2\xB5");
    EXPECT_EQ(GetPrivateProfileString("ZIRI", "Unit", "", buffer.data(), 2, path.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileString("ZIRI", "Unit", "", buffer.data(), 0, path.c_str()), 0u);
}

TEST_F(PrivateProfileFile, IntegersDefaultOnlyWhenMissingOrEmpty) {
    writeWholeFile(path, "[ZIRI]\nFlushLineDelay=1801\nIonSourceType=-1\nBlank=\nWord=abc\n");
    EXPECT_EQ(GetPrivateProfileInt("ZIRI", "FlushLineDelay", 30, path.c_str()), 1801);
    EXPECT_EQ(GetPrivateProfileInt("ZIRI", "IonSourceType", -3, path.c_str()), -1);
    EXPECT_EQ(GetPrivateProfileInt("ZIRI", "Blank", 30, path.c_str()), 30);
    EXPECT_EQ(GetPrivateProfileInt("ZIRI", "Word", 30, path.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileInt("ZIRI", "Missing", 30, path.c_str()), 30);
}

TEST_F(PrivateProfileFile, AWriteReplacesTheFileAndKeepsItsModeAndLink) {
    const std::string target = folder.file("real.ini");
    writeWholeFile(target, kSample);
    ::chmod(target.c_str(), 0640);
    std::filesystem::create_symlink(target, path);
    ASSERT_TRUE(WritePrivateProfileString("ZIRI", "Model", "R4803B", path.c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(profileLookup(readWholeFile(target), "ZIRI", "Model"), "R4803B");
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        files += entry.is_regular_file() || entry.is_symlink();
    EXPECT_EQ(files, 2u);
}

TEST_F(PrivateProfileFile, AWriteThatCannotHappenFailsAndKeepsTheFile) {
    EXPECT_FALSE(
        WritePrivateProfileString("ZIRI", "Model", "R1", folder.file("no/such/dir.ini").c_str()));
    EXPECT_FALSE(WritePrivateProfileString("ZIRI", "Model", "a\nb=c", path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PrivateProfileFile, TwoThreadsWritingTwoKeysLoseNeither) {
    writeWholeFile(path, "[ZIRI]\nModel=R4801A\n");
    constexpr int kWrites = 20;
    std::atomic<bool> tornRead{false};
    std::atomic<bool> writing{true};
    auto writer = [&](const char* key) {
        for (int i = 0; i <= kWrites; ++i)
            EXPECT_TRUE(
                WritePrivateProfileString("ZIRI", key, std::to_string(i).c_str(), path.c_str()));
    };
    std::thread reader([&] {
        while (writing.load())
            if (read("ZIRI", "Model") != "R4801A")
                tornRead = true; // a reader never sees half a file
    });
    std::thread a(writer, "FlushLineDelay");
    std::thread b(writer, "PolarityChangeDelay");
    a.join();
    b.join();
    writing = false;
    reader.join();
    EXPECT_FALSE(tornRead.load());
    EXPECT_EQ(GetPrivateProfileInt("ZIRI", "FlushLineDelay", -1, path.c_str()), kWrites);
    EXPECT_EQ(GetPrivateProfileInt("ZIRI", "PolarityChangeDelay", -1, path.c_str()), kWrites);
    EXPECT_EQ(read("ZIRI", "Model"), "R4801A");
}

TEST_F(PrivateProfileFile, NumbersReadTheSameInACommaDecimalLocale) {
    CommaDecimalLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale can be built here";
    ASSERT_TRUE(WritePrivateProfileString("StandbyParameters", "VCapES", "1500.5", path.c_str()));
    EXPECT_EQ(read("StandbyParameters", "VCapES"), "1500.5");
    ASSERT_TRUE(WritePrivateProfileString("ZIRI", "FlushLineDelay", "45", path.c_str()));
    EXPECT_EQ(GetPrivateProfileInt("ZIRI", "FlushLineDelay", 30, path.c_str()), 45);
}

} // namespace
