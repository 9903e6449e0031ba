// The auto MS/MS page's lists over the real driver's limits: the
// preferred/exclude list's new row, greying, lock and checks, the static
// exclusion list's range check, and the developer grid's rows.
#include "autoMsmsFixture.h"
#include "shell/editorControls.h"
#include "tables/tableMenu.h"
#include "tables/tableText.h"

namespace precursorListsTest {

namespace {

std::string rows(const GridModel& grid) {
    std::string text = convertTableToText(&grid, false, ",", "");
    return text.substr(text.find("\r\n") + 2);
}

constexpr const char* kGreyedCells[] = {"Z", "Iso. Width", "Collision Energy"};

class PreferredListTest : public AutoMsmsTest {
  protected:
    GridModel& list() { return table(grid::AutoMSMS); }
    // A new row from the table menu (its delta m/z from the default box).
    int addRow() {
        if (box(autoCtl::txtAutoDefDeltaMass).text().empty())
            box(autoCtl::txtAutoDefDeltaMass).setText("20");
        editor->PopupTableMenu(TableKind_AutoPreferred);
        editor->mnuTableAdd_Click();
        return list().rowCount() - 1;
    }
    void set(int row, const char* column, const Variant& value) {
        ASSERT_EQ(list().setCellValue(row, list().columnIndex(column), value), S_OK) << column;
    }
};

TEST_F(PreferredListTest, ANewRowTakesTheDefaultsAndIsCheckedAtOnce) {
    box(autoCtl::txtAutoDefDeltaMass).setText("20");
    box(autoCtl::txtAutoDefDeltaRT).setText("0.7");
    EXPECT_EQ(list().caption(), "Auto MS/MS Preferred/Exclude Table");
    clean();
    const int row = addRow();
    EXPECT_TRUE(dirty());
    EXPECT_EQ(rows(list()), "True,200,20,1,Preferred,0,0.7,Medium (~4 m/z),\r\n");
    for (int c = 0; c < list().columnCount(); ++c)
        EXPECT_EQ(list().cellBackColor(row, c), kColorWindow) << list().column(c).key;
    EXPECT_TRUE(page().ValidatePreferredList());
}

TEST_F(PreferredListTest, ExcludeGreysAndLocksTheCellsItDoesNotUseAndPreferredRestoresThem) {
    const int row = addRow();
    ASSERT_TRUE(edit(list(), row, "Prec. Type", "Exclude"));
    EXPECT_EQ(list().cellText(row, list().columnIndex("Prec. Type")), "Exclude");
    for (const char* cell : kGreyedCells) {
        EXPECT_EQ(colour(list(), row, cell), kColorButtonFace) << cell;
        EXPECT_FALSE(list().activateCell(row, list().columnIndex(cell))) << cell;
    }
    EXPECT_EQ(colour(list(), row, "Prec. m/z"), kColorWindow);
    EXPECT_TRUE(list().activateCell(row, list().columnIndex("Prec. m/z")));
    EXPECT_TRUE(page().ValidatePreferredList()); // excluded, with an empty energy

    // A greyed cell that a check finds invalid turns red and can be entered again.
    set(row, "Z", Variant(int32_t{200000}));
    EXPECT_FALSE(page().ValidatePreferredList());
    EXPECT_EQ(colour(list(), row, "Z"), kColorInvalid);
    EXPECT_TRUE(list().activateCell(row, list().columnIndex("Z")));
    set(row, "Z", Variant(int32_t{2}));

    ASSERT_TRUE(edit(list(), row, "Prec. Type", "Preferred"));
    for (const char* cell : kGreyedCells)
        EXPECT_EQ(colour(list(), row, cell), kColorWindow) << cell;
    // The list's own value for Exclude greys as its text does.
    set(row, "Prec. Type", Variant("2"));
    page().DisableAutoTableExcludeFields();
    EXPECT_EQ(colour(list(), row, "Z"), kColorButtonFace);
}

TEST_F(PreferredListTest, APickFromATypeListIsTakenAtOnceAndGreysTheRow) {
    const int row = addRow();
    GridModel& grid = list();
    const int type = grid.columnIndex("Prec. Type");
    clean();
    ASSERT_TRUE(grid.activateCell(row, type));
    ASSERT_TRUE(grid.pickListItem(1)); // "Exclude", from the drop-down
    EXPECT_FALSE(grid.isEditing()) << "the list handler ends the edit";
    EXPECT_EQ(grid.cellText(row, type), "Exclude");
    for (const char* cell : kGreyedCells)
        EXPECT_EQ(colour(grid, row, cell), kColorButtonFace) << cell;
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(traced("SSUltraGrid1_AutoMSMS_CellListSelect"));
    EXPECT_TRUE(traced("Select the auto preferred/exclude type cell"));

    ASSERT_TRUE(grid.activateCell(row, type));
    ASSERT_TRUE(grid.pickListItem(0)); // "Preferred"
    for (const char* cell : kGreyedCells)
        EXPECT_EQ(colour(grid, row, cell), kColorWindow) << cell;
    // Another list's pick is taken too, without the type's trace.
    const size_t from = traces.recordCount();
    ASSERT_TRUE(grid.activateCell(row, grid.columnIndex("Iso. Width")));
    ASSERT_TRUE(grid.pickListItem(2));
    EXPECT_FALSE(grid.isEditing());
    EXPECT_EQ(grid.cellText(row, grid.columnIndex("Iso. Width")), "Narrow (~1.3 m/z)");
    EXPECT_GE(traces.count("SSUltraGrid1_AutoMSMS_CellListSelect", from), 1u);
    EXPECT_EQ(traces.count("Select the auto preferred/exclude type cell", from), 0u);
    EXPECT_TRUE(page().ValidatePreferredList());
}

TEST_F(PreferredListTest, EveryCellIsCheckedAgainstItsLimits) {
    const struct {
        const char* column;
        Variant value;
        bool excluded;
        bool valid;
    } cases[] = {
        {"Collision Energy", Variant(""), true, true},
        {"Z", Variant(), true, false},
        {"Z", Variant(int32_t{200000}), true, false},
        {"Z", Variant(int32_t{200000}), false, false},
        {"Delta Ret. Time (min)", Variant(""), false, true},
        {"Delta Ret. Time (min)", Variant("200000"), false, false},
        {"Collision Energy", Variant("x"), false, false},
        {"Collision Energy", Variant("-1"), false, true}, // none
        {"Collision Energy", Variant("150"), false, true},
        {"Collision Energy", Variant("500"), false, false},
        {"Collision Energy", Variant("-0.5"), false, false},
        {"Prec. m/z", Variant(), false, false},
        {"Prec. m/z", Variant(150000.0), false, false},
        {"Iso. Width", Variant("Huge"), true, false},
        {"Iso. Width", Variant("3"), false, true}, // the list's value, shown as its text
        {"Prec. Type", Variant("Maybe"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + (c.excluded ? " excluded" : " preferred") + " case " +
                     std::to_string(&c - cases));
        list().setDataSource(editor->GetRecordSet(TableKind_AutoPreferred));
        box(autoCtl::txtAutoDefDeltaMass).setText("20");
        addRow();
        const int row = addRow(); // a valid row above
        if (c.excluded)
            set(row, "Prec. Type", Variant("Exclude"));
        set(row, c.column, c.value);
        EXPECT_EQ(page().ValidatePreferredList(), c.valid);
        EXPECT_EQ(colour(list(), row, c.column) == kColorInvalid, !c.valid);
        EXPECT_EQ(colour(list(), 0, c.column), kColorWindow);
    }
}

TEST_F(PreferredListTest, TheGridsOwnErrorBecomesThePendingMessage) {
    const int row = addRow();
    edit(list(), row, "Prec. m/z", "abc");
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(editor->m_strGridErrorMessage, "Invalid input for Preferred/Exclude table.");
    clean();
    ASSERT_TRUE(edit(list(), row, "Prec. m/z", "300"));
    EXPECT_TRUE(dirty());
}

TEST_F(AutoMsmsTest, StaticRangesNeedHalfAUnitAndAnEndAboveTheStart) {
    GridModel& ranges = table(grid::InExMassList);
    EXPECT_EQ(ranges.caption(), "Static Exclusion Range Table");
    const struct {
        Variant start, end;
        bool valid;
    } cases[] = {
        {Variant(500.0), Variant(500.5), true},  {Variant(500.0), Variant(500.4), false},
        {Variant(600.0), Variant(500.0), false}, {Variant(500.0), Variant(), false},
        {Variant(-5.0), Variant(600.0), false},  {Variant(500.0), Variant(30000.0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStr(c.start).value() + " - " + CStr(c.end).value());
        ranges.setDataSource(editor->GetRecordSet(TableKind_StaticExclusion));
        editor->PopupTableMenu(TableKind_StaticExclusion);
        editor->mnuTableAdd_Click();
        editor->mnuTableAdd_Click();
        ranges.setCellValue(1, 0, c.start);
        ranges.setCellValue(1, 1, c.end);
        EXPECT_EQ(page().ValidateStaticExclusionList(), c.valid);
        EXPECT_EQ(ranges.cellBackColor(1, 1) == kColorInvalid,
                  !c.valid && !(c.start.dblVal() < 0)); // an invalid start skips the span
        EXPECT_EQ(ranges.cellBackColor(0, 1), kColorWindow);
    }
    // A new row reads 100 to 200, checked at once; an edit marks and checks.
    ranges.setDataSource(editor->GetRecordSet(TableKind_StaticExclusion));
    editor->mnuTableAdd_Click();
    EXPECT_EQ(rows(ranges), "100,200\r\n");
    clean();
    ASSERT_TRUE(edit(ranges, 0, "End m/z", "100.2"));
    EXPECT_TRUE(dirty());
    EXPECT_EQ(ranges.cellBackColor(0, 1), kColorInvalid);
    edit(ranges, 0, "End m/z", "abc");
    EXPECT_EQ(editor->m_strGridErrorMessage, "Invalid input for Static Exclusion Range List.");
}

TEST_F(AutoMsmsTest, TheDeveloperGridHoldsTenPairsAndTakesNoAddOrDelete) {
    GridModel& developer = table(grid::DEParams);
    EXPECT_EQ(developer.caption(), "Extra Parameters");
    std::string zeros;
    for (int i = 0; i < 10; ++i)
        zeros += "0,0\r\n";
    EXPECT_EQ(rows(developer), zeros);
    clean();
    ASSERT_TRUE(developer.activateCell(3, 1));
    ASSERT_TRUE(developer.beginEdit());
    developer.setEditText("2.5");
    EXPECT_TRUE(dirty());
    developer.performAction(kGridActionExitEditMode);
    EXPECT_EQ(developer.cellText(3, 1), "2.5");

    // No table menu, and the Delete key deletes nothing.
    editor->m_ActiveTableType = TableKind_StaticExclusion;
    const int popups = editor->mnuTableGeneral.popups();
    developer.raiseMouseDown({kRightButton, 0, 1, 1});
    EXPECT_EQ(editor->mnuTableGeneral.popups(), popups);
    EXPECT_EQ(editor->m_ActiveTableType, TableKind_StaticExclusion);
    developer.setSelectedRows({0, 1});
    KeyEventArgs del{kKeyDelete, 0};
    developer.raiseKeyDown(del);
    EXPECT_EQ(developer.rowCount(), 10);
    // Only a paste appends.
    EXPECT_EQ(editor->pasteFromString(&developer, "7\t1.5\r\n", kDevExtraParamsTableTitle), 1);
    ASSERT_EQ(developer.rowCount(), 11);
    EXPECT_EQ(developer.cellText(10, 0), "7");
    EXPECT_EQ(developer.cellText(10, 1), "1.5");
}

} // namespace

} // namespace precursorListsTest
