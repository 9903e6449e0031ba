// The table text over the editor's own recordsets: what a grid writes, what
// the parser adds from clipboard and file text (header, line and type rules),
// and a table exported to a file and imported back.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "editorTestSupport.h"
#include "tables/tableMenu.h"
#include "tables/tableText.h"

namespace {

namespace fs = std::filesystem;

const DefaultRowTexts kDefaults{"10", "0.5", "1", "0.6", "Medium (~4 m/z)"};

class TableTextTest : public EditorTest {
  protected:
    TableTextTest() : editor(makeEditor()) {}
    ~TableTextTest() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A grid of the kind with its own new recordset.
    std::unique_ptr<GridModel> gridOf(int32_t kind) {
        auto grid = std::make_unique<GridModel>(tableKindInfo(kind)->grid);
        grid->setDataSource(editor->GetRecordSet(kind));
        return grid;
    }
    static int paste(GridModel& grid, const std::string& text) {
        const int32_t kind = tableKindOfGrid(grid.name());
        return pasteFromString(&grid, text, [kind](Recordset& recordset) {
            addDefaultRowOfKind(recordset, kind, kDefaults);
        });
    }
    // The rows as "a|b|..." joined by ";" (a field without a value is "").
    static std::string rows(const GridModel& grid) {
        std::string out;
        if (!grid.dataSource())
            return "no data source";
        const Recordset& recordset = *grid.dataSource();
        for (int row = 0; row < recordset.recordCount(); ++row) {
            if (row > 0)
                out += ";";
            for (int field = 0; field < recordset.fieldCount(); ++field) {
                if (field > 0)
                    out += "|";
                const Variant& v = recordset.valueAt(row, field);
                out += v.vt() == VT_NULL ? "" : CStr(v).valueOr("?");
            }
        }
        return out;
    }
    static std::string pasted(GridModel& grid, const std::string& text) {
        const int count = paste(grid, text);
        return std::to_string(count) + " added: " + rows(grid);
    }

