// CQTofCommDrv: the driver's firmware link. It owns the receive thread
// ("ZIDACommDrv", above normal priority), which opens the link library's
// connection, takes every atom, has it decoded (atomDecoders.h) and hands
// the result to its owner, the data instance; and the sending side: atom
// buffers, the busy flag that keeps this class's own senders from
// interleaving, and the senders of firmware commands and slicer run times.
//
// Threads and locks: DoConnect and DoDisconnect run under the connection
// lock for their whole run (worker and COM threads); the receive thread
// never takes it, and its reports to the owner take none of this object's
// locks, so DoDisconnect can wait for it. One receive thread at a time: a
// thread asked to stop is waited for before another starts, and the
// destructor stops and waits for it. The busy flag is an atomic
// compare-and-exchange, polled every 50 ms.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CTraceScope.h"
#include "QvlMSParameterInterfaces.h"
#include "atom.h"
#include "comPtr.h"
#include "ddeRecords.h"
#include "link/ICommDrvOwner.h"
#include "link/IInstrumentLink.h"
#include "link/IQTofCommDrv.h"
#include "parameters/CSampleChromData.h"
#include "safeArray.h"
#include "win32Thread.h"

class CTimeToMassTable;

// The firmware's command atom: the header and the 65 words of its command record.
inline constexpr uint32_t kCommandAtomLength = kAtomHeaderWords + 65; // 90
// The slicer request: the header and the 21 words of the run-time record.
inline constexpr uint32_t kSlicerRequestLength = kAtomHeaderWords + 21; // 46
// The controller address keeps at most this many characters.
inline constexpr size_t kCommDrvHostChars = 23;
inline constexpr uint32_t kReceiveStopWaitMs = 10000;
inline constexpr uint32_t kBusyPollMs = 50;

class CQTofCommDrv : public IQTofCommDrv {
  public:
    // Keeps a reference to the method object's data-dependent interface and
    // asks it for the setpoint interface (error 8506 through the owner when
    // it has none; the object is made all the same). The table is not kept.
    CQTofCommDrv(IQvlMSDataDependentExperiments* dde, const CTimeToMassTable* table,
                 std::shared_ptr<ICommDrvOwner> owner, std::shared_ptr<IInstrumentLink> link);
    // Stops the receive thread and waits for its end.
    ~CQTofCommDrv() override;
    CQTofCommDrv(const CQTofCommDrv&) = delete;
    CQTofCommDrv& operator=(const CQTofCommDrv&) = delete;

    // The whole number of transients that fit into one spectrum at the scan
    // rate (spectra/s) and bin width (ns) in the view context; a failed
    // setpoint read is returned, a rate, bin width or point count that gives
    // no transient length E_INVALIDARG.
    static HRESULT CalcNumTransientsForScanRate(double scanRate, IQvlMSSetpoints* setpoints,
                                                double binWidth, int32_t viewContext,
                                                double* transients);

    // --- connection
    HRESULT DoConnect(const char* host, int32_t port) override;
    HRESULT DoDisconnect() override;
    int32_t IsConnected() const override { return m_bLinkUp.load(); }
    int32_t IsStopRequested() const;
    // Whether a receive thread is running (connecting, up or closing).
    bool ReceiveThreadRunning() const;
    std::string Host() const;

    // --- sending
    bool AllocateAtom(std::vector<uint32_t>& atom) override;
    HRESULT FreeAtom(std::vector<uint32_t>& atom);
    HRESULT SendAtom(const std::vector<uint32_t>& atom) override;
    static HRESULT SetCommandWord(std::vector<uint32_t>& atom, int32_t value);
    void WaitNotBusy();
    HRESULT SendCommand(int32_t command) override;
    HRESULT SendSlicerRunTimes(int32_t reset) override;
    void SetDDECalibrationEnabled(int32_t enabled) override { m_bDDECalibrationEnabled = enabled; }
    int32_t DDECalibrationEnabled() const { return m_bDDECalibrationEnabled; }
    IQvlMSSetpoints* Setpoints() const { return m_pSetpoints.get(); }

    // --- the data-dependent atoms (dataDependentAtoms.cpp): SetDDEState, the setup
    HRESULT SendDDECmd(int32_t command) override;
    HRESULT DoDDEAtom(int32_t timeSegment, CDataInstance* writer) override;

