// The grid model over its recordset: columns, cells, selection, activation,
// editing and the redraw switch (gridModel.h). State that names rows holds
// bookmarks; indexes are computed when asked, so that a handler that adds or
// deletes records while an event is raised leaves nothing dangling.
#include "gridModel.h"

#include <algorithm>
#include <cctype>

#include "prompt.h"
#include "vbcompat.h"

namespace {
std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string valueText(const Variant& value) {
    if (value.vt() == VT_NULL || value.vt() == VT_EMPTY)
        return {};
    return CStr(value).valueOr({});
}

const char* const kDataErrorCaption = "Data Error";
} // namespace

// ---- value lists ----

const ValueListItem* ValueList::findByValue(const Variant& value) const {
    if (value.vt() == VT_NULL || value.vt() == VT_EMPTY)
        return nullptr;
    for (const auto& item : items_) {
        if (item.dataValue == value)
            return &item;
    }
    for (const auto& item : items_) {
        Variant converted;
        if (SUCCEEDED(Variant::changeType(converted, value, item.dataValue.vt())) &&
            converted == item.dataValue)
            return &item;
    }
    return nullptr;
}

const ValueListItem* ValueList::findByText(const std::string& text) const {
    for (const auto& item : items_) {
        if (item.displayText == text)
            return &item;
    }
    const std::string wanted = lowered(text);
    for (const auto& item : items_) {
        if (lowered(item.displayText) == wanted)
            return &item;
    }
    return nullptr;
}

// ---- binding ----

GridModel::GridModel(std::string name) : Control(ControlKind::Grid, std::move(name)) {}

GridModel::~GridModel() = default;

void GridModel::setDataSource(std::shared_ptr<Recordset> recordset) {
    sourceConnections_.clear();
    std::vector<GridColumn> old = std::move(columns_);
    columns_.clear();
    source_ = std::move(recordset);
    if (source_) {
        for (const auto& field : source_->fields()) {
            GridColumn column;
            column.key = field.name;
            column.caption = field.name;
            for (auto& kept : old) {
                if (lowered(kept.key) == lowered(field.name)) {
                    column = std::move(kept);
                    column.key = field.name;
                    break;
                }
            }
            columns_.push_back(std::move(column));
        }
        connectSource();
    }
    forgetRows();
}

void GridModel::connectSource() {
    sourceConnections_.emplace_back(
        source_->RecordAdded.connect([this](int row) { onRecordAdded(row); }));
    sourceConnections_.emplace_back(source_->RecordDeleted.connect(
        [this](int row, Bookmark bookmark) { onRecordDeleted(row, bookmark); }));
    sourceConnections_.emplace_back(source_->ValueChanged.connect([this](int row, int field) {
        post({GridChange::CellChanged, row, field});
    }));
    sourceConnections_.emplace_back(source_->Reset.connect([this] { forgetRows(); }));
}

void GridModel::forgetRows() {
    edit_.reset();
    selected_.clear();
    activeRow_.reset();
    activeCell_.reset();
    cellColors_.clear();
    cellActivations_.clear();
    post({GridChange::Reset});
}

void GridModel::onRecordAdded(int row) {
    post({GridChange::RowInserted, row});
}

void GridModel::onRecordDeleted(int row, Bookmark bookmark) {
    std::erase(selected_, bookmark);
    if (activeRow_ == bookmark)
        activeRow_.reset();
    if (activeCell_ && activeCell_->first == bookmark)
        activeCell_.reset();
    if (edit_ && edit_->bookmark == bookmark)
        edit_.reset();
    std::erase_if(cellColors_, [&](const auto& entry) { return entry.first.first == bookmark; });
    std::erase_if(cellActivations_,
                  [&](const auto& entry) { return entry.first.first == bookmark; });
    post({GridChange::RowRemoved, row});
}

void GridModel::post(GridChange change) {
    if (!redraw_) {
        heldChanges_ = true;
        return;
    }
    Changed(change);
}

int GridModel::rowCount() const {
    return source_ ? source_->recordCount() : 0;
}

int GridModel::rowOf(Bookmark bookmark) const {
    return source_ ? source_->rowOf(bookmark) : -1;
}

bool GridModel::validCell(int row, int column) const {
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
}

// ---- columns ----

