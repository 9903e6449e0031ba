// The signal object (see CMSSignalObject.h).
#include "CMSSignalObject.h"

#include "CTraceScope.h"
#include "QvlMSConfig.h"
#include "safeArray.h"

namespace {

constexpr int32_t kSignalTraceLevel = 9;

} // namespace

ComModule& CMSSignalObject::comModule() {
    static ComModule module;
    return module;
}

CMSSignalObject::CMSSignalObject() {
    ComPtr<IQvlMSSignals> signals;
    Variant names;
    if (FAILED(createInstance(CLSID_QvlMSConfig, signals, CLSCTX_LOCAL_SERVER)) ||
        FAILED(signals->SignalNames(&names)) || names.vt() != (VT_ARRAY | VT_BSTR))
        return;
    const SafeArray& array = *names.parray();
    int32_t upper = -1;
    if (FAILED(array.upperBound(1, &upper)))
        return;
    for (int32_t i = 0; i <= upper; ++i) {
        Variant name;
        const int32_t at[] = {i};
        if (FAILED(array.getElement(at, name)))
            break;
        names_.push_back(name.bstrVal());
    }
}

template <class T>
HRESULT CMSSignalObject::read(const T& field, T* out) const {
    if (!out)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *out = field;
    return S_OK;
}

template <class T>
HRESULT CMSSignalObject::write(T& field, T value) {
    std::lock_guard lock(mutex_);
    field = std::move(value);
    return S_OK;
}

HRESULT CMSSignalObject::get_Name(Bstr* name) {
    CTraceScope scope(kSignalTraceLevel, "CMSSignalObject::get_Name");
    if (!name)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *name = selectedName_ >= 0 ? names_[static_cast<size_t>(selectedName_)] : Bstr();
    scope.TracePrint("enumSignalName = %d, BSTRSignalType = %s", selectedName_, name->c_str());
    return S_OK;
}

