// CalMassList through its interface on files of a temporary folder: the list
// texts and their flags, saves that replace only the changed lists, the line
// check before a save, document-type validation, the used calibrants of the
// default list, and the shipped default mass list against the emulated
// board's calibrants.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "isotopes.h"
#include "spectrumModel.h"
#include "tuneKeys.h"
#include "tuneTestSupport.h"
#include "usedCalibrants.h"
#include "xmlDocument.h"

namespace {

// Two lists with content of their own around them, in an indented layout.
constexpr const char* kTwoLists =
    "<?xml version=\"1.0\"?>\n"
    "<!-- calibrants -->\n"
    "<ZIDA_MassListConfiguration version=\"2\">\n"
    "  <Configuration IonSource=\"ESI\" IonPolarity=\"Positive\" Note=\"kept\">\n"
    "    <MassList>\n"
    "      <mass Used=\"1\">118.086255</mass>\n"
    "      <mass Used=\"0\">322.048121</mass>\n"
    "      <mass Used=\"1\">622.028960</mass>\n"
    "    </MassList>\n"
    "    <Reference mz=\"922.009798\"/>\n"
    "  </Configuration>\n"
    "  <Configuration IonSource=\"ESI\" IonPolarity=\"Negative\">\n"
    "    <!-- negative ions -->\n"
    "    <MassList>\n"
    "      <mass Used=\"1\">112.985587</mass>\n"
    "      <mass Used=\"1\">1033.988109</mass>\n"
    "    </MassList>\n"
    "  </Configuration>\n"
    "</ZIDA_MassListConfiguration>\n";

// A document type of mass-list files whose Used flags are "0" or "1".
constexpr const char* kMassListDtd = "<!ELEMENT ZIDA_MassListConfiguration (Configuration*)>\n"
                                     "<!ELEMENT Configuration (MassList)>\n"
                                     "<!ATTLIST Configuration IonSource CDATA #REQUIRED\n"
                                     "                        IonPolarity CDATA #REQUIRED>\n"
                                     "<!ELEMENT MassList (mass*)>\n"
                                     "<!ELEMENT mass (#PCDATA)>\n"
                                     "<!ATTLIST mass Used (0|1) #REQUIRED>\n";

constexpr const char* kEsiPositive = "1\t118.086255\n0\t322.048121\n1\t622.028960";
constexpr const char* kEsiNegative = "1\t112.985587\n1\t1033.988109";

std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t start = text.find(from);
    if (start == std::string::npos)
        return "";
    const size_t end = text.find(to, start);
    return end == std::string::npos ? "" : text.substr(start, end + to.size() - start);
}

std::vector<std::string> strings(const SafeArray& array) {
    std::vector<std::string> out;
    for (const Bstr& s : array.data<Bstr>())
        out.push_back(s.str());
    return out;
}

class CalMassListTest : public TuneFolderTest {
  protected:
    CalMassListTest() { lists = make(); }

