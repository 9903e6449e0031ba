// The grid bound to a recordset: rows after AddNew/Update, selection with
// its vetoes, cell activation, editing through action 44, value lists, cell
// colours, data errors and their dialog, hidden columns, the redraw switch,
// and the pick from a cell's value list.
#include "gridModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompt.h"
#include "vbcompat.h"

namespace gridModelTest {

namespace {

constexpr int kOn = 0;
constexpr int kMz = 1;
constexpr int kZ = 2;
constexpr int kType = 3;

std::shared_ptr<Recordset> preferredList() {
    auto rs = std::make_shared<Recordset>();
    rs->appendField("On", adBoolean);
    rs->appendField("Prec. m/z", adDouble);
    rs->appendField("Z", adInteger);
    rs->appendField("Prec. Type", adBSTR);
    rs->open();
    return rs;
}

void addRow(Recordset& rs, double mz, int32_t z) {
    rs.addNew();
    rs.setValue("On", Variant::fromBool(true));
    rs.setValue("Prec. m/z", Variant(mz));
    rs.setValue("Z", Variant(z));
    rs.setValue("Prec. Type", Variant("Preferred"));
    rs.update();
}

class GridModelTest : public ::testing::Test {
  protected:
    GridModelTest() : rs(preferredList()), grid("SSUltraGrid1_AutoMSMS") {
        grid.setDataSource(rs);
        for (double mz : {100.0, 200.0, 300.0})
            addRow(*rs, mz, 1);
        grid.Changed.connect([this](const GridChange& c) { changes.push_back(c.kind); });
    }
    // Types text into a cell and ends the edit as the arrow keys do.
    bool edit(int row, int column, const std::string& text) {
        if (!grid.activateCell(row, column) || !grid.beginEdit())
            return false;
        grid.setEditText(text);
        return grid.performAction(kGridActionExitEditMode);
    }

    std::shared_ptr<Recordset> rs;
    GridModel grid;
    std::vector<GridChange::Kind> changes;
    ScopedScriptedPrompt prompt;
};

TEST_F(GridModelTest, RowsFollowTheRecordsetAfterAddNewAndUpdate) {
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.columnCount(), 4);
    EXPECT_EQ(grid.column(kMz).caption, "Prec. m/z");
    addRow(*rs, 400.0, 2);
    std::vector<std::string> walked;
    for (int row = grid.firstRow(); row >= 0; row = grid.nextRow(row))
        walked.push_back(grid.cellText(row, kMz));
    EXPECT_EQ(walked, (std::vector<std::string>{"100", "200", "300", "400"}));
    EXPECT_EQ(grid.cellText(3, kOn), "True");
    EXPECT_EQ(changes, (std::vector<GridChange::Kind>{GridChange::RowInserted}));
    // A pending new record is no row until it is stored.
    rs->addNew();
    EXPECT_EQ(grid.rowCount(), 4);
    rs->cancelUpdate();
    EXPECT_EQ(GridModel("empty").firstRow(), -1);
}

TEST_F(GridModelTest, VetoedSelectionKeepsTheOldRow) {
    ASSERT_TRUE(grid.clickRow(0));
    int after = 0;
    grid.AfterSelectChange.connect([&] { ++after; });
    std::vector<int> offered;
    int activeSeen = -1;
    grid.BeforeSelectChange.connect([&](SelectChangeArgs& args) {
        offered = args.newRows;
        activeSeen = grid.activeRow(); // the clicked row, as the handler must write back
        args.cancel = true;
    });
    EXPECT_FALSE(grid.clickRow(2));
    EXPECT_EQ(offered, (std::vector<int>{2}));
    EXPECT_EQ(activeSeen, 2);
    EXPECT_EQ(grid.activeRow(), 0);
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{0}));
    EXPECT_FALSE(grid.clearSelection());
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{0}));
    EXPECT_EQ(after, 0);
}

