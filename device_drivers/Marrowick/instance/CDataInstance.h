// CDataInstance: the driver's process-wide data instance, shared by every
// driver object of the process (g_pDataInstance). The first AddClient builds
// it up (InitializeMemory: configuration, message module, method object and
// its interfaces, tables, spectrum pool, events, the worker TOFProcess), the
// last DeleteClient tears it down (DestroyMemory). It owns the run states,
// the error-string list, the fault handling, the request queues, the
// incoming list and the worker thread.
//
// Locking: one process-wide recursive lock, g_csGlobal, guards the incoming
// list, both request queues, the unacknowledged-parameter list, the
// time-event list, the spectrum pool, the run-state and not-ready changes,
// the control bits, the error-string list, the fault-hold fields and the
// control-block copy. It is held only for the list or field operation
// itself: sends, builds, reports and host notifications run outside it.
// AddClient and DeleteClient run on the framework's creating threads one
// at a time.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BrolNotify.h"
#include "QvlAuxiliaryComponent.h"
#include "QvlMSParameterInterfaces.h"
#include "bstr.h"
#include "calibration/CQTofISTD.h"
#include "calibration/CTimeToMassTable.h"
#include "comPtr.h"
#include "connectionPoint.h"
#include "criticalSection.h"
#include "dataFiles/CPellamDataWriter.h"
#include "instance/CArrayOfSpectralAtom.h"
#include "instance/CMSStates.h"
#include "instance/CParameterOut.h"
#include "instance/CWrapperAtom.h"
#include "instance/IDriverDataInstance.h"
#include "instance/IDriverObject.h"
#include "link/ICommDrvOwner.h"
#include "link/IInstrumentLink.h"
#include "link/IQTofCommDrv.h"
#include "messageCatalogue.h"
#include "parameters/CParameterKeelboardTable.h"
#include "parameters/CSampleChromData.h"
#include "parameters/modelAccess.h"
#include "safeArray.h"
#include "signalBuffer/CToSignalBuffer.h"
#include "spectra/CDisplayThrottle.h"
#include "spectra/CMinMaxRangeDisplay.h"
#include "spectra/spectrumPackage.h"
#include "win32Event.h"
#include "win32Thread.h"

class CNotifySetpointSink;

// The controller's address when zida_config.ini has no Host: MARROWICK_HOST,
// or this private address.
inline constexpr const char* kDefaultControllerAddress = "192.168.10.2";
std::string defaultControllerAddress();

inline constexpr int32_t kMaxClients = 9;
inline constexpr int32_t kActualLocations = 32;

// Internal TOF states.
enum InternalTofState : int32_t {
    kTofOffline = 0,
    kTofConnecting = 1,
    kTofOff = 2,
    kTofStandby = 4,
    kTofReady = 5,
    kTofPreparing = 6,
    kTofWaiting = 7,
    kTofRun = 8,
};

// Severity of a report, and the source codes passed to the error object.
inline constexpr int32_t kSeverityError = 1;
inline constexpr int32_t kSeverityInformation = 0;
inline constexpr int32_t kSourceGeneral = 56601;
inline constexpr int32_t kSourceRunTimeCheck = 56617;
inline constexpr int32_t kSourceFault = 56618;

// The eight fault registers from e_fault_registers; block word e_extra_valve3
// carries the parameter atom's sequence number.
inline constexpr int32_t kFaultRegisters = 8;
inline constexpr int32_t kFirmwareNotReady = 1;

// Fault ids: base + 32 r + b.
inline constexpr int32_t kFaultBaseQTof = 12288;
inline constexpr int32_t kFaultBaseTof = 12588;
inline constexpr int32_t kFaultPriority = 500;
inline constexpr int32_t kVacuumPriority = 599;
inline constexpr int32_t kFaultLatchBlocks = 10;
inline constexpr uint32_t kFaultRecoveryMs = 10000;
inline constexpr uint32_t kParameterAckTimeoutMs = 5000;
inline constexpr uint32_t kWorkerStopWaitMs = 10000;

// Fault functions of a fault-report record.
inline constexpr int32_t kFaultFunctionNone = 0;
inline constexpr int32_t kFaultFunctionVacuum = 2;
inline constexpr int32_t kFaultFunctionIonSource = 5;
inline constexpr int32_t kFaultFunctionStandby = 6;

// Process-wide values beside the data instance (model class -1 unknown, 0
// TOF, 1 Q-TOF, 2 TOF of the second family; the extended-model flag).
extern std::atomic<int32_t> globalEnumMSInstumentType;
extern std::atomic<int32_t> globalNewGenerationFlag;
inline constexpr int32_t kModelQTof = 1;
// The view context of the tune view (0 is the acquisition view).
inline constexpr int32_t kViewTune = 1;
// The ion source code (IonSourceType) of the APPI source.
inline constexpr int32_t kIonSourceAppi = 2;
// The TOF models report their vacuum readbacks scaled by this.
inline constexpr double kTofVacuumFactor = 0.76;
// The firmware's run states in readback word e_run_state.
inline constexpr int32_t kFirmwareNotReadyState = 1;
inline constexpr int32_t kFirmwareReady = 2;
inline constexpr int32_t kFirmwareArmed = 3;
inline constexpr int32_t kFirmwareRunning = 4;
Bstr globalModelName();
void setGlobalModelName(const Bstr& name);

class CDataInstance;
extern CriticalSection g_csGlobal;
extern CDataInstance* g_pDataInstance;

struct ErrorString {
    int32_t m_nResourceId = 0;
    int32_t m_nPriority = 0;
    int32_t m_bErrorState = 0;
    Bstr m_bstrDescription;
};

struct FaultReportRecord {
    int32_t m_nCacheFault = 0; // the bit's previous state
    int32_t m_nFault = 0;      // its new state
    int32_t m_nIDErrorString = 0;
    int32_t m_nPriority = 0;
    int32_t m_bErrorState = 0;
    int32_t* m_pbErrorStateAdded = nullptr; // set to 1 when an error-state fault was added
    int32_t m_nFaultFunction = kFaultFunctionNone;
    Bstr m_bstrDesc2;
};

struct ActualLocation {
    const char* m_szParameterName;
    int32_t m_nSubIndex; // -1 a single value, 1-4 the numbered channel
};
extern const std::array<ActualLocation, kActualLocations> g_ActualLocations;

class CDataInstance : public IDriverDataInstance, private IClientCallCounter {
  public:
    CDataInstance();
    ~CDataInstance() override;
    CDataInstance(const CDataInstance&) = delete;
    CDataInstance& operator=(const CDataInstance&) = delete;

    // --- clients and lifetime
    // The process's data instance (g_pDataInstance), made at the first call.
    static CDataInstance& Shared();
    // Deletes the process's data instance (the module's unload, a test's end).
    static void DeleteShared();
    HRESULT AddClient(IDriverObject* driver) override;
    HRESULT DeleteClient(IDriverObject* driver) override;
    HRESULT InitializeMemory();
    HRESULT DestroyMemory();
    ClientRef FindClient(int32_t number) const override;
    int32_t ClientCount() const override { return m_nClients; }
    bool Initialized() const { return m_bInitialized; }

    // --- host notifications through the first driver object
    void BrolNotifyActualChangedLusk(int32_t locationStringId, const Variant& value);
    void BrolNotifyActualChanged(int32_t actualIndex, double value);
    void BrolNotifyControlChange();
    void BrolNotifyNotReadyChanged();
    void BrolNotifyRawdataChanged();

    // --- run states and not-ready states
    bool UpdateNotReadyStates(int32_t bit, int32_t set) override;
    bool UpdateRunStates(int32_t internalState);
    bool put_InternalTofState(int32_t internalState);
    int32_t GetInstrumentRunState() const;
    void UpdateFastPolarityState() override;
    // A control-state request (Standby, Operate, Off, Vent, PumpDown; runControl.cpp).
    HRESULT PutControlState(int32_t requested);
    CMSStates& States() { return m_MSStates; }

