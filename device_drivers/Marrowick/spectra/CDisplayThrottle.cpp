// The signal buffer's admission window (see CDisplayThrottle.h).
#include "spectra/CDisplayThrottle.h"

#include <cstddef>

void CDisplayThrottle::Reset() {
    m_Entries.fill(Entry{});
    m_nMS1 = kEntries;
    m_nMS2 = 0;
}

int32_t CDisplayThrottle::IsBusy(int32_t timeMs, int32_t msLevel) {
    const Entry& oldest = m_Entries[kEntries - 1];
    // 64-bit: a time far from the oldest entry's never wraps into the window.
    if (static_cast<int64_t>(timeMs) - oldest.timeMs < kIntervalMs) {
        if (msLevel == 1 && m_nMS2 == 0)
            return 1;
        if (msLevel == 2)
            return 1;
    }
    if (oldest.msLevel == 1)
        --m_nMS1;
    else
        --m_nMS2;
    for (int32_t i = kEntries - 1; i > 0; --i)
        m_Entries[static_cast<size_t>(i)] = m_Entries[static_cast<size_t>(i - 1)];
    m_Entries[0] = Entry{timeMs, msLevel};
    if (msLevel == 1)
        ++m_nMS1;
    else
        ++m_nMS2;
    return 0;
}
