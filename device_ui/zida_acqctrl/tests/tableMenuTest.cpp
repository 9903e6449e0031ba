// The grid tables of the editor: the table menu's item states and commands
// on the active table, the default rows of every kind, the grids' keys (the
// Delete and Ctrl+X keys act on the grid they were pressed in), the events
// the KeyDown handler lets run first, and export and import through the
// menu with the desktop services replaced by their test doubles.
#include <unistd.h>

#include <filesystem>

#include "editorTestSupport.h"
#include "tables/tableMenu.h"
#include "tables/tableText.h"
#include "uiServices.h"

namespace {

namespace fs = std::filesystem;

class TableMenuTest : public EditorTest {
  protected:
    TableMenuTest() : editor(makeEditor()) {}
    ~TableMenuTest() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    GridModel& table(const char* name) { return editor->form.get<GridModel>(name); }
    // The grid of the kind with a new recordset holding the rows of the text.
    GridModel& filled(int32_t kind, const std::string& rows = {}) {
        GridModel& grid = table(tableKindInfo(kind)->grid);
        grid.setDataSource(editor->GetRecordSet(kind));
        if (!rows.empty())
            pasteFromString(&grid, rows, [&](Recordset& recordset) {
                addDefaultRowOfKind(recordset, kind,
                                    DefaultRowTexts{"5", "0.5", "2", "0.7", "Wide"});
            });
        return grid;
    }
    void clean() {
        editor->shared().g_bApplyDirty = false;
        editor->shared().g_bSaveDirty = false;
        pages->clearCalls();
        prompts.clear();
    }
    bool dirty() const { return editor->shared().g_bApplyDirty && editor->shared().g_bSaveDirty; }
    bool clean_() const {
        return !editor->shared().g_bApplyDirty && !editor->shared().g_bSaveDirty;
    }
    static std::string rows(const GridModel& grid) {
        std::string text = convertTableToText(&grid, false, ",", "");
        return text.substr(text.find("\r\n") + 2); // without the caption line
    }
    MenuItem& item(const char* name) { return *editor->mnuTableGeneral.find(name); }
    void key(GridModel& grid, int code, int shift = 0) {
        KeyEventArgs args{code, shift};
        grid.raiseKeyDown(args);
    }