int GridModel::columnIndex(const std::string& key) const {
    const std::string wanted = lowered(key);
    for (int i = 0; i < columnCount(); ++i) {
        if (lowered(columns_[i].key) == wanted)
            return i;
    }
    return -1;
}

template <class T>
bool GridModel::assignColumn(int column, T GridColumn::*member, T value) {
    if (column < 0 || column >= columnCount())
        return false;
    if (columns_[column].*member != value) {
        columns_[column].*member = std::move(value);
        post({GridChange::ColumnChanged, -1, column});
    }
    return true;
}

bool GridModel::setColumnCaption(int column, std::string caption) {
    return assignColumn(column, &GridColumn::caption, std::move(caption));
}

bool GridModel::setColumnHidden(int column, bool hidden) {
    return assignColumn(column, &GridColumn::hidden, hidden);
}

bool GridModel::setColumnActivation(int column, CellActivation activation) {
    return assignColumn(column, &GridColumn::activation, activation);
}

bool GridModel::setColumnFormat(int column, std::string format) {
    return assignColumn(column, &GridColumn::format, std::move(format));
}

bool GridModel::setColumnWidth(int column, int twips) {
    return assignColumn(column, &GridColumn::widthTwips, std::max(0, twips));
}

bool GridModel::setColumnStyle(int column, GridColumnStyle style) {
    return assignColumn(column, &GridColumn::style, style);
}

bool GridModel::setValueList(int column, ValueList list) {
    if (column < 0 || column >= columnCount())
        return false;
    columns_[column].valueList = std::move(list);
    post({GridChange::ColumnChanged, -1, column});
    return true;
}

bool GridModel::clearValueList(int column) {
    if (column < 0 || column >= columnCount())
        return false;
    if (columns_[column].valueList) {
        columns_[column].valueList.reset();
        post({GridChange::ColumnChanged, -1, column});
    }
    return true;
}

std::vector<int> GridModel::visibleColumns() const {
    std::vector<int> visible;
    for (int i = 0; i < columnCount(); ++i) {
        if (!columns_[i].hidden)
            visible.push_back(i);
    }
    return visible;
}

// ---- cells ----

Variant GridModel::cellValue(int row, int column) const {
    if (!validCell(row, column))
        return {};
    return source_->valueAt(row, column);
}

std::string GridModel::cellText(int row, int column) const {
    if (!validCell(row, column))
        return {};
    if (edit_ && edit_->column == column && rowOf(edit_->bookmark) == row)
        return edit_->text;
    const Variant& value = source_->valueAt(row, column);
    if (const auto& list = columns_[column].valueList) {
        if (const ValueListItem* item = list->findByValue(value))
            return item->displayText;
    }
    const std::string& format = columns_[column].format;
    if (!format.empty() && !value.isEmpty() && value.vt() != VT_NULL && IsNumeric(value))
        return Format(value, format).valueOr(valueText(value));
    return valueText(value);
}

HRESULT GridModel::setCellValue(int row, int column, const Variant& value) {
    if (!validCell(row, column))
        return E_INVALIDARG;
    return source_->setValueAt(row, column, value);
}

OleColor GridModel::cellBackColor(int row, int column) const {
    if (!validCell(row, column))
        return kColorWindow;
    auto it = cellColors_.find({source_->bookmarkAt(row), column});
    return it == cellColors_.end() ? kColorWindow : it->second;
}

bool GridModel::setCellBackColor(int row, int column, OleColor color) {
    if (!validCell(row, column))
        return false;
    OleColor& stored =
        cellColors_.try_emplace({source_->bookmarkAt(row), column}, kColorWindow).first->second;
    if (stored != color) {
        stored = color;
        post({GridChange::CellChanged, row, column});
    }
    return true;
}

CellActivation GridModel::cellActivation(int row, int column) const {
    if (!validCell(row, column))
        return CellActivation::Disabled;
    auto it = cellActivations_.find({source_->bookmarkAt(row), column});
    return it == cellActivations_.end() ? columns_[column].activation : it->second;
}

bool GridModel::setCellActivation(int row, int column, CellActivation activation) {
    if (!validCell(row, column))
        return false;
    cellActivations_[{source_->bookmarkAt(row), column}] = activation;
    post({GridChange::CellChanged, row, column});
    return true;
}

