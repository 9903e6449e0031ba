// The adapter from the globals and tune globals objects to RampInstrument.
#include "globalsRampInstrument.h"

#include <optional>
#include <span>
#include <type_traits>

#include "BrolNotify.h"
#include "Marrowick.h"
#include "QvlMSParameterInterfaces.h"
#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "tuneErrors.h"
#include "vbcompat.h"

namespace {

inline constexpr int32_t kPermissionDenied = 70;

[[noreturn]] void objectNotSet() {
    throw VbError(91, "Object variable or With block variable not set");
}

template <class T>
T& required(const ComPtr<T>& p) {
    if (!p)
        objectNotSet();
    return *p;
}

// The one-dimensional array's elements when they are stored as T already,
// as the driver gives a spectrum's masses (VT_R8) and abundances (VT_I4):
// copied at once rather than each through a variant and its conversion
// (which took most of a tune's processor time, a few hundred thousand
// points a spectrum).
template <class T>
std::optional<std::vector<T>> storedElements(const SafeArray& array) {
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, int32_t>) {
        const VARTYPE stored = std::is_same_v<T, double> ? VT_R8 : VT_I4;
        if (array.elementType() == stored && array.dims() == 1) {
            const std::span<const T> data = array.data<T>();
            return std::vector<T>(data.begin(), data.end());
        }
    }
    return std::nullopt;
}

template <class T>
std::vector<T> elements(const Variant& value) {
    std::vector<T> out;
    const SafeArray* array = value.parray();
    if (!(value.vt() & VT_ARRAY) || !array)
        return out;
    if (std::optional<std::vector<T>> stored = storedElements<T>(*array))
        return std::move(*stored);
    int32_t lower = 0;
    int32_t upper = -1;
    vbCheck(array->lowerBound(1, &lower));
    vbCheck(array->upperBound(1, &upper));
    for (int32_t i = lower; i <= upper; ++i) {
        Variant element;
        vbCheck(array->getElement(std::span<const int32_t>(&i, 1), element));
        if constexpr (std::is_same_v<T, Variant>) {
            out.push_back(std::move(element));
        } else if constexpr (std::is_same_v<T, std::string>) {
            const VbResult<std::string> text = CStr(element);
            out.push_back(text.valueOr(""));
        } else if constexpr (std::is_same_v<T, double>) {
            const VbResult<double> number = CDbl(element);
            if (!number)
                throw number.error();
            out.push_back(number.value());
        } else {
            const VbResult<int32_t> number = CLng(element);
            if (!number)
                throw number.error();
            out.push_back(number.value());
        }
    }
    return out;
}

class GlobalsRampInstrument final : public RampInstrument {
  public:
    GlobalsRampInstrument() {
        vbCheck(createInstance(CLSID_clsTOFGlobals, globals_));
        vbCheck(globals_->Init());
        vbCheck(createInstance(CLSID_TuneGlobals, tune_));
        globals_->get_ISetpoints(setpoints_.put());
        globals_->get_IActuals(actuals_.put());
        globals_->get_IControl(control_.put());
    }

    int32_t SetpointIndex(const std::string& name) override {
        int32_t index = 0;
        vbCheck(required(setpoints_).SetpointIndex(Bstr(name), &index));
        return index;
    }
    std::string SetpointLabel(int32_t index) override {
        Bstr text;
        vbCheck(required(setpoints_).SetpointLabel(index, &text));
        return text.str();
    }
    std::string SetpointUnits(int32_t index) override {
        Bstr text;
        vbCheck(required(setpoints_).SetpointUnits(index, &text));
        return text.str();
    }
    double SetpointMin(int32_t index) override {
        double value = 0.0;
        vbCheck(required(setpoints_).SetpointMin(index, &value));
        return value;
    }
    double SetpointMax(int32_t index) override {
        double value = 0.0;
        vbCheck(required(setpoints_).SetpointMax(index, &value));
        return value;
    }
    double SetpointResolution(int32_t index) override {
        double value = 0.0;
        vbCheck(required(setpoints_).SetpointResolution(index, &value));
        return value;
    }
    double GetSetpointValue(int32_t index) override {
        Variant value;
        vbCheck(
            required(setpoints_).get_SetpointValue(index, timeSegment(), scanSegment(), &value));
        const VbResult<double> number = CDbl(value);
        if (!number)
            throw number.error();
        return number.value();
    }
    void PutSetpointValue(int32_t index, double value) override {
        vbCheck(required(setpoints_)
                    .put_SetpointValue(index, timeSegment(), scanSegment(), Variant(value)));
    }
    std::string ActualLabel(int32_t index) override {
        Bstr text;
        vbCheck(required(actuals_).ActualLabel(index, &text));
        return text.str();
    }
    bool HasControl() override { return static_cast<bool>(control_); }
    void GetNextSpectrum(double& tic, double& minutes, int32_t& experimentIndex,
                         std::vector<double>& masses, std::vector<int32_t>& abundances,
                         std::vector<Variant>& metadata, double& startTimeNs,
                         double& endTimeNs) override {
        Variant x;
        Variant y;
        Variant meta;
        const HRESULT hr = required(control_).GetNextSpectrum(&tic, &minutes, &experimentIndex, &x,
                                                              &y, &meta, &startTimeNs, &endTimeNs);
        // The language reports the driver's refusal as its own error 70.
        if (hr == E_ACCESSDENIED)
            throw VbError(kPermissionDenied, "Permission denied");
        vbCheck(hr);
        if (!x.isEmpty())
            masses = elements<double>(x);
        if (!y.isEmpty())
            abundances = elements<int32_t>(y);
        if (!meta.isEmpty())
            metadata = elements<Variant>(meta);
    }
    std::vector<std::string> MetadataDescription() override {
        Variant names;
        vbCheck(required(control_).get_MetadataDescription(&names));
        return elements<std::string>(names);
    }
    void PutNumberOfFindPeaks(int32_t count) override {
        vbCheck(required(control_).put_NumberOfFindPeaks(count));
    }
    bool InstrumentHasFaulted() override {
        bool faulted = false;
        vbCheck(globals_->InstrumentHasFaulted(&faulted));
        return faulted;
    }
    void ThrowErrorIfInstrumentFaultIsActive() override {
        vbCheck(globals_->ThrowErrorIfInstrumentFaultIsActive());
    }
    double GetBinWidthInSecondsAsDouble() override {
        double seconds = 0.0;
        vbCheck(globals_->GetBinWidthInSecondsAsDouble(&seconds));
        return seconds;
    }
    ComPtr<IUnknown> DriverObject() override {
        ComPtr<IUnknown> object;
        if (setpoints_)
            setpoints_.queryInterface(object);
        return object;
    }

  private:
    int32_t timeSegment() {
        int32_t ts = 0;
        vbCheck(tune_->get_CurrentTimeSegment(&ts));
        return ts;
    }
    int32_t scanSegment() {
        int32_t ss = 0;
        vbCheck(tune_->get_CurrentScanSegment(&ss));
        return ss;
    }

    ComPtr<_clsTOFGlobals> globals_;
    ComPtr<_TuneGlobals> tune_;
    ComPtr<IQvlMSSetpoints> setpoints_;
    ComPtr<IQvlMSActuals> actuals_;
    ComPtr<IMSControl> control_;
};

} // namespace

std::shared_ptr<RampInstrument> newGlobalsRampInstrument() {
    return std::make_shared<GlobalsRampInstrument>();
}