    ComPtr<UserControl1> editor;
    MemoryClipboard clipboardDouble;
    ClipboardOverride clipboardOverride{clipboardDouble};
    ScriptedFileDialog dialog;
    FileDialogOverride dialogOverride{dialog};
    fs::path folder = fs::temp_directory_path() /
                      ("tableMenu-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(TableMenuTest, MenuHoldsItsItemsInOrder) {
    const Menu& menu = editor->mnuTableGeneral;
    EXPECT_EQ(menu.name(), "mnuTableGeneral");
    EXPECT_EQ(menu.caption(), "GeneralTableMenu");
    std::vector<std::string> captions;
    for (int i = 0; i < menu.count(); ++i)
        captions.push_back(menu.item(i).isSeparator() ? "-" : menu.item(i).caption());
    EXPECT_EQ(captions, (std::vector<std::string>{"&Add", "&Delete", "C&lear", "-", "&Copy",
                                                  "&Paste", "-", "&Import...", "&Export..."}));
}

TEST_F(TableMenuTest, ItemStatesFollowRowsSelectionAndClipboard) {
    filled(TableKind_ReferenceMass);
    GridModel& grid = table(grid::ReferenceMass);
    item(tableMenu::add).setEnabled(false); // Add and Import are left as they are
    editor->PopupTableMenu(TableKind_ReferenceMass);
    EXPECT_EQ(editor->mnuTableGeneral.popups(), 1);
    for (const char* name : {tableMenu::clear, tableMenu::exportItem, tableMenu::del,
                             tableMenu::copy, tableMenu::paste, tableMenu::add})
        EXPECT_FALSE(item(name).enabled()) << name;
    EXPECT_TRUE(item(tableMenu::import).enabled());

    filled(TableKind_ReferenceMass, "1,150\r\n1,250\r\n");
    clipboardDouble.setText("x");
    editor->PopupTableMenu(TableKind_ReferenceMass);
    EXPECT_TRUE(item(tableMenu::clear).enabled());
    EXPECT_TRUE(item(tableMenu::exportItem).enabled());
    EXPECT_TRUE(item(tableMenu::paste).enabled());
    EXPECT_FALSE(item(tableMenu::del).enabled());
    EXPECT_FALSE(item(tableMenu::copy).enabled());

    ASSERT_TRUE(grid.setSelectedRows({1}));
    editor->PopupTableMenu(TableKind_ReferenceMass);
    EXPECT_TRUE(item(tableMenu::del).enabled());
    EXPECT_TRUE(item(tableMenu::copy).enabled());
}

TEST_F(TableMenuTest, RightMouseDownOnATableGridOpensItsMenu) {
    GridModel& grid = filled(TableKind_Targeted);
    grid.raiseMouseDown({kLeftButton, 0, 1, 1});
    EXPECT_EQ(editor->mnuTableGeneral.popups(), 0);
    grid.raiseMouseDown({kRightButton, 0, 1, 1});
    EXPECT_EQ(editor->mnuTableGeneral.popups(), 1);
    EXPECT_EQ(editor->m_ActiveTableType, TableKind_Targeted);
}

TEST_F(TableMenuTest, ActiveKindStartsAtTheStaticExclusionList) {
    EXPECT_EQ(editor->m_ActiveTableType, 0);
    GridModel* grid = nullptr;
    std::string title;
    ASSERT_TRUE(editor->getActiveTableAndTitle(grid, title));
    EXPECT_EQ(grid, &table(grid::InExMassList));
    EXPECT_EQ(title, "StaticExclusionMassList");
    clean();
    editor->mnuTableAdd_Click();
    EXPECT_EQ(rows(*grid), "100,200\r\n");
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(pages->called("ValidateStaticExclusionList"));
}

TEST_F(TableMenuTest, KindNamingNoTableShowsNoMenuAndCommandsThenDoNothing) {
    GridModel& exclusion = filled(TableKind_StaticExclusion, "100,200\r\n");
    exclusion.setSelectedRows({0});
    clipboardDouble.setText("150\t250\r\n");
    dialog.choose("/nonexistent/file.csv");
    clean();
    editor->PopupTableMenu(1);
    EXPECT_EQ(editor->mnuTableGeneral.popups(), 0);
    EXPECT_EQ(editor->m_ActiveTableType, 1);
    GridModel* grid = nullptr;
    std::string title = "unchanged";
    EXPECT_FALSE(editor->getActiveTableAndTitle(grid, title));
    EXPECT_EQ(title, "unchanged");
    for (MenuItem* command : {&item(tableMenu::add), &item(tableMenu::del), &item(tableMenu::clear),
                              &item(tableMenu::copy), &item(tableMenu::paste),
                              &item(tableMenu::import), &item(tableMenu::exportItem)})
        command->click();
    EXPECT_EQ(rows(exclusion), "100,200\r\n");
    EXPECT_TRUE(clean_());
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(dialog.count(), 0u);
    EXPECT_EQ(clipboardDouble.text(), "150\t250\r\n");
    EXPECT_TRUE(pages->calls.empty());
}

TEST_F(TableMenuTest, FixedCETableTakesAnAddUpToTenRows) {
    GridModel& grid =
        filled(TableKind_AutoFixedCE, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n");
    editor->PopupTableMenu(TableKind_AutoFixedCE);
    clean();
    editor->mnuTableAdd_Click();
    EXPECT_EQ(grid.rowCount(), 10);
    EXPECT_EQ(grid.cellText(9, 0), "30");
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(pages->called("ValidateFixedCEs(True)"));
    EXPECT_EQ(prompts.count(), 0u);

    clean();
    editor->mnuTableAdd_Click();
    EXPECT_EQ(grid.rowCount(), 10);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{
                                   "Cannot add CE because it is not allowed to have more than 10 "
                                   "fixed CEs."});
    EXPECT_TRUE(clean_());
    EXPECT_TRUE(pages->calls.empty());
}

TEST_F(TableMenuTest, ClearAsksAndOnlyYesEmptiesTheTable) {
    GridModel& grid = filled(TableKind_TargetSlopeOffset, "1,2,3\r\n");
    grid.setCaption("CE Slope/Offset");
    const auto before = grid.dataSource();
    editor->PopupTableMenu(TableKind_TargetSlopeOffset);
    clean();
    prompts.answer(PromptAnswer::No);
    editor->mnuTableClear_Click();
    ASSERT_EQ(prompts.count(), 1u);
    const PromptRequest asked = prompts.requests()[0];
    EXPECT_EQ(asked.text, "CE Slope/Offset will be cleared, do you want to continue?");
    EXPECT_EQ(asked.caption, "Clear Table");
    EXPECT_EQ(asked.buttons, PromptButtons::YesNo);
    EXPECT_EQ(asked.icon, PromptIcon::Question);
    EXPECT_EQ(grid.dataSource(), before);
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_TRUE(clean_());
    EXPECT_TRUE(pages->calls.empty());

    prompts.answer(PromptAnswer::Yes);
    editor->mnuTableClear_Click();
    EXPECT_NE(grid.dataSource(), before);
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(grid.dataSource()->fieldCount(), 3);
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(pages->called("ValidateCESlopeOffsets(False)"));
}

TEST_F(TableMenuTest, DeleteCopyAndPasteCommandsActOnTheActiveTable) {
    GridModel& grid = filled(TableKind_TargetCE, "100,1,2,3,4\r\n200,5,6,7,8\r\n");
    grid.setSelectedRows({1});
    editor->PopupTableMenu(TableKind_TargetCE);
    clean();
    editor->mnuTableCopy_Click();
    EXPECT_EQ(clipboardDouble.text(),
              "CollisionEnergyTable\r\nM/Z\tZ=1\tZ=2\tZ=3\tZ>3\r\n200\t5\t6\t7\t8\r\n");
    editor->mnuTableDel_Click();
    EXPECT_EQ(rows(grid), "100,1,2,3,4\r\n");
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(pages->called("ValidateCEZTable(False)"));

    clean();
    editor->mnuTablePaste_Click();
    EXPECT_EQ(rows(grid), "100,1,2,3,4\r\n200,5,6,7,8\r\n");
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"1 line(s) added to the table."});
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(pages->called("ValidateCEZTable(False)"));

