// The data instance's run control: preparing, starting, stopping and
// aborting a run, the run-time check of each spectrum against the method's
// stop time and time segments, and the instrument's control-state requests
// (standby, operate, off, vent, pump down). These move the internal TOF
// state and queue firmware commands and parameter blocks for the worker:
// 1 clear pending activations, 2 start, 3 arm, 4 stop, 6 pump down, 7 vent,
// 12 and 13 the puller-offset mask. Only the stop request and the reads of
// the internal state are taken under g_csGlobal here; the queueing takes it
// itself. The data files are closed and their periods moved on through the
// data-file entries (dataFiles.cpp), which take their own lock before
// g_csGlobal: the abort and the run-time check run without g_csGlobal held.
// The reference-mass record's notification, the display range and the
// spectrum path's time correction belong to other modules and are called
// through their members.
#include <limits>
#include <optional>

#include "CTraceScope.h"
#include "cLocale.h"
#include "configuration/driverStrings.h"
#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "tickCount.h"

namespace {

constexpr int32_t kCommandStart = 2;
constexpr int32_t kCommandArm = 3;
constexpr int32_t kCommandStop = 4;
constexpr int32_t kCommandPumpDown = 6;
constexpr int32_t kCommandVent = 7;
constexpr int32_t kCommandMaskPuller = 12;
constexpr int32_t kCommandUnmaskPuller = 13;

constexpr int32_t kMissedSegment = 8410;
constexpr int32_t kStopTimeUnreadable = 8214;
constexpr int32_t kMSMSModeUnreadable = 8536;
constexpr int32_t kIonSourceTaken = 8692;
constexpr int32_t kDelayedMoveFailed = 8582;

constexpr int32_t kModelTof = 0;
constexpr int32_t kSourceUnknown = -1;
constexpr int32_t kSourceNotConfigured = -3;

const char* sourceName(int32_t source) {
    switch (source) {
    case 0:
        return "ES";
    case 1:
        return "APCI";
    case 2:
        return "APPI";
    case 3:
        return "Kelpo";
    case 4:
        return "nanospray";
    case 5:
        return "Wendlock";
    case 6:
        return "dual ESI";
    case 7:
        return "MALDI";
    case 8:
        return "MALDI PDF";
    case 9:
        return "dual nanospray";
    case 10:
        return "XESI";
    case 13:
        return "GC-APCI";
    case 14:
        return "dual VRQ";
    default:
        return "no source identified";
    }
}

} // namespace

bool CDataInstance::StopRequested() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_bStopRequest;
}

void CDataInstance::UpdateMSMSMode() {
    int32_t mode = 0;
    if (FAILED(ReadMethodInt("MSMSMode", m_nCurrentTimeSegment, 0, &mode))) {
        ReportErrorById(kMSMSModeUnreadable);
        return;
    }
    m_nMSMSMode = mode;
}

HRESULT CDataInstance::UpdateStopTime() {
    CTraceScope scope(2, "CDataInstance::UpdateStopTime");
    Variant mode;
    Variant minutes;
    HRESULT hr = ReadMethodValue("StopMode", 0, 0, &mode);
    if (SUCCEEDED(hr))
        hr = ReadMethodValue("StopTime", 0, 0, &minutes);
    Variant modeInt;
    Variant minutesReal;
    if (SUCCEEDED(hr))
        hr = Variant::changeType(modeInt, mode, VT_I4);
    if (SUCCEEDED(hr))
        hr = Variant::changeType(minutesReal, minutes, VT_R8);
    if (FAILED(hr)) {
        ReportErrorById(kStopTimeUnreadable);
        return S_OK;
    }
    m_dStopTimeMs =
        modeInt.lVal() == 0 ? minutesReal.dblVal() * 60000.0 : std::numeric_limits<double>::max();
    scope.TracePrint("StopMode=%d, stop time %f ms", modeInt.lVal(), m_dStopTimeMs);
    return S_OK;
}

