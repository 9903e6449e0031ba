// The tagged value and its numeric coercions (see comVariant.h).
#include "comVariant.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "safeArray.h"
#include "vbcompat.h"

namespace {

bool isSignedCode(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_BOOL:
    case VT_CY:
    case VT_ERROR:
        return true;
    default:
        return false;
    }
}

bool isUnsignedCode(VARTYPE vt) {
    return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_UINT;
}

bool isObjectCode(VARTYPE vt) {
    return vt == VT_UNKNOWN || vt == VT_DISPATCH;
}

// The range of an integer code as signed bounds (unsigned codes below 2^63)
// or, for VT_UI8, the unsigned maximum.
struct IntegerRange {
    int64_t min;
    uint64_t max;
};

IntegerRange rangeOf(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
        return {INT8_MIN, INT8_MAX};
    case VT_I2:
        return {INT16_MIN, INT16_MAX};
    case VT_I4:
    case VT_INT:
        return {INT32_MIN, INT32_MAX};
    case VT_I8:
        return {INT64_MIN, INT64_MAX};
    case VT_UI1:
        return {0, UINT8_MAX};
    case VT_UI2:
        return {0, UINT16_MAX};
    case VT_UI4:
    case VT_UINT:
        return {0, UINT32_MAX};
    case VT_UI8:
        return {0, UINT64_MAX};
    default:
        return {0, 0};
    }
}

bool isIntegerCode(VARTYPE vt) {
    return rangeOf(vt).max != 0;
}

// A numeric source value in the widest form that holds it exactly.
struct Number {
    enum Kind { Signed, Unsigned, Real } kind;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0.0;
};

constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

// An integer of the given range, or nullopt on overflow.
std::optional<int64_t> toSigned(const Number& n, const IntegerRange& range) {
    const int64_t max = static_cast<int64_t>(range.max);
    switch (n.kind) {
    case Number::Signed:
        if (n.i < range.min || n.i > max)
            return std::nullopt;
        return n.i;
    case Number::Unsigned:
        if (n.u > range.max)
            return std::nullopt;
        return static_cast<int64_t>(n.u);
    case Number::Real: {
        if (std::isnan(n.d))
            return std::nullopt;
        const double r = roundHalfEven(n.d);
        if (r < -kTwoPow63 || r >= kTwoPow63)
            return std::nullopt;
        const auto v = static_cast<int64_t>(r);
        if (v < range.min || v > max)
            return std::nullopt;
        return v;
    }
    }
    return std::nullopt;
}

std::optional<uint64_t> toUnsigned(const Number& n, const IntegerRange& range) {
    switch (n.kind) {
    case Number::Signed:
        if (n.i < 0 || static_cast<uint64_t>(n.i) > range.max)
            return std::nullopt;
        return static_cast<uint64_t>(n.i);
    case Number::Unsigned:
        if (n.u > range.max)
            return std::nullopt;
        return n.u;
    case Number::Real: {
        if (std::isnan(n.d))
            return std::nullopt;
        const double r = roundHalfEven(n.d);
        if (r < 0.0 || r >= kTwoPow64)
            return std::nullopt;
        const auto v = static_cast<uint64_t>(r);
        if (v > range.max)
            return std::nullopt;
        return v;
    }
    }
    return std::nullopt;
}

double toDouble(const Number& n) {
    switch (n.kind) {
    case Number::Signed:
        return static_cast<double>(n.i);
    case Number::Unsigned:
        return static_cast<double>(n.u);
    case Number::Real:
        return n.d;
    }
    return 0.0;
}

} // namespace