TEST_F(GridModelTest, SelectionEventsOnlyForARealChange) {
    int before = 0;
    int after = 0;
    grid.BeforeSelectChange.connect([&](SelectChangeArgs&) { ++before; });
    grid.AfterSelectChange.connect([&] { ++after; });
    grid.clickRow(1);
    grid.clickRow(1);
    grid.setRowSelected(1, true);
    grid.setActiveRow(2); // from code: no select events
    grid.setRowSelected(2, true);
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(grid.isRowSelected(2));
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);
    EXPECT_FALSE(grid.setRowSelected(7, true));
}

TEST_F(GridModelTest, SelectionHandlersMayChangeTheGridAgain) {
    // After a selection the handler moves it on once; before one it deletes a
    // record: indexes move under the raise, records do not.
    bool movedOn = false;
    grid.AfterSelectChange.connect([&] {
        if (!movedOn) {
            movedOn = true;
            grid.clickRow(2);
        }
    });
    grid.clickRow(0);
    EXPECT_EQ(grid.activeRow(), 2);
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{2}));

    ScopedConnection deleter = grid.BeforeSelectChange.connect([&](SelectChangeArgs&) {
        if (rs->recordCount() == 3)
            rs->deleteAt(0);
    });
    ASSERT_TRUE(grid.clickRow(1)); // the record of 200, now at row 0
    EXPECT_EQ(grid.activeRow(), 0);
    EXPECT_EQ(grid.cellText(grid.activeRow(), kMz), "200");
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{0}));
}

TEST_F(GridModelTest, EditEndsIntoTheRecordsetByAction44WithUpdateEvents) {
    std::vector<std::string> events;
    grid.BeforeCellUpdate.connect([&](CellUpdateArgs& args) {
        events.push_back("before " + args.text + " " + std::to_string(args.newValue.dblVal()));
    });
    grid.AfterCellUpdate.connect(
        [&](const GridCell& cell) { events.push_back("after " + std::to_string(cell.row)); });
    int typed = 0;
    grid.CellChange.connect([&](const GridCell&) { ++typed; });
    ASSERT_TRUE(grid.activateCell(1, kMz));
    ASSERT_TRUE(grid.beginEdit());
    EXPECT_TRUE(grid.isEditing());
    EXPECT_EQ(grid.editText(), "200");
    grid.setEditText("250");
    grid.setEditText("250");
    EXPECT_EQ(grid.cellText(1, kMz), "250"); // shown while edited
    EXPECT_EQ(rs->valueAt(1, kMz), Variant(200.0));
    EXPECT_TRUE(grid.performAction(kGridActionExitEditMode));
    EXPECT_FALSE(grid.isEditing());
    EXPECT_EQ(rs->valueAt(1, kMz), Variant(250.0));
    EXPECT_EQ(typed, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"before 250 250.000000", "after 1"}));
    // An unchanged text stores nothing and raises nothing; so does action 44
    // with no edit pending.
    EXPECT_TRUE(edit(1, kMz, "250"));
    EXPECT_TRUE(grid.performAction(kGridActionExitEditMode));
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(grid.performAction(45));
}

TEST_F(GridModelTest, AColumnFormatShapesTheShownTextAndKeepsTheValueWhole) {
    ASSERT_EQ(rs->setValueAt(0, kMz, Variant(100.4567)), S_OK);
    EXPECT_TRUE(grid.setColumnFormat(kMz, "0.00"));
    EXPECT_EQ(grid.cellText(0, kMz), "100.46");
    EXPECT_EQ(grid.cellText(0, kZ), "1"); // other columns as stored
    // A cell left as shown keeps its value; a typed one stores what was typed.
    EXPECT_TRUE(edit(0, kMz, "100.46"));
    EXPECT_EQ(rs->valueAt(0, kMz), Variant(100.4567));
    EXPECT_TRUE(edit(0, kMz, "100.5"));
    EXPECT_EQ(rs->valueAt(0, kMz), Variant(100.5));
    // The format stays with the column when the grid is bound to a new table.
    auto next = preferredList();
    addRow(*next, 7.125, 2);
    grid.setDataSource(next);
    EXPECT_EQ(grid.cellText(0, kMz), "7.13");
    EXPECT_FALSE(grid.setColumnFormat(99, "0"));
}

