// The grid's view: what the user clicks asks the model, and a veto keeps
// the old row and cell; cells show the value list's texts and the model's
// colours; an edit in a value-list cell stores the item's data value, and an
// item picked from its drop-down is the model's list pick.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "gridView.h"
#include "prompt.h"

namespace gridViewTest {

namespace {

class GridViewTest : public ::testing::Test {
  protected:
    GridViewTest() {
        recordset->appendField("Mass", adDouble);
        recordset->appendField("Z", adInteger);
        recordset->appendField("Key", adBSTR);
        recordset->open();
        for (int row = 0; row < 3; ++row) {
            recordset->addNew();
            recordset->setValue("Mass", Variant(100.0 + row));
            recordset->setValue("Z", Variant(int32_t{1}));
            recordset->setValue("Key", Variant(("k" + std::to_string(row)).c_str()));
            recordset->update();
        }
        grid.setDataSource(recordset);
        grid.setColumnCaption(0, "m/z");
        grid.setColumnHidden(2, true);
        ValueList charges;
        charges.add(Variant(int32_t{1}), "1");
        charges.add(Variant(int32_t{2}), "2");
        charges.add(Variant(int32_t{0}), "Any");
        grid.setValueList(1, charges);
        window.resize(500, 300);
        table = new GridTableView(&window);
        table->resize(480, 280);
        new GridView(grid, *table);
        window.show();
    }

    QPoint cellCentre(int row, int column) const {
        return table->visualRect(table->model()->index(row, column)).center();
    }
    void clickCell(int row, int column) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellCentre(row, column));
    }
    int viewRow() const { return table->currentIndex().row(); }
    std::vector<int> viewSelectedRows() const {
        std::vector<int> rows;
        for (const QModelIndex& index : table->selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    ScopedScriptedPrompt prompts;
    std::shared_ptr<Recordset> recordset = std::make_shared<Recordset>();
    GridModel grid{"SSUltraGrid1_TargetMSMS"};
    QWidget window;
    GridTableView* table = nullptr;
};

TEST_F(GridViewTest, AClickSelectsTheRowThroughTheModelAndAVetoKeepsTheOldRow) {
    clickCell(0, 0);
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{0});
    EXPECT_EQ(grid.activeCell(), (GridCell{0, 0}));
    EXPECT_EQ(viewSelectedRows(), std::vector<int>{0});

    int asked = 0;
    ScopedConnection veto(grid.BeforeSelectChange.connect([&](SelectChangeArgs& args) {
        ++asked;
        args.cancel = true;
    }));
    clickCell(2, 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{0});
    EXPECT_EQ(grid.activeRow(), 0);
    EXPECT_EQ(viewSelectedRows(), std::vector<int>{0});
    EXPECT_EQ(viewRow(), 0);

    // Moving with the keys asks the model the same way.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(viewRow(), 0);
    veto.disconnect();
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{1});
    EXPECT_EQ(viewSelectedRows(), std::vector<int>{1});
}

TEST_F(GridViewTest, CtrlAddsARowToTheSelectionAndShiftSelectsARange) {
    clickCell(0, 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(2, 0));
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(viewSelectedRows(), (std::vector<int>{0, 2}));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(0, 1));
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{2});
    clickCell(0, 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(2, 0));
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(grid.activeRow(), 2);
}

TEST_F(GridViewTest, AVetoedCellActivationKeepsTheOldCell) {
    clickCell(1, 0);
    ScopedConnection veto(grid.BeforeCellActivate.connect(
        [](CellActivateArgs& args) { args.cancel = args.cell.column == 1; }));
    clickCell(1, 1);
    EXPECT_EQ(grid.activeCell(), (GridCell{1, 0}));
    EXPECT_EQ(table->currentIndex().column(), 0);
}

