// The stream codec of the method files (see methodStream.h).
#include "methodStream.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "safeArray.h"

namespace {

// The least bytes one element of an array item takes in the stream.
std::optional<uint32_t> elementBytes(VARTYPE element) {
    switch (element) {
    case VT_I2:
    case VT_BOOL:
    case VT_BSTR: // its count
        return 2;
    case VT_I4:
        return 4;
    case VT_R8:
        return 8;
    default:
        return std::nullopt;
    }
}

// Little-endian bytes of an integer or a double.
template <class T>
std::array<uint8_t, sizeof(T)> toLittleEndian(T value) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t,
                                    std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
    const Bits bits = std::bit_cast<Bits>(value);
    std::array<uint8_t, sizeof(T)> bytes{};
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    return bytes;
}

template <class T>
T fromLittleEndian(const uint8_t* bytes) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t,
                                    std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
    Bits bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits = static_cast<Bits>(bits | static_cast<Bits>(static_cast<Bits>(bytes[i]) << (8 * i)));
    return std::bit_cast<T>(bits);
}

} // namespace

HRESULT MethodStream::write(const void* bytes, uint32_t size) {
    uint32_t written = 0;
    const HRESULT hr = stream_.Write(bytes, size, &written);
    if (FAILED(hr))
        return hr;
    return written == size ? S_OK : STG_E_CANTSAVE;
}

HRESULT MethodStream::read(void* bytes, uint32_t size, HRESULT shortRead) {
    uint32_t got = 0;
    const HRESULT hr = stream_.Read(bytes, size, &got);
    if (FAILED(hr))
        return hr;
    return got == size ? S_OK : shortRead;
}

uint64_t MethodStream::remaining() {
    uint64_t position = 0;
    STATSTG stat;
    if (FAILED(stream_.Seek(0, STREAM_SEEK_CUR, &position)) ||
        FAILED(stream_.Stat(&stat, STATFLAG_NONAME)) || stat.size < position)
        return 0;
    return stat.size - position;
}