HRESULT CMSSignalObject::put_Name(const Bstr& name) {
    CTraceScope scope(kSignalTraceLevel, "CMSSignalObject::put_Name");
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) { // exactly, with case
            selectedName_ = static_cast<int32_t>(i);
            scope.TracePrint("Found it");
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT CMSSignalObject::get_Label(Bstr* label) {
    CTraceScope scope(kSignalTraceLevel, "CMSSignalObject::get_Label");
    const HRESULT hr = read(label_, label);
    if (SUCCEEDED(hr))
        scope.TracePrint("BSTRSignalType = %s", label->c_str());
    return hr;
}
HRESULT CMSSignalObject::put_Label(const Bstr& label) {
    return write(label_, label);
}
HRESULT CMSSignalObject::get_SignalTag(int32_t* tag) {
    return read(signalTag_, tag);
}
HRESULT CMSSignalObject::put_SignalTag(int32_t tag) {
    return write(signalTag_, tag);
}
HRESULT CMSSignalObject::get_ParameterIndex(int32_t* index) {
    CTraceScope scope(kSignalTraceLevel, "CMSSignalObject::get_ParameterIndex");
    const HRESULT hr = read(parameterIndex_, index);
    if (SUCCEEDED(hr))
        scope.TracePrint("get_ParameterIndex=%d", *index);
    return hr;
}
HRESULT CMSSignalObject::put_ParameterIndex(int32_t index) {
    return write(parameterIndex_, index);
}
HRESULT CMSSignalObject::get_IsParameter(VARIANT_BOOL* is) {
    return read(isParameter_, is);
}
HRESULT CMSSignalObject::put_IsParameter(VARIANT_BOOL is) {
    return write(isParameter_, is);
}
HRESULT CMSSignalObject::get_IsMassRange(VARIANT_BOOL* is) {
    CTraceScope scope(kSignalTraceLevel, "CMSSignalObject::get_IsMassRange");
    const HRESULT hr = read(isMassRange_, is);
    if (SUCCEEDED(hr))
        scope.TracePrint("get_IsMassRange=%d", *is);
    return hr;
}
HRESULT CMSSignalObject::put_IsMassRange(VARIANT_BOOL is) {
    return write(isMassRange_, is);
}
HRESULT CMSSignalObject::get_IsAllTimeSegments(VARIANT_BOOL* is) {
    return read(isAllTimeSegments_, is);
}
HRESULT CMSSignalObject::put_IsAllTimeSegments(VARIANT_BOOL is) {
    return write(isAllTimeSegments_, is);
}
HRESULT CMSSignalObject::get_IsAllScanSegments(VARIANT_BOOL* is) {
    return read(isAllScanSegments_, is);
}
HRESULT CMSSignalObject::put_IsAllScanSegments(VARIANT_BOOL is) {
    return write(isAllScanSegments_, is);
}
HRESULT CMSSignalObject::get_OffsetYMinimum(double* value) {
    CTraceScope scope(kSignalTraceLevel, "CMSSignalObject::get_OffsetYMinimum");
    const HRESULT hr = read(offsetYMinimum_, value);
    if (SUCCEEDED(hr))
        scope.TracePrint("get_OffsetYMinimim=%f", *value);
    return hr;
}
HRESULT CMSSignalObject::put_OffsetYMinimum(double value) {
    return write(offsetYMinimum_, value);
}
HRESULT CMSSignalObject::get_PolarityType(int32_t* type) {
    CTraceScope scope(kSignalTraceLevel, "CMSSignalObject::get_PolarityType");
    const HRESULT hr = read(polarityType_, type);
    if (SUCCEEDED(hr))
        scope.TracePrint("get_PolarityType=%d", *type);
    return hr;
}
HRESULT CMSSignalObject::put_PolarityType(int32_t type) {
    return write(polarityType_, type);
}
HRESULT CMSSignalObject::get_RangeYMaximum(double* value) {
    CTraceScope scope(kSignalTraceLevel, "CMSSignalObject::get_RangeYMaximum");
    const HRESULT hr = read(rangeYMaximum_, value);
    if (SUCCEEDED(hr))
        scope.TracePrint("get_RangeYMaximum=%f", *value);
    return hr;
}
HRESULT CMSSignalObject::put_RangeYMaximum(double value) {
    return write(rangeYMaximum_, value);
}
HRESULT CMSSignalObject::get_SpectrumType(int32_t* type) {
    CTraceScope scope(kSignalTraceLevel, "CMSSignalObject::get_SpectrumType");
    const HRESULT hr = read(spectrumType_, type);
    if (SUCCEEDED(hr))
        scope.TracePrint("get_SpectrumType=%d", *type);
    return hr;
}
HRESULT CMSSignalObject::put_SpectrumType(int32_t type) {
    return write(spectrumType_, type);
}

HRESULT checkMassRanges(const Variant& ranges) {
    if (ranges.isEmpty())
        return S_OK;
    const SafeArray* array = ranges.parray();
    if (ranges.vt() != (VT_ARRAY | VT_R8) || !array || array->dims() != 2)
        return E_INVALIDARG;
    int32_t low2 = 0, high2 = 0;
    if (FAILED(array->lowerBound(2, &low2)) || FAILED(array->upperBound(2, &high2)))
        return E_UNEXPECTED;
    if (high2 - low2 + 1 != 2)
        return E_INVALIDARG;
    // Dimension 1 is the row and varies fastest: row i's low mass is element
    // i, its high mass element rows + i.
    const std::span<const double> masses = array->data<double>();
    const size_t rows = array->bounds()[0].elements;
    for (size_t i = 0; i < rows; ++i)
        if (!(masses[rows + i] > masses[i]))
            return E_INVALIDARG;
    return S_OK;
}

HRESULT checkSegmentArray(const Variant& segments) {
    if (segments.isEmpty())
        return S_OK;
    const SafeArray* array = segments.parray();
    return segments.vt() == (VT_ARRAY | VT_I4) && array && array->dims() == 1 ? S_OK : E_INVALIDARG;
}

HRESULT CMSSignalObject::get_ArrayOfMassRanges(Variant* ranges) {
    return read(massRanges_, ranges);
}
HRESULT CMSSignalObject::put_ArrayOfMassRanges(const Variant& ranges) {
    const HRESULT hr = checkMassRanges(ranges);
    return FAILED(hr) ? hr : write(massRanges_, ranges);
}
HRESULT CMSSignalObject::GetArrayOfTimeSegments(Variant* segments) {
    return read(timeSegments_, segments);
}
HRESULT CMSSignalObject::PutArrayOfTimeSegments(const Variant& segments) {
    const HRESULT hr = checkSegmentArray(segments);
    return FAILED(hr) ? hr : write(timeSegments_, segments);
}
HRESULT CMSSignalObject::GetArrayOfScanSegments(Variant* segments) {
    return read(scanSegments_, segments);
}
HRESULT CMSSignalObject::put_ArrayOfScanSegments(const Variant& segments) {
    const HRESULT hr = checkSegmentArray(segments);
    return FAILED(hr) ? hr : write(scanSegments_, segments);
}
