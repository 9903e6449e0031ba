// The instrument globals object: identity and capabilities. The model text
// is read from the driver until its first non-empty answer and the type text
// from the system information once; while the R&D override switch is on,
// every hardware answer that has an override element reads that element
// from TunePreferences.xml at each call instead.
#include "classRegistry.h"
#include "clsTOFGlobals.h"
#include "tofGlobalsRules.h"
#include "tofGlobalsSupport.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

constexpr const char* kModelLocation = "configuration.ndr[ComponentModel]";
// The two spray chambers of the Vortaline ESI (InstrumentIonSources).
constexpr double kSprayChamberXESI = 9;
constexpr double kSprayChamberDualVRQ = 11;

} // namespace

std::string clsTOFGlobals::instrumentModelString() {
    TraceObj trace;
    trace.TR_ENTRY(1, "GetInstrumentModelString");
    if (!model_.empty())
        return model_;
    try {
        const ComPtr<IQvlDaskAcqEngine> engine = getInstrumentManagerObject();
        if (!engine) {
            trace.TR_PRINT("p_objIM Is Nothing");
            return {};
        }
        const ComPtr<IBrolDataAccess> driver = getIBrolDataAccessPointer();
        Variant value;
        vbCheck(required(driver).Get(Bstr(kModelLocation), 0, &value));
        // An empty answer (no model yet) stays uncached: the next call asks again.
        model_ = vbValue(CStr(value));
        return model_;
    } catch (const VbError& e) {
        trace.TR_PRINT("Err.Description = " + e.description());
        return {};
    }
}

HRESULT clsTOFGlobals::GetInstrumentModelString(Bstr* model) {
    if (!model)
        return E_POINTER;
    *model = Bstr(instrumentModelString());
    return S_OK;
}

HRESULT clsTOFGlobals::GetInstrumentType(Variant* type) {
    if (!type)
        return E_POINTER;
    TraceObj trace;
    trace.TR_ENTRY(1, "GetInstrumentType");
    type->clear();
    ComPtr<IBrolSystemInfo> info;
    HRESULT hr = createInstance(CLSID_SystemInfo, info);
    Bstr text;
    if (SUCCEEDED(hr))
        hr = info->GetItem(kSystemInfoInstrumentType, &text);
    if (FAILED(hr)) {
        trace.TR_PRINT("Err.Description = " + vbErrorFromCall(hr).description());
        return S_OK;
    }
    *type = Variant(text);
    return S_OK;
}

bool clsTOFGlobals::thisIsAQTOF() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ThisIsAQTOF");
    if (overrideSwitch_)
        return qtofOverride_;
    if (instrumentType_.empty()) {
        Variant type;
        GetInstrumentType(&type);
        instrumentType_ = CStr(type).valueOr("");
    }
    return instrumentType_ == "ZIRI";
}

bool clsTOFGlobals::thisIsATOF() {
    if (overrideSwitch_)
        return tofOverride_;
    if (instrumentType_.empty()) {
        Variant type;
        GetInstrumentType(&type);
        instrumentType_ = CStr(type).valueOr("");
    }
    return instrumentType_ == "TOF";
}

std::string clsTOFGlobals::instrumentTypeString() {
    return thisIsAQTOF() ? "Q-TOF" : "TOF";
}

HRESULT clsTOFGlobals::ThisIsAQTOF(bool* is) {
    return vbAnswer(is, [&] { return thisIsAQTOF(); });
}

HRESULT clsTOFGlobals::ThisIsATOF(bool* is) {
    return vbAnswer(is, [&] { return thisIsATOF(); });
}

HRESULT clsTOFGlobals::InstrumentTypeString(Bstr* text) {
    if (!text)
        return E_POINTER;
    return vbCall([&] { *text = Bstr(instrumentTypeString()); });
}

bool clsTOFGlobals::hardwareTest(const char* overrideElementName,
                                 bool (*modelTest)(const std::string&)) {
    if (overrideSwitch_ && overrideElementName)
        return overrideElement(overrideElementName);
    return modelTest(instrumentModelString());
}

bool clsTOFGlobals::thisIsA160cmFlightTube() {
    return hardwareTest("RnDOverride_ThisInstrHas160cmFlightTube",
                        tofGlobalsRules::modelHas160cmFlightTube);
}

bool clsTOFGlobals::thisIsAnKVRPlatform() {
    return hardwareTest("RnDOverride_ThisInstrIsKVR", tofGlobalsRules::modelIsKVRPlatform);
}

bool clsTOFGlobals::modelHas160cmFlightTube() {
    return tofGlobalsRules::modelHas160cmFlightTube(instrumentModelString());
}

HRESULT clsTOFGlobals::ThisIsATinyTOF(bool* is) {
    return vbAnswer(is, [&] { return hardwareTest(nullptr, tofGlobalsRules::modelIsTinyTOF); });
}

HRESULT clsTOFGlobals::ThisInstrumentHasAnOct2DC(bool* has) {
    return vbAnswer(has, [&] {
        return hardwareTest("RnDOverride_ThisInstrHasOct2DC", tofGlobalsRules::modelHasOct2DC);
    });
}

HRESULT clsTOFGlobals::ThisIsA160cmFlightTube(bool* is) {
    return vbAnswer(is, [&] { return thisIsA160cmFlightTube(); });
}

HRESULT clsTOFGlobals::ThisInstrumentHasAnIBC(bool* has) {
    return vbAnswer(has, [&] {
        if (overrideSwitch_)
            return overrideElement("RnDOverride_ThisInstrHasIBC");
        // Both are asked.
        const bool tube = thisIsA160cmFlightTube();
        const bool qtof = thisIsAQTOF();
        return tube && qtof;
    });
}