TEST_F(GridModelTest, CancelledCellUpdateKeepsTheValue) {
    grid.BeforeCellUpdate.connect([](CellUpdateArgs& args) { args.cancel = true; });
    int after = 0;
    grid.AfterCellUpdate.connect([&](const GridCell&) { ++after; });
    EXPECT_FALSE(edit(0, kMz, "150"));
    EXPECT_FALSE(grid.isEditing());
    EXPECT_EQ(grid.cellText(0, kMz), "100");
    EXPECT_EQ(after, 0);
}

TEST_F(GridModelTest, CellActivationCanBeVetoedAndRespectsDisabledCells) {
    ASSERT_TRUE(grid.activateCell(0, kZ));
    grid.BeforeCellActivate.connect(
        [](CellActivateArgs& args) { args.cancel = args.cell.row == 2; });
    std::vector<GridCell> activated;
    grid.AfterCellActivate.connect([&](const GridCell& cell) { activated.push_back(cell); });
    EXPECT_FALSE(grid.activateCell(2, kZ));
    EXPECT_EQ(grid.activeCell(), (GridCell{0, kZ}));
    EXPECT_TRUE(grid.activateCell(1, kZ));
    EXPECT_EQ(grid.activeRow(), 1);
    grid.setColumnActivation(kOn, CellActivation::Disabled);
    EXPECT_FALSE(grid.activateCell(1, kOn));
    grid.setCellActivation(1, kMz, CellActivation::NoEdit);
    EXPECT_TRUE(grid.activateCell(1, kMz));
    EXPECT_FALSE(grid.beginEdit());
    grid.setEnabled(false);
    EXPECT_TRUE(grid.activateCell(0, kMz));
    EXPECT_FALSE(grid.beginEdit()); // a disabled grid edits nothing
    EXPECT_EQ(activated, (std::vector<GridCell>{{1, kZ}, {1, kMz}, {0, kMz}}));
}

TEST_F(GridModelTest, ActivatingAnotherCellStoresThePendingEdit) {
    ASSERT_TRUE(grid.activateCell(0, kMz));
    ASSERT_TRUE(grid.beginEdit());
    grid.setEditText("123");
    ASSERT_TRUE(grid.activateCell(1, kMz));
    EXPECT_FALSE(grid.isEditing());
    EXPECT_EQ(rs->valueAt(0, kMz), Variant(123.0));
}

TEST_F(GridModelTest, ValueListsShowTextsAndStoreDataValues) {
    ValueList charges;
    charges.add(Variant(int32_t{1}), "1");
    charges.add(Variant(int32_t{4}), ">3");
    charges.add(Variant(int32_t{0}), "Unk");
    ASSERT_TRUE(grid.setValueList(kZ, charges));
    rs->setValueAt(2, kZ, Variant(int32_t{4}));
    EXPECT_EQ(grid.cellText(2, kZ), ">3");
    EXPECT_EQ(grid.cellValue(2, kZ), Variant(int32_t{4}));
    EXPECT_TRUE(edit(0, kZ, "unk")); // the item's text, without regard to case
    EXPECT_EQ(rs->valueAt(0, kZ), Variant(int32_t{0}));
    EXPECT_EQ(grid.cellText(0, kZ), "Unk");
    // A value that no item holds shows as itself; a typed number is stored.
    EXPECT_TRUE(edit(1, kZ, "7"));
    EXPECT_EQ(grid.cellText(1, kZ), "7");
    // A text list over a text field.
    ValueList types({{Variant("Preferred"), "Preferred"}, {Variant("Exclude"), "Exclude"}});
    grid.setValueList(kType, types);
    EXPECT_EQ(grid.column(kType).valueList->items().size(), 2u);
    EXPECT_TRUE(grid.clearValueList(kZ));
    EXPECT_EQ(grid.cellText(2, kZ), "4");
}

