// clsTuneParamsXML on a temporary tune folder with simulated time.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "commaLocale.h"
#include "tuneTestSupport.h"

namespace {

constexpr const char* kParams =
    "<?xml version=\"1.0\"?>\n"
    "<ZIDATuneParams>\n"
    "  <TOF>\n"
    "    <AutotuneParameters>\n"
    "      <RampParams><PointsToSmooth>3</PointsToSmooth>"
    "<FirstPointSettlingTimeInms>12.5</FirstPointSettlingTimeInms></RampParams>\n"
    "      <Calibration><BinarySearchAbTolerance></BinarySearchAbTolerance>"
    "<AIC_TargetMaxAb>2e5</AIC_TargetMaxAb></Calibration>\n"
    "      <Limits><InitTOFTune_MaxL1L2Delta>10</InitTOFTune_MaxL1L2Delta></Limits>\n"
    "    </AutotuneParameters>\n"
    "    <ManualTuneParameters>\n"
    "      <IndexedSlicer><MostRecentWidePosition>1</MostRecentWidePosition></IndexedSlicer>\n"
    "    </ManualTuneParameters>\n"
    "  </TOF>\n"
    "  <Misc><QuadMaxMass>4000</QuadMaxMass></Misc>\n"
    "  <Mode>\n"
    "    <Tune polarity=\"pos\" source=\"ESI\"><Allowed>YES</Allowed>"
    "<InitialAutotuneStartingSetpointValues><Param internalName=\"Fragmentor\">175</Param>"
    "</InitialAutotuneStartingSetpointValues></Tune>\n"
    "    <Tune polarity=\"neg\" source=\"ESI\"><Allowed>Yes</Allowed></Tune>\n"
    "    <Tune polarity=\"pos\" source=\"APCI\"><Allowed>yes</Allowed></Tune>\n"
    "    <Tune polarity=\"pos\" source=\"MALDI\"><Allowed>NO</Allowed></Tune>\n"
    "    <Tune polarity=\"neg\" source=\"MALDI\"/>\n"
    "  </Mode>\n"
    "</ZIDATuneParams>\n";

class TuneParamsTest : public TuneFolderTest {
  protected:
    TuneParamsTest() {
        write("TuneParams.xml", kParams);
        params = make();
    }
    static ComPtr<_clsTuneParamsXML> make() {
        ComPtr<_clsTuneParamsXML> made;
        EXPECT_EQ(createInstance(CLSID_clsTuneParamsXML, made), S_OK);
        return made;
    }
    static double limit(_clsTuneParamsXML* from, const std::string& group, const std::string& name,
                        bool reload = false) {
        double value = -1;
        const HRESULT hr = from->GetAutotuneLimitValue(group, name, reload, &value);
        EXPECT_EQ(hr, S_OK) << vbErrorFromCall(hr).description();
        return value;
    }
    bool supported(const std::string& polarity, const std::string& source) {
        bool value = false;
        const HRESULT hr = params->IsThisSourceSupportedForAutotuning(polarity, source, &value);
        EXPECT_EQ(hr, S_OK) << vbErrorFromCall(hr).description();
        return value;
    }
    std::string path() const { return folder() + "TuneParams.xml"; }

