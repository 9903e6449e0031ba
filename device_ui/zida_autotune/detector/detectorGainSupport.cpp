// The tune library's calls of the detector gain procedures (see detectorGainSupport.h).
#include "detector/detectorGainSupport.h"

#include "tuning/autotuneSupport.h"

namespace kestrune {

double tuneSetpoint(const ComPtr<_TuneGlobals>& tune, int32_t index) {
    double value = 0.0;
    vbCheck(required(tune).GetMSSetpointValueByIdx(index, &value));
    return value;
}

double tuneSetpointByName(const ComPtr<_TuneGlobals>& tune, const std::string& name) {
    double value = 0.0;
    vbCheck(required(tune).GetMSSetpointValueByInternalName(Bstr(name), &value));
    return value;
}

double setTuneSetpoint(const ComPtr<_TuneGlobals>& tune, int32_t index, double value,
                       bool waitForSpectrum) {
    double readBack = 0.0;
    vbCheck(required(tune).SetMSSetpointValueByIdx(index, value, 0.0, 0.0f, waitForSpectrum,
                                                   &readBack));
    return readBack;
}

double setTuneSetpointByName(const ComPtr<_TuneGlobals>& tune, const std::string& name,
                             double value, bool waitForSpectrum) {
    double readBack = 0.0;
    vbCheck(required(tune).SetMSSetpointValueByInternalName(Bstr(name), value, 0.0, 0.0f,
                                                            waitForSpectrum, &readBack));
    return readBack;
}

std::string nameOfSetpoint(const ComPtr<IQvlMSSetpoints>& setpoints, int32_t index) {
    Bstr name;
    vbCheck(required(setpoints).SetpointName(index, &name));
    return name.str();
}

std::string labelOfSetpoint(const ComPtr<IQvlMSSetpoints>& setpoints, int32_t index) {
    Bstr label;
    vbCheck(required(setpoints).SetpointLabel(index, &label));
    return label.str();
}

int32_t indexOfSetpoint(const ComPtr<IQvlMSSetpoints>& setpoints, const std::string& name) {
    int32_t index = 0;
    vbCheck(required(setpoints).SetpointIndex(Bstr(name), &index));
    return index;
}

double peakAbundance(const ComPtr<_SpectrumParser>& parser, double mass, double window) {
    double value = 0.0;
    vbCheck(required(parser).GetPeakAttribute(PeakCalculationtype::abund, mass, window, false, true,
                                              &value));
    return value;
}

int32_t tuneTransientsIndex(const ComPtr<_TuneGlobals>& tune) {
    int32_t index = 0;
    vbCheck(required(tune).GetNumTransTuneSPForCurrentSamplingRate(&index));
    return index;
}

bool longFlightTube(const ComPtr<_clsTOFGlobals>& globals) {
    bool is = false;
    vbCheck(required(globals).ThisIsA160cmFlightTube(&is));
    return is;
}

bool supports4GHz(const ComPtr<_clsTOFGlobals>& globals) {
    Variant option;
    vbCheck(required(globals).get_MSOptionDecoder(MSOptionsEnum::MSOption_4GHz, &option));
    const VbResult<std::string> text = CStr(option);
    if (!text)
        throw text.error();
    bool supported = false;
    vbCheck(globals->CurrentConfigurationSupportsThisMSOption(Bstr(text.value()), &supported));
    return supported;
}

void putSetpointNumber(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                       int32_t index, double value) {
    switch (setpointValue(setpoints, tune, index).vt()) {
    case VT_BOOL:
        putSetpoint(setpoints, tune, index, Variant::fromBool(value != 0.0));
        return;
    case VT_I2:
        putSetpoint(setpoints, tune, index, Variant(toInteger(value)));
        return;
    case VT_I4:
        putSetpoint(setpoints, tune, index, Variant(toLong(value)));
        return;
    case VT_R4:
        putSetpoint(setpoints, tune, index, Variant(static_cast<float>(value)));
        return;
    default:
        putSetpoint(setpoints, tune, index, Variant(value));
        return;
    }
}

int32_t toLong(double value) {
    const VbResult<int32_t> whole = CLng(value);
    if (!whole)
        throw whole.error();
    return whole.value();
}

int16_t toInteger(double value) {
    const VbResult<int16_t> whole = CInt(value);
    if (!whole)
        throw whole.error();
    return whole.value();
}

void MeasurementSettings::restore(const ComPtr<IQvlMSSetpoints>& setpoints,
                                  const ComPtr<_TuneGlobals>& tune) const {
    const std::pair<int32_t, const std::optional<Variant>*> saved[] = {
        {SetpointIndexes::eBinWidth, &binWidth},
        {SetpointIndexes::ePeakPicking, &peakPicking},
        {SetpointIndexes::eGainChannelSelect, &gainChannel}};
    for (const auto& [index, value] : saved) {
        if (!*value)
            continue;
        try {
            putSetpoint(setpoints, tune, index, **value);
        } catch (const VbError&) {
            // the next one is still tried
        }
    }
}

} // namespace kestrune