    // Nothing to paste still reports, marks and checks.
    clipboardDouble.clear();
    clean();
    editor->mnuTablePaste_Click();
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"0 line(s) added to the table."});
    EXPECT_TRUE(dirty());
}

TEST_F(TableMenuTest, NewRowsTakeTheDefaultsOfTheirKind) {
    editor->form.get<TextBox>(ctl::txtAutoDefDeltaMass).setText("12.5");
    editor->form.get<TextBox>(ctl::txtAutoDefDeltaRT).setText("0.25");
    editor->form.get<TextBox>(ctl::txtTargetDefZ).setText("2.5");
    editor->form.get<TextBox>(ctl::txtTargetedDefDeltaRT).setText("0.75");
    ComboBox& isoWidth = editor->form.get<ComboBox>(ctl::comboTargetDefIsoWidth);
    isoWidth.addItem("Narrow (~1.3 m/z)");
    ASSERT_TRUE(isoWidth.setText("Narrow (~1.3 m/z)"));
    struct Case {
        int32_t kind;
        const char* row;
        const char* check; // the page's after-edit check
    };
    const Case cases[] = {
        {TableKind_StaticExclusion, "100,200", "ValidateStaticExclusionList"},
        {TableKind_TargetCE, "100,0,0,0,0", "ValidateCEZTable(False)"},
        {TableKind_AutoCE, "100,0,0,0,0", "ValidateCEZTable(True)"},
        {TableKind_ReferenceMass, "True,100", "ValidateReferenceMassTable"},
        {TableKind_AutoPreferred, "True,200,12.5,1,Preferred,0,0.25,Medium (~4 m/z),",
         "ValidatePreferredList"},
        {TableKind_Targeted, "True,200,2,0,0.75,Narrow (~1.3 m/z),,", "ValidateTargetedList"},
        {TableKind_AutoFixedCE, "30", "ValidateFixedCEs(True)"},
        {TableKind_TargetFixedCE, "30", "ValidateFixedCEs(False)"},
        {TableKind_AutoSlopeOffset, "All,0,30", "ValidateCESlopeOffsets(True)"},
        {TableKind_TargetSlopeOffset, "All,0,30", "ValidateCESlopeOffsets(False)"},
    };
    for (const Case& c : cases) {
        GridModel& grid = filled(c.kind);
        editor->PopupTableMenu(c.kind);
        pages->clearCalls();
        editor->mnuTableAdd_Click();
        EXPECT_EQ(rows(grid), std::string(c.row) + "\r\n") << c.kind;
        EXPECT_EQ(pages->calls, std::vector<std::string>{c.check}) << c.kind;
    }
    EXPECT_TRUE(traced("m_ActiveTableType = 13"));
    EXPECT_TRUE(traced("dbTable(0) Name = Charge"));

    // A default box that is no number: the row is not added.
    editor->form.get<TextBox>(ctl::txtAutoDefDeltaMass).setText("abc");
    GridModel& preferred = filled(TableKind_AutoPreferred);
    editor->PopupTableMenu(TableKind_AutoPreferred);
    editor->mnuTableAdd_Click();
    EXPECT_EQ(preferred.rowCount(), 0);
    // A recordset with fewer fields than the active kind's layout is not filled.
    Recordset& exclusion = *filled(TableKind_StaticExclusion).dataSource();
    editor->addDefaultRow(exclusion);
    EXPECT_EQ(exclusion.recordCount(), 0);
}

