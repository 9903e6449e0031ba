// The data instance's run states and not-ready states: the internal TOF
// state machine behind the host run state, the not-ready word with the error
// strings of its bits, and the internal state changes. States change under
// g_csGlobal; host notifications and error-string updates run after it.
#include "CTraceScope.h"
#include "configuration/driverStrings.h"
#include "instance/CDataInstance.h"

namespace {

// The host run state each internal state shows.
int32_t hostRunStateOf(int32_t internalState) {
    switch (internalState) {
    case kTofOffline:
        return kRunStateOffline;
    case kTofConnecting:
        return kRunStatePowerOn;
    case kTofOff:
        return kRunStatePowerOff;
    case kTofStandby:
        return kRunStateStandby;
    case kTofReady:
        return kRunStatePrerun;
    case kTofPreparing:
        return kRunStatePreparing;
    case kTofWaiting:
        return kRunStateWaiting;
    case kTofRun:
        return kRunStateRun;
    default:
        return -1;
    }
}

// Whether the internal state may go from `current` to `requested`; `writeBack`
// is set when the transition writes the Operate control state back.
bool transitionAllowed(int32_t current, int32_t requested, bool* writeBack) {
    *writeBack = false;
    switch (requested) {
    case kTofOffline:
        return current != kTofOffline;
    case kTofConnecting:
        return current == kTofOffline || current == kTofOff;
    case kTofOff:
        return current != kTofOff;
    case kTofStandby:
        return current == kTofConnecting || current == kTofOff || current == kTofReady;
    case kTofReady:
        if (current == kTofConnecting || current == kTofOff || current == kTofStandby) {
            *writeBack = true;
            return true;
        }
        return current == kTofPreparing || current == kTofWaiting || current == kTofRun;
    case kTofPreparing:
        return current == kTofReady;
    case kTofWaiting:
        return current == kTofPreparing;
    case kTofRun:
        return current == kTofWaiting;
    default:
        return false;
    }
}

struct NotReadyMessage {
    int32_t bit;
    int32_t id;
    int32_t priority;
    int32_t errorState;
};

constexpr NotReadyMessage kNotReadyMessages[] = {
    {kNotReadyTemperature, 20480, 4, 0},   {kNotReadyFlushing, 20481, 7, 0},
    {kNotReadyIonSource, 20482, 10, 1},    {kNotReadyPolarity, 20484, 8, 0},
    {kNotReadyAppiLamp, 20486, 11, 0},     {kNotReadyTuneFile, 20488, 12, 1},
    {kNotReadyFastPolarity, 20489, 10, 1}, {kNotReadyHost, 20485, 3, 0},
};

const NotReadyMessage* messageOf(int32_t bit) {
    for (const NotReadyMessage& m : kNotReadyMessages)
        if (m.bit == bit)
            return &m;
    return nullptr;
}

} // namespace

bool CDataInstance::put_InternalTofState(int32_t internalState) {
    CTraceScope scope(3, "CMSStates::put_InternalTofState");
    CriticalSectionLock lock(g_csGlobal);
    bool writeBack = false;
    if (!transitionAllowed(m_nInternalTofState, internalState, &writeBack))
        return false;
    if (writeBack)
        PutControlStateToRegistry(ACQ_Operating);
    m_nInternalTofState = internalState;
    m_MSStates.UpdateRunStates(hostRunStateOf(internalState));
    return true;
}

int32_t CDataInstance::GetInstrumentRunState() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_nInternalTofState;
}

bool CDataInstance::UpdateRunStates(int32_t internalState) {
    CTraceScope scope(3, "CDataInstance::UpdateRunStates");
    bool accepted;
    bool changed;
    {
        CriticalSectionLock lock(g_csGlobal);
        const int32_t before = m_nInternalTofState;
        accepted = put_InternalTofState(internalState);
        changed = m_nInternalTofState != before;
    }
    if (!changed)
        return accepted;
    scope.TracePrint("UpdateRunStates RunState changed");
    BrolNotifyControlChange();
    switch (internalState) {
    case kTofOff:
    case kTofStandby:
        UpdateNotReadyStates(kNotReadyPreparing, 0);
        if (m_pToSignalBuffer) {
            m_pToSignalBuffer->StopRun();
            m_pToSignalBuffer->ClearSpectra();
        }
        break;
    case kTofPreparing:
        UpdateNotReadyStates(kNotReadyPreparing, 1);
        break;
    case kTofRun: {
        {
            CriticalSectionLock lock(g_csGlobal);
            m_MSStates.put_RawdataState(2);
        }
        UpdateNotReadyStates(kNotReadyPreparing, 0);
        BrolNotifyRawdataChanged();
        break;
    }
    default:
        UpdateNotReadyStates(kNotReadyPreparing, 0);
        break;
    }
    return accepted;
}

bool CDataInstance::UpdateNotReadyStates(int32_t bit, int32_t set) {
    CTraceScope scope(3, "CDataInstance::UpdateNotReadyStates");
    scope.TracePrint("UpdateNotReadyState 0x%x with %d", static_cast<unsigned>(bit), set);
    bool before;
    bool after;
    {
        CriticalSectionLock lock(g_csGlobal);
        before = m_MSStates.IsNotReadyExcept(0);
        after = m_MSStates.SetNotReady(bit, set);
    }
    if (const NotReadyMessage* message = messageOf(bit)) {
        if (set == 1)
            AddErrorString(message->id, message->priority, message->errorState, Bstr());
        else
            DeleteErrorString(message->id);
        UpdateErrorState();
    }
    if (before != after) {
        scope.TracePrint("UpdateNotReadyFlag %d", after ? 1 : 0);
        BrolNotifyNotReadyChanged();
    }
    return after;
}

void CDataInstance::UpdateFastPolarityState() {
    const bool differs = m_nFastPolarityRequested != m_nFastPolarityActual && m_nViewContext == 0;
    UpdateNotReadyStates(kNotReadyFastPolarity, differs ? 1 : 0);
}
