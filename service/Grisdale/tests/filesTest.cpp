// Tune files, the instrument report, printing and About headless: a save
// read back, a short file that changes nothing, the report's page against
// its golden file, its lookups and failures, a cancelled print and the
// About text.
#include <fstream>
#include <sstream>

#include "uiServices.h"
#include "windowFixture.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FilesTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        connect();
    }
    ScriptedFileDialog dialog;
    FileDialogOverride dialogOverride{dialog};
};

TEST_F(FilesTest, ASavedTuneFileOpensBackIntoEveryBox) {
    for (int row = 0; row < kPanelRows; ++row)
        box(row).setText(std::to_string(row * 3) + ".25");
    box(7).setText("not a number");
    const std::string path = (folder / "a.MST").string();
    dialog.choose(path);
    window->fileMenu.find("file_save")->click();
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].filter, "Tune Files (*.MST)|*.MST|All Files (*.*)|*.*");
    EXPECT_EQ(dialog.requests()[0].initialFolder, folder.string());
    EXPECT_EQ(label("display_file").caption(), path);
    const std::string saved = readFile(path);
    EXPECT_EQ(saved.substr(0, 18), "0.25\r\n3.25\r\n6.25\r\n");
    EXPECT_NE(saved.find("\r\n0\r\n24.25\r\n"), std::string::npos); // row 7 as 0
    for (int row = 0; row < kPanelRows; ++row)
        box(row).setText("1");
    for (int row = 0; row < kPanelRows; ++row)
        window->table.changed[row] = 0;
    control<TextBox>("energy_change").setText("4");
    window->energy_offsets[0] = 4;
    library.pushed.clear();
    dialog.choose(path);
    window->fileMenu.find("file_open")->click();
    for (int row = 0; row < kPanelRows; ++row) {
        EXPECT_EQ(box(row).text(), row == 7 ? "0" : std::to_string(row * 3) + ".25") << row;
        EXPECT_EQ(window->table.changed[row], 1) << row;
    }
    EXPECT_TRUE(library.pushed.empty()); // nothing sent
    EXPECT_EQ(control<Frame>("Updated").backColor(), rgbColor(255, 0, 0));
    EXPECT_EQ(window->energy_offsets[0], 0);
    EXPECT_EQ(control<TextBox>("energy_change").text(), "0");
    EXPECT_EQ(window->current_row, 62);
    EXPECT_NE(label("display_date_time(0)").caption().find(" @ "), std::string::npos);
}

TEST_F(FilesTest, AShortOrUnreadableTuneFileChangesNoBox) {
    std::string shortFile;
    for (int row = 0; row < 62; ++row)
        shortFile += "7\r\n";
    std::string badFile = shortFile + "7\r\n";
    badFile.replace(9, 1, "x");
    for (const std::string& content : {shortFile, badFile}) {
        const auto path = folder / "b.MST";
        std::ofstream(path, std::ios::binary) << content;
        for (int row = 0; row < kPanelRows; ++row)
            window->table.changed[row] = 0;
        const std::string before = box(4).text();
        dialog.choose(path.string());
        window->fileMenu.find("file_open")->click();
        EXPECT_EQ(label("display_file").caption(), "file error");
        EXPECT_EQ(box(4).text(), before);
        EXPECT_EQ(box(0).text(), box(0).text());
        for (int row = 0; row < kPanelRows; ++row)
            EXPECT_EQ(window->table.changed[row], 0) << row;
    }
    // A cancelled dialog changes nothing at all.
    label("display_file").setCaption("kept");
    dialog.cancel();
    window->fileMenu.find("file_open")->click();
    EXPECT_EQ(label("display_file").caption(), "kept");
}

// The run-state text of a controller whose report lists its boards.
constexpr const char* kRunState = "----------Run State Report:----------\r\n"
                                  "Instrument Run State: READY\r\n"
                                  "Subsystem revisions\r\n"
                                  "Keelboard: 14.570\r\n"
                                  "Acquisition Board: B.02\r\n"
                                  "Sicb to Lon Converter: 1.1\r\n"
                                  "Power Distribution Board: <rev 3>\r\n"
                                  "Mother Board: A\r\n"
                                  "Ion Optics Board: A.01\r\n"
                                  "Analyzer Board: 2\r\n"
                                  "Zanbor Board (HV): 7 & 8\r\n"
                                  "Turbo Controller: T1\r\n"
                                  "Ion Gauge: IG2\r\n"
                                  "Convectron Gauge: C\r\n";