TEST_F(TableMenuTest, PasteIntoAnotherGridTakesThatGridsDefaultsAndCheck) {
    editor->form.get<TextBox>(ctl::txtAutoDefDeltaMass).setText("10");
    editor->form.get<TextBox>(ctl::txtAutoDefDeltaRT).setText("0.5");
    filled(TableKind_StaticExclusion);
    editor->PopupTableMenu(TableKind_StaticExclusion);
    GridModel& preferred = filled(TableKind_AutoPreferred);
    clipboardDouble.setText("Prec. Type\tIso. Width\r\nExclude\tWide (~9 m/z)\r\n");
    clean();
    key(preferred, kKeyV, kKeyCtrlBit);
    EXPECT_EQ(rows(preferred), "True,200,10,1,Exclude,0,0.5,Wide (~9 m/z),\r\n");
    EXPECT_TRUE(pages->called("ValidatePreferredList"));
    EXPECT_FALSE(pages->called("ValidateStaticExclusionList"));
    EXPECT_EQ(editor->m_ActiveTableType, TableKind_StaticExclusion);
}

TEST_F(TableMenuTest, GridKeysActOnTheGridTheyWerePressedIn) {
    struct Case {
        const char* what;
        int code;
        int shift;
        bool editing;
        std::string clipboard; // after the key
        std::string rows;      // of the grid the key was pressed in
        bool checked;          // marked changed and its table checked
    };
    const std::string copy = "ReferenceMassTable\r\nOn\tM/Z\r\nTrue\t200\r\n";
    const std::string all = "True,100\r\nTrue,200\r\n";
    const Case cases[] = {
        {"Ctrl+C", kKeyC, kKeyCtrlBit, false, copy, all, false},
        {"Ctrl+Shift+C", kKeyC, kKeyCtrlBit | 1, false, copy, all, false},
        {"Ctrl+Alt+C", kKeyC, kKeyCtrlBit | 4, false, copy, all, false},
        {"C alone", kKeyC, 0, false, "", all, false},
        {"Shift+C", kKeyC, 1, false, "", all, false},
        {"Ctrl+X", kKeyX, kKeyCtrlBit, false, copy, "True,100\r\n", true},
        {"X alone", kKeyX, 0, false, "", all, false},
        {"Delete", kKeyDelete, 0, false, "", "True,100\r\n", true},
        {"Ctrl+V of an empty clipboard", kKeyV, kKeyCtrlBit, false, "", all, true},
        {"V alone", kKeyV, 0, false, "", all, false},
        {"Delete while editing", kKeyDelete, 0, true, "", all, false},
        {"Ctrl+C while editing", kKeyC, kKeyCtrlBit, true, "", all, false},
        {"Ctrl+X while editing", kKeyX, kKeyCtrlBit, true, "", all, false},
        {"Ctrl+V while editing", kKeyV, kKeyCtrlBit, true, "", all, false},
        {"another key", 65, kKeyCtrlBit, false, "", all, false},
    };
    for (const Case& c : cases) {
        // The menu was last opened on another table, which keys never touch.
        GridModel& other = filled(TableKind_TargetFixedCE, "45\r\n");
        other.setSelectedRows({0});
        editor->PopupTableMenu(TableKind_TargetFixedCE);
        GridModel& grid = filled(TableKind_ReferenceMass, "1,100\r\n1,200\r\n");
        grid.setSelectedRows({1});
        if (c.editing) {
            ASSERT_TRUE(grid.activateCell(0, 1));
            ASSERT_TRUE(grid.beginEdit());
        }
        clipboardDouble.clear();
        clean();
        key(grid, c.code, c.shift);
        EXPECT_EQ(clipboardDouble.text(), c.clipboard) << c.what;
        EXPECT_EQ(rows(grid), c.rows) << c.what;
        EXPECT_EQ(rows(other), "45\r\n") << c.what;
        EXPECT_EQ(grid.isEditing(), c.editing) << c.what;
        EXPECT_EQ(dirty(), c.checked) << c.what;
        EXPECT_EQ(pages->called("ValidateReferenceMassTable"), c.checked) << c.what;
        EXPECT_FALSE(pages->called("ValidateFixedCEs(False)")) << c.what;
    }
}

