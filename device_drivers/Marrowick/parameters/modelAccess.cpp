// Setpoint, actual value and instrument model access (see modelAccess.h and
// the block of CDataInstance.h it implements). The last control block is
// read under g_csGlobal, since the worker replaces its words; everything
// else calls only the method object and the configuration file.
#include "parameters/modelAccess.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "CTraceScope.h"
#include "asciiText.h"
#include "cLocale.h"
#include "configuration/Config_File.h"
#include "configuration/driverStrings.h"
#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "safeArray.h"

namespace {

constexpr int32_t kMSOptionsConfiguredChars = 128; // 127 characters and the terminator
constexpr int32_t kModelErrorPriority = 900;
constexpr int32_t kUnsupportedMessage = 20492;
constexpr int32_t kQTofTimeSegmentMessage = 20491;
constexpr int32_t kTooOldFirmwareText = 8589;
constexpr double kTofVacuumScale = 0.76; // TOF gauges read in another unit
constexpr double kCoronaScale = 1000.0;  // kV to V

constexpr MSOptionRow kMSOptions[] = {
    {4416, "MSOptions_Unsupported", nullptr, -1, -1, 20492, true},
    {4417, "MSOptions_TOF_KB3_1GHz", "R4701A", 0, -1, 20493, true},
    {4418, "MSOptions_TOF_KB4_1GHz", "R4701A", 0, -1, 20493, true},
    {4419, "MSOptions_TOF_KB4_1GHz_PolarityAsTimeSegment", "R4701A", 0, -1, 20493, true},
    {4420, "MSOptions_TOF_KB4_1GHz_PolarityAsScanSegment", "R4701A", 0, -1, 20493, true},
    {4422, "MSOptions_TOF_KB4_4GHz", "R4702A", 0, -1, 20490, false},
    {4423, "MSOptions_TOF_KB4_4GHz_PolarityAsTimeSegment", "R4702A", 0, -1, 20490, false},
    {4424, "MSOptions_TOF_KB4_4GHz_PolarityAsScanSegment", "R4702A", 0, -1, 20490, false},
    {4435, "MSOptions_ZIDA_KB4_1GHz_PolarityAsTimeSegment", "R4801A", 1, -1, 20493, true},
    {4439, "MSOptions_ZIDA_KB4_4GHz_PolarityAsTimeSegment", "R4802A", 1, -1, 20491, false},
    {4442, "MSOptions_ZIDA_4803B", "R4803B", 1, -1, 20491, false},
    {4443, "MSOptions_ZIDA_4803A", "R4803A", 1, -1, 20491, false},
    {4444, "MSOptions_ZIDA_4802B", "R4802B", 1, -1, 20491, false},
    {4445, "MSOptions_ZIDA_4805A", "R4805A", 1, 1, 20491, false},
    {4446, "MSOptions_ZIDA_4804A", "R4804A", 1, 1, 20491, false},
    {4448, "MSOptions_TOF_4704A", "R4704A", 2, 0, 20490, false},
    {4449, "MSOptions_TOF_4703A", "R4703A", 2, 0, 20490, false},
    {4450, "MSOptions_TOF_4706A", "R4706A", 2, 1, 20490, false},
    {4451, "MSOptions_TOF_4705A", "R4705A", 2, 1, 20490, false},
    {4452, "MSOptions_ZIDA_4805B", "R4805B", 1, 1, 20491, false},
    {4456, "MSOptions_ZIDA_4807A", "R4807A", 1, 1, 20491, false},
    {4466, "MSOptions_ZIDA_4808A", "R4808A", 1, 1, 20491, false},
};

// Models of the second TOF family, whichever the framework calls them.
constexpr const char* kSecondFamilyTofModels[] = {"R4705A", "R4706A", "R4704A", "R4703A"};

// The two array setpoints that keep a scalar per transient-length setting.
struct ParmsArrayPair {
    const char* array;
    const char* scalar;
    bool extendedModelsOnly;
};
constexpr ParmsArrayPair kParmsArrayPairs[] = {
    {"AcqHoldOffDelayTimeArray", "AcqHoldOffDelayTime", true},
    {"MassDACArray", "MassDAC", false},
};

int32_t setpointIndexOf(const char* name) {
    return WellKnownParameterIndexes::setpoint(name);
}

bool isFloatWord(int32_t word) {
    return word < e_max_float_props || (word >= e_ion_polarity && word < e_max_cntl_props);
}

// An array of doubles with at least one element, or nothing.
const SafeArray* doubleArray(const Variant& value) {
    const SafeArray* array = value.vt() == (VT_ARRAY | VT_R8) ? value.parray() : nullptr;
    return array && array->dims() == 1 ? array : nullptr;
}

bool isEmptyValue(const Variant& value) {
    if (value.isEmpty())
        return true;
    const SafeArray* array = (value.vt() & VT_ARRAY) ? value.parray() : nullptr;
    return array && array->elementCount() == 0;
}

// Element k of a one-dimensional array counted from its lower bound.
bool arrayElement(const SafeArray& array, int32_t k, double* value) {
    int32_t lower = 0;
    if (k < 0 || static_cast<size_t>(k) >= array.elementCount() ||
        FAILED(array.lowerBound(1, &lower)))
        return false;
    Variant element;
    const int32_t index[] = {lower + k};
    if (FAILED(array.getElement(index, element)))
        return false;
    const std::optional<double> number = methodValueNumber(element);
    if (!number)
        return false;
    *value = *number;
    return true;
}

} // namespace

