#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "SystemInfo.h"
#include "classRegistry.h"

namespace {

// Sets or clears one variable for the test's scope.
class ScopedSetting {
  public:
    ScopedSetting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedSetting() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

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
    ScopedSetting install("QTOF_INSTALL_FOLDER", "/opt/qtof");
    EXPECT_EQ(item(kSystemInfoBaseFolder), "/home/operator/.local/share/qtof");
    EXPECT_EQ(item(kSystemInfoTuneFolder), "/home/operator/.local/share/qtof/Tune/");
    EXPECT_EQ(item(kSystemInfoInstallFolder), "/opt/qtof");
    {
        ScopedSetting otherBase("QTOF_BASE_FOLDER", "/data/qtof");
        EXPECT_EQ(item(kSystemInfoTuneFolder), "/data/qtof/Tune/");
        ScopedSetting otherTune("QTOF_TUNE_FOLDER", "/data/tunes");
        EXPECT_EQ(item(kSystemInfoTuneFolder), "/data/tunes/"); // always ends in "/"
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
