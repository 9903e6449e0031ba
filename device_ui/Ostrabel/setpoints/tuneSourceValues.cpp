// TuneGlobals: source, polarity and detector tune values, from the tune
// setpoints, the installed source's actual, the instrument's identity and
// TuneParams.xml (read without reloading). The tables themselves are in
// tuneValueRules. Also the driver reads that the value groups share.
#include "shell/TuneGlobals.h"

#include "setpoints/tuneValueRules.h"
#include "shell/variantArrays.h"
#include "trace.h"
#include "tuneErrors.h"
#include "vbcompat.h"

namespace {

using namespace SetpointIndexes;

constexpr int32_t kDualVrqSprayChamber = 11;
constexpr const char* kModel4807 = "R4807";

// Runs a member's body; a failure is traced as "Error[n]: text" and raised
// again unchanged.
template <class Body>
auto tracingErrors(const TraceObj& trace, Body&& body) {
    try {
        return body();
    } catch (const VbError& e) {
        trace.TR_PRINT("Error[" + std::to_string(e.number()) + "]: " + e.description());
        throw;
    }
}

template <class T>
T& require(const ComPtr<T>& pointer) {
    if (!pointer)
        throw objectNotSet();
    return *pointer;
}

} // namespace

// ---- driver reads shared by the value groups ----------------------------

Variant TuneGlobals::setpointVariant(int32_t index) {
    Variant value;
    vbCheck(require(globals_->setpoints())
                .get_SetpointValue(index, CurrentTimeSegment_, CurrentScanSegment_, &value));
    return value;
}

double TuneGlobals::setpointDouble(int32_t index) {
    return checked(CDbl(setpointVariant(index)));
}

int32_t TuneGlobals::setpointLong(int32_t index) {
    return checked(CLng(setpointVariant(index)));
}

int16_t TuneGlobals::setpointInteger(int32_t index) {
    return checked(CInt(setpointVariant(index)));
}

Variant TuneGlobals::setpointDefault(int32_t index) {
    Variant value;
    vbCheck(require(globals_->setpoints()).SetpointDefaultValue(index, &value));
    return value;
}

std::string TuneGlobals::fullSourceTypeString(int32_t sourceType) {
    Bstr text;
    vbCheck(globals_->GetFullSourceTypeStringFromEnum(sourceType, &text));
    return text.str();
}

bool TuneGlobals::supportsOption(int32_t option) {
    return globals_->currentConfigurationSupportsThisMSOption(globals_->msOptionDecoder(option));
}

bool TuneGlobals::boolAnswer(HRESULT (_clsTOFGlobals::*member)(bool*)) {
    bool answer = false;
    vbCheck((globals_.get()->*member)(&answer));
    return answer;
}

// ---- polarity ----------------------------------------------------------

std::string TuneGlobals::getPolarityStr() {
    return setpointDouble(eTunePolarity) == 0 ? "Positive" : "Negative";
}

std::string TuneGlobals::getPolarity3LetterAbbreviation() {
    return setpointDouble(eTunePolarity) == 0 ? "pos" : "neg";
}

HRESULT TuneGlobals::GetPolarityStr(Bstr* polarity) {
    if (!polarity)
        return E_POINTER;
    return vbCall([&] { *polarity = Bstr(getPolarityStr()); });
}

HRESULT TuneGlobals::GetPolarityTuneSetpointValue(int32_t* polarity) {
    if (!polarity)
        return E_POINTER;
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "GetPolarityTuneSetpointValue");
        *polarity = tracingErrors(trace, [&] { return setpointLong(eTunePolarity); });
    });
}

HRESULT TuneGlobals::GetPolarity3LetterAbbreviation(Bstr* abbreviation) {
    if (!abbreviation)
        return E_POINTER;
    return vbCall([&] { *abbreviation = Bstr(getPolarity3LetterAbbreviation()); });
}

// ---- ion source --------------------------------------------------------

std::string TuneGlobals::getMassListTypeFromSourceTypeString(const std::string& sourceType) {
    return tunevalues::massListTypeFromSourceTypeString(sourceType);
}

std::string TuneGlobals::GetMassListTypeOfInstalledSource() {
    Variant installed;
    if (!globals_->actuals())
        throw objectNotSet();
    vbCheck(globals_->actuals()->ActualValue(ActualIndexes::eSprayChamType, &installed));
    return getMassListTypeFromSourceTypeString(fullSourceTypeString(checked(CLng(installed))));
}

std::string TuneGlobals::getSourceTypeStr() {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetSourceTypeStr");
    return tracingErrors(
        trace, [&] { return tunevalues::sourceTypeText(setpointDouble(eTuneSprayChamType)); });
}