// --------------------------------------------------------------- MS options

const MSOptionRow* findMSOption(int32_t id) {
    for (const MSOptionRow& row : kMSOptions)
        if (row.id == id)
            return &row;
    return nullptr;
}

const char* msOptionName(int32_t id) {
    const MSOptionRow* row = findMSOption(id);
    return row ? row->name : nullptr;
}

bool GetConfiguredMSOption(int32_t* id) {
    char text[kMSOptionsConfiguredChars];
    if (!id || !g_ConfigFile.GetValue(g_bstrMSOptionsKey.c_str(), text, sizeof text))
        return false;
    for (int32_t candidate = kMSOptionsFirstId; candidate <= kMSOptionsLastId; ++candidate) {
        const char* name = msOptionName(candidate);
        if (name && std::string_view(name) == text) {
            *id = candidate;
            return true;
        }
    }
    return false;
}

std::string FormatSerialNumber(uint32_t packedCharacters, int32_t number) {
    const auto character = [&](int i) { return static_cast<char>(packedCharacters >> (8 * i)); };
    if (character(0) == 0)
        return cFormat("US%08d", number);
    const uint32_t n = static_cast<uint32_t>(number);
    return cFormat("%c%c%04d%c%c%02d", character(0), character(1), static_cast<int>(n >> 16),
                   character(2), character(3), static_cast<int>(n & 0xFFFF));
}

// ------------------------------------------------------------ value accessors

std::optional<double> methodValueNumber(const Variant& value) {
    switch (value.vt()) {
    case VT_I2:
        return value.iVal();
    case VT_I4:
        return value.lVal();
    case VT_R4:
        return value.fltVal();
    case VT_R8:
        return value.dblVal();
    case VT_BOOL:
        return value.boolVal() == VARIANT_TRUE ? 1.0 : 0.0;
    default:
        return std::nullopt;
    }
}

void MethodValueAccessors::Attach(IQvlMSSetpoints* setpoints, IQvlMSCalibrations* calibrations) {
    setpoints_ = setpoints;
    calibrations_ = calibrations;
}

bool MethodValueAccessors::GetSetpointArrayElement(int32_t index, int32_t element,
                                                   double* value) const {
    Variant read;
    if (!setpoints_ || !value || FAILED(setpoints_->get_SetpointValue(index, 0, 0, &read)))
        return false;
    const SafeArray* array = doubleArray(read);
    return array && arrayElement(*array, element, value);
}