TEST_F(GridModelTest, APickFromACellsListIsItsEditUntilAHandlerStoresIt) {
    grid.setValueList(
        kType, ValueList({{Variant("Preferred"), "Preferred"}, {Variant("Exclude"), "Exclude"}}));
    std::vector<std::string> picks; // the cell and its text as the handler sees them
    int updates = 0, typed = 0;
    grid.AfterCellUpdate.connect([&](const GridCell&) { ++updates; });
    grid.CellChange.connect([&](const GridCell&) { ++typed; });
    ScopedConnection pick(grid.CellListSelect.connect([&](const GridCell& cell) {
        picks.push_back(std::to_string(cell.row) + "," + std::to_string(cell.column) + " " +
                        grid.cellText(cell.row, cell.column) + " " +
                        CStr(rs->valueAt(cell.row, cell.column)).valueOr("?"));
        grid.performAction(kGridActionExitEditMode);
    }));
    ASSERT_TRUE(grid.activateCell(1, kType));
    ASSERT_TRUE(grid.pickListItem(1)); // begins the edit itself
    EXPECT_EQ(picks, std::vector<std::string>{"1,3 Exclude Preferred"});
    EXPECT_FALSE(grid.isEditing());
    EXPECT_EQ(rs->valueAt(1, kType), Variant("Exclude"));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(typed, 0) << "a pick is no typing";
    // Picking what the cell holds raises the pick and stores nothing.
    ASSERT_TRUE(grid.pickListItem(1));
    EXPECT_EQ(picks.size(), 2u);
    EXPECT_EQ(updates, 1);

    // Without a handler that stores it, the pick waits as the edit.
    pick.disconnect();
    ASSERT_TRUE(grid.pickListItem(0));
    EXPECT_TRUE(grid.isEditing());
    EXPECT_EQ(grid.editText(), "Preferred");
    EXPECT_EQ(rs->valueAt(1, kType), Variant("Exclude"));
    ASSERT_TRUE(grid.activateCell(0, kMz)); // leaving the cell stores it
    EXPECT_EQ(rs->valueAt(1, kType), Variant("Preferred"));

    // No list, an item out of range, a cell that cannot be edited, no active cell.
    EXPECT_FALSE(grid.pickListItem(0)) << "Prec. m/z has no list";
    ASSERT_TRUE(grid.activateCell(2, kType));
    EXPECT_FALSE(grid.pickListItem(2));
    EXPECT_FALSE(grid.pickListItem(-1));
    grid.setCellActivation(2, kType, CellActivation::NoEdit);
    EXPECT_FALSE(grid.pickListItem(0));
    EXPECT_EQ(rs->valueAt(2, kType), Variant("Preferred"));
    grid.setDataSource(preferredList());
    EXPECT_FALSE(grid.pickListItem(0));
    EXPECT_EQ(picks.size(), 2u);
}

TEST_F(GridModelTest, CellBackColourStaysWithItsRecord) {
    EXPECT_EQ(grid.cellBackColor(1, kMz), kColorWindow);
    grid.setCellBackColor(1, kMz, kColorInvalid);
    grid.setCellBackColor(2, kMz, kColorButtonFace);
    changes.clear();
    grid.setCellBackColor(2, kMz, kColorButtonFace);
    EXPECT_TRUE(changes.empty());
    rs->deleteAt(0);
    EXPECT_EQ(grid.cellBackColor(0, kMz), kColorInvalid);
    EXPECT_EQ(grid.cellBackColor(1, kMz), kColorButtonFace);
    EXPECT_EQ(grid.cellBackColor(1, kZ), kColorWindow);
}

