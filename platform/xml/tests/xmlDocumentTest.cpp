#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <sys/stat.h>

#include "commaLocale.h"
#include "tempFolder.h"
#include "xmlDocument.h"

namespace {

const char* const kTuneParams = "<?xml version=\"1.0\"?>\n"
                                "<TuneParams>\n"
                                "  <gainParams>\n"
                                "    <amp_step value=\"0.5\"/>\n"
                                "    <PreAmpOffsetRampStart value=\"-12.25\"/>\n"
                                "  </gainParams>\n"
                                "  <Limits><Count>7</Count><On>Yes</On></Limits>\n"
                                "</TuneParams>\n";

TEST(XmlDocument, LoadErrorsNameTheirLineAndColumn) {
    const struct {
        const char* name;
        const char* text;
        int line;
        int column;
    } cases[] = {
        {"unclosed element", "<a>\n  <b>\n</a>\n", 3, 3},
        {"bad attribute", "<a>\n<b x=1/>\n</a>", 2, 6},
        {"mismatched end tag", "<a>\n<b></c>\n</a>", 2, 6},
        {"empty text", "", 1, 1},
        {"text ending inside a tag", "<a>\n<b na", 2, 6},
    };
    for (const auto& c : cases) {
        XmlDocument doc;
        XmlError error;
        EXPECT_FALSE(doc.loadText(c.text, &error)) << c.name;
        EXPECT_EQ(error.line, c.line) << c.name << ": " << error.text();
        EXPECT_EQ(error.column, c.column) << c.name << ": " << error.text();
        EXPECT_FALSE(error.message.empty());
    }

    TempFolder folder;
    const std::string path = folder.file("broken.xml");
    writeWholeFile(path, "<Setpoints>\n  <Setpoint name=\"a\">\n</Setpoints>\n");
    XmlDocument doc;
    XmlError error;
    ASSERT_FALSE(doc.loadFile(path, &error));
    EXPECT_EQ(error.text().rfind(path + ":3:", 0), 0u) << error.text();
    EXPECT_FALSE(doc.loadFile(folder.file("missing.xml"), &error));
    EXPECT_EQ(error.file, folder.file("missing.xml"));
}

TEST(XmlDocument, XPathSelectsNodesAndKnowsTheirLines) {
    XmlDocument doc;
    ASSERT_TRUE(doc.loadText(kTuneParams));
    const auto steps = doc.select("/TuneParams/gainParams/*");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_STREQ(steps[1].name(), "PreAmpOffsetRampStart");
    EXPECT_EQ(doc.position(steps[1]).line, 5);
    EXPECT_EQ(doc.position(steps[1].attribute("value"), steps[1]).line, 5);
    EXPECT_EQ(doc.position(steps[1].attribute("value"), steps[1]).column, 28);
    EXPECT_EQ(doc.selectOne("//Count").text().get(), std::string("7"));
    EXPECT_EQ(doc.select("//gainParams/amp_step/@value").size(), 1u);
    EXPECT_TRUE(doc.select("//Nothing").empty());

    XmlError error;
    EXPECT_TRUE(doc.select("//[", &error).empty());
    EXPECT_NE(error.message.find("XPath"), std::string::npos) << error.text();
}

TEST(XmlDocument, TypedValuesReadWholeTextsOnly) {
    const struct {
        const char* text;
        std::optional<double> number;
        std::optional<int64_t> integer;
    } cases[] = {
        {"2.5", 2.5, std::nullopt},
        {" -1e3 ", -1000.0, std::nullopt},
        {"+4", 4.0, 4},
        {"42", 42.0, 42},
        {"2,5", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"9223372036854775808", 9223372036854775808.0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmlParseDouble(c.text), c.number) << "'" << c.text << "'";
        EXPECT_EQ(xmlParseInteger(c.text), c.integer) << "'" << c.text << "'";
    }
    EXPECT_EQ(xmlParseBool("Yes"), true);
    EXPECT_EQ(xmlParseBool("FALSE"), false);
    EXPECT_EQ(xmlParseBool("maybe"), std::nullopt);

    XmlDocument doc;
    ASSERT_TRUE(doc.loadText(kTuneParams));
    const pugi::xml_node step = doc.selectOne("//amp_step");
    EXPECT_EQ(xmlReadDouble(step, "value"), 0.5);
    EXPECT_EQ(xmlReadDouble(step, "missing"), std::nullopt);
    EXPECT_EQ(xmlReadInteger(doc.selectOne("//Count")), 7);
    EXPECT_EQ(xmlReadBool(doc.selectOne("//On")), true);
    EXPECT_EQ(xmlReadText(step, "value"), "0.5");
}

TEST(XmlDocument, NumbersRoundTripUnderADecimalCommaLocale) {
    CommaDecimalLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "cannot build a decimal-comma locale here";
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f", 2.5);
    ASSERT_STREQ(printed, "2,5") << "the locale is in force";

    XmlDocument doc;
    ASSERT_TRUE(doc.loadText(kTuneParams));
    pugi::xml_node start = doc.selectOne("//PreAmpOffsetRampStart");
    EXPECT_EQ(xmlReadDouble(start, "value"), -12.25);
    const double values[] = {0.1, -1.0 / 3.0, 1e-300, 123456789.125, 6.02214076e23};
    for (const double v : values) {
        xmlWriteDouble(start, "value", v);
        EXPECT_EQ(std::string(start.attribute("value").value()).find(','), std::string::npos);
        EXPECT_EQ(xmlReadDouble(start, "value"), v);
    }

    TempFolder folder;
    const std::string path = folder.file("TuneParams.xml");
    xmlWriteDouble(start, "value", 0.75);
    xmlWriteInteger(doc.selectOne("//Count"), nullptr, -3);
    ASSERT_TRUE(doc.saveFile(path));
    XmlDocument again;
    ASSERT_TRUE(again.loadFile(path));
    EXPECT_EQ(xmlReadDouble(again.selectOne("//PreAmpOffsetRampStart"), "value"), 0.75);
    EXPECT_EQ(xmlReadInteger(again.selectOne("//Count")), -3);
}

// A file is read whole whatever its length against the reading's blocks,
// and a document loaded again holds the new file alone.
TEST(XmlDocument, LoadingAFileReadsItWhole) {
    TempFolder folder;
    const std::string path = folder.file("TuneParams.xml");
    const auto document = [](size_t items) {
        std::string text = "<TuneParams>\n";
        for (size_t i = 0; i < items; ++i)
            text += "  <Item>" + std::to_string(i) + "</Item>\n";
        return text + "</TuneParams>\n";
    };
    XmlDocument doc;
    for (const size_t items : {size_t{3}, size_t{1000}, size_t{4000}, size_t{2}}) {
        writeWholeFile(path, document(items));
        ASSERT_TRUE(doc.loadFile(path)) << items;
        const auto all = doc.select("/TuneParams/Item");
        ASSERT_EQ(all.size(), items);
        EXPECT_EQ(all.back().text().get(), std::to_string(items - 1));
        EXPECT_EQ(doc.position(all.back()).line, static_cast<int>(items) + 1) << items;
    }
}

TEST(XmlDocument, SavingReplacesTheFileWhole) {
    TempFolder folder;
    const std::string path = folder.file("prefs.xml");
    writeWholeFile(path, "<old/>");
    XmlDocument doc;
    ASSERT_TRUE(doc.loadText("<TunePreferences><Abort>No</Abort></TunePreferences>"));
    ASSERT_TRUE(doc.saveFile(path));
    XmlDocument again;
    ASSERT_TRUE(again.loadFile(path));
    EXPECT_STREQ(again.root().name(), "TunePreferences");
    XmlError error;
    EXPECT_FALSE(doc.saveFile(folder.file("nowhere/prefs.xml"), &error));
    EXPECT_FALSE(error.message.empty());
}

TEST(XmlDocument, SavingKeepsThePermissionBitsOfTheReplacedFile) {
    TempFolder folder;
    const std::string path = folder.file("TunePreferences.xml");
    writeWholeFile(path, "<TunePreferences/>");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    XmlDocument doc;
    ASSERT_TRUE(doc.loadFile(path));
    ASSERT_TRUE(doc.saveFile(path));
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(XmlDocument, ThePreservingLayoutGivesBackTheTextItLoaded) {
    const char* const texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE lists SYSTEM \"lists.dtd\">\n\n"
        "<!-- head -->\n<?app keep?>\n"
        "<lists a=\"1\">\n\t<list  b='2'>\n    <m>1.5</m><m/>\n\t</list>\n"
        "  <!-- inside --><![CDATA[x < y]]>\n</lists>\n<!-- tail -->\n\n",
        "<lists><list><m>1</m></list></lists>",
        "<!DOCTYPE lists [<!ELEMENT lists ANY>]>\n<lists>\n</lists>\n",
    };
    for (const char* text : texts) {
        XmlDocument doc(XmlLayout::Preserve);
        ASSERT_TRUE(doc.loadText(text)) << text;
        std::string expected = text;
        // Attributes are written in double quotes with one blank before each.
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"  b='2'", " b=\"2\""}})
            if (expected.find(from) != std::string::npos)
                expected.replace(expected.find(from), from.size(), to);
        EXPECT_EQ(doc.text(), expected);
    }
    XmlDocument data;
    ASSERT_TRUE(data.loadText(texts[0]));
    EXPECT_EQ(data.text().find("<!--"), std::string::npos); // the data layout drops comments
}

TEST(XmlDocument, ThePreservingLayoutKeepsTheLayoutAroundAChange) {
    XmlDocument doc(XmlLayout::Preserve);
    ASSERT_TRUE(doc.loadText("<a>\n  <b>1</b>\n  <c/>\n</a>\n"));
    doc.root().child("b").text().set("2");
    doc.root().remove_child("c");
    EXPECT_EQ(doc.text(), "<a>\n  <b>2</b>\n  \n</a>\n");
    doc.document().prepend_child(pugi::node_comment).set_value(" new ");
    EXPECT_EQ(doc.text(), "<!-- new -->\n<a>\n  <b>2</b>\n  \n</a>\n");
}

} // namespace
