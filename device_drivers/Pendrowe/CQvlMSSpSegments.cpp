// The method object's segment operations (time segments and data-dependent
// segments), its data-dependent values, signals and reference masses, and
// the copy of a whole acquisition method. Each works on the acquisition
// method under the data lock, marks it changed on success and notifies
// after the lock is released.
#include <cmath>

#include "CQvlMSSp.h"
#include "CTraceScope.h"

namespace {

constexpr int32_t kCopyLevel = 7;

using Segments = CQvlMSMethod::Segments;

// A start time to the second, as segments are matched.
double toTheSecond(double minutes) {
    return std::ceil(60.0 * minutes + 0.5) / 60.0;
}

} // namespace

HRESULT CQvlMSSp::insertSegment(Segments which, double start, int32_t* index, bool* created) {
    *created = false;
    CriticalSectionLock lock(dataLock_);
    if (!(start > 0.0) || !std::isfinite(start))
        return E_INVALIDARG;
    const int32_t count = acquisition_->GetNumberOf(which);
    int32_t preceding = -1;
    for (int32_t i = count - 1; i >= 0; --i) {
        const double at = acquisition_->Retrieve(which, i)->startTime();
        if (at == start) {
            *index = i;
            return S_OK;
        }
        if (at < start) {
            preceding = i;
            break;
        }
    }
    if (preceding < 0)
        return E_INVALIDARG;
    const CParameterBlock& before = *acquisition_->Retrieve(which, preceding);
    if (start - before.startTime() < minimumStartTimeGap_)
        return E_ACCESSDENIED;
    if (preceding + 1 < count &&
        acquisition_->Retrieve(which, preceding + 1)->startTime() - start < minimumStartTimeGap_)
        return E_ACCESSDENIED;
    auto copy = std::make_unique<CParameterBlock>(before);
    copy->setStartTime(start);
    const HRESULT hr = acquisition_->Insert(which, std::move(copy), preceding);
    if (FAILED(hr))
        return hr;
    acquisition_->SetModified(true);
    *index = preceding + 1;
    *created = true;
    return S_OK;
}

HRESULT CQvlMSSp::removeSegment(Segments which, int32_t i) {
    CriticalSectionLock lock(dataLock_);
    if (acquisition_->GetNumberOf(which) < 2)
        return E_INVALIDARG;
    if (FAILED(acquisition_->Remove(which, i)))
        return E_INVALIDARG;
    if (i == 0)
        acquisition_->Retrieve(which, 0)->setStartTime(0.0);
    const int32_t left = acquisition_->GetNumberOf(which);
    if (currentTimeSegment_ >= left)
        currentTimeSegment_ = 0;
    acquisition_->SetModified(true);
    return S_OK;
}

HRESULT CQvlMSSp::putStartSegment(Segments which, int32_t ts, double start) {
    CriticalSectionLock lock(dataLock_);
    const int32_t count = acquisition_->GetNumberOf(which);
    if (ts <= 0 || ts >= count || !(start > 0.0) || !std::isfinite(start))
        return E_INVALIDARG;
    const auto startOf = [&](int32_t i) { return acquisition_->Retrieve(which, i)->startTime(); };
    // The segment that will precede the moved one (possibly the moved one itself).
    int32_t place = 0;
    for (int32_t k = 1; k < count && !(startOf(k) > start); ++k)
        place = k;
    if (place != ts && start - startOf(place) < minimumStartTimeGap_)
        return E_ACCESSDENIED;
    const int32_t following = place + 1;
    if (following < count && following != ts && startOf(following) - start < minimumStartTimeGap_)
        return E_ACCESSDENIED;
    if (place == ts || place == ts - 1) {
        acquisition_->Retrieve(which, ts)->setStartTime(start);
    } else {
        std::unique_ptr<CParameterBlock> moved;
        if (FAILED(acquisition_->Remove(which, ts, &moved)))
            return E_UNEXPECTED;
        moved->setStartTime(start);
        if (FAILED(acquisition_->Insert(which, std::move(moved), place > ts ? place - 1 : place)))
            return E_UNEXPECTED;
    }
    acquisition_->SetModified(true);
    return S_OK;
}

// ---- IQvlMSSetpoints