TEST_F(TableMenuTest, UpAndDownEndTheEditWhetherEditingOrNot) {
    for (int code : {kKeyUp, kKeyDown}) {
        GridModel& grid = filled(TableKind_ReferenceMass, "1,100\r\n");
        ASSERT_TRUE(grid.activateCell(0, 1));
        ASSERT_TRUE(grid.beginEdit());
        grid.setEditText("150");
        key(grid, code);
        EXPECT_FALSE(grid.isEditing()) << code;
        EXPECT_EQ(rows(grid), "True,150\r\n") << code;
        key(grid, code); // nothing pending: harmless
        EXPECT_EQ(rows(grid), "True,150\r\n") << code;
    }
}

TEST_F(TableMenuTest, DeleteAndCtrlXInAGridWithoutATableKindDoNothing) {
    GridModel& exclusion = filled(TableKind_StaticExclusion, "100,200\r\n");
    exclusion.setSelectedRows({0});
    editor->PopupTableMenu(TableKind_StaticExclusion);
    auto signals = std::make_shared<Recordset>();
    signals->appendField("Signal", adBSTR);
    signals->open();
    for (const char* name : {"TIC", "BPC"}) {
        signals->addNew();
        signals->setValue(0, Variant(name));
        signals->update();
    }
    GridModel& chroms = table(grid::Chroms);
    chroms.setDataSource(signals);
    chroms.setSelectedRows({1});
    clean();
    key(chroms, kKeyDelete);
    key(chroms, kKeyX, kKeyCtrlBit);
    EXPECT_EQ(signals->recordCount(), 2);
    EXPECT_EQ(rows(exclusion), "100,200\r\n");
    EXPECT_TRUE(clean_());
    EXPECT_TRUE(pages->calls.empty());
    // Ctrl+X still copies, under the grid's own title.
    EXPECT_EQ(clipboardDouble.text(), "ChromatogramTable\r\nSignal\r\nBPC\r\n");
}

TEST_F(TableMenuTest, KeyDownRunsPendingEventsFirstAndNeverWaits) {
    GridModel& grid = filled(TableKind_ReferenceMass, "1,100\r\n1,200\r\n");
    // An event already queued (a click that selects row 0) runs before the key acts.
    executor->post([&] { grid.clickRow(0); });
    key(grid, kKeyDelete);
    EXPECT_EQ(executor->pending(), 0u);
    EXPECT_EQ(rows(grid), "True,200\r\n");
    // With nothing queued the key is handled at once.
    grid.setSelectedRows({0});
    key(grid, kKeyDelete);
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_TRUE(traced("KeyCode=46"));

    // A view supplies its own event processing.
    int processed = 0;
    editor->ProcessPendingEvents = [&] { ++processed; };
    key(grid, kKeyUp);
    EXPECT_EQ(processed, 1);
}