    // --- messages, error strings, faults
    // The catalogue's text of `id` with `args` in place of its "%s", in
    // order, then `text` appended.
    HRESULT QvlMSReportError(int32_t severity, int32_t id, const char* text, int32_t source,
                             std::initializer_list<std::string_view> args = {});
    HRESULT ReportErrorById(int32_t id) {
        return QvlMSReportError(kSeverityError, id, nullptr, kSourceGeneral);
    }
    HRESULT ReportErrorById(int32_t id, std::initializer_list<std::string_view> args) {
        return QvlMSReportError(kSeverityError, id, nullptr, kSourceGeneral, args);
    }
    HRESULT ReportInfoById(int32_t id) {
        return QvlMSReportError(kSeverityInformation, id, nullptr, kSourceGeneral);
    }
    HRESULT AddErrorString(int32_t id, int32_t priority, int32_t errorState,
                           const Bstr& description);
    void DeleteErrorString(int32_t id);
    void DeleteErrorString();
    int32_t HighestPriorityErrorID(int32_t* errorState) const;
    Bstr HighestPriorityErrorStrings(int32_t form) const;
    std::vector<ErrorString> ErrorStrings() const;
    void UpdateErrorState();
    HRESULT FaultReport(const FaultReportRecord& record);
    HRESULT Faults(std::vector<uint32_t>& controlBlockCopy, const CWrapperAtom& wrapper);
    bool FaultHold() const;
    std::vector<uint32_t>& ControlBlockCopy() { return m_LastControlBlock; }

    // --- worker, queues, pool
    static int TOFProcess(CDataInstance* instance);
    // Producers: append under the lock, then wake the worker. The list owns
    // what it holds except the pool's spectrum wrappers.
    void AppendIncoming(CWrapperAtom* wrapper);
    void AppendIncoming(std::unique_ptr<CWrapperAtom> wrapper);
    void QueueRequest(std::unique_ptr<ParameterOut> request);
    void QueueCommand(int32_t command);
    void WakeWorker();
    // The acknowledgement of the parameter atom with the sequence number.
    HRESULT UpdateParameterAtom(float sequence);
    CArrayOfSpectralAtom* SpectrumPool() { return m_pSpectralAtoms.get(); }
    bool WorkerRunning() const;
    int32_t Sequence() const;
    bool ParameterBusy() const;
    size_t OutgoingCount() const;
    size_t DelayedCount() const;
    size_t PreUpdateCount() const;

    // --- collaborators (the real ones come with the link and the COM side)
    void SetCommDrv(std::shared_ptr<IQTofCommDrv> commDrv);
    void SetSignalBuffer(std::unique_ptr<CToSignalBuffer> signalBuffer);
    void SetLinkUp(bool up) { m_bLinkUp = up; }
    bool LinkUp() const { return m_bLinkUp; }
    void SetDataFilesOpen(bool open) { m_bDataFilesOpen = open; }
    void SetViewContext(int32_t view) {
        m_nViewContext = view;
        if (m_pMinMaxRangeDisplay)
            m_pMinMaxRangeDisplay->PutViewContext(view);
    }
    void SetCurrentTimeSegment(int32_t ts) { m_nCurrentTimeSegment = ts; }
    void SetLastMSRetentionTime(float seconds);

    // --- what start-up found
    const std::string& ControllerAddress() const { return m_strHost; }
    const Bstr& SerialNumber() const { return m_bstrSerialNumber; }
    int32_t IonSourceType() const { return m_nIonSourceType; }
    int32_t MaxSpectrumPoints() const { return m_nMaxSpectrumPoints; }
    bool BeepOn() const { return m_bBeepOn; }
    IQvlMSSetpoints* Setpoints() const { return m_pIQvlMSSetpoints.get(); }
    const MessageCatalogue* MessageModule() const { return m_pMessageModule.get(); }
    CSampleChromData& SampleChromData() { return m_SampleChromData; }
    const std::string& InstrumentTypeText() const { return m_strInstrumentType; }

    // ===== parameter index tables and model access (modelAccess.cpp)
    // The table built at start-up (null before and after).
    const CParameterKeelboardTable* ParameterTable() const { return m_pParameterTable.get(); }
    MethodValueAccessors& Accessors() { return m_Accessors; }
    // The actual's value from the last readback block, as the host reads it.
    HRESULT ActualValueFromKeelboard(int32_t actualIndex, Variant* value) override;
    // Puts the value into every time and scan segment (or only the given ones).
    HRESULT ModifyMethod(int32_t index, const Variant& value, int32_t ts, int32_t ss);
    // The array setpoints that keep a scalar per transient-length setting.
    HRESULT WriteParmsArray(int32_t scalarIndex) override;
    HRESULT ReadParmsArray(int32_t lenOfTrans) override;
    // The model, model class and extended-model flag of the reported MS
    // option (value + 4416 when addBase is 1). Never blocks: what the
    // operator would have been shown goes into the driver log.
    HRESULT UpdateMSFlavors(int32_t value, int32_t addBase);
    // A parameter table for the model now known, the old one kept for the
    // passes that took it; the current segment's block sent again.
    void RebuildParameterTable();
    HRESULT NotifyMassRangeChanged() override;
    HRESULT GetTuneMassRange(double* minimum, double* maximum);
    // The processing mode (1, 2, 4 or 8) and its text.
    int32_t GetDigitizerModeDescription(Bstr* text);
    double GetNominalMassResolution();
    // -1 until the framework has told its object type, 1 for "442", else 0.
    void SetFrameworkInstrumentClass(int32_t instrumentClass) {
        m_nFrameworkInstrumentClass = instrumentClass;
    }
    int32_t FrameworkInstrumentClass() const { return m_nFrameworkInstrumentClass; }
    int32_t MSOptionId() const { return m_nMSOptionId; }
    bool ModelError() const { return m_nModelError != 0; }
    bool MSOptionsKnown() const { return m_nMSOptionsKnown != 0; }
    // Waits for the end of an MS-option update (the event resets itself).
    bool WaitForMSOptions(DWORD timeoutMs);
    Bstr ModelName() const;
    // =====

  private:
    struct IncomingEntry {
        CWrapperAtom* wrapper = nullptr;
        bool owned = false; // the list's own (every kind but the pool's spectra)
    };
    struct ClientEntry {
        IDriverObject* driver = nullptr;
        int32_t number = 0;
    };
    struct MSInterfaceCopies {
        IQvlMSSp* sp = nullptr;
        IQvlMSSetpoints* setpoints = nullptr;
        IQvlMSGeneral* general = nullptr;
        IQvlMSActuals* actuals = nullptr;
        IQvlMSCalibrations* calibrations = nullptr;
        IQvlMSDataDependentExperiments* dde = nullptr;
        IQvlMSSignals* signals = nullptr;
        IQvlMSSTune* tune = nullptr;
        int32_t polarity = 0;
        int32_t reserved = 0;
    };

