// Link supervision of the data instance: it makes the communication driver
// on the first connection, connects and disconnects it, takes the outcome
// of each connection attempt from the receive thread, and runs the 30 s
// watchdog that the worker checks after each drain (see CDataInstance.h).
// A link the receive thread lost (the firmware closed or reset the
// connection) is dropped at the worker's next pass, and the connection is
// then tried again each second until one succeeds, so that a firmware that
// restarts is taken up as soon as it listens; the watchdog stays for a
// firmware that keeps the connection and goes silent.
// The deadline is a 32-bit tick count of the process clock; "off" (no
// attempt yet, or offline by the operator) is a deadline that never passes.
#include <algorithm>
#include <new>

#include "CTraceScope.h"
#include "instance/CDataInstance.h"
#include "instance/clientWaits.h"
#include "link/CQTofCommDrv.h"
#include "tickCount.h"

namespace {

inline constexpr uint32_t kLinkWatchdogMs = 30000;
inline constexpr uint32_t kReconnectPaceMs = 1000;
inline constexpr int32_t kControllerPort = 6001;
inline constexpr int32_t kLinkFault = 12814;
inline constexpr int32_t kLinkFaultPriority = 900;
inline constexpr int32_t kNoAnswer = 8449;
inline constexpr int32_t kNoCommDrvMemory = 8506;

// Whether deadline d has passed at tick t. Deadlines lie at most 30 s
// ahead, so t is past d when it is ahead of d by less than half the
// counter's range: a deadline set shortly before the counter wraps passes
// once the counter has wrapped beyond it, and one that lies beyond the wrap
// does not pass while the counter has yet to wrap.
bool deadlinePassed(uint32_t t, uint32_t d) {
    return static_cast<int32_t>(t - d) > 0;
}

// The data instance as the communication driver's owner.
class DataInstanceLinkOwner final : public ICommDrvOwner {
  public:
    explicit DataInstanceLinkOwner(CDataInstance& instance) : instance_(instance) {}
    void ReconnectKeelboardReturn(int32_t result) override {
        instance_.ReconnectKeelboardReturn(result);
    }
    void LinkLost() override { instance_.LinkLost(); }
    void AppendIncoming(std::unique_ptr<CWrapperAtom> wrapper) override {
        instance_.AppendIncoming(std::move(wrapper));
    }
    void AppendPooled(CWrapperAtom* wrapper) override { instance_.AppendIncoming(wrapper); }
    CArrayOfSpectralAtom* SpectrumPool() override { return instance_.SpectrumPool(); }
    int32_t GetInstrumentRunState() override { return instance_.GetInstrumentRunState(); }
    void QueueCommand(int32_t command) override { instance_.QueueCommand(command); }
    void ReplaceSlicerRunTimes(const SlicerHours& hours) override {
        instance_.SetSlicerRunTimes(hours);
    }
    void ReportErrorById(int32_t id) override { instance_.ReportErrorById(id); }
    void ReportInfoById(int32_t id) override { instance_.ReportInfoById(id); }
    int32_t ViewContext() override { return instance_.ViewContext(); }
    bool TestAndSetLens2TableSent(int32_t table, int32_t polarity) override {
        return instance_.TestAndSetLens2TableSent(table, polarity);
    }
    void ClearLens2TableSent(int32_t table, int32_t polarity) override {
        instance_.ClearLens2TableSent(table, polarity);
    }
    void SetResumeAfterConnect(bool resume) override { instance_.SetResumeAfterConnect(resume); }
    HRESULT CurrentCalibration(int32_t polarity, DDECalibration* calibration) override {
        return instance_.CurrentDDECalibration(polarity, calibration);
    }

  private:
    CDataInstance& instance_;
};

} // namespace

std::shared_ptr<ICommDrvOwner> CDataInstance::CommDrvOwner() {
    std::lock_guard lock(m_linkCreation);
    if (!m_pCommDrvOwner)
        m_pCommDrvOwner = std::make_shared<DataInstanceLinkOwner>(*this);
    return m_pCommDrvOwner;
}

void CDataInstance::SetInstrumentLink(std::shared_ptr<IInstrumentLink> link) {
    std::lock_guard lock(m_linkCreation);
    m_pInstrumentLink = std::move(link);
}