template <class T>
HRESULT MethodStream::writeScalar(T value) {
    const auto bytes = toLittleEndian(value);
    return write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

template <class T>
HRESULT MethodStream::readScalar(T* value) {
    uint8_t bytes[sizeof(T)];
    const HRESULT hr = read(bytes, sizeof bytes);
    if (FAILED(hr))
        return hr;
    *value = fromLittleEndian<T>(bytes);
    // No writer of ours stores a NaN or an infinity: such bytes are damage.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(*value))
            return STG_E_DOCFILECORRUPT;
    return S_OK;
}

HRESULT MethodStream::writeHeader(const MethodHeaderBlock& h) {
    const int32_t words[] = {h.m_lVersion,
                             h.m_InterfaceType,
                             h.m_lNumberOfTimeSegments,
                             h.m_lNumberOfParameters,
                             h.m_lMaxScanSegments,
                             h.m_lNumberOfSignals,
                             h.m_lNumberOfDDESegments,
                             h.m_lNumberOfDDESetpoints,
                             h.m_lStamp[0],
                             h.m_lStamp[1],
                             h.m_lStamp[2],
                             h.m_lStamp[3],
                             h.m_lStamp[4],
                             h.m_lStamp[5]};
    uint8_t bytes[sizeof(MethodHeaderBlock)];
    for (size_t i = 0; i < std::size(words); ++i)
        std::memcpy(bytes + 4 * i, toLittleEndian(words[i]).data(), 4);
    return write(bytes, sizeof bytes);
}

HRESULT MethodStream::readHeader(MethodHeaderBlock* h) {
    uint8_t bytes[sizeof(MethodHeaderBlock)];
    const HRESULT hr = read(bytes, sizeof bytes, E_FAIL);
    if (FAILED(hr))
        return hr;
    int32_t* const words[] = {&h->m_lVersion,
                              &h->m_InterfaceType,
                              &h->m_lNumberOfTimeSegments,
                              &h->m_lNumberOfParameters,
                              &h->m_lMaxScanSegments,
                              &h->m_lNumberOfSignals,
                              &h->m_lNumberOfDDESegments,
                              &h->m_lNumberOfDDESetpoints,
                              &h->m_lStamp[0],
                              &h->m_lStamp[1],
                              &h->m_lStamp[2],
                              &h->m_lStamp[3],
                              &h->m_lStamp[4],
                              &h->m_lStamp[5]};
    for (size_t i = 0; i < std::size(words); ++i)
        *words[i] = fromLittleEndian<int32_t>(bytes + 4 * i);
    return S_OK;
}

HRESULT MethodStream::writeSegmentHead(const SegmentHeaderBlock& head) {
    uint8_t bytes[sizeof(SegmentHeaderBlock)];
    std::memcpy(bytes, toLittleEndian(head.rows).data(), 4);
    std::memcpy(bytes + 4, toLittleEndian(head.scanSegments).data(), 4);
    std::memcpy(bytes + 8, toLittleEndian(head.startTime).data(), 8);
    return write(bytes, sizeof bytes);
}

HRESULT MethodStream::readSegmentHead(SegmentHeaderBlock* head) {
    uint8_t bytes[sizeof(SegmentHeaderBlock)];
    const HRESULT hr = read(bytes, sizeof bytes);
    if (FAILED(hr))
        return hr;
    head->rows = fromLittleEndian<int32_t>(bytes);
    head->scanSegments = fromLittleEndian<int32_t>(bytes + 4);
    head->startTime = fromLittleEndian<double>(bytes + 8);
    return std::isfinite(head->startTime) ? S_OK : STG_E_DOCFILECORRUPT;
}

HRESULT MethodStream::writeString(const Bstr& text) {
    const std::u16string units = text.toUtf16().value_or(std::u16string());
    if (units.size() > kMaxItemStringUnits)
        return E_INVALIDARG;
    HRESULT hr = writeScalar(static_cast<int16_t>(units.size() + 1));
    for (size_t i = 0; SUCCEEDED(hr) && i <= units.size(); ++i)
        hr = writeScalar(static_cast<uint16_t>(i < units.size() ? units[i] : 0));
    return hr;
}

HRESULT MethodStream::readString(Bstr* text) {
    int16_t count = 0;
    HRESULT hr = readScalar(&count);
    if (FAILED(hr))
        return hr;
    if (count < 1 || static_cast<uint64_t>(count) * 2 > remaining())
        return count < 1 ? E_UNEXPECTED : STG_E_CANTSAVE;
    std::u16string units;
    try {
        units.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    bool ended = false;
    for (int16_t i = 0; i < count; ++i) {
        uint16_t unit = 0;
        if (FAILED(hr = readScalar(&unit)))
            return hr;
        ended = ended || unit == 0;
        if (!ended)
            units.push_back(static_cast<char16_t>(unit));
    }
    *text = Bstr::fromUtf16(std::u16string_view(units));
    return S_OK;
}

HRESULT MethodStream::writeItem(const Variant& value) {
    const VARTYPE vt = value.vt();
    const bool isArray = (vt & VT_ARRAY) != 0;
    const VARTYPE element = static_cast<VARTYPE>(vt & VT_TYPEMASK);
    if (isArray ? (vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0 || !elementBytes(element)
                : !(vt == VT_EMPTY || vt == VT_I2 || vt == VT_I4 || vt == VT_R8 || vt == VT_BSTR ||
                    vt == VT_BOOL))
        return E_INVALIDARG;
    if (vt == VT_BSTR && value.bstrVal().length() > kMaxItemStringUnits)
        return E_INVALIDARG;
    HRESULT hr = writeScalar(static_cast<uint16_t>(vt));
    if (FAILED(hr))
        return hr;
    switch (vt) {
    case VT_EMPTY:
        return S_OK;
    case VT_I2:
        return writeScalar(value.iVal());
    case VT_I4:
        return writeScalar(value.lVal());
    case VT_R8:
        return writeScalar(value.dblVal());
    case VT_BOOL:
        return writeScalar(value.boolVal());
    case VT_BSTR:
        return writeString(value.bstrVal());
    default:
        break;
    }
    const SafeArray* array = value.parray();
    if (!array || array->dims() == 0)
        return E_UNEXPECTED;
    if (FAILED(hr = writeScalar(static_cast<int32_t>(array->dims()))))
        return hr;
    for (const SafeArrayBound& bound : array->bounds())
        if (FAILED(hr = writeScalar(static_cast<int32_t>(bound.elements))))
            return hr;
    if (array->elementCount() == 0)
        return DISP_E_BADINDEX; // there is no first element to write
    switch (element) {
    case VT_I2:
    case VT_BOOL:
        for (const int16_t e : array->data<int16_t>())
            if (FAILED(hr = writeScalar(e)))
                return hr;
        return S_OK;
    case VT_I4:
        for (const int32_t e : array->data<int32_t>())
            if (FAILED(hr = writeScalar(e)))
                return hr;
        return S_OK;
    case VT_R8:
        for (const double e : array->data<double>())
            if (FAILED(hr = writeScalar(e)))
                return hr;
        return S_OK;
    default: // VT_BSTR
        for (const Bstr& e : array->data<Bstr>())
            if (FAILED(hr = writeString(e)))
                return hr;
        return S_OK;
    }
}

HRESULT MethodStream::readItem(Variant* value) {
    value->clear();
    uint16_t type = 0;
    HRESULT hr = readScalar(&type);
    if (FAILED(hr))
        return hr;
    const VARTYPE vt = type;
    switch (vt) {
    case VT_EMPTY:
        return S_OK;
    case VT_I2: {
        int16_t v = 0;
        if (SUCCEEDED(hr = readScalar(&v)))
            *value = Variant(v);
        return hr;
    }
    case VT_I4: {
        int32_t v = 0;
        if (SUCCEEDED(hr = readScalar(&v)))
            *value = Variant(v);
        return hr;
    }
    case VT_R8: {
        double v = 0.0;
        if (SUCCEEDED(hr = readScalar(&v)))
            *value = Variant(v);
        return hr;
    }
    case VT_BOOL: {
        int16_t v = 0;
        if (SUCCEEDED(hr = readScalar(&v)))
            *value = Variant::fromBool(v != 0);
        return hr;
    }
    case VT_BSTR: {
        Bstr text;
        if (SUCCEEDED(hr = readString(&text)))
            *value = Variant(std::move(text));
        return hr;
    }
    default:
        break;
    }
    const VARTYPE element = static_cast<VARTYPE>(vt & VT_TYPEMASK);
    const std::optional<uint32_t> size = elementBytes(element);
    if (vt != (VT_ARRAY | element) || !size)
        return E_UNEXPECTED; // no item has this type code
    int32_t dims = 0;
    if (FAILED(hr = readScalar(&dims)))
        return hr;
    if (dims < 1 || static_cast<uint32_t>(dims) > kMaxItemDimensions)
        return E_UNEXPECTED;
    std::vector<SafeArrayBound> bounds;
    uint64_t total = 1;
    const uint64_t limit = remaining();
    for (int32_t d = 0; d < dims; ++d) {
        int32_t count = 0;
        if (FAILED(hr = readScalar(&count)))
            return hr;
        if (count < 0)
            return E_UNEXPECTED;
        total *= static_cast<uint64_t>(count);
        if (total * *size > limit) // also keeps the product far from overflowing
            return E_UNEXPECTED;
        bounds.push_back({static_cast<uint32_t>(count), 0});
    }
    std::optional<SafeArray> array = SafeArray::create(element, std::move(bounds));
    if (!array)
        return E_UNEXPECTED;
    switch (element) {
    case VT_I2:
    case VT_BOOL:
        for (int16_t& e : array->data<int16_t>())
            if (FAILED(hr = readScalar(&e)))
                return hr;
        break;
    case VT_I4:
        for (int32_t& e : array->data<int32_t>())
            if (FAILED(hr = readScalar(&e)))
                return hr;
        break;
    case VT_R8:
        for (double& e : array->data<double>())
            if (FAILED(hr = readScalar(&e)))
                return hr;
        break;
    default: // VT_BSTR
        for (Bstr& e : array->data<Bstr>())
            if (FAILED(hr = readString(&e)))
                return hr;
        break;
    }
    *value = Variant(std::move(*array));
    return S_OK;
}