    HRESULT CreateMethodObject();
    void StopWorker();
    void DrainIncoming(int32_t& drained, bool& awaitingFirstData);
    void GiveBack(const IncomingEntry& entry);
    bool FirstDataOfTheLink(bool awaitingFirstData);
    void HandleWrapper(CWrapperAtom& wrapper, bool& awaitingFirstData);
    void HandleRequest(std::unique_ptr<ParameterOut> request, bool awaitingFirstData,
                       uint32_t& deadline, bool& ddeSetupSent);
    void SendParameterBlock(std::unique_ptr<ParameterOut> request, uint32_t& deadline);
    void SendTuneProfileRequest(const ParameterOut& request);
    void SendIsolationWidths();
    bool FillParameterAtom(std::vector<uint32_t>& atom, int32_t ts);
    void ResumeAfterConnect();
    void ExpireParameterTimeout(uint32_t deadline);
    bool TemperatureCheckOn();
    HRESULT ReadSetpoint(const char* name, int32_t ts, int32_t ss, Variant* value);
    void CompareFaultRegisters(std::vector<uint32_t>& copy, const uint32_t* readbacks,
                               int32_t* errorStateAdded);
    int32_t FaultId(int32_t reg, int32_t bit) const;
    int32_t FaultFunction(int32_t reg, int32_t bit) const;
    void VacuumState(const uint32_t* readbacks);
    void EnterControlBit(int32_t bit, int32_t state, int32_t info, int32_t keep1, int32_t keep2);
    void Beep(int32_t hz, int32_t ms);
    std::shared_ptr<IQTofCommDrv> CommDrv() const;

  public:
    // optimisation-parameter table
    CSampleChromData m_SampleChromData;

  private:
    CMSStates m_MSStates;
    ComPtr<IBrolDataAccess> m_pISpImoCDA;
    std::unique_ptr<CToSignalBuffer> m_pToSignalBuffer;
    std::shared_ptr<IQTofCommDrv> m_pQTofCommDrv;
    std::unique_ptr<CPellamDataWriter> m_pDataWriter;
    std::unique_ptr<CQTofISTD> m_pQTofISTD;
    MSInterfaceCopies m_Interfaces;
    ComPtr<IQvlMSSp> m_pIQvlMSSp;
    ComPtr<IQvlMSSetpoints> m_pIQvlMSSetpoints;
    ComPtr<IQvlMSGeneral> m_pIQvlMSGeneral;
    ComPtr<IQvlMSActuals> m_pIQvlMSActuals;
    ComPtr<IQvlMSCalibrations> m_pIQvlMSCalibrations;
    ComPtr<IQvlMSDataDependentExperiments> m_pIQvlMSDataDependentExperiments;
    ComPtr<IQvlMSSignals> m_pIQvlMSSignals;
    ComPtr<IQvlMSSTune> m_pIQvlMSSTune;
    ComPtr<IQvlAuxiliaryComponent> m_pAuxiliary;
    ParameterTableSlot m_pParameterTable;
    std::unique_ptr<CTimeToMassTable> m_pTimeToMassTable;
    std::vector<uint32_t> m_LastControlBlock;
    std::vector<CParameterPreUpdate> m_PreUpdates;
    CParameterOut m_ParameterOutDelay;
    CParameterOut m_ParameterOut;
    std::vector<ErrorString> m_ErrorStrings;
    std::deque<IncomingEntry> m_atomList;
    std::atomic<int32_t> m_nIonSourceType{-3};
    Thread m_Worker;
    std::unique_ptr<Event> m_hTOFProcessEvent;
    std::atomic<bool> m_bWorkerEventOpen{false};
    std::atomic<bool> m_bStopWorker{false};
    std::atomic<bool> m_bDataFilesOpen{false};
    bool m_bStopRequest = false;
    bool m_bRunPrepared = false;
    bool m_bBeepOn = false;
    bool m_bRunActive = false;
    std::atomic<int32_t> m_nCurrentTimeSegment{0};
    int32_t m_nMSMSMode = 0;
    std::atomic<bool> m_bSendAllTimeSegments{false};
    uint32_t m_nLastStartClock = 0;
    float m_fLastMSRetentionTime = 0.0f;
    int32_t m_nLastScanSegment = 0;
    std::atomic<bool> m_bLinkUp{false};
    std::unique_ptr<MessageCatalogue> m_pMessageModule;
    bool m_bFaultHold = false;
    // The fault hold took an operating instrument to standby: its end puts it
    // back into operation.
    bool m_bOperateAfterFaultHold = false;
    int32_t m_RefMassRecord[3] = {0, -1, -1};
    std::unique_ptr<CArrayOfSpectralAtom> m_pSpectralAtoms;
    std::string m_strHost;
    std::unique_ptr<Event> m_hSpectrumAvailable;
    std::unique_ptr<Event> m_hTuneProfileAvailable;
    std::unique_ptr<Event> m_hMSOptionsReceived;
    std::unique_ptr<CMinMaxRangeDisplay> m_pMinMaxRangeDisplay;
    std::atomic<bool> m_bResumeAfterConnect{false};
    std::atomic<bool> m_bIsolationSent[2] = {false, false};
    std::atomic<bool> m_bLens2RFSent[2] = {false, false};
    std::atomic<bool> m_bLens2DCSent[2] = {false, false};
    std::atomic<int32_t> m_nViewContext{0};
    std::atomic<int32_t> m_nMSOptionId{4416};
    int32_t m_nFastPolarityRequested = 0;
    int32_t m_nFastPolarityActual = 0;
    Bstr m_bstrSerialNumber{"US00000000"};
    Bstr m_bstrModelName{""};
    bool m_bSuppressControlStateWriteBack = true;
    std::atomic<int32_t> m_nTimeOffsetNs{0};
    double m_dStopTimeMs = std::numeric_limits<double>::max(); // ms; the largest: no limit
    int32_t m_nClients = 0;
    std::array<ClientEntry, kMaxClients> m_Clients{};
    // Calls in progress through FindClient's references, by driver and
    // thread; DeleteClient waits until the removed driver has none on
    // another thread. Taken after g_csGlobal, never before it.
    struct ClientCall {
        IDriverObject* driver;
        std::thread::id thread;
    };
    void ClientCallEnded(IDriverObject* driver) const override;
    mutable std::mutex m_clientCallsMutex;
    mutable std::condition_variable m_clientCallsEnded;
    mutable std::vector<ClientCall> m_clientCalls;
    uint32_t m_nFaultRecoveryTimer = 0; // clock ms, 0 = off
    int32_t m_nFaultLatch = -1;         // -1 = off
    int32_t m_nVentPumpRequest = 0;     // 0 none, 1 vent, 2 pump down
    int32_t m_nLastErrorId = 0;
    int32_t m_nLastErrorState = 0;
    int64_t m_nWatchdogDeadline = -1;
    int32_t m_nMaxSpectrumPoints = 0;
    bool m_bAppiLampOn = false;

    int32_t m_nInternalTofState = kTofOffline;
    std::string m_strInstallFolder;
    std::string m_strBaseFolder;
    std::string m_strTuneFolder;
    std::string m_strInstrumentType;
    ComPtr<CNotifySetpointSink> m_pNotifySink;
    uint32_t m_dwSinkCookie = 0;
    bool m_bInitialized = false;

    // ------------------------------------------------------------------
    // The firmware link and its supervision (linkSupervision.cpp): making
    // and dropping the connection, the outcome of each attempt, the 30 s
    // watchdog on the process clock, and what the receive thread hands
    // over. Connect and disconnect run on the worker or the framework's
    // threads, the attempt's outcome on the receive thread; none of them
    // holds g_csGlobal across a call into the communication driver.
  public:
    HRESULT ReconnectKeelboard();
    HRESULT ReconnectKeelboardReturn(int32_t result);
    HRESULT DisconnectKeelboard(int32_t internalState);
    // The framework's Offline: disconnected into state 2, and the watchdog
    // off until the next connection attempt.
    HRESULT GoOffline();
    // The receive thread's link ended without a disconnection (the firmware
    // closed or reset it): the worker drops the link at its next pass and
    // then tries again each second (MARROWICK_WAIT_SCALE) until a
    // connection succeeds. Receive thread.
    void LinkLost();
    // 1 when the watchdog's deadline has passed, else 0.
    int32_t KeelboardTimeout() const;
    // Deadline = now + 30 s, unless the watchdog is off (offline).
    void RestartWatchdog();
    // The link the communication driver is made with (the link library
    // unless a test gives another); takes effect when the driver is made.
    void SetInstrumentLink(std::shared_ptr<IInstrumentLink> link);
    // What the communication driver reports to and takes from this instance.
    std::shared_ptr<ICommDrvOwner> CommDrvOwner();
    // The communication driver in use (null before the first connection).
    std::shared_ptr<IQTofCommDrv> CommDrvInUse() const { return CommDrv(); }
    // The slicer run times of the last slicer reply (20 doubles, lower bound 0).
    std::optional<SafeArray> SlicerRunTimes() const;
    void SetSlicerRunTimes(const SlicerHours& hours);

