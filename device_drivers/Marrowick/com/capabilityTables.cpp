// The capability tables the driver publishes through its data access: the
// actuals table ACTUALCAP (one row per value the framework's status display
// can show, the first 42 keys of the key table) and the optimisation table
// MSOPTIMCAP (the setpoints a sample may override). Both are computed at
// each request from the method object, on the caller's thread and without
// the process-wide lock; the parameters behind the rows are looked up by
// name at each request.
#include <array>
#include <string_view>

#include "CTraceScope.h"
#include "asciiText.h"
#include "cLocale.h"
#include "com/CMarrowick.h"
#include "com/dataAccessKeys.h"
#include "instance/CDataInstance.h"
#include "parameters/printFormat.h"

namespace {

enum class RowParameter { Actual, Setpoint, None };

struct ActualCapRow {
    RowParameter kind;
    const char* name; // the method object's parameter name
};

// Rows 1 to 32 (the scan segment of a setpoint row is its key's segment).
constexpr std::array<ActualCapRow, 32> kParameterRows = {{
    {RowParameter::Actual, "RoughVac"},         {RowParameter::Actual, "HighVac"},
    {RowParameter::Actual, "GasTemp"},          {RowParameter::Actual, "Vapor"},
    {RowParameter::Actual, "DryingGas"},        {RowParameter::Actual, "NebPres"},
    {RowParameter::Actual, "OctKnee"},          {RowParameter::Actual, "CapCur"},
    {RowParameter::Actual, "ChamCur"},          {RowParameter::Actual, "CoronaVol"},
    {RowParameter::Actual, "DivertValve"},      {RowParameter::Setpoint, "Fragment"},
    {RowParameter::Setpoint, "Fragment"},       {RowParameter::Setpoint, "Fragment"},
    {RowParameter::Setpoint, "Fragment"},       {RowParameter::Setpoint, "Skim1"},
    {RowParameter::Setpoint, "Skim1"},          {RowParameter::Setpoint, "Skim1"},
    {RowParameter::Setpoint, "Skim1"},          {RowParameter::Setpoint, "OctPeak"},
    {RowParameter::Setpoint, "OctPeak"},        {RowParameter::Setpoint, "OctPeak"},
    {RowParameter::Setpoint, "OctPeak"},        {RowParameter::Setpoint, "VCapES"},
    {RowParameter::Setpoint, "VCapES"},         {RowParameter::Setpoint, "VCapES"},
    {RowParameter::Setpoint, "VCapES"},         {RowParameter::Setpoint, "CoronaPositive"},
    {RowParameter::Setpoint, "CoronaPositive"}, {RowParameter::Setpoint, "CoronaPositive"},
    {RowParameter::Setpoint, "CoronaPositive"}, {RowParameter::Actual, "SlicerPosition"},
}};

constexpr int32_t kLcStreamRow = 11;
constexpr int32_t kRunTimeRow = 33;

// Rows 33 to 42: the data instance's states.
struct StateRow {
    const char* displayName;
    const char* dataType;
    const char* enumText;
    const char* enumValues;
};
constexpr std::array<StateRow, 10> kStateRows = {{
    {"Run Time", "1", "", ""},
    {"Run State", "2",
     "Busy, Idle, Prerun, Standby, Offline, Power_Off, Aborted, Waiting, Preparing, Postrun, "
     "Run, Injecting, Power_On, Initializing",
     ""},
    {"Ready State", "4", "False, True", "-1,0"},
    {"Rawdata State", "2", "Not_Acquiring, Acquiring, Pending", ""},
    {"Not Ready Text Long", "0", "", ""},
    {"Not Ready Text Short", "0", "", ""},
    {"Error State", "2", "_, Error", ""},
    {"Control State", "2",
     "Undetermined, Standby, Operating, Venting, Vented, Pumpingdown,  Faulting, Off, Vent, "
     "Pumpdown, Operate, StandingBy, PoweredOff",
     ""},
    {"Ref. Mass Ions Found", "4",
     "Reset_or_Not_Used, No_Ions_Found, Some_Ions_Found, All_Ions_Found", "-1,0,1,2"},
    {"Source Type", "4",
     "Unknown, Unknown, ESI, APCI, APPI, Multimode, nanoESI, Dravelle, Dual_ESI, MALDI, "
     "MALDIPDF, Dual_NanoESI, VRQ_ESI, Unknown, Unknown, GC-APCI, Dual_VRQ_ESI",
     "-3,-1,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14"},
}};

enum class Column {
    NumberOfRows,
    DeviceName,
    DisplayName,
    DisplayLabel,
    DefaultLabelText,
    LabelText,
    DataType,
    DefaultFormat,
    Format,
    DefaultUnit,
    Unit,
    DefaultValue,
    Value,
    DefaultTextColor,
    TextColor,
    DefaultBgColor,
    BgColor,
    Position,
    Level,
    StatusValue,
    Location,
    IconIndex,
    SelectedIconIndex,
    EnumText,
    EnumValues,
    UseFormatString,
};

constexpr std::pair<std::string_view, Column> kColumns[] = {
    {"NUMBEROFROWS", Column::NumberOfRows},
    {"DEVICENAME", Column::DeviceName},
    {"DISPLAYNAME", Column::DisplayName},
    {"DISPLAYLABEL", Column::DisplayLabel},
    {"DEFAULTLABELTEXT", Column::DefaultLabelText},
    {"LABELTEXT", Column::LabelText},
    {"DATATYPE", Column::DataType},
    {"DEFAULTFORMAT", Column::DefaultFormat},
    {"FORMAT", Column::Format},
    {"DEFAULTUNIT", Column::DefaultUnit},
    {"UNIT", Column::Unit},
    {"DEFAULTVALUE", Column::DefaultValue},
    {"VALUE", Column::Value},
    {"DEFAULTTEXTCOLOR", Column::DefaultTextColor},
    {"TEXTCOLOR", Column::TextColor},
    {"DEFAULTBGCOLOR", Column::DefaultBgColor},
    {"BGCOLOR", Column::BgColor},
    {"POSITION", Column::Position},
    {"LEVEL", Column::Level},
    {"STATUSVALUE", Column::StatusValue},
    {"LOCATION", Column::Location},
    {"ICONIDX", Column::IconIndex},
    {"SELICONIDX", Column::SelectedIconIndex},
    {"ENUMTEXT", Column::EnumText},
    {"ENUMVALUES", Column::EnumValues},
    {"USEFORMATSTRING", Column::UseFormatString},
};

const Column* findColumn(std::string_view name) {
    for (const auto& [text, column] : kColumns)
        if (equalsIgnoringAsciiCase(text, name))
            return &column;
    return nullptr;
}

bool instrumentIsQTof() {
    return globalEnumMSInstumentType == 1;
}

std::string displayLabel() {
    return instrumentIsQTof() ? "Q-TOF: " : "TOF: ";
}

} // namespace

