#include <gtest/gtest.h>

#include "debugOutput.h"
#include "messageCatalogue.h"
#include "tempFolder.h"

namespace {

TEST(MessageCatalogue, ReadsIdsAndTextsAndSkipsWhatIsNotAMessage) {
    TempFolder folder;
    const std::string path = folder.file("messages.txt");
    writeWholeFile(path, "# comment\r\n"
                         "8220\tNo more than nine driver objects.\r\n"
                         "   8449   The instrument does not answer.  \n"
                         "8220\tA second text for 8220 is ignored\n"
                         "20483 \\(cleared\\) line\\nbreak\\ttab\n"
                         "notanid text\n"
                         "12345\n"
                         "\n");
    MessageCatalogue catalogue;
    ASSERT_EQ(catalogue.load(path), S_OK);
    EXPECT_EQ(catalogue.size(), 3u);
    EXPECT_EQ(catalogue.malformedLines(), 2u);
    EXPECT_EQ(catalogue.text(8220), "No more than nine driver objects.");
    EXPECT_EQ(catalogue.text(8449), "The instrument does not answer.  ");
    EXPECT_EQ(catalogue.text(20483), "(cleared) line\nbreak\ttab");
    EXPECT_FALSE(catalogue.text(1).has_value());
    EXPECT_EQ(catalogue.textOrFallback(1), "Message 1 (no text in the message catalogue)");
}

TEST(MessageCatalogue, AMissingCatalogueIsReportedAndHoldsNoTexts) {
    TempFolder folder;
    MessageCatalogue catalogue;
    DebugOutputCapture output;
    EXPECT_EQ(catalogue.load(folder.file("absent.txt")), STG_E_FILENOTFOUND);
    EXPECT_FALSE(catalogue.loaded());
    EXPECT_EQ(catalogue.size(), 0u);
    EXPECT_NE(output.text().find("absent.txt cannot be read"), std::string::npos);
}

TEST(MessageCatalogue, TheShippedCatalogueHasTheDriversMessagesAndFaultTexts) {
    MessageCatalogue& shipped = messageCatalogue();
    ASSERT_TRUE(shipped.loaded()) << shipped.path();
    EXPECT_EQ(shipped.malformedLines(), 0u);
    for (int32_t id : {8192, 8220, 8226, 8282, 8448, 8449, 8589, 8595, 8714, 12814, 20483})
        EXPECT_TRUE(shipped.text(id).has_value()) << id;
    EXPECT_EQ(shipped.text(12288), "PLX software driver not responding"); // fault bit 0, Q-TOF
    EXPECT_EQ(shipped.text(12588), shipped.text(12288));                  // and TOF
}

TEST(MessageCatalogue, SubstitutionFillsPlaceholdersInOrderAndNothingElse) {
    EXPECT_EQ(substituteMessage("%s: the lamp is warming up.", {"ZIRI"}),
              "ZIRI: the lamp is warming up.");
    EXPECT_EQ(substituteMessage("a %s b %s c %s", {"1", "2"}), "a 1 b 2 c ");
    EXPECT_EQ(substituteMessage("100%% %d %n %s", {"x"}), "100% %d %n x");
    // The count of arguments a text takes: "%%s" is a percent sign and an s.
    for (const auto& [text, count] : std::initializer_list<std::pair<const char*, size_t>>{
             {"no argument", 0}, {"%s: x", 1}, {"%s was changed for %s, %s to %s %s.", 5},
             {"90%", 0}, {"100%%s", 0}, {"%%%s", 1}, {"%d %s", 1}})
        EXPECT_EQ(messageArgumentCount(text), count) << text;
}

} // namespace