  private:
    // The worker's handling of a passed deadline.
    void LinkWatchdogExpired(bool& awaitingFirstData);
    // The worker's handling of a link the receive thread lost: as the
    // watchdog's disconnection, without waiting for it.
    void LinkLostHandled();
    // The deadline of the next connection attempt while reconnecting after a
    // lost link: a second from now.
    void ReconnectSoon();
    void ReportLinkFault();
    // A run that loses its link: data files closed, raw-data state 0, the
    // run's flags and the delayed queue cleared.
    void EndRunForDisconnection();
    void ClearTableSentMarks();
    // Lets the communication driver go outside g_csGlobal: its destructor
    // waits for the receive thread, which may be waiting for that lock.
    void ReleaseCommDrv();

    std::mutex m_linkCreation; // one communication driver is made
    std::shared_ptr<IInstrumentLink> m_pInstrumentLink;
    std::shared_ptr<ICommDrvOwner> m_pCommDrvOwner;
    std::optional<SafeArray> m_psaSlicerRunTimes;       // guarded by g_csGlobal
    std::atomic<bool> m_bWatchdogOff{true};             // no attempt yet, or offline
    std::atomic<int32_t> m_nFailedConnectionReports{0}; // since the last success: 0 or 1
    std::atomic<bool> m_bLinkLost{false};     // set by the receive thread, taken by the worker
    std::atomic<bool> m_bReconnecting{false}; // after a lost link, until a connection succeeds

    // ===== parameter index tables and model access (modelAccess.cpp)
    MethodValueAccessors m_Accessors;
    std::atomic<int32_t> m_nFrameworkInstrumentClass{-1};
    std::atomic<int32_t> m_nModelError{0};
    std::atomic<int32_t> m_nMSOptionsKnown{0};
    void ShowMessageInLog(const char* caption, int32_t textId,
                          std::initializer_list<std::string_view> args = {});
    // =====

    // ------------------------------------------------------------------
    // The method's values as the firmware's parameter block, the ion-source
    // helpers it shares with the operate check, the lens-2 ramp marks and
    // the block words' labels (parameterAtom.cpp). The fill runs on the
    // worker; the flags it consumes or resets (operate pending, the LC
    // stream and calibrant selections) are written by other threads too,
    // and a write during a fill takes effect with the next atom.
  public:
    // Fills block words 0 to 384 of the atom (atom words 25 to 409) from
    // time segment `timeSegment` of the method, kind 0 for setpoints. S_OK
    // filled; S_FALSE nothing may be sent now (a segment outside the
    // method, fast-polarity settings that disagree, extended dynamic range
    // at 1 or 4 GHz, more experiments at the end than at the start); an
    // error otherwise, reported by id. A null atom: reads and checks only.
    HRESULT CopySafeArrayToKeelboard(int32_t kind, int32_t timeSegment,
                                     std::vector<uint32_t>* atom);
    // The capillary setpoint of the driver ion source code in the view.
    static const char* GetVCapParameterName(int32_t ionSource, int32_t viewContext);
    int32_t GetVCapParameterIndex(int32_t ionSource, int32_t viewContext) const;
    // Framework spray-chamber code to driver code (-1 for an unknown one).
    static int32_t GetFWSprayChamType(int32_t frameworkCode);
    // The method's spray chamber of the view as a driver code, -3 unreadable.
    int32_t GetSetpointSprayChamber();
    // 770 strings: the readback labels of block words 0 to 384, then the
    // setpoint labels (empty strings before the table is built).
    HRESULT MetadataDescription(Variant* labels) const;
    int32_t ViewContext() const override { return m_nViewContext; }
    // The lens-2 ramp mark's previous state; the mark is set.
    bool TestAndSetLens2TableSent(int32_t table, int32_t polarity);
    void ClearLens2TableSent(int32_t table, int32_t polarity);
    void SetIonSourceType(int32_t code) { m_nIonSourceType = code; }
    void SetOperatePending(bool pending) { m_bOperatePending = pending; }
    bool OperatePending() const { return m_bOperatePending; }
    int32_t LCStreamToMS() const { return m_nLCStreamToMS; }
    int32_t CalibrateSolution() const { return m_nCalibrateSolution; }
    void SetLCStreamToMS(int32_t on) { m_nLCStreamToMS = on; }
    void SetCalibrateSolution(int32_t selection) { m_nCalibrateSolution = selection; }
    // Set by every fill of the mass range; the display range recomputes.
    bool TakeDisplayRangeStale() { return m_bDisplayRangeStale.exchange(false); }
    // Mass (m/z) to flight time (ns) by the calculator of the polarity;
    // until one is installed, the emulated board's calibration.
    using MassToTime = std::function<HRESULT(int32_t polarity, double mz, double* timeNs)>;
    void SetMassToTime(MassToTime convert);
    HRESULT ConvertMassToTime(int32_t polarity, double mz, double* timeNs);

  private:
    std::atomic<bool> m_bOperatePending{false};
    std::atomic<int32_t> m_nLCStreamToMS{0};
    std::atomic<int32_t> m_nCalibrateSolution{0};
    std::atomic<bool> m_bDisplayRangeStale{false};
    MassToTime m_MassToTime; // guarded by g_csGlobal

    // ===== change requests, time segments and events, run control
    // (parameterRequests.cpp, timeSegments.cpp, runControl.cpp). Every
    // change that must reach the firmware becomes a typed request on the
    // outgoing queue; these operations queue them (any thread), keep the
    // current time segment and the time events, and drive a run through
    // the internal TOF states. Queue and event list under g_csGlobal; the
    // method object is called outside it except in PutCurrentTimeSegment.
  public:
    // A not-ready interval after a change (kind 1 flushing the lines, 2 a
    // polarity change, 3 the APPI lamp), expiring on the process clock.
    struct TimeEvent {
        uint32_t m_nExpiry = 0; // GetTickCount ms
        int32_t m_nKind = 0;
    };

    // Requests. Each appends at the end of the outgoing queue, sets its
    // not-ready bit and wakes the worker.
    HRESULT UpdateControlAtomToKeelboard(int32_t command);
    HRESULT UpdateAtomDDECmd(int32_t command);
    HRESULT UpdateAtomDDESegmentToKeelboard(int32_t ts);
    HRESULT UpdateAtomIndexValueToKeelboard(int32_t index, int32_t ts, int32_t ss, double value);
    HRESULT UpdateAtomTimeSegmentToKeelboard(int32_t ts);
    HRESULT UpdateSingleParamToKeelboard(int32_t ts, int32_t type, int32_t messageId);
    HRESULT UpdateAtomIsolationWidthToKeelboard(int32_t ts);
    HRESULT UpdateAtomLens2RFTableToKeelboard(int32_t ts);
    HRESULT UpdateAtomLens2DCTableToKeelboard(int32_t ts);
    HRESULT SendTuneProfile(double startMass, int32_t steps, double stepSize, int32_t averages,
                            int32_t scanIndex, double dataStart, double dataEnd);
    // Linked elements: VT_ARRAY|VT_I4 ids, VT_ARRAY|VT_R8 control values,
    // and a two-dimensional VT_ARRAY|VT_R8 of ids x control values.
    HRESULT SendLinkedElements(int32_t controlElement, int32_t isolationWidth,
                               const Variant& linkedElements, const Variant& controlValues,
                               const Variant& linkedValues);
    HRESULT UpdateNewMethod() override;
    // Whether the last data-dependent command that went out was a pause.
    bool DDEPaused() const { return m_bDDEPaused; }
    void SetDDEPaused(bool paused) { m_bDDEPaused = paused; }
    bool TuneProfilePending() const { return m_bTuneProfilePending; }
    void SetTuneProfilePending(bool pending) { m_bTuneProfilePending = pending; }
    // The queued requests as {type, value, argument}, front first.
    std::vector<std::array<int32_t, 3>> OutgoingRequests() const;