TEST_F(GridModelTest, DataErrorShowsTheDialogUnlessAHandlerSwitchesItOff) {
    std::vector<std::string> refused;
    grid.DataError.connect([&](DataErrorArgs& args) {
        refused.push_back(args.text);
        EXPECT_EQ(args.error, DISP_E_TYPEMISMATCH);
    });
    EXPECT_FALSE(edit(0, kMz, "abc"));
    EXPECT_EQ(prompt.count(), 1u);
    EXPECT_EQ(rs->valueAt(0, kMz), Variant(100.0));

    grid.DataError.connect([](DataErrorArgs& args) { args.showDialog = false; });
    EXPECT_FALSE(edit(1, kMz, "x1"));
    EXPECT_EQ(prompt.count(), 1u); // no second box
    EXPECT_FALSE(grid.isEditing());
    EXPECT_EQ(refused, (std::vector<std::string>{"abc", "x1"}));
    // An emptied cell holds Null.
    EXPECT_TRUE(edit(2, kMz, ""));
    EXPECT_EQ(rs->valueAt(2, kMz).vt(), VT_NULL);
    EXPECT_EQ(grid.cellText(2, kMz), "");
}

TEST_F(GridModelTest, HiddenColumnsStayHiddenAcrossANewRecordsetOfTheSameLayout) {
    grid.setColumnHidden(kZ, true);
    grid.setColumnCaption(kMz, "Precursor m/z");
    EXPECT_EQ(grid.visibleColumns(), (std::vector<int>{kOn, kMz, kType}));
    grid.clickRow(1);
    grid.setCellBackColor(0, kMz, kColorInvalid);
    grid.setDataSource(preferredList()); // the Clear command's empty table
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_TRUE(grid.column(kZ).hidden);
    EXPECT_EQ(grid.column(kMz).caption, "Precursor m/z");
    EXPECT_TRUE(grid.selectedRows().empty());
    EXPECT_EQ(grid.activeRow(), -1);
    EXPECT_EQ(grid.columnIndex("z"), kZ);
    // The old recordset no longer reaches the grid.
    changes.clear();
    addRow(*rs, 500.0, 1);
    EXPECT_TRUE(changes.empty());
}

TEST_F(GridModelTest, RedrawOffHoldsNotificationsAndSendsOneResetWhenBackOn) {
    grid.setRedraw(false);
    for (double mz : {400.0, 500.0, 600.0})
        addRow(*rs, mz, 1);
    grid.setCellBackColor(0, kMz, kColorInvalid);
    EXPECT_TRUE(changes.empty());
    grid.setRedraw(true);
    EXPECT_EQ(changes, (std::vector<GridChange::Kind>{GridChange::Reset}));
    grid.setRedraw(false);
    grid.setRedraw(true); // nothing held: nothing sent
    grid.refresh();
    EXPECT_EQ(changes, (std::vector<GridChange::Kind>{GridChange::Reset, GridChange::Redraw}));
    EXPECT_EQ(grid.rowCount(), 6);
}

TEST_F(GridModelTest, DeletesTheSelectedRowsFromTheRecordset) {
    grid.setSelectedRows({0, 2});
    EXPECT_EQ(grid.deleteSelectedRows(), 2);
    EXPECT_EQ(rs->recordCount(), 1);
    EXPECT_EQ(grid.cellText(0, kMz), "200");
    EXPECT_TRUE(grid.selectedRows().empty());
    EXPECT_EQ(grid.deleteSelectedRows(), 0);
}

TEST_F(GridModelTest, DeletingTheEditedRowDropsTheEdit) {
    ASSERT_TRUE(grid.activateCell(1, kMz));
    ASSERT_TRUE(grid.beginEdit());
    grid.setEditText("999");
    rs->deleteAt(1);
    EXPECT_FALSE(grid.isEditing());
    EXPECT_FALSE(grid.activeCell().valid());
    EXPECT_TRUE(grid.performAction(kGridActionExitEditMode));
    EXPECT_EQ(rs->valueAt(1, kMz), Variant(300.0));
}

