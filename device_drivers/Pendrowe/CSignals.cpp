// Signals and reference masses of an acquisition method (see CSignals.h).
#include "CSignals.h"

#include <new>

#include "CMSSignalObject.h"
#include "CTraceScope.h"
#include "classRegistry.h"
#include "safeArray.h"

namespace {

constexpr double kDefaultSignalOffsetY = 15.0;
constexpr double kDefaultSignalRangeY = 10000000.0;
constexpr const char* kDefaultSignalLabel = "TIC";

// Reads a signal object's fields into an entry; a read that fails leaves
// the entry's value, the defaults of a definition read back.
CSignalEntry entryFrom(IQvlMSSignalObject& signal, const std::vector<Bstr>& names) {
    CSignalEntry e;
    e.isParameter = VARIANT_FALSE;
    e.parameterIndex = 0;
    e.signalTag = 0;
    e.offsetYMinimum = 0.0;
    signal.get_IsParameter(&e.isParameter);
    signal.get_IsMassRange(&e.isMassRange);
    signal.get_IsAllTimeSegments(&e.isAllTimeSegments);
    signal.get_IsAllScanSegments(&e.isAllScanSegments);
    signal.get_ParameterIndex(&e.parameterIndex);
    signal.get_SignalTag(&e.signalTag);
    signal.get_OffsetYMinimum(&e.offsetYMinimum);
    signal.get_RangeYMaximum(&e.rangeYMaximum);
    signal.get_SpectrumType(&e.spectrumType);
    signal.get_PolarityType(&e.polarityType);
    Bstr name;
    signal.get_Name(&name);
    signal.get_Label(&e.label);
    signal.get_ArrayOfMassRanges(&e.massRanges);
    signal.GetArrayOfTimeSegments(&e.timeSegments);
    signal.GetArrayOfScanSegments(&e.scanSegments);
    e.nameIndex = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            e.nameIndex = static_cast<int32_t>(i);
            break;
        }
    }
    return e;
}

bool sameDefinition(const CSignalEntry& a, const CSignalEntry& b) {
    return a.isParameter == b.isParameter && a.isMassRange == b.isMassRange &&
           a.isAllTimeSegments == b.isAllTimeSegments &&
           a.isAllScanSegments == b.isAllScanSegments && a.parameterIndex == b.parameterIndex &&
           a.signalTag == b.signalTag && a.offsetYMinimum == b.offsetYMinimum &&
           a.rangeYMaximum == b.rangeYMaximum && a.spectrumType == b.spectrumType &&
           a.polarityType == b.polarityType && a.nameIndex == b.nameIndex && a.label == b.label &&
           IsSameArray(a.massRanges, b.massRanges) && IsSameArray(a.timeSegments, b.timeSegments) &&
           IsSameArray(a.scanSegments, b.scanSegments);
}

} // namespace

CSignalEntry CSignalEntry::defaultSignal() {
    CSignalEntry e;
    e.signalIndex = 1;
    e.isAllTimeSegments = VARIANT_TRUE;
    e.isAllScanSegments = VARIANT_TRUE;
    e.label = Bstr(kDefaultSignalLabel);
    e.offsetYMinimum = kDefaultSignalOffsetY;
    e.rangeYMaximum = kDefaultSignalRangeY;
    e.nameIndex = 0;
    return e;
}

bool IsSameArray(const Variant& a, const Variant& b) {
    if (a.vt() != b.vt())
        return false;
    if (a.isEmpty())
        return true;
    const SafeArray* x = a.parray();
    const SafeArray* y = b.parray();
    if (!x || !y)
        return x == y && a == b;
    if (x->dims() < 1 || y->dims() < 1 || x->bounds()[0].elements != y->bounds()[0].elements ||
        x->elementCount() != y->elementCount())
        return false;
    if (a.vt() == (VT_ARRAY | VT_I4)) {
        const auto p = x->data<int32_t>(), q = y->data<int32_t>();
        return std::equal(p.begin(), p.end(), q.begin());
    }
    if (a.vt() == (VT_ARRAY | VT_R8)) {
        const auto p = x->data<double>(), q = y->data<double>();
        return std::equal(p.begin(), p.end(), q.begin());
    }
    return a == b;
}

CSignals::CSignals(IQvlMSSignals* signals) {
    Variant names;
    if (!signals || FAILED(signals->SignalNames(&names)) || names.vt() != (VT_ARRAY | VT_BSTR))
        return;
    const std::span<const Bstr> items = names.parray()->data<Bstr>();
    names_.assign(items.begin(), items.end());
}

HRESULT CSignals::PutSignal(int32_t index, IQvlMSSignalObject* signal, int32_t* change) {
    CTraceScope scope(6, "CSignals::PutSignal");
    int32_t code = kSignalUnchanged;
    CSignalEntry next;
    if (signal) {
        next = entryFrom(*signal, names_);
        next.signalIndex = index;
    }
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->signalIndex != index)
            continue;
        if (signal) {
            if (sameDefinition(*it, next))
                return S_OK;
            code = kSignalReplaced;
        }
        entries_.erase(it);
        if (code == kSignalUnchanged)
            code = kSignalDeleted;
        break;
    }
    if (signal) {
        try {
            entries_.push_back(std::move(next));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (code == kSignalUnchanged)
            code = kSignalCreated;
    }
    if (change && code != kSignalUnchanged)
        *change = code;
    return S_OK;
}