// ---- active row and selection ----

int GridModel::activeRow() const {
    return activeRow_ ? rowOf(*activeRow_) : -1;
}

bool GridModel::setActiveRow(int row) {
    if (row == -1) {
        if (activeRow_) {
            activeRow_.reset();
            post({GridChange::ActiveRowChanged});
        }
        return true;
    }
    if (row < 0 || row >= rowCount())
        return false;
    const Bookmark bookmark = source_->bookmarkAt(row);
    if (activeRow_ != bookmark) {
        activeRow_ = bookmark;
        post({GridChange::ActiveRowChanged, row});
    }
    return true;
}

std::vector<int> GridModel::selectedRows() const {
    std::vector<int> rows;
    for (Bookmark bookmark : selected_) {
        const int row = rowOf(bookmark);
        if (row >= 0)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool GridModel::isRowSelected(int row) const {
    return row >= 0 && row < rowCount() &&
           std::find(selected_.begin(), selected_.end(), source_->bookmarkAt(row)) !=
               selected_.end();
}

bool GridModel::applySelection(std::vector<int> rows, std::optional<int> activate) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        if (row < 0 || row >= rowCount())
            return false;
    }
    if (activate && (*activate < 0 || *activate >= rowCount()))
        return false;
    SelectChangeArgs args{selectedRows(), rows};
    if (args.oldRows == args.newRows) {
        if (activate)
            setActiveRow(*activate);
        return true;
    }
    // Bookmarks are taken before the handlers run: they may add or delete
    // records, which moves indexes but not records.
    std::vector<Bookmark> chosen;
    for (int row : rows)
        chosen.push_back(source_->bookmarkAt(row));
    // A clicked row is active before the selection changes, so that the
    // handlers see which row is being chosen; a veto puts the old one back.
    const std::optional<Bookmark> oldActive = activeRow_;
    std::optional<Bookmark> newActive;
    if (activate) {
        newActive = source_->bookmarkAt(*activate);
        setActiveRow(*activate);
    }

    BeforeSelectChange(args);
    if (args.cancel) {
        if (newActive && activeRow_ == newActive && oldActive != newActive) {
            activeRow_ = oldActive && rowOf(*oldActive) >= 0 ? oldActive : std::nullopt;
            post({GridChange::ActiveRowChanged, activeRow()});
        }
        return false;
    }
    std::erase_if(chosen, [this](Bookmark bookmark) { return rowOf(bookmark) < 0; });
    selected_ = std::move(chosen);
    post({GridChange::SelectionChanged});
    AfterSelectChange();
    return true;
}

bool GridModel::setRowSelected(int row, bool selected) {
    if (row < 0 || row >= rowCount())
        return false;
    std::vector<int> rows = selectedRows();
    if (selected)
        rows.push_back(row);
    else
        std::erase(rows, row);
    return applySelection(std::move(rows), std::nullopt);
}

bool GridModel::setSelectedRows(std::vector<int> rows) {
    return applySelection(std::move(rows), std::nullopt);
}

bool GridModel::clearSelection() {
    return applySelection({}, std::nullopt);
}

bool GridModel::clickRow(int row) {
    return applySelection({row}, row);
}

// ---- active cell and editing ----

GridCell GridModel::activeCell() const {
    if (!activeCell_)
        return {};
    const int row = rowOf(activeCell_->first);
    return row < 0 ? GridCell{} : GridCell{row, activeCell_->second};
}

bool GridModel::activateCell(int row, int column) {
    if (!validCell(row, column) || cellActivation(row, column) == CellActivation::Disabled)
        return false;
    if (activeCell() == GridCell{row, column})
        return true;
    const Bookmark bookmark = source_->bookmarkAt(row);
    if (edit_)
        storeEdit();
    const int rowNow = rowOf(bookmark);
    if (rowNow < 0)
        return false;
    CellActivateArgs args{{rowNow, column}};
    BeforeCellActivate(args);
    if (args.cancel)
        return false;
    const int rowAfter = rowOf(bookmark);
    if (rowAfter < 0)
        return false;
    activeCell_ = std::make_pair(bookmark, column);
    post({GridChange::ActiveCellChanged, rowAfter, column});
    if (activeRow_ != bookmark) {
        activeRow_ = bookmark;
        post({GridChange::ActiveRowChanged, rowAfter});
    }
    AfterCellActivate(GridCell{rowAfter, column});
    return true;
}

