// Argument texts of the component calls and the calibration's array property.
#include "dataWriterComponentClasses.h"

#include "cLocale.h"

std::string callArgument(int32_t v) {
    return cFormat("%d", v);
}
std::string callArgument(int64_t v) {
    return cFormat("%lld", static_cast<long long>(v));
}
std::string callArgument(double v) {
    return cFormat("%.10g", v);
}
std::string callArgument(const Bstr& v) {
    return v.isNull() ? "null" : "\"" + v.str() + "\"";
}

std::string callArgument(const SafeArray& v) {
    return cFormat("vt%u[%zu]", static_cast<unsigned>(v.elementType()), v.elementCount());
}

std::string callArgument(const Variant& v) {
    switch (v.vt()) {
    case VT_I4:
        return "I4:" + callArgument(v.lVal());
    case VT_R8:
        return "R8:" + callArgument(v.dblVal());
    case VT_R4:
        return "R4:" + callArgument(static_cast<double>(v.fltVal()));
    default:
        return cFormat("vt%u", static_cast<unsigned>(v.vt()));
    }
}

HRESULT CCalibrationCoefficients::put_Coefficients(const SafeArray& v) {
    const std::span<const double> c = v.data<double>();
    if (v.elementType() != VT_R8 || c.size() != values_.coefficients.size())
        return E_INVALIDARG;
    std::string text;
    for (const double x : c)
        text += (text.empty() ? "" : ",") + callArgument(x);
    const HRESULT hr = note("CalibrationCoefficients", "put_Coefficients", text);
    if (SUCCEEDED(hr))
        std::copy(c.begin(), c.end(), values_.coefficients.begin());
    return hr;
}