bool isNumericVarType(VARTYPE vt) {
    return vt == VT_EMPTY || isIntegerCode(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_CY ||
           vt == VT_DATE || vt == VT_BOOL;
}

Variant::Variant(int16_t value) : vt_(VT_I2) {
    scalar_.i = value;
}
Variant::Variant(int32_t value) : vt_(VT_I4) {
    scalar_.i = value;
}
Variant::Variant(float value) : vt_(VT_R4) {
    scalar_.f = value;
}
Variant::Variant(double value) : vt_(VT_R8) {
    scalar_.d = value;
}
Variant::Variant(Bstr value) : vt_(VT_BSTR), bstr_(std::move(value)) {}
Variant::Variant(const char* utf8) : vt_(VT_BSTR), bstr_(utf8) {}
Variant::Variant(SafeArray array)
    : vt_(static_cast<VARTYPE>(VT_ARRAY | array.elementType())),
      array_(std::make_unique<SafeArray>(std::move(array))) {}
Variant::Variant(ComPtr<IUnknown> object) : vt_(VT_UNKNOWN), object_(std::move(object)) {}

Variant Variant::fromBool(bool value) {
    Variant v;
    v.vt_ = VT_BOOL;
    v.scalar_.i = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

Variant Variant::fromDispatch(ComPtr<IDispatch> object) {
    Variant v;
    v.vt_ = VT_DISPATCH;
    v.object_ = ComPtr<IUnknown>(object.get());
    return v;
}

Variant Variant::fromError(HRESULT code) {
    Variant v;
    v.vt_ = VT_ERROR;
    v.scalar_.i = code;
    return v;
}

Variant Variant::null() {
    Variant v;
    v.vt_ = VT_NULL;
    return v;
}

Variant Variant::fromInt(VARTYPE vt, int64_t value) {
    Variant v;
    v.vt_ = vt;
    if (isUnsignedCode(vt))
        v.scalar_.u = static_cast<uint64_t>(value);
    else
        v.scalar_.i = value;
    return v;
}

Variant Variant::fromUInt(VARTYPE vt, uint64_t value) {
    Variant v;
    v.vt_ = vt;
    v.scalar_.u = value;
    return v;
}

Variant Variant::fromReal(VARTYPE vt, double value) {
    Variant v;
    v.vt_ = vt;
    if (vt == VT_R4)
        v.scalar_.f = static_cast<float>(value);
    else
        v.scalar_.d = value;
    return v;
}

Variant Variant::byRef(VARTYPE vt, void* target) {
    Variant v;
    v.vt_ = static_cast<VARTYPE>(VT_BYREF | vt);
    v.scalar_.p = target;
    return v;
}

Variant::Variant(const Variant& other)
    : vt_(other.vt_), scalar_(other.scalar_),
      array_(other.array_ ? std::make_unique<SafeArray>(*other.array_) : nullptr),
      object_(other.object_) {
    // A null string is the one already in place.
    if (!other.bstr_.isNull())
        bstr_ = other.bstr_;
}

Variant::Variant(Variant&& other) noexcept
    : vt_(other.vt_), scalar_(other.scalar_), bstr_(std::move(other.bstr_)),
      array_(std::move(other.array_)), object_(std::move(other.object_)) {
    other.vt_ = VT_EMPTY;
    other.bstr_ = Bstr();
}

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        vt_ = std::exchange(other.vt_, VT_EMPTY);
        scalar_ = other.scalar_;
        // A null string is an empty one: two of them have nothing to move.
        if (!bstr_.isNull() || !other.bstr_.isNull()) {
            bstr_ = std::move(other.bstr_);
            other.bstr_ = Bstr();
        }
        array_ = std::move(other.array_);
        object_ = std::move(other.object_);
    }
    return *this;
}

Variant::~Variant() = default;

// As assigning Variant() would: the string, the array, then the object released.
void Variant::clear() {
    vt_ = VT_EMPTY;
    scalar_ = Scalar{.i = 0};
    if (!bstr_.isNull())
        bstr_ = Bstr();
    array_.reset();
    object_.reset();
}

int16_t Variant::iVal() const {
    return vt_ == VT_I2 ? static_cast<int16_t>(scalar_.i) : 0;
}
int32_t Variant::lVal() const {
    return vt_ == VT_I4 || vt_ == VT_INT ? static_cast<int32_t>(scalar_.i) : 0;
}
float Variant::fltVal() const {
    return vt_ == VT_R4 ? scalar_.f : 0.0f;
}
double Variant::dblVal() const {
    return vt_ == VT_R8 || vt_ == VT_DATE ? scalar_.d : 0.0;
}
VARIANT_BOOL Variant::boolVal() const {
    return vt_ == VT_BOOL ? static_cast<VARIANT_BOOL>(scalar_.i) : VARIANT_FALSE;
}
HRESULT Variant::scode() const {
    return vt_ == VT_ERROR ? static_cast<HRESULT>(scalar_.i) : S_OK;
}
int64_t Variant::llVal() const {
    return vt_ == VT_I8 || vt_ == VT_CY ? scalar_.i : 0;
}
uint64_t Variant::ullVal() const {
    return vt_ == VT_UI8 ? scalar_.u : 0;
}
int8_t Variant::cVal() const {
    return vt_ == VT_I1 ? static_cast<int8_t>(scalar_.i) : 0;
}
uint8_t Variant::bVal() const {
    return vt_ == VT_UI1 ? static_cast<uint8_t>(scalar_.u) : 0;
}
uint16_t Variant::uiVal() const {
    return vt_ == VT_UI2 ? static_cast<uint16_t>(scalar_.u) : 0;
}
uint32_t Variant::ulVal() const {
    return vt_ == VT_UI4 || vt_ == VT_UINT ? static_cast<uint32_t>(scalar_.u) : 0;
}
const Bstr& Variant::bstrVal() const {
    static const Bstr kNull;
    return vt_ == VT_BSTR ? bstr_ : kNull;
}
const SafeArray* Variant::parray() const {
    return (vt_ & VT_ARRAY) ? array_.get() : nullptr;
}
SafeArray* Variant::parray() {
    return (vt_ & VT_ARRAY) ? array_.get() : nullptr;
}
IUnknown* Variant::punkVal() const {
    return isObjectCode(vt_) ? object_.get() : nullptr;
}
IDispatch* Variant::pdispVal() const {
    // Held as IUnknown, stored from an IDispatch pointer.
    return vt_ == VT_DISPATCH ? static_cast<IDispatch*>(object_.get()) : nullptr;
}
void* Variant::byref() const {
    return (vt_ & VT_BYREF) ? scalar_.p : nullptr;
}

