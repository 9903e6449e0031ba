// The signal-buffer bridge's chromatogram signals: the list that follows
// the method's signal slots, the four point passes of each spectrum, the
// batches of 100 points or 2 s, and the run start and stop. The list is
// changed only on the worker, each change under listMutex_; StopRun walks
// it from the run-state threads under the same mutex (and calls the
// service outside it). Points are only touched on the worker.
#include <algorithm>
#include <bit>
#include <cmath>

#include "cLocale.h"
#include "instance/CDataInstance.h"
#include "parameterBlock.h"
#include "parameters/CParameterKeelboardTable.h"
#include "signalBuffer/CSignalBufferBridge.h"
#include "tickCount.h"

namespace {

constexpr int32_t kSignalCapacity = 100;
constexpr int32_t kParameterSignalCapacity = 300;
constexpr double kMsPerMinute = 60'000.0;

// Setpoint value types.
constexpr int32_t kValueShort = 1, kValueShort2 = 2, kValueShort6 = 6;
constexpr int32_t kValueLong = 3;
constexpr int32_t kValueDouble = 4;
constexpr int32_t kValuePerMassRange = 1028;

constexpr int32_t kMsmsTargeted = 1, kMsmsAuto = 2;
constexpr int32_t kIonSourceAPCI = 1;

bool isParameterType(int32_t type) {
    return type == kChromatogramSetpoint || type == kChromatogramActual;
}

// The setpoint a parameter signal reads in the data instance's MS/MS mode.
std::string replacedSetpoint(const std::string& name, int32_t msmsMode, int32_t ionSource) {
    const auto byMode = [&](const char* targeted, const char* automatic) {
        return msmsMode == kMsmsTargeted ? std::string(targeted)
               : msmsMode == kMsmsAuto   ? std::string(automatic)
                                         : name;
    };
    if (name == "numTrans")
        return byMode("numTransTarget", "numTransSurvey");
    if (name == "MinRangeTOF")
        return byMode("MinRangeTargetMS1", "MinRangeAutoMS1");
    if (name == "MaxRangeTOF")
        return byMode("MaxRangeTargetMS1", "MaxRangeAutoMS1");
    if (name == "Vaporizer" && ionSource == kIonSourceAPCI)
        return "VaporAPCI";
    return name;
}

} // namespace

void CSignalBufferBridge::SetPointKeys(const ChromatogramPointKeys& keys) {
    m_Keys = keys;
}

std::vector<int32_t> CSignalBufferBridge::Slots() const {
    std::lock_guard lock(listMutex_);
    std::vector<int32_t> slots;
    for (const auto& record : m_Signals)
        slots.push_back(record->m_nSlot);
    return slots;
}

int32_t CSignalBufferBridge::SignalCount(int32_t type) const {
    std::lock_guard lock(listMutex_);
    return type >= 0 && type < kChromatogramTypes ? m_nSignalCounts[static_cast<size_t>(type)] : 0;
}

const CChromatogramSignal* CSignalBufferBridge::Record(int32_t slot) const {
    std::lock_guard lock(listMutex_);
    for (const auto& record : m_Signals)
        if (record->m_nSlot == slot)
            return record.get();
    return nullptr;
}

bool CSignalBufferBridge::CountSignal(const CChromatogramSignal& record, int32_t delta) {
    if (record.m_nType < 0 || record.m_nType >= kChromatogramTypes)
        return false;
    std::lock_guard lock(listMutex_);
    m_nSignalCounts[static_cast<size_t>(record.m_nType)] += delta;
    return true;
}

HRESULT CSignalBufferBridge::ReadValueType(CChromatogramSignal& record) {
    if (!m_pSetpoints)
        return E_POINTER;
    int32_t type = 0;
    const HRESULT hr = m_pSetpoints->SetpointType(record.m_nParameterIndex, &type);
    if (SUCCEEDED(hr))
        record.m_nValueType = type;
    return hr;
}

// A form the record cannot take leaves that part at its default (traced).
void CSignalBufferBridge::FillRecord(CChromatogramSignal& record) const {
    if (FAILED(record.Fill()))
        Trace(cFormat("The signal of slot %d names segments or ranges of a wrong form",
                      record.m_nSlot));
}