int32_t TuneGlobals::getSourceSpecificVaporizerSetpointIndex() {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetSourceSpecificVaporizerSetpointIndex");
    return tracingErrors(trace, [&] {
        const std::string type = getMassListTypeFromSourceTypeString(
            fullSourceTypeString(setpointLong(eTuneSprayChamType)));
        const tunevalues::SetpointChoice choice = tunevalues::vaporizerSetpointFor(type);
        trace.TR_PRINT(choice.trace);
        return choice.index;
    });
}

int32_t TuneGlobals::getSourceSpecificVCapSetpointIndex() {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetSourceSpecificVCapSetpointIndex");
    return tracingErrors(trace, [&] {
        const tunevalues::SetpointChoice choice =
            tunevalues::vCapSetpointFor(setpointLong(eTuneSprayChamType));
        trace.TR_PRINT(choice.trace);
        return choice.index;
    });
}

HRESULT TuneGlobals::GetMassListTypeFromSourceTypeString(const Bstr& sourceType,
                                                         Bstr* massListType) {
    if (!massListType)
        return E_POINTER;
    return vbCall(
        [&] { *massListType = Bstr(getMassListTypeFromSourceTypeString(sourceType.str())); });
}

HRESULT TuneGlobals::GetSourceTypeStr(Bstr* sourceType) {
    if (!sourceType)
        return E_POINTER;
    return vbCall([&] { *sourceType = Bstr(getSourceTypeStr()); });
}

HRESULT TuneGlobals::GetSourceSpecificVaporizerSetpointIndex(int32_t* index) {
    if (!index)
        return E_POINTER;
    return vbCall([&] { *index = getSourceSpecificVaporizerSetpointIndex(); });
}

HRESULT TuneGlobals::GetSourceSpecificVCapSetpointIndex(int32_t* index) {
    if (!index)
        return E_POINTER;
    return vbCall([&] { *index = getSourceSpecificVCapSetpointIndex(); });
}

// ---- detector and transients -------------------------------------------

int32_t TuneGlobals::getNumTransTuneSPForCurrentSamplingRate() {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetNumTransTuneSPForCurrentSamplingRate");
    const tunevalues::SetpointChoice choice =
        tunevalues::numTransTuneSetpointFor(setpointInteger(eBinWidth));
    if (!choice.trace.empty())
        trace.TR_PRINT(choice.trace);
    return choice.index;
}

double TuneGlobals::getNumTransScalingFactor() {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetNumTransScalingFactor");
    return tracingErrors(
        trace, [&] { return setpointDouble(getNumTransTuneSPForCurrentSamplingRate()) / 10'000; });
}

HRESULT TuneGlobals::GetNumTransTuneSPForCurrentSamplingRate(int32_t* index) {
    if (!index)
        return E_POINTER;
    return vbCall([&] { *index = getNumTransTuneSPForCurrentSamplingRate(); });
}

HRESULT TuneGlobals::GetNumTransScalingFactor(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] { *value = getNumTransScalingFactor(); });
}

HRESULT TuneGlobals::QuadType(int32_t* quadType) {
    if (!quadType)
        return E_POINTER;
    return vbCall([&] {
        // The file is read again for the second comparison.
        const auto quadMaxMass = [&] {
            return params_->getTuneParamByXMLPath("/ZIDATuneParams/Misc", "QuadMaxMass", false);
        };
        if (quadMaxMass() == 4000)
            *quadType = enumQuadType::MaxMass4k;
        else
            *quadType = quadMaxMass() == 8000 ? enumQuadType::MaxMass8k : 0;
    });
}

HRESULT TuneGlobals::EnableAbundanceReductionTechnology(bool* enable) {
    if (!enable)
        return E_POINTER;
    return vbCall([&] { *enable = boolAnswer(&_clsTOFGlobals::ShouldEnableVortalineTechnology); });
}

HRESULT TuneGlobals::GetPulseHeightTarget(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "GetPulseHeightTarget");
        *value = tracingErrors(trace, [&] {
            const bool positive = getPolarity3LetterAbbreviation() == "pos";
            const bool tube = globals_->thisIsA160cmFlightTube();
            const bool option4GHz = !tube && supportsOption(MSOptionsEnum::MSOption_4GHz);
            const bool qtof = !tube && !option4GHz && globals_->thisIsAQTOF();
            return params_->getAutotuneLimitValue(
                "gainParams", tunevalues::pulseHeightTargetKey(tube, option4GHz, qtof, positive));
        });
    });
}

