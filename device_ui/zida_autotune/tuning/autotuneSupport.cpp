// Helpers of the autotune server (see autotuneSupport.h).
#include "tuning/autotuneSupport.h"

#include <cmath>
#include <cstdlib>

#include "TOFGlobals.h"

namespace kestrune {

std::string preference(const ComPtr<_clsTunePrefsXML>& prefs, const std::string& name,
                       bool reopen) {
    Bstr value;
    vbCheck(required(prefs).GetTunePreference(Bstr(name), reopen, &value));
    return value.str();
}

bool preferenceIsYes(const ComPtr<_clsTunePrefsXML>& prefs, const std::string& name, bool reopen) {
    return preference(prefs, name, reopen) == "Yes";
}

int32_t currentTimeSegment(const ComPtr<_TuneGlobals>& tune) {
    int32_t ts = 0;
    vbCheck(required(tune).get_CurrentTimeSegment(&ts));
    return ts;
}

int32_t currentScanSegment(const ComPtr<_TuneGlobals>& tune) {
    int32_t ss = 0;
    vbCheck(required(tune).get_CurrentScanSegment(&ss));
    return ss;
}

Variant setpointValue(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                      int32_t index) {
    Variant value;
    vbCheck(required(setpoints).get_SetpointValue(index, currentTimeSegment(tune),
                                                  currentScanSegment(tune), &value));
    return value;
}

double setpointDouble(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                      int32_t index) {
    const VbResult<double> value = CDbl(setpointValue(setpoints, tune, index));
    if (!value)
        throw value.error();
    return value.value();
}

void putSetpoint(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                 int32_t index, const Variant& value) {
    vbCheck(required(setpoints).put_SetpointValue(index, currentTimeSegment(tune),
                                                  currentScanSegment(tune), value));
}

Variant doubleArray(const std::vector<double>& values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        const int32_t index = static_cast<int32_t>(i);
        vbCheck(array.putElement(std::span<const int32_t>(&index, 1), Variant(values[i])));
    }
    return Variant(std::move(array));
}

std::vector<double> doublesOf(const Variant& array) {
    const SafeArray* a = array.parray();
    if (!a || a->dims() != 1)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    std::vector<double> out;
    const SafeArrayBound bound = a->bounds()[0];
    for (uint32_t i = 0; i < bound.elements; ++i) {
        const int32_t index = bound.lowerBound + static_cast<int32_t>(i);
        Variant element;
        vbCheck(a->getElement(std::span<const int32_t>(&index, 1), element));
        const VbResult<double> value = CDbl(element);
        if (!value)
            throw value.error();
        out.push_back(value.value());
    }
    return out;
}

std::string errorLine(const VbError& e) {
    return "Error[" + std::to_string(e.number()) + "]: " + e.description();
}

std::string num(double value) {
    return CStr(value);
}

std::string num(int32_t value) {
    return std::to_string(value);
}

uint64_t readyWaitLimitMs() {
    constexpr double kDefaultSeconds = 300.0;
    double seconds = kDefaultSeconds;
    if (const char* set = std::getenv(kReadyWaitSetting); set && *set) {
        char* end = nullptr;
        const double value = std::strtod(set, &end);
        if (end && *end == '\0' && std::isfinite(value) && value >= 0.0 && value < 1e9)
            seconds = value;
    }
    return static_cast<uint64_t>(seconds * 1000.0);
}

double tableEntry(const Variant& table, int32_t at) {
    const SafeArray* array = table.parray();
    if (!array || array->dims() != 1)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    Variant element;
    vbCheck(array->getElement(std::span<const int32_t>(&at, 1), element));
    const VbResult<double> value = CDbl(element);
    if (!value)
        throw value.error();
    return value.value();
}

int32_t tuneStatusOfRampFailure(int32_t number) {
    if (number == RampStatusEnum::InstrumentFaultDetected)
        return AUTOTUNE_STATUS::ERROR_InstrumentFaultDetected;
    // A run-time error's number (5, 91, ...) is no progress status.
    if (number == RampStatusEnum::InvalidArgument || number > 1)
        return AUTOTUNE_STATUS::Autotune_unexpected_error;
    return number;
}

std::string rampFailureText(int32_t result, const std::string& reason) {
    // The server sends its success text with every ramp that ran to its end.
    if (!reason.empty() && reason != "Ramp Completed Successfully")
        return reason;
    const char* meaning = "no reason given";
    switch (result) {
    case RampStatusEnum::UnexpectedError:
        meaning = "an unexpected error";
        break;
    case RampStatusEnum::InvalidArgument:
        meaning = "a request it refused";
        break;
    case RampStatusEnum::InvalidMasslist:
    case RampStatusEnum::InvalidMassValue:
    case RampStatusEnum::TooManyMasses:
        meaning = "a mass list it refused";
        break;
    case RampStatusEnum::InvalidParameterInfo:
    case RampStatusEnum::InvalidGroupRampParamName:
        meaning = "a parameter it does not know";
        break;
    case RampStatusEnum::NoSpectrumOrNotReached:
        meaning = "no spectrum with the setpoints reached";
        break;
    case RampStatusEnum::ErrorGettingOrSettingSetpoint:
        meaning = "a setpoint it could not read or set";
        break;
    case RampStatusEnum::PeakFinderFailed:
        meaning = "a failed peak search";
        break;
    default:
        break;
    }
    return "The ramp server ended the ramp with status " + num(result) + " (" + meaning + ").";
}

std::optional<VbError> faultBehindAbort(const ComPtr<_clsTOFGlobals>& globals) {
    if (!globals)
        return std::nullopt;
    const HRESULT fault = globals->ThrowErrorIfInstrumentFaultIsActive();
    if (SUCCEEDED(fault))
        return std::nullopt;
    return vbErrorFromCall(fault);
}

} // namespace kestrune
