// Variant: one value of an interface member, tagged with its type code (the
// standard VT_ numbers, so that stored files and traces keep them). Copies are
// deep: a copied string or array is independent of the original, a copied
// object reference is counted. VT_BOOL holds VARIANT_TRUE (-1) or
// VARIANT_FALSE (0). VT_BYREF | vt holds a pointer to a value of type vt that
// the variant does not own (copies copy the pointer).
//
// changeType converts between the numeric codes (VT_I1 ... VT_UI8, VT_INT,
// VT_UINT, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_EMPTY): a real number
// becomes an integer rounded half to even (2.5 -> 2, 3.5 -> 4); a value out
// of the target's range answers DISP_E_OVERFLOW and leaves the variant as it
// was. Text conversions (VT_BSTR <-> numbers) answer DISP_E_TYPEMISMATCH here:
// they follow the automation language's rules and live with that language's
// conversions.
#pragma once

#include <cstdint>
#include <memory>

#include "bstr.h"
#include "comPtr.h"
#include "unknown.h"

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// VT_CY: a currency amount, the value times 10,000 as a 64-bit integer.
inline constexpr int64_t kCurrencyScale = 10'000;

class SafeArray;

// True for the numeric codes that changeType converts among.
bool isNumericVarType(VARTYPE vt);

class Variant {
  public:
    Variant() = default;                       // VT_EMPTY
    explicit Variant(bool) = delete;           // booleans go through fromBool
    explicit Variant(int16_t value);           // VT_I2
    explicit Variant(int32_t value);           // VT_I4
    explicit Variant(float value);             // VT_R4
    explicit Variant(double value);            // VT_R8
    explicit Variant(Bstr value);              // VT_BSTR
    explicit Variant(const char* utf8);        // VT_BSTR (null pointer: the null string)
    explicit Variant(SafeArray array);         // VT_ARRAY | its element type
    explicit Variant(ComPtr<IUnknown> object); // VT_UNKNOWN
    static Variant fromBool(bool value);       // VT_BOOL
    static Variant fromDispatch(ComPtr<IDispatch> object);
    static Variant fromError(HRESULT code); // VT_ERROR
    static Variant null();                  // VT_NULL
    // Any numeric code with a value given as int64, uint64 or double (the
    // value must fit the code; a CY takes the scaled integer).
    static Variant fromInt(VARTYPE vt, int64_t value);
    static Variant fromUInt(VARTYPE vt, uint64_t value);
    static Variant fromReal(VARTYPE vt, double value); // VT_R4, VT_R8 or VT_DATE
    static Variant byRef(VARTYPE vt, void* target);    // VT_BYREF | vt

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    VARTYPE vt() const { return vt_; }
    bool isEmpty() const { return vt_ == VT_EMPTY; }
    void clear(); // back to VT_EMPTY, releasing what it held

    // Readers for the type the variant holds (check vt() first; a reader of
    // another type answers 0, null or empty).
    int16_t iVal() const;            // VT_I2
    int32_t lVal() const;            // VT_I4, VT_INT
    float fltVal() const;            // VT_R4
    double dblVal() const;           // VT_R8, VT_DATE
    VARIANT_BOOL boolVal() const;    // VT_BOOL
    HRESULT scode() const;           // VT_ERROR
    int64_t llVal() const;           // VT_I8, VT_CY (scaled)
    uint64_t ullVal() const;         // VT_UI8
    int8_t cVal() const;             // VT_I1
    uint8_t bVal() const;            // VT_UI1
    uint16_t uiVal() const;          // VT_UI2
    uint32_t ulVal() const;          // VT_UI4, VT_UINT
    const Bstr& bstrVal() const;     // VT_BSTR
    const SafeArray* parray() const; // VT_ARRAY | ...
    SafeArray* parray();
    IUnknown* punkVal() const;   // VT_UNKNOWN, VT_DISPATCH
    IDispatch* pdispVal() const; // VT_DISPATCH
    void* byref() const;         // VT_BYREF | ...

    // In place; on failure the variant is unchanged.
    HRESULT changeType(VARTYPE target);
    // dest becomes src converted to target (dest may be src).
    static HRESULT changeType(Variant& dest, const Variant& src, VARTYPE target);
    // A copy with one level of VT_BYREF resolved.
    HRESULT copyInd(Variant& dest) const;

    // Same type and value; arrays element by element (NaN equals nothing).
    friend bool operator==(const Variant& a, const Variant& b);

  private:
    union Scalar {
        int64_t i;
        uint64_t u;
        double d;
        float f;
        void* p;
    };
    VARTYPE vt_ = VT_EMPTY;
    Scalar scalar_{.i = 0};
    Bstr bstr_;
    std::unique_ptr<SafeArray> array_;
    ComPtr<IUnknown> object_;
};