void CDataInstance::ReleaseCommDrv() {
    std::shared_ptr<IQTofCommDrv> gone;
    {
        CriticalSectionLock lock(g_csGlobal);
        gone = std::move(m_pQTofCommDrv);
    }
    gone.reset();
}

HRESULT CDataInstance::ReconnectKeelboard() {
    CTraceScope scope(3, "CDataInstance::ReconnectKeelboard");
    std::shared_ptr<IQTofCommDrv> commDrv;
    {
        // Held while the driver is made, so that two connects make one.
        std::lock_guard creating(m_linkCreation);
        commDrv = CommDrv();
        if (!commDrv) {
            if (!m_pCommDrvOwner)
                m_pCommDrvOwner = std::make_shared<DataInstanceLinkOwner>(*this);
            try {
                commDrv = std::make_shared<CQTofCommDrv>(
                    m_pIQvlMSDataDependentExperiments.get(), m_pTimeToMassTable.get(),
                    m_pCommDrvOwner,
                    m_pInstrumentLink ? m_pInstrumentLink : linkwellInstrumentLink());
            } catch (const std::bad_alloc&) {
                ReportErrorById(kNoCommDrvMemory);
                return E_OUTOFMEMORY;
            }
            SetCommDrv(commDrv);
        }
    }
    m_bWatchdogOff = false;
    DeleteErrorString();
    const std::string host = LinkAddress();
    scope.TracePrint("Host=%s", host.c_str());
    // Restarted first: a refused attempt may report (and set the next
    // attempt's deadline) before DoConnect returns.
    RestartWatchdog();
    return commDrv->DoConnect(host.c_str(), kControllerPort);
}

HRESULT CDataInstance::ReconnectKeelboardReturn(int32_t result) {
    CTraceScope scope(3, "CDataInstance::ReconnectKeelboardReturn");
    scope.TracePrint("Result=%d", result);
    if (result != 0) {
        if (m_nFailedConnectionReports.exchange(1) == 0)
            ReportLinkFault();
        if (m_bReconnecting)
            ReconnectSoon();
        return S_OK;
    }
    m_bReconnecting = false;
    {
        // A Standby asked while not connected (a method whose ion source the
        // configuration does not name yet) leaves StandingBy without the
        // standby run state: kept, it would make the first readbacks leave
        // the control state alone and the link stay CONNECTING. The readbacks
        // decide it instead, as after a disconnection.
        CriticalSectionLock lock(g_csGlobal);
        if (m_MSStates.get_ControlState() == ACQ_StandingBy)
            m_MSStates.SetControlBit(kControlUndetermined, 1);
    }
    m_bLinkUp = true;
    UpdateRunStates(kTofConnecting);
    UpdateErrorState();
    m_bResumeAfterConnect = true;
    m_bSendAllTimeSegments = true;
    SetLastMSRetentionTime(0.0f);
    RequestRetentionReset();
    ClearTableSentMarks();
    m_nFailedConnectionReports = 0;
    return S_OK;
}

HRESULT CDataInstance::DisconnectKeelboard(int32_t internalState) {
    CTraceScope scope(3, "CDataInstance::DisconnectKeelboard");
    HRESULT hr = S_OK;
    if (std::shared_ptr<IQTofCommDrv> commDrv = CommDrv()) {
        hr = commDrv->DoDisconnect();
        scope.TracePrint("Terminate CTofCommDrv");
        m_bLinkUp = false;
        UpdateRunStates(internalState);
        if (internalState != kTofOff)
            ReportLinkFault();
        ClearTableSentMarks();
        UpdateErrorState();
        if (m_pToSignalBuffer) {
            m_pToSignalBuffer->ClearSpectra();
            m_pToSignalBuffer->StopRun();
        }
        CriticalSectionLock lock(g_csGlobal);
        m_MSStates.SetControlBit(kControlUndetermined, 1);
    }
    // Offline stays offline: no reconnection until the next attempt.
    if (internalState == kTofOff) {
        m_bWatchdogOff = true;
        m_bReconnecting = false;
    }
    RestartWatchdog();
    return hr;
}

HRESULT CDataInstance::GoOffline() {
    return DisconnectKeelboard(kTofOff);
}

