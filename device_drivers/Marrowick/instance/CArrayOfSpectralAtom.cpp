// The spectrum pool (see CArrayOfSpectralAtom.h).
#include "instance/CArrayOfSpectralAtom.h"

#include <algorithm>
#include <new>

#include "CTraceScope.h"
#include "diagnostics/Log_File.h"
#include "hresult.h"

CArrayOfSpectralAtom::CArrayOfSpectralAtom(int32_t slots, CriticalSection& lock)
    : lock_(lock), slots_(static_cast<size_t>(std::max(slots, 0))) {}

CWrapperAtom* CArrayOfSpectralAtom::GetSpectralAtom(int32_t blockWords, int32_t points,
                                                    int32_t timeSegment, int32_t scanSegment,
                                                    int32_t currentTimeMs, int32_t receiverValue1,
                                                    int32_t receiverValue2, double start,
                                                    double end) {
    CTraceScope scope(2, "CArrayOfSpectralAtom::GetSpectralAtom");
    CriticalSectionLock lock(lock_);
    auto stamp = [&](CWrapperAtom& w, double s, double e) {
        w.m_nBlockWords = blockWords;
        w.m_nTimeSegment = timeSegment;
        w.m_nScanSegment = scanSegment;
        w.m_nCurrentTimeMs = currentTimeMs;
        w.m_nReceiverValue1 = receiverValue1;
        w.m_nReceiverValue2 = receiverValue2;
        w.m_dStart = s;
        w.m_dEnd = e;
        w.m_nPoints = points;
    };
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (slot.wrapper && !slot.inUse && slot.capacity >= points) {
            slot.inUse = true;
            stamp(*slot.wrapper, start, end);
            scope.TracePrint("Found as used at index %d", static_cast<int>(i));
            return slot.wrapper.get();
        }
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (slot.wrapper)
            continue;
        const int32_t capacity = std::max(points_, points);
        try {
            slot.wrapper = std::make_unique<CWrapperAtom>(ATOMTYPE_SPECTRUM, capacity);
        } catch (const std::bad_alloc&) {
            Log_File::PrintText("GetSpectralAtom::Failed in new CWrapperAtom");
            return nullptr;
        }
        slot.capacity = capacity;
        slot.inUse = true;
        stamp(*slot.wrapper, 0.0, 0.0);
        scope.TracePrint("Realloc wrapperAtom at index %d", static_cast<int>(i));
        return slot.wrapper.get();
    }
    scope.TracePrint("Slosts are all full!");
    return nullptr;
}

HRESULT CArrayOfSpectralAtom::ReleaseSpectralAtom(CWrapperAtom* wrapper) {
    CTraceScope scope(2, "CArrayOfSpectralAtom::ReleaseSpectralAtom");
    CriticalSectionLock lock(lock_);
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (!wrapper || slot.wrapper.get() != wrapper)
            continue;
        scope.TracePrint("Found it at %d", static_cast<int>(i));
        if (slot.capacity != points_) {
            slot.wrapper.reset();
            slot.capacity = 0;
        }
        slot.inUse = false;
        return S_OK;
    }
    return E_FAIL;
}

void CArrayOfSpectralAtom::UpdateNumberOfDataPoints(int32_t points) {
    CTraceScope scope(2, "CArrayOfSpectralAtom::UpdateNumberOfDataPoints");
    CriticalSectionLock lock(lock_);
    points_ = points;
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (slot.wrapper && !slot.inUse && slot.capacity != points) {
            scope.TracePrint("Delete WrapperAtom at index=%d", static_cast<int>(i));
            slot.wrapper.reset();
            slot.capacity = 0;
        }
    }
}

int32_t CArrayOfSpectralAtom::NumberOfDataPoints() const {
    CriticalSectionLock lock(lock_);
    return points_;
}

int32_t CArrayOfSpectralAtom::InUse() const {
    CriticalSectionLock lock(lock_);
    return static_cast<int32_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.inUse; }));
}

int32_t CArrayOfSpectralAtom::Allocated() const {
    CriticalSectionLock lock(lock_);
    return static_cast<int32_t>(std::count_if(slots_.begin(), slots_.end(),
                                              [](const Slot& s) { return s.wrapper != nullptr; }));
}