HRESULT clsTOFGlobals::ThisInstrumentHasHVSlitsAndMidSlit(bool* has) {
    return vbAnswer(has, [&] {
        return hardwareTest("RnDOverride_ThisInstrHasHighVoltSlits",
                            tofGlobalsRules::modelHasHVSlitsAndMidSlit);
    });
}

HRESULT clsTOFGlobals::ThisIsAnKVRPlatform(bool* is) {
    return vbAnswer(is, [&] { return thisIsAnKVRPlatform(); });
}

HRESULT clsTOFGlobals::ThisIsAnCorvaneInstrument(bool* is) {
    return vbAnswer(is, [&] {
        return hardwareTest("RnDOverride_ThisInstrIsACorvane", tofGlobalsRules::modelIsCorvane);
    });
}

HRESULT clsTOFGlobals::ThisInstrumentHasAnIonFunnel(bool* has) {
    return vbAnswer(has, [&] {
        if (overrideSwitch_)
            return overrideElement("RnDOverride_ThisInstrHasIonFunnel");
        return currentConfigurationSupportsThisMSOption(
            msOptionDecoder(MSOptionsEnum::MSOption_IonFunnel));
    });
}

// --- MS options ---

std::string clsTOFGlobals::msOptionDecoder(int32_t idx) const {
    if (idx < 0 || idx >= static_cast<int32_t>(msOptionDecoder_.size()))
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
    return msOptionDecoder_[static_cast<size_t>(idx)];
}

HRESULT clsTOFGlobals::get_MSOptionDecoder(int32_t idx, Variant* option) {
    if (!option)
        return E_POINTER;
    return vbCall([&] { *option = Variant(Bstr(msOptionDecoder(idx))); });
}

bool clsTOFGlobals::currentConfigurationSupportsThisMSOption(const std::string& option) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CurrentConfigurationSupportsThisMSOption");
    if (IsNumeric(option))
        throw VbError(-1, "Received an MSOption that was a number rather than a string.",
                      "CurrentConfigurationSupportsThisMSOption");
    if (!ICDA_)
        ICDA_ = getIBrolDataAccessPointer();
    ComPtr<IQvlMSGeneral> general;
    required(ICDA_);
    vbCheck(ICDA_.queryInterface(general));
    Variant list;
    vbCheck(general->MSOptionList(&list));
    if (list.isEmpty())
        return false;
    const SafeArray* options = list.parray();
    if (!options || options->dims() != 1)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    int32_t lower = 0;
    int32_t upper = -1;
    options->lowerBound(1, &lower);
    options->upperBound(1, &upper);
    std::vector<std::string> texts;
    std::string line = "MSOptions: ";
    for (int32_t i = lower; i <= upper; ++i) {
        Variant element;
        vbCheck(options->getElement(std::span<const int32_t>(&i, 1), element));
        texts.push_back(vbValue(CStr(element)));
        line += ", " + texts.back();
    }
    trace.TR_PRINT(line);
    // The search starts at index 0: a list that starts above it has no such element.
    if (lower > 0)
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
    for (const std::string& text : texts)
        if (text == option)
            return true;
    return false;
}

HRESULT clsTOFGlobals::CurrentConfigurationSupportsThisMSOption(const Bstr& strMSOption,
                                                                bool* supported) {
    return vbAnswer(supported,
                    [&] { return currentConfigurationSupportsThisMSOption(strMSOption.str()); });
}

HRESULT clsTOFGlobals::GetQuickCalibOnlyXMLFlagName(Bstr* name) {
    if (!name)
        return E_POINTER;
    return vbCall([&] {
        *name = Bstr(currentConfigurationSupportsThisMSOption(
                         msOptionDecoder(MSOptionsEnum::MSOption_IonFunnel))
                         ? "EnableQuickCalibrationOnly_4807"
                         : "EnableQuickCalibrationOnly");
    });
}

// --- Source technology ---

HRESULT clsTOFGlobals::ThisInstrumentModelAllowsVortalineTechnology(bool* allows) {
    return vbAnswer(allows, [&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "ThisInstrumentModelAllowsVortalineTechnology");
        return currentConfigurationSupportsThisMSOption(
            msOptionDecoder(MSOptionsEnum::MSOption_QuorvelVortaline));
    });
}

bool clsTOFGlobals::thereIsAVortalineEnabledESIHungOnThisInstrument() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ThereIsAVortalineEnabledESIHungOnThisInstrument");
    // The actual is read once for each comparison.
    const auto sprayChamber = [&] {
        Variant value;
        vbCheck(required(IActuals_).ActualValue(ActualIndexes::eSprayChamType, &value));
        return vbValue(CDbl(value));
    };
    return sprayChamber() == kSprayChamberXESI || sprayChamber() == kSprayChamberDualVRQ;
}

HRESULT clsTOFGlobals::ShouldEnableVortalineTechnology(bool* enable) {
    return vbAnswer(enable, [&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "ShouldEnableVortalineTechnology");
        try {
            bool allows = false;
            vbCheck(ThisInstrumentModelAllowsVortalineTechnology(&allows));
            const bool hung = thereIsAVortalineEnabledESIHungOnThisInstrument();
            return allows && hung;
        } catch (const VbError& e) {
            trace.TR_PRINT("Error[" + std::to_string(e.number()) + "]: " + e.description());
            throw VbError(e.number(), e.description(), e.source());
        }
    });
}

HRESULT clsTOFGlobals::GetFullSourceTypeStringFromEnum(int32_t lSourceType, Bstr* text) {
    if (!text)
        return E_POINTER;
    *text = Bstr(tofGlobalsRules::fullSourceTypeString(lSourceType));
    return S_OK;
}