TEST_F(FilesTest, TheReportMatchesItsGoldenPage) {
    library.texts["_getRunState@12"] = kRunState;
    prompt.answerInput("<b>&\"");
    prompt.answerInput("US62840011");
    control<CommandButton>("btnInstrReport").click();
    // "PCI/MSEE Adapter" is not in this firmware's report: two lookups fail.
    EXPECT_EQ(prompt.texts(), (std::vector<std::string>{"Not found.", "Not found."}));
    ASSERT_EQ(opened.size(), 1u);
    const std::string path = window->reportPath();
    EXPECT_EQ(opened[0], path);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder / "reports");
    EXPECT_EQ(
        std::filesystem::path(path).filename().string().rfind("TOF_Final_Settings_Report_", 0), 0u);
    EXPECT_EQ(readFile(path), readFile(std::string(GRISDALE_GOLDEN_DIR) + "/instrumentReport.htm"));
    // Every report is a new file.
    clock += 1;
    prompt.clear();
    control<CommandButton>("btnInstrReport").click();
    EXPECT_NE(window->reportPath(), path);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(FilesTest, ReportLookupsSearchOnFromTheLastKeyFound) {
    control<TextBox>("display_text")
        .setText("Ion Gauge: 1\r\nTurbo Controller (left): 9.9\r\nConvectron Gauge: C\r\n");
    int16_t position = 1;
    EXPECT_EQ(window->find_key_label(position, "Turbo Controller", "display_text"),
              "Turbo Controller (left)");
    EXPECT_EQ(window->find_key_value(position, "Turbo Controller", "display_text"), "9.9");
    EXPECT_EQ(window->find_key_label(position, "Ion Gauge", "display_text"), "UNKNOWN");
    EXPECT_EQ(prompt.texts(), std::vector<std::string>{"Not found."});
    EXPECT_EQ(window->find_key_value(position, "Convectron Gauge", "display_text"), "C");
    // No colon, or no line end after it.
    control<TextBox>("display_text").setText("Mother Board\r\nx");
    position = 1;
    EXPECT_EQ(window->find_key_label(position, "Mother Board", "display_text"), "Mother Board");
    control<TextBox>("display_text").setText("Mother Board: A");
    EXPECT_EQ(window->find_key_value(position, "Mother Board", "display_text"), "A");
}

TEST_F(FilesTest, AReportThatCannotBeWrittenSaysWhere) {
    std::ofstream(folder / "reports") << "a file where the folder should be";
    control<CommandButton>("btnInstrReport").click();
    ASSERT_FALSE(prompt.texts().empty());
    const std::string last = prompt.texts().back();
    EXPECT_EQ(last.rfind("Could not write the report: " + (folder / "reports").string(), 0), 0u)
        << last;
    EXPECT_TRUE(opened.empty());
}

TEST_F(FilesTest, ACancelledPrintSaysSoAndAboutShowsBothRevisions) {
    printAnswer = false;
    window->fileMenu.find("print")->click();
    EXPECT_EQ(prompt.texts(),
              std::vector<std::string>{"The print job was aborted or encountered a problem."});
    EXPECT_NE(label("display_date_time(0)").caption().find(" @ "), std::string::npos);
    printAnswer = true;
    prompt.clear();
    window->fileMenu.find("print")->click();
    EXPECT_TRUE(prompt.texts().empty());
    library.texts["_getDllVersion@12"] = "Sarnwick 1.4.0";
    control<TextBox>("display_text").setText("old");
    window->aboutMenu.find("about")->click();
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].caption, "Grisdale Revision");
    EXPECT_EQ(prompt.requests()[0].text, "Grisdale rev: ver 7.22\rSarnwick rev: Sarnwick 1.4.0");
    EXPECT_EQ(control<TextBox>("display_text").text(), "");
    library.texts["_getDllVersion@12"] = "";
    library.textStatus["_getDllVersion@12"] = 0;
    window->aboutMenu.find("about")->click();
    EXPECT_EQ(prompt.requests().back().text, "Grisdale rev: ver 7.22\rSarnwick rev: ");
}

} // namespace