HRESULT TuneGlobals::GetBaselineCutoff(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "GetBaselineCutoff");
        *value = tracingErrors(trace, [&] {
            const bool tube = globals_->thisIsA160cmFlightTube();
            const bool option4GHz = !tube && supportsOption(MSOptionsEnum::MSOption_4GHz);
            return params_->getAutotuneLimitValue("gainParams",
                                                  tunevalues::baselineCutoffKey(tube, option4GHz));
        });
    });
}

// ---- initial autotune values and default source values -----------------

double TuneGlobals::getAutotuneSetpointInitValue(const std::string& strParamInternalName) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetAutotuneSetpointInitValue");
    const std::string polarity = setpointDouble(eTunePolarity) == 0 ? "pos" : "neg";
    const std::string source = GetMassListTypeOfInstalledSource();
    const std::string path = "/ZIDATuneParams/Mode/Tune[@polarity=\"" + polarity +
                             "\" and @source=\"" + source +
                             "\"]/InitialAutotuneStartingSetpointValues";
    trace.TR_PRINT("Querying XML for \"" + path);
    return params_->getTuneParamByXMLPath(
        path, "Param[@internalName=\"" + strParamInternalName + "\"]", false);
}

HRESULT TuneGlobals::GetAutotuneSetpointInitValue(const Bstr& strParamInternalName, double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] { *value = getAutotuneSetpointInitValue(strParamInternalName.str()); });
}

HRESULT TuneGlobals::GetInitSP(const Bstr&, const Bstr&,
                               const Bstr& InternalNameOfParameterToRetrieve, double* value) {
    if (!value)
        return E_POINTER;
    return vbCall(
        [&] { *value = getAutotuneSetpointInitValue(InternalNameOfParameterToRetrieve.str()); });
}

HRESULT TuneGlobals::GetDefaultFragmentorValue(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "GetDefaultFragmentorValue");
        const double sign = setpointDouble(eTunePolarity) == 0 ? 1.0 : -1.0;
        if (boolAnswer(&_clsTOFGlobals::ThisInstrumentHasAnIonFunnel) ||
            boolAnswer(&_clsTOFGlobals::ShouldEnableVortalineTechnology)) {
            *value = checked(CDbl(setpointDefault(eTuneFragmentor))) * sign;
        } else if (globals_->thisIsA160cmFlightTube() && sign > 0) {
            *value = getAutotuneSetpointInitValue("FragmentTune") - 20;
        } else {
            *value = getAutotuneSetpointInitValue("FragmentTune");
        }
    });
}

HRESULT TuneGlobals::GetDefaultGasTempValue(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "GetDefaultGasTempValue");
        if (supportsOption(MSOptionsEnum::MSOption_IonFunnel))
            *value = params_->getAutotuneLimitValue(
                "Limits", setpointDouble(eTuneSprayChamType) == kDualVrqSprayChamber
                              ? "DualVRQ_DefaultDryingGasTemp_4807_DualVRQ"
                              : "DualVRQ_DefaultDryingGasTemp_4807_DualESI");
        else
            *value = getAutotuneSetpointInitValue("GasTemp");
    });
}

// The sheath-gas defaults: the setpoint's own default unless the tune is for
// the dual VRQ source, whose limit depends on the model.
double TuneGlobals::sheathGasDefault(const char* member, int32_t setpoint, const char* key4807,
                                     const char* key) {
    TraceObj trace;
    trace.TR_ENTRY(9, member);
    if (setpointDouble(eTuneSprayChamType) != kDualVrqSprayChamber)
        return checked(CDbl(setpointDefault(setpoint)));
    const bool model4807 = globals_->instrumentModelString().rfind(kModel4807, 0) == 0;
    return params_->getAutotuneLimitValue("Limits", model4807 ? key4807 : key);
}

HRESULT TuneGlobals::GetDefaultSheathGasTempValue(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        *value =
            sheathGasDefault("GetDefaultSheathGasTempValue", eTuneSheathGasTemp,
                             "DualVRQ_DefaultSheathGasTemp_4807", "DualVRQ_DefaultSheathGasTemp");
    });
}

HRESULT TuneGlobals::GetDefaultSheathGasPressureValue(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        *value = sheathGasDefault("GetDefaultSheathGasPressureValue", eTuneSheathGasFlow,
                                  "DualVRQ_DefaultSheathGasPressure_4807",
                                  "DualVRQ_DefaultSheathGasPressure");
    });
}

HRESULT TuneGlobals::GetDefaultDryingGasValue(double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "GetDefaultDryingGasValue");
        if (supportsOption(MSOptionsEnum::MSOption_IonFunnel))
            *value = params_->getAutotuneLimitValue("Limits", "DualVRQ_DefaultDryingGasPressure");
        else
            *value = getAutotuneSetpointInitValue("DryingGas");
    });
}