HRESULT CDataInstance::PrepareRun(int32_t skip) {
    CTraceScope scope(2, "CDataInstance::PrepareRun");
    if (GetInstrumentRunState() == kTofStandby) {
        PutControlState(ACQ_Operate);
        if (GetInstrumentRunState() != kTofReady)
            return E_ACCESSDENIED;
    }
    if (skip != 0 || !m_bEnabled)
        return S_OK;
    if (GetInstrumentRunState() != kTofReady || FaultHold())
        return E_ACCESSDENIED;

    bool refMassFound;
    {
        CriticalSectionLock lock(g_csGlobal);
        refMassFound = m_RefMassRecord[0] != 0;
        m_RefMassRecord[0] = 0;
        m_RefMassRecord[1] = -1;
        m_RefMassRecord[2] = -1;
    }
    if (refMassFound)
        BrolNotifyActualChangedLusk(IDS_LOC_REFMASSESIONSFOUND, Variant(int32_t{-1}));

    ClearTimeCorrection();
    m_bDataFilesOpen = true;
    UpdateRunStates(kTofPreparing);
    m_nLastScanSegment = 0;

    bool optimising;
    {
        CriticalSectionLock lock(g_csGlobal);
        optimising = m_SampleChromData.m_nRows > 0;
    }
    if (optimising) {
        UpdateAtomDDESegmentToKeelboard(0);
        m_bSendAllTimeSegments = true;
    }
    if (m_nCurrentTimeSegment != 0) {
        m_nCurrentTimeSegment = 0;
        UpdateDDEForTimeSegment(0);
    } else {
        UpdateAtomDDECmd(0);
    }
    UpdateMSMSMode();
    NotifyCurrentTimeSegment();
    PutDisplayTimeSegment(0);

    const int32_t ts = m_nCurrentTimeSegment;
    int32_t lcStream = 0;
    HRESULT hr = ReadMethodInt("DivertValve", ts, 0, &lcStream);
    scope.TracePrint("LCStream: Method=%d, Control=%d", lcStream, m_nLCStreamControl);
    int32_t segments = 1;
    if (m_pIQvlMSSetpoints && SUCCEEDED(m_pIQvlMSSetpoints->NumberOfTimeSegments(&segments)) &&
        segments > 1)
        m_bSendAllTimeSegments = true;
    int32_t calibrant = 0;
    const HRESULT cdsRead = ReadMethodInt("CDS", ts, 0, &calibrant);
    if (SUCCEEDED(hr))
        hr = cdsRead;
    scope.TracePrint("Calibrate: Method=%d, Control=%d", calibrant, m_nCalibrantControl);
    bool lampSwitchedOn = false;
    if (m_nIonSourceType == kIonSourceAppi) {
        int32_t lamp = 0;
        if (SUCCEEDED(ReadMethodInt("APPIUV", ts, 0, &lamp))) {
            lampSwitchedOn = lamp != 0 && !m_bAppiLampOn;
            m_bAppiLampOn = lamp != 0;
        }
    }
    if (SUCCEEDED(hr) && (calibrant != m_nCalibrantControl || lcStream != m_nLCStreamControl))
        UpdateTimeEvents(kEventFlushLines);
    if (lampSwitchedOn)
        UpdateTimeEvents(kEventAppiLamp);

    hr = m_bSendAllTimeSegments ? NewTimeSegment() : NewTimeSegment(ts);

    m_bRunPrepared = true;
    const HRESULT armed = UpdateControlAtomToKeelboard(kCommandArm);
    Log_File::Print("Run prepared: arm command %d queued", kCommandArm);
    if (m_pToSignalBuffer)
        m_pToSignalBuffer->SetThreadPriority(-1);
    return FAILED(armed) ? armed : hr;
}

HRESULT CDataInstance::StartRun(int32_t flag) {
    CTraceScope scope(2, "CDataInstance::StartRun");
    if (!m_bEnabled)
        return S_OK;
    if (GetInstrumentRunState() != kTofWaiting)
        return E_ACCESSDENIED;
    if (flag == 0) {
        m_bRunPrepared = false;
        UpdateControlAtomToKeelboard(kCommandStart);
        Log_File::Print("Run started: start command %d queued", kCommandStart);
        BrolNotifyActualChangedLusk(IDS_LOC_RUNTIME, Variant(int32_t{0}));
        CriticalSectionLock lock(g_csGlobal);
        if (m_LastControlBlock.size() >= static_cast<size_t>(kBlockPairWords))
            m_LastControlBlock[kReadbackOffset + e_runRetentionTime] = 0;
    }
    return S_OK;
}

HRESULT CDataInstance::StopRun() {
    CTraceScope scope(2, "CDataInstance::StopRun");
    {
        CriticalSectionLock lock(g_csGlobal);
        const int32_t state = m_nInternalTofState;
        scope.TracePrint("StopRun in state %d", state);
        if (state == kTofPreparing || state == kTofWaiting || state == kTofRun)
            m_bStopRequest = true;
    }
    m_bRunActive = false;
    WakeWorker();
    return S_OK;
}

HRESULT CDataInstance::Abort() {
    return StopRun();
}

