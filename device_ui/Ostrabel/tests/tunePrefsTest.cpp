// clsTunePrefsXML on a temporary tune folder with simulated time, created by
// its class id.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "tuneTestSupport.h"

namespace {

constexpr const char* kPreferences = "<?xml version=\"1.0\"?>\n"
                                     "<TunePreferences>\n"
                                     "  <AbortFlag>0</AbortFlag>\n"
                                     "  <LogSetpointTraffic>Yes</LogSetpointTraffic>\n"
                                     "  <SkipInitialAutotuneSDG>yes</SkipInitialAutotuneSDG>\n"
                                     "  <FPS_PolaritiesToTune></FPS_PolaritiesToTune>\n"
                                     "</TunePreferences>\n";

class TunePrefsTest : public TuneFolderTest {
  protected:
    TunePrefsTest() {
        write("TunePreferences.xml", kPreferences);
        prefs = make();
    }
    static ComPtr<_clsTunePrefsXML> make() {
        ComPtr<_clsTunePrefsXML> made;
        EXPECT_EQ(createInstance(CLSID_clsTunePrefsXML, made), S_OK);
        return made;
    }
    static std::string get(_clsTunePrefsXML* from, const std::string& key, bool reload = false) {
        Bstr value;
        const HRESULT hr = from->GetTunePreference(key, reload, &value);
        EXPECT_EQ(hr, S_OK) << vbErrorFromCall(hr).description();
        return value.str();
    }
    std::string path() const { return folder() + "TunePreferences.xml"; }

    ComPtr<_clsTunePrefsXML> prefs;
};

TEST_F(TunePrefsTest, ValuesAreTheExactElementTexts) {
    EXPECT_EQ(get(prefs.get(), "LogSetpointTraffic"), "Yes");
    EXPECT_EQ(get(prefs.get(), "SkipInitialAutotuneSDG"), "yes"); // not "Yes"
    EXPECT_EQ(get(prefs.get(), "FPS_PolaritiesToTune"), "");
}

TEST_F(TunePrefsTest, AMissingKeyAndAWrongRootFailWithTheirTexts) {
    Bstr value;
    const TraceMark mark;
    EXPECT_EQ(errorOf(prefs->GetTunePreference("NoSuchKey", false, &value)),
              VbError(-904, "Item[NoSuchKey] not found in Tune XML config file",
                      "AutotuneParameterXMLConfigFileReader"));
    EXPECT_TRUE(mark.has("Ostrabel 9 - GetTunePreference: GetTunePreference: error[-904, "
                         "Item[NoSuchKey] not found in Tune XML config file] querying for "
                         "element[NoSuchKey]"));
    EXPECT_EQ(errorOf(prefs->WriteTunePreference("NoSuchKey", "Yes")).number(), -904);
    EXPECT_EQ(read("TunePreferences.xml"), kPreferences);

    write("TunePreferences.xml", "<TunePrefs><AbortFlag>0</AbortFlag></TunePrefs>");
    const VbError wrongRoot(-905, "ChosenTunePreferencesRootNode is nothing",
                            "AutotuneParameterXMLConfigFileReader");
    EXPECT_EQ(errorOf(prefs->GetTunePreference("AbortFlag", true, &value)), wrongRoot);
    EXPECT_EQ(errorOf(prefs->WriteTunePreference("AbortFlag", "1")), wrongRoot);
}

TEST_F(TunePrefsTest, AFailedLoadLeavesAnEmptyCacheUntilAReload) {
    std::filesystem::remove(file("TunePreferences.xml"));
    Bstr value;
    const TraceMark mark;
    const std::string code = std::to_string(makeHresult(0x80070002));
    EXPECT_EQ(
        errorOf(prefs->GetTunePreference("AbortFlag", false, &value)),
        VbError(-904,
                "TunePrefsXML: Failed to load XML file: " + path() + "; parseError[" + code + "]",
                "AutotuneParameterXMLConfigFileReader"));
    EXPECT_EQ(mark.count("Ostrabel 9 - OpenTunePrefsXML: XML load failed; parseError["), 2u);
    EXPECT_TRUE(mark.has("Ostrabel 9 - OpenTunePrefsXML: TunePrefsXML: Failed to load XML: " +
                         path() + "; parseError[" + code + "]"));
    EXPECT_EQ(time_.pauses(), (std::vector<uint32_t>{200, 200}));

    write("TunePreferences.xml", kPreferences);
    EXPECT_EQ(errorOf(prefs->GetTunePreference("AbortFlag", false, &value)).number(), -905);
    EXPECT_EQ(get(prefs.get(), "AbortFlag", true), "0");
}

TEST_F(TunePrefsTest, AnotherInstanceSeesAWriteOnlyAfterReloading) {
    const ComPtr<_clsTunePrefsXML> other = make();
    EXPECT_EQ(get(other.get(), "LogSetpointTraffic"), "Yes");
    ASSERT_EQ(prefs->WriteTunePreference("LogSetpointTraffic", "No"), S_OK);
    EXPECT_EQ(get(prefs.get(), "LogSetpointTraffic"), "No"); // the writer's cache holds it
    EXPECT_EQ(get(other.get(), "LogSetpointTraffic"), "Yes");
    EXPECT_EQ(get(other.get(), "LogSetpointTraffic", true), "No");
}

TEST_F(TunePrefsTest, AWriteKeepsAnotherWritersEarlierChange) {
    EXPECT_EQ(get(prefs.get(), "AbortFlag"), "0"); // loaded before the other change
    ASSERT_EQ(make()->WriteTunePreference("SkipInitialAutotuneSDG", "No"), S_OK);
    ASSERT_EQ(prefs->WriteTunePreference("AbortFlag", "1"), S_OK);
    const ComPtr<_clsTunePrefsXML> fresh = make();
    EXPECT_EQ(get(fresh.get(), "AbortFlag"), "1");
    EXPECT_EQ(get(fresh.get(), "SkipInitialAutotuneSDG"), "No");
}

TEST_F(TunePrefsTest, AReadOnlyFileIsMadeWritableKeepingItsOtherBits) {
    ASSERT_EQ(::chmod(file("TunePreferences.xml").c_str(), 0440), 0);
    ASSERT_EQ(prefs->WriteTunePreference("AbortFlag", "1"), S_OK);
    struct stat status;
    ASSERT_EQ(::stat(file("TunePreferences.xml").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(get(make().get(), "AbortFlag"), "1");
}

TEST_F(TunePrefsTest, ASaveThatFailsThreeTimesRaisesTheSavesOwnError) {
    const TraceMark mark;
    VbError e;
    {
        const FileSizeLimit limit(32);
        e = errorOf(prefs->WriteTunePreference("AbortFlag", "1"));
    }
    EXPECT_NE(e.number(), -904);
    EXPECT_NE(e.description().find("XML save failed"), std::string::npos) << e.description();
    EXPECT_EQ(mark.count("Ostrabel 9 - WriteTunePreference: XML load failed; parseError[0]"), 2u);
    EXPECT_EQ(mark.count("WriteTunePreference: error[" + std::to_string(e.number()) + ", " +
                         e.description() + "] writing element[AbortFlag, 1]"),
              1u);
    EXPECT_EQ(time_.pauses(), (std::vector<uint32_t>{200, 200}));
    EXPECT_EQ(read("TunePreferences.xml"), kPreferences);
    EXPECT_EQ(get(prefs.get(), "AbortFlag"), "1"); // the cache holds the new text
}

} // namespace