bool MethodValueAccessors::GetSetpointDouble(int32_t index, double* value) const {
    Variant read;
    if (!setpoints_ || !value || FAILED(setpoints_->get_SetpointValue(index, 0, 0, &read)))
        return false;
    const std::optional<double> number = methodValueNumber(read);
    if (number)
        *value = *number;
    return number.has_value();
}

bool MethodValueAccessors::GetSetpointLong(int32_t index, int32_t* value) const {
    double number = 0.0;
    if (!value || !GetSetpointDouble(index, &number))
        return false;
    *value = checkedDoubleToInt(number);
    return true;
}

bool MethodValueAccessors::GetCalibrationDouble(int32_t index, double* value) const {
    Variant read;
    if (!calibrations_ || !value || FAILED(calibrations_->CalibrationDefaultValue(index, &read)))
        return false;
    const std::optional<double> number = methodValueNumber(read);
    if (number)
        *value = *number;
    return number.has_value();
}

bool MethodValueAccessors::CalibrationIndex(const Bstr& name, int32_t* index) const {
    return calibrations_ && SUCCEEDED(calibrations_->CalibrationIndex(name, index));
}

bool MethodValueAccessors::GetCalibrationDoubleByName(const Bstr& name, double* value) const {
    int32_t index = 0;
    return CalibrationIndex(name, &index) && GetCalibrationDouble(index, value);
}

bool MethodValueAccessors::GetPolarityCalibrationDouble(int32_t index, double* value) const {
    Variant read;
    if (!calibrations_ || !value ||
        FAILED(calibrations_->GetCalibrationValue(index, polarity_, &read)))
        return false;
    const std::optional<double> number = methodValueNumber(read);
    if (number)
        *value = *number;
    return number.has_value();
}

bool MethodValueAccessors::PutPolarityCalibrationDouble(int32_t index, double value) const {
    return calibrations_ &&
           SUCCEEDED(calibrations_->PutCalibrationValue(index, polarity_, Variant(value)));
}

bool MethodValueAccessors::GetPolarityCalibrationDoubleByName(const Bstr& name,
                                                              double* value) const {
    int32_t index = 0;
    return CalibrationIndex(name, &index) && GetPolarityCalibrationDouble(index, value);
}

bool MethodValueAccessors::PutPolarityCalibrationDoubleByName(const Bstr& name,
                                                              double value) const {
    int32_t index = 0;
    return CalibrationIndex(name, &index) && PutPolarityCalibrationDouble(index, value);
}

bool MethodValueAccessors::PutPolarityCalibrationLong(int32_t index, int32_t value) const {
    return calibrations_ &&
           SUCCEEDED(calibrations_->PutCalibrationValue(index, polarity_, Variant(value)));
}

bool MethodValueAccessors::GetPolarityCalibrationArrayByName(const Bstr& name,
                                                             std::vector<double>* values) const {
    int32_t index = 0;
    Variant read;
    if (!values || !CalibrationIndex(name, &index) ||
        FAILED(calibrations_->GetCalibrationValue(index, polarity_, &read)))
        return false;
    const SafeArray* array = read.vt() == (VT_ARRAY | VT_R8) ? read.parray() : nullptr;
    if (!array)
        return false;
    const std::span<const double> data = array->data<double>();
    values->assign(data.begin(), data.end());
    return true;
}

// ------------------------------------------------------- data instance: actuals