// After the record is in the list and filled: the signal on the service,
// its Y range, and its count by type.
HRESULT CSignalBufferBridge::AddSignal(CChromatogramSignal& record, bool replacing) {
    IQvlMSSignalObject& signal = *record.m_pSignal;
    const SignalBufferCookie cookie = Cookie();
    Bstr label;
    signal.get_Label(&label);
    record.m_Label = label;
    VARIANT_BOOL isParameter = VARIANT_FALSE;
    signal.get_IsParameter(&isParameter);
    HRESULT hr = m_pIBrolSignalBuffer->AddNewSignal(cookie, record.ServiceId(), label, Bstr(""),
                                                    isParameter ? kParameterSignalCapacity
                                                                : kSignalCapacity);
    if (FAILED(hr)) {
        Report(kSeverityError, 8277, kSourceSignalAdd);
        return hr;
    }
    double minimum = 0.0, maximum = 0.0;
    signal.get_OffsetYMinimum(&minimum);
    signal.get_RangeYMaximum(&maximum);
    signal.get_IsAllTimeSegments(&record.m_bAllTimeSegments);
    if (FAILED(m_pIBrolSignalBuffer->SetSignalYRange(cookie, record.ServiceId(), minimum, maximum)))
        Report(kSeverityError, 8278, kSourceSignalYRange);
    switch (record.m_nType) {
    case kChromatogramTIC:
    case kChromatogramEIC:
    case kChromatogramBPC:
        break;
    case kChromatogramSetpoint:
        signal.get_ParameterIndex(&record.m_nParameterIndex);
        hr = ReadValueType(record);
        if (FAILED(hr)) {
            Report(kSeverityError, replacing ? 8573 : 8574, kSourceSignalType);
            return hr;
        }
        break;
    case kChromatogramActual:
        signal.get_ParameterIndex(&record.m_nParameterIndex);
        break;
    default:
        Report(kSeverityError, 8574, kSourceSignalType);
        return E_FAIL;
    }
    CountSignal(record, 1);
    record.m_bCounted = 1;
    record.m_bPresent = 1;
    return S_OK;
}

int32_t CSignalBufferBridge::UpdateNewChromatogram(IQvlMSSignals* signals, int32_t slot) {
    return FAILED(UpdateNewChromatogramHr(signals, slot)) ? 1 : 0;
}

HRESULT CSignalBufferBridge::UpdateNewChromatogramHr(IQvlMSSignals* signals, int32_t slot) {
    if (!m_bReady)
        return S_OK;
    if (!signals)
        return E_POINTER;
    ComPtr<IQvlMSSignalObject> object;
    HRESULT hr = signals->GetSignal(slot, object.put());
    if (FAILED(hr))
        return hr;
    if (!object)
        return E_POINTER;
    size_t position = 0;
    while (position < m_Signals.size() && m_Signals[position]->m_nSlot < slot)
        ++position;
    const bool replace = position < m_Signals.size() && m_Signals[position]->m_nSlot == slot;
    const bool append = position == m_Signals.size();

    if (!replace) {
        try {
            auto created = std::make_unique<CChromatogramSignal>(slot, object, m_TypeNames);
            CChromatogramSignal& record = *created;
            record.m_nNextSendTime = GetTickCount() + kBatchIntervalMs;
            {
                std::lock_guard lock(listMutex_);
                m_Signals.insert(m_Signals.begin() + static_cast<std::ptrdiff_t>(position),
                                 std::move(created));
            }
            FillRecord(record);
            return AddSignal(record, false);
        } catch (...) {
            Report(kSeverityError, append ? 8280 : 8270, kSourceSignalAppend);
            return E_UNEXPECTED;
        }
    }

    std::unique_ptr<CChromatogramSignal> old;
    try {
        auto created = std::make_unique<CChromatogramSignal>(slot, object, m_TypeNames);
        CChromatogramSignal& record = *created;
        if (isParameterType(record.m_nType))
            record.m_pSignal->get_ParameterIndex(&record.m_nParameterIndex);
        {
            std::lock_guard lock(listMutex_);
            old = std::exchange(m_Signals[position], std::move(created));
        }
        const bool changed =
            record.m_nType != old->m_nType ||
            (isParameterType(record.m_nType) && record.m_nParameterIndex != old->m_nParameterIndex);
        if (changed) {
            // The old record leaves the counts whatever the service answers.
            if (old->m_bCounted)
                CountSignal(*old, -1);
            hr = m_pIBrolSignalBuffer->DeleteSignal(Cookie(), old->ServiceId());
            if (FAILED(hr)) {
                Report(kSeverityError, 8276, kSourceSignalType);
                return hr;
            }
            // An old signal of no known type was never counted: reported, and
            // the new one is still added (else it would never reach the service).
            if (old->m_nType == kChromatogramUnknown)
                Report(kSeverityError, 8572);
            record.m_nNextSendTime = GetTickCount() + kBatchIntervalMs;
            FillRecord(record);
            hr = AddSignal(record, true);
        } else {
            // The same signal: it keeps its points, its count and its send time.
            record.m_nValueType = old->m_nValueType;
            record.m_bCounted = old->m_bCounted;
            record.m_nPoints = old->m_nPoints;
            record.m_X = old->m_X;
            record.m_Y = old->m_Y;
            record.m_nNextSendTime = old->m_nNextSendTime;
            record.m_bErrorReported = old->m_bErrorReported;
            record.m_Label = old->m_Label;
            if (record.m_nType == kChromatogramSetpoint)
                ReadValueType(record);
            Bstr label;
            record.m_pSignal->get_Label(&label);
            if (!(label == old->m_Label)) {
                hr = m_pIBrolSignalBuffer->RenameSignal(Cookie(), record.ServiceId(), label);
                if (FAILED(hr)) {
                    Report(kSeverityError, 8279, kSourceSignalRename);
                    return hr;
                }
                record.m_Label = label;
            }
            double minimum = 0.0, maximum = 0.0;
            record.m_pSignal->get_OffsetYMinimum(&minimum);
            record.m_pSignal->get_RangeYMaximum(&maximum);
            record.m_pSignal->get_IsAllTimeSegments(&record.m_bAllTimeSegments);
            FillRecord(record);
            if (FAILED(m_pIBrolSignalBuffer->SetSignalYRange(Cookie(), record.ServiceId(), minimum,
                                                             maximum)))
                Report(kSeverityError, 8278, kSourceSignalYRange);
            record.m_bEICIndexesValid = 0;
            record.m_bPresent = 1;
            hr = S_OK;
        }
    } catch (...) {
        Report(kSeverityError, 8281);
        return E_UNEXPECTED;
    }
    return hr; // the old record goes here
}

