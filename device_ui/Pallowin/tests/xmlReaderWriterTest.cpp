// clsXMLReaderWriter on temporary files with simulated time, created by its
// class id as its callers create it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "TOFGlobals.h"
#include "classRegistry.h"
#include "tuneTestSupport.h"

namespace {

constexpr const char* kCalibrations =
    "<?xml version=\"1.0\"?>\n"
    "<DefaultMassCalibration>\n"
    "  <DefaultCalibrations>\n"
    "    <DefaultCalibration DefaultCalibrationID=\"1\">\n"
    "      <Step Number=\"1\"><Values><Value Number=\"1\">0.5</Value>"
    "<Value Number=\"2\">12.25</Value></Values><ValueUseFlags>3</ValueUseFlags></Step>\n"
    "      <Step Number=\"1\"><Values><Value Number=\"1\">second match</Value></Values></Step>\n"
    "      <Step Number=\"2\"><Values><Value Number=\"1\"/></Values>"
    "<Note>mixed <b>bold</b> text</Note></Step>\n"
    "    </DefaultCalibration>\n"
    "  </DefaultCalibrations>\n"
    "</DefaultMassCalibration>\n";

constexpr const char* kStep1 = "/DefaultMassCalibration/DefaultCalibrations/"
                               "DefaultCalibration[@DefaultCalibrationID='1']/Step[@Number='1']";

class XmlReaderWriterTest : public TuneFolderTest {
  protected:
    XmlReaderWriterTest() {
        EXPECT_EQ(createInstance(CLSID_clsXMLReaderWriter, xml), S_OK);
        write("DefaultMassCalibration.xml", kCalibrations);
    }
    std::string get(const std::string& path, const std::string& name) {
        Bstr value;
        const HRESULT hr =
            xml->GetValueByXMLPath(file("DefaultMassCalibration.xml"), path, name, &value);
        EXPECT_EQ(hr, S_OK) << vbErrorFromCall(hr).description();
        return value.str();
    }

    ComPtr<_clsXMLReaderWriter> xml;
};

TEST_F(XmlReaderWriterTest, AMissingFileIsTriedThreeTimesThenFailsWithTheLoadError) {
    const TraceMark mark;
    const std::string missing = file("missing.xml");
    Bstr value;
    const VbError e = errorOf(xml->GetValueByXMLPath(missing, "/A", "B", &value));
    const std::string code = std::to_string(makeHresult(0x80070002));
    EXPECT_EQ(e, VbError(-904,
                         "XMLReaderWriter: Failed to load XML file: " + missing + "; parseError[" +
                             code + "]",
                         "GlobalsXMLReaderWriter"));
    EXPECT_EQ(mark.count("Pallowin 9 - clsXMLReaderWriter.OpenXMLFile: XML load failed; "
                         "parseError[" +
                         code + "]"),
              2u);
    EXPECT_TRUE(mark.has("Pallowin 9 - clsXMLReaderWriter.OpenXMLFile: XMLReaderWriter: Failed "
                         "to load XML: " +
                         missing + "; parseError[" + code + "]"));
    EXPECT_TRUE(mark.has("Pallowin 9 - GetValueByXMLPath: clsTunePreferencesXML: error[-904, " +
                         e.description() + "] querying for element[B]"));
    EXPECT_EQ(time_.pauses(), (std::vector<uint32_t>{200, 200})); // none after the third
}

TEST_F(XmlReaderWriterTest, ReadsTheFirstMatchEmptyElementsAndNestedText) {
    EXPECT_EQ(get(std::string(kStep1) + "/Values", "Value[@Number='1']"), "0.5");
    EXPECT_EQ(get(std::string(kStep1) + "/Values", "Value[@Number='2']"), "12.25");
    EXPECT_EQ(get(kStep1, "ValueUseFlags"), "3");
    EXPECT_EQ(get("//Step[@Number='2']/Values", "Value[@Number='1']"), "");
    EXPECT_EQ(get("//Step[@Number='2']", "Note"), "mixed bold text");
}

TEST_F(XmlReaderWriterTest, TracesEntryExitAndTheSoughtNode) {
    const TraceMark mark;
    get(kStep1, "ValueUseFlags");
    EXPECT_EQ(mark.lines(),
              (std::vector<std::string>{
                  "Pallowin 9 > GetValueByXMLPath", "Pallowin 9 > clsXMLReaderWriter.OpenXMLFile",
                  "Pallowin 9 < clsXMLReaderWriter.OpenXMLFile",
                  "Pallowin 9 - GetValueByXMLPath: Seeking Node[" + std::string(kStep1) + "]",
                  "Pallowin 9 < GetValueByXMLPath"}));
}

TEST_F(XmlReaderWriterTest, AWriteChangesOneValueAndLeavesAReadOnlyFileWritable) {
    const std::string path = file("DefaultMassCalibration.xml");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(xml->WriteValueByXMLPath(path, std::string(kStep1) + "/Values", "Value[@Number='2']",
                                       "7.5"),
              S_OK);
    EXPECT_EQ(get(std::string(kStep1) + "/Values", "Value[@Number='2']"), "7.5");
    EXPECT_EQ(get(std::string(kStep1) + "/Values", "Value[@Number='1']"), "0.5");
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u); // writable, the other bits kept
}