    static ComPtr<_CalMassList> make() {
        ComPtr<_CalMassList> made;
        EXPECT_EQ(createInstance(CLSID_CalMassList, made), S_OK);
        return made;
    }
    // Writes the file and opens it.
    std::string open(const std::string& text, const std::string& name = "lists.xml") {
        write(name, text);
        const HRESULT hr = lists->OpenMassListFile(file(name));
        EXPECT_EQ(hr, S_OK) << vbErrorFromCall(hr).description();
        return file(name);
    }
    std::string text(const std::string& source, const std::string& polarity) {
        Bstr out;
        const HRESULT hr = lists->GetMassList(source, polarity, &out);
        EXPECT_EQ(hr, S_OK) << vbErrorFromCall(hr).description();
        return out.str();
    }
    std::vector<std::string> lines(const std::string& source, const std::string& polarity) {
        SafeArray out = SafeArray::vector(VT_BSTR, 0);
        EXPECT_EQ(lists->GetMassListArray(source, polarity, &out), S_OK);
        int32_t lower = -1;
        EXPECT_EQ(out.lowerBound(1, &lower), S_OK);
        EXPECT_EQ(lower, 0);
        return strings(out);
    }
    void update(const std::string& source, const std::string& polarity, const std::string& list) {
        const HRESULT hr = lists->UpdateMassList(source, polarity, list);
        EXPECT_EQ(hr, S_OK) << vbErrorFromCall(hr).description();
    }
    bool dirty(const std::string& source, const std::string& polarity) {
        bool out = false;
        EXPECT_EQ(lists->IsMassListDirty(source, polarity, &out), S_OK);
        return out;
    }
    bool anyDirty() {
        bool out = false;
        EXPECT_EQ(lists->AnyMassListsDirty(&out), S_OK);
        return out;
    }
    void save(const std::string& path) {
        const HRESULT hr = lists->SaveMassListToFile(path);
        ASSERT_EQ(hr, S_OK) << vbErrorFromCall(hr).description();
    }
    std::vector<double> fromFile(const std::string& path, const std::string& source,
                                 const std::string& polarity, HRESULT* result = nullptr) {
        SafeArray out = SafeArray::vector(VT_R8, 0);
        const HRESULT hr = lists->GetMassListArrayFromFile(path, source, polarity, &out);
        if (result)
            *result = hr;
        else
            EXPECT_EQ(hr, S_OK) << vbErrorFromCall(hr).description();
        const std::span<const double> values = out.data<double>();
        return {values.begin(), values.end()};
    }
    // A fresh instance's view of a saved file.
    static std::string reopened(const std::string& path, const std::string& source,
                                const std::string& polarity) {
        ComPtr<_CalMassList> other = make();
        EXPECT_EQ(other->OpenMassListFile(path), S_OK);
        Bstr out;
        EXPECT_EQ(other->GetMassList(source, polarity, &out), S_OK);
        return out.str();
    }

    ComPtr<_CalMassList> lists;
};

TEST(CalMassListClass, IsCreatedByItsIdentifiersWithItsInterface) {
    ComPtr<_CalMassList> byName;
    ASSERT_EQ(createInstance(kProgId_CalMassList, byName), S_OK);
    void* dispatch = nullptr;
    ASSERT_EQ(byName->QueryInterface(IDispatch::iid, &dispatch), S_OK);
    static_cast<IDispatch*>(dispatch)->Release();
    EXPECT_EQ(IID__CalMassList, makeGuid("{A88E53BD-635F-4811-8AD3-7B2B2AD952D2}"));
    EXPECT_EQ(CLSID_CalMassList, makeGuid("{EDEA514F-E2CA-4FFB-82B4-C42ADB4F6AB9}"));
}

TEST_F(CalMassListTest, OpenHoldsEachListAsUsedTabMassLines) {
    const struct {
        const char* name;
        const char* file;
        const char* source;
        const char* polarity;
        const char* text;
    } cases[] = {
        {"three masses", kTwoLists, "ESI", "Positive", kEsiPositive},
        {"the key ignores case", kTwoLists, "esi", "NEGATIVE", kEsiNegative},
        {"a MassList without masses",
         "<ZIDA_MassListConfiguration><Configuration IonSource=\"APCI\" IonPolarity=\"Positive\">"
         "<MassList/></Configuration></ZIDA_MassListConfiguration>",
         "APCI", "Positive", ""},
        {"a Configuration without a MassList",
         "<ZIDA_MassListConfiguration><Configuration IonSource=\"APCI\" IonPolarity=\"Positive\">"
         "<Other/></Configuration></ZIDA_MassListConfiguration>",
         "APCI", "Positive", ""},
        {"a later Configuration of the key in another case replaces the text",
         "<ZIDA_MassListConfiguration>"
         "<Configuration IonSource=\"ESI\" IonPolarity=\"Positive\"><MassList>"
         "<mass Used=\"1\">100</mass></MassList></Configuration>"
         "<Configuration IonSource=\"esi\" IonPolarity=\"positive\"><MassList>"
         "<mass Used=\"x\">200</mass></MassList></Configuration></ZIDA_MassListConfiguration>",
         "ESI", "Positive", "x\t200"},
        {"the Used text is copied, the mass text too",
         "<ZIDA_MassListConfiguration><Configuration IonSource=\"ESI\" IonPolarity=\"Positive\">"
         "<MassList><mass Used=\"True\">1,5</mass><mass Used=\"\"/></MassList></Configuration>"
         "</ZIDA_MassListConfiguration>",
         "ESI", "Positive", "True\t1,5\n\t"},
        {"a list the file does not hold", kTwoLists, "MALDI", "Positive", ""},
    };
    for (const auto& c : cases) {
        open(c.file);
        EXPECT_EQ(text(c.source, c.polarity), c.text) << c.name;
        std::vector<std::string> expected;
        std::istringstream text(c.text);
        for (std::string line; std::getline(text, line);)
            expected.push_back(line);
        EXPECT_EQ(lines(c.source, c.polarity), expected) << c.name;
        EXPECT_FALSE(dirty(c.source, c.polarity)) << c.name;
    }
    EXPECT_FALSE(anyDirty());
}

