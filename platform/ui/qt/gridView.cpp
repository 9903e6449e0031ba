// The grid's table model, delegate and view (gridView.h).
#include "gridView.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>

#include "qtColours.h"
#include "qtText.h"

namespace {
constexpr int kTwipsPerPixel = 15; // of a column's width
constexpr int kMinimumColumnPixels = 8;
} // namespace

GridTableModel::GridTableModel(GridModel& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {}

int GridTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.rowCount();
}

int GridTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.columnCount();
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= grid_.rowCount() ||
        index.column() >= grid_.columnCount())
        return {};
    const bool checkBox = grid_.column(index.column()).style == GridColumnStyle::CheckBox;
    switch (role) {
    case Qt::DisplayRole:
        if (checkBox)
            return {};
        return qs(grid_.cellText(index.row(), index.column()));
    case Qt::EditRole:
        return qs(grid_.cellText(index.row(), index.column()));
    case Qt::CheckStateRole: {
        if (!checkBox)
            return {};
        const Variant value = grid_.cellValue(index.row(), index.column());
        return value.vt() == VT_BOOL && value.boolVal() != VARIANT_FALSE ? Qt::Checked
                                                                         : Qt::Unchecked;
    }
    case Qt::BackgroundRole:
        return QBrush(
            toQColor(grid_.cellBackColor(index.row(), index.column()), QApplication::palette()));
    default:
        return {};
    }
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return section < grid_.columnCount() ? qs(grid_.column(section).caption) : QVariant();
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= grid_.rowCount() ||
        index.column() >= grid_.columnCount())
        return Qt::NoItemFlags;
    if (!grid_.enabled())
        return Qt::ItemIsSelectable;
    const bool checkBox = grid_.column(index.column()).style == GridColumnStyle::CheckBox;
    switch (grid_.cellActivation(index.row(), index.column())) {
    case CellActivation::AllowEdit:
        // A check box changes by its click, not through a text editor.
        if (checkBox)
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    case CellActivation::NoEdit:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case CellActivation::Disabled:
        return Qt::ItemIsSelectable;
    }
    return Qt::NoItemFlags;
}

bool GridTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if ((role != Qt::EditRole && role != Qt::CheckStateRole) || !index.isValid())
        return false;
    if (!grid_.activateCell(index.row(), index.column()) || !grid_.beginEdit())
        return false;
    // A check box's click is the edit of its cell to "True" or "False".
    grid_.setEditText(role == Qt::CheckStateRole
                          ? std::string(value.toInt() == Qt::Checked ? "True" : "False")
                          : value.toString().toStdString());
    return grid_.performAction(kGridActionExitEditMode);
}

void GridTableModel::follow(const GridChange& change) {
    switch (change.kind) {
    case GridChange::Reset:
    case GridChange::RowInserted:
    case GridChange::RowRemoved:
        // The grid has changed already: the table starts over from it.
        beginResetModel();
        endResetModel();
        break;
    case GridChange::CellChanged:
        if (change.row >= 0 && change.column >= 0 && change.row < rowCount() &&
            change.column < columnCount())
            emit dataChanged(index(change.row, change.column), index(change.row, change.column));
        break;
    case GridChange::ColumnChanged:
        emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        break;
    default:
        break;
    }
}

GridItemDelegate::GridItemDelegate(GridModel& grid, QObject* parent)
    : QStyledItemDelegate(parent), grid_(grid) {}

QWidget* GridItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    if (index.column() < grid_.columnCount()) {
        const std::optional<ValueList>& list = grid_.column(index.column()).valueList;
        if (list && !list->empty()) {
            auto* combo = new QComboBox(parent);
            for (const ValueListItem& item : list->items())
                combo->addItem(qs(item.displayText));
            // The user's pick (not the editor's own setting of its item) is
            // the grid's list pick; its handlers may end the edit, which
            // closes this editor.
            GridModel& grid = grid_;
            const GridCell cell{index.row(), index.column()};
            QObject::connect(combo, &QComboBox::activated, combo, [&grid, cell](int item) {
                if (grid.isEditing() && grid.activeCell() == cell)
                    grid.pickListItem(item);
            });
            return combo;
        }
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void GridItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* combo = dynamic_cast<QComboBox*>(editor)) {
        combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString()));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void GridItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    if (auto* combo = dynamic_cast<QComboBox*>(editor)) {
        model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

GridTableView::GridTableView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    horizontalHeader()->setStretchLastSection(true);
    // A column as narrow as its width in twips asks (a check box's column).
    horizontalHeader()->setMinimumSectionSize(kMinimumColumnPixels);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

QItemSelectionModel::SelectionFlags GridTableView::selectionCommand(const QModelIndex&,
                                                                    const QEvent*) const {
    return QItemSelectionModel::NoUpdate;
}

void GridTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (view_ && current.isValid())
        view_->userMovedTo(current.row(), current.column());
}

bool GridTableView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Only what would open an editor asks the model (a click on the current
    // cell arrives here too, as SelectedClicked).
    const bool opens = trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger);
    if (!view_)
        return QTableView::edit(index, trigger, event);
    FlagRaised own(view_->ownEdit_);
    if (index.isValid() && opens && !view_->userBeginsEdit(index.row(), index.column()))
        return false;
    return QTableView::edit(index, trigger, event);
}

void GridTableView::commitData(QWidget* editor) {
    if (!view_) {
        QTableView::commitData(editor);
        return;
    }
    FlagRaised own(view_->ownEdit_);
    QTableView::commitData(editor);
}

void GridTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (!view_) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    FlagRaised own(view_->ownEdit_);
    QTableView::closeEditor(editor, hint);
    if (view_->grid().isEditing())
        view_->grid().cancelEdit();
}

void GridTableView::mousePressEvent(QMouseEvent* event) {
    if (view_ && event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void GridTableView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (view_ && event->button() == Qt::LeftButton &&
        indexAt(event->position().toPoint()).isValid())
        view_->grid().raiseClick();
}

void GridTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (view_ && event->button() == Qt::LeftButton &&
        indexAt(event->position().toPoint()).isValid())
        view_->grid().raiseDblClick();
}

void GridTableView::closeOpenEditor() {
    if (!editorOpen())
        return;
    if (QWidget* editor = indexWidget(currentIndex()))
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

GridView::GridView(GridModel& model, GridTableView& widget)
    : FieldView(model, widget), grid_(model), tableView_(widget),
      table_(new GridTableModel(model, &widget)) {
    widget.view_ = this;
    watchInput(*widget.viewport());
    widget.setModel(table_);
    widget.setItemDelegate(new GridItemDelegate(model, &widget));
    changes_ = model.Changed.connect([this](const GridChange& change) { follow(change); });
    // The focus leaving the table and its cell editor for another widget
    // raises LostFocus; a popup menu or another window taking it for a
    // while does not (the focus comes back to where it was).
    QObject::connect(
        qApp, &QApplication::focusChanged, &widget, [this](QWidget* old, QWidget* now) {
            const auto inTable = [this](const QWidget* w) {
                return w && (w == &tableView_ || tableView_.isAncestorOf(w));
            };
            if (!inTable(old) || inTable(now) || !now || now->window()->windowType() == Qt::Popup)
                return;
            grid_.raiseLostFocus();
        });
    applyAll();
    showModelState();
}

void GridView::apply(ControlProperty property) {
    FieldView::apply(property);
    if (property == ControlProperty::Enabled)
        tableView_.viewport()->update();
}

void GridView::follow(const GridChange& change) {
    const bool wasSyncing = syncing_;
    syncing_ = true;
    table_->follow(change);
    switch (change.kind) {
    case GridChange::Reset:
    case GridChange::RowInserted:
    case GridChange::RowRemoved:
    case GridChange::ColumnChanged:
    case GridChange::ActiveRowChanged:
    case GridChange::ActiveCellChanged:
    case GridChange::SelectionChanged:
        showModelState();
        break;
    case GridChange::Redraw:
        tableView_.viewport()->update();
        break;
    case GridChange::EditStateChanged:
        showEditState();
        break;
    default:
        break;
    }
    syncing_ = wasSyncing;
}

void GridView::showModelState() {
    const bool wasSyncing = syncing_;
    syncing_ = true;
    for (int column = 0; column < grid_.columnCount(); ++column) {
        tableView_.setColumnHidden(column, grid_.column(column).hidden);
        if (const int twips = grid_.column(column).widthTwips; twips > 0)
            tableView_.setColumnWidth(column, twips / kTwipsPerPixel);
    }
    QItemSelectionModel* selection = tableView_.selectionModel();
    QItemSelection rows;
    const int last = grid_.columnCount() - 1;
    for (int row : grid_.selectedRows()) {
        if (row < grid_.rowCount() && last >= 0)
            rows.select(table_->index(row, 0), table_->index(row, last));
    }
    selection->select(rows, QItemSelectionModel::ClearAndSelect);
    const GridCell cell = grid_.activeCell();
    const int row = cell.valid() ? cell.row : grid_.activeRow();
    const int column = cell.valid() ? cell.column : 0;
    if (row >= 0 && row < grid_.rowCount() && column < grid_.columnCount())
        selection->setCurrentIndex(table_->index(row, column), QItemSelectionModel::NoUpdate);
    else
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    syncing_ = wasSyncing;
}

void GridView::showEditState() {
    if (ownEdit_)
        return;
    if (!grid_.isEditing()) {
        tableView_.closeOpenEditor();
        return;
    }
    const GridCell cell = grid_.activeCell();
    if (tableView_.editorOpen() || !cell.valid() || cell.row >= grid_.rowCount() ||
        cell.column >= grid_.columnCount())
        return;
    const QModelIndex index = table_->index(cell.row, cell.column);
    tableView_.setCurrentIndex(index);
    tableView_.edit(index);
}

void GridView::userMovedTo(int row, int column) {
    if (syncing_)
        return;
    // Ctrl adds or removes the row, Shift selects from the active row on;
    // else the row alone. Each through the model's vetoable selection.
    const Qt::KeyboardModifiers keys = inputModifiers_;
    const int anchor = grid_.activeRow();
    if (keys.testFlag(Qt::ControlModifier)) {
        if (grid_.setRowSelected(row, !grid_.isRowSelected(row)))
            grid_.setActiveRow(row);
    } else if (keys.testFlag(Qt::ShiftModifier) && anchor >= 0) {
        std::vector<int> rows;
        for (int r = std::min(anchor, row); r <= std::max(anchor, row); ++r)
            rows.push_back(r);
        if (grid_.setSelectedRows(rows))
            grid_.setActiveRow(row);
    } else if (anchor != row || grid_.selectedRows() != std::vector<int>{row}) {
        grid_.clickRow(row);
    }
    if (grid_.activeRow() == row)
        grid_.activateCell(row, column);
    showModelState();
}

bool GridView::userBeginsEdit(int row, int column) {
    if (grid_.activeCell() != GridCell{row, column})
        userMovedTo(row, column);
    return grid_.activeCell() == GridCell{row, column} && grid_.beginEdit();
}