HRESULT Variant::copyInd(Variant& dest) const {
    if (!(vt_ & VT_BYREF)) {
        dest = *this;
        return S_OK;
    }
    void* p = scalar_.p;
    if (!p)
        return E_POINTER;
    const VARTYPE base = static_cast<VARTYPE>(vt_ & ~VT_BYREF);
    Variant out;
    if (base & VT_ARRAY) {
        out = Variant(*static_cast<const SafeArray*>(p));
    } else {
        switch (base) {
        case VT_I1:
            out = fromInt(base, *static_cast<const int8_t*>(p));
            break;
        case VT_I2:
        case VT_BOOL:
            out = fromInt(base, *static_cast<const int16_t*>(p));
            break;
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
            out = fromInt(base, *static_cast<const int32_t*>(p));
            break;
        case VT_I8:
        case VT_CY:
            out = fromInt(base, *static_cast<const int64_t*>(p));
            break;
        case VT_UI1:
            out = fromUInt(base, *static_cast<const uint8_t*>(p));
            break;
        case VT_UI2:
            out = fromUInt(base, *static_cast<const uint16_t*>(p));
            break;
        case VT_UI4:
        case VT_UINT:
            out = fromUInt(base, *static_cast<const uint32_t*>(p));
            break;
        case VT_UI8:
            out = fromUInt(base, *static_cast<const uint64_t*>(p));
            break;
        case VT_R4:
            out = Variant(*static_cast<const float*>(p));
            break;
        case VT_R8:
        case VT_DATE:
            out = fromReal(base, *static_cast<const double*>(p));
            break;
        case VT_BSTR:
            out = Variant(*static_cast<const Bstr*>(p));
            break;
        case VT_VARIANT:
            out = *static_cast<const Variant*>(p);
            break;
        case VT_UNKNOWN:
            out = Variant(*static_cast<const ComPtr<IUnknown>*>(p));
            break;
        case VT_DISPATCH:
            out = fromDispatch(*static_cast<const ComPtr<IDispatch>*>(p));
            break;
        default:
            return DISP_E_BADVARTYPE;
        }
    }
    dest = std::move(out);
    return S_OK;
}

HRESULT Variant::changeType(VARTYPE target) {
    return changeType(*this, *this, target);
}

