// The table atoms of the firmware communication driver: the tune-profile
// request (atom 111), the linked-element ramps (114) with the lens-2 RF and
// DC ramps built on them, and the quadrupole isolation-width table (115).
// Each is built in a zero-filled driver buffer and sent while the sender
// holds the busy flag; the flag is cleared on every path. Worker thread.
#include <bit>
#include <cstring>

#include "CTraceScope.h"
#include "link/CQTofCommDrv.h"
#include "link/firmwareFloat.h"
#include "safeArray.h"
#include "tuneRecords.h"

namespace {

constexpr VARTYPE kIntArray = VT_ARRAY | VT_I4;
constexpr VARTYPE kDoubleArray = VT_ARRAY | VT_R8;

// Ramp atom layout: header, the eight head words, the ids, the pairs.
constexpr int32_t kRampHeadWord = kAtomHeaderWords;    // 25: control element
constexpr int32_t kRampIdsWord = kAtomHeaderWords + 8; // 33
constexpr int64_t kRampFixedBytes = 4 * kRampIdsWord;  // 132
constexpr int32_t kRampActiveWithIsolationWidth = 4;
constexpr float kRampReserved[4] = {8.0f, 9.0f, 10.0f, 11.0f};
constexpr int32_t kMassAxisElement = 22;
constexpr int32_t kLens2DCElement = 225;
constexpr int32_t kLens2RFElement = 321;
constexpr int32_t kDropLens2RF = 10;
constexpr int32_t kDropLens2DC = 14;

constexpr uint32_t kTuneProfileRequestWords = kTuneProfilePointsWord; // 59
constexpr uint32_t kIsolationTableWords = kAtomHeaderWords + 12;      // 37
constexpr int32_t kIsolationWindows = 3;

void putFloatWord(std::vector<uint32_t>& atom, size_t word, float value) {
    atom[word] = std::bit_cast<uint32_t>(value);
}

// Elements of a one-dimensional array (its first dimension).
HRESULT vectorBounds(const SafeArray& array, int32_t* lower, int64_t* count) {
    int32_t upper = 0;
    HRESULT hr = array.lowerBound(1, lower);
    if (SUCCEEDED(hr))
        hr = array.upperBound(1, &upper);
    if (SUCCEEDED(hr))
        *count = static_cast<int64_t>(upper) - *lower + 1;
    return hr;
}

HRESULT doubleElement(const SafeArray& array, std::span<const int32_t> indexes, double* value) {
    Variant element;
    HRESULT hr = array.getElement(indexes, element);
    if (SUCCEEDED(hr))
        hr = element.changeType(VT_R8);
    if (SUCCEEDED(hr))
        *value = element.dblVal();
    return hr;
}

} // namespace

HRESULT CQTofCommDrv::ReadTableSetpoint(const char* name, int32_t viewContext, Variant* value) {
    int32_t index = 0;
    if (!m_pSetpoints)
        return E_POINTER;
    HRESULT hr = m_pSetpoints->SetpointIndex(Bstr(name), &index);
    if (SUCCEEDED(hr))
        hr = m_pSetpoints->get_SetpointValueForViewContext(
            index, 0, 0, static_cast<int16_t>(viewContext), value);
    return hr;
}

int32_t CQTofCommDrv::TablePolarity(int32_t viewContext) {
    CTraceScope scope(2, "CQTofCommDrv::TablePolarity");
    int32_t index = 0;
    Variant value;
    if (m_pSetpoints &&
        SUCCEEDED(m_pSetpoints->SetpointIndex(Bstr(viewContext == 1 ? "PolarityTune" : "Polarity"),
                                              &index)) &&
        SUCCEEDED(m_pSetpoints->get_SetpointValue(index, 0, 0, &value)) &&
        SUCCEEDED(value.changeType(VT_I4)) && value.lVal() != 0)
        return 1;
    return 0;
}