HRESULT CDataInstance::ActualValueFromKeelboard(int32_t actualIndex, Variant* value) {
    if (!value)
        return E_POINTER;
    value->clear();
    if (!m_pIQvlMSActuals)
        return E_UNEXPECTED;
    int32_t count = 0;
    const HRESULT hr = m_pIQvlMSActuals->NumberOfActuals(&count);
    if (FAILED(hr))
        return hr;
    if (actualIndex < 0 || actualIndex >= count)
        return S_OK;
    int32_t word = -1;
    double number = 0.0;
    {
        CriticalSectionLock lock(g_csGlobal);
        if (m_LastControlBlock.size() < static_cast<size_t>(kBlockPairWords) ||
            !m_pParameterTable ||
            FAILED(m_pParameterTable->FromParameterIndexToKeelboardIndex(actualIndex,
                                                                         NonscanActuals, &word))) {
            *value = Variant(0.0);
            return S_OK;
        }
        const uint32_t readback = m_LastControlBlock[static_cast<size_t>(kReadbackOffset + word)];
        number = isFloatWord(word) ? static_cast<double>(std::bit_cast<float>(readback))
                                   : static_cast<double>(readback);
    }
    if (actualIndex == WellKnownParameterIndexes::actual("SprayChamType")) {
        // The source the instance holds replaces the readback.
        number = GetActualSprayChamber();
    } else if (globalEnumMSInstumentType == 0 && (word == e_roughVac || word == e_highVac)) {
        number *= kTofVacuumScale;
    } else if (word == e_coronaVol) {
        number *= kCoronaScale;
    }
    *value = Variant(number);
    return S_OK;
}

// ---------------------------------------------------- data instance: method values

HRESULT CDataInstance::ModifyMethod(int32_t index, const Variant& value, int32_t ts, int32_t ss) {
    CTraceScope scope(5, "CDataInstance::ModifyMethod");
    if (!m_pIQvlMSSetpoints)
        return E_UNEXPECTED;
    int32_t timeSegments = 0;
    HRESULT hr = m_pIQvlMSSetpoints->NumberOfTimeSegments(&timeSegments);
    if (FAILED(hr))
        return hr;
    const int32_t firstTs = ts >= 0 ? ts : 0;
    const int32_t endTs = ts >= 0 ? ts + 1 : timeSegments;
    for (int32_t i = firstTs; i < endTs; ++i) {
        VARIANT_BOOL scanDependent = VARIANT_FALSE;
        m_pIQvlMSSetpoints->SetpointIsScanSegmentDependent(index, &scanDependent);
        int32_t scanSegments = 0;
        const HRESULT count = m_pIQvlMSSetpoints->NumberOfScanSegments(i, &scanSegments);
        if (FAILED(count)) {
            hr = count;
            continue;
        }
        if (scanDependent != VARIANT_TRUE) {
            hr = m_pIQvlMSSetpoints->put_SetpointValue(index, i, 0, value);
            continue;
        }
        const int32_t firstSs = ss >= 0 ? ss : 0;
        const int32_t endSs = ss >= 0 ? ss + 1 : scanSegments;
        for (int32_t j = firstSs; j < endSs; ++j)
            hr = m_pIQvlMSSetpoints->put_SetpointValue(index, i, j, value);
    }
    return hr;
}

HRESULT CDataInstance::WriteParmsArray(int32_t scalarIndex) {
    CTraceScope scope(5, "CDataInstance::WriteParmsArray");
    if (!m_pIQvlMSSetpoints)
        return S_OK;
    if (scalarIndex == setpointIndexOf("AcqHoldOffDelayTime") && globalNewGenerationFlag != 1)
        return S_OK;
    int32_t k = 0;
    double v = 0.0;
    if (!m_Accessors.GetSetpointLong(setpointIndexOf("enumLenOfTrans"), &k) ||
        !m_Accessors.GetSetpointDouble(scalarIndex, &v))
        return S_OK;
    for (const ParmsArrayPair& pair : kParmsArrayPairs) {
        if (setpointIndexOf(pair.scalar) != scalarIndex)
            continue;
        const int32_t arrayIndex = setpointIndexOf(pair.array);
        Variant array;
        if (FAILED(m_pIQvlMSSetpoints->get_SetpointValueForViewContext(
                arrayIndex, 0, 0, static_cast<int16_t>(m_nViewContext.load()), &array)))
            return S_OK;
        if (isEmptyValue(array) &&
            FAILED(m_pIQvlMSSetpoints->SetpointDefaultValue(arrayIndex, &array)))
            return S_OK;
        SafeArray* elements = (array.vt() & VT_ARRAY) ? array.parray() : nullptr;
        int32_t lower = 0;
        if (!elements || elements->dims() != 1 || FAILED(elements->lowerBound(1, &lower)))
            return S_OK;
        // The copy is changed only inside its bounds.
        if (k < 0 || static_cast<size_t>(k) >= elements->elementCount()) {
            scope.TracePrint("Param %ld for %d outside the %zu elements of its array",
                             static_cast<long>(scalarIndex), k, elements->elementCount());
            return S_OK;
        }
        const int32_t at[] = {lower + k};
        if (FAILED(elements->putElement(at, Variant(v))))
            return S_OK;
        m_pIQvlMSSetpoints->put_SetpointValue(arrayIndex, 0, 0, array);
        scope.TracePrint("Param %ld for %d => %lf", static_cast<long>(scalarIndex), k, v);
        break;
    }
    return S_OK;
}