void CDataInstance::AbortRun() {
    CTraceScope scope(2, "CDataInstance::AbortRun");
    const int32_t state = GetInstrumentRunState();
    if (state == kTofPreparing || state == kTofWaiting || state == kTofRun) {
        UpdateControlAtomToKeelboard(kCommandStop);
        Log_File::Print("Run ended: stop command %d queued", kCommandStop);
        if (FAILED(CloseDataFiles(m_nCurrentTimeSegment)))
            ReportInfoById(8208);
        {
            CriticalSectionLock lock(g_csGlobal);
            m_ParameterOutDelay.clear();
        }
        if (m_nCurrentTimeSegment != 0) {
            m_nCurrentTimeSegment = 0;
            UpdateMSMSMode();
            NotifyCurrentTimeSegment();
            if (CommDrv())
                PutDisplayTimeSegment(0);
        }
        bool optimising;
        {
            CriticalSectionLock lock(g_csGlobal);
            optimising = m_SampleChromData.m_nRows > 0;
            if (optimising)
                m_SampleChromData.DestroySampleChromDataTable(m_pIQvlMSSetpoints.get());
        }
        if (optimising) {
            NewTimeSegment(m_nCurrentTimeSegment);
            m_bSendAllTimeSegments = true;
        }
        ClearTimeCorrection();
        m_bDataFilesOpen = false;
        UpdateRunStates(kTofReady);
        UpdateDDEForTimeSegment(m_nCurrentTimeSegment);
        int32_t previous;
        {
            CriticalSectionLock lock(g_csGlobal);
            previous = m_MSStates.put_RawdataState(0);
        }
        if (previous != 0)
            BrolNotifyRawdataChanged();
    }
    ClearTimeCorrection();
    {
        CriticalSectionLock lock(g_csGlobal);
        m_bRunActive = false;
        m_bStopRequest = false;
    }
    m_bDataFilesOpen = false;
    if (m_pToSignalBuffer)
        m_pToSignalBuffer->SetThreadPriority(0);
}

int32_t CDataInstance::CheckRunTime(double timeMs, int32_t ts, int32_t ss) {
    CTraceScope scope(2, "CDataInstance::CheckRunTime");
    m_nLastScanSegment = ss;
    if (ss == 0 && timeMs >= m_dStopTimeMs) {
        scope.TracePrint("Run time %f ms reached the stop time %f ms", timeMs, m_dStopTimeMs);
        AbortRun();
        return 1;
    }
    const int32_t current = m_nCurrentTimeSegment;
    if (ts < current) {
        if (ts == 0)
            return 1;
        QvlMSReportError(kSeverityError, kMissedSegment, nullptr, kSourceRunTimeCheck);
        return 0;
    }
    if (ts > current + 1) {
        scope.TracePrint("Error -Missed timesegment. lPeriodIndex=%d, currentTimeSegment=%d", ts,
                         current);
        const std::string text = cFormat(
            "Error- Missed timesegment. lPeriodIndex=%d, currentTimeSegment=%d", ts, current);
        QvlMSReportError(kSeverityError, kMissedSegment, text.c_str(), kSourceRunTimeCheck);
        AbortRun();
        return 1;
    }
    if (ts == current + 1) {
        NextDataFilePeriod(current, ts);
        m_nCurrentTimeSegment = ts;
        UpdateMSMSMode();
        PutDisplayTimeSegment(ts);
        int32_t mode = 0;
        if (FAILED(ReadMethodInt("MSMSMode", ts, 0, &mode)) || FAILED(UpdateDDEForTimeSegment(ts)))
            QvlMSReportError(kSeverityError, kMissedSegment, nullptr, kSourceRunTimeCheck);
        NotifyCurrentTimeSegment();
        int32_t lost = 0;
        {
            CriticalSectionLock lock(g_csGlobal);
            while (std::unique_ptr<ParameterOut> delayed = m_ParameterOutDelay.pop()) {
                scope.TracePrint("Move ParameterOoutAtomDelay back to be Sent ");
                try {
                    m_ParameterOut.push(std::move(delayed));
                } catch (const std::bad_alloc&) {
                    ++lost; // the request is freed
                }
            }
        }
        for (int32_t i = 0; i < lost; ++i)
            ReportErrorById(kDelayedMoveFailed);
        WakeWorker();
    }
    return 0;
}

HRESULT CDataInstance::MaskPullerOffset(VARIANT_BOOL mask) {
    UpdateControlAtomToKeelboard(mask == VARIANT_TRUE ? kCommandMaskPuller : kCommandUnmaskPuller);
    return S_OK;
}