    // --- the table atoms (tableAtoms.cpp), each under the busy flag
    // Atom 111, 59 words: the profile head in the firmware's order.
    HRESULT SendTuneProfile(const TuneProfileRequest& request) override;
    // Atom 114: linked element ids (array of int32), control values (array
    // of doubles) and linked values (rows by linked element, columns by
    // control value, doubles). E_INVALIDARG for other types or ranks, a
    // control element outside 0 to 344, or a table beyond the buffer;
    // a failing element read is returned and nothing is sent.
    HRESULT SendLinkedElements(const Variant& elements, const Variant& controlValues,
                               const Variant& linkedValues, int32_t controlElement,
                               int32_t isolationWidth) override;
    // One linked element against the mass axis (control element 22).
    HRESULT SetRampTable(int32_t linkedElement, const Variant& masses, const Variant& voltages);
    // Atom 115: "MassOffset", "MassGain", "AMUOffset", "AMUGain" (three
    // elements each, narrow, medium, wide) as int32 words.
    HRESULT SendIsolationWidthTable(int32_t polarity) override;
    // The lens-2 ramps of the current polarity, once per polarity and
    // connection (the owner keeps the marks): command 10 or 14, then the ramp.
    HRESULT SetLens2RFTable(int32_t argument) override;
    HRESULT SetLens2DCTable(int32_t argument) override;

  private:
    // One receive thread's life: its host, its stop request and its thread.
    struct ReceiveSession {
        std::string host;
        std::atomic<bool> stop{false};
        bool spectraSeen = false; // the receive thread's own
        Thread thread;
    };
    // Clears the busy flag when a sender leaves, on every path.
    class BusyHold {
      public:
        explicit BusyHold(CQTofCommDrv& owner) : owner_(owner) { owner_.WaitNotBusy(); }
        ~BusyHold() { owner_.m_bBusy.store(0); }
        BusyHold(const BusyHold&) = delete;
        BusyHold& operator=(const BusyHold&) = delete;

      private:
        CQTofCommDrv& owner_;
    };

    void ReceiveThread(ReceiveSession& session);
    // Decodes one atom and queues its wrapper; false when the queueing failed.
    bool Dispatch(uint32_t* atom, ReceiveSession& session);
    // Sends a zero-filled atom of `length` words, type `type`, word 25 `word25`.
    HRESULT SendShortAtom(uint32_t length, uint32_t type, int32_t word25);
    // A table setpoint of time and scan segment 0 in the view context.
    HRESULT ReadTableSetpoint(const char* name, int32_t viewContext, Variant* value);
    // 1 when the polarity setpoint of the view (time segment 0) is nonzero.
    int32_t TablePolarity(int32_t viewContext);
    // Traces the polarity of the owner's view; whether the lens-2 table of
    // that polarity went out already on this connection (the mark is set).
    bool Lens2TableSent(int32_t table, CTraceScope& scope, int32_t* view);

    std::shared_ptr<ICommDrvOwner> m_pOwner;
    std::shared_ptr<IInstrumentLink> m_pLink;
    std::string m_szHost; // guarded by the connection lock
    std::atomic<int32_t> m_bLinkUp{0};
    std::unique_ptr<ReceiveSession> m_pSession; // guarded by the connection lock
    uint32_t m_nThreadsStarted = 0;             // guarded by the connection lock
    ComPtr<IQvlMSDataDependentExperiments> m_pDDE;
    ComPtr<IQvlMSSetpoints> m_pSetpoints;
    std::atomic<int32_t> m_bDDECalibrationEnabled{0};
    std::atomic<int32_t> m_bBusy{0};
    mutable std::mutex m_connectionLock;

