// The ramp state's array helpers, the module's construction and Initialize,
// its library objects and the message pump of the server's thread.
#include "rampState.h"

#include "classRegistry.h"
#include "modStartup.h"
#include "rampErrors.h"
#include "tof_optimize.h"
#include "trace.h"
#include "tuneErrors.h"

std::vector<float> xValues(const OPTIMUM_POINT_LIST& point) {
    const std::span<const float> values = point.x.data<float>();
    return {values.begin(), values.end()};
}

void setXValues(OPTIMUM_POINT_LIST& point, const std::vector<float>& values) {
    point.x = SafeArray::vector(VT_R4, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), point.x.data<float>().begin());
}

OPTIMUM_POINT_LIST copyPoint(const OPTIMUM_POINT_LIST& point) {
    OPTIMUM_POINT_LIST copy;
    setXValues(copy, xValues(point));
    copy.y = point.y;
    return copy;
}

void raiseInModule(const TraceObj& trace, const std::string& procedure, const VbError& error) {
    trace.TR_PRINT("Error[" + num(error.number()) + "] in tof_optimize." + procedure +
                   "(): " + error.description());
    throw error;
}

void raiseTraced(const TraceObj& trace, const VbError& error) {
    trace.TR_PRINT("Error[" + num(error.number()) + "]: " + error.description());
    throw error;
}

void raiseAsOwn(const TraceObj& trace, const std::string& procedure, const VbError& error) {
    trace.TR_PRINT(procedure + ".Error[" + num(error.number()) + "]: " + error.description());
    throw error;
}

int32_t toLong(double value) {
    const VbResult<int32_t> rounded = CLng(value);
    if (!rounded)
        throw rounded.error();
    return rounded.value();
}

std::vector<double> massListValues(const Variant& massList) {
    const SafeArray* array = massList.parray();
    if (!(massList.vt() & VT_ARRAY) || !array || array->dims() != 1)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    int32_t lower = 0;
    int32_t upper = -1;
    vbCheck(array->lowerBound(1, &lower));
    vbCheck(array->upperBound(1, &upper));
    std::vector<double> masses;
    for (int32_t i = lower; i <= upper; ++i) {
        Variant value;
        vbCheck(array->getElement(std::span<const int32_t>(&i, 1), value));
        const VbResult<double> mass = CDbl(value);
        if (!mass)
            throw mass.error();
        masses.push_back(mass.value());
    }
    return masses;
}

namespace {

template <class I>
ComPtr<I> created(REFCLSID clsid) {
    ComPtr<I> object;
    vbCheck(createInstance(clsid, object));
    return object;
}

} // namespace

tof_optimize::tof_optimize(RampChart& chart, GlobalsFactory newGlobals)
    : chart_(chart), newGlobals_(std::move(newGlobals)) {
    ombrevil::modStartup();
    Initialize();
}

void tof_optimize::Initialize() {
    TraceObj trace;
    trace.TR_ENTRY(4, "Initialize");
    try {
        state.g_lNumMasses = 0;
        state.g_bUserCancelled = false;
        state.g_bUserAccepted = false;
        chart_.SetAcceptVisible(true);
        state.g_bRampInProgress = false;
        globals_ = newGlobals_();
        if (!globals_)
            throw VbError(91, "Object variable or With block variable not set");
        prefs_ = created<_clsTunePrefsXML>(CLSID_clsTunePrefsXML);
        params_ = created<_clsTuneParamsXML>(CLSID_clsTuneParamsXML);
        aborter_ = created<_AbortHelper>(CLSID_AbortHelper);
        logFunctions_ = created<_clsLogFileFunctions>(CLSID_clsLogFileFunctions);
        state.GeoMeanActive = false;
        chart_.StartProgressBarTicking();
    } catch (const VbError& e) {
        trace.TR_PRINT("Error(" + num(e.number()) +
                       ") in tof_optimize.Initialize(): " + e.description());
        throw;
    }
}

std::string tof_optimize::TunePreference(const std::string& name, bool reload) {
    Bstr value;
    vbCheck(prefs_->GetTunePreference(Bstr(name), reload, &value));
    return value.str();
}

double tof_optimize::AutotuneLimitValue(const std::string& group, const std::string& name,
                                        bool reload) {
    double value = 0.0;
    vbCheck(params_->GetAutotuneLimitValue(Bstr(group), Bstr(name), reload, &value));
    return value;
}

void tof_optimize::TriggerAbort() {
    Variant result;
    vbCheck(aborter_->TriggerAbort(&result));
}
