// A method's value grid and its value store (see CParameterBlock.h).
#include "CParameterBlock.h"

#include <cmath>
#include <limits>
#include <new>

#include "QvlMSConfiguration.h"

namespace {

// Two doubles differ when their distance, relative to the larger magnitude,
// exceeds this.
constexpr double kRelativeChange = 4.440892098500626e-16;

// Why a value is not stored as given: 1 it is empty, 2 below the minimum,
// 3 above the maximum. With substitution allowed the default, the minimum
// or the maximum is stored instead.
enum class Reason { None, Empty, BelowMinimum, AboveMaximum };

std::optional<SafeArray> copyArray(const SafeArray& array) {
    try {
        return SafeArray(array);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

CParameterBlock::ArrayCopy g_arrayCopy = copyArray;

// A limit as an integer of the cell's width: saturated, so that the "no
// limit" doubles become the type's own bounds.
template <class T>
T saturate(double value) {
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (value >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

Variant zeroOf(int32_t type) {
    switch (type) {
    case kMSTypeBoolean:
        return Variant::fromBool(false);
    case kMSTypeShort:
    case kMSTypeShortAlternative:
        return Variant(int16_t{0});
    case kMSTypeLong:
        return Variant(int32_t{0});
    case kMSTypeDouble:
        return Variant(0.0);
    case kMSTypeString:
        return Variant(Bstr());
    default:
        return Variant();
    }
}

bool doublesDiffer(double a, double b) {
    if (a == b)
        return false;
    const double larger = std::max(std::fabs(a), std::fabs(b));
    return !(std::fabs(a - b) / larger <= kRelativeChange);
}

bool valuesDiffer(const Variant& a, const Variant& b) {
    if (a.vt() != b.vt())
        return true;
    switch (a.vt()) {
    case VT_R8:
        return doublesDiffer(a.dblVal(), b.dblVal());
    case VT_BSTR:
        return a.bstrVal().isNull() != b.bstrVal().isNull() ||
               a.bstrVal().str() != b.bstrVal().str();
    default:
        return !(a == b);
    }
}

double numberOf(const Variant& value, bool* numeric) {
    *numeric = true;
    switch (value.vt()) {
    case VT_I2:
        return value.iVal();
    case VT_I4:
        return value.lVal();
    case VT_R8:
        return value.dblVal();
    default:
        *numeric = false;
        return 0.0;
    }
}

} // namespace

struct CParameterBlock::Description {
    int32_t type = kMSTypeNone;
    double min = kNoMinimum;
    double max = kNoMaximum;
    double resolution = kNoResolution;
    std::vector<SetpointConstraint> constraints;

    bool hasMinimum() const { return min != kNoMinimum; }
    bool hasResolution() const { return resolution != kNoResolution && resolution > 0.0; }
    // The value on the resolution's grid, counted from the minimum (from 0
    // when there is none, so that a missing minimum never overflows).
    double rounded(double value) const {
        const double origin = hasMinimum() ? min : 0.0;
        const double step = resolution > 0.0 ? resolution : kNoResolution;
        return std::floor((value - origin) / step + 0.5) * step + origin;
    }
};

CParameterBlock::ArrayCopy CParameterBlock::setArrayCopy(ArrayCopy copy) {
    const ArrayCopy previous = g_arrayCopy;
    g_arrayCopy = copy ? copy : copyArray;
    return previous;
}

CParameterBlock::CParameterBlock(IUnknown* configuration, ParameterBlockKind kind, int32_t rows,
                                 int32_t capacity)
    : rows_(std::max(rows, 0)), capacity_(std::max(capacity, 1)), kind_(kind),
      cells_(static_cast<size_t>(rows_) * static_cast<size_t>(capacity_)) {
    if (!configuration)
        return;
    const ComPtr<IUnknown> unknown(configuration);
    switch (kind) {
    case kBlockAcquisition:
    case kBlockTune:
        unknown.queryInterface(setpoints_);
        break;
    case kBlockCalibration:
        unknown.queryInterface(calibrations_);
        break;
    case kBlockDataDependent:
        unknown.queryInterface(dataDependent_);
        break;
    }
}

CParameterBlock::CParameterBlock(IQvlMSCalibrations* calibrations, int32_t rows)
    : CParameterBlock(calibrations, kBlockCalibration, rows, kCalibrationColumns) {
    inUse_ = kCalibrationColumns;
}

HRESULT CParameterBlock::GetValue(int32_t row, int32_t column, Variant* value) const {
    if (!value)
        return E_POINTER;
    value->clear();
    if (row < 0 || row >= rows_ || column < 0 || column >= capacity_)
        return E_INVALIDARG;
    const Variant& source = cell(row, column);
    const VARTYPE vt = source.vt();
    if (vt == VT_EMPTY)
        return S_OK;
    if (vt == VT_I2 || vt == VT_BOOL || vt == VT_I4 || vt == VT_R8 || vt == VT_BSTR ||
        (vt & VT_ARRAY)) {
        *value = source;
        return S_OK;
    }
    return E_UNEXPECTED;
}

namespace {

// The members a description is read through, for the setpoint and the
// data-dependent interfaces (the latter has no resolution for the store).
template <class I>
struct DescriptionMembers {
    HRESULT (I::*type)(int32_t, int32_t*);
    HRESULT (I::*min)(int32_t, double*);
    HRESULT (I::*max)(int32_t, double*);
    HRESULT (I::*resolution)(int32_t, double*); // null: the default resolution
    HRESULT (I::*constraints)(int32_t, Variant*);
};

constexpr DescriptionMembers<IQvlMSSetpoints> kSetpointDescription{
    &IQvlMSSetpoints::SetpointType, &IQvlMSSetpoints::SetpointMin, &IQvlMSSetpoints::SetpointMax,
    &IQvlMSSetpoints::SetpointResolution, &IQvlMSSetpoints::SetpointConstraints};
constexpr DescriptionMembers<IQvlMSDataDependentExperiments> kDataDependentDescription{
    &IQvlMSDataDependentExperiments::DDESetpointType,
    &IQvlMSDataDependentExperiments::DDESetpointMin,
    &IQvlMSDataDependentExperiments::DDESetpointMax, nullptr,
    &IQvlMSDataDependentExperiments::DDESetpointConstraints};

// The type (its failure is answered), then the limits and constraints (a
// failure leaves the default).
template <class I, class D>
HRESULT readDescription(I* itf, const DescriptionMembers<I>& members, int32_t row, D* d) {
    if (!itf)
        return E_POINTER;
    const HRESULT hr = (itf->*members.type)(row, &d->type);
    if (FAILED(hr))
        return hr;
    double value = 0.0;
    if (SUCCEEDED((itf->*members.min)(row, &value)))
        d->min = value;
    if (SUCCEEDED((itf->*members.max)(row, &value)))
        d->max = value;
    if (members.resolution && SUCCEEDED((itf->*members.resolution)(row, &value)))
        d->resolution = value;
    Variant constraints;
    if (SUCCEEDED((itf->*members.constraints)(row, &constraints)))
        d->constraints = constraintsFromVariant(constraints);
    return S_OK;
}

} // namespace

HRESULT CParameterBlock::describe(int32_t row, ValueStoreMode mode, Description* d) const {
    switch (mode) {
    case kStoreAcquisition:
    case kStoreTune:
        return readDescription(setpoints_.get(), kSetpointDescription, row, d);
    case kStoreCalibration:
        return calibrations_ ? calibrations_->CalibrationType(row, &d->type) : E_POINTER;
    case kStoreDataDependent:
        return readDescription(dataDependent_.get(), kDataDependentDescription, row, d);
    }
    return E_POINTER;
}

HRESULT CParameterBlock::defaultOf(int32_t row, ValueStoreMode mode, Variant* value) const {
    switch (mode) {
    case kStoreAcquisition:
    case kStoreTune:
        return setpoints_ ? setpoints_->SetpointDefaultValue(row, value) : E_POINTER;
    case kStoreCalibration:
        return calibrations_ ? calibrations_->CalibrationDefaultValue(row, value) : E_POINTER;
    case kStoreDataDependent:
        return dataDependent_ ? dataDependent_->DDESetpointDefaultValue(row, value) : E_POINTER;
    }
    return E_POINTER;
}

bool CParameterBlock::constraintsHold(const Description& d, int32_t column, double newValue) const {
    for (const SetpointConstraint& constraint : d.constraints) {
        if (constraint.otherIndex < 0 || constraint.otherIndex >= rows_)
            continue;
        bool numeric = false;
        const double other = numberOf(cell(constraint.otherIndex, column), &numeric);
        if (numeric && !constraintHolds(constraint, newValue, other))
            return false;
    }
    return true;
}

namespace {

// An integer cell's new value: limits of its width, rounding from a set minimum.
template <class T>
Reason storeInteger(T given, const auto& d, T* stored) {
    const T low = saturate<T>(d.min);
    const T high = saturate<T>(d.max);
    if (given < low)
        return Reason::BelowMinimum;
    if (given > high)
        return Reason::AboveMaximum;
    *stored = given;
    if (d.hasMinimum())
        *stored = std::min(saturate<T>(d.rounded(given)), high);
    return Reason::None;
}

// The elements of a numeric array copy: kept within the limits (modes 0 and
// 1) and on the resolution's grid from a set minimum.
template <class T>
void limitElements(std::span<T> elements, const auto& d, bool clamp) {
    for (T& element : elements) {
        double value = static_cast<double>(element);
        if (clamp)
            value = std::min(std::max(value, d.min), d.max);
        if (d.hasMinimum())
            value = std::min(d.rounded(value), d.max);
        if constexpr (std::is_floating_point_v<T>)
            element = value;
        else
            element = saturate<T>(value);
    }
}

} // namespace

HRESULT CParameterBlock::PutValue(int32_t row, int32_t column, const Variant& value,
                                  ValueStoreMode mode, int32_t* changed, bool substitutionAllowed) {
    if (changed)
        *changed = 0;
    if (row < 0 || row >= rows_ || column < 0 || column >= capacity_)
        return E_INVALIDARG;
    Description d;
    const HRESULT described = describe(row, mode, &d);
    if (FAILED(described))
        return described;
    if (!isKnownMSValueType(d.type))
        return E_INVALIDARG;
    if (d.type == kMSTypeNone)
        return value.isEmpty() ? S_OK : E_INVALIDARG;

    Variant& target = cell(row, column);
    const bool wasEmpty = target.isEmpty();
    const Variant old = wasEmpty ? zeroOf(d.type) : target;
    Variant next;
    Reason reason = Reason::None;
    bool rounded = false; // the stored value is not the one given

    if (isMSArrayType(d.type)) {
        const VARTYPE expected = variantTypeOfMSValue(d.type);
        if (!value.isEmpty() && value.vt() != expected)
            return E_INVALIDARG;
        if (!value.isEmpty() && value.parray()) {
            std::optional<SafeArray> copy = g_arrayCopy(*value.parray());
            if (!copy)
                return E_OUTOFMEMORY;
            const bool clamp = mode == kStoreAcquisition || mode == kStoreTune;
            if (expected == (VT_ARRAY | VT_I2))
                limitElements(copy->data<int16_t>(), d, clamp);
            else if (expected == (VT_ARRAY | VT_I4))
                limitElements(copy->data<int32_t>(), d, clamp);
            else if (expected == (VT_ARRAY | VT_R8)) {
                for (const double element : copy->data<double>())
                    if (!std::isfinite(element))
                        return E_INVALIDARG;
                limitElements(copy->data<double>(), d, clamp);
            }
            next = Variant(std::move(*copy));
            rounded = valuesDiffer(next, value);
        }
    } else if (value.isEmpty()) {
        reason = Reason::Empty;
    } else {
        switch (d.type) {
        case kMSTypeBoolean:
            if (value.vt() != VT_BOOL)
                return E_INVALIDARG;
            next = value;
            break;
        case kMSTypeShort:
        case kMSTypeShortAlternative: {
            if (value.vt() != VT_I2)
                return E_INVALIDARG;
            int16_t stored = 0;
            reason = storeInteger(value.iVal(), d, &stored);
            next = Variant(stored);
            rounded = stored != value.iVal();
            break;
        }
        case kMSTypeLong: {
            if (value.vt() != VT_I4)
                return E_INVALIDARG;
            int32_t stored = 0;
            reason = storeInteger(value.lVal(), d, &stored);
            next = Variant(stored);
            rounded = stored != value.lVal();
            break;
        }
        case kMSTypeDouble: {
            if (value.vt() != VT_R8)
                return E_INVALIDARG;
            const double given = value.dblVal();
            // No limit, substitution or default stands for a NaN or an infinity.
            if (!std::isfinite(given))
                return E_INVALIDARG;
            double stored = given;
            if (given < d.min)
                reason = Reason::BelowMinimum;
            else if (given > d.max)
                reason = Reason::AboveMaximum;
            else if (d.hasResolution())
                stored = std::min(d.rounded(given), d.max);
            next = Variant(stored);
            rounded = std::fabs(stored - given) > d.resolution + kNoResolution;
            break;
        }
        case kMSTypeString:
            if (value.vt() != VT_BSTR)
                return E_INVALIDARG;
            next = value;
            break;
        }
        if (reason == Reason::None && (d.type == kMSTypeLong || d.type == kMSTypeDouble)) {
            bool numeric = false;
            if (!constraintsHold(d, column, numberOf(next, &numeric)))
                return E_INVALIDARG;
        }
    }

    bool isChanged = false;
    if (reason != Reason::None) {
        if (!substitutionAllowed)
            return E_INVALIDARG;
        if (reason == Reason::Empty) {
            const HRESULT hr = defaultOf(row, mode, &next);
            if (FAILED(hr))
                return hr;
        } else {
            const double limit = reason == Reason::BelowMinimum ? d.min : d.max;
            if (d.type == kMSTypeLong)
                next = Variant(saturate<int32_t>(limit));
            else if (d.type == kMSTypeDouble)
                next = Variant(limit);
            else
                next = Variant(saturate<int16_t>(limit));
        }
        isChanged = true;
    } else {
        isChanged = valuesDiffer(old, next) || rounded;
    }

    if (isChanged)
        target = std::move(next);
    else if (wasEmpty)
        target = old; // an untouched cell still takes the zero of its type
    if (changed)
        *changed = isChanged ? 1 : 0;
    return S_OK;
}

HRESULT CParameterBlock::AppendScanSegment(bool noCopy) {
    if (inUse_ >= capacity_)
        return E_INVALIDARG;
    if (!noCopy) {
        for (int32_t row = 0; row < rows_; ++row) {
            VARIANT_BOOL tuneDependent = VARIANT_FALSE;
            if (setpoints_ && FAILED(setpoints_->SetpointIsTuneDependent(row, &tuneDependent)))
                tuneDependent = VARIANT_FALSE;
            if (tuneDependent)
                continue;
            Variant last;
            if (SUCCEEDED(GetValue(row, inUse_ - 1, &last)))
                PutValue(row, inUse_, last, kStoreAcquisition, nullptr, false);
        }
    }
    ++inUse_;
    return S_OK;
}

HRESULT CParameterBlock::RemoveLastScanSegment() {
    if (inUse_ <= 0)
        return E_INVALIDARG;
    --inUse_;
    return S_OK;
}
