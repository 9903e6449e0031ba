// GridModel: the grid control's model, bound to a Recordset as its data
// source. Rows are the recordset's records in their order (row 0 first),
// columns its fields (the column key is the field name). The grid keeps what
// a grid control adds to the table: column captions, hidden columns, value
// lists, activation, per-cell back colours, the active row and cell, the
// selected rows, the cell being edited, and the redraw switch. Rows are
// tracked by the records' bookmarks, so that the selection, the active row
// and cell colours stay with their record while others are added or deleted.
//
// Events (modelSignal.h, synchronous, re-entrant): the cancellable BeforeSelectChange
// before the selected rows change and AfterSelectChange after; the
// cancellable BeforeCellActivate and AfterCellActivate; the cancellable
// BeforeCellUpdate when an edit is about to be stored and AfterCellUpdate
// after it was; DataError when an edited text does not fit its field, after
// which the grid shows its own error dialog through the message box (prompt.h)
// unless a handler switched it off; CellChange while the user types;
// CellListSelect when an item is picked from a cell's value list, while the
// pick is still the cell's edit text (a handler stores it with action 44).
// Changes made from code (setCellValue, setActiveRow) raise no user events.
// Views follow Changed; while redraw is off the grid holds those
// notifications and sends one Reset when redraw comes back on.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls.h"
#include "recordset.h"

// The grid action that ends the edit of the active cell and stores it into
// the recordset (editors call it before they read the table).
inline constexpr int kGridActionExitEditMode = 44;

enum class CellActivation {
    AllowEdit, // activated and edited
    NoEdit,    // activated, not edited
    Disabled,  // neither
};

struct ValueListItem {
    Variant dataValue;       // what the field stores
    std::string displayText; // what the cell shows
};

// A column's drop-down list: the cell shows the text of the item whose data
// value equals the field's value, and a text picked or typed is stored as the
// data value of the item showing it.
class ValueList {
  public:
    ValueList() = default;
    explicit ValueList(std::vector<ValueListItem> items) : items_(std::move(items)) {}
    void add(Variant dataValue, std::string displayText) {
        items_.push_back({std::move(dataValue), std::move(displayText)});
    }
    const std::vector<ValueListItem>& items() const { return items_; }
    bool empty() const { return items_.empty(); }
    // The item whose data value equals value (compared after converting both
    // to the value's type), or none.
    const ValueListItem* findByValue(const Variant& value) const;
    // The item showing text, exactly or else without regard to case, or none.
    const ValueListItem* findByText(const std::string& text) const;

  private:
    std::vector<ValueListItem> items_;
};

// How a column's cells show: as text, or a Boolean as a check box.
enum class GridColumnStyle { Text, CheckBox };

struct GridColumn {
    std::string key; // the field name
    std::string caption;
    bool hidden = false;
    // Twips; 0 leaves the width to the view.
    int widthTwips = 0;
    GridColumnStyle style = GridColumnStyle::Text;
    CellActivation activation = CellActivation::AllowEdit;
    std::optional<ValueList> valueList;
    // The pattern (vbcompat's Format) a numeric value is shown with; the
    // field keeps the value whole. Empty: shown as stored.
    std::string format;
};

struct GridCell {
    int row = -1;
    int column = -1;
    bool valid() const { return row >= 0 && column >= 0; }
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

struct SelectChangeArgs {
    std::vector<int> oldRows; // ascending
    std::vector<int> newRows; // ascending
    bool cancel = false;
};
struct CellActivateArgs {
    GridCell cell;
    bool cancel = false;
};
struct CellUpdateArgs {
    GridCell cell;
    std::string text; // as edited
    Variant newValue; // what would be stored (the value list's data value)
    bool cancel = false;
};
struct DataErrorArgs {
    GridCell cell;
    std::string text;     // the text that was refused
    HRESULT error = S_OK; // why the field refused it
    std::string message;  // the dialog's text
    bool showDialog = true;
};

struct GridChange {
    enum Kind {
        Reset,         // data source, rows or layout changed as a whole
        RowInserted,   // row
        RowRemoved,    // row (its index before removal)
        CellChanged,   // row, column: value or colour
        ColumnChanged, // column: caption, hidden, value list, activation
        ActiveRowChanged,
        ActiveCellChanged,
        SelectionChanged,
        EditStateChanged,
        Redraw, // the owner asked for a repaint
    };
    Kind kind = Reset;
    int row = -1;
    int column = -1;
};

class GridModel : public Control {
  public:
    explicit GridModel(std::string name);
    ~GridModel() override;

    // Data source. Columns are rebuilt from the fields; a column whose key
    // the old source had too keeps its caption, hidden state, width, style,
    // activation, value list and format. Binding ends an edit without storing it, clears the active
    // row, cell and selection (without select events) and the cell colours.
    void setDataSource(std::shared_ptr<Recordset> recordset);
    const std::shared_ptr<Recordset>& dataSource() const { return source_; }

    // Rows.
    int rowCount() const;
    int firstRow() const { return rowCount() > 0 ? 0 : -1; }
    int nextRow(int row) const { return row + 1 < rowCount() && row >= 0 ? row + 1 : -1; }