TEST_F(CalMassListTest, UpdateMarksAListChangedOnlyWhenItsTextDiffers) {
    open(kTwoLists);
    update("ESI", "Positive", kEsiPositive);
    EXPECT_FALSE(dirty("ESI", "Positive"));
    EXPECT_FALSE(anyDirty());
    update("ESI", "Positive", "1\t118.086255");
    EXPECT_TRUE(dirty("ESI", "Positive"));
    EXPECT_FALSE(dirty("ESI", "Negative"));
    EXPECT_TRUE(anyDirty());
    EXPECT_EQ(text("ESI", "Positive"), "1\t118.086255");
    update("ESI", "Positive", kEsiPositive); // back to the loaded text: still changed
    EXPECT_TRUE(dirty("ESI", "Positive"));
}

TEST_F(CalMassListTest, SaveReplacesOnlyTheChangedMassListAndKeepsEverythingElse) {
    const std::string path = open(kTwoLists);
    update("ESI", "Positive", "1\t118.086255\n1\t2121.933397");
    save(path);
    EXPECT_FALSE(dirty("ESI", "Positive"));
    EXPECT_FALSE(anyDirty());

    const std::string saved = read("lists.xml");
    EXPECT_EQ(saved.substr(0, saved.find("<Configuration")),
              std::string(kTwoLists).substr(0, std::string(kTwoLists).find("<Configuration")));
    const std::string negative = "<Configuration IonSource=\"ESI\" IonPolarity=\"Negative\">";
    EXPECT_EQ(between(saved, negative, "</Configuration>"),
              between(kTwoLists, negative, "</Configuration>"));
    // The new list is the last element of its Configuration, indented as the old one.
    EXPECT_NE(saved.find("    <Reference mz=\"922.009798\"/>\n"
                         "    <MassList>\n"
                         "      <mass Used=\"1\">118.086255</mass>\n"
                         "      <mass Used=\"1\">2121.933397</mass>\n"
                         "    </MassList>\n"
                         "  </Configuration>\n"),
              std::string::npos)
        << saved;
    XmlDocument document;
    ASSERT_TRUE(document.loadText(saved));
    const pugi::xml_node positive = document.root().first_child();
    EXPECT_STREQ(positive.last_child().name(), "MassList");
    EXPECT_STREQ(positive.attribute("Note").value(), "kept");
    EXPECT_EQ(reopened(path, "ESI", "Positive"), "1\t118.086255\n1\t2121.933397");
    EXPECT_EQ(reopened(path, "ESI", "Negative"), kEsiNegative);
}