int32_t CSignalBufferBridge::UpdateAllChromatograms(IQvlMSSignals* signals) {
    return FAILED(UpdateAllChromatogramsHr(signals)) ? 1 : 0;
}

HRESULT CSignalBufferBridge::UpdateAllChromatogramsHr(IQvlMSSignals* signals) {
    if (!m_bReady)
        return S_OK;
    if (!signals)
        return E_POINTER;
    Variant indexes;
    HRESULT hr = signals->GetSignalIndexes(&indexes);
    if (FAILED(hr)) {
        Report(kSeverityError, 8266);
        return hr;
    }
    for (const auto& record : m_Signals)
        record->m_bPresent = 0;
    std::vector<int32_t> slots;
    if (!indexes.isEmpty()) {
        if (indexes.vt() != (VT_ARRAY | VT_I4) || indexes.parray()->dims() != 1) {
            Trace("Wrong variant");
            return E_INVALIDARG;
        }
        const auto numbers = indexes.parray()->data<int32_t>();
        slots.assign(numbers.begin(), numbers.end());
    }
    for (const int32_t slot : slots) {
        hr = UpdateNewChromatogramHr(signals, slot);
        if (FAILED(hr))
            return hr;
    }
    std::vector<std::unique_ptr<CChromatogramSignal>> gone;
    {
        std::lock_guard lock(listMutex_);
        for (auto& record : m_Signals)
            if (!record->m_bPresent)
                gone.push_back(std::move(record));
        std::erase(m_Signals, nullptr);
    }
    hr = S_OK;
    for (const auto& record : gone) {
        if (record->m_bCounted)
            CountSignal(*record, -1);
        if (FAILED(m_pIBrolSignalBuffer->DeleteSignal(Cookie(), record->ServiceId()))) {
            Report(kSeverityError, 8276, kSourceSignalType);
            hr = E_FAIL;
        }
    }
    return hr;
}

int32_t CSignalBufferBridge::DeleteChromatogram(int32_t slot) {
    return FAILED(DeleteChromatogramHr(slot)) ? 1 : 0;
}

