// The host's state values and the control bits (see CMSStates.h).
#include "instance/CMSStates.h"

#include "CTraceScope.h"
#include "diagnostics/Log_File.h"
#include "win32Thread.h"

#include <functional>
#include <thread>

namespace {

unsigned threadIdNumber() {
    return static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

} // namespace

bool CMSStates::SetNotReady(int32_t bit, int32_t set) {
    const int32_t old = m_nNotReady;
    m_nNotReady = set == 1 ? (old | bit) : (old & ~bit);
    Log_File::Print("CurrentNotReadyState=0x%x, NewNotReady State=0x%x, NotReadyFlag=0x%x, "
                    "SetTrue=%d, TheadId=0x%x",
                    static_cast<unsigned>(old), static_cast<unsigned>(m_nNotReady),
                    static_cast<unsigned>(bit), set, threadIdNumber());
    return m_nNotReady != 0;
}

int32_t CMSStates::UpdateRunStates(int32_t hostState) {
    if (hostState != m_nRunState) {
        Log_File::Print("CMSStates::UpdateRunStates=0x%x, New Run State=0x%x, NotRdy=0x%x, "
                        "ThreadId=0x%x",
                        static_cast<unsigned>(m_nRunState), static_cast<unsigned>(hostState),
                        static_cast<unsigned>(m_nNotReady), threadIdNumber());
        m_nRunState = hostState;
    }
    return 0;
}

int32_t CMSStates::put_RawdataState(int32_t state) {
    CTraceScope scope(3, "CMSStates::put_RawdataState");
    const int32_t previous = m_nRawdataState;
    m_nRawdataState = state;
    scope.TracePrint("New Raw Data State=%d", state);
    return previous;
}

int32_t CMSStates::SetControlBit(int32_t bit, int32_t on) {
    switch (bit) {
    case kControlUndetermined:
    case kControlFaulting:
        m_nControlBits = on == 1 ? (m_nControlBits | bit) : (m_nControlBits & ~bit);
        break;
    case kControlStandingBy:
    case kControlVenting:
    case kControlVented:
    case kControlPumpingDown:
    case kControlOperating:
    case kControlPoweredOff:
        m_nControlBits = bit | (m_nControlBits & kControlFaulting);
        break;
    default:
        break;
    }
    return 0;
}

int32_t CMSStates::get_ControlState() const {
    CTraceScope scope(2, "CMSStates::get_ControlState");
    struct Order {
        int32_t bit;
        int32_t state;
    };
    static constexpr Order kOrder[] = {
        {kControlUndetermined, ACQ_Undetermined}, {kControlFaulting, ACQ_Faulting},
        {kControlPumpingDown, ACQ_PumpingDown},   {kControlVented, ACQ_Vented},
        {kControlVenting, ACQ_Venting},           {kControlPoweredOff, ACQ_PoweredOff},
        {kControlStandingBy, ACQ_StandingBy},     {kControlOperating, ACQ_Operating},
    };
    int32_t state = ACQ_Standby;
    for (const Order& o : kOrder) {
        if (m_nControlBits & o.bit) {
            state = o.state;
            break;
        }
    }
    scope.TracePrint("get_ControlState return = %d", state);
    return state;
}

HRESULT CMSStates::put_ControlState(int32_t requested) {
    CTraceScope scope(3, "CMSStates::put_ControlState");
    const int32_t current = get_ControlState();
    scope.TracePrint("currentState=%d; newState=%d", current, requested);
    HRESULT hr = E_ACCESSDENIED;
    switch (current) {
    case ACQ_Undetermined:
    case ACQ_Operating:
    case ACQ_StandingBy:
    case ACQ_PoweredOff:
        if (requested == ACQ_Standby) {
            SetControlBit(kControlStandingBy, 1);
            hr = S_OK;
        } else if (requested == ACQ_Off || requested == ACQ_Vent || requested == ACQ_PoweredOff) {
            SetControlBit(kControlPoweredOff, 1);
            hr = S_OK;
        } else if (requested == ACQ_Operate) {
            SetControlBit(kControlOperating, 1);
            hr = S_OK;
        }
        break;
    case ACQ_Venting:
        if (requested == ACQ_Vent)
            hr = S_OK;
        break;
    case ACQ_Vented:
    case ACQ_PumpingDown:
        if (requested == ACQ_Vent || requested == ACQ_PumpDown)
            hr = S_OK;
        break;
    default:
        break;
    }
    scope.TracePrint("hr = 0x%x", static_cast<unsigned>(hr));
    return hr;
}