TEST_F(CalMassListTest, RewritingAListWithItsLoadedTextGivesBackTheSameFile) {
    const char* const layouts[] = {
        "<?xml version=\"1.0\"?>\n\n<!-- calibrants -->\n<ZIDA_MassListConfiguration>\n"
        "  <Configuration IonSource=\"ESI\" IonPolarity=\"Positive\">\n"
        "    <Reference mz=\"922.009798\"/>\n"
        "    <MassList>\n"
        "      <mass Used=\"1\">118.086255</mass>\n"
        "      <mass Used=\"0\">322.048121</mass>\n"
        "      <mass Used=\"1\">622.028960</mass>\n"
        "    </MassList>\n"
        "  </Configuration>\n"
        "</ZIDA_MassListConfiguration>\n\n",
        "<ZIDA_MassListConfiguration><Configuration IonSource=\"ESI\" IonPolarity=\"Positive\">"
        "<MassList><mass Used=\"1\">118.086255</mass><mass Used=\"0\">322.048121</mass>"
        "<mass Used=\"1\">622.028960</mass></MassList></Configuration>"
        "</ZIDA_MassListConfiguration>",
        "<ZIDA_MassListConfiguration>\n\t<Configuration IonSource=\"ESI\" IonPolarity=\"Positive\">"
        "\n\t\t<MassList>\n\t\t\t<mass Used=\"1\">118.086255</mass>\n\t\t\t<mass Used=\"0\">"
        "322.048121</mass>\n\t\t\t<mass Used=\"1\">622.028960</mass>\n\t\t</MassList>\n\t"
        "</Configuration>\n</ZIDA_MassListConfiguration>",
    };
    for (const char* layout : layouts) {
        const std::string path = open(layout);
        update("ESI", "Positive", "1\t1");
        update("ESI", "Positive", kEsiPositive);
        save(path);
        EXPECT_EQ(read("lists.xml"), layout);
    }
}

TEST_F(CalMassListTest, AnEmptyListIsSavedAsAnEmptyMassList) {
    const std::string path = open(kTwoLists);
    update("ESI", "Negative", "");
    save(path);
    EXPECT_NE(read("lists.xml").find("    <!-- negative ions -->\n    <MassList/>\n  "),
              std::string::npos)
        << read("lists.xml");
    EXPECT_EQ(reopened(path, "ESI", "Negative"), "");
    EXPECT_EQ(reopened(path, "ESI", "Positive"), kEsiPositive);
}

TEST_F(CalMassListTest, AChangeMadeInAnotherCaseIsSavedIntoTheFilesList) {
    const std::string path = open(kTwoLists);
    update("esi", "positive", "1\t118.086255");
    EXPECT_TRUE(dirty("ESI", "Positive"));
    EXPECT_TRUE(dirty("esi", "positive"));
    save(path);
    EXPECT_EQ(reopened(path, "ESI", "Positive"), "1\t118.086255");
    EXPECT_EQ(read("lists.xml").find("positive"), std::string::npos);
}

TEST_F(CalMassListTest, AListTheFileDoesNotHoldIsNeverWritten) {
    const std::string path = open(kTwoLists);
    update("MALDI", "Positive", "1\t500");
    EXPECT_TRUE(dirty("MALDI", "Positive"));
    EXPECT_TRUE(anyDirty());
    save(path);
    EXPECT_FALSE(dirty("MALDI", "Positive"));
    EXPECT_FALSE(anyDirty());
    EXPECT_EQ(read("lists.xml"), kTwoLists);
    EXPECT_EQ(text("MALDI", "Positive"), "1\t500");
}

TEST_F(CalMassListTest, AConfigurationWithoutAMassListGetsOneOnSave) {
    const std::string path = open("<ZIDA_MassListConfiguration>\n"
                                  "  <Configuration IonSource=\"APPI\" IonPolarity=\"Negative\">\n"
                                  "    <Other/>\n"
                                  "  </Configuration>\n"
                                  "</ZIDA_MassListConfiguration>\n");
    update("APPI", "Negative", "1\t112.985587");
    save(path);
    EXPECT_EQ(read("lists.xml"), "<ZIDA_MassListConfiguration>\n"
                                 "  <Configuration IonSource=\"APPI\" IonPolarity=\"Negative\">\n"
                                 "    <Other/>\n"
                                 "    <MassList>\n"
                                 "      <mass Used=\"1\">112.985587</mass>\n"
                                 "    </MassList>\n"
                                 "  </Configuration>\n"
                                 "</ZIDA_MassListConfiguration>\n");
}

