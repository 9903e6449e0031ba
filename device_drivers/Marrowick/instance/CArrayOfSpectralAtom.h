// CArrayOfSpectralAtom: the pool of spectrum wrappers (300 slots). The
// receive thread takes a wrapper for each spectrum, the worker gives it
// back; the pool owns every wrapper in it, so a running acquisition
// allocates only when the number of points changes. Every operation holds
// the process-wide lock (g_csGlobal) for the slot walk only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "criticalSection.h"
#include "hresult.h"
#include "instance/CWrapperAtom.h"

inline constexpr int32_t kSpectrumPoolSlots = 300;

class CArrayOfSpectralAtom {
  public:
    CArrayOfSpectralAtom(int32_t slots, CriticalSection& lock);

    // A wrapper of at least `points` samples stamped with the call's values,
    // or null when every slot is in use (the spectrum is lost).
    CWrapperAtom* GetSpectralAtom(int32_t blockWords, int32_t points, int32_t timeSegment,
                                  int32_t scanSegment, int32_t currentTimeMs,
                                  int32_t receiverValue1, int32_t receiverValue2, double start,
                                  double end);
    // S_OK, or E_FAIL when the wrapper is not in the pool.
    HRESULT ReleaseSpectralAtom(CWrapperAtom* wrapper);
    // Idle wrappers of another size go now, busy ones when they come back.
    void UpdateNumberOfDataPoints(int32_t points);

    int32_t NumberOfDataPoints() const;
    int32_t InUse() const;
    int32_t Allocated() const;

  private:
    struct Slot {
        std::unique_ptr<CWrapperAtom> wrapper;
        bool inUse = false;
        int32_t capacity = 0;
    };
    CriticalSection& lock_;
    int32_t points_ = 0;
    std::vector<Slot> slots_;
};