    ComPtr<_clsTuneParamsXML> params;
};

TEST_F(TuneParamsTest, LimitValuesAreNumbersFromTheCacheUnlessReloaded) {
    EXPECT_EQ(limit(params.get(), "RampParams", "PointsToSmooth"), 3.0);
    EXPECT_EQ(limit(params.get(), "RampParams", "FirstPointSettlingTimeInms"), 12.5);
    EXPECT_EQ(limit(params.get(), "Calibration", "AIC_TargetMaxAb"), 200000.0);
    ASSERT_EQ(make()->WriteTuneParamValue("RampParams", "PointsToSmooth", "5", Bstr()), S_OK);
    EXPECT_EQ(limit(params.get(), "RampParams", "PointsToSmooth"), 3.0);
    EXPECT_EQ(limit(params.get(), "RampParams", "PointsToSmooth", true), 5.0);
}

TEST_F(TuneParamsTest, NumbersReadWithAPointUnderADecimalCommaLocale) {
    const CommaDecimalLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no decimal-comma locale can be built here";
    EXPECT_EQ(limit(params.get(), "RampParams", "FirstPointSettlingTimeInms"), 12.5);
}

TEST_F(TuneParamsTest, AnEmptyTextIsATypeMismatchTracedBeforeItIsRaised) {
    double value = 0;
    const TraceMark mark;
    EXPECT_EQ(errorOf(params->GetAutotuneLimitValue("Calibration", "BinarySearchAbTolerance", false,
                                                    &value))
                  .number(),
              13);
    EXPECT_TRUE(mark.has("Ostrabel 9 - GetAutotuneLimitValue: GetAutotuneLimitValue: error[13, "
                         "Type mismatch] querying for element[BinarySearchAbTolerance]"));
}

TEST_F(TuneParamsTest, MissingGroupsAndNamesFailWithTheirTexts) {
    double value = 0;
    EXPECT_EQ(errorOf(params->GetAutotuneLimitValue("NoGroup", "PointsToSmooth", false, &value)),
              VbError(-905,
                      "XML Query failed for /ZIDATuneParams/TOF/AutotuneParameters/NoGroup, "
                      "PointsToSmooth",
                      "GetTuneParamByXMLPath"));
    EXPECT_EQ(errorOf(params->GetAutotuneLimitValue("RampParams", "NoName", false, &value)),
              VbError(-904, "Item[RampParams\\NoName] not found in Tune XML config file",
                      "AutotuneParameterXMLConfigFileReader"));
    EXPECT_EQ(
        errorOf(params->GetManualTuneValue("SetpointUI", "QuadProfileWindow_Max", false, &value)),
        VbError(-905, "ChosenRootNode is nothing", "TuneParams.GetManualTuneValue"));
    EXPECT_EQ(
        errorOf(params->GetTuneParamByXMLPath("/ZIDATuneParams/Misc", "NoName", false, &value)),
        VbError(-904,
                "Item[NoName] not found in Tune XML config file at "
                "path[/ZIDATuneParams/Misc]",
                "AutotuneParameterXMLConfigFileReader"));
    EXPECT_EQ(errorOf(params->GetAutoParm("RampParams", 3, false, &value)).number(), -904);
}

TEST_F(TuneParamsTest, PathReadsTakePredicatesInTheirNames) {
    double value = 0;
    ASSERT_EQ(params->GetTuneParamByXMLPath(
                  "/ZIDATuneParams/Mode/Tune[@polarity=\"pos\" and @source=\"ESI\"]/"
                  "InitialAutotuneStartingSetpointValues",
                  "Param[@internalName=\"Fragmentor\"]", false, &value),
              S_OK);
    EXPECT_EQ(value, 175.0);
    Bstr name;
    ASSERT_EQ(params->GetAutotuneParameterXMLPath(&name), S_OK);
    EXPECT_EQ(name.str(), "TuneParams.xml");
}

TEST_F(TuneParamsTest, ManualValuesRefuseOtherGroupsAfterLoading) {
    double value = 0;
    std::filesystem::remove(file("TuneParams.xml"));
    // A fresh instance loads first: the missing file fails before the group check.
    EXPECT_EQ(errorOf(params->GetManualTuneValue("Limits", "X", false, &value)).number(), -904);
    write("TuneParams.xml", kParams);
    const TraceMark mark;
    EXPECT_EQ(
        errorOf(params->GetManualTuneValue("Limits", "InitTOFTune_MaxL1L2Delta", true, &value))
            .number(),
        -906);
    EXPECT_EQ(mark.count("Ostrabel 9 > OpenTuneParamsXML"), 1u);
    ASSERT_EQ(params->GetManualTuneValue("IndexedSlicer", "MostRecentWidePosition", false, &value),
              S_OK);
    EXPECT_EQ(value, 1.0);
}

TEST_F(TuneParamsTest, LimitsAreNotWritableAndTheFileIsNotTouched) {
    const TraceMark mark;
    EXPECT_EQ(
        errorOf(params->WriteTuneParamValue("Limits", "InitTOFTune_MaxL1L2Delta", "1", Bstr()))
            .number(),
        -906);
    EXPECT_EQ(mark.count("OpenTuneParamsXML"), 0u);
    EXPECT_EQ(read("TuneParams.xml"), kParams);
    EXPECT_FALSE(std::filesystem::exists(file(".TuneParams.xml.lock")));
}

TEST_F(TuneParamsTest, WritesGoToTheAutotuneTreeOrTheTreeNamed) {
    ASSERT_EQ(params->WriteTuneParamValue("IndexedSlicer", "MostRecentWidePosition", "3",
                                          "ManualTuneParameters"),
              S_OK);
    double value = 0;
    ASSERT_EQ(params->GetManualTuneValue("IndexedSlicer", "MostRecentWidePosition", true, &value),
              S_OK);
    EXPECT_EQ(value, 3.0);
    // Without a tree node the autotune tree is written, which has no such group.
    EXPECT_EQ(errorOf(params->WriteTuneParamValue("IndexedSlicer", "MostRecentWidePosition", "4",
                                                  Bstr())),
              VbError(-905,
                      "XML Query failed for /ZIDATuneParams/TOF/AutotuneParameters/"
                      "IndexedSlicer, MostRecentWidePosition, 4",
                      "GetTuneParamByXMLPath"));
    EXPECT_EQ(errorOf(params->WriteTuneParamValue("RampParams", "NoName", "4", Bstr())),
              VbError(-904, "Item[RampParams\\NoName] not found in Tune XML config file",
                      "AutotuneParameterXMLConfigFileReader"));
}

TEST_F(TuneParamsTest, AReadOnlyFileIsTracedMadeWritableAndSaved) {
    ASSERT_EQ(::chmod(file("TuneParams.xml").c_str(), 0444), 0);
    const TraceMark mark;
    ASSERT_EQ(params->WriteTuneParamValue("RampParams", "PointsToSmooth", "7", Bstr()), S_OK);
    EXPECT_TRUE(mark.has("Ostrabel 9 - WriteTuneParamValue: XML file was set read-only; removing "
                         "read-only attribute"));
    struct stat status;
    ASSERT_EQ(::stat(file("TuneParams.xml").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(limit(make().get(), "RampParams", "PointsToSmooth"), 7.0);
}

TEST_F(TuneParamsTest, ASaveThatFailsThreeTimesFailsAndKeepsTheFile) {
    const TraceMark mark;
    {
        const FileSizeLimit limit(64);
        EXPECT_EQ(errorOf(params->WriteTuneParamValue("RampParams", "PointsToSmooth", "9", Bstr())),
                  VbError(-904,
                          "TuneParamsXML: Failed to load XML file: " + path() + "; parseError[0]",
                          "AutotuneParameterXMLConfigFileReader"));
    }
    EXPECT_EQ(mark.count("Ostrabel 9 - WriteTuneParamValue: XML load failed; parseError[0]"), 3u);
    EXPECT_TRUE(mark.has("Ostrabel 9 - WriteTuneParamValue: TuneParamsXML: Failed to load XML: " +
                         path() + "; parseError[0]"));
    EXPECT_EQ(time_.pauses(), (std::vector<uint32_t>{200, 200, 200}));
    EXPECT_EQ(read("TuneParams.xml"), kParams);
}

TEST_F(TuneParamsTest, AutotunePermissionIsYesInAnyCase) {
    EXPECT_TRUE(supported("pos", "ESI"));
    EXPECT_TRUE(supported("neg", "ESI"));
    EXPECT_TRUE(supported("pos", "APCI"));
    EXPECT_FALSE(supported("pos", "MALDI"));
    EXPECT_FALSE(supported("neg", "APCI"));          // no Tune element
    EXPECT_FALSE(supported("Pos", "ESI"));           // attributes compare exactly
    EXPECT_FALSE(supported("pos\"]|//*[\"", "ESI")); // a quote makes no query
    bool value = true;
    EXPECT_EQ(errorOf(params->IsThisSourceSupportedForAutotuning("neg", "MALDI", &value)).number(),
              91); // a Tune element without Allowed
}

} // namespace
