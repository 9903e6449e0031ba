#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "commaLocale.h"
#include "configuration/Config_File.h"
#include "privateProfile.h"
#include "tempFolder.h"
#include "traceLibrary.h"

namespace {

const std::string kSiteFile = "[ZIRI]\r\n"
                              "model=R4801A-0123456789-0123456789-0123456789\r\n"
                              "IonSourceType=-1\r\n"
                              "BeepOn = 1\r\n"
                              "SerialNumber=\r\n"
                              "FlushLineDelay=1801\r\n"
                              "Host=10.1.1.3 ; controller\r\n"
                              "[StandbyParameters]\r\n"
                              "VCapES=1500.25\r\n"
                              "VCapAPCI=high\r\n";

class ConfigFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(base.path() / "Instr" / "default");
        ASSERT_TRUE(config.Init((base.path().string() + kConfigFolder).c_str(), kConfigFileName));
        path = config.Path();
    }
    TempFolder base;
    Config_File config;
    std::string path;
};

TEST_F(ConfigFileTest, ThePathIsBaseInstrDefaultZidaConfig) {
    EXPECT_EQ(path, base.file("Instr/default/zida_config.ini"));
}

TEST_F(ConfigFileTest, AMissingFileReadsAsMissingKeys) {
    int32_t value = 42;
    EXPECT_FALSE(config.GetValue("BeepOn", &value));
    EXPECT_EQ(value, 42); // left as it was
    EXPECT_EQ(config.GetValue("IonSourceType", -3), -3);
    char text[32] = "unchanged";
    EXPECT_FALSE(config.GetValue("Model", text, sizeof text));
    double real = 7;
    EXPECT_FALSE(config.GetValue("VCapES", &real, kStandbyParametersSection));
    EXPECT_EQ(real, 7);
}

TEST_F(ConfigFileTest, ReadRules) {
    writeWholeFile(path, kSiteFile);
    EXPECT_EQ(config.GetValue("BEEPON", 0), 1);             // names ignore case
    EXPECT_EQ(config.GetValue("IonSourceType", -3), -3);    // a stored -1 is missing
    EXPECT_EQ(config.GetValue("FlushLineDelay", 30), 1801); // range checks are the caller's
    char model[32];
    ASSERT_TRUE(config.GetValue("Model", model, sizeof model));
    EXPECT_EQ(std::string(model), "R4801A-0123456789-0123456789-01"); // cut to the buffer less one
    char serial[260] = "kept?";
    EXPECT_FALSE(config.GetValue("SerialNumber", serial, sizeof serial)); // empty is missing
    char host[64];
    ASSERT_TRUE(config.GetValue("Host", host, sizeof host));
    EXPECT_EQ(std::string(host), "10.1.1.3 ; controller");
    double real = 0;
    ASSERT_TRUE(config.GetValue("VCapES", &real, kStandbyParametersSection));
    EXPECT_EQ(real, 1500.25);
    EXPECT_FALSE(config.GetValue("VCapAPCI", &real, kStandbyParametersSection));
    EXPECT_EQ(real, 1500.25);
}

TEST_F(ConfigFileTest, WritesChangeOneValueAndKeepTheOtherLines) {
    writeWholeFile(path, kSiteFile);
    ASSERT_TRUE(config.SetValue("IonSourceType", -3));
    ASSERT_TRUE(config.SetValue("MSOptions", "MSOptions_ZIDA_4803B"));
    std::string expected = kSiteFile;
    expected.replace(expected.find("IonSourceType=-1"), 16, "IonSourceType=-3");
    expected.insert(expected.find("[StandbyParameters]"), "MSOptions=MSOptions_ZIDA_4803B\r\n");
    EXPECT_EQ(readWholeFile(path), expected);
    EXPECT_EQ(config.GetValue("IonSourceType", 0), -3);
    EXPECT_FALSE(config.SetValue("Host", "10.0.0.1\r\nModel=fake"));
    EXPECT_EQ(readWholeFile(path), expected);
}

TEST_F(ConfigFileTest, ReadsAndWritesAreTraced) {
    writeWholeFile(path, kSiteFile);
    TraceCapture capture("DEZIDE");
    config.GetValue("BeepOn", 0);
    config.GetValue("Missing", 0);
    config.SetValue("ViewContext", 1);
    const std::string text = capture.text();
    EXPECT_NE(text.find("Config_File::GetValue: Key = BeepOn, value = 1"), std::string::npos);
    EXPECT_NE(text.find("Config_File::GetValue: Key Missing not found"), std::string::npos);
    EXPECT_NE(text.find("Config_File::SetValue: Key = ViewContext, value = 1"), std::string::npos);
}

TEST_F(ConfigFileTest, TwoThreadsWritingTwoKeysLoseNeither) {
    writeWholeFile(path, kSiteFile);
    auto writer = [&](const char* key) {
        for (int32_t i = 0; i <= 15; ++i)
            EXPECT_TRUE(config.SetValue(key, i));
    };
    std::thread a(writer, "ControlState");
    std::thread b(writer, "ViewContext");
    a.join();
    b.join();
    EXPECT_EQ(config.GetValue("ControlState", -3), 15);
    EXPECT_EQ(config.GetValue("ViewContext", -3), 15);
    EXPECT_EQ(config.GetValue("BeepOn", 0), 1);
}

TEST_F(ConfigFileTest, RealNumbersReadInTheCLocaleWhateverTheProcessLocale) {
    writeWholeFile(path, kSiteFile);
    CommaDecimalLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale can be built here";
    double real = 0;
    ASSERT_TRUE(config.GetValue("VCapES", &real, kStandbyParametersSection));
    EXPECT_EQ(real, 1500.25);
    ASSERT_TRUE(config.SetValue("FlushLineDelay", 45));
    EXPECT_EQ(config.GetValue("FlushLineDelay", 30), 45);
}

TEST(ConfigFileInit, APathThatDoesNotFitIsRefusedNotCut) {
    Config_File config;
    const std::string folder = "/" + std::string(250, 'f');
    EXPECT_TRUE(config.Init(folder.c_str(), "a.ini"));       // 257 characters fit
    EXPECT_FALSE(config.Init(folder.c_str(), "longer.ini")); // 262 do not
    EXPECT_EQ(config.Path(), "");
    EXPECT_FALSE(config.SetValue("Model", "R4801A")); // no path: nothing is written
    EXPECT_FALSE(config.Init(nullptr, nullptr));
    EXPECT_TRUE(config.Init("C:\\Base\\Instr\\default\\", "zida_config.ini"));
    EXPECT_EQ(config.Path(), "C:/Base/Instr/default/zida_config.ini");
}

} // namespace
