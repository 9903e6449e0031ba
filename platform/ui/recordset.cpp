// The in-memory recordset: fields, records, conversion on store, the cursor
// and the pending new record (recordset.h).
#include "recordset.h"

#include <algorithm>
#include <cctype>

VARTYPE fieldVarType(int32_t type) {
    switch (type) {
    case adSmallInt:
        return VT_I2;
    case adInteger:
        return VT_I4;
    case adSingle:
        return VT_R4;
    case adDouble:
        return VT_R8;
    case adBoolean:
        return VT_BOOL;
    case adBSTR:
    case adChar:
    case adWChar:
    case adVarChar:
    case adLongVarChar:
    case adVarWChar:
    case adLongVarWChar:
        return VT_BSTR;
    default:
        return VT_EMPTY;
    }
}

namespace {
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

HRESULT Recordset::appendField(std::string name, int32_t type, int32_t definedSize,
                               int32_t attributes) {
    if (open_)
        return E_FAIL;
    if (name.empty() || fieldIndex(name) >= 0 || fieldVarType(type) == VT_EMPTY)
        return E_INVALIDARG;
    fields_.push_back(FieldInfo{std::move(name), type, definedSize, attributes});
    return S_OK;
}

HRESULT Recordset::open(int32_t /*cursorType*/, int32_t lockType, int32_t /*options*/) {
    if (open_)
        return E_FAIL;
    open_ = true;
    lockType_ = lockType;
    position_ = 0;
    return S_OK;
}

int Recordset::fieldIndex(std::string_view name) const {
    for (int i = 0; i < fieldCount(); ++i) {
        if (sameName(fields_[i].name, name))
            return i;
    }
    return -1;
}

int Recordset::rowOf(Bookmark bookmark) const {
    for (int row = 0; row < recordCount(); ++row) {
        if (records_[row].bookmark == bookmark)
            return row;
    }
    return -1;
}

HRESULT Recordset::coerce(int field, const Variant& value, Variant& converted) const {
    if (field < 0 || field >= fieldCount())
        return E_INVALIDARG;
    Variant plain;
    if (HRESULT hr = value.copyInd(plain); FAILED(hr))
        return hr;
    if (plain.vt() == VT_EMPTY || plain.vt() == VT_NULL) {
        converted = Variant::null();
        return S_OK;
    }
    return Variant::changeType(converted, plain, fieldVarType(fields_[field].type));
}

HRESULT Recordset::setValueAt(int row, int field, const Variant& value) {
    if (row < 0 || row >= recordCount())
        return E_INVALIDARG;
    Variant converted;
    if (HRESULT hr = coerce(field, value, converted); FAILED(hr))
        return hr;
    Variant& stored = records_[row].values[field];
    if (stored == converted)
        return S_OK;
    stored = std::move(converted);
    ValueChanged(row, field);
    return S_OK;
}

HRESULT Recordset::deleteAt(int row) {
    if (row < 0 || row >= recordCount())
        return E_INVALIDARG;
    const Bookmark bookmark = records_[row].bookmark;
    records_.erase(records_.begin() + row);
    if (position_ > row)
        --position_;
    RecordDeleted(row, bookmark);
    return S_OK;
}

void Recordset::deleteAll() {
    dropPending();
    records_.clear();
    position_ = 0;
    Reset();
}

HRESULT Recordset::moveFirst() {
    dropPending();
    position_ = 0;
    return S_OK;
}

HRESULT Recordset::moveLast() {
    dropPending();
    position_ = records_.empty() ? 0 : recordCount() - 1;
    return S_OK;
}

HRESULT Recordset::moveNext() {
    dropPending();
    if (eof())
        return E_FAIL;
    ++position_;
    return S_OK;
}

HRESULT Recordset::movePrevious() {
    dropPending();
    if (bof())
        return E_FAIL;
    --position_;
    return S_OK;
}

HRESULT Recordset::moveTo(int row) {
    if (row < 0 || row >= recordCount())
        return E_INVALIDARG;
    dropPending();
    position_ = row;
    return S_OK;
}

Variant Recordset::value(int field) const {
    if (field < 0 || field >= fieldCount())
        return {};
    if (pending_)
        return pending_->values[field];
    if (bof() || eof())
        return {};
    return records_[position_].values[field];
}

Variant Recordset::value(std::string_view name) const {
    return value(fieldIndex(name));
}

HRESULT Recordset::setValue(int field, const Variant& value) {
    if (pending_) {
        Variant converted;
        if (HRESULT hr = coerce(field, value, converted); FAILED(hr))
            return hr;
        pending_->values[field] = std::move(converted);
        return S_OK;
    }
    if (bof() || eof())
        return E_FAIL;
    return setValueAt(position_, field, value);
}

HRESULT Recordset::setValue(std::string_view name, const Variant& value) {
    const int field = fieldIndex(name);
    if (field < 0)
        return E_INVALIDARG;
    return setValue(field, value);
}

Recordset::Record Recordset::makeRecord() {
    Record record;
    record.bookmark = nextBookmark_++;
    record.values.assign(fields_.size(), Variant::null());
    return record;
}

HRESULT Recordset::addNew() {
    if (!open_)
        return E_FAIL;
    pending_ = makeRecord();
    return S_OK;
}

HRESULT Recordset::update() {
    if (!pending_)
        return S_OK;
    records_.push_back(std::move(*pending_));
    pending_.reset();
    position_ = recordCount() - 1;
    RecordAdded(position_);
    return S_OK;
}

void Recordset::cancelUpdate() {
    dropPending();
}

HRESULT Recordset::deleteCurrent() {
    if (pending_) {
        dropPending();
        return S_OK;
    }
    if (bof() || eof())
        return E_FAIL;
    return deleteAt(position_);
}