HRESULT CMarrowick::GetActualCap(int32_t row, const std::string& name, Variant* value) {
    CTraceScope scope(5, "CMarrowick::GetActualCap");
    const Column* found = findColumn(name);
    if (!found)
        return S_OK;
    const Column column = *found;
    // 2. Headers.
    if (row == -1) {
        if (column == Column::NumberOfRows)
            *value = Variant(static_cast<double>(kActualCapRows));
        else if (column == Column::DeviceName)
            *value = Variant(instrumentIsQTof() ? "Q-TOF" : "TOF");
        else
            return E_FAIL;
        return S_OK;
    }
    // 3.
    const DataKeyEntry* key = actualCapRowKey(row);
    if (!key)
        return E_INVALIDARG;
    const bool stateRow = row >= kRunTimeRow;
    const StateRow* state =
        stateRow ? &kStateRows[static_cast<size_t>(row - kRunTimeRow)] : nullptr;
    const ActualCapRow* parameter =
        stateRow ? nullptr : &kParameterRows[static_cast<size_t>(row - 1)];
    const bool setpoint = parameter && parameter->kind == RowParameter::Setpoint;
    // 4. The parameter's index, looked up by name at each request.
    int32_t index = -1;
    if (parameter) {
        const HRESULT hr = setpoint ? SetpointIndex(Bstr(parameter->name), &index)
                                    : ActualIndex(Bstr(parameter->name), &index);
        if (FAILED(hr))
            return E_FAIL;
    }
    const auto displayName = [&](Bstr* text) -> HRESULT {
        if (state) {
            *text = Bstr(state->displayName);
            return S_OK;
        }
        Bstr label;
        if (FAILED(setpoint ? SetpointLabel(index, &label) : ActualLabel(index, &label)))
            return E_FAIL;
        *text = setpoint ? Bstr(label.str() + cFormat(":%1d", key->segment)) : label;
        return S_OK;
    };
    const auto describe = [&](HRESULT (CMarrowick::*actual)(int32_t, Bstr*),
                              HRESULT (CMarrowick::*setpointMember)(int32_t, Bstr*)) -> HRESULT {
        Bstr text;
        if (FAILED((this->*(setpoint ? setpointMember : actual))(index, &text)))
            return E_FAIL;
        *value = Variant(text);
        return S_OK;
    };
    // The rows whose data type is a text of their own.
    const bool ownDataType = row == kLcStreamRow || row > kRunTimeRow;

    switch (column) {
    case Column::NumberOfRows:
    case Column::DeviceName:
        return S_OK; // headers only
    case Column::DisplayName: {
        Bstr text;
        if (FAILED(displayName(&text)))
            return E_FAIL;
        *value = Variant(text);
        return S_OK;
    }
    case Column::DisplayLabel:
        *value = Variant(displayLabel().c_str());
        return S_OK;
    case Column::DefaultLabelText:
    case Column::LabelText: {
        Bstr text;
        if (FAILED(displayName(&text)))
            return E_FAIL;
        *value = Variant((displayLabel() + text.str()).c_str());
        return S_OK;
    }
    case Column::DataType:
        *value = Variant(state ? state->dataType : row == kLcStreamRow ? "2" : "1");
        return S_OK;
    case Column::DefaultFormat:
    case Column::Format:
        if (state) {
            *value = Variant(row == kRunTimeRow ? "###0.00" : "");
            return S_OK;
        }
        return describe(&CMarrowick::ActualFormat, &CMarrowick::SetpointFormat);
    case Column::DefaultUnit:
    case Column::Unit:
        if (state) {
            *value = Variant(row == kRunTimeRow ? "min" : "");
            return S_OK;
        }
        if (row == kLcStreamRow) {
            *value = Variant("");
            return S_OK;
        }
        return describe(&CMarrowick::ActualUnits, &CMarrowick::SetpointUnits);
    case Column::DefaultValue: {
        if (state) {
            *value = Variant("");
            return S_OK;
        }
        Variant current;
        Bstr format;
        if (FAILED(setpoint ? get_SetpointValue(index, 0, 0, &current)
                            : ActualValue(index, &current)) ||
            FAILED(setpoint ? SetpointPrintFormat(index, &format)
                            : ActualPrintFormat(index, &format)))
            return E_FAIL;
        if (current.vt() == VT_I4)
            *value = Variant(printWithFormat(format.str(), current.lVal()).c_str());
        else if (current.vt() == VT_R8)
            *value = Variant(printWithFormat(format.str(), current.dblVal()).c_str());
        else if (current.vt() == VT_I2)
            *value = Variant("");
        else
            return E_FAIL;
        return S_OK;
    }
    case Column::Value:
        *value = Variant("");
        return S_OK;
    case Column::DefaultTextColor:
    case Column::TextColor:
    case Column::IconIndex:
    case Column::SelectedIconIndex:
        *value = Variant(0.0);
        return S_OK;
    case Column::DefaultBgColor:
    case Column::BgColor:
        *value = Variant(16777215.0);
        return S_OK;
    case Column::Position:
        *value = Variant(-1.0);
        return S_OK;
    case Column::Level:
    case Column::StatusValue:
        *value = Variant(1.0);
        return S_OK;
    case Column::Location:
        *value = Variant(key->location);
        return S_OK;
    case Column::EnumText:
        *value = Variant(state ? state->enumText : row == kLcStreamRow ? "Waste, MS" : "");
        return S_OK;
    case Column::EnumValues:
        *value = Variant(state ? state->enumValues : "");
        return S_OK;
    case Column::UseFormatString:
        *value = Variant(int32_t{ownDataType ? 0 : 1});
        scope.TracePrint("USEFORMATSTRING %d", ownDataType ? 0 : 1);
        return S_OK;
    }
    return S_OK;
}