TEST_F(GridViewTest, CellsShowValueListTextsCaptionsColoursAndHiddenColumns) {
    recordset->setValueAt(2, 1, Variant(int32_t{0}));
    QAbstractItemModel& model = *table->model();
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), "Any");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "m/z");
    EXPECT_TRUE(table->isColumnHidden(2));
    EXPECT_FALSE(table->isColumnHidden(1));

    grid.setCellBackColor(1, 0, kColorInvalid);
    const QRect cell = table->visualRect(model.index(1, 0));
    const QImage picture = table->viewport()->grab().toImage();
    EXPECT_EQ(picture.pixelColor(cell.right() - 3, cell.center().y()), QColor(255, 192, 192));
    // A row added to the recordset appears.
    recordset->addNew();
    recordset->setValue("Mass", Variant(250.5));
    recordset->update();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(3, 0)).toString(), "250.5");
}

TEST_F(GridViewTest, AValueListEditStoresTheItemsDataValueAndABadTextRaisesTheDataError) {
    int updates = 0;
    grid.AfterCellUpdate.connect([&](const GridCell&) { ++updates; });
    clickCell(0, 1);
    const QModelIndex z = table->model()->index(0, 1);
    table->edit(z);
    auto* combo = table->viewport()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3);
    combo->setCurrentIndex(2); // "Any"
    QTest::keyClick(combo, Qt::Key_Return);
    QApplication::processEvents(); // the delegate commits from the event loop
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(recordset->valueAt(0, 1).lVal(), 0);
    EXPECT_FALSE(grid.isEditing());

    std::vector<std::string> errors;
    grid.DataError.connect([&](DataErrorArgs& args) {
        errors.push_back(args.text);
        args.showDialog = false;
    });
    const QModelIndex mass = table->model()->index(1, 0);
    EXPECT_FALSE(table->model()->setData(mass, "abc", Qt::EditRole));
    EXPECT_EQ(errors, std::vector<std::string>{"abc"});
    EXPECT_DOUBLE_EQ(recordset->valueAt(1, 0).dblVal(), 101.0);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(GridViewTest, AnItemTheUserPicksFromTheDropDownIsTheModelsListPick) {
    std::vector<GridCell> picks;
    int updates = 0;
    grid.AfterCellUpdate.connect([&](const GridCell&) { ++updates; });
    // As the editor's handlers do: the pick ends the edit, which stores it.
    grid.CellListSelect.connect([&](const GridCell& cell) {
        picks.push_back(cell);
        EXPECT_EQ(grid.editText(), "Any");
        grid.performAction(kGridActionExitEditMode);
    });
    clickCell(1, 1);
    table->edit(table->model()->index(1, 1));
    auto* combo = table->viewport()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    combo->showPopup();
    QAbstractItemView* items = combo->view();
    ASSERT_TRUE(items->isVisible());
    // Setting up the editor's item was no pick.
    EXPECT_TRUE(picks.empty());
    QTest::mouseClick(items->viewport(), Qt::LeftButton, {},
                      items->visualRect(items->model()->index(2, 0)).center()); // "Any"
    QApplication::processEvents();
    EXPECT_EQ(picks, std::vector<GridCell>{(GridCell{1, 1})});
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(recordset->valueAt(1, 1).lVal(), 0);
    EXPECT_FALSE(grid.isEditing());
    EXPECT_FALSE(table->editorOpen()) << "the stored pick closed the drop-down";
    EXPECT_EQ(table->model()->data(table->model()->index(1, 1)).toString(), "Any");
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(GridViewTest, AColumnsWidthInTwipsAndACheckBoxColumnWhoseClickIsItsEdit) {
    auto flags = std::make_shared<Recordset>();
    flags->appendField("On", adBoolean);
    flags->appendField("Mass", adDouble);
    flags->open();
    for (bool on : {true, false}) {
        flags->addNew();
        flags->setValue("On", Variant::fromBool(on));
        flags->setValue("Mass", Variant(118.0863));
        flags->update();
    }
    grid.setDataSource(flags);
    grid.setColumnWidth(0, 300);
    grid.setColumnStyle(0, GridColumnStyle::CheckBox);
    QApplication::processEvents();
    EXPECT_EQ(table->columnWidth(0), 20);
    QAbstractItemModel& model = *table->model();
    // The check box shows the value; no text beside it.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::CheckStateRole).isValid());
    // A click on the box is the cell's edit, with its update events.
    int updates = 0;
    grid.AfterCellUpdate.connect([&](const GridCell&) { ++updates; });
    const QRect box = table->visualRect(model.index(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
    QApplication::processEvents();
    EXPECT_EQ(updates, 1);
    EXPECT_NE(flags->valueAt(1, 0).boolVal(), VARIANT_FALSE);
    // The width and the style stay with the column's key over a new source.
    grid.setDataSource(flags);
    EXPECT_EQ(grid.column(0).widthTwips, 300);
    EXPECT_EQ(grid.column(0).style, GridColumnStyle::CheckBox);
}

TEST_F(GridViewTest, AnEditTheModelRefusesNeverOpens) {
    grid.setColumnActivation(0, CellActivation::NoEdit);
    clickCell(0, 0);
    table->edit(table->model()->index(0, 0));
    EXPECT_EQ(table->viewport()->findChild<QLineEdit*>(), nullptr);
    EXPECT_FALSE(grid.isEditing());
}

TEST_F(GridViewTest, AnEditTheCodeBeginsOpensTheCellEditorAndEndingItClosesIt) {
    const auto openEditor = [&] {
        return dynamic_cast<QLineEdit*>(table->indexWidget(table->model()->index(1, 0)));
    };
    ASSERT_TRUE(grid.activateCell(1, 0));
    ASSERT_TRUE(grid.beginEdit());
    QApplication::processEvents();
    QLineEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "101");
    // What the user types there is stored as any edit is.
    editor->selectAll();
    QTest::keyClicks(editor, "150");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(grid.isEditing());
    EXPECT_EQ(openEditor(), nullptr);
    EXPECT_DOUBLE_EQ(recordset->valueAt(1, 0).dblVal(), 150.0);
    // An edit the code ends closes the editor unstored.
    ASSERT_TRUE(grid.beginEdit());
    QApplication::processEvents();
    ASSERT_NE(openEditor(), nullptr);
    openEditor()->setText("175");
    grid.cancelEdit();
    QApplication::processEvents();
    EXPECT_EQ(openEditor(), nullptr);
    EXPECT_FALSE(grid.isEditing());
    EXPECT_DOUBLE_EQ(recordset->valueAt(1, 0).dblVal(), 150.0);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(GridViewTest, ClicksDoubleClicksAndTheFocusLeavingRaiseTheModelsEvents) {
    std::vector<std::string> events;
    grid.Click.connect([&] { events.push_back("Click " + std::to_string(grid.activeRow())); });
    grid.DblClick.connect([&] { events.push_back("DblClick"); });
    grid.LostFocus.connect([&] { events.push_back("LostFocus"); });
    auto* other = new QLineEdit(&window);
    other->move(0, 285);
    other->show();
    clickCell(1, 0);
    EXPECT_EQ(events, std::vector<std::string>{"Click 1"}); // after the row was chosen
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cellCentre(1, 0));
    QApplication::processEvents();
    EXPECT_EQ(events.back(), "DblClick");
    // The double click opened the cell editor: the focus in it is still the grid's.
    ASSERT_TRUE(grid.isEditing());
    events.clear();
    QWidget* editor = table->indexWidget(table->model()->index(1, 0));
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(events, std::vector<std::string>{});
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(events, std::vector<std::string>{"LostFocus"});
    // A right click or a click beside the rows is no click.
    events.clear();
    QTest::mouseClick(table->viewport(), Qt::RightButton, {}, cellCentre(0, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      QPoint(5, table->viewport()->height() - 3));
    EXPECT_EQ(events, std::vector<std::string>{});
}

} // namespace

} // namespace gridViewTest