    // ===== data-dependent setup and control atoms (dataDependentAtoms.cpp)
    // The setup atom 108 of one time segment, built from the method's
    // setpoints and data-dependent values (and the optimisation-parameter
    // table's data-dependent rows while data files are open), the
    // calibration-only setup, and the control atom 109. Built on the worker
    // (setups, engine commands) and the correction's threads (calibration
    // updates); every atom goes out under the busy flag, and the remembered
    // control type and coefficients are written only while it is held.
  public:
    // Every record of one setup; the header's counts follow the vectors.
    struct DDESetupRecords {
        s_DDESetup_Header header{};
        std::vector<s_PeakInclusion> inclusion;
        std::vector<s_PeakExclusion> exclusion;
        s_PeakFinderSetup peakFinder{};
        std::vector<s_CIDTable> cid;
        std::vector<s_NumTransientTable> transients;
        s_ExpSpecifier experiment{};
        std::vector<double> calibration;
    };
    // A one-dimensional data-dependent array as read (lower bound, count).
    struct DDEArray {
        SafeArray array{SafeArray::vector(VT_R8, 0)};
        VARTYPE elementType = VT_EMPTY;
        int32_t lowerBound = 0;
        int32_t count = 0;
        // Element i (from 0) as a double / an integer; false when unreadable.
        bool real(int32_t i, double* value) const;
        bool integer(int32_t i, int32_t* value) const;
    };

    // Setup and control (S_FALSE: nothing to send; see the operations).
    HRESULT LoadDDESetpointsTargeted(const CSampleChromData* table, int32_t ts,
                                     DDESetupRecords& records);
    HRESULT LoadDDESetpointsAuto(const CSampleChromData* table, int32_t ts,
                                 DDESetupRecords& records, s_DE_ExtraParms& extra);
    HRESULT SendDDESetup(const DDESetupRecords& records, int32_t experimentCode,
                         const s_DE_ExtraParms* extra);
    // Control type 0 exit, 1 pause, 2 continue, other: state word 0. The
    // same type as the last one sent is not sent again.
    HRESULT SendDDEControl(int32_t type);
    // value < 0 exit, > 0 continue, 0 pause (and resume after the next connect).
    HRESULT SetDDEState(int32_t value);
    int32_t LastDDEControlType() const { return m_nLastDDEControl; }

    // Calibration forwarding.
    HRESULT PutNewCoefficientsToDDE(const DDECalibration& calibration, int32_t flag) override;
    HRESULT SendCalibrationToDDE(const DDECalibration& calibration) override;
    // The 18 calibration values of the polarity of time segment `ts`.
    std::vector<double> LoadDDECalibration(int32_t ts);
    std::vector<double> BuildCalibrationArray(const DDECalibration& calibration);
    // The first two coefficients as last sent (A x 1000, T0 / 1000 undone).
    std::array<double, 2> CoefficientsSentToDDE() const {
        std::lock_guard lock(m_sentLock);
        return m_dSentCoefficients;
    }

    // The builders' reads.
    HRESULT LoadDDEQuadPeakWidth(int32_t ts, s_ExpSpecifier& experiment);
    HRESULT ExtractDDESafeArray(int32_t ts, const char* name, DDEArray* out);
    HRESULT ExtractDDEVariant(const CSampleChromData* table, int32_t ts, const char* name,
                              Variant* value);
    int32_t LoadDDEMultipleCE(int32_t ts, std::vector<s_CIDTable>& cid, bool automatic);
    int32_t LoadDDECERamp(int32_t ts, std::vector<s_CIDTable>& cid, bool automatic);
    HRESULT LoadDDEExtraValues(int32_t ts, s_DE_ExtraParms& extra);

  private:
    HRESULT ReadDDESetpoint(const char* name, int32_t ts, Variant* value);
    HRESULT ReadDDEValue(const char* name, int32_t ts, Variant* value);
    // The sampling code's transient parameters (MS setpoint, MS/MS value) and bin width.
    HRESULT DDETransients(bool targeted, int32_t ts, int32_t* msTransients, Variant* msmsTransients,
                          double* binWidth);
    HRESULT DDEExperimentRanges(bool targeted, int32_t ts, s_ExpSpecifier& experiment);
    HRESULT DDECollisionTable(bool targeted, const CSampleChromData* table, int32_t ts,
                              std::vector<s_CIDTable>& cid);
    HRESULT DDEPeakFinder(int32_t ts, double window, s_PeakFinderSetup& peakFinder);
    HRESULT SendCalibrationOnlySetup(const DDECalibration& calibration);

    std::atomic<int32_t> m_nLastDDEControl{-1};  // written under the busy flag
    mutable std::mutex m_sentLock;               // the setups' builders and the forwarding
    std::array<double, 2> m_dSentCoefficients{}; // guarded by m_sentLock
    // =====
};