HRESULT CSignalBufferBridge::DeleteChromatogramHr(int32_t slot) {
    if (!m_bReady)
        return S_OK;
    std::unique_ptr<CChromatogramSignal> record;
    {
        std::lock_guard lock(listMutex_);
        const auto found = std::find_if(m_Signals.begin(), m_Signals.end(),
                                        [&](const auto& r) { return r->m_nSlot == slot; });
        if (found == m_Signals.end())
            return S_OK;
        record = std::move(*found);
        m_Signals.erase(found);
    }
    HRESULT hr = S_OK;
    if (record->m_bCounted)
        CountSignal(*record, -1);
    else if (record->m_nType == kChromatogramUnknown)
        hr = E_FAIL;
    const HRESULT deleted = m_pIBrolSignalBuffer->DeleteSignal(Cookie(), record->ServiceId());
    if (FAILED(deleted)) {
        Report(kSeverityError, 8276, kSourceSignalType);
        return deleted;
    }
    return hr;
}

void CSignalBufferBridge::DeleteAllSignals() {
    std::vector<std::unique_ptr<CChromatogramSignal>> gone;
    {
        std::lock_guard lock(listMutex_);
        gone.swap(m_Signals);
        m_nSignalCounts.fill(0);
    }
    for (const auto& record : gone)
        m_pIBrolSignalBuffer->DeleteSignal(Cookie(), record->ServiceId());
}

// --- points

HRESULT CSignalBufferBridge::SendBatch(CChromatogramSignal& record, int32_t resizeFailure,
                                       int32_t accessFailure, int32_t sendFailure, int32_t source) {
    const auto count = static_cast<uint32_t>(record.m_nPoints);
    record.m_nPoints = 0; // sent or dropped: a record never holds more than a batch
    record.m_nNextSendTime = GetTickCount() + kBatchIntervalMs;
    const auto fail = [&](int32_t id, HRESULT hr) {
        if (!record.m_bErrorReported && id != 0)
            Report(kSeverityInformation, id, source);
        record.m_bErrorReported = 1;
        return hr;
    };
    if (m_XFlush.elementCount() != count) {
        try {
            if (FAILED(m_XFlush.redim({count, 0})) || FAILED(m_YFlush.redim({count, 0})))
                return fail(resizeFailure, E_OUTOFMEMORY);
        } catch (const std::bad_alloc&) {
            return fail(resizeFailure, E_OUTOFMEMORY);
        }
    }
    const auto x = m_XFlush.data<double>();
    const auto y = m_YFlush.data<double>();
    if (x.size() != count || y.size() != count)
        return fail(accessFailure, E_FAIL);
    std::copy_n(record.m_X.begin(), count, x.begin());
    std::copy_n(record.m_Y.begin(), count, y.begin());
    HRESULT hr = E_UNEXPECTED;
    try {
        const Variant xs(m_XFlush), ys(m_YFlush);
        hr = m_pIBrolSignalBuffer->AddSignalXYData(Cookie(), record.ServiceId(), xs, ys);
    } catch (...) {
    }
    if (FAILED(hr))
        return fail(sendFailure, hr);
    record.m_bErrorReported = 0;
    return S_OK;
}