    // Time segments and time events.
    HRESULT UpdateTimeEvents(int32_t kind) override;
    // The worker's expiry after each incoming atom.
    void ExpireTimeEvents();
    std::vector<TimeEvent> TimeEvents() const;
    HRESULT NewTimeSegment(int32_t ts) override;
    HRESULT NewTimeSegment() override;
    HRESULT AddTimeSegment(double startMinutes, int32_t* index) override;
    HRESULT DeleteTimeSegment(int32_t index) override;
    HRESULT PutStartTimeSegment(int32_t index, double startMinutes) override;
    HRESULT AddScanSegment(int32_t ts) override;
    HRESULT DeleteScanSegment(int32_t ts) override;
    HRESULT PutCurrentTimeSegment(int32_t index) override;
    HRESULT UpdateDDEForTimeSegment(int32_t ts) override;
    int32_t CurrentTimeSegment() const override { return m_nCurrentTimeSegment; }
    bool SendAllTimeSegments() const { return m_bSendAllTimeSegments; }
    void SetFastPolarityRequested(int32_t on) { m_nFastPolarityRequested = on; }
    // Incoming atoms the worker has drained since start-up.
    int32_t DrainedAtoms() const { return m_nDrainedAtoms; }

    // Run control.
    HRESULT PrepareRun(int32_t skip);
    HRESULT StartRun(int32_t flag);
    HRESULT StopRun();
    HRESULT Abort();
    void AbortRun();
    // 1 when the spectrum (run time ms, its time and scan segment) is dropped.
    int32_t CheckRunTime(double timeMs, int32_t ts, int32_t ss);
    HRESULT UpdateStopTime() override;
    void UpdateMSMSMode() override;
    HRESULT MaskPullerOffset(VARIANT_BOOL mask);
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool RunPrepared() const { return m_bRunPrepared; }
    bool RunActive() const { return m_bRunActive; }
    bool StopRequested() const;
    bool DataFilesOpen() const { return m_bDataFilesOpen; }
    double StopTimeMs() const { return m_dStopTimeMs; }
    int32_t MSMSMode() const { return m_nMSMSMode; }
    int32_t VentPumpRequest() const { return m_nVentPumpRequest; }
    bool AppiLampOn() const { return m_bAppiLampOn; }

  private:
    // Appends a request of the type at the end of the outgoing queue and
    // sets the not-ready bit (0: none); an allocation failure reports the
    // message id and queues nothing. The caller wakes the worker.
    HRESULT QueueTypedRequest(int32_t type, int32_t value, int32_t argument, int32_t notReadyBit,
                              int32_t messageId,
                              const std::function<void(ParameterOut&)>& fill = nullptr);
    HRESULT ChangeScanSegments(int32_t ts, bool append);
    HRESULT ReadMethodValue(const char* name, int32_t ts, int32_t ss, Variant* value);
    // A method value as an integer (doubles truncated by the checked
    // conversion); in the view context's value when asked.
    HRESULT ReadMethodInt(const char* name, int32_t ts, int32_t ss, int32_t* value,
                          bool inViewContext = false);
    void NotifyCurrentTimeSegment();

    std::vector<TimeEvent> m_TimeEvents;
    std::atomic<bool> m_bDDEPaused{false};
    std::atomic<bool> m_bTuneProfilePending{false};
    std::atomic<bool> m_bEnabled{true};
    std::atomic<int32_t> m_nDrainedAtoms{0};
    int32_t m_nLCStreamControl = 1; // the LC stream and calibrant values last sent
    int32_t m_nCalibrantControl = 0;
    // =====