TEST_F(GridModelTest, EmptyingTheRecordsetForgetsSelectionAndCellState) {
    grid.setSelectedRows({0, 1});
    grid.setCellBackColor(0, kMz, kColorInvalid);
    ASSERT_TRUE(grid.activateCell(0, kMz));
    ASSERT_TRUE(grid.beginEdit());
    changes.clear();
    rs->deleteAll();
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_TRUE(grid.selectedRows().empty());
    EXPECT_FALSE(grid.isEditing());
    EXPECT_EQ(changes, (std::vector<GridChange::Kind>{GridChange::Reset}));
    addRow(*rs, 100.0, 1);
    EXPECT_EQ(grid.cellBackColor(0, kMz), kColorWindow);
    EXPECT_FALSE(grid.activeCell().valid());
}

// What a view keeps of a grid, updated only from the grid's notifications,
// as the table adapter does: each cell's text and colour.
class MirrorView {
  public:
    explicit MirrorView(GridModel& grid) : grid_(grid) {
        reload();
        connection_ = grid.Changed.connect([this](const GridChange& change) { apply(change); });
    }
    std::vector<std::vector<std::string>> cells;

    std::vector<std::vector<std::string>> fromModel() const {
        std::vector<std::vector<std::string>> rows;
        for (int row = grid_.firstRow(); row >= 0; row = grid_.nextRow(row))
            rows.push_back(rowOf(row));
        return rows;
    }

  private:
    std::vector<std::string> rowOf(int row) const {
        std::vector<std::string> texts;
        for (int column = 0; column < grid_.columnCount(); ++column)
            texts.push_back(grid_.cellText(row, column) + "/" +
                            std::to_string(grid_.cellBackColor(row, column)));
        return texts;
    }
    void reload() { cells = fromModel(); }
    void apply(const GridChange& change) {
        switch (change.kind) {
        case GridChange::RowInserted:
            cells.insert(cells.begin() + change.row, rowOf(change.row));
            break;
        case GridChange::RowRemoved:
            cells.erase(cells.begin() + change.row);
            break;
        case GridChange::CellChanged:
            cells[change.row][change.column] = rowOf(change.row)[change.column];
            break;
        case GridChange::Reset:
            reload();
            break;
        default:
            break;
        }
    }

    GridModel& grid_;
    ScopedConnection connection_;
};

TEST_F(GridModelTest, NotificationsAloneKeepAViewInStep) {
    MirrorView view(grid);
    unsigned seed = 12345;
    auto next = [&](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int step = 0; step < 400; ++step) {
        const int rows = grid.rowCount();
        const int row = rows > 0 ? static_cast<int>(next(static_cast<unsigned>(rows))) : 0;
        switch (next(7)) {
        case 0:
            addRow(*rs, 10.0 * step, static_cast<int32_t>(next(5)));
            break;
        case 1:
            if (rows > 0)
                rs->deleteAt(row);
            break;
        case 2:
            if (rows > 0)
                grid.setCellBackColor(row, kMz, next(2) ? kColorInvalid : kColorWindow);
            break;
        case 3:
            if (rows > 0)
                edit(row, kZ, std::to_string(next(9)));
            break;
        case 4:
            grid.setRedraw(!grid.redraw());
            break;
        case 5:
            if (rows > 0)
                grid.setCellValue(row, kType, Variant(next(2) ? "Exclude" : "Preferred"));
            break;
        case 6:
            if (rows > 3 && next(8) == 0)
                rs->deleteAll();
            break;
        }
        if (grid.redraw()) {
            ASSERT_EQ(view.cells, view.fromModel()) << "step " << step;
        }
    }
    grid.setRedraw(true);
    EXPECT_EQ(view.cells, view.fromModel());
}

} // namespace

} // namespace gridModelTest