TEST_F(TableMenuTest, KeyPressRaisesOnKeyPressWithACopyOfTheKey) {
    std::vector<int16_t> seen;
    editor->OnKeyPress.push_back([&](int16_t& key) {
        seen.push_back(key);
        key = 0;
    });
    editor->OnKeyPress.push_back([&](int16_t& key) { seen.push_back(key); });
    GridModel& grid = filled(TableKind_AutoCE);
    int16_t key = 'a';
    grid.raiseKeyPress(key);
    EXPECT_EQ(key, 'a');
    EXPECT_EQ(seen, (std::vector<int16_t>{'a', 0}));
}

TEST_F(TableMenuTest, ExportThenImportThroughTheMenuRestoresTheRows) {
    fs::create_directories(folder);
    GridModel& grid = filled(TableKind_Targeted, "True,300.5,2,1.5,0.2,Narrow (~1.3 m/z),25,100\r\n"
                                                 "False,410,3,2,,Wide (~9 m/z),,\r\n");
    const std::string exported = rows(grid);
    editor->PopupTableMenu(TableKind_Targeted);
    const fs::path file = folder / "targeted.csv";
    dialog.choose(file.string());
    clean();
    editor->mnuTableExport_Click();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(editor->m_LastTextFileFolder, folder.string() + "/");
    EXPECT_EQ(prompts.count(), 0u);

    prompts.answer(PromptAnswer::Yes);
    editor->mnuTableClear_Click();
    ASSERT_EQ(grid.rowCount(), 0);
    dialog.choose(file.string());
    clean();
    editor->mnuTableImport_Click();
    EXPECT_EQ(rows(grid), exported);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"2 line(s) imported to the table."});
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(pages->called("ValidateTargetedList"));
    EXPECT_EQ(dialog.requests().back().initialFolder, folder.string() + "/");
}

TEST_F(TableMenuTest, CancelledDialogsOfImportAndExportChangeAndShowNothing) {
    GridModel& grid = filled(TableKind_AutoSlopeOffset, "All,1,2\r\n");
    editor->PopupTableMenu(TableKind_AutoSlopeOffset);
    const std::string folderBefore = editor->m_LastTextFileFolder;
    clean();
    dialog.cancel();
    editor->mnuTableImport_Click();
    dialog.cancel();
    editor->mnuTableExport_Click();
    ASSERT_EQ(dialog.count(), 2u);
    EXPECT_EQ(dialog.requests()[0].initialFolder.back(), '/');
    EXPECT_EQ(dialog.requests()[0].mode, FileDialogMode::Open);
    EXPECT_EQ(dialog.requests()[1].mode, FileDialogMode::Save);
    EXPECT_EQ(rows(grid), "All,1,2\r\n");
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_TRUE(clean_());
    EXPECT_TRUE(pages->calls.empty());
    // The same folder, with its trailing "/".
    EXPECT_EQ(editor->m_LastTextFileFolder,
              folderBefore.ends_with('/') ? folderBefore : folderBefore + "/");
}

TEST_F(TableMenuTest, ImportAndExportEndAPendingCellEditFirst) {
    GridModel& grid = filled(TableKind_AutoFixedCE, "25\r\n");
    editor->PopupTableMenu(TableKind_AutoFixedCE);
    ASSERT_TRUE(grid.activateCell(0, 0));
    ASSERT_TRUE(grid.beginEdit());
    grid.setEditText("27");
    fs::create_directories(folder);
    dialog.choose((folder / "ces.csv").string());
    editor->mnuTableExport_Click();
    EXPECT_FALSE(grid.isEditing());
    std::string text;
    dialog.choose((folder / "ces.csv").string());
    ASSERT_TRUE(editor->LoadSaveTextFile(true, text));
    EXPECT_EQ(text, "FixedCEsTable\r\nCollision Energy\r\n27\r\n");
}

} // namespace
