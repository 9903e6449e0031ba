// CDisplayThrottle: admits at most five spectra per 4500 ms to the
// real-time signal buffer. A window of the five last admitted spectra
// {time ms, MS level}, newest first, with the count of MS1 and of MS2
// entries in it; an MS1 spectrum may displace MS2 spectra from a full
// window, an MS2 spectrum never displaces anything. Worker only.
#pragma once

#include <array>
#include <cstdint>

class CDisplayThrottle {
  public:
    static constexpr int32_t kEntries = 5;
    static constexpr int32_t kIntervalMs = 4500;

    CDisplayThrottle() { Reset(); }
    // Every entry {0, level 1}: counts 5 and 0.
    void Reset();
    // 1 when the spectrum stays away from the signal buffer, 0 when admitted.
    int32_t IsBusy(int32_t timeMs, int32_t msLevel);

    int32_t MS1Count() const { return m_nMS1; }
    int32_t MS2Count() const { return m_nMS2; }

  private:
    struct Entry {
        int32_t timeMs = 0;
        int32_t msLevel = 1;
    };
    std::array<Entry, kEntries> m_Entries{};
    int32_t m_nMS1 = kEntries;
    int32_t m_nMS2 = 0;
};