TEST_F(CalMassListTest, ABadLineFailsTheSaveBeforeAnythingChanges) {
    const struct {
        const char* list;
        const char* description;
    } cases[] = {
        {"1\t622.02896\n",
         "Save mass list file: line 2 of the mass list for source ESI and Negative polarity is "
         "empty"},
        {"1\t622.02896\n\n1\t922.0098",
         "Save mass list file: line 2 of the mass list for source ESI and Negative polarity is "
         "empty"},
        {"1\t622.02896\n1 922.0098",
         "Save mass list file: line 2 of the mass list for source ESI and Negative polarity has "
         "no tab between its Used flag and its mass: \"1 922.0098\""},
        {"\n", "Save mass list file: line 1 of the mass list for source ESI and Negative polarity "
               "is empty"},
    };
    for (const auto& c : cases) {
        const std::string path = open(kTwoLists);
        update("ESI", "Positive", "1\t118.086255"); // a good list saved before the bad one
        update("esi", "negative", c.list);
        const VbError error = errorOf(lists->SaveMassListToFile(path));
        EXPECT_EQ(error.number(), -1) << c.list;
        EXPECT_EQ(error.description(), c.description);
        EXPECT_EQ(read("lists.xml"), kTwoLists) << c.list;
        EXPECT_TRUE(dirty("ESI", "Positive"));
        EXPECT_TRUE(dirty("ESI", "Negative"));
        EXPECT_TRUE(anyDirty());
        EXPECT_EQ(text("ESI", "Negative"), c.list);

        // Corrected, the same instance saves both lists into the unchanged document.
        update("ESI", "Negative", "1\t622.02896");
        save(path);
        EXPECT_EQ(reopened(path, "ESI", "Positive"), "1\t118.086255") << c.list;
        EXPECT_EQ(reopened(path, "ESI", "Negative"), "1\t622.02896") << c.list;
        const std::string negative =
            between(read("lists.xml"), "IonPolarity=\"Negative\">", "</Configuration>");
        EXPECT_EQ(negative.find("<MassList"), negative.rfind("<MassList")) << negative;
    }
}

TEST_F(CalMassListTest, SaveWithoutAFileNameFails) {
    open(kTwoLists);
    for (const Bstr& name : {Bstr(), Bstr("")}) {
        const VbError error = errorOf(lists->SaveMassListToFile(name));
        EXPECT_EQ(error.number(), -1);
        EXPECT_EQ(error.description(),
                  "Save mass list file: A file name other than the default was not specified");
    }
}

TEST_F(CalMassListTest, ListMembersNeedAnOpenFile) {
    const auto expectNotOpen = [&](const char* when) {
        Bstr text;
        EXPECT_EQ(errorOf(lists->GetMassList("ESI", "Positive", &text)).number(), 91) << when;
        SafeArray array = SafeArray::vector(VT_BSTR, 0);
        EXPECT_EQ(errorOf(lists->GetMassListArray("ESI", "Positive", &array)).number(), 91);
        EXPECT_EQ(errorOf(lists->UpdateMassList("ESI", "Positive", "1\t1")).number(), 91);
        bool flag = false;
        EXPECT_EQ(errorOf(lists->IsMassListDirty("ESI", "Positive", &flag)).number(), 91);
        EXPECT_EQ(errorOf(lists->SaveMassListToFile(file("lists.xml"))).number(), 91);
    };
    expectNotOpen("before the first open");
    EXPECT_FALSE(anyDirty());
    open(kTwoLists);
    update("ESI", "Positive", "1\t1");
    EXPECT_EQ(lists->CloseMassListFile(), S_OK);
    expectNotOpen("after a close");
    EXPECT_TRUE(anyDirty()); // the any-changed flag outlives the close
    EXPECT_EQ(read("lists.xml"), kTwoLists);
}