HRESULT CQTofCommDrv::SendTuneProfile(const TuneProfileRequest& request) {
    CTraceScope scope(2, "CQTofCommDrv::SendTuneProfile");
    BusyHold busy(*this);
    std::vector<uint32_t> atom;
    if (!AllocateAtom(atom))
        return E_OUTOFMEMORY;
    atom[CAtom::ulLen] = kTuneProfileRequestWords;
    atom[CAtom::ulType] = eTUNEProfile;
    atom[CAtom::ulSrc] = 0;
    // Start, steps and step size as queued; the end is where the last step lands.
    const double start = request.values[0];
    const double steps = request.values[1];
    const double step = request.values[2];
    TuneProfile_t head{};
    head.m_start = static_cast<float>(start);
    head.m_end = static_cast<float>(start + (steps > 1.0 ? steps - 1.0 : 0.0) * step);
    head.m_step_size = static_cast<float>(step);
    head.m_average = static_cast<float>(request.count);
    head.m_data_start = static_cast<float>(request.startBins);
    head.m_data_stop = static_cast<float>(request.stopBins);
    head.m_reserved_04 = static_cast<float>(steps);
    head.m_num_of_points = static_cast<float>(steps);
    // The head's thirteen floats (the two point slots stay 0).
    std::memcpy(&atom[kTuneProfileRecordWord], &head, 13 * sizeof(uint32_t));
    scope.TracePrint("m_start             = %f", head.m_start);
    scope.TracePrint("m_end               = %f", head.m_end);
    scope.TracePrint("m_step_size         = %f", head.m_step_size);
    scope.TracePrint("m_average           = %f", head.m_average);
    scope.TracePrint("m_center            = %f", head.m_center);
    scope.TracePrint("m_FWHM              = %f", head.m_FWHM);
    scope.TracePrint("m_data_start        = %f", head.m_data_start);
    scope.TracePrint("m_data_stop         = %f", head.m_data_stop);
    scope.TracePrint("m_num_of_points     = %f", head.m_num_of_points);
    scope.TracePrint("m_reserved_04       = %f", head.m_reserved_04);
    const HRESULT hr = SendAtom(atom);
    FreeAtom(atom);
    return FAILED(hr) ? E_UNEXPECTED : S_OK;
}

HRESULT CQTofCommDrv::SendLinkedElements(const Variant& elements, const Variant& controlValues,
                                         const Variant& linkedValues, int32_t controlElement,
                                         int32_t isolationWidth) {
    CTraceScope scope(2, "CQTofCommDrv::SendLinkedElements");
    (void)isolationWidth; // the firmware's activeWithIsolationWidth is always 4
    if (elements.vt() != kIntArray || controlValues.vt() != kDoubleArray ||
        linkedValues.vt() != kDoubleArray)
        return E_INVALIDARG;
    // Control elements are block word ids: never negative, never past word 344.
    if (controlElement < 0 || controlElement > kLastControlElement)
        return E_INVALIDARG;
    const SafeArray& ids = *elements.parray();
    const SafeArray& controls = *controlValues.parray();
    const SafeArray& linked = *linkedValues.parray();
    if (ids.dims() != 1 || controls.dims() != 1 || linked.dims() != 2)
        return E_INVALIDARG;
    int32_t idsLower = 0;
    int32_t controlsLower = 0;
    int32_t rowLower = 0;
    int32_t columnLower = 0;
    int64_t n = 0;
    int64_t m = 0;
    HRESULT hr = vectorBounds(ids, &idsLower, &n);
    if (SUCCEEDED(hr))
        hr = vectorBounds(controls, &controlsLower, &m);
    if (SUCCEEDED(hr))
        hr = linked.lowerBound(1, &rowLower);
    if (SUCCEEDED(hr))
        hr = linked.lowerBound(2, &columnLower);
    if (FAILED(hr))
        return hr;
    // In 64 bits, so that no count can wrap the check.
    const int64_t bytes = kRampFixedBytes + 4 * n + 8 * n * m;
    if (n < 1 || m < 1 || bytes > static_cast<int64_t>(kDriverAtomWords) * 4)
        return E_INVALIDARG;
    BusyHold busy(*this);
    std::vector<uint32_t> atom;
    if (!AllocateAtom(atom))
        return E_OUTOFMEMORY;
    atom[CAtom::ulLen] = static_cast<uint32_t>(bytes / 4);
    atom[CAtom::ulType] = eTypeElementRamp;
    atom[CAtom::ulSrc] = 0;
    atom[kRampHeadWord] = static_cast<uint32_t>(controlElement);
    atom[kRampHeadWord + 1] = static_cast<uint32_t>(n);
    atom[kRampHeadWord + 2] = static_cast<uint32_t>(m);
    atom[kRampHeadWord + 3] = kRampActiveWithIsolationWidth;
    for (int i = 0; i < 4; ++i)
        putFloatWord(atom, kRampHeadWord + 4 + i, kRampReserved[i]);
    const std::span<const int32_t> idValues = ids.data<int32_t>();
    if (static_cast<int64_t>(idValues.size()) != n)
        return E_INVALIDARG;
    for (int64_t i = 0; i < n; ++i)
        atom[kRampIdsWord + i] = static_cast<uint32_t>(idValues[i]);
    const size_t pairs = kRampIdsWord + static_cast<size_t>(n);
    for (int64_t j = 0; j < m && SUCCEEDED(hr); ++j) {
        double control = 0.0;
        const int32_t controlIndex[] = {controlsLower + static_cast<int32_t>(j)};
        hr = doubleElement(controls, controlIndex, &control);
        for (int64_t i = 0; i < n && SUCCEEDED(hr); ++i) {
            double value = 0.0;
            const int32_t at[] = {rowLower + static_cast<int32_t>(i),
                                  columnLower + static_cast<int32_t>(j)};
            hr = doubleElement(linked, at, &value);
            const size_t word = pairs + 2 * static_cast<size_t>(i * m + j);
            putFloatWord(atom, word, static_cast<float>(control));
            putFloatWord(atom, word + 1, static_cast<float>(value));
        }
    }
    if (FAILED(hr)) {
        scope.TracePrint("An element cannot be read hr=0x%x", static_cast<unsigned>(hr));
        FreeAtom(atom);
        return hr;
    }
    scope.TracePrint("Control element %d, %d linked elements, %d values", controlElement,
                     static_cast<int>(n), static_cast<int>(m));
    hr = SendAtom(atom);
    FreeAtom(atom);
    return FAILED(hr) ? E_UNEXPECTED : S_OK;
}

