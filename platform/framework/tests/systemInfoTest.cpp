#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "SystemInfo.h"
#include "classRegistry.h"
#include "scopedSetting.h"

namespace {

std::string item(int32_t id) {
    ComPtr<IBrolSystemInfo> info;
    EXPECT_EQ(createInstance(CLSID_SystemInfo, info), S_OK);
    Bstr value;
    const HRESULT hr = info->GetItem(id, &value);
    return SUCCEEDED(hr) ? value.str() : hresultHex(hr);
}

TEST(SystemInfo, FoldersFollowTheirSettingsAndDefaults) {
    ScopedSetting home("HOME", "/home/operator");
    ScopedSetting base("QTOF_BASE_FOLDER", nullptr);
    ScopedSetting tune("QTOF_TUNE_FOLDER", nullptr);
    ScopedSetting data("QTOF_DATA_FOLDER", nullptr);
    ScopedSetting install("QTOF_INSTALL_FOLDER", "/opt/qtof");
    ScopedSetting help("QTOF_HELP_FILE", nullptr);
    EXPECT_EQ(item(kSystemInfoHelpFile), "/opt/qtof/help/help.html");
    {
        ScopedSetting otherHelp("QTOF_HELP_FILE", "C:\\help\\tune.html");
        EXPECT_EQ(item(kSystemInfoHelpFile), "C:/help/tune.html");
    }
    EXPECT_EQ(item(kSystemInfoBaseFolder), "/home/operator/.local/share/qtof");
    EXPECT_EQ(item(kSystemInfoTuneFolder), "/home/operator/.local/share/qtof/Tune/");
    EXPECT_EQ(item(kSystemInfoInstallFolder), "/opt/qtof");
    EXPECT_EQ(item(kSystemInfoDataFolder), "/home/operator/.local/share/qtof/Data");
    {
        ScopedSetting otherBase("QTOF_BASE_FOLDER", "/data/qtof");
        EXPECT_EQ(item(kSystemInfoTuneFolder), "/data/qtof/Tune/");
        ScopedSetting otherTune("QTOF_TUNE_FOLDER", "/data/tunes");
        EXPECT_EQ(item(kSystemInfoTuneFolder), "/data/tunes/"); // always ends in "/"
        EXPECT_EQ(item(kSystemInfoDataFolder), "/data/qtof/Data");
        ScopedSetting otherData("QTOF_DATA_FOLDER", "D:\\runs\\");
        EXPECT_EQ(item(kSystemInfoDataFolder), "D:/runs/");
    }
    EXPECT_EQ(item(77), hresultHex(E_INVALIDARG));
}

TEST(SystemInfo, InstrumentTypeIsZiriOrTofAndNothingElse) {
    struct Case {
        const char* setting;
        std::string expected;
    };
    const Case cases[] = {{nullptr, "ZIRI"},
                          {"ziri", "ZIRI"},
                          {"TOF", "TOF"},
                          {"tof", "TOF"},
                          {"QTOF", hresultHex(E_INVALIDARG)}};
    for (const Case& c : cases) {
        ScopedSetting type("QTOF_INSTRUMENT_TYPE", c.setting);
        EXPECT_EQ(item(kSystemInfoInstrumentType), c.expected) << (c.setting ? c.setting : "unset");
    }
}

TEST(SystemInfo, NativePathTurnsBackslashesIntoSlashes) {
    EXPECT_EQ(nativePath("/base\\Instr\\default\\\\zida_config.ini"),
              "/base/Instr/default/zida_config.ini");
    EXPECT_EQ(nativePath("C:\\Data\\"), "C:/Data/");
    EXPECT_EQ(nativePath(""), "");
}

} // namespace

namespace {

TEST(SystemInfo, TheVersionQueryAnswersTheReleaseTheBuildAndNoPatches) {
    ComPtr<IBrolSystemInfo> info;
    ASSERT_EQ(createInstance(CLSID_SystemInfo, info), S_OK);
    Bstr release("x"), build("x"), patches("x");
    ASSERT_EQ(info->GetVersion(&release, &build, &patches), S_OK);
    EXPECT_EQ(release.str(), QTOF_RELEASE_NUMBER);
    EXPECT_FALSE(build.str().empty());
    EXPECT_EQ(patches.str(), "");
    EXPECT_EQ(systemInfoVersion(nullptr, nullptr, nullptr), E_POINTER);
}

} // namespace
