// The type library TOFTuneLib through its member tables, and the tracing of
// the two libraries loaded in one process.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>

#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "tuneTestSupport.h"

namespace {

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

TEST(TOFTuneLibTypeLibrary, AutotuneStatusHasItsPairsAndSingleCodes) {
    EXPECT_EQ(std::size(AUTOTUNE_STATUS::members), 179u);
    std::map<int32_t, std::string_view> byValue;
    for (const TypeLibMember& m : AUTOTUNE_STATUS::members)
        EXPECT_TRUE(byValue.emplace(m.value, m.name).second) << m.name;
    for (int32_t v = 0; v <= 151; ++v)
        EXPECT_TRUE(byValue.count(v)) << v; // no gaps from 0 to 151
    for (const int32_t single : {0, 1, 2, 139, 144, 145}) {
        EXPECT_FALSE(endsWith(byValue[single], "_START")) << single;
        EXPECT_FALSE(endsWith(byValue[single], "_END")) << single;
    }
    for (const auto& [value, name] : byValue) {
        if (!endsWith(name, "_START"))
            continue;
        const std::string step(name.substr(0, name.size() - 6));
        EXPECT_EQ(byValue[value + 1], step + "_END") << name;
        if (value >= 140) {
            EXPECT_EQ(value % 2, 0) << name;
        }
    }
    EXPECT_EQ(AUTOTUNE_STATUS::AUTOTUNE_ABORTED, 1);
    EXPECT_EQ(AUTOTUNE_STATUS::ERROR_MassAxisCalibrationFailed_NoLikelyAFound, -822);
    EXPECT_EQ(AUTOTUNE_STATUS::OPTIMIZE_2Lens1_START, 140);
}

TEST(TOFTuneLibTypeLibrary, StatusIdsRunFrom0To69) {
    ASSERT_EQ(std::size(statusID::members), 70u);
    for (size_t i = 0; i < std::size(statusID::members); ++i)
        EXPECT_EQ(statusID::members[i].value, static_cast<int32_t>(i));
    EXPECT_EQ(statusID::QK_OPTIMIZE_BOTSLITS, 61);
    EXPECT_EQ(AUTOTUNE_STATUS::QK_OPTIMIZE_BOTSLIT_START, 93);
}

TEST(TOFTuneLibTypeLibrary, CountingStartsWhereEachEnumerationSays) {
    EXPECT_EQ(SamplingRateId::SamplingRateId_1GHz, 0);
    EXPECT_EQ(SamplingRateSetpoint::SamplingRateSetpoint_1GHz, 1);
    for (const TypeLibMember& m : enumQuadType::members)
        EXPECT_NE(m.value, 0) << m.name;
}

class TwoLibrariesTest : public TuneFolderTest {};

TEST_F(TwoLibrariesTest, EachLibraryTracesUnderItsOwnName) {
    write("TunePreferences.xml", "<TunePreferences><AbortFlag>0</AbortFlag></TunePreferences>");
    const TraceMark mark;
    std::thread([&] { // a thread of its own: both libraries start up in it
        ComPtr<_clsXMLReaderWriter> xml;
        ComPtr<_clsTunePrefsXML> prefs;
        ASSERT_EQ(createInstance(kProgId_clsXMLReaderWriter, xml), S_OK);
        ASSERT_EQ(createInstance(kProgId_clsTunePrefsXML, prefs), S_OK);
        Bstr value;
        ASSERT_EQ(prefs->GetTunePreference("AbortFlag", false, &value), S_OK);
        ASSERT_EQ(xml->GetValueByXMLPath(file("TunePreferences.xml"), "TunePreferences",
                                         "AbortFlag", &value),
                  S_OK);
        EXPECT_EQ(value.str(), "0");
    })
        .join();
    EXPECT_EQ(mark.lines(),
              (std::vector<std::string>{
                  "Ostrabel 9 > GetTunePreference", "Ostrabel 9 > OpenTunePrefsXML",
                  "Ostrabel 9 < OpenTunePrefsXML", "Ostrabel 9 < GetTunePreference",
                  "Pallowin 9 > GetValueByXMLPath", "Pallowin 9 > clsXMLReaderWriter.OpenXMLFile",
                  "Pallowin 9 < clsXMLReaderWriter.OpenXMLFile",
                  "Pallowin 9 - GetValueByXMLPath: Seeking Node[TunePreferences]",
                  "Pallowin 9 < GetValueByXMLPath"}));
}

} // namespace
