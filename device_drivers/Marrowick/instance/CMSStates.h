// CMSStates: the four state values the driver shows its host (not-ready
// word, raw-data state, host run state, control state) and the control bits
// behind the control state. The data instance owns one; its writers hold the
// process-wide lock (g_csGlobal): the data instance's state changes, the
// worker's readback handling and the COM threads' control requests. The
// values are atomic, so that a reader on any thread may look without it.
#pragma once

#include <atomic>
#include <cstdint>

#include "Marrowick.h"
#include "hresult.h"

// Host run states (the name is driver string 110 + value).
enum HostRunState : int32_t {
    kRunStatePrerun = 2,
    kRunStateStandby = 3,
    kRunStateOffline = 4,
    kRunStatePowerOff = 5,
    kRunStateAborted = 6,
    kRunStateWaiting = 7,
    kRunStatePreparing = 8,
    kRunStatePostrun = 9,
    kRunStateRun = 10,
    kRunStateInjecting = 11,
    kRunStatePowerOn = 12,
    kRunStateInitializing = 13,
};

// ACQ_ControlStates: the driver's type library (Marrowick.h).

// Control bits; 1 and 64 stand alone, the others exclude each other.
inline constexpr int32_t kControlUndetermined = 1;
inline constexpr int32_t kControlStandingBy = 2;
inline constexpr int32_t kControlVenting = 4;
inline constexpr int32_t kControlVented = 8;
inline constexpr int32_t kControlPumpingDown = 16;
inline constexpr int32_t kControlOperating = 32;
inline constexpr int32_t kControlFaulting = 64;
inline constexpr int32_t kControlPoweredOff = 128;

// Not-ready bits.
inline constexpr int32_t kNotReadyParameters = 0x2;
inline constexpr int32_t kNotReadyPreparing = 0x4;
inline constexpr int32_t kNotReadyTemperature = 0x8;
inline constexpr int32_t kNotReadyFlushing = 0x10;
inline constexpr int32_t kNotReadyErrorState = 0x200;
inline constexpr int32_t kNotReadyIonSource = 0x400;
inline constexpr int32_t kNotReadyPolarity = 0x800;
inline constexpr int32_t kNotReadyAppiLamp = 0x1000;
inline constexpr int32_t kNotReadyTuneFile = 0x4000;
inline constexpr int32_t kNotReadyTuneProfile = 0x8000;
inline constexpr int32_t kNotReadyFastPolarity = 0x10000;
inline constexpr int32_t kNotReadyHost = 1 << 27;

class CMSStates {
  public:
    virtual ~CMSStates() = default;

    bool IsNotReady(int32_t bit) const { return (m_nNotReady & bit) != 0; }
    bool IsNotReadyExcept(int32_t mask) const { return (m_nNotReady & ~mask) != 0; }
    // A set value of 1 sets the bit, any other clears it; whether any bit is set after.
    bool SetNotReady(int32_t bit, int32_t set);
    int32_t NotReadyWord() const { return m_nNotReady; }

    int32_t get_RunState() const { return m_nRunState; }
    int32_t UpdateRunStates(int32_t hostState);

    int32_t get_RawdataState() const { return m_nRawdataState; }
    int32_t put_RawdataState(int32_t state);

    int32_t SetControlBit(int32_t bit, int32_t on);
    int32_t ControlBits() const { return m_nControlBits; }
    int32_t get_ControlState() const;
    HRESULT put_ControlState(int32_t requested);

  private:
    std::atomic<int32_t> m_nNotReady{0};
    std::atomic<int32_t> m_nRawdataState{0};
    std::atomic<int32_t> m_nRunState{kRunStateOffline};
    std::atomic<int32_t> m_nControlBits{kControlUndetermined};
};