HRESULT CDataInstance::ReadParmsArray(int32_t lenOfTrans) {
    CTraceScope scope(5, "CDataInstance::ReadParmsArray");
    if (!m_pIQvlMSSetpoints)
        return S_OK;
    for (const ParmsArrayPair& pair : kParmsArrayPairs) {
        if (pair.extendedModelsOnly && globalNewGenerationFlag != 1)
            continue;
        const int32_t arrayIndex = setpointIndexOf(pair.array);
        const int32_t scalarIndex = setpointIndexOf(pair.scalar);
        Variant array;
        if (FAILED(m_pIQvlMSSetpoints->get_SetpointValueForViewContext(
                arrayIndex, 0, 0, static_cast<int16_t>(m_nViewContext.load()), &array)))
            continue;
        if (isEmptyValue(array)) {
            WriteParmsArray(scalarIndex);
            continue;
        }
        const SafeArray* elements = (array.vt() & VT_ARRAY) ? array.parray() : nullptr;
        double element = 0.0;
        if (!elements || elements->dims() != 1 || !arrayElement(*elements, lenOfTrans, &element))
            continue;
        int32_t type = 0;
        m_pIQvlMSSetpoints->SetpointType(scalarIndex, &type);
        Variant scalar;
        if (type == kMSTypeLong)
            scalar = Variant(checkedDoubleToInt(element));
        else if (type == kMSTypeDouble)
            scalar = Variant(element);
        else
            continue;
        scope.TracePrint("Param %ld => %lf", static_cast<long>(scalarIndex), element);
        m_pIQvlMSSetpoints->put_SetpointValue(scalarIndex, 0, 0, scalar);
        scope.TracePrint("Param Updated");
    }
    return S_OK;
}

// ----------------------------------------------------- data instance: MS options

Bstr CDataInstance::ModelName() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_bstrModelName;
}

bool CDataInstance::WaitForMSOptions(DWORD timeoutMs) {
    return m_hMSOptionsReceived && m_hMSOptionsReceived->wait(timeoutMs) == WAIT_OBJECT_0;
}

void CDataInstance::ShowMessageInLog(const char* caption, int32_t textId,
                                     std::initializer_list<std::string_view> args) {
    // In place of a modal box: the worker and the host's threads never wait
    // for an operator.
    const std::string text =
        m_pMessageModule ? substituteMessage(m_pMessageModule->text(textId).value_or(""), args)
                         : std::string();
    Log_File::Print("%s: %s", caption, text.c_str());
}