TEST_F(XmlReaderWriterTest, AMissingChildFailsAndLeavesTheFileByteForByte) {
    const std::string path = file("DefaultMassCalibration.xml");
    const VbError e = errorOf(xml->WriteValueByXMLPath(path, kStep1, "Absent", "1"));
    EXPECT_EQ(e, VbError(-904,
                         "Item[Absent] not found in Tune XML config file at path[" +
                             std::string(kStep1) + "]",
                         "GlobalsXMLReaderWriter"));
    EXPECT_EQ(read("DefaultMassCalibration.xml"), kCalibrations);
}

TEST_F(XmlReaderWriterTest, AMissingPathFailsWithTheMembersOwnSource) {
    const std::string path = file("DefaultMassCalibration.xml");
    Bstr value;
    EXPECT_EQ(errorOf(xml->GetValueByXMLPath(path, "/Nowhere", "Value", &value)),
              VbError(-905, "XML Query failed for /Nowhere, Value",
                      "GlobalsXMLReader.GetValueByXMLPath"));
    const TraceMark mark;
    EXPECT_EQ(errorOf(xml->WriteValueByXMLPath(path, "/Nowhere", "Value", "2")),
              VbError(-905, "XML Query failed for /Nowhere, Value",
                      "GlobalsXMLReader.WriteValueByXMLPath"));
    EXPECT_TRUE(mark.has("Pallowin 9 - WriteValueByXMLPath: clsTunePreferencesXML: error[-905, "
                         "XML Query failed for /Nowhere, Value] writing element[Value, 2]"));
    EXPECT_EQ(read("DefaultMassCalibration.xml"), kCalibrations);
}

TEST_F(XmlReaderWriterTest, ASaveThatFailsThreeTimesFailsWithTheLoadTextAndKeepsTheFile) {
    const std::string path = file("DefaultMassCalibration.xml");
    const TraceMark mark;
    {
        const FileSizeLimit limit(64); // smaller than the document
        EXPECT_EQ(errorOf(xml->WriteValueByXMLPath(path, kStep1, "ValueUseFlags", "1")),
                  VbError(-904,
                          "XMLReaderWriter: Failed to load XML file: " + path + "; parseError[0]",
                          "GlobalsXMLReaderWriter"));
    }
    EXPECT_EQ(mark.count("WriteValueByXMLPath: XML load failed; parseError[0]"), 2u);
    EXPECT_EQ(mark.count("error[-904"), 0u); // no error report for a failed save
    EXPECT_EQ(time_.pauses(), (std::vector<uint32_t>{200, 200}));
    EXPECT_EQ(read("DefaultMassCalibration.xml"), kCalibrations);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tuneFolder_.path()),
                            std::filesystem::directory_iterator()),
              2); // the file and its lock file, no temporary left behind
}

} // namespace