    ComPtr<UserControl1> editor;
    fs::path folder = fs::temp_directory_path() /
                      ("tableText-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(TableTextTest, TextOfTablesAndWhatThePasteAddsFromIt) {
    struct Case {
        const char* what;
        std::function<std::string()> run;
        std::string expected;
    };
    const Case cases[] = {
        {"copy then paste into the same grid: title skipped, captions taken as header",
         [&] {
             auto grid = gridOf(TableKind_StaticExclusion);
             paste(*grid, "100,200\r\n150,250\r\n");
             const std::string copy =
                 convertTableToText(grid.get(), false, "\t", "StaticExclusionMassList");
             return pasted(*grid, copy);
         },
         "2 added: 100|200;150|250;100|200;150|250"},
        {"a header in another order and case maps the columns",
         [&] {
             auto grid = gridOf(TableKind_StaticExclusion);
             return pasted(*grid, "end M/Z\tSTART m/z\r\n200\t100\r\n");
         },
         "1 added: 100|200"},
        {"lines ended by line feed alone are one line",
         [&] {
             auto grid = gridOf(TableKind_StaticExclusion);
             return pasted(*grid, "100\t200\n150\t250\n");
         },
         "0 added: "},
        {"a value with a comma is split into two columns",
         [&] {
             auto grid = gridOf(TableKind_AutoSlopeOffset);
             return pasted(*grid, "1,2\t5\t40\r\n");
         },
         "1 added: 1|2|5"},
        {"empty lines are skipped where a column needs a number",
         [&] {
             auto grid = gridOf(TableKind_StaticExclusion);
             return pasted(*grid, "\r\n100\t200\r\n\r\n");
         },
         "1 added: 100|200"},
        {"an empty line adds a default row when every mapped column is text",
         [&] {
             auto grid = gridOf(TableKind_AutoPreferred);
             return pasted(*grid, "Prec. Type\tIso. Width\r\n\r\nExclude\tWide (~9 m/z)");
         },
         "2 added: True|200|10|1|Preferred|0|0.5|Medium (~4 m/z)|;"
         "True|200|10|1|Exclude|0|0.5|Wide (~9 m/z)|"},
        {"the line end of the last line starts no empty line",
         [&] {
             auto grid = gridOf(TableKind_AutoPreferred);
             return pasted(*grid, "Prec. Type\tIso. Width\r\nExclude\tWide (~9 m/z)\r\n");
         },
         "1 added: True|200|10|1|Exclude|0|0.5|Wide (~9 m/z)|"},
        {"a header naming one field is no header: skipped, columns stay by position",
         [&] {
             auto grid = gridOf(TableKind_StaticExclusion);
             return pasted(*grid, "End m/z\r\n100\t200\r\n");
         },
         "1 added: 100|200"},
        {"the single-field table never has a header",
         [&] {
             auto grid = gridOf(TableKind_AutoFixedCE);
             return pasted(*grid, "FixedCEsTable\r\nCollision Energy\r\n25\r\n35\r\n");
         },
         "2 added: 25;35"},
        {"Boolean column: Yes skips, TRUE true 1 -1 0.6 give True, 0 0.4 give False",
         [&] {
             auto grid = gridOf(TableKind_ReferenceMass);
             return pasted(*grid, "Yes\t150\r\nTRUE\t151\r\ntrue\t152\r\n1\t153\r\n-1\t154\r\n"
                                  "0\t155\r\n0.4\t156\r\n0.6\t157\r\nfalse\t158\r\n");
         },
         "8 added: True|151;True|152;True|153;True|154;False|155;False|156;True|157;False|158"},
        {"Z column: 2.5 gives 2, 3.5 gives 4, 70000 keeps the default",
         [&] {
             auto grid = gridOf(TableKind_Targeted);
             return pasted(*grid,
                           "True\t300\t2.5\t1\r\nTrue\t301\t3.5\t1\r\nTrue\t302\t70000\t1\r\n");
         },
         "3 added: True|300|2|1|0.6|Medium (~4 m/z)||;True|301|4|1|0.6|Medium (~4 m/z)||;"
         "True|302|1|1|0.6|Medium (~4 m/z)||"},
        {"a line missing a numeric column is skipped",
         [&] {
             auto grid = gridOf(TableKind_Targeted);
             return pasted(*grid, "True\t300\t2\r\n");
         },
         "0 added: "},
        {"a grid without a data source takes nothing",
         [&] {
             GridModel grid("SSUltraGrid_TimeSegments");
             return pasted(grid, "1\t2\r\n");
         },
         "0 added: no data source"},
        {"the text of an empty grid: title and captions",
         [&] {
             auto grid = gridOf(TableKind_AutoSlopeOffset);
             return convertTableToText(grid.get(), false, "", "CESlopeOffsetTable");
         },
         "CESlopeOffsetTable\r\nCharge\tSlope\tOffset\r\n"},
        {"selected rows only, the title left out, comma delimiter",
         [&] {
             auto grid = gridOf(TableKind_ReferenceMass);
             paste(*grid, "1,150\r\n0,250\r\n1,350\r\n");
             grid->setSelectedRows({0, 2});
             return convertTableToText(grid.get(), true, ",", "");
         },
         "On,M/Z\r\nTrue,150\r\nTrue,350\r\n"},
        {"a cancelled dialog reads nothing and keeps the folder",
         [&] {
             ScriptedFileDialog dialog;
             dialog.cancel();
             std::string text = "kept";
             std::string last = "/data/methods/";
             const bool read = LoadSaveTextFile(dialog, true, text, last);
             return std::string(read ? "read" : "not read") + "|" + text + "|" + last;
         },
         "not read|kept|/data/methods/"},
        {"a dialog answering no file name",
         [&] {
             ScriptedFileDialog dialog;
             dialog.choose("");
             std::string text = "kept";
             std::string last = "/data/";
             const bool saved = LoadSaveTextFile(dialog, false, text, last);
             return std::string(saved ? "saved" : "not saved") + "|" + last;
         },
         "not saved|/data/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST_F(TableTextTest, CellsOfAValueListColumnWriteTheTextTheyShow) {
    auto grid = gridOf(TableKind_ReferenceMass);
    paste(*grid, "1,150\r\n0,250\r\n");
    grid->setValueList(
        0, ValueList({{Variant::fromBool(true), "Yes"}, {Variant::fromBool(false), "No"}}));
    grid->setColumnCaption(1, "Mass");
    EXPECT_EQ(convertTableToText(grid.get(), false, "\t", "ReferenceMassTable"),
              "ReferenceMassTable\r\nOn\tMass\r\nYes\t150\r\nNo\t250\r\n");
}

TEST_F(TableTextTest, ClipboardHoldsTheCopyAndKnowsWhetherItHasText) {
    MemoryClipboard clipboard;
    EXPECT_FALSE(clipboardHasText(clipboard));
    copyTableToClipboard(clipboard, nullptr, false, "\t", "x");
    EXPECT_EQ(clipboard.writes(), 0);

    auto grid = gridOf(TableKind_AutoFixedCE);
    paste(*grid, "25\r\n");
    clipboard.setText("old");
    copyTableToClipboard(clipboard, grid.get(), false, "\t", kFixedCEsTableTitle);
    EXPECT_EQ(clipboard.clears(), 1);
    EXPECT_EQ(clipboard.text(), "FixedCEsTable\r\nCollision Energy\r\n25\r\n");
    EXPECT_TRUE(clipboardHasText(clipboard));
}

TEST_F(TableTextTest, ExportThenImportThroughAFileRestoresTheRows) {
    fs::create_directories(folder);
    auto source = gridOf(TableKind_AutoPreferred);
    paste(*source, "True\t400.5\t5\t2\tExclude\t1.25\t0.3\tNarrow (~1.3 m/z)\t35\r\n"
                   "False\t812.25\t10\t3\tPreferred\t2\t\tWide (~9 m/z)\tµ-scan\r\n");
    const std::string exported =
        convertTableToText(source.get(), false, kTableTextComma, "AutoPreferredExcludeMSMSTable");

    ScriptedFileDialog dialog;
    const fs::path file = folder / "preferred.csv";
    dialog.choose(file.string());
    std::string last = "/nowhere/";
    std::string text = exported;
    ASSERT_TRUE(LoadSaveTextFile(dialog, false, text, last));
    EXPECT_EQ(last, folder.string() + "/");
    const FileDialogRequest& save = dialog.requests().at(0);
    EXPECT_EQ(save.mode, FileDialogMode::Save);
    EXPECT_EQ(save.initialFolder, "/nowhere/");
    EXPECT_EQ(save.filter, "Text File(*.csv;*.txt)|*.csv;*.txt|All (*.*)|*.*");
    EXPECT_EQ(save.flags, 6150u);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), exported); // bytes unchanged

    dialog.choose(file.string());
    std::string read;
    ASSERT_TRUE(LoadSaveTextFile(dialog, true, read, last));
    EXPECT_EQ(dialog.requests().at(1).mode, FileDialogMode::Open);
    EXPECT_EQ(dialog.requests().at(1).initialFolder, folder.string() + "/");
    auto target = gridOf(TableKind_AutoPreferred);
    EXPECT_EQ(paste(*target, read), 2);
    EXPECT_EQ(rows(*target), rows(*source));
}

TEST_F(TableTextTest, AByteOrderMarkIsDroppedAndAnUnreadableFileGivesFalse) {
    fs::create_directories(folder);
    const fs::path file = folder / "marked.txt";
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF"
                                          << "Start m/z,End m/z\r\n1,2\r\n";
    ScriptedFileDialog dialog;
    dialog.choose(file.string());
    std::string text, last;
    ASSERT_TRUE(LoadSaveTextFile(dialog, true, text, last));
    EXPECT_EQ(text, "Start m/z,End m/z\r\n1,2\r\n");

    dialog.choose((folder / "missing" / "x.csv").string());
    std::string unchanged = "keep";
    EXPECT_FALSE(LoadSaveTextFile(dialog, false, unchanged, last));
    EXPECT_EQ(last, folder.string() + "/");
    EXPECT_TRUE(traced("Error in LoadSaveTextFile - 70 - Permission denied"));
    dialog.choose(folder.string()); // a folder is no text file
    EXPECT_FALSE(LoadSaveTextFile(dialog, true, unchanged, last));
    EXPECT_EQ(unchanged, "keep");
}

} // namespace