bool GridModel::beginEdit() {
    if (edit_)
        return true;
    const GridCell cell = activeCell();
    if (!cell.valid() || !enabled() ||
        cellActivation(cell.row, cell.column) != CellActivation::AllowEdit)
        return false;
    const std::string text = cellText(cell.row, cell.column);
    edit_ = Edit{source_->bookmarkAt(cell.row), cell.column, text};
    post({GridChange::EditStateChanged, cell.row, cell.column});
    return true;
}

const std::string& GridModel::editText() const {
    static const std::string none;
    return edit_ ? edit_->text : none;
}

void GridModel::setEditText(std::string text) {
    if (!edit_ || edit_->text == text)
        return;
    edit_->text = std::move(text);
    const GridCell cell{rowOf(edit_->bookmark), edit_->column};
    post({GridChange::CellChanged, cell.row, cell.column});
    CellChange(cell);
}

bool GridModel::pickListItem(int item) {
    const GridCell cell = activeCell();
    if (!cell.valid())
        return false;
    const std::optional<ValueList>& list = columns_[cell.column].valueList;
    if (!list || item < 0 || item >= static_cast<int>(list->items().size()) || !beginEdit())
        return false;
    edit_->text = list->items()[static_cast<size_t>(item)].displayText;
    post({GridChange::CellChanged, cell.row, cell.column});
    CellListSelect(cell);
    return true;
}

void GridModel::dropEdit() {
    if (!edit_)
        return;
    const GridCell cell{rowOf(edit_->bookmark), edit_->column};
    edit_.reset();
    post({GridChange::EditStateChanged, cell.row, cell.column});
}

void GridModel::cancelEdit() {
    dropEdit();
}

bool GridModel::storeEdit() {
    const Edit edit = *edit_;
    dropEdit(); // edit mode ends before any handler runs
    const int row = rowOf(edit.bookmark);
    if (row < 0)
        return true;
    const int column = edit.column;
    if (edit.text == cellText(row, column))
        return true;

    Variant typed;
    const ValueListItem* item =
        columns_[column].valueList ? columns_[column].valueList->findByText(edit.text) : nullptr;
    if (item)
        typed = item->dataValue;
    else if (!edit.text.empty())
        typed = Variant(edit.text.c_str());
    Variant converted;
    if (HRESULT hr = source_->coerce(column, typed, converted); FAILED(hr)) {
        DataErrorArgs args;
        args.cell = {row, column};
        args.text = edit.text;
        args.error = hr;
        args.message = "The value \"" + edit.text + "\" does not fit the column \"" +
                       columns_[column].caption + "\".";
        DataError(args);
        if (args.showDialog)
            showPrompt(args.message, kDataErrorCaption, PromptButtons::Ok, PromptIcon::Error);
        return false;
    }
    CellUpdateArgs args{{row, column}, edit.text, converted};
    BeforeCellUpdate(args);
    if (args.cancel)
        return false;
    const int rowNow = rowOf(edit.bookmark);
    if (rowNow < 0 || FAILED(source_->setValueAt(rowNow, column, converted)))
        return false;
    AfterCellUpdate(GridCell{rowNow, column});
    return true;
}

bool GridModel::performAction(int action) {
    if (action != kGridActionExitEditMode)
        return false;
    return edit_ ? storeEdit() : true;
}

int GridModel::deleteSelectedRows() {
    if (!source_)
        return 0;
    const std::vector<Bookmark> doomed = selected_;
    int deleted = 0;
    for (Bookmark bookmark : doomed) {
        const int row = rowOf(bookmark);
        if (row >= 0 && SUCCEEDED(source_->deleteAt(row)))
            ++deleted;
    }
    return deleted;
}

// ---- redraw ----

void GridModel::setRedraw(bool on) {
    if (redraw_ == on)
        return;
    redraw_ = on;
    notify(ControlProperty::Grid);
    if (on && heldChanges_) {
        heldChanges_ = false;
        Changed(GridChange{GridChange::Reset});
    }
}

void GridModel::refresh() {
    post({GridChange::Redraw});
}