HRESULT CQTofCommDrv::SetRampTable(int32_t linkedElement, const Variant& masses,
                                   const Variant& voltages) {
    CTraceScope scope(2, "CQTofCommDrv::SetRampTable");
    if (voltages.vt() != kDoubleArray || voltages.parray()->dims() != 1)
        return E_INVALIDARG;
    const SafeArray& volts = *voltages.parray();
    int32_t lower = 0;
    int64_t count = 0;
    HRESULT hr = vectorBounds(volts, &lower, &count);
    if (FAILED(hr))
        return hr;
    scope.TracePrint("Ramp Table: LinkedElements = %d, count = %d", linkedElement,
                     static_cast<int>(count));
    if (count < 1 || count > static_cast<int64_t>(kDriverAtomWords))
        return E_INVALIDARG;
    try {
        SafeArray table(VT_R8,
                        {SafeArrayBound{1, 0}, SafeArrayBound{static_cast<uint32_t>(count), 0}});
        for (int32_t j = 0; j < count && SUCCEEDED(hr); ++j) {
            double value = 0.0;
            const int32_t from[] = {lower + j};
            hr = doubleElement(volts, from, &value);
            const int32_t to[] = {0, j};
            if (SUCCEEDED(hr))
                hr = table.putElement(to, Variant(value));
        }
        if (FAILED(hr))
            return hr;
        SafeArray id = SafeArray::vector(VT_I4, 1);
        id.data<int32_t>()[0] = linkedElement;
        return SendLinkedElements(Variant(std::move(id)), masses, Variant(std::move(table)),
                                  kMassAxisElement, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

bool CQTofCommDrv::Lens2TableSent(int32_t table, CTraceScope& scope, int32_t* view) {
    *view = m_pOwner->ViewContext();
    const int32_t polarity = TablePolarity(*view);
    scope.TracePrint("Ionpolarity = %d", polarity);
    return m_pOwner->TestAndSetLens2TableSent(table, polarity);
}

HRESULT CQTofCommDrv::SetLens2RFTable(int32_t argument) {
    CTraceScope scope(2, "CQTofCommDrv::SetLens2RFTable");
    (void)argument;
    int32_t view = 0;
    if (Lens2TableSent(kLens2RFTable, scope, &view))
        return S_OK;
    const int32_t polarity = TablePolarity(view);
    Variant masses;
    Variant volts;
    HRESULT hr = ReadTableSetpoint("Lens2RFMassTable", view, &masses);
    if (SUCCEEDED(hr))
        hr = ReadTableSetpoint("Lens2RFVoltTable", view, &volts);
    if (SUCCEEDED(hr) && (masses.vt() != kDoubleArray || volts.vt() != kDoubleArray)) {
        // No ramp in the method yet: it goes with a later request.
        m_pOwner->ClearLens2TableSent(kLens2RFTable, polarity);
        return S_OK;
    }
    if (SUCCEEDED(hr))
        hr = SendCommand(kDropLens2RF);
    if (SUCCEEDED(hr))
        hr = SetRampTable(kLens2RFElement, masses, volts);
    if (FAILED(hr))
        m_pOwner->ClearLens2TableSent(kLens2RFTable, polarity);
    return hr;
}

HRESULT CQTofCommDrv::SetLens2DCTable(int32_t argument) {
    CTraceScope scope(2, "CQTofCommDrv::SetLens2DCTable");
    (void)argument;
    int32_t view = 0;
    if (Lens2TableSent(kLens2DCTable, scope, &view))
        return S_OK;
    // The masses are shared with the RF ramp; read failures leave a value empty.
    Variant masses;
    Variant volts;
    ReadTableSetpoint("Lens2RFMassTable", view, &masses);
    ReadTableSetpoint("Lens2DCVoltTable", view, &volts);
    HRESULT hr = SendCommand(kDropLens2DC);
    const auto moreThanOne = [](const Variant& v) {
        return v.vt() == kDoubleArray && v.parray()->elementCount() > 1;
    };
    if (SUCCEEDED(hr) && moreThanOne(masses) && moreThanOne(volts))
        hr = SetRampTable(kLens2DCElement, masses, volts);
    if (FAILED(hr))
        m_pOwner->ClearLens2TableSent(kLens2DCTable, TablePolarity(view));
    return hr;
}

HRESULT CQTofCommDrv::SendIsolationWidthTable(int32_t polarity) {
    CTraceScope scope(2, "CQTofCommDrv::SendIsolationWidthTable");
    scope.TracePrint("Polarity %d", polarity);
    const int32_t view = m_pOwner->ViewContext();
    // Per window: axis offset, axis gain, width offset, width gain.
    static constexpr const char* kNames[4] = {"MassOffset", "MassGain", "AMUOffset", "AMUGain"};
    Variant values[4];
    for (int k = 0; k < 4; ++k) {
        const HRESULT hr = ReadTableSetpoint(kNames[k], view, &values[k]);
        if (FAILED(hr))
            return hr;
    }
    int32_t lower[4] = {};
    for (int k = 0; k < 4; ++k) {
        const Variant& v = values[k];
        if (!(v.vt() & VT_ARRAY) || v.parray()->dims() != 1)
            return E_INVALIDARG;
        int64_t count = 0;
        const HRESULT hr = vectorBounds(*v.parray(), &lower[k], &count);
        if (FAILED(hr))
            return hr;
        if (count != kIsolationWindows)
            return E_INVALIDARG;
    }
    // Every element read before the busy flag is taken: a bad one sends nothing.
    int32_t words[4 * kIsolationWindows] = {};
    for (int i = 0; i < kIsolationWindows; ++i) {
        for (int k = 0; k < 4; ++k) {
            double value = 0.0;
            const int32_t at[] = {lower[k] + i};
            const HRESULT hr = doubleElement(*values[k].parray(), at, &value);
            if (FAILED(hr))
                return hr;
            words[4 * i + k] = checkedDoubleToInt(value);
        }
    }
    BusyHold busy(*this);
    std::vector<uint32_t> atom;
    if (!AllocateAtom(atom))
        return E_OUTOFMEMORY;
    atom[CAtom::ulLen] = kIsolationTableWords;
    atom[CAtom::ulType] = eIsolationTableType;
    for (int w = 0; w < 4 * kIsolationWindows; ++w)
        atom[kAtomHeaderWords + w] = static_cast<uint32_t>(words[w]);
    const HRESULT hr = SendAtom(atom);
    FreeAtom(atom);
    return hr;
}
