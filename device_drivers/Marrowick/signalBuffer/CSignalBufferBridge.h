// CSignalBufferBridge: the driver's client of the framework's signal buffer
// service (behind CToSignalBuffer). It owns the service's device, the profile
// (101) and centroid (102) streams, two mass-time calculators kept in step
// with the driver's calibration, the staging of the spectrum in transfer and
// the transfer thread "MSDrvToSBS", and the list of chromatogram signals
// (chromatogramSignals.cpp).
//
// Threads: the worker stages spectra and changes the chromatogram list; the
// transfer thread makes the slow profile and centroid calls. The hand-over is
// the busy flag: the worker writes the staging only while busy is 0,
// WakeTransfer sets it to 1 before it signals the auto-reset wake event, and
// the thread clears it once it has sent everything. Everything the thread
// uses lives in one shared TransferState that the thread itself releases when
// it ends, so a bridge destroyed while the thread hangs in the service
// frees nothing the thread still reads. listMutex_ guards the chromatogram
// list against the walks of StopRun from the run-state threads; the
// calculator copies and EIC conversions take the process-wide lock.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BrolSignalBuffer.h"
#include "QvlMSParameterInterfaces.h"
#include "QvlTskMTCalc.h"
#include "criticalSection.h"
#include "safeArray.h"
#include "signalBuffer/CChromatogramSignal.h"
#include "signalBuffer/CToSignalBuffer.h"
#include "win32Types.h"

class CParameterKeelboardTable;
class ParameterTableSlot;

// Source codes of the bridge's reports.
inline constexpr int32_t kSourceChromatogramPoints = 56602;
inline constexpr int32_t kSourceProfileTransfer = 56605;
inline constexpr int32_t kSourceCentroidTransfer = 56606;
inline constexpr int32_t kSourceSignalBufferDevice = 56607;
inline constexpr int32_t kSourceSignalType = 56608;
inline constexpr int32_t kSourceSignalAdd = 56609;
inline constexpr int32_t kSourceSignalYRange = 56610;
inline constexpr int32_t kSourceSignalRename = 56611;
inline constexpr int32_t kSourceSignalAppend = 56612;

inline constexpr int32_t kReadbackArrayWords = 770;
inline constexpr DWORD kTransferStopWaitMs = 10'000;
inline constexpr DWORD kTransferStopPollMs = 100;

// What the bridge reaches outside itself; each empty member takes the data
// instance's (the process-wide data instance, its lock and instrument type).
struct SignalBufferBridgeHooks {
    // severity 1 error, 0 information.
    std::function<void(int32_t severity, int32_t id, int32_t source)> report;
    // The time-to-mass table's calculator of a polarity (negative true).
    std::function<ComPtr<IQvlTskMTCalc>(CTimeToMassTable*, bool negative)> tableCalculator;
    // An actual's word in the readback block (E_INVALIDARG when it has none).
    std::function<HRESULT(const CParameterKeelboardTable*, int32_t parameter, int32_t* word)>
        readbackWord;
    // The capillary-voltage setpoint of an ion source type.
    std::function<int32_t(int32_t ionSource)> capillaryParameter;
    std::function<void(const std::string&)> trace;
    CriticalSection* processLock = nullptr;
    int32_t instrumentType = -1; // 1 Q-TOF
    DWORD stopWaitMs = kTransferStopWaitMs;
    DWORD stopPollMs = kTransferStopPollMs;
};

class CSignalBufferBridge final : public CToSignalBuffer {
  public:
    // The construction sequence; a bridge that did not complete it stays
    // not ready and does nothing. host: the object the framework handed the
    // instrument component, or null to create the service by class id.
    CSignalBufferBridge(IQvlMSSetpoints* setpoints, IUnknown* host,
                        const ParameterTableSlot* parameterTable,
                        SignalBufferBridgeHooks hooks = {});
    ~CSignalBufferBridge() override;

    bool Ready() const { return m_bReady; }
    SignalBufferCookie Cookie() const { return reinterpret_cast<SignalBufferCookie>(this); }
    // Transfer threads that have not yet ended (across all bridges).
    static int LiveTransferThreads();

    void EnableRTP(bool on) override;
    HRESULT SetSpectrumXRange(double startNs, double endNs) override;
    HRESULT AddProfileSpectrum(int32_t points, double minutes, const int32_t* samples,
                               double holdOffNs, int32_t polarity, BlockPair blocks,
                               bool tune) override;
    HRESULT AddLineSpectrum(const std::vector<CentroidPeak>* peaks, double minutes,
                            int32_t polarity, BlockPair blocks) override;
    HRESULT ReleaseSpectrumArrays() override;
    HRESULT WakeTransfer() override;
    bool ThreadBusy() const override;
    HRESULT SetThreadPriority(int32_t priority) override;