void CDataInstance::RebuildParameterTable() {
    CTraceScope scope(5, "CDataInstance::RebuildParameterTable");
    try {
        m_pParameterTable = std::make_unique<CParameterKeelboardTable>(m_pIQvlMSGeneral.get());
    } catch (const std::bad_alloc&) {
        ReportInfoById(8223);
        return;
    }
    scope.TracePrint("parameter table rebuilt for %s (extended Q-TOF rows %d)",
                     globalModelName().c_str(), m_pParameterTable->ExtendedQTofNames() ? 1 : 0);
    // Where a block the old table filled went out (acknowledged, or on its
    // way), the instrument holds it: the segment's whole block goes out
    // again. One still queued is filled from the new table when it goes.
    bool sentWithTheOldTable;
    {
        CriticalSectionLock lock(g_csGlobal);
        sentWithTheOldTable =
            m_ParameterOut.m_nSequence != kFirstParameterSequence || m_ParameterOut.m_bIsBusy;
    }
    if (LinkUp() && sentWithTheOldTable)
        UpdateAtomTimeSegmentToKeelboard(m_nCurrentTimeSegment);
}

HRESULT CDataInstance::UpdateMSFlavors(int32_t value, int32_t addBase) {
    CTraceScope scope(5, "CDataInstance::UpdateMSFlavors");
    HRESULT result = S_OK;
    // 64 bits: a firmware value near the int32 limit names no option, it
    // does not overflow.
    const int64_t reported = addBase == 1 ? int64_t{kMSOptionsFirstId} + value : value;
    const int32_t r = static_cast<int32_t>(std::clamp<int64_t>(
        reported, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));

    int32_t configured = 0;
    const int32_t overrideOption = g_ConfigFile.GetValue("MSOptionsOverride", 0);
    if (GetConfiguredMSOption(&configured) && overrideOption != 0) {
        m_nMSOptionId = configured;
    } else if (r != m_nMSOptionId) {
        m_nMSOptionId = r;
        if (const char* name = msOptionName(r)) {
            g_ConfigFile.SetValue(g_bstrMSOptionsKey.c_str(), name);
            if (m_pIQvlMSGeneral)
                result = m_pIQvlMSGeneral->ApplyMSOption();
        }
    }

    m_nModelError = 0;
    const int32_t id = m_nMSOptionId;
    int32_t modelClass = -1;
    int32_t message = kUnsupportedMessage;
    bool modelError = true;
    if (const MSOptionRow* row = findMSOption(id)) {
        if (row->model)
            setGlobalModelName(Bstr(row->model));
        if (row->newGeneration >= 0)
            globalNewGenerationFlag = row->newGeneration;
        modelClass = row->modelClass;
        message = row->messageId;
        modelError = row->modelError;
    } else {
        scope.TracePrint("msoptions not supported = %d\n", id);
    }
    const Bstr model = globalModelName();
    scope.TracePrint("tempMSInstumentType = %d, globalModelName=%s\n", modelClass, model.c_str());
    // The messages name the instrument: its model, or its type while no
    // model is known.
    const std::string instrument = model.str().empty() ? m_strInstrumentType : model.str();

    if (modelError) {
        ReportErrorById(message, {instrument});
        AddErrorString(message, kModelErrorPriority, 1, Bstr());
        m_nModelError = 1;
        if (id == kMSOptionsFirstId)
            ShowMessageInLog("Error", kTooOldFirmwareText, {instrument});
    } else {
        const bool forced = globalEnumMSInstumentType == -1 && m_nFrameworkInstrumentClass == -1;
        if (forced)
            message = kUnsupportedMessage;
        int32_t expected = globalEnumMSInstumentType;
        if (m_nFrameworkInstrumentClass != -1) {
            if (m_nFrameworkInstrumentClass == 0) {
                for (const char* tof : kSecondFamilyTofModels)
                    if (equalsIgnoringAsciiCase(model.str(), tof))
                        m_nFrameworkInstrumentClass = 2;
                message = kQTofTimeSegmentMessage;
            }
            expected = m_nFrameworkInstrumentClass;
        }
        if (modelClass != expected || forced) {
            ReportErrorById(message, {instrument});
            AddErrorString(message, kModelErrorPriority, 1, Bstr());
            m_nModelError = 1;
            if (m_nFrameworkInstrumentClass != -1)
                ShowMessageInLog("Device Error", message, {instrument});
        }
        globalEnumMSInstumentType = modelClass;
        scope.TracePrint("globalEnumMSInstumentType = %d\n", modelClass);
    }

    bool modelChanged = false;
    {
        CriticalSectionLock lock(g_csGlobal);
        if (!(m_bstrModelName == model)) {
            m_bstrModelName = model;
            modelChanged = true;
        }
    }
    if (modelChanged) {
        g_ConfigFile.SetValue("Model", model.c_str());
        BrolNotifyActualChangedLusk(IDS_LOC_COMPONENTMODEL, Variant(model));
    }
    // The model's block words from its first report on: a table built for
    // the block words of another model (a fresh settings file names none,
    // and the plain Q-TOF's rows then stand where an extended model has its
    // hexapoles) is built anew before anyone waiting for the options goes on.
    if (m_pParameterTable && m_pParameterTable->ExtendedQTofNames() !=
                                 CParameterKeelboardTable::ExtendedQTofNamesInForce())
        RebuildParameterTable();
    m_nMSOptionsKnown = 1;
    if (m_hMSOptionsReceived)
        m_hMSOptionsReceived->set();
    return result;
}