TEST_F(CalMassListTest, LoadFailuresNameTheFile) {
    write("massList.dtd", kMassListDtd);
    const std::string declared = "<?xml version=\"1.0\"?>\n"
                                 "<!DOCTYPE ZIDA_MassListConfiguration SYSTEM \"massList.dtd\">\n";
    const struct {
        const char* name;
        std::string text; // none: no file
        std::string description;
    } cases[] = {
        {"no file", "", "Failed to open mass list file: @"},
        {"not well formed", "<ZIDA_MassListConfiguration>\n<Configuration>\n",
         "@ is not a valid Mass List file.\r\nline 2, column 16: Start-end tags mismatch"},
        {"another root", "<MassLists/>", "@ is not a valid Mass List file."},
        {"a value outside the document type",
         declared + "<ZIDA_MassListConfiguration>\n"
                    "  <Configuration IonSource=\"ESI\" IonPolarity=\"Positive\">\n"
                    "    <MassList><mass Used=\"yes\">118.086255</mass></MassList>\n"
                    "  </Configuration>\n</ZIDA_MassListConfiguration>\n",
         "@ is not a valid Mass List file.\r\nline 5: Value \"yes\" for attribute Used of mass is "
         "not among the enumerated set"},
        {"an element outside the document type",
         declared + "<ZIDA_MassListConfiguration>\n"
                    "  <Configuration IonSource=\"ESI\" IonPolarity=\"Positive\"/>\n"
                    "</ZIDA_MassListConfiguration>\n",
         "@ is not a valid Mass List file.\r\nline 4: Element Configuration content does not "
         "follow the DTD, expecting (MassList), got"},
        {"a document type that cannot be read",
         "<!DOCTYPE ZIDA_MassListConfiguration SYSTEM \"missing.dtd\">\n"
         "<ZIDA_MassListConfiguration/>\n",
         "@ is not a valid Mass List file.\r\nline 1: failed to load external entity "
         "\"file://#missing.dtd\""},
        {"an internal document type",
         "<!DOCTYPE ZIDA_MassListConfiguration [<!ELEMENT ZIDA_MassListConfiguration EMPTY>]>\n"
         "<ZIDA_MassListConfiguration><Configuration/></ZIDA_MassListConfiguration>\n",
         "@ is not a valid Mass List file.\r\nline 2: No declaration for element Configuration"},
    };
    const std::string opened = open(kTwoLists, "open.xml");
    update("ESI", "Positive", "1\t1");
    for (const auto& c : cases) {
        const std::string path = file(c.name + std::string(".xml"));
        if (!c.text.empty())
            write(c.name + std::string(".xml"), c.text);
        std::string expected = c.description;
        expected.replace(expected.find('@'), 1, path);
        if (expected.find('#') != std::string::npos) // the folder, as libxml2 names the file
            expected.replace(expected.find('#'), 1, folder());
        const VbError opening = errorOf(lists->OpenMassListFile(path));
        EXPECT_EQ(opening.number(), -1) << c.name;
        EXPECT_EQ(opening.description(), expected) << c.name;
        SafeArray masses = SafeArray::vector(VT_R8, 0);
        const VbError reading =
            errorOf(lists->GetMassListArrayFromFile(path, "ESI", "Positive", &masses));
        EXPECT_EQ(reading, opening) << c.name;
    }
    // The open file and its change outlived every failure.
    EXPECT_EQ(text("ESI", "Positive"), "1\t1");
    EXPECT_TRUE(dirty("ESI", "Positive"));
    save(opened);
    EXPECT_EQ(reopened(opened, "ESI", "Positive"), "1\t1");
}

TEST_F(CalMassListTest, AFileThatSatisfiesItsDocumentTypeOpensAndKeepsItOnSave) {
    write("massList.dtd", kMassListDtd);
    const std::string valid = "<?xml version=\"1.0\"?>\n"
                              "<!DOCTYPE ZIDA_MassListConfiguration SYSTEM \"massList.dtd\">\n"
                              "<ZIDA_MassListConfiguration>\n"
                              "  <Configuration IonSource=\"ESI\" IonPolarity=\"Positive\">\n"
                              "    <MassList>\n"
                              "      <mass Used=\"1\">118.086255</mass>\n"
                              "    </MassList>\n"
                              "  </Configuration>\n"
                              "</ZIDA_MassListConfiguration>\n";
    const std::string path = open(valid);
    EXPECT_EQ(text("ESI", "Positive"), "1\t118.086255");
    EXPECT_EQ(fromFile(path, "ESI", "Positive"), std::vector<double>{118.086255});
    update("ESI", "Positive", "1\t118.086255\n0\t322.048121");
    save(path);
    std::string expected = valid;
    expected.insert(expected.find("    </MassList>"), "      <mass Used=\"0\">322.048121</mass>\n");
    EXPECT_EQ(read("lists.xml"), expected);
    EXPECT_EQ(reopened(path, "ESI", "Positive"), "1\t118.086255\n0\t322.048121");
}

