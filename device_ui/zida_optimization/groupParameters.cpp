// The group parameters' names and their member lists by instrument.
#include "groupParameters.h"

#include <algorithm>
#include <cctype>

#include "QvlMSParameterInterfaces.h"
#include "rampErrors.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

const char* const kGroupNames[] = {"TOF Energy Offset",      "Collision Energy Offset",
                                   "DC Quad Offset",         "Slits Offset",
                                   "Octopole Offset",        "Compressor Offset",
                                   "EverythingBeforeCompressor Offset"};

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

using Indexes = std::vector<int32_t>;

} // namespace

TofGlobalsGroupInstrument::TofGlobalsGroupInstrument(ComPtr<_clsTOFGlobals> globals)
    : globals_(std::move(globals)) {}

bool TofGlobalsGroupInstrument::ask(HRESULT (_clsTOFGlobals::*test)(bool*)) {
    if (!globals_)
        throw VbError(91, "Object variable or With block variable not set");
    bool answer = false;
    vbCheck(((*globals_).*test)(&answer));
    return answer;
}

bool TofGlobalsGroupInstrument::ThisIsATinyTOF() {
    return ask(&_clsTOFGlobals::ThisIsATinyTOF);
}
bool TofGlobalsGroupInstrument::ThisIsATOF() {
    return ask(&_clsTOFGlobals::ThisIsATOF);
}
bool TofGlobalsGroupInstrument::ThisIsAQTOF() {
    return ask(&_clsTOFGlobals::ThisIsAQTOF);
}
bool TofGlobalsGroupInstrument::ThisIsA160cmFlightTube() {
    return ask(&_clsTOFGlobals::ThisIsA160cmFlightTube);
}
bool TofGlobalsGroupInstrument::ThisIsAnCorvaneInstrument() {
    return ask(&_clsTOFGlobals::ThisIsAnCorvaneInstrument);
}

std::string TofGlobalsGroupInstrument::GetInstrumentModelString() {
    if (!globals_)
        throw VbError(91, "Object variable or With block variable not set");
    Bstr model;
    vbCheck(globals_->GetInstrumentModelString(&model));
    return model.str();
}

std::string TofGlobalsGroupInstrument::SetpointName(int32_t index) {
    ComPtr<IQvlMSSetpoints> setpoints;
    if (globals_)
        globals_->get_ISetpoints(setpoints.put());
    if (!setpoints)
        throw VbError(91, "Object variable or With block variable not set");
    Bstr name;
    vbCheck(setpoints->SetpointName(index, &name));
    return name.str();
}

bool IsSupportedGroupParam(const std::string& GroupParamName) {
    TraceObj trace;
    trace.TR_ENTRY(9, "IsSupportedGroupParam");
    return std::any_of(std::begin(kGroupNames), std::end(kGroupNames),
                       [&](const char* name) { return GroupParamName == name; });
}

void CreateSetpointInternalNameArrayFromGroupParamName(GroupInstrument& instrument,
                                                       const std::string& GroupParamName,
                                                       std::vector<std::string>& paramNames) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GroupRamp_AddParametersCorrespondingToGroupParamName");
    try {
        const std::string name = upper(GroupParamName);
        const auto isModel4807 = [&] {
            return instrument.GetInstrumentModelString().substr(0, 5) == "R4807";
        };
        // The list is sized first; the names then fill it one by one, so a
        // failing driver call leaves the names filled so far.
        const auto fill = [&](size_t size, const Indexes& members) {
            paramNames.assign(size, "");
            for (size_t i = 0; i < members.size() && i < size; ++i)
                paramNames[i] = instrument.SetpointName(members[i]);
        };
        if (name == upper("TOF Energy Offset")) {
            size_t size = 0;
            const bool tiny = instrument.ThisIsATinyTOF();
            if (tiny) {
                size = 8;
            } else if (instrument.ThisIsATOF()) {
                size = 9;
            } else if (instrument.ThisIsAQTOF()) {
                if (!instrument.ThisIsA160cmFlightTube())
                    size = 16;
                else if (instrument.ThisIsAnCorvaneInstrument())
                    size = 15;
                else if (isModel4807())
                    size = 9;
            }
            if (size == 0)
                throw VbError(RampStatusEnum::InvalidGroupRampParamName,
                              "No TOF Energy Offset members for this instrument",
                              "CreateSetpointInternalNameArrayFromGroupParamName");
            const bool qtof = instrument.ThisIsAQTOF();
            Indexes members;
            if (!instrument.ThisIsA160cmFlightTube()) {
                members = {101, 102, 51, 54, 56, 57, 58, 59};
                if (!tiny)
                    members.push_back(59);
                if (qtof)
                    members.insert(members.end(), {77, 70, 82, 53, 86, 50, 84});
            } else if (instrument.ThisIsAnCorvaneInstrument()) {
                members = {101, 102, 51, 54, 58, 59};
                if (qtof)
                    members.insert(members.end(), {77, 70, 82, 53, 86, 50, 175, 178, 179});
            } else if (isModel4807()) {
                members = {51};
                if (qtof)
                    members.insert(members.end(), {77, 70, 82, 53, 86, 50, 175, 178});
            }
            fill(size, members);
            return;
        }
        if (name == upper("Collision Energy Offset")) {
            if (isModel4807())
                fill(7, {187, 51, 77, 70, 82, 53, 86});
            else
                fill(8, {101, 102, 51, 77, 70, 82, 53, 86});
            return;
        }
        paramNames.assign(2, "");
        if (name == upper("DC Quad Offset")) {
            fill(2, {56, 57});
        } else if (name == upper("Slits Offset")) {
            fill(2, {58, 59});
        } else if (name == upper("Octopole Offset")) {
            fill(2, {51, 59});
        } else if (name == upper("Compressor Offset")) {
            fill(2, {177, 178});
        } else if (name == upper("EverythingBeforeCompressor Offset")) {
            const bool model4807 = isModel4807();
            const bool qtof = instrument.ThisIsAQTOF();
            const Indexes members = model4807 ? (qtof ? Indexes{51, 77, 70, 82, 53, 86, 50}
                                                      : Indexes{51})
                                              : (qtof ? Indexes{101, 102, 51, 77, 70, 82, 53, 86, 50}
                                                      : Indexes{101, 102, 51});
            fill(members.size(), members);
        } else {
            throw VbError(RampStatusEnum::InvalidGroupRampParamName,
                          "Invalid group ramp parameter name",
                          "CreateSetpointInternalNameArrayFromGroupParamName");
        }
    } catch (const VbError& e) {
        trace.TR_PRINT("Error[" + num(e.number()) + "]: " + e.description());
    }
}