// --------------------------------------------- data instance: acquisition texts

HRESULT CDataInstance::NotifyMassRangeChanged() {
    Bstr text;
    GetMassRangeDescription(&text);
    BrolNotifyActualChangedLusk(IDS_LOC_INSTRUMENTSTATE1, Variant(text));
    return S_OK;
}

HRESULT CDataInstance::GetTuneMassRange(double* minimum, double* maximum) {
    int32_t k = 0;
    if (!minimum || !maximum || !m_Accessors.GetSetpointLong(setpointIndexOf("enumLenOfTrans"), &k))
        return E_UNEXPECTED;
    const bool min =
        m_Accessors.GetSetpointArrayElement(setpointIndexOf("MinRangeTuneEx"), k, minimum);
    const bool max =
        m_Accessors.GetSetpointArrayElement(setpointIndexOf("MaxRangeTuneEx"), k, maximum);
    return min && max ? S_OK : E_UNEXPECTED;
}

int32_t CDataInstance::GetDigitizerModeDescription(Bstr* text) {
    // A setpoint that cannot be read describes the digitizer as its value 0 does.
    const auto setpoint = [&](const char* name) {
        int32_t value = 0;
        return m_Accessors.GetSetpointLong(setpointIndexOf(name), &value) ? value : 0;
    };
    std::string description = "1 GHz";
    int32_t mode = 1;
    switch (setpoint("SaveDelta")) {
    case 2: {
        description = "2 GHz";
        switch (setpoint("GainChannel")) {
        case 0:
            description += globalNewGenerationFlag == 1 ? ", ExtMass" : ", Disabled";
            break;
        case 1:
            description += ", HiGain";
            mode = 2;
            break;
        case 2:
            description += ", LoGain";
            mode = 2;
            break;
        default:
            description += ", Ext Dyn Range";
            mode = 4;
            break;
        }
        break;
    }
    case 3:
        description = setpoint("HighResolutionEnabled") > 0 ? "4 GHz, HiRes" : "4 GHz";
        mode = 8;
        break;
    default:
        break;
    }
    if (text)
        *text = Bstr(description);
    return mode;
}

double CDataInstance::GetNominalMassResolution() {
    double high = 20000.0;
    double standard = 14000.0;
    if (m_nMSOptionId >= kMSOptionsSlicerResolutionId) {
        int32_t slicer = 0; // kept when it cannot be read
        m_Accessors.GetSetpointLong(setpointIndexOf("SlicerPositionTune"), &slicer);
        high = slicer < 4 ? 32000.0 : 40000.0;
        standard = slicer < 4 ? 26000.0 : 30000.0;
    } else if (globalNewGenerationFlag == 1) {
        high = 40000.0;
        standard = 30000.0;
    }
    int32_t highResolution = 1; // kept when it cannot be read
    m_Accessors.GetSetpointLong(setpointIndexOf("HighResolutionEnabled"), &highResolution);
    return highResolution > 0 ? high : standard;
}