HRESULT CSignals::AddSignal(CSignalEntry entry) {
    try {
        entries_.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT CSignals::GetSignal(int32_t index, IQvlMSSignalObject** out) const {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const CSignalEntry* entry = nullptr;
    for (const CSignalEntry& e : entries_) {
        if (e.signalIndex == index) {
            entry = &e;
            break;
        }
    }
    if (!entry)
        return E_INVALIDARG;
    ComPtr<IQvlMSSignalObject> signal;
    HRESULT hr = createInstance(CLSID_MSSignalObject, signal, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    signal->put_IsParameter(entry->isParameter);
    signal->put_IsMassRange(entry->isMassRange);
    signal->put_IsAllTimeSegments(entry->isAllTimeSegments);
    signal->put_IsAllScanSegments(entry->isAllScanSegments);
    signal->put_ParameterIndex(entry->parameterIndex);
    signal->put_SignalTag(entry->signalTag);
    signal->put_OffsetYMinimum(entry->offsetYMinimum);
    signal->put_RangeYMaximum(entry->rangeYMaximum);
    signal->put_Label(entry->label);
    signal->put_SpectrumType(entry->spectrumType);
    signal->put_PolarityType(entry->polarityType);
    if (entry->nameIndex >= 0 && static_cast<size_t>(entry->nameIndex) < names_.size())
        signal->put_Name(names_[static_cast<size_t>(entry->nameIndex)]);
    hr = S_OK;
    if (entry->isMassRange == VARIANT_TRUE)
        hr = signal->put_ArrayOfMassRanges(entry->massRanges);
    if (SUCCEEDED(hr) && entry->isAllTimeSegments == VARIANT_FALSE)
        hr = signal->PutArrayOfTimeSegments(entry->timeSegments);
    if (SUCCEEDED(hr) && entry->isAllScanSegments == VARIANT_FALSE)
        hr = signal->put_ArrayOfScanSegments(entry->scanSegments);
    if (FAILED(hr))
        return hr;
    *out = signal.detach();
    return S_OK;
}

HRESULT CSignals::GetSignalAt(int32_t position, CSignalEntry* entry) const {
    if (!entry)
        return E_POINTER;
    if (position < 0 || position >= count())
        return E_INVALIDARG;
    auto it = entries_.begin();
    std::advance(it, position);
    *entry = *it;
    return S_OK;
}

HRESULT CSignals::GetSignalIdList(Variant* indexes) const {
    if (!indexes)
        return E_POINTER;
    indexes->clear();
    if (entries_.empty())
        return S_OK;
    std::optional<SafeArray> array =
        SafeArray::create(VT_I4, {SafeArrayBound{static_cast<uint32_t>(entries_.size()), 0}});
    if (!array)
        return E_OUTOFMEMORY;
    std::span<int32_t> out = array->data<int32_t>();
    size_t i = 0;
    for (const CSignalEntry& e : entries_)
        out[i++] = e.signalIndex;
    *indexes = Variant(std::move(*array));
    return S_OK;
}

HRESULT CReferenceMasses::Put(const Variant& masses, bool* changed) {
    CTraceScope scope(6, "CQvlMSMethod::CReferenceMasses:");
    *changed = false;
    if (masses.isEmpty()) {
        *changed = !entries_.empty();
        entries_.clear();
        return S_OK;
    }
    const SafeArray* array = masses.parray();
    if (masses.vt() != (VT_ARRAY | VT_R8) || !array || array->dims() != 2)
        return E_INVALIDARG;
    if (array->bounds()[1].elements != 2)
        return E_INVALIDARG;
    const size_t rows = array->bounds()[0].elements;
    const std::span<const double> values = array->data<double>();
    // Dimension 1 varies fastest: row i's flag is element i, its mass rows + i.
    const auto flagOf = [&](size_t i) { return values[i] != 0.0 ? VARIANT_TRUE : VARIANT_FALSE; };
    if (rows == entries_.size()) {
        bool same = true;
        for (size_t i = 0; i < rows && same; ++i)
            same = entries_[i].first == flagOf(i) && entries_[i].second == values[rows + i];
        if (same)
            return S_OK;
    }
    try {
        std::vector<std::pair<VARIANT_BOOL, double>> next(rows);
        for (size_t i = 0; i < rows; ++i)
            next[i] = {flagOf(i), values[rows + i]};
        entries_ = std::move(next);
    } catch (const std::bad_alloc&) {
        entries_.clear();
        return E_OUTOFMEMORY;
    }
    *changed = true;
    return S_OK;
}

HRESULT CReferenceMasses::Get(Variant* masses) const {
    if (!masses)
        return E_POINTER;
    masses->clear();
    if (entries_.empty())
        return S_OK;
    const uint32_t rows = static_cast<uint32_t>(entries_.size());
    std::optional<SafeArray> array =
        SafeArray::create(VT_R8, {SafeArrayBound{rows, 0}, SafeArrayBound{2, 0}});
    if (!array)
        return E_UNEXPECTED;
    std::span<double> out = array->data<double>();
    for (uint32_t i = 0; i < rows; ++i) {
        out[i] = entries_[i].first ? -1.0 : 0.0;
        out[rows + i] = entries_[i].second;
    }
    *masses = Variant(std::move(*array));
    return S_OK;
}