int32_t CDataInstance::KeelboardTimeout() const {
    int64_t deadline;
    {
        CriticalSectionLock lock(g_csGlobal);
        deadline = m_nWatchdogDeadline;
    }
    if (deadline < 0)
        return 0;
    return deadlinePassed(GetTickCount(), static_cast<uint32_t>(deadline)) ? 1 : 0;
}

void CDataInstance::RestartWatchdog() {
    // 30 s, or that times MARROWICK_WAIT_SCALE (tests).
    const uint32_t watchdogMs = scaledWaitMs(kLinkWatchdogMs);
    CriticalSectionLock lock(g_csGlobal);
    // Unsigned arithmetic gives the count 30 s on, after a wrap where there is one.
    m_nWatchdogDeadline =
        m_bWatchdogOff ? -1
                       : static_cast<int64_t>(static_cast<uint32_t>(GetTickCount() + watchdogMs));
}

void CDataInstance::LinkWatchdogExpired(bool& awaitingFirstData) {
    CTraceScope scope(1, "CDataInstance::TOFProcess");
    // Reconnecting after a lost link is no silence of the instrument's.
    const bool offline = GetInstrumentRunState() == kTofOffline;
    if (!(offline && m_bReconnecting))
        ReportInfoById(kNoAnswer);
    if (offline) {
        ReconnectKeelboard();
        ResetDisplayThrottle();
        awaitingFirstData = true;
        return;
    }
    EndRunForDisconnection();
    if (m_pToSignalBuffer)
        m_pToSignalBuffer->SetThreadPriority(0);
    DisconnectKeelboard(kTofOffline);
}

void CDataInstance::LinkLost() {
    m_bLinkLost = true;
    WakeWorker();
}

void CDataInstance::LinkLostHandled() {
    CTraceScope scope(1, "CDataInstance::TOFProcess");
    // Dropped already (the watchdog), or taken offline by the operator.
    if (GetInstrumentRunState() == kTofOffline || m_bWatchdogOff)
        return;
    scope.TracePrint("The receive thread lost the link");
    EndRunForDisconnection();
    if (m_pToSignalBuffer)
        m_pToSignalBuffer->SetThreadPriority(0);
    DisconnectKeelboard(kTofOffline);
    // The loss is the reported failure: the attempts that follow and fail
    // report nothing more until one succeeds.
    m_nFailedConnectionReports = 1;
    m_bReconnecting = true;
    ReconnectSoon();
}

void CDataInstance::ReconnectSoon() {
    const uint32_t paceMs = scaledWaitMs(kReconnectPaceMs);
    CriticalSectionLock lock(g_csGlobal);
    if (!m_bWatchdogOff)
        m_nWatchdogDeadline = static_cast<int64_t>(static_cast<uint32_t>(GetTickCount() + paceMs));
}

void CDataInstance::EndRunForDisconnection() {
    if (m_bDataFilesOpen)
        CloseDataFiles(m_nCurrentTimeSegment);
    int32_t previous;
    {
        CriticalSectionLock lock(g_csGlobal);
        previous = m_MSStates.put_RawdataState(0);
        m_bRunActive = false;
        m_bStopRequest = false;
        m_bDataFilesOpen = false;
        m_ParameterOutDelay.clear();
    }
    if (previous != 0)
        BrolNotifyRawdataChanged();
}

void CDataInstance::ReportLinkFault() {
    FaultReportRecord record;
    record.m_nCacheFault = 0;
    record.m_nFault = 1;
    record.m_nIDErrorString = kLinkFault;
    record.m_nPriority = kLinkFaultPriority;
    record.m_bErrorState = 1;
    record.m_nFaultFunction = kFaultFunctionNone;
    FaultReport(record);
}

void CDataInstance::ClearTableSentMarks() {
    for (int polarity = 0; polarity < 2; ++polarity) {
        m_bIsolationSent[polarity] = false;
        m_bLens2RFSent[polarity] = false;
        m_bLens2DCSent[polarity] = false;
    }
}

std::optional<SafeArray> CDataInstance::SlicerRunTimes() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_psaSlicerRunTimes;
}

void CDataInstance::SetSlicerRunTimes(const SlicerHours& hours) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(hours.size()), 0);
    std::copy(hours.begin(), hours.end(), array.data<double>().begin());
    CriticalSectionLock lock(g_csGlobal);
    m_psaSlicerRunTimes = std::move(array);
}
