// Recordset: the in-memory table behind a grid, as the editor builds its
// lists: fields appended with a data type (the data type numbers of the
// database access layer: 3 32-bit integer, 5 double, 8 text, 11 Boolean; 2
// 16-bit integer, 4 single and the text types 129, 130, 200-203 as well),
// then opened without a source. Each record holds one Variant per field,
// Null until a value is stored; a value stored into a field is converted to
// the field's type (a text "true" becomes a Boolean, 2.5 into an integer field
// becomes 2) and a value that does not convert is refused with the
// conversion's HRESULT (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW), leaving the
// field as it was. Empty and Null store Null.
//
// AddNew starts a new record that is not part of the table until Update
// stores it (appended at the end, where it becomes the current record);
// CancelUpdate, another AddNew or a move drops it unstored. Field names are
// found without regard to case. Records carry bookmarks that stay with the
// record while others are added or deleted (grids keep their selection by
// them). Changes are raised synchronously (modelSignal.h); one thread owns it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comVariant.h"
#include "hresult.h"
#include "modelSignal.h"
#include "safeArray.h"

// Data type numbers of the fields the editor uses.
inline constexpr int32_t adSmallInt = 2;
inline constexpr int32_t adInteger = 3;
inline constexpr int32_t adSingle = 4;
inline constexpr int32_t adDouble = 5;
inline constexpr int32_t adBSTR = 8;
inline constexpr int32_t adBoolean = 11;
inline constexpr int32_t adChar = 129;
inline constexpr int32_t adWChar = 130;
inline constexpr int32_t adVarChar = 200;
inline constexpr int32_t adLongVarChar = 201;
inline constexpr int32_t adVarWChar = 202;
inline constexpr int32_t adLongVarWChar = 203;
// Open arguments: unspecified cursor and options, optimistic locking.
inline constexpr int32_t adOpenUnspecified = -1;
inline constexpr int32_t adLockOptimistic = 3;
inline constexpr int32_t adOptionUnspecified = -1;
inline constexpr int32_t adFldUnspecified = -1;

// The Variant type a field of the data type holds, VT_EMPTY for a type the
// recordset does not support.
VARTYPE fieldVarType(int32_t type);

struct FieldInfo {
    std::string name;
    int32_t type = adBSTR;
    int32_t definedSize = 0;
    int32_t attributes = adFldUnspecified;
};

using Bookmark = uint64_t;

class Recordset {
  public:
    Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;
    ~Recordset();

    // Structure: fields are appended before Open. E_INVALIDARG for an empty
    // or repeated name or an unsupported type; E_FAIL once open.
    HRESULT appendField(std::string name, int32_t type, int32_t definedSize = 0,
                        int32_t attributes = adFldUnspecified);
    HRESULT open(int32_t cursorType = adOpenUnspecified, int32_t lockType = adLockOptimistic,
                 int32_t options = adOptionUnspecified);
    bool isOpen() const { return open_; }
    int32_t lockType() const { return lockType_; }

    int fieldCount() const { return static_cast<int>(fields_.size()); }
    const FieldInfo& field(int index) const { return fields_.at(index); }
    const std::vector<FieldInfo>& fields() const { return fields_; }
    // The field's position, or -1.
    int fieldIndex(std::string_view name) const;

    // Records.
    int recordCount() const { return static_cast<int>(records_.size()); }
    Bookmark bookmarkAt(int row) const { return records_.at(row).bookmark; }
    // The row of the record with that bookmark, or -1 after it was deleted.
    int rowOf(Bookmark bookmark) const;
    const Variant& valueAt(int row, int field) const { return records_.at(row).values.at(field); }
    // Converts and stores; raises ValueChanged when the stored value differs.
    HRESULT setValueAt(int row, int field, const Variant& value);
    HRESULT deleteAt(int row);
    // The value as the field would store it, without storing it.
    HRESULT coerce(int field, const Variant& value, Variant& converted) const;
    // Removes every record (the fields stay).
    void deleteAll();

    // The cursor: position 0 .. recordCount()-1; BOF before the first and
    // EOF after the last record (both on an empty table).
    bool bof() const { return position_ < 0 || records_.empty(); }
    bool eof() const { return position_ >= recordCount() || records_.empty(); }
    int absolutePosition() const { return position_; }
    HRESULT moveFirst();
    HRESULT moveLast();
    HRESULT moveNext();     // E_FAIL at EOF
    HRESULT movePrevious(); // E_FAIL at BOF
    HRESULT moveTo(int row);

    // The current record's fields (the new record while AddNew is pending).
    // Reading at BOF/EOF answers VT_EMPTY; writing answers E_FAIL.
    Variant value(int field) const;
    Variant value(std::string_view name) const;
    HRESULT setValue(int field, const Variant& value);
    HRESULT setValue(std::string_view name, const Variant& value);

    HRESULT addNew();
    HRESULT update(); // stores the new record; nothing to do without one
    void cancelUpdate();
    bool addingNew() const { return pending_.has_value(); }
    // Deletes the current record; the cursor stays on the next one (EOF
    // after the last).
    HRESULT deleteCurrent();

    // Change notifications, raised after the change.
    Signal<int> RecordAdded;             // row
    Signal<int, Bookmark> RecordDeleted; // row it had, its bookmark
    Signal<int, int> ValueChanged;       // row, field
    Signal<> Reset;                      // every record removed

  private:
    struct Record {
        Bookmark bookmark = 0;
        std::vector<Variant> values;
    };
    Record makeRecord();
    void dropPending() { pending_.reset(); }

    std::vector<FieldInfo> fields_;
    std::vector<Record> records_;
    std::optional<Record> pending_;
    Bookmark nextBookmark_ = 1;
    int position_ = -1;
    bool open_ = false;
    int32_t lockType_ = adLockOptimistic;
};