    // ------------------------------------------------------------------
    // What the driver's COM class calls (IDriverDataInstance) beyond the
    // members above: the method object's interfaces, the fast-polarity,
    // tune-polarity and transient-length settings, the table sent marks and
    // the forwards to the calibration, time-to-mass and display-range modules
    // (driverCalls.cpp). The settings are read and written under g_csGlobal.
  public:
    MethodObjectInterfaces MethodInterfaces() const override;
    HRESULT GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) override;
    HRESULT PutCalibrationCoefficients(int32_t polarity, IUnknown* calculator) override;
    HRESULT GetCurrentTimeSegment(int32_t* ts) override;
    std::string TuneFolder() const override;
    HRESULT TimeToMassUpdateBinWidth(IQvlMSSetpoints* setpoints) override;
    void SetTransientLength(int16_t setting) override;
    int16_t TransientLength() const;
    void SetParametersChanged() override;
    bool RunPreparedOrRunning() const override;
    bool IsQTof() const override;
    bool HasCommDrv() const override;
    HRESULT SwitchAllCalibrationCoefficients(int32_t flag) override;
    HRESULT DisplayRangePutTimeSegment(int32_t ts) override;
    void ResetIsolationWidthTableSent() override;
    void ResetLens2RFTableSent() override;
    void ResetLens2DCTableSent() override;
    HRESULT SendSlicerRunTimes(int32_t reset) override;
    int32_t TuneFastPolarity() const override;
    void SetTuneFastPolarity(int32_t on) override;
    int32_t AcquisitionFastPolarity() const override;
    void SetAcquisitionFastPolarity(int32_t on) override;
    void SetTunePolarity(int16_t polarity) override;
    int16_t TunePolarity() const;
    // Host notifications of the instrument state (dataInstanceNotifications.cpp).
    void BrolNotifyCalibrateSolution();
    void BrolNotifyLCStreamToMS();
    void BrolNotifyAppiUvLampOn();
    void BrolNotifyCurrentTimeSegmentChanged(int32_t ts);

  private:
    int16_t m_nTransientLength = 0;
    int16_t m_nTunePolarity = 0;

    // ===== readback digest (metadataDigest.cpp). Each spectrum's setpoint
    // and readback blocks are compared word by word with the last control
    // block (copy words 0-384 the setpoints, 385-769 the readbacks), and
    // every change becomes its reaction: host notifications of actual values,
    // configuration writes (FirmwareVersion, SerialNumber), the ion source,
    // the run-state transitions the firmware reports, the MS option and the
    // temperature not-ready bit. Runs on the worker only; the copy's words
    // are read and written under g_csGlobal, which is released around each
    // reaction. Readbacks other than the seven always-digested words are
    // digested at most once per full pass (every 5 s of the process clock).
  public:
    // Digests a spectrum (kind 0) or a readback-only wrapper (kind 6; only
    // the first-call set-up and the fault registers). S_OK: the spectrum
    // goes on; otherwise the worker drops it (a fatal fault, a failed
    // time-segment send after an ion-source change, a wrapper without its
    // blocks).
    HRESULT UpdateMetadataAtom(CWrapperAtom& wrapper);
    // The copy's initial words: run time 0.0, the MS option (id less 3776,
    // as a float) and the configured spray chamber (0 unless 1-10, 13, 14).
    void AllocateLastControlBlock();
    // 1 when readback `word` of `copy` lies outside the setpoint's value
    // plus or minus the actual's tolerance and the setpoint belongs to the
    // configured spray chamber; 0 otherwise (failed reads count as inside).
    int32_t CheckSprayChamber(int32_t setpointIndex, int32_t actualIndex, int32_t word,
                              const std::vector<uint32_t>& copy);
    // The host's ion-source value of the configured source (-1 for none).
    void SetFastPolarityEnabledInTuneMode(int32_t on) { m_nFastPolarityEnabledInTuneMode = on; }
    void SetLastSpectrumClock(int32_t ms) { m_lLastSpectrum = ms; }
    int32_t ChromatogramTime() const { return m_lChromatogramTime; }
    int32_t ClockWhileNotData() const { return m_lClockWhileNotData; }
    uint32_t LastStartClock() const { return m_nLastStartClock; }

  private:
    struct DigestContext;
    void DigestReadback(const DigestContext& context, int32_t word, int32_t actualIndex,
                        uint32_t before, uint32_t after, bool* updateCopy, HRESULT* result);
    void DigestSetpoint(int32_t word, uint32_t before, uint32_t after, bool* updateCopy);
    HRESULT DigestIonSource(int32_t actualIndex, int32_t before, int32_t reported);
    void DigestRunState(const DigestContext& context, int32_t actualIndex, int32_t before,
                        int32_t reported);
    void CheckTemperatureReadiness();
    // Host notification at a data-access location given by its text.
    void NotifyLocation(const std::string& location, const Variant& value);

    std::atomic<bool> m_bLastControlBlockReady{false}; // the first call's set-up done
    bool m_bFullPassScheduled = false;                 // false: the next pass is full
    uint32_t m_nFullPassTime = 0;                      // clock ms of the next full pass
    bool m_bTemperatureDeadlineSet = false;
    uint32_t m_nTemperatureDeadline = 0; // clock ms: bit 8 may clear from then on
    std::atomic<int32_t> m_nFastPolarityEnabledInTuneMode{0};
    // Written by the worker, read by any thread.
    std::atomic<int32_t> m_lChromatogramTime{0};  // ms the firmware has been running
    std::atomic<int32_t> m_lClockWhileNotData{0}; // clock ms of the last change, 0 none
    int32_t m_lLastSpectrum = 0;                  // run time ms of the last spectrum

    // ===== tune profiles, chromatogram slots and the clients' hand-overs
    // (tuneProfiles.cpp, chromatogramSlots.cpp, clientWaits.cpp). The worker
    // packages a tune-profile answer and, when a client asked, the next
    // spectrum; clients wait for either on their events (clientWaits.h).
    // The stored profile, the package and the request are guarded by
    // g_csGlobal; the arrays are built outside it and handed over under it.
  public:
    // Stores the answer's masses and intensities as VT_ARRAY|VT_R8 arrays
    // (nothing for no points or arrays shorter than the count), clears
    // not-ready bit 0x8000 and the pending mark and releases the waiting client.
    HRESULT PackageNewTuneProfile(const WrapperPointArrays& points);
    // Empties the stored profile (a new request).
    void ClearTuneProfile();
    // A request the firmware never answered (its cycle ended early, or the
    // answer was lost) is given up: bit 0x8000 and the pending mark cleared,
    // so that the instrument comes ready and a new request is taken. A late
    // answer is stored as any other.
    void AbandonTuneProfile();
    // Copies of the stored arrays; both empty when none is stored.
    void CopyTuneProfile(Variant* masses, Variant* intensities) const;
    Event* TuneProfileAvailable() const { return m_hTuneProfileAvailable.get(); }

    // The slot operations of the method's chromatogram signals: each queues
    // a wrapper of kind 3 (changed; slot -1 all), 4 (added) or 5 (deleted)
    // for the worker, without waking it; nothing without a signal buffer.
    HRESULT UpdateChromatogramIndex(int32_t slot) override;
    HRESULT UpdateNewChromatogramIndex(int32_t slot) override;
    HRESULT DeleteChromatogramIndex(int32_t slot) override;

    // The next-spectrum request of a waiting client: set only in internal
    // state 5 (false otherwise), cleared by a time-out or by the package.
    bool RequestNextSpectrum();
    void CancelNextSpectrumRequest();
    bool NextSpectrumRequested() const;
    // When a client waits: `fill` packages the spectrum (under g_csGlobal),
    // then the request is cleared and the client released. False when none waits.
    bool ServeNextSpectrumRequest(const std::function<void(SpectrumPackage&)>& fill);
    // A copy of the package, taken under g_csGlobal.
    SpectrumPackage PackagedSpectrum() const;
    Event* SpectrumAvailable() const { return m_hSpectrumAvailable.get(); }

  private:
    // The request is over: bit 0x8000 and the pending mark cleared, the client released.
    void ReleaseTuneProfileClient();
    HRESULT QueueChromatogramWrapper(int32_t kind, int32_t slot, const char* scopeName,
                                     int32_t infoMessage, int32_t errorMessage);

    Variant m_vTuneProfileMasses;          // guarded by g_csGlobal
    Variant m_vTuneProfileIntensities;     // guarded by g_csGlobal
    bool m_bNextSpectrumRequested = false; // guarded by g_csGlobal
    SpectrumPackage m_SpectrumPackage;     // guarded by g_csGlobal

    // ===== the spectrum path (spectrumPath.cpp, with CTimeToMassTable,
    // CCentroidPeakFinder, CMinMaxRangeDisplay and CDisplayThrottle): each
    // spectrum the digest lets through is cut to the display range, summed,
    // searched for peaks and handed to the data files, the signal buffer,
    // the clients' SpectrumAsPairs event and GetNextSpectrum's package. The
    // spectrum buffer, the data ranges, the retention fields and the mass
    // axes are written on the worker only; under g_csGlobal: the mass axes'
    // validity, the cached storage mode, the package and the next-spectrum
    // request. Peak search, data files and signal buffer run outside it.
  public:
    // Makes a signal-buffer bridge for the framework's Init (the COM side
    // gives the real one; null when there is none).
    using SignalBufferFactory = std::function<std::unique_ptr<CToSignalBuffer>(
        IQvlMSSetpoints* setpoints, IUnknown* host, CSampleChromData* table)>;

    // One spectrum wrapper the worker took from the incoming list.
    HRESULT NewSpectrum(CWrapperAtom& wrapper);
    // The spectrum's data ranges and hold-off delay: S_OK when the buffer
    // is usable, E_OUTOFMEMORY (message 8523) when not.
    HRESULT UpdateDataRanges(const uint32_t* blocks);
    HRESULT SpectrumAsPairs(int32_t points, const int32_t* samples, double tic, int32_t timeMs,
                            int32_t scanSegment, int32_t polarity);
    // Fills GetNextSpectrum's package (its m/z from the polarity's mass axis).
    HRESULT PackageNewSpecturm(SpectrumPackage& package, int32_t points, double minutes, double tic,
                               int32_t scanSegment, const int32_t* samples, const uint32_t* blocks,
                               int32_t polarity);
    void SetSignalBufferFactory(SignalBufferFactory factory);
    HRESULT CreateSignalBuffer(IUnknown* host);
    // The link deadline: 30 s from now (the watchdog's).
    void ResetKeelboardTimeout() { RestartWatchdog(); }
    // The four centroid thresholds of the time segment into both finders.
    HRESULT UpdateCentroidThresholds(int32_t ts) override;
    // The bin width from "SaveDelta" into both calculators, the cached
    // mass axes discarded, the digitizer mode announced.
    HRESULT UpdateBinWidth() override;
    // "numPts" from the mass range, the calibration and the bin width of
    // the sampling code (negative: the method's "SaveDelta").
    HRESULT UpdateNumberOfDataPoints(int32_t code) override;
    // The same for another method object (a method being loaded, before it
    // replaces the data instance's): its "numPts" from its own mass range,
    // sampling and limits, through the data instance's calibration.
    HRESULT UpdateNumberOfDataPointsOf(IQvlMSSetpoints* method, int32_t code);
    CTimeToMassTable* TimeToMassTable() const { return m_pTimeToMassTable.get(); }
    CMinMaxRangeDisplay* MinMaxRangeDisplay() const { return m_pMinMaxRangeDisplay.get(); }
    // The display range of the segment is computed anew with the next spectrum.
    void PutDisplayTimeSegment(int32_t ts) {
        if (m_pMinMaxRangeDisplay)
            m_pMinMaxRangeDisplay->PutTimeSegment(ts);
    }
    // Both cached mass axes are rebuilt with the next spectrum.
    void DiscardMassTables();
    // Set at each connection: the next spectrum restarts the retention clock.
    void RequestRetentionReset() { m_bRetentionResetRequest = true; }
    void ResetDisplayThrottle() { m_DisplayThrottle.Reset(); }
    // The tune view's fast polarity switching and its polarity.
    void SetTuneModePolarity(int32_t fastEnabled, int32_t polarity) {
        m_nFastPolarityTuneMode = fastEnabled;
        m_nIonPolarityTuneMode = polarity;
    }
    // Worker's state, for its tests and the benchmark.
    int32_t NumberOfLastDataPoints() const { return m_lNumberOfLastDataPoints; }
    const std::vector<int32_t>& SpectrumBuffer() const { return m_SpectrumBuffer; }
    int32_t AcqHoldDelay() const { return m_nAcqHoldDelay; }
    double OverallSpecStartTime() const { return m_dOverallSpecStartTime; }
    double OverallSpecEndTime() const { return m_dOverallSpecEndTime; }
    int32_t LastSpectrumTime() const { return m_lLastSpectrum; }

  private:
    struct MassAxis {
        std::vector<double> masses;
        bool valid = false;
        uint64_t generation = 0;
        int32_t holdOff = 0;
    };
    // The polarity's axis of at least `points` samples, built or extended
    // when stale or short (under the lock); null on failure.
    const std::vector<double>* MassAxisOf(int32_t polarity, int32_t points);
    // Bin width in ns of the spectrum's sampling-rate word, else the calculator's.
    double SpectrumBinWidth(const uint32_t* blocks) const;
    HRESULT PrecursorTimeToMass(int32_t polarity, double timeNs, double* mz) const;
    HRESULT ReadStorageMode(int16_t* mode);
    void ReportRefMassNotice(double minutes);
    HRESULT FeedSignalBuffer(bool busy, const ChromatogramPointKeys& keys, int32_t points,
                             double minutes, double tic, int32_t ss, int32_t polarity,
                             const uint32_t* blocks, const CPeakList* peaks);

    std::vector<int32_t> m_SpectrumBuffer;
    int32_t m_lNumberOfLastDataPoints = 0;
    bool m_bDataRangesValid = false;
    int32_t m_nDataRangeCount = 0;
    std::array<int32_t, 8> m_RangeStart{};
    std::array<int32_t, 8> m_RangeLength{};
    int32_t m_nAcqHoldDelay = 0;
    double m_dDataRangesBinWidth = 0.0; // the ns per sample the times below were made with
    double m_dOverallSpecStartTime = 0.0;
    double m_dOverallSpecEndTime = 0.0;
    MassAxis m_MassAxis[2];
    int32_t m_lPreviousRawTime = 0;
    int32_t m_lRetentionClock = 0;
    std::atomic<bool> m_bRetentionResetRequest{false};
    int32_t m_lRetentionReset1 = 0;
    int16_t m_nCachedStorageMode = 0;
    int32_t m_nCachedStorageModeSegment = -1;
    double m_dLastSamplingRate = 0.0;
    CDisplayThrottle m_DisplayThrottle;
    float m_fLastRefMassNotice = 0.0f; // minutes, 0 when none
    std::atomic<int32_t> m_nFastPolarityTuneMode{0};
    std::atomic<int32_t> m_nIonPolarityTuneMode{0};
    SignalBufferFactory m_SignalBufferFactory;

    // Calibration coefficients (calibrationCoefficients.cpp): the method
    // object's calibration values are the master copy; the time-to-mass
    // table, the reference-mass keeper CQTofISTD, the signal buffer and
    // Coefficients.tun in the tune folder follow them. Method values are
    // read and written outside g_csGlobal; the table, the keeper, the signal
    // buffer and the file change under it.
  public:
    // A new calculator with the table's calibration of the polarity (0 positive).
    HRESULT GetCalibrationCoefficients(int32_t polarity, IQvlTskMTCalc** calculator);
    // E_ACCESSDENIED while a run is prepared or running.
    HRESULT PutCalibrationCoefficients(int32_t polarity, IQvlTskMTCalc* calculator);
    // The method's calibration of the polarity into the table, the keeper and the signal buffer.
    HRESULT UpdateCalibrationCoefficients(int32_t polarity) override;
    HRESULT SwitchCalibrationCoefficients(int32_t polarity, bool keepMode);
    HRESULT SwitchAllCalibrationCoefficients(bool keepMode);
    void BrolNotifyCurrentCoefficients(int32_t polarity);
    std::string CoefficientsFilePath() const { return m_strTuneFolder + "Coefficients.tun"; }
    // S_OK for a plain file name; E_INVALIDARG for an empty one or one with a
    // path separator or "..": tune files stay in the tune folder.
    static HRESULT CheckTuneFileName(const Bstr& name);
    CQTofISTD* QTofISTD() const { return m_pQTofISTD.get(); }

  private:
    HRESULT ReadCalibration(const char* name, int32_t polarity, Variant* value, int32_t* index);

    // ===== instrument settings held by the data instance
    // (instrumentSettings.cpp): the configured ion source and its check
    // against the method, the view context, the tune file and the tune-mode
    // polarity, the mass range, the operator's inlet controls and their
    // override of each parameter atom, and small accessors. Plain values
    // read without the lock; the parameter atoms they change are queued
    // under it. COM threads, except OverrideLCStreamAndCDS (worker).
  public:
    // -1 while the configured type is negative, else its host value.
    HRESULT GetInstrumentIonSource(int32_t* value) const;
    // E_ACCESSDENIED before the first spectrum, and on model classes 1 and
    // 2 while the firmware reports a spray chamber.
    HRESULT PutInstrumentIonSource(int32_t frameworkCode);
    int32_t GetActualSprayChamber() const;
    // The SprayChamType actual with GetActualSprayChamber().
    void NotifySprayChamType();
    HRESULT UpdateIonSource() override;
    void PutIonSourceToRegistry(int32_t code);
    void PutControlStateToRegistry(int32_t state);
    void SetControlStateWriteBackSuppressed(bool suppressed) {
        m_bSuppressControlStateWriteBack = suppressed;
    }
    HRESULT PutViewContext(int32_t view);
    HRESULT InitializeTuneFileDetailsFromRegistry();
    HRESULT ReloadTuneFile();
    // What the last load of the tune file found damaged and what it loaded
    // in its place, a line each; empty when the tune file loaded as it was
    // (the data-access key TUNEFILENOTICE answers it).
    std::string TuneFileNotice() const;
    // E_INVALIDARG for a value that is not a text or a name outside the tune folder.
    HRESULT LoadTuneFileName(const Variant& value) override;
    int32_t FastPolarityEnabledInTuneMode() const { return m_nFastPolarityEnabledInTuneMode; }
    int32_t IonPolarityInTuneMode() const { return m_nIonPolarityInTuneMode; }
    int32_t TransientLengthIndex() const { return m_nTransientLengthIndex; }
    // The upper mass of the mass range; its text when asked for.
    double GetMassRangeDescription(Bstr* text);
    HRESULT GetCalibrateSolution(int32_t* value) const;
    HRESULT PutCalibrateSolution(int32_t selection);
    HRESULT GetLCStreamToMS(int32_t* value) const;
    HRESULT PutLCStreamToMS(int32_t on);
    HRESULT GetAPPIUVOn(int32_t* value) const;
    HRESULT PutAPPIUVOn(int32_t on);
    // The inlet controls written into a parameter atom of time segment ts
    // (a null atom: only the traces and the method read).
    HRESULT OverrideLCStreamAndCDS(std::vector<uint32_t>* atom, int32_t ts);
    HRESULT UpdateStorageMode() override;
    // The storage mode UpdateStorageMode cached for the spectrum path.
    int32_t StorageModeCache() const { return m_nStorageModeCache; }
    void PutObjType(const Bstr& text);
    bool GetEnabled() const { return m_bEnabled; }
    // Block word n of a parameter atom (atom word 25 + n); E_POINTER (get:
    // 0.0) without an atom or past its end.
    static HRESULT SetBlockWord(std::vector<uint32_t>* atom, int32_t n, float value);
    static HRESULT SetBlockWordInt(std::vector<uint32_t>* atom, int32_t n, int32_t value);
    static double GetBlockWord(const std::vector<uint32_t>* atom, int32_t n);
    void SetResumeAfterConnect(bool resume) { m_bResumeAfterConnect = resume; }

  private:
    HRESULT WriteMethodValue(const char* name, const Variant& value);
    HRESULT ReadTuneModePolarity();
    HRESULT ReadTransientLength();
    // The configured tune file, else the method's default one, else a new
    // default file (reported), else not-ready bit 0x4000. A file there that
    // does not load is damaged: reported, and the default one kept beside
    // under a name of its own before a default is written in its place.
    HRESULT LoadTuneFileFromFolder(bool traceName);
    void SetTuneFileNotice(const std::vector<std::string>& lines);
    HRESULT QueueInletAtom();

    std::string m_strTuneFileNotice; // guarded by g_csGlobal

    std::atomic<int32_t> m_nIonPolarityInTuneMode{0};
    std::atomic<int32_t> m_nTransientLengthIndex{1};
    int32_t m_nStorageModeCache = 0; // guarded by g_csGlobal
                                     // =====

    // ===== what the driver object's instrument operations and IMSControl
    // keep in the data instance (instrumentControl.cpp): the first-load flag
    // (set at start-up, cleared by the first method load that succeeds), the
    // real-time-processing switch, and the method object's parameter names in
    // block order for the clients' metadata.
    // Flags are atomics, read and written by any COM thread; the switch and
    // the bridge it reaches are used under g_csGlobal.
  public:
    bool FirstLoad() const { return m_bFirstLoad; }
    void ClearFirstLoad() { m_bFirstLoad = false; }
    // The bridge's real-time processing: S_FALSE (get: 0) while there is no bridge.
    HRESULT GetEnableRTP(int32_t* enable) const;
    HRESULT PutEnableRTP(int32_t enable);
    // The 770 names of the spectrum metadata: the setpoint labels of block
    // words 0 to 384, then the readback labels, a word without one null.
    std::vector<Bstr> SpectrumMetadataNames() const;
    // The message's text from the instance's catalogue (the process's before start-up).
    std::optional<std::string> MessageText(int32_t id) const;

  private:
    std::atomic<bool> m_bFirstLoad{true};
    bool m_bRTPSwitch = true; // guarded by g_csGlobal
                              // =====

    // Mass axes, time correction and the engine's calibration
    // (spectrumPath.cpp, calibrationCoefficients.cpp).
  public:
    // The polarity's cached mass axis is rebuilt with the next spectrum.
    void DiscardMassTable(int32_t polarity);
    // The next spectrum's time carries no retention offset, and a pending
    // offset request is dropped (run preparation and the end of a run).
    void ClearTimeCorrection();
    // The reference-mass correction's calibration of the polarity (0
    // positive) as the engine's setups take it; zeros without a correction.
    HRESULT CurrentDDECalibration(int32_t polarity, DDECalibration* calibration);

  private:
    std::atomic<bool> m_bClearTimeCorrection{false};
    // =====

    // ===== the driver object's data access (dataAccessState.cpp): what
    // IBrolDataAccess reads of the data instance beside its states, the
    // values it writes (boot host, link address, the configuration- and
    // setpoints-dirty flags) and the build of the sample optimisation table.
    // The block, the texts and the sample table under g_csGlobal; the flags
    // are atomic.
  public:
    // The latest parameter block (setpoint words 0-384, readback words
    // 385-769), null before the first parameter response or spectrum; read
    // it under g_csGlobal.
    const std::vector<uint32_t>* LatestParameterBlock() const;
    // The latest spectrum's reference masses: -1 reset or not used, 0 no
    // ions found, 1 some, 2 all.
    int32_t ReferenceMassState() const;
    bool ErrorStateFlag() const;
    // The configuration file's FirmwareVersion (at most 32 characters, empty when missing).
    std::string ConfiguredFirmwareVersion() const;
    // The instrument's MS-option id (above 4455 the firmware reports the slicer position).
    int32_t FirmwareVersionNumber() const { return m_nMSOptionId; }
    Bstr BootHost() const;
    // True when the text differed from the stored one, which it then replaced.
    bool ReplaceBootHost(const Bstr& host);
    // The firmware host the next connection uses.
    std::string LinkAddress() const;
    bool ReplaceLinkAddress(const std::string& host);
    bool ConfigurationDirty() const { return m_bConfigurationDirty; }
    void SetConfigurationDirty() { m_bConfigurationDirty = true; }
    bool SetpointsDirty() const { return m_bSetpointsDirty; }
    void SetSetpointsDirty(bool dirty) { m_bSetpointsDirty = dirty; }
    // The enabled flag takes the value; answers the one it had.
    bool ExchangeEnabled(bool enabled) { return m_bEnabled.exchange(enabled); }
    // The connected event: set when a connection has brought the instrument's MS options.
    void ResetConnectedEvent();
    // The device cookie of the signal-buffer bridge; false without one.
    bool SignalBufferDeviceCookie(uint64_t* cookie) const;
    // Rebuilds the sample optimisation table from the framework's sample
    // cells (IO item 601) with the method object's interfaces, this
    // instance's messages, and its reports of each override.
    HRESULT BuildSampleChromDataTable(IBrolDataAccess* sample);

  private:
    Bstr m_bstrBootHost; // guarded by g_csGlobal
    std::atomic<bool> m_bConfigurationDirty{false};
    std::atomic<bool> m_bSetpointsDirty{true};
    // =====

    // ===== The run's data files, kept by m_pQTofISTD (dataFiles.cpp). The
    // worker opens them and writes each spectrum; a stop, a missed segment or
    // a lost link may close them from other threads: every entry below holds
    // m_DataFilesLock. Lock order: m_DataFilesLock before g_csGlobal (the
    // period close and the ring take g_csGlobal inside), so none of these is
    // called with g_csGlobal held.
  public:
    // Opens the data files (nothing once open); the worker calls it on every
    // pass while a run is being prepared.
    HRESULT PrepareISTD();
    // Closes the data files at the end, abort or failure of a run (S_OK without a keeper).
    HRESULT CloseDataFiles(int32_t ts);
    // Closes the period of time segment previous and sets the experiment count of next.
    HRESULT NextDataFilePeriod(int32_t previous, int32_t next);
    // One spectrum of the run; the instance fills the interfaces, tables, ion
    // source, hold-off delay and (when none is given) the reference-mass notice.
    HRESULT AppendSpectrum(ISTDSpectrum spectrum, const CPeakList* peaks);
    // Why the data files failed in this run (a full device, say: the run
    // then ends as aborted) or could not be opened; empty when they did not.
    std::string DataFileFailure();
    // The data path the next run's files are written to.
    void PutDataPath(const Bstr& path);
    // Stops the worker thread so that a test thread can play it: the run-time
    // check and the abort then run on one thread, as on the worker, without
    // g_csGlobal held across them. The next InitializeMemory starts a new one.
    void StopWorkerForTests() { StopWorker(); }

  private:
    std::recursive_mutex m_DataFilesLock;
};