TEST_F(CalMassListTest, MissingAttributesFailTheOpenWithInvalidUseOfNull) {
    const char* const files[] = {
        "<ZIDA_MassListConfiguration><Configuration IonPolarity=\"Positive\"/>"
        "</ZIDA_MassListConfiguration>",
        "<ZIDA_MassListConfiguration><Configuration IonSource=\"ESI\"/>"
        "</ZIDA_MassListConfiguration>",
        "<ZIDA_MassListConfiguration><Configuration IonSource=\"ESI\" IonPolarity=\"Positive\">"
        "<MassList><mass>1</mass></MassList></Configuration></ZIDA_MassListConfiguration>",
    };
    for (const char* text : files) {
        write("bad.xml", text);
        EXPECT_EQ(errorOf(lists->OpenMassListFile(file("bad.xml"))).number(),
                  kVbErrorInvalidUseOfNull)
            << text;
    }
}

TEST_F(CalMassListTest, MassesFromAFileAreEveryMassOfTheListInFileOrder) {
    const std::string path = file("other.xml");
    write("other.xml", kTwoLists);
    open(kTwoLists);
    update("ESI", "Negative", "1\t1");
    EXPECT_EQ(fromFile(path, "ESI", "Positive"),
              (std::vector<double>{118.086255, 322.048121, 622.028960}));
    EXPECT_EQ(fromFile(path, "ESI", "Negative"), (std::vector<double>{112.985587, 1033.988109}));

    const struct {
        const char* source;
        const char* polarity;
    } missing[] = {{"esi", "Positive"}, {"MALDI", "Positive"}, {"ESI", ""}};
    for (const auto& m : missing) {
        HRESULT hr = S_OK;
        fromFile(path, m.source, m.polarity, &hr);
        const VbError error = errorOf(hr);
        EXPECT_EQ(error.number(), -1);
        EXPECT_EQ(error.description(), "Mass list for source " + std::string(m.source) + " and " +
                                           m.polarity + " polarity not found");
    }
    write("other.xml", "<ZIDA_MassListConfiguration><Configuration IonSource=\"ESI\" "
                       "IonPolarity=\"Positive\"><MassList><mass Used=\"1\">1,5</mass>"
                       "</MassList></Configuration></ZIDA_MassListConfiguration>");
    HRESULT hr = S_OK;
    fromFile(path, "ESI", "Positive", &hr);
    EXPECT_EQ(errorOf(hr).number(), kVbErrorTypeMismatch);
    // The open file and its unsaved change are untouched.
    EXPECT_EQ(text("ESI", "Negative"), "1\t1");
    EXPECT_TRUE(dirty("ESI", "Negative"));
    EXPECT_EQ(text("ESI", "Positive"), kEsiPositive);
}

TEST_F(CalMassListTest, NamesWithQuotesAndApostrophesAreMatchedAsTheyStand) {
    const std::string path =
        open("<ZIDA_MassListConfiguration>\n"
             "  <Configuration IonSource=\"O'Brien ESI\" IonPolarity=\"Positive\">\n"
             "    <MassList>\n"
             "      <mass Used=\"1\">118.086255</mass>\n"
             "    </MassList>\n"
             "  </Configuration>\n"
             "  <Configuration IonSource='say \"ESI\"' IonPolarity=\"Positive\">\n"
             "    <MassList/>\n"
             "  </Configuration>\n"
             "</ZIDA_MassListConfiguration>\n");
    EXPECT_EQ(fromFile(path, "O'Brien ESI", "Positive"), std::vector<double>{118.086255});
    update("O'Brien ESI", "Positive", "0\t118.086255");
    update("say \"ESI\"", "Positive", "1\t2");
    save(path);
    EXPECT_EQ(reopened(path, "O'Brien ESI", "Positive"), "0\t118.086255");
    EXPECT_EQ(reopened(path, "say \"ESI\"", "Positive"), "1\t2");
}

