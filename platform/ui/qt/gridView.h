// The grid's Qt view: a QTableView over GridTableModel, a table model that
// shows a GridModel (rows the recordset's records, columns its fields,
// hidden columns hidden, captions as headers, column widths in twips,
// per-cell back colours, value lists' texts, check-box columns as check
// boxes whose click is the cell's edit to "True" or "False"), a delegate
// that edits value-list cells with a drop-down of the list's texts and other
// cells with a line edit (an item the user picks there is the model's list
// pick), and GridView, which binds them. The model decides
// selection, activation and editing: the table view never changes its own
// selection. A click asks the model (clickRow,
// then activateCell, both vetoable by the editor's handlers) and the view
// then shows whatever the model holds, so a vetoed selection keeps the old
// row. An edit starts only when the model allows it (beginEdit) and is stored
// through action 44, which raises the update events or the data error. An
// edit the editor's code begins (or ends) opens (or closes) the cell editor.
// Clicks, double clicks and the focus leaving the grid raise the model's
// Click, DblClick and LostFocus.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include "controlViews.h"
#include "gridModel.h"

class GridTableModel : public QAbstractTableModel {
  public:
    GridTableModel(GridModel& grid, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Stores an edited text through the grid's edit and action 44.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    GridModel& grid() const { return grid_; }
    // Follows one change of the grid (GridView calls it).
    void follow(const GridChange& change);

  private:
    GridModel& grid_;
};

class GridItemDelegate : public QStyledItemDelegate {
  public:
    GridItemDelegate(GridModel& grid, QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

  private:
    GridModel& grid_;
};

class GridView;

// The table view of a grid: selection only through the model; moving the
// current cell (mouse or keys) asks the model first.
class GridTableView : public QTableView {
  public:
    explicit GridTableView(QWidget* parent = nullptr);
    GridView* gridView() const { return view_; }
    using QTableView::edit;
    // Closes the cell editor that is open, if any, without storing it.
    void closeOpenEditor();
    bool editorOpen() const { return state() == QAbstractItemView::EditingState; }

  protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    // An editor closed without committing ends the model's edit unstored.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void commitData(QWidget* editor) override;
    // A left click on a cell raises the model's Click after the press moved
    // to it, a double click its DblClick (GridView raises LostFocus).
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // A right click opens the grid's menu (its MouseDown) and leaves the
    // active row alone: the menu's commands act on that row, and a command
    // that chose another row (a new time segment) keeps it.
    void mousePressEvent(QMouseEvent* event) override;

  private:
    friend class GridView;
    GridView* view_ = nullptr;
};

class GridView : public FieldView {
  public:
    GridView(GridModel& model, GridTableView& widget);
    GridModel& grid() const { return grid_; }
    GridTableModel& tableModel() const { return *table_; }

    // The user moved to the cell: the model's row click and cell
    // activation; the view then shows the model's row and cell.
    void userMovedTo(int row, int column);
    bool userBeginsEdit(int row, int column);
    // Shows the model's selection, active cell and hidden columns.
    void showModelState();
    // Opens the cell editor on the model's edit when code began it, closes
    // it when code ended it.
    void showEditState();

  protected:
    void apply(ControlProperty property) override;

  private:
    friend class GridTableView;
    void follow(const GridChange& change);
    GridModel& grid_;
    GridTableView& tableView_;
    GridTableModel* table_;
    ScopedConnection changes_;
    // The view itself opens or stores the model's edit: it follows no edit change.
    bool ownEdit_ = false;
};