HRESULT CMarrowick::GetMSOptimCap(int32_t row, const std::string& name, Variant* value) {
    CTraceScope scope(5, "CMarrowick::GetMSOptimCap");
    const bool rowsName = equalsIgnoringAsciiCase(name, "NUMBEROFROWS");
    const bool namesName = equalsIgnoringAsciiCase(name, "SETPOINTNAMES");
    if ((row == -1 && namesName) || (row != -1 && rowsName))
        return E_INVALIDARG;
    if (!rowsName && !namesName)
        return S_OK;
    if (!m_pSetpoints)
        return E_POINTER;
    // Walks the optimisable setpoints, then the optimisable data-dependent
    // ones, until the requested row; S_FALSE: the row is not among them.
    int32_t count = 0;
    const auto walk = [&](auto* itf, auto numberOf, auto isOptimizable, auto labelOf) -> HRESULT {
        int32_t n = 0;
        HRESULT hr = (itf->*numberOf)(&n);
        for (int32_t i = 0; SUCCEEDED(hr) && i < n; ++i) {
            VARIANT_BOOL optimizable = VARIANT_FALSE;
            if (FAILED(hr = (itf->*isOptimizable)(i, &optimizable)) || optimizable == VARIANT_FALSE)
                continue;
            if (++count == row) {
                Bstr label;
                if (SUCCEEDED(hr = (itf->*labelOf)(i, &label)))
                    *value = Variant(label);
                return hr;
            }
        }
        return FAILED(hr) ? hr : S_FALSE;
    };
    HRESULT hr = walk(m_pSetpoints.get(), &IQvlMSSetpoints::NumberOfSetpoints,
                      &IQvlMSSetpoints::SetpointIsOptimizable, &IQvlMSSetpoints::SetpointLabel);
    if (hr != S_FALSE)
        return hr;
    // The data-dependent setpoints count in the header only on a Q-TOF;
    // their rows are searched for every instrument.
    if (m_pDDE && (namesName || instrumentIsQTof())) {
        hr = walk(m_pDDE.get(), &IQvlMSDataDependentExperiments::NumberOfDDESetpoints,
                  &IQvlMSDataDependentExperiments::DDESetpointIsOptimizable,
                  &IQvlMSDataDependentExperiments::DDESetpointLabel);
        if (hr != S_FALSE)
            return hr;
    }
    if (rowsName) {
        *value = Variant(static_cast<double>(count));
        return S_OK;
    }
    return E_INVALIDARG; // beyond the optimisable parameters
}