// A mass-list text's lines turn their masses off with "0" or "false" (the
// file's and the tune panel's forms, any case); a mass the text does not name
// stays, and a mass listed both used and unused is used.
TEST(UsedCalibrants, TheUsedFlagsOfTheListTextLeaveOutTheMassesTheyTurnOff) {
    const std::vector<double> list = {90.976644, 226.951491, 362.926338, 498.901186, 634.876033};
    EXPECT_EQ(
        usedCalibrants(list, "0\t90.976644\nfalse\t226.951491\n1\t362.926338\nFALSE\t498.901186"),
        (std::vector<double>{362.926338, 634.876033}));
    EXPECT_EQ(usedCalibrants(list, "true\t90.976644\n0\t90.976644\n 0 \t362.926338"),
              (std::vector<double>{90.976644, 226.951491, 498.901186, 634.876033}));
    EXPECT_EQ(usedCalibrants(list, ""), list);
}

// The flags come from the tune folder's default list of that source and
// polarity, not from another list of the file nor from another file.
TEST_F(CalMassListTest, TheUsedDefaultCalibrantsFollowTheDefaultListsFlags) {
    const std::vector<double> list = {118.086255, 322.048121, 622.028960, 1033.988109};
    // No default list in the tune folder: the file's error.
    EXPECT_THROW(usedDefaultCalibrants(list, "ESI", "Positive"), VbError);
    std::filesystem::create_directories(file(std::string(kMassListFolder)));
    write(std::string(kMassListFolder) + "/" + std::string(kDefaultMassListFile), kTwoLists);
    EXPECT_EQ(usedDefaultCalibrants(list, "ESI", "Positive"),
              (std::vector<double>{118.086255, 622.028960, 1033.988109}));
    // The negative list turns none off; a source the file has no list of
    // turns none off either.
    EXPECT_EQ(usedDefaultCalibrants(list, "esi", "negative"), list);
    EXPECT_EQ(usedDefaultCalibrants(list, "APCI", "Positive"), list);
}

TEST_F(CalMassListTest, TheShippedDefaultListHoldsTheCalibrantsOfEverySourceAndPolarity) {
    const std::string path = std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/" +
                             std::string(kMassListFolder) + "/" + std::string(kDefaultMassListFile);
    // Positive: the emulated board's sodium formate clusters Na(HCOONa)n+.
    // Negative: the formate-anion clusters HCOO(HCOONa)n- = C(n+1) H(n+1) Na(n) O(2n+2),
    // one electron added, for n = 1, 3, ..., 39.
    std::vector<std::string> positive;
    for (const CalibrantIon& ion : defaultCalibrants())
        positive.push_back(ion.formula);
    std::vector<std::string> negative;
    for (int n = 1; n <= 39; n += 2)
        negative.push_back("C" + std::to_string(n + 1) + "H" + std::to_string(n + 1) + "Na" +
                           std::to_string(n) + "O" + std::to_string(2 * n + 2));
    ASSERT_EQ(lists->OpenMassListFile(path), S_OK);
    for (const std::string_view source : tuneModeSources())
        for (const auto& [polarity, formulas, charge] :
             {std::tuple{"Positive", positive, 1}, std::tuple{"Negative", negative, -1}}) {
            const std::vector<double> masses = fromFile(path, std::string(source), polarity);
            ASSERT_EQ(masses.size(), formulas.size()) << source << " " << polarity;
            for (size_t i = 0; i < masses.size(); ++i) {
                std::string error;
                const std::vector<IsotopePeak> envelope =
                    isotopeEnvelope(formulas[i], charge, &error);
                ASSERT_FALSE(envelope.empty()) << error;
                EXPECT_NEAR(masses[i], envelope.front().mz, 1e-6)
                    << source << " " << polarity << " " << formulas[i];
            }
            EXPECT_TRUE(std::is_sorted(masses.begin(), masses.end()));
            // Every mass used but the positive lists' first, 90.98 m/z, which
            // lies below the shipped tune mass range (from 100 m/z).
            const std::vector<std::string> listed = lines(std::string(source), polarity);
            for (size_t i = 0; i < listed.size(); ++i)
                EXPECT_EQ(listed[i].substr(0, 2), charge > 0 && i == 0 ? "0\t" : "1\t")
                    << source << " " << polarity << " " << listed[i];
        }
}

} // namespace