    // Columns.
    int columnCount() const { return static_cast<int>(columns_.size()); }
    const GridColumn& column(int index) const { return columns_.at(index); }
    int columnIndex(const std::string& key) const; // without regard to case; -1
    bool setColumnCaption(int column, std::string caption);
    bool setColumnHidden(int column, bool hidden);
    bool setColumnActivation(int column, CellActivation activation);
    bool setColumnFormat(int column, std::string format);
    bool setColumnWidth(int column, int twips);
    bool setColumnStyle(int column, GridColumnStyle style);
    bool setValueList(int column, ValueList list);
    bool clearValueList(int column);
    // Visible columns in order.
    std::vector<int> visibleColumns() const;

    // Cells. cellText is what the cell displays: the value list's text for
    // its value, else the value as text ("" for Null) in the column's format
    // when it has one, or the edit text while the cell is edited.
    Variant cellValue(int row, int column) const;
    std::string cellText(int row, int column) const;
    // From code: converts and stores into the recordset, no update events.
    HRESULT setCellValue(int row, int column, const Variant& value);
    OleColor cellBackColor(int row, int column) const; // window when never set
    bool setCellBackColor(int row, int column, OleColor color);
    // A cell's own activation wins over its column's.
    CellActivation cellActivation(int row, int column) const;
    bool setCellActivation(int row, int column, CellActivation activation);

    // Active row (-1 for none). From code, without select events.
    int activeRow() const;
    bool setActiveRow(int row);

    // Selection, through BeforeSelectChange/AfterSelectChange; false when a
    // handler cancelled (the old selection stays) or a row is out of range.
    std::vector<int> selectedRows() const;
    bool isRowSelected(int row) const;
    bool setRowSelected(int row, bool selected);
    bool setSelectedRows(std::vector<int> rows);
    bool clearSelection();
    // A click on a row (from the view): makes it the active row and the only
    // selected one. The row is active already when BeforeSelectChange runs
    // (handlers see the row being chosen); a cancelled selection puts the old
    // active row back and keeps the old selection.
    bool clickRow(int row);

    // Active cell, through BeforeCellActivate/AfterCellActivate (a pending
    // edit is stored first, as by action 44). A disabled cell is refused.
    GridCell activeCell() const;
    bool activateCell(int row, int column);

    // Editing the active cell.
    bool isEditing() const { return edit_.has_value(); }
    bool beginEdit(); // false without an active cell that allows editing
    const std::string& editText() const;
    void setEditText(std::string text); // typing; raises CellChange on change
    // A pick from the value list of the active cell (the view's drop-down):
    // begins the cell's edit when none runs, makes the item's text the edit
    // text and raises CellListSelect. The pick goes into the cell when the
    // edit is stored. False without an active cell that can be edited,
    // without a value list, or for an item that the list does not have.
    bool pickListItem(int item);
    void cancelEdit(); // leaves the value as it was
    // Action 44 ends edit mode and stores the edit: a text that the field
    // cannot take raises DataError (then the dialog unless switched off), else
    // BeforeCellUpdate and, unless cancelled, the store and AfterCellUpdate.
    // An unchanged text stores nothing and raises nothing. Answers true when
    // the edit was stored or nothing was pending; the edit ends either way.
    // Unknown actions answer false.
    bool performAction(int action);

    // Deletes the selected rows from the recordset; answers how many.
    int deleteSelectedRows();

    // Redraw switch; a repaint request.
    bool redraw() const { return redraw_; }
    void setRedraw(bool on);
    void refresh();

    // Input that only the view produces: a click (after the row it selects
    // and the cell it activates), a double click, and the focus leaving the
    // grid and its cell editor.
    void raiseClick() { Click(); }
    void raiseDblClick() { DblClick(); }
    void raiseLostFocus() { LostFocus(); }

    Signal<> Click;
    Signal<> DblClick;
    Signal<> LostFocus;
    Signal<SelectChangeArgs&> BeforeSelectChange;
    Signal<> AfterSelectChange;
    Signal<CellActivateArgs&> BeforeCellActivate;
    Signal<const GridCell&> AfterCellActivate;
    Signal<CellUpdateArgs&> BeforeCellUpdate;
    Signal<const GridCell&> AfterCellUpdate;
    Signal<DataErrorArgs&> DataError;
    Signal<const GridCell&> CellChange;
    Signal<const GridCell&> CellListSelect;
    Signal<const GridChange&> Changed;

  private:
    struct Edit {
        Bookmark bookmark = 0;
        int column = -1;
        std::string text;
    };
    using CellKey = std::pair<Bookmark, int>;

    void post(GridChange change);
    template <class T>
    bool assignColumn(int column, T GridColumn::*member, T value);
    void connectSource();
    int rowOf(Bookmark bookmark) const;
    bool validCell(int row, int column) const;
    bool applySelection(std::vector<int> rows, std::optional<int> activate);
    bool storeEdit();
    void dropEdit();
    void forgetRows(); // drops the edit, selection, active row and cell, cell state
    void onRecordAdded(int row);
    void onRecordDeleted(int row, Bookmark bookmark);

    std::shared_ptr<Recordset> source_;
    std::vector<ScopedConnection> sourceConnections_;
    std::vector<GridColumn> columns_;
    std::map<CellKey, OleColor> cellColors_;
    std::map<CellKey, CellActivation> cellActivations_;
    std::vector<Bookmark> selected_;
    std::optional<Bookmark> activeRow_;
    std::optional<std::pair<Bookmark, int>> activeCell_;
    std::optional<Edit> edit_;
    bool redraw_ = true;
    bool heldChanges_ = false;
};
