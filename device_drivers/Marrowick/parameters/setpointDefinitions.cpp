// The setpoint and readback definitions (see setpointDefinitions.h).
#include "parameters/setpointDefinitions.h"

#include <algorithm>

#include "CTraceScope.h"
#include "instance/CDataInstance.h"

namespace {

constexpr int32_t kDisplayKindInteger = 2;
constexpr int32_t kSegmentCopies = 4;
constexpr const char* kFaultRegName = "FaultReg";

// The method object's texts of one parameter, in the order they are asked.
struct DefinitionTexts {
    Bstr label;
    Bstr units;
    Bstr description;
    Bstr valueFormat;
    Bstr format;
};

// Stores the texts that were read (all of them unless `hr` failed) and the
// numbers of copy `experiment`.
void store(SetpointDefinition& record, const DefinitionTexts& texts, HRESULT hr, int32_t index,
           int32_t experiment, int32_t displayKind) {
    if (SUCCEEDED(hr)) {
        record.label = texts.label;
        record.units = texts.units;
        record.description = texts.description;
        record.valueFormat = texts.valueFormat;
        record.format = texts.format;
    }
    record.displayKind = displayKind;
    record.parameterIndex = index;
    record.experiment = experiment;
}

void report(int32_t id) {
    if (g_pDataInstance)
        g_pDataInstance->ReportInfoById(id);
}

// Runs the calls in order while they succeed; the first failure is the result.
template <class... Calls>
HRESULT inOrder(Calls... calls) {
    HRESULT hr = S_OK;
    ((hr = SUCCEEDED(hr) ? calls() : hr), ...);
    return hr;
}

} // namespace

HRESULT LoadOneSetpointDefs(SetpointDefinition* definitions, int32_t blockWord,
                            IQvlMSSetpoints* setpoints, const Bstr& name, bool paired,
                            int32_t displayKind) {
    CTraceScope scope(9, "CDataInstance::LoadOneSetpointDefs");
    if (!definitions || blockWord < 0 || blockWord >= kBlockWords)
        return E_INVALIDARG;
    int32_t index = -1;
    HRESULT hr = setpoints ? setpoints->SetpointIndex(name, &index) : E_POINTER;
    int32_t copies = 1;
    VARIANT_BOOL timeDependent = VARIANT_FALSE;
    VARIANT_BOOL scanDependent = VARIANT_FALSE;
    hr = inOrder([&] { return hr; },
                 [&] { return setpoints->SetpointIsTimeSegmentDependent(index, &timeDependent); },
                 [&] { return setpoints->SetpointIsScanSegmentDependent(index, &scanDependent); });
    if (timeDependent && scanDependent)
        copies = kSegmentCopies;
    // The copies never leave the block.
    copies = std::min(copies, kBlockWords - blockWord);
    for (int32_t i = 0; i < copies; ++i) {
        DefinitionTexts texts;
        Bstr label;
        if (SUCCEEDED(hr)) {
            hr = inOrder([&] { return setpoints->SetpointLabel(index, &label); },
                         [&] {
                             texts.label = Bstr(std::string(paired ? "(S) " : "") + label.str());
                             scope.TracePrint("bstrQvlMSParamName = %s", texts.label.str().c_str());
                             return setpoints->SetpointUnits(index, &texts.units);
                         },
                         [&] { return setpoints->SetpointDescription(index, &texts.description); },
                         [&] {
                             if (displayKind == kDisplayKindInteger) {
                                 texts.valueFormat = Bstr("%d");
                                 return S_OK;
                             }
                             return setpoints->SetpointPrintFormat(index, &texts.valueFormat);
                         },
                         [&] { return setpoints->SetpointFormat(index, &texts.format); });
        }
        store(definitions[blockWord + i], texts, hr, index, i, displayKind);
    }
    if (FAILED(hr)) {
        scope.TracePrint("No definition of %s for word %d hr=0x%x", name.str().c_str(), blockWord,
                         static_cast<unsigned>(hr));
        report(kSetpointDefinitionFailed);
    }
    return hr;
}

HRESULT LoadOneReadbackDefs(SetpointDefinition* definitions, int32_t blockWord,
                            IQvlMSActuals* actuals, const Bstr& name, bool paired,
                            int32_t displayKind) {
    CTraceScope scope(9, "CDataInstance::LoadOneReadbackDefs");
    if (!definitions || blockWord < 0 || blockWord >= kBlockWords)
        return E_INVALIDARG;
    int32_t index = -1;
    HRESULT hr = actuals ? actuals->ActualIndex(name, &index) : E_POINTER;
    const int32_t copies =
        std::min(name.str() == kFaultRegName ? kFaultRegisters : 1, kBlockWords - blockWord);
    for (int32_t i = 0; i < copies; ++i) {
        DefinitionTexts texts;
        Bstr label;
        if (SUCCEEDED(hr)) {
            hr = inOrder([&] { return actuals->ActualLabel(index, &label); },
                         [&] {
                             texts.label = Bstr(std::string(paired ? "(A) " : "") + label.str());
                             scope.TracePrint("bstrQvlMSParamName = %s", texts.label.str().c_str());
                             return actuals->ActualUnits(index, &texts.units);
                         },
                         [&] { return actuals->ActualDescription(index, &texts.description); },
                         [&] {
                             if (displayKind == kDisplayKindInteger) {
                                 texts.valueFormat = Bstr("%d");
                                 return S_OK;
                             }
                             return actuals->ActualPrintFormat(index, &texts.valueFormat);
                         },
                         [&] { return actuals->ActualFormat(index, &texts.format); });
        }
        store(definitions[blockWord + i], texts, hr, index, i, displayKind);
    }
    if (FAILED(hr)) {
        scope.TracePrint("No definition of %s for word %d hr=0x%x", name.str().c_str(), blockWord,
                         static_cast<unsigned>(hr));
        report(kReadbackDefinitionFailed);
    }
    return hr;
}

std::vector<Bstr> metadataDescription(const CParameterKeelboardTable& table) {
    std::vector<Bstr> labels;
    labels.reserve(kMetadataDescriptionStrings);
    for (const SetpointDefinition& record : table.ReadbackDefs())
        labels.push_back(record.label);
    for (const SetpointDefinition& record : table.SetpointDefs())
        labels.push_back(record.label);
    return labels;
}