HRESULT CDataInstance::PutControlState(int32_t requested) {
    CTraceScope scope(2, "CDataInstance::PutControlState");
    scope.TracePrint("Agument is %d", requested);
    const int32_t methodSource = GetSetpointSprayChamber();
    if (m_bDataFilesOpen)
        return E_INVALIDARG;

    int32_t controlState;
    std::optional<int32_t> takenSource;
    {
        CriticalSectionLock lock(g_csGlobal);
        controlState = m_MSStates.get_ControlState();
    }
    const int32_t configured = m_nIonSourceType;
    auto known = [](int32_t source) { return source >= 0; };
    if (requested == ACQ_Operate) {
        if (FaultHold())
            return E_ACCESSDENIED;
        if (controlState == ACQ_StandingBy) {
            // The source the firmware reports (readback word 61, an integer).
            int32_t reported = kSourceUnknown;
            {
                CriticalSectionLock lock(g_csGlobal);
                if (m_LastControlBlock.size() >= static_cast<size_t>(kBlockPairWords))
                    reported = static_cast<int32_t>(
                        m_LastControlBlock[kReadbackOffset + e_sprayChamberType]);
            }
            scope.TracePrint("Ion source reported: %s", sourceName(reported));
            const bool matchMethod =
                (reported == 0 && globalEnumMSInstumentType == kModelTof) ||
                (reported == kSourceUnknown &&
                 (configured == kSourceUnknown || configured == kSourceNotConfigured));
            const int32_t source = matchMethod && known(methodSource) ? methodSource : reported;
            if (known(methodSource) && methodSource != source)
                return E_ACCESSDENIED;
            if (known(methodSource) && methodSource != configured)
                scope.TracePrint("metaDataSprayChamTypes <> checkSprayChamTypes");
            takenSource = known(methodSource) ? methodSource : source;
        } else if (known(methodSource) && known(configured) && methodSource != configured) {
            requested = ACQ_Standby;
        }
    }

    HRESULT hr;
    {
        CriticalSectionLock lock(g_csGlobal);
        hr = m_MSStates.put_ControlState(requested);
    }
    if (FAILED(hr))
        return hr;

    int32_t target = kTofStandby;
    switch (requested) {
    case ACQ_Standby:
        m_nVentPumpRequest = 0;
        break;
    case ACQ_Off:
    case ACQ_PoweredOff:
        target = kTofOff;
        break;
    case ACQ_Vent:
        m_nVentPumpRequest = 1;
        target = kTofOff;
        break;
    case ACQ_PumpDown:
        UpdateControlAtomToKeelboard(kCommandPumpDown);
        m_nVentPumpRequest = 2;
        target = kTofOff;
        break;
    case ACQ_Operate:
        SetOperatePending(true);
        m_nVentPumpRequest = 0;
        target = kTofReady;
        break;
    default:
        break;
    }

    if (takenSource) {
        m_nIonSourceType = *takenSource;
        PutIonSourceToRegistry(*takenSource);
        NotifySprayChamType();
        if (*takenSource != kSourceNotConfigured) {
            const std::string text = cFormat("%d", *takenSource);
            QvlMSReportError(kSeverityInformation, kIonSourceTaken, text.c_str(), kSourceGeneral);
        }
    }
    UpdateIonSource();

    if (requested != ACQ_Operate && m_bAppiLampOn) {
        m_bAppiLampOn = false;
        BrolNotifyAppiUvLampOn();
    } else if (requested == ACQ_Operate && m_nIonSourceType == kIonSourceAppi && !m_bAppiLampOn) {
        int32_t lamp = 0;
        if (SUCCEEDED(ReadMethodInt("APPIUV", m_nCurrentTimeSegment, 0, &lamp)) && lamp != 0) {
            m_bAppiLampOn = true;
            UpdateTimeEvents(kEventAppiLamp);
            BrolNotifyAppiUvLampOn();
        }
    }

    hr = NewTimeSegment();
    if (SUCCEEDED(hr)) {
        UpdateRunStates(target);
        UpdateDDEForTimeSegment(m_nCurrentTimeSegment);
        int32_t state;
        {
            CriticalSectionLock lock(g_csGlobal);
            state = m_MSStates.get_ControlState();
        }
        BrolNotifyActualChangedLusk(IDS_LOC_CONTROLSTATE, Variant(state));
    }
    if (requested == ACQ_Vent)
        UpdateControlAtomToKeelboard(kCommandVent);
    return hr;
}