HRESULT CSignalBufferBridge::AddPoints(std::initializer_list<int32_t> types, double minutes,
                                       int32_t scanSegment, const PointValue& value,
                                       int32_t resizeFailure, int32_t accessFailure,
                                       int32_t sendFailure, int32_t source) {
    if (!m_bReady || !m_bRTP.load())
        return S_OK;
    int32_t signals = 0;
    for (const int32_t type : types)
        signals += m_nSignalCounts[static_cast<size_t>(type)];
    if (signals == 0)
        return S_OK;
    if (scanSegment < 0 || scanSegment >= kScanSegmentFlags) {
        Report(kSeverityInformation, 8365);
        return E_UNEXPECTED;
    }
    for (const auto& owned : m_Signals) {
        CChromatogramSignal& record = *owned;
        if (!record.m_bCounted ||
            std::find(types.begin(), types.end(), record.m_nType) == types.end() ||
            !record.TakesPoint(m_Keys.timeSegment, scanSegment, m_Keys.experimentKind))
            continue;
        double y = 0.0;
        const PointResult result = value(record, &y);
        if (result == PointResult::EndPass)
            return E_FAIL;
        if (result == PointResult::Skip)
            continue;
        record.m_X[static_cast<size_t>(record.m_nPoints)] = minutes;
        record.m_Y[static_cast<size_t>(record.m_nPoints)] = y;
        ++record.m_nPoints;
        const auto late = static_cast<int32_t>(GetTickCount() - record.m_nNextSendTime);
        if (record.m_nPoints >= kBatchPoints || late >= 0) {
            const HRESULT hr = SendBatch(record, resizeFailure, accessFailure, sendFailure, source);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT CSignalBufferBridge::AddTICPoints(double minutes, double tic, int32_t scanSegment) {
    return AddPoints(
        {kChromatogramTIC}, minutes, scanSegment,
        [&](CChromatogramSignal&, double* value) {
            *value = tic;
            return PointResult::Take;
        },
        8525, 8525, 8293, kSourceGeneral);
}

HRESULT CSignalBufferBridge::AddExperimentParameterPoints(double minutes, int32_t scanSegment,
                                                          BlockPair) {
    return AddPoints(
        {kChromatogramBPC}, minutes, scanSegment,
        [&](CChromatogramSignal&, double* value) {
            *value = m_Keys.basePeak;
            return PointResult::Take;
        },
        8526, 8527, 8527, kSourceGeneral);
}

HRESULT CSignalBufferBridge::CalculateMassToIndex(CChromatogramSignal& record, int32_t frequencyGHz,
                                                  int32_t holdOffNs) {
    record.m_nEICFrequency = frequencyGHz;
    record.m_nEICHoldOff = holdOffNs;
    record.m_bEICIndexesValid = 0;
    for (EICWindow& window : record.m_EICWindows)
        window = EICWindow{{0, 0}, {-1, -1}, window.lowMass, window.highMass};
    IQvlTskMTCalc* calculators[2] = {m_Keys.positiveCalculator, m_Keys.negativeCalculator};
    for (EICWindow& window : record.m_EICWindows) {
        double low[2] = {}, high[2] = {};
        {
            CriticalSectionLock lock(ProcessLock());
            for (int p = 0; p < 2; ++p)
                if (!calculators[p] ||
                    FAILED(calculators[p]->ConvertMassToTime(window.lowMass, &low[p])) ||
                    FAILED(calculators[p]->ConvertMassToTime(window.highMass, &high[p])))
                    return E_FAIL;
        }
        const auto index = [&](double samples) {
            return static_cast<int32_t>(std::clamp(samples, -2.0e9, 2.0e9));
        };
        for (size_t p = 0; p < 2; ++p) {
            window.first[p] = index(frequencyGHz * std::ceil(low[p] - holdOffNs));
            window.last[p] = index(frequencyGHz * std::floor(high[p] - holdOffNs));
        }
    }
    record.m_bEICIndexesValid = 1;
    return S_OK;
}

HRESULT CSignalBufferBridge::AddEICPoints(double minutes, int32_t scanSegment, const double*,
                                          const int32_t* abundances, int32_t points) {
    const size_t polarity = m_Keys.negative ? 1 : 0;
    return AddPoints(
        {kChromatogramEIC}, minutes, scanSegment,
        [&](CChromatogramSignal& record, double* value) {
            if (!record.m_bEICIndexesValid || record.m_nEICFrequency != m_Keys.frequencyGHz ||
                record.m_nEICHoldOff != m_Keys.holdOffNs)
                CalculateMassToIndex(record, m_Keys.frequencyGHz, m_Keys.holdOffNs);
            int64_t sum = 0;
            if (abundances && points > 0)
                for (const EICWindow& window : record.m_EICWindows) {
                    const int32_t first = std::max(window.first[polarity], 0);
                    const int32_t last = std::min(window.last[polarity], points - 1);
                    for (int32_t i = first; i <= last; ++i)
                        sum += abundances[i];
                }
            *value = static_cast<double>(sum);
            return PointResult::Take;
        },
        8528, 8299, 8299, kSourceChromatogramPoints);
}

CSignalBufferBridge::PointResult
CSignalBufferBridge::SetpointValue(const CChromatogramSignal& record, double* value) {
    int32_t index = record.m_nParameterIndex;
    Bstr name;
    if (m_pSetpoints && SUCCEEDED(m_pSetpoints->SetpointName(index, &name))) {
        if (name.str() == "VCapES") {
            if (m_Hooks.capillaryParameter)
                index = m_Hooks.capillaryParameter(m_Keys.ionSource);
            else if (g_pDataInstance)
                index = g_pDataInstance->GetVCapParameterIndex(m_Keys.ionSource, 0);
        } else {
            const std::string replaced =
                replacedSetpoint(name.str(), m_Keys.msmsMode, m_Keys.ionSource);
            int32_t other = -1;
            if (replaced != name.str() &&
                SUCCEEDED(m_pSetpoints->SetpointIndex(Bstr(replaced), &other)))
                index = other;
        }
    }
    Variant setpoint;
    if (!m_pSetpoints || FAILED(m_pSetpoints->get_SetpointValue(index, m_Keys.timeSegment,
                                                                m_Keys.scanSegment, &setpoint))) {
        Report(kSeverityInformation, 8295);
        return PointResult::EndPass;
    }
    Variant number;
    switch (record.m_nValueType) {
    case kValueShort:
    case kValueShort2:
    case kValueShort6:
    case kValueLong:
    case kValueDouble: {
        const VARTYPE as = record.m_nValueType == kValueLong     ? VT_I4
                           : record.m_nValueType == kValueDouble ? VT_R8
                                                                 : VT_I2;
        if (FAILED(Variant::changeType(number, setpoint, as)) || FAILED(number.changeType(VT_R8))) {
            Report(kSeverityInformation, 8295);
            return PointResult::EndPass;
        }
        break;
    }
    case kValuePerMassRange: {
        // One value per mass range: the data instance's range, inside the array only.
        const SafeArray* array = setpoint.parray();
        int32_t lower = 0, upper = -1;
        if (!(setpoint.vt() & VT_ARRAY) || !array || array->dims() != 1 ||
            FAILED(array->lowerBound(1, &lower)) || FAILED(array->upperBound(1, &upper)) ||
            m_Keys.massRangeIndex < lower || m_Keys.massRangeIndex > upper) {
            Report(kSeverityInformation, 8296);
            return PointResult::EndPass;
        }
        Variant element;
        const int32_t at[1] = {m_Keys.massRangeIndex};
        if (FAILED(array->getElement(at, element)) ||
            FAILED(Variant::changeType(number, element, VT_R8))) {
            Report(kSeverityInformation, 8296);
            return PointResult::EndPass;
        }
        break;
    }
    default:
        Report(kSeverityInformation, 8575);
        return PointResult::EndPass;
    }
    *value = number.dblVal();
    return PointResult::Take;
}

CSignalBufferBridge::PointResult CSignalBufferBridge::ActualValue(const CChromatogramSignal& record,
                                                                  BlockPair blocks, double* value) {
    if (!blocks.readbacks)
        return PointResult::Skip;
    int32_t word = -1;
    HRESULT hr = E_POINTER;
    const CParameterKeelboardTable* table = m_pParameterTable ? m_pParameterTable->get() : nullptr;
    if (m_Hooks.readbackWord)
        hr = m_Hooks.readbackWord(table, record.m_nParameterIndex, &word);
    else if (table)
        hr = table->FromParameterIndexToKeelboardIndex(record.m_nParameterIndex, 1, &word);
    if (FAILED(hr) || word < 0 || word >= static_cast<int32_t>(kBlockWords)) {
        Report(kSeverityInformation, 8296);
        return PointResult::EndPass;
    }
    *value = static_cast<double>(std::bit_cast<float>(blocks.readbacks[word]));
    return PointResult::Take;
}

HRESULT CSignalBufferBridge::AddParameterPoints(double minutes, BlockPair blocks) {
    return AddPoints(
        {kChromatogramSetpoint, kChromatogramActual}, minutes, m_Keys.scanSegment,
        [&](CChromatogramSignal& record, double* value) {
            return record.m_nType == kChromatogramSetpoint ? SetpointValue(record, value)
                                                           : ActualValue(record, blocks, value);
        },
        8529, 0, 8297, kSourceChromatogramPoints);
}

// --- runs

HRESULT CSignalBufferBridge::StartRun(int32_t retentionDeltaMs) {
    if (!m_bReady)
        return S_OK;
    HRESULT hr = S_OK;
    for (const auto& record : m_Signals) {
        if (record->m_nPoints > 0) {
            hr = SendBatch(*record, 8293, 8293, 8293, kSourceChromatogramPoints);
            if (FAILED(hr))
                return hr;
        }
        hr = m_pIBrolSignalBuffer->StartSignalRun(Cookie(), record->ServiceId(),
                                                  retentionDeltaMs / kMsPerMinute);
        if (FAILED(hr)) {
            Report(kSeverityInformation, 8300);
            return hr;
        }
    }
    return hr;
}

HRESULT CSignalBufferBridge::StopRun() {
    if (!m_bReady)
        return S_OK;
    std::vector<int32_t> ids;
    {
        std::lock_guard lock(listMutex_);
        for (const auto& record : m_Signals)
            ids.push_back(record->ServiceId());
    }
    HRESULT result = S_OK;
    for (const int32_t id : ids) {
        const HRESULT hr = m_pIBrolSignalBuffer->ClearSignal(Cookie(), id);
        if (FAILED(hr)) {
            Report(kSeverityInformation, 8302);
            result = hr;
        }
    }
    return result;
}