    HRESULT MarkCalibrationChanged(int32_t polarity) override;
    HRESULT UpdateMassCalibration(CTimeToMassTable* table) override;

    // --- chromatogram signals (chromatogramSignals.cpp)
    void SetPointKeys(const ChromatogramPointKeys& keys) override;
    HRESULT AddTICPoints(double minutes, double tic, int32_t scanSegment) override;
    // The base-peak signals; the value is the keys' basePeak.
    HRESULT AddExperimentParameterPoints(double minutes, int32_t scanSegment,
                                         BlockPair blocks) override;
    // abundances: the profile intensities of `points` samples.
    HRESULT AddEICPoints(double minutes, int32_t scanSegment, const double* masses,
                         const int32_t* abundances, int32_t points) override;
    // Setpoint and actual signals; the scan segment is the keys'.
    HRESULT AddParameterPoints(double minutes, BlockPair blocks) override;
    int32_t UpdateNewChromatogram(IQvlMSSignals* signals, int32_t slot) override;
    int32_t UpdateAllChromatograms(IQvlMSSignals* signals) override;
    int32_t DeleteChromatogram(int32_t slot) override;
    HRESULT StartRun(int32_t retentionDeltaMs) override;
    HRESULT StopRun() override;
    HRESULT ClearSpectra() override;

    // The full forms, as the list operations answer them.
    HRESULT UpdateNewChromatogramHr(IQvlMSSignals* signals, int32_t slot);
    HRESULT UpdateAllChromatogramsHr(IQvlMSSignals* signals);
    HRESULT DeleteChromatogramHr(int32_t slot);
    HRESULT CalculateMassToIndex(CChromatogramSignal& record, int32_t frequencyGHz,
                                 int32_t holdOffNs);
    // For tests: the slots of the list, in order, and the counts per type.
    std::vector<int32_t> Slots() const;
    int32_t SignalCount(int32_t type) const;
    const CChromatogramSignal* Record(int32_t slot) const;

  private:
    struct TransferState;
    static void TransferThread(std::shared_ptr<TransferState> state);

    void Report(int32_t severity, int32_t id, int32_t source = 56601) const;
    void Trace(const std::string& line) const;
    void AbandonConstruction();
    CriticalSection& ProcessLock() const;

    // chromatogramSignals.cpp
    // A record's value: Take (value set), Skip (no point from this record) or
    // EndPass (reported already; the pass ends with E_FAIL).
    enum class PointResult { Take, Skip, EndPass };
    using PointValue = std::function<PointResult(CChromatogramSignal&, double* value)>;
    HRESULT AddPoints(std::initializer_list<int32_t> types, double minutes, int32_t scanSegment,
                      const PointValue& value, int32_t resizeFailure, int32_t accessFailure,
                      int32_t sendFailure, int32_t source);
    HRESULT SendBatch(CChromatogramSignal& record, int32_t resizeFailure, int32_t accessFailure,
                      int32_t sendFailure, int32_t source);
    HRESULT AddSignal(CChromatogramSignal& record, bool replacing);
    void FillRecord(CChromatogramSignal& record) const;
    bool CountSignal(const CChromatogramSignal& record, int32_t delta);
    HRESULT ReadValueType(CChromatogramSignal& record);
    PointResult SetpointValue(const CChromatogramSignal& record, double* value);
    PointResult ActualValue(const CChromatogramSignal& record, BlockPair blocks, double* value);
    void DeleteAllSignals();

    SignalBufferBridgeHooks m_Hooks;
    bool m_bReady = false;
    std::atomic<bool> m_bRTP{true};
    std::shared_ptr<TransferState> m_State;

    ComPtr<IBrolSignalBuffer> m_pIBrolSignalBuffer;
    ComPtr<IBrolTOFSpectrum> m_pIBrolTOFSpectrum;
    ComPtr<IQvlMSSetpoints> m_pSetpoints;
    ComPtr<IQvlMSSignals> m_pSignals;
    ComPtr<IQvlMSActuals> m_pActuals;
    const ParameterTableSlot* m_pParameterTable; // the table in force at each pass
    // Per polarity; marked from the threads that change the calibration.
    std::atomic<int32_t> m_bCalibrationChanged[2] = {1, 1};
    Bstr m_DeviceName, m_ProfileName, m_CentroidName;

    // The chromatogram list, in ascending slot order (listMutex_ for changes
    // and for walks from other threads than the worker).
    mutable std::mutex listMutex_;
    std::vector<std::unique_ptr<CChromatogramSignal>> m_Signals;
    std::array<int32_t, kChromatogramTypes> m_nSignalCounts{};
    std::vector<std::string> m_TypeNames;
    SafeArray m_XFlush = SafeArray::vector(VT_R8, 1);
    SafeArray m_YFlush = SafeArray::vector(VT_R8, 1);
    ChromatogramPointKeys m_Keys;
};