HRESULT CQvlMSSp::InsertTimeSegment(double start, int32_t* ts) {
    CTraceScope scope(kCopyLevel, "CQvlMSSp::InsertTimeSegment");
    if (!ts)
        return E_POINTER;
    bool created = false;
    const HRESULT hr = insertSegment(Segments::Time, start, ts, &created);
    if (created)
        BrolNotifyTimeSegmentCreated(*ts, start);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQvlMSSp::DeleteTimeSegment(int32_t ts) {
    CTraceScope scope(kCopyLevel, "CQvlMSSp::RemoveTimeSegment");
    const HRESULT hr = removeSegment(Segments::Time, ts);
    if (hr == S_OK)
        BrolNotifyTimeSegmentDeleted(ts);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQvlMSSp::GetStartTimeSegment(int32_t ts, double* start) {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::GetStartTimeSegment");
    if (!start)
        return E_POINTER;
    *start = 0.0;
    CriticalSectionLock lock(dataLock_);
    const CParameterBlock* block = acquisition_->RetrieveTimeSegmentParameters(ts);
    if (!block)
        return E_INVALIDARG;
    *start = block->startTime();
    return S_OK;
}

HRESULT CQvlMSSp::PutStartTimeSegment(int32_t ts, double start) {
    CTraceScope scope(kCopyLevel, "CQvlMSSp::PutStartTimeSegment");
    scope.TracePrint("Set Critical Section");
    const HRESULT hr = putStartSegment(Segments::Time, ts, start);
    scope.TracePrint("Releaing Critical Section");
    if (hr == S_OK)
        BrolNotifyStartTimeSegmentChanged(ts, start);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQvlMSSp::StartTimeSegmentIndex(double start, int32_t* ts) {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::GetStartTimeIndex");
    if (!ts)
        return E_POINTER;
    scope.TracePrint("Set Critical Section");
    CriticalSectionLock lock(dataLock_);
    const double wanted = toTheSecond(start);
    for (int32_t i = 0; i < acquisition_->GetNumberOfTimeSegments(); ++i) {
        if (toTheSecond(acquisition_->RetrieveTimeSegmentParameters(i)->startTime()) == wanted) {
            *ts = i;
            scope.TracePrint("Release Critical Section");
            return S_OK;
        }
    }
    scope.TracePrint("Release Critical Section");
    return E_INVALIDARG;
}

HRESULT CQvlMSSp::PutCurrentTimeSegment(int32_t ts) {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::PutCurrentTimeSegment");
    int32_t count = 0;
    {
        CriticalSectionLock lock(dataLock_);
        count = acquisition_->GetNumberOfTimeSegments();
    }
    if (ts < 0 || ts >= count)
        return E_INVALIDARG;
    currentTimeSegment_ = ts;
    return S_OK;
}

HRESULT CQvlMSSp::AppendScanSegment(int32_t ts) {
    CTraceScope scope(kCopyLevel, "CQvlMSSp::AppendScanSegmen");
    HRESULT hr = S_OK;
    int32_t scans = 0;
    {
        CriticalSectionLock lock(dataLock_);
        CParameterBlock* block = acquisition_->RetrieveTimeSegmentParameters(ts);
        if (!block) {
            scope.TracePrint("Can't find TimeSegmentIndex %d", ts);
            return E_INVALIDARG;
        }
        hr = block->AppendScanSegment(false);
        if (SUCCEEDED(hr))
            acquisition_->SetModified(true);
        scans = block->scanSegmentsInUse();
    }
    if (SUCCEEDED(hr))
        BrolNotifyScanSegmentCreated(ts, scans);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQvlMSSp::RemoveScanSegment(int32_t ts) {
    CTraceScope scope(kCopyLevel, "CQvlMSSp::RemoveScanSegmen");
    HRESULT hr = S_OK;
    {
        CriticalSectionLock lock(dataLock_);
        CParameterBlock* block = acquisition_->RetrieveTimeSegmentParameters(ts);
        if (!block)
            return E_OUTOFMEMORY;
        // A time segment keeps at least one scan segment: without one, every
        // value of the segment could no longer be read or written.
        if (block->scanSegmentsInUse() <= 1)
            return E_INVALIDARG;
        hr = block->RemoveLastScanSegment();
        if (SUCCEEDED(hr))
            acquisition_->SetModified(true);
    }
    if (SUCCEEDED(hr))
        BrolNotifyScanSegmentDeleted(ts);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

// ---- IQvlMSDataDependentExperiments (no notifications)

HRESULT CQvlMSSp::InsertDDESegment(double start, int32_t* segment) {
    CTraceScope scope(kCopyLevel, "CQvlMSSp::InsertDDESegment");
    if (!segment)
        return E_POINTER;
    bool created = false;
    const HRESULT hr = insertSegment(Segments::DataDependent, start, segment, &created);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQvlMSSp::RemoveDDESegment(int32_t segment) {
    CTraceScope scope(kCopyLevel, "CQvlMSSp::RemoveDDESegment");
    const HRESULT hr = removeSegment(Segments::DataDependent, segment);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQvlMSSp::PutStartDDESegment(int32_t segment, double start) {
    CTraceScope scope(kCopyLevel, "CQvlMSSp::PutStartDDESegment");
    const HRESULT hr = putStartSegment(Segments::DataDependent, segment, start);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQvlMSSp::put_DDEValues(int32_t segment, int32_t index, const Variant& value) {
    CTraceScope scope(kCopyLevel, "CQvlMSSp::PutDDEValues");
    HRESULT hr = S_OK;
    int32_t changed = 0;
    {
        CriticalSectionLock lock(dataLock_);
        hr = acquisition_->PutDDEValue(segment, index, value, &changed, false);
        if (hr == S_OK && changed)
            acquisition_->SetModified(true);
    }
    if (hr == S_OK && changed)
        BrolNotifyDDEValueChanged(segment, index, value);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

// ---- IQvlMSSignals

HRESULT CQvlMSSp::PutSignal(int32_t index, IQvlMSSignalObject* signal) {
    CTraceScope scope(kCopyLevel, "CQvlMSSp::PutSignal");
    HRESULT hr = S_OK;
    int32_t change = kSignalUnchanged;
    {
        CriticalSectionLock lock(dataLock_);
        hr = acquisition_->PutSignal(index, signal, &change);
        if (change != kSignalUnchanged)
            acquisition_->SetModified(true);
    }
    if (change == kSignalCreated)
        BrolNotifyChromatogramCreated(index);
    else if (change == kSignalDeleted)
        BrolNotifyChromatogramDelete(index);
    else if (change == kSignalReplaced)
        BrolNotifyChromatogramChanged(index);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQvlMSSp::GetSignal(int32_t index, IQvlMSSignalObject** signal) {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::GetSignal");
    if (!signal)
        return E_POINTER;
    CriticalSectionLock lock(dataLock_);
    return acquisition_->GetSignal(index, signal);
}

HRESULT CQvlMSSp::GetSignalIndexes(Variant* indexes) {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::GetSignalIndexes");
    if (!indexes)
        return E_POINTER;
    CriticalSectionLock lock(dataLock_);
    return acquisition_->GetSignalIdList(indexes);
}

// ---- IQvlMSCalibrations: reference masses (no notifications)

HRESULT CQvlMSSp::GetReferenceMasses(int32_t selector, Variant* masses) {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::GetReferenceMasses");
    if (!masses)
        return E_POINTER;
    CriticalSectionLock lock(dataLock_);
    return acquisition_->GetReferenceMasses(selector, masses);
}

HRESULT CQvlMSSp::PutReferenceMasses(int32_t selector, const Variant& masses) {
    CTraceScope scope(kSegmentLevel, "CQvlMSSp::PutReferenceMasses");
    if (!masses.isEmpty() && masses.vt() != (VT_ARRAY | VT_R8))
        return E_INVALIDARG;
    CriticalSectionLock lock(dataLock_);
    bool changed = false;
    const HRESULT hr = acquisition_->PutReferenceMasses(selector, masses, &changed);
    if (SUCCEEDED(hr) && changed)
        acquisition_->SetModified(true);
    return hr;
}

// ---- IQvlMSSp

HRESULT CQvlMSSp::CopyMethod(IQvlMSSp* source) {
    CTraceScope scope(kCopyLevel, "CQvlMSSp::CopyMethod");
    scope.TracePrint("Dest=0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    scope.TracePrint("IQvlMSSp pIQvlMSSpSource this=0x%x",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(source)));
    if (!source)
        return E_POINTER;
    std::unique_ptr<CQvlMSMethod> copy;
    try {
        copy = std::make_unique<CQvlMSMethod>(general_.get(), kMethodAcquisition, false);
    } catch (const std::bad_alloc&) {
        scope.TracePrint("pNewMSMethod == NULL!!!");
        return E_POINTER;
    }
    scope.TracePrint("Before calling CopySetpoints()");
    // The source takes its own data lock; this object's is not held here, so
    // a source that is this object copies itself safely.
    const HRESULT hr = copy->CopySetpoints(source);
    if (FAILED(hr)) {
        scope.TracePrint("CopySetpoints falied hr=0x%x", static_cast<unsigned>(hr));
        return hr;
    }
    scope.TracePrint("Replace old method with the new method");
    ComPtr<IPersistStorage> persist;
    if (SUCCEEDED(ComPtr<IUnknown>(source).queryInterface(persist)))
        copy->SetModified(false);
    scope.TracePrint("Going to the Critical Section");
    {
        CriticalSectionLock lock(dataLock_);
        std::swap(acquisition_, copy);
    }
    scope.TracePrint("Left the Critical Section");
    copy.reset(); // the old method, destroyed outside the lock
    BrolNotifyNewMethod();
    scope.TracePrint(" CQvlMSSp::CopyMethod hr=%d", hr);
    return hr;
}
