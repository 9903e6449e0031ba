// Arrays with per-dimension bounds (see safeArray.h).
#include "safeArray.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

bool isArrayElementType(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_ERROR:
    case VT_BSTR:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return true;
    default:
        return false;
    }
}

SafeArray::SafeArray(VARTYPE elementType, std::vector<SafeArrayBound> bounds)
    : elementType_(elementType), bounds_(std::move(bounds)) {
    const auto count = countOf(bounds_);
    if (!isArrayElementType(elementType_) || bounds_.empty())
        throw std::invalid_argument("SafeArray: no such element type or no dimension");
    if (!count)
        throw std::bad_alloc();
    allocate(*count);
}

SafeArray SafeArray::vector(VARTYPE elementType, uint32_t elements, int32_t lowerBound) {
    return SafeArray(elementType, {{elements, lowerBound}});
}

std::optional<SafeArray> SafeArray::create(VARTYPE elementType,
                                           std::vector<SafeArrayBound> bounds) {
    if (!isArrayElementType(elementType) || bounds.empty() || !countOf(bounds))
        return std::nullopt;
    try {
        return SafeArray(elementType, std::move(bounds));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

SafeArray SafeArray::records(uint32_t recordSize, uint32_t count) {
    return records(recordSize, std::vector<SafeArrayBound>{{count, 0}});
}

SafeArray SafeArray::records(uint32_t recordSize, std::vector<SafeArrayBound> bounds) {
    const std::optional<size_t> count = countOf(bounds);
    if (bounds.empty() || !count)
        throw std::invalid_argument("SafeArray::records: bounds");
    SafeArray array(VT_I4, {{0, 0}});
    array.elementType_ = VT_RECORD;
    array.recordSize_ = recordSize;
    array.bounds_ = std::move(bounds);
    array.storage_.emplace<std::vector<RecordElement>>(
        *count, RecordElement{std::vector<uint8_t>(recordSize)});
    return array;
}

std::optional<size_t> SafeArray::countOf(const std::vector<SafeArrayBound>& bounds) {
    // Far below what any vector can address, so that every element's byte
    // offset fits too.
    constexpr size_t kMaxElements = size_t{1} << 40;
    size_t count = 1;
    for (const SafeArrayBound& b : bounds) {
        if (b.elements != 0 && count > kMaxElements / b.elements)
            return std::nullopt;
        count *= b.elements;
        // The upper bound lowerBound + elements - 1 must be an int32 too.
        if (b.elements != 0 &&
            int64_t{b.lowerBound} + b.elements - 1 > std::numeric_limits<int32_t>::max())
            return std::nullopt;
    }
    return count;
}

void SafeArray::allocate(size_t count) {
    switch (elementType_) {
    case VT_I1:
        storage_.emplace<std::vector<int8_t>>(count);
        break;
    case VT_UI1:
        storage_.emplace<std::vector<uint8_t>>(count);
        break;
    case VT_I2:
    case VT_BOOL:
        storage_.emplace<std::vector<int16_t>>(count);
        break;
    case VT_UI2:
        storage_.emplace<std::vector<uint16_t>>(count);
        break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
        storage_.emplace<std::vector<int32_t>>(count);
        break;
    case VT_UI4:
    case VT_UINT:
        storage_.emplace<std::vector<uint32_t>>(count);
        break;
    case VT_I8:
    case VT_CY:
        storage_.emplace<std::vector<int64_t>>(count);
        break;
    case VT_UI8:
        storage_.emplace<std::vector<uint64_t>>(count);
        break;
    case VT_R4:
        storage_.emplace<std::vector<float>>(count);
        break;
    case VT_R8:
    case VT_DATE:
        storage_.emplace<std::vector<double>>(count);
        break;
    case VT_BSTR:
        storage_.emplace<std::vector<Bstr>>(count);
        break;
    case VT_VARIANT:
        storage_.emplace<std::vector<Variant>>(count);
        break;
    default: // VT_UNKNOWN, VT_DISPATCH
        storage_.emplace<std::vector<ComPtr<IUnknown>>>(count);
        break;
    }
}

size_t SafeArray::elementCount() const {
    return std::visit([](const auto& elements) { return elements.size(); }, storage_);
}

HRESULT SafeArray::lowerBound(uint32_t dim, int32_t* bound) const {
    if (!bound)
        return E_POINTER;
    if (dim < 1 || dim > dims())
        return DISP_E_BADINDEX;
    *bound = bounds_[dim - 1].lowerBound;
    return S_OK;
}

HRESULT SafeArray::upperBound(uint32_t dim, int32_t* bound) const {
    if (!bound)
        return E_POINTER;
    if (dim < 1 || dim > dims())
        return DISP_E_BADINDEX;
    const SafeArrayBound& b = bounds_[dim - 1];
    *bound = static_cast<int32_t>(int64_t{b.lowerBound} + b.elements - 1);
    return S_OK;
}

HRESULT SafeArray::linearIndex(std::span<const int32_t> indexes, size_t* position) const {
    if (!position)
        return E_POINTER;
    if (indexes.size() != bounds_.size())
        return DISP_E_BADINDEX;
    size_t at = 0;
    size_t stride = 1;
    for (size_t d = 0; d < bounds_.size(); ++d) {
        const int64_t offset = int64_t{indexes[d]} - bounds_[d].lowerBound;
        if (offset < 0 || offset >= int64_t{bounds_[d].elements})
            return DISP_E_BADINDEX;
        at += static_cast<size_t>(offset) * stride;
        stride *= bounds_[d].elements;
    }
    *position = at;
    return S_OK;
}

HRESULT SafeArray::getElement(std::span<const int32_t> indexes, Variant& value) const {
    size_t at = 0;
    const HRESULT hr = linearIndex(indexes, &at);
    if (FAILED(hr))
        return hr;
    if (elementType_ == VT_RECORD)
        return DISP_E_BADVARTYPE;
    const VARTYPE vt = elementType_;
    value = std::visit(
        [&](const auto& elements) -> Variant {
            using T = typename std::decay_t<decltype(elements)>::value_type;
            const T& e = elements[at];
            if constexpr (std::is_same_v<T, Variant>)
                return e;
            else if constexpr (std::is_same_v<T, Bstr>)
                return Variant(e);
            else if constexpr (std::is_same_v<T, RecordElement>)
                return Variant(); // refused above
            else if constexpr (std::is_same_v<T, ComPtr<IUnknown>>)
                return vt == VT_DISPATCH ? Variant::fromDispatch(
                                               ComPtr<IDispatch>(static_cast<IDispatch*>(e.get())))
                                         : Variant(e);
            else if constexpr (std::is_same_v<T, float>)
                return Variant(e);
            else if constexpr (std::is_same_v<T, double>)
                return Variant::fromReal(vt, e);
            else if constexpr (std::is_unsigned_v<T>)
                return Variant::fromUInt(vt, e);
            else
                return Variant::fromInt(vt, e);
        },
        storage_);
    return S_OK;
}

HRESULT SafeArray::putElement(std::span<const int32_t> indexes, const Variant& value) {
    size_t at = 0;
    HRESULT hr = linearIndex(indexes, &at);
    if (FAILED(hr))
        return hr;
    if (elementType_ == VT_RECORD)
        return DISP_E_BADVARTYPE;
    if (elementType_ == VT_VARIANT) {
        std::get<std::vector<Variant>>(storage_)[at] = value;
        return S_OK;
    }
    Variant converted;
    hr = Variant::changeType(converted, value, elementType_);
    if (FAILED(hr))
        return hr;
    switch (elementType_) {
    case VT_I1:
        std::get<std::vector<int8_t>>(storage_)[at] = converted.cVal();
        break;
    case VT_UI1:
        std::get<std::vector<uint8_t>>(storage_)[at] = converted.bVal();
        break;
    case VT_I2:
        std::get<std::vector<int16_t>>(storage_)[at] = converted.iVal();
        break;
    case VT_BOOL:
        std::get<std::vector<int16_t>>(storage_)[at] = converted.boolVal();
        break;
    case VT_UI2:
        std::get<std::vector<uint16_t>>(storage_)[at] = converted.uiVal();
        break;
    case VT_I4:
    case VT_INT:
        std::get<std::vector<int32_t>>(storage_)[at] = converted.lVal();
        break;
    case VT_ERROR:
        std::get<std::vector<int32_t>>(storage_)[at] = converted.scode();
        break;
    case VT_UI4:
    case VT_UINT:
        std::get<std::vector<uint32_t>>(storage_)[at] = converted.ulVal();
        break;
    case VT_I8:
    case VT_CY:
        std::get<std::vector<int64_t>>(storage_)[at] = converted.llVal();
        break;
    case VT_UI8:
        std::get<std::vector<uint64_t>>(storage_)[at] = converted.ullVal();
        break;
    case VT_R4:
        std::get<std::vector<float>>(storage_)[at] = converted.fltVal();
        break;
    case VT_R8:
    case VT_DATE:
        std::get<std::vector<double>>(storage_)[at] = converted.dblVal();
        break;
    case VT_BSTR:
        std::get<std::vector<Bstr>>(storage_)[at] = converted.bstrVal();
        break;
    default: // VT_UNKNOWN, VT_DISPATCH
        std::get<std::vector<ComPtr<IUnknown>>>(storage_)[at] =
            ComPtr<IUnknown>(converted.punkVal());
        break;
    }
    return S_OK;
}

HRESULT SafeArray::redim(SafeArrayBound lastDimension) {
    if (fixedSize_)
        return E_INVALIDARG;
    std::vector<SafeArrayBound> bounds = bounds_;
    bounds.back() = lastDimension;
    const auto count = countOf(bounds);
    if (!count)
        return E_OUTOFMEMORY;
    try {
        std::visit(
            [&](auto& elements) {
                using T = typename std::decay_t<decltype(elements)>::value_type;
                if constexpr (std::is_same_v<T, RecordElement>)
                    elements.resize(*count, RecordElement{std::vector<uint8_t>(recordSize_)});
                else
                    elements.resize(*count);
            },
            storage_);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    bounds_ = std::move(bounds);
    return S_OK;
}

bool operator==(const SafeArray& a, const SafeArray& b) {
    if (a.elementType_ != b.elementType_ || a.recordSize_ != b.recordSize_ ||
        a.bounds_.size() != b.bounds_.size())
        return false;
    for (size_t d = 0; d < a.bounds_.size(); ++d)
        if (a.bounds_[d].elements != b.bounds_[d].elements ||
            a.bounds_[d].lowerBound != b.bounds_[d].lowerBound)
            return false;
    return a.storage_ == b.storage_;
}
