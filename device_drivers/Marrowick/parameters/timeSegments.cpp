// The data instance's time segments and time events. A method is divided
// into time segments held by the method object; the data instance keeps the
// current one and queues the parameter block of a segment (with the
// per-polarity tables a Q-TOF needs before it) whenever segments change.
// Time events are not-ready intervals after a change that takes a known
// time (flushing the lines, a polarity change, the APPI lamp); the worker
// expires them after each incoming atom, so without atoms their bits stay
// set. The event list is guarded by g_csGlobal.
#include <limits>

#include "CTraceScope.h"
#include "configuration/Config_File.h"
#include "instance/CDataInstance.h"
#include "tickCount.h"

namespace {

constexpr int32_t kLongestDelaySeconds = 1800;

struct TimeEventKind {
    int32_t kind;
    int32_t notReadyBit;
    const char* key;
    int32_t defaultSeconds;
    const char* finished;
};

constexpr TimeEventKind kTimeEventKinds[] = {
    {kEventFlushLines, kNotReadyFlushing, "FlushLineDelay", 30, "Finished Flushing the lines"},
    {kEventPolarityChange, kNotReadyPolarity, "PolarityChangeDelay", 10,
     "Finished Ion Polarity changing"},
    {kEventAppiLamp, kNotReadyAppiLamp, "APPIUVLampDelay", 60, "Finished turning on APPI UV Lamp"},
};

const TimeEventKind* kindOf(int32_t kind) {
    for (const TimeEventKind& k : kTimeEventKinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

} // namespace

HRESULT CDataInstance::UpdateTimeEvents(int32_t kind) {
    CTraceScope scope(2, "CDataInstance::UpdateTimeEvents");
    const TimeEventKind* k = kindOf(kind);
    if (!k)
        return E_INVALIDARG;
    {
        CriticalSectionLock lock(g_csGlobal);
        std::erase_if(m_TimeEvents, [kind](const TimeEvent& e) { return e.m_nKind == kind; });
    }
    int32_t seconds = k->defaultSeconds;
    int32_t configured = 0;
    if (g_ConfigFile.GetValue(k->key, &configured) && configured >= 0 &&
        configured <= kLongestDelaySeconds)
        seconds = configured;
    const int32_t delta = seconds * 1000;
    scope.TracePrint("NewTimeDelta=%d", delta);
    try {
        CriticalSectionLock lock(g_csGlobal);
        m_TimeEvents.push_back(TimeEvent{GetTickCount() + static_cast<uint32_t>(delta), kind});
    } catch (const std::bad_alloc&) {
        ReportInfoById(8424);
        return E_OUTOFMEMORY;
    }
    UpdateNotReadyStates(k->notReadyBit, 1);
    return S_OK;
}

void CDataInstance::ExpireTimeEvents() {
    for (;;) {
        const TimeEventKind* expired = nullptr;
        {
            CriticalSectionLock lock(g_csGlobal);
            const uint32_t now = GetTickCount();
            for (auto it = m_TimeEvents.begin(); it != m_TimeEvents.end(); ++it) {
                if (tickReached(now, it->m_nExpiry)) {
                    expired = kindOf(it->m_nKind);
                    m_TimeEvents.erase(it);
                    break;
                }
            }
        }
        if (!expired)
            return;
        CTraceScope scope(1, "CDataInstance::TOFProcess");
        scope.TracePrint("%s", expired->finished);
        UpdateNotReadyStates(expired->notReadyBit, 0);
    }
}

std::vector<CDataInstance::TimeEvent> CDataInstance::TimeEvents() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_TimeEvents;
}

HRESULT CDataInstance::NewTimeSegment(int32_t ts) {
    CTraceScope scope(2, "CDataInstance::NewTimeSegment");
    if (!m_pIQvlMSSetpoints)
        return E_POINTER;
    // A segment the method does not hold sends nothing: its block would be
    // read from a segment that does not exist.
    int32_t count = 1;
    if (m_nViewContext != kViewTune && FAILED(m_pIQvlMSSetpoints->NumberOfTimeSegments(&count)))
        count = std::numeric_limits<int32_t>::max();
    if (ts < 0 || ts >= count) {
        scope.TracePrint("Time segment %d is not in the method (%d segments)", ts, count);
        return S_FALSE;
    }
    int32_t read = 0;
    HRESULT hr = ReadMethodInt(m_nViewContext == kViewTune ? "PolarityTune" : "Polarity", ts, 0,
                               &read, true);
    if (FAILED(hr))
        return hr;
    const int32_t polarity = read == 0 ? 0 : 1;
    if (globalEnumMSInstumentType == kModelQTof) {
        using Queue = HRESULT (CDataInstance::*)(int32_t);
        struct Table {
            std::atomic<bool>* sent;
            Queue queue;
        };
        const Table positive[] = {
            {&m_bLens2RFSent[0], &CDataInstance::UpdateAtomLens2RFTableToKeelboard},
            {&m_bLens2DCSent[0], &CDataInstance::UpdateAtomLens2DCTableToKeelboard},
            {&m_bIsolationSent[0], &CDataInstance::UpdateAtomIsolationWidthToKeelboard},
        };
        const Table negative[] = {
            {&m_bIsolationSent[1], &CDataInstance::UpdateAtomIsolationWidthToKeelboard},
            {&m_bLens2DCSent[1], &CDataInstance::UpdateAtomLens2DCTableToKeelboard},
            {&m_bLens2RFSent[1], &CDataInstance::UpdateAtomLens2RFTableToKeelboard},
        };
        for (const Table& table : polarity == 0 ? positive : negative) {
            if (*table.sent)
                continue;
            hr = (this->*table.queue)(ts);
            if (FAILED(hr))
                return hr;
        }
    }
    return UpdateAtomTimeSegmentToKeelboard(ts);
}

HRESULT CDataInstance::NewTimeSegment() {
    CTraceScope scope(2, "CDataInstance::NewTimeSegment");
    if (FaultHold())
        return S_OK;
    UpdateControlAtomToKeelboard(1);
    {
        CriticalSectionLock lock(g_csGlobal);
        m_ParameterOut.removeIf(
            [](const ParameterOut& r) { return isParameterBlockRequest(r.m_ParameterOutType); });
    }
    scope.TracePrint("m_currentViewContext = %d", static_cast<int32_t>(m_nViewContext));
    int32_t count = 1;
    if (m_nViewContext != kViewTune &&
        (!m_pIQvlMSSetpoints || FAILED(m_pIQvlMSSetpoints->NumberOfTimeSegments(&count)))) {
        ReportInfoById(8425);
        return E_UNEXPECTED;
    }
    m_bSendAllTimeSegments = false;
    for (int32_t ts = 0; ts < count; ++ts) {
        const HRESULT hr = NewTimeSegment(ts);
        if (FAILED(hr)) {
            ReportInfoById(8426);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CDataInstance::AddTimeSegment(double startMinutes, int32_t* index) {
    CTraceScope scope(2, "CDataInstance::AddTimeSegment");
    if (!index)
        return E_POINTER;
    if (m_bDataFilesOpen)
        return E_ACCESSDENIED;
    if (!m_pIQvlMSSetpoints || !m_pIQvlMSDataDependentExperiments)
        return E_POINTER;
    HRESULT hr = m_pIQvlMSSetpoints->InsertTimeSegment(startMinutes, index);
    if (FAILED(hr))
        return hr;
    int32_t ddeIndex = 0;
    hr = m_pIQvlMSDataDependentExperiments->InsertDDESegment(startMinutes, &ddeIndex);
    if (FAILED(hr)) {
        m_pIQvlMSSetpoints->DeleteTimeSegment(*index);
        return hr;
    }
    const int32_t current = m_nCurrentTimeSegment;
    hr = NewTimeSegment(current);
    if (SUCCEEDED(hr))
        hr = UpdateDDEForTimeSegment(current);
    if (SUCCEEDED(hr))
        m_bSendAllTimeSegments = true;
    return hr;
}

HRESULT CDataInstance::DeleteTimeSegment(int32_t index) {
    CTraceScope scope(2, "CDataInstance::DeleteTimeSegment");
    if (m_bDataFilesOpen)
        return E_ACCESSDENIED;
    if (!m_pIQvlMSSetpoints || !m_pIQvlMSDataDependentExperiments)
        return E_POINTER;
    HRESULT hr = m_pIQvlMSSetpoints->DeleteTimeSegment(index);
    if (FAILED(hr))
        return hr;
    hr = m_pIQvlMSDataDependentExperiments->RemoveDDESegment(index);
    if (FAILED(hr))
        return hr;
    // The current segment, or one before it, went: the previous one (or
    // the same one at its new index) becomes current.
    if (index <= m_nCurrentTimeSegment && m_nCurrentTimeSegment > 0) {
        --m_nCurrentTimeSegment;
        PutDisplayTimeSegment(m_nCurrentTimeSegment);
        NotifyCurrentTimeSegment();
    } else if (index == m_nCurrentTimeSegment) {
        PutDisplayTimeSegment(0);
        NotifyCurrentTimeSegment();
    }
    const int32_t current = m_nCurrentTimeSegment;
    hr = NewTimeSegment(current);
    if (SUCCEEDED(hr))
        hr = UpdateDDEForTimeSegment(current);
    if (SUCCEEDED(hr))
        m_bSendAllTimeSegments = true;
    return hr;
}

HRESULT CDataInstance::PutStartTimeSegment(int32_t index, double startMinutes) {
    CTraceScope scope(2, "CDataInstance::PutStartTimeSegment");
    if (m_bDataFilesOpen)
        return E_ACCESSDENIED;
    if (!m_pIQvlMSSetpoints || !m_pIQvlMSDataDependentExperiments)
        return E_POINTER;
    HRESULT hr = m_pIQvlMSDataDependentExperiments->PutStartDDESegment(index, startMinutes);
    if (SUCCEEDED(hr))
        hr = m_pIQvlMSSetpoints->PutStartTimeSegment(index, startMinutes);
    if (FAILED(hr))
        return hr;
    double readBack = 0.0;
    hr = m_pIQvlMSSetpoints->GetStartTimeSegment(index, &readBack);
    if (FAILED(hr))
        return hr;
    if (readBack != startMinutes) {
        // The method re-sorted its segments: the moved one becomes current.
        int32_t count = 0;
        hr = m_pIQvlMSSetpoints->NumberOfTimeSegments(&count);
        if (FAILED(hr))
            return hr;
        for (int32_t ts = 0; ts < count; ++ts) {
            double start = 0.0;
            if (SUCCEEDED(m_pIQvlMSSetpoints->GetStartTimeSegment(ts, &start)) &&
                start == startMinutes) {
                m_nCurrentTimeSegment = ts;
                UpdateMSMSMode();
                PutDisplayTimeSegment(ts);
                break;
            }
        }
    }
    hr = NewTimeSegment(m_nCurrentTimeSegment);
    if (SUCCEEDED(hr))
        m_bSendAllTimeSegments = true;
    return hr;
}

HRESULT CDataInstance::AddScanSegment(int32_t ts) {
    CTraceScope scope(2, "CDataInstance::AddScanSegment");
    return ChangeScanSegments(ts, true);
}

HRESULT CDataInstance::DeleteScanSegment(int32_t ts) {
    CTraceScope scope(2, "CDataInstance::DeleteScanSegment");
    return ChangeScanSegments(ts, false);
}

HRESULT CDataInstance::ChangeScanSegments(int32_t ts, bool append) {
    if (m_bDataFilesOpen || m_nFastPolarityRequested != 0)
        return E_ACCESSDENIED;
    if (!m_pIQvlMSSetpoints)
        return E_POINTER;
    HRESULT hr = append ? m_pIQvlMSSetpoints->AppendScanSegment(ts)
                        : m_pIQvlMSSetpoints->RemoveScanSegment(ts);
    if (FAILED(hr))
        return hr;
    hr = NewTimeSegment(ts);
    if (SUCCEEDED(hr) && ts == m_nCurrentTimeSegment)
        hr = UpdateDDEForTimeSegment(ts);
    if (m_nCurrentTimeSegment != 0)
        m_bSendAllTimeSegments = true;
    return hr;
}

HRESULT CDataInstance::PutCurrentTimeSegment(int32_t index) {
    CTraceScope scope(2, "CDataInstance::PutCurrentTimeSegment");
    if (!m_pIQvlMSSetpoints)
        return E_POINTER;
    int32_t count = 0;
    HRESULT hr = m_pIQvlMSSetpoints->NumberOfTimeSegments(&count);
    if (FAILED(hr))
        return hr;
    if (index < 0 || index >= count)
        return E_INVALIDARG;
    const int32_t state = GetInstrumentRunState();
    if (state == kTofPreparing || state == kTofWaiting || state == kTofRun ||
        index == m_nCurrentTimeSegment)
        return S_OK;
    {
        CriticalSectionLock lock(g_csGlobal);
        m_nCurrentTimeSegment = index;
        UpdateMSMSMode();
        hr = NewTimeSegment(index);
        if (SUCCEEDED(hr))
            hr = UpdateDDEForTimeSegment(index);
        PutDisplayTimeSegment(index);
    }
    NotifyCurrentTimeSegment();
    return hr;
}

HRESULT CDataInstance::UpdateDDEForTimeSegment(int32_t ts) {
    CTraceScope scope(2, "CDataInstance::UpdateDDEForTimeSegment");
    if (globalEnumMSInstumentType != kModelQTof)
        return S_OK;
    const int32_t state = GetInstrumentRunState();
    if (state <= kTofStandby || m_nViewContext == kViewTune)
        return UpdateAtomDDECmd(0);
    int32_t scans = 0;
    if (!m_pIQvlMSSetpoints ||
        FAILED(m_pIQvlMSSetpoints->NumberOfScanSegments(m_nCurrentTimeSegment, &scans))) {
        ReportErrorById(8568);
        return E_FAIL;
    }
    if (scans > 1)
        return UpdateAtomDDECmd(0);
    int32_t mode = 0;
    HRESULT hr = ReadMethodInt("MSMSMode", m_nCurrentTimeSegment, 0, &mode);
    if (FAILED(hr)) {
        ReportErrorById(8536);
        return hr;
    }
    if (mode == 0)
        return UpdateAtomDDECmd(0);
    if (mode != 1 && mode != 2)
        return S_OK;
    hr = UpdateAtomDDECmd(0);
    if (SUCCEEDED(hr))
        hr = UpdateAtomDDESegmentToKeelboard(ts);
    if (SUCCEEDED(hr))
        hr = UpdateAtomDDECmd(1);
    return hr;
}

void CDataInstance::NotifyCurrentTimeSegment() {
    BrolNotifyCurrentTimeSegmentChanged(m_nCurrentTimeSegment);
}