HRESULT Variant::changeType(Variant& dest, const Variant& src, VARTYPE target) {
    if (src.vt_ & VT_BYREF) {
        Variant resolved;
        const HRESULT hr = src.copyInd(resolved);
        if (FAILED(hr))
            return hr;
        return changeType(dest, resolved, target);
    }
    if (src.vt_ == target) {
        dest = src;
        return S_OK;
    }
    if (target == VT_EMPTY) {
        dest.clear();
        return S_OK;
    }
    if (target & VT_BYREF)
        return DISP_E_BADVARTYPE; // a conversion makes a value, never a reference
    if ((target & VT_ARRAY) || target == VT_NULL || target == VT_ERROR)
        return DISP_E_TYPEMISMATCH;
    if (target == VT_BSTR) {
        // The automation language's text: "True"/"False", 15 significant digits.
        if (src.vt_ == VT_DATE || !isNumericVarType(src.vt_))
            return DISP_E_TYPEMISMATCH;
        const VbResult<std::string> text = CStr(src);
        if (!text)
            return DISP_E_TYPEMISMATCH;
        dest = Variant(Bstr(text.value()));
        return S_OK;
    }
    if (isObjectCode(target)) {
        if (!isObjectCode(src.vt_))
            return DISP_E_TYPEMISMATCH;
        if (target == VT_UNKNOWN) {
            dest = Variant(src.object_);
            return S_OK;
        }
        ComPtr<IDispatch> dispatch;
        if (!src.object_ || FAILED(src.object_.queryInterface(dispatch)))
            return DISP_E_TYPEMISMATCH;
        dest = fromDispatch(dispatch);
        return S_OK;
    }
    if (!isNumericVarType(target))
        return DISP_E_BADVARTYPE;
    if (src.vt_ == VT_BSTR) {
        // A numeric text in the C locale; a Boolean also takes "True"/"False".
        if (target == VT_DATE)
            return DISP_E_TYPEMISMATCH;
        if (target == VT_BOOL) {
            const VbResult<bool> flag = CBool(src);
            if (!flag)
                return DISP_E_TYPEMISMATCH;
            dest = fromBool(flag.value());
            return S_OK;
        }
        const VbNumber number = vbParseNumber(src.bstr_.str());
        if (number.kind == VbNumber::NotNumeric)
            return DISP_E_TYPEMISMATCH;
        if (number.kind == VbNumber::Overflow)
            return DISP_E_OVERFLOW;
        return changeType(dest, Variant(number.value), target);
    }
    if (!isNumericVarType(src.vt_))
        return DISP_E_TYPEMISMATCH;

    Number n{Number::Signed};
    if (src.vt_ == VT_CY) {
        n = {Number::Real, 0, 0, static_cast<double>(src.scalar_.i) / kCurrencyScale};
    } else if (isSignedCode(src.vt_)) {
        n = {Number::Signed, src.scalar_.i};
    } else if (isUnsignedCode(src.vt_)) {
        n = {Number::Unsigned, 0, src.scalar_.u};
    } else if (src.vt_ == VT_R4) {
        n = {Number::Real, 0, 0, src.scalar_.f};
    } else if (src.vt_ == VT_R8 || src.vt_ == VT_DATE) {
        n = {Number::Real, 0, 0, src.scalar_.d};
    } // VT_EMPTY reads as 0

    Variant out;
    out.vt_ = target;
    if (target == VT_BOOL) {
        const bool nonzero = n.kind == Number::Signed     ? n.i != 0
                             : n.kind == Number::Unsigned ? n.u != 0
                                                          : n.d != 0.0;
        out.scalar_.i = nonzero ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (target == VT_R4) {
        const double d = toDouble(n);
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            return DISP_E_OVERFLOW;
        out.scalar_.f = static_cast<float>(d);
    } else if (target == VT_R8 || target == VT_DATE) {
        out.scalar_.d = toDouble(n);
    } else if (target == VT_CY) {
        const Number scaled{Number::Real, 0, 0, toDouble(n) * kCurrencyScale};
        const auto v = toSigned(scaled, rangeOf(VT_I8));
        if (!v)
            return DISP_E_OVERFLOW;
        out.scalar_.i = *v;
    } else if (isUnsignedCode(target)) {
        const auto v = toUnsigned(n, rangeOf(target));
        if (!v)
            return DISP_E_OVERFLOW;
        out.scalar_.u = *v;
    } else {
        const auto v = toSigned(n, rangeOf(target));
        if (!v)
            return DISP_E_OVERFLOW;
        out.scalar_.i = *v;
    }
    dest = std::move(out);
    return S_OK;
}

bool operator==(const Variant& a, const Variant& b) {
    if (a.vt_ != b.vt_)
        return false;
    const VARTYPE vt = a.vt_;
    if (vt & VT_BYREF)
        return a.scalar_.p == b.scalar_.p;
    if (vt & VT_ARRAY)
        return a.array_ && b.array_ ? *a.array_ == *b.array_ : a.array_ == b.array_;
    if (vt == VT_BSTR)
        return a.bstr_ == b.bstr_;
    if (isObjectCode(vt))
        return a.object_.get() == b.object_.get();
    if (vt == VT_R4)
        return a.scalar_.f == b.scalar_.f;
    if (vt == VT_R8 || vt == VT_DATE)
        return a.scalar_.d == b.scalar_.d;
    if (isUnsignedCode(vt))
        return a.scalar_.u == b.scalar_.u;
    if (vt == VT_EMPTY || vt == VT_NULL)
        return true;
    return a.scalar_.i == b.scalar_.i;
}
