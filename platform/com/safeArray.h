// SafeArray: an array of one element type over one or more dimensions, each
// with its own lower bound and element count. Dimensions are numbered from 1
// as the bound functions number them; in memory (and in every walk over the
// elements) dimension 1 varies fastest. Element access by an index vector
// (index[k] for dimension k + 1) answers DISP_E_BADINDEX outside the bounds.
// Copies are deep and keep the bounds. redim changes the last dimension only,
// keeping every element's position; a fixed-size array refuses it.
// Elements start as 0, VARIANT_FALSE, the null string, VT_EMPTY or null.
// An array of records (VT_RECORD) holds fixed-size byte records whose layout
// its producer documents; they are reached through data<RecordElement>(),
// not as variants. A value type, not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "bstr.h"
#include "comPtr.h"
#include "comVariant.h"

struct SafeArrayBound {
    uint32_t elements = 0;
    int32_t lowerBound = 0;
};

// The element types an array can hold: the numeric codes, VT_BOOL, VT_ERROR,
// VT_BSTR, VT_VARIANT, VT_UNKNOWN and VT_DISPATCH (records are made by
// SafeArray::records).
bool isArrayElementType(VARTYPE vt);

// One element of a record array: recordSize() bytes.
struct RecordElement {
    std::vector<uint8_t> bytes;
    friend bool operator==(const RecordElement&, const RecordElement&) = default;
};

class SafeArray {
  public:
    // elementType must be an array element type and bounds hold at least one
    // dimension (dimension 1 first), else std::invalid_argument; throws
    // std::bad_alloc when the elements cannot be allocated. For types and
    // sizes from outside, use create().
    SafeArray(VARTYPE elementType, std::vector<SafeArrayBound> bounds);
    // A one-dimensional array.
    static SafeArray vector(VARTYPE elementType, uint32_t elements, int32_t lowerBound = 0);
    // nullopt for an invalid type, no dimension, or a size that does not fit memory.
    static std::optional<SafeArray> create(VARTYPE elementType, std::vector<SafeArrayBound> bounds);
    // A one-dimensional array (lower bound 0) of `count` zeroed records of
    // `recordSize` bytes each, element type VT_RECORD.
    static SafeArray records(uint32_t recordSize, uint32_t count);
    // The same over several dimensions (dimension 1 first).
    static SafeArray records(uint32_t recordSize, std::vector<SafeArrayBound> bounds);
    uint32_t recordSize() const { return recordSize_; } // 0 unless VT_RECORD

    VARTYPE elementType() const { return elementType_; }
    uint32_t dims() const { return static_cast<uint32_t>(bounds_.size()); }
    const std::vector<SafeArrayBound>& bounds() const { return bounds_; }
    size_t elementCount() const;
    // dim from 1 to dims(); DISP_E_BADINDEX for another dimension.
    HRESULT lowerBound(uint32_t dim, int32_t* bound) const;
    HRESULT upperBound(uint32_t dim, int32_t* bound) const;

    // The element at the indexes (one per dimension), as a variant of the
    // element type (DISP_E_BADVARTYPE for records, and likewise for puts).
    HRESULT getElement(std::span<const int32_t> indexes, Variant& value) const;
    // Stores value converted to the element type (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW).
    HRESULT putElement(std::span<const int32_t> indexes, const Variant& value);
    // The position of an element in the walk order.
    HRESULT linearIndex(std::span<const int32_t> indexes, size_t* position) const;

    // Contiguous elements in walk order, when T is the storage of the element
    // type (int16_t for VT_I2 and VT_BOOL, int32_t for VT_I4, VT_INT and
    // VT_ERROR, int64_t for VT_I8 and VT_CY, double for VT_R8 and VT_DATE,
    // Bstr, Variant, ComPtr<IUnknown> for the object types, RecordElement
    // for records, and so on);
    // otherwise empty.
    template <class T>
    std::span<T> data() {
        auto* elements = std::get_if<std::vector<T>>(&storage_);
        return elements ? std::span<T>(*elements) : std::span<T>();
    }
    template <class T>
    std::span<const T> data() const {
        const auto* elements = std::get_if<std::vector<T>>(&storage_);
        return elements ? std::span<const T>(*elements) : std::span<const T>();
    }

    // New bounds for the last dimension; E_INVALIDARG for a fixed-size array.
    HRESULT redim(SafeArrayBound lastDimension);
    bool fixedSize() const { return fixedSize_; }
    void setFixedSize(bool fixed) { fixedSize_ = fixed; }

    friend bool operator==(const SafeArray& a, const SafeArray& b);

  private:
    using Storage = std::variant<std::vector<int8_t>, std::vector<uint8_t>, std::vector<int16_t>,
                                 std::vector<uint16_t>, std::vector<int32_t>, std::vector<uint32_t>,
                                 std::vector<int64_t>, std::vector<uint64_t>, std::vector<float>,
                                 std::vector<double>, std::vector<Bstr>, std::vector<Variant>,
                                 std::vector<ComPtr<IUnknown>>, std::vector<RecordElement>>;
    static std::optional<size_t> countOf(const std::vector<SafeArrayBound>& bounds);
    void allocate(size_t count);

    VARTYPE elementType_ = VT_EMPTY;
    std::vector<SafeArrayBound> bounds_;
    Storage storage_;
    bool fixedSize_ = false;
    uint32_t recordSize_ = 0;
};
