// The data instance's worker thread TOFProcess and its queues. The worker
// owns the passes: it waits up to 1000 ms on its auto-reset wake-up event
// (only when the previous pass drained nothing), drains the incoming list,
// supervises the link and run preparation, and sends at most one outgoing
// request per pass, keeping one parameter atom outstanding at a time until
// block word 54 comes back with its sequence number (or 5 s pass). It stops
// when DestroyMemory sets the stop flag and wakes it. Lists and queues are
// taken under g_csGlobal for the list operation only; sends, builds,
// reports and notifications run outside it. Deadlines read the process
// clock (GetTickCount), so tests move them with their own clock.
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "CTraceScope.h"
#include "atom.h"
#include "cLocale.h"
#include "calibration/CQTofISTD.h"
#include "configuration/Config_File.h"
#include "instance/CDataInstance.h"
#include "tickCount.h"

namespace {

inline constexpr DWORD kWorkerWaitMs = 1000;
inline constexpr double kSegmentLeadSeconds = 20.0;

bool pastDeadline(uint32_t now, uint32_t deadline) {
    return static_cast<int32_t>(now - deadline) >= 0;
}

void putFloat(std::vector<uint32_t>& atom, int32_t blockWord, float value) {
    atom[kParmSetpointWord + blockWord] = std::bit_cast<uint32_t>(value);
}

float floatAt(const std::vector<uint32_t>& atom, int32_t blockWord) {
    return std::bit_cast<float>(atom[kParmSetpointWord + blockWord]);
}

int32_t variantInt(const Variant& value) {
    Variant copy;
    return SUCCEEDED(Variant::changeType(copy, value, VT_I4)) ? copy.lVal() : 0;
}

} // namespace

void CDataInstance::WakeWorker() {
    CriticalSectionLock lock(g_csGlobal);
    if (m_hTOFProcessEvent)
        m_hTOFProcessEvent->set();
}

void CDataInstance::AppendIncoming(CWrapperAtom* wrapper) {
    {
        CriticalSectionLock lock(g_csGlobal);
        m_atomList.push_back(IncomingEntry{wrapper, false});
    }
    WakeWorker();
}

void CDataInstance::AppendIncoming(std::unique_ptr<CWrapperAtom> wrapper) {
    {
        CriticalSectionLock lock(g_csGlobal);
        m_atomList.push_back(IncomingEntry{wrapper.get(), true});
    }
    wrapper.release(); // owned by the list now
    WakeWorker();
}

void CDataInstance::QueueRequest(std::unique_ptr<ParameterOut> request) {
    {
        CriticalSectionLock lock(g_csGlobal);
        m_ParameterOut.push(std::move(request));
    }
    WakeWorker();
}

void CDataInstance::QueueCommand(int32_t command) {
    auto request = std::make_unique<ParameterOut>();
    request->m_ParameterOutType = kParameterOutCommand;
    request->m_nValue = m_nCurrentTimeSegment;
    request->m_nArgument = command;
    QueueRequest(std::move(request));
}

bool CDataInstance::WorkerRunning() const {
    return m_bWorkerEventOpen;
}

int32_t CDataInstance::Sequence() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_ParameterOut.m_nSequence;
}

bool CDataInstance::ParameterBusy() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_ParameterOut.m_bIsBusy;
}

size_t CDataInstance::OutgoingCount() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_ParameterOut.size();
}

size_t CDataInstance::DelayedCount() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_ParameterOutDelay.size();
}

size_t CDataInstance::PreUpdateCount() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_PreUpdates.size();
}

void CDataInstance::Beep(int32_t hz, int32_t ms) {
    if (!m_bBeepOn)
        return;
    CTraceScope scope(1, "CDataInstance::Beep");
    scope.TracePrint("Beep %d Hz for %d ms", hz, ms);
}

HRESULT CDataInstance::ReadSetpoint(const char* name, int32_t ts, int32_t ss, Variant* value) {
    if (!m_pIQvlMSSetpoints)
        return E_POINTER;
    int32_t index = -1;
    HRESULT hr = m_pIQvlMSSetpoints->SetpointIndex(Bstr(name), &index);
    if (SUCCEEDED(hr))
        hr = m_pIQvlMSSetpoints->get_SetpointValueForViewContext(
            index, ts, ss, static_cast<int16_t>(m_nViewContext), value);
    return hr;
}

bool CDataInstance::TemperatureCheckOn() {
    if (m_nViewContext == 1)
        return g_ConfigFile.GetValue("TuneNoTempCheck", 0) == 0;
    Variant noTemp;
    if (FAILED(ReadSetpoint("NoTemp", 0, 0, &noTemp)) || noTemp.isEmpty())
        return true;
    return variantInt(noTemp) == 0;
}

void CDataInstance::ResumeAfterConnect() {
    if (!m_bResumeAfterConnect)
        return;
    // The engine's pause of a run being prepared sets the flag too: the
    // firmware's stop would disarm that run (and the pause queued here would
    // set the flag again, stopping every run at its next data).
    const int32_t state = GetInstrumentRunState();
    if (state == kTofPreparing || state == kTofWaiting || state == kTofRun) {
        m_bResumeAfterConnect = false;
        return;
    }
    UpdateAtomDDECmd(0);
    QueueCommand(4);
    m_bResumeAfterConnect = false;
}

void CDataInstance::GiveBack(const IncomingEntry& entry) {
    if (entry.owned) {
        delete entry.wrapper;
        return;
    }
    if (!m_pSpectralAtoms || m_pSpectralAtoms->ReleaseSpectralAtom(entry.wrapper) != S_OK) {
        // Not the pool's: not freed here, so nothing is freed twice.
        CTraceScope scope(1, "CDataInstance::GiveBack");
        scope.TracePrint("A wrapper unknown to the spectrum pool is dropped hr=0x%x",
                         static_cast<unsigned>(E_FAIL));
        ReportInfoById(8204);
    }
}

// Whether data of a link that came up are the first after its connect. A
// control state set before they arrive (a method loaded while connecting puts
// standby) leaves the connecting state early; those data are still the first,
// and were they not taken as such every request would stay dropped for good.
// Only a link that went down since (offline, off) takes nothing.
bool CDataInstance::FirstDataOfTheLink(bool awaitingFirstData) {
    const int32_t state = GetInstrumentRunState();
    return awaitingFirstData && state != kTofOffline && state != kTofOff;
}

void CDataInstance::HandleWrapper(CWrapperAtom& wrapper, bool& awaitingFirstData) {
    CTraceScope scope(1, "CDataInstance::TOFProcess");
    switch (wrapper.m_nKind) {
    case ATOMTYPE_SPECTRUM:
        if (FirstDataOfTheLink(awaitingFirstData)) {
            UpdateNotReadyStates(kNotReadyParameters, 0);
            UpdateMetadataAtom(wrapper);
            if (std::shared_ptr<IQTofCommDrv> commDrv = CommDrv())
                commDrv->SendSlicerRunTimes(0);
            awaitingFirstData = false;
            const std::string text = cFormat("Instrument connected:%s, SN:%s", ModelName().c_str(),
                                             m_bstrSerialNumber.c_str());
            QvlMSReportError(kSeverityInformation, 0, text.c_str(), kSourceGeneral);
        } else if (UpdateMetadataAtom(wrapper) == S_OK) {
            m_Worker.setPriority(ThreadPriority::AboveNormal);
            NewSpectrum(wrapper);
            m_Worker.setPriority(ThreadPriority::Normal);
        }
        ResumeAfterConnect();
        // Spectra show the link alive as readbacks do: a run that sends no
        // parameter atom for 30 s keeps its link.
        RestartWatchdog();
        break;
    case ATOMTYPE_CHROMATOGRAM:
        scope.TracePrint("ATOMTYPE_CHROMATOGRAM");
        if (m_pToSignalBuffer) {
            const int32_t slot = wrapper.m_payload.empty() ? -1 : wrapper.m_payload[0];
            if (slot == -1) {
                if (m_pToSignalBuffer->UpdateAllChromatograms(m_pIQvlMSSignals.get()) != 0)
                    ReportInfoById(8205);
            } else if (m_pToSignalBuffer->UpdateNewChromatogram(m_pIQvlMSSignals.get(), slot) !=
                       0) {
                ReportInfoById(8206);
            }
        }
        break;
    case ATOMTYPE_ADDCHROMATOGRAM:
    case ATOMTYPE_DELETECHROMATOGRAM: {
        const int32_t slot = wrapper.m_payload.empty() ? -1 : wrapper.m_payload[0];
        const bool add = wrapper.m_nKind == ATOMTYPE_ADDCHROMATOGRAM;
        scope.TracePrint(add ? "ATOMTYPE_ADDCHROMATOGRAM: slotIndex=%d"
                             : "ATOMTYPE_DELETECHROMATOGRAM: slotIndex=%d",
                         slot);
        if (m_pToSignalBuffer) {
            if (add && m_pToSignalBuffer->UpdateNewChromatogram(m_pIQvlMSSignals.get(), slot) != 0)
                ReportInfoById(8206);
            if (!add && m_pToSignalBuffer->DeleteChromatogram(slot) != 0)
                ReportInfoById(8207);
        }
        break;
    }
    case ATOMTYPE_GENERIC: {
        scope.TracePrint("ATOMTYPE_GENERIC");
        // A response too short to hold word 54 acknowledges nothing.
        const float sequence = wrapper.m_nBlockWords > e_extra_valve3
                                   ? std::bit_cast<float>(wrapper.BlockWord(e_extra_valve3))
                                   : std::numeric_limits<float>::quiet_NaN();
        bool acknowledged = false;
        if (std::isnan(sequence) || sequence < 0.0f) {
            scope.TracePrint("e_extra_value3 was received in the ATOMTYPE_GENERIC");
        } else {
            CriticalSectionLock lock(g_csGlobal);
            if (sequence == static_cast<float>(m_ParameterOut.m_nSequence)) {
                m_ParameterOut.m_nSequence =
                    CParameterOut::nextSequence(m_ParameterOut.m_nSequence);
                acknowledged = true;
            }
        }
        if (acknowledged)
            UpdateParameterAtom(sequence);
        else if (!std::isnan(sequence) && sequence >= 0.0f)
            UpdateMetadataAtom(wrapper);
        if (FirstDataOfTheLink(awaitingFirstData)) {
            if (std::shared_ptr<IQTofCommDrv> commDrv = CommDrv())
                commDrv->SendSlicerRunTimes(0);
            awaitingFirstData = false;
        }
        ResumeAfterConnect();
        RestartWatchdog();
        break;
    }
    case ATOMTYPE_RECEIVETUNEPROFILE:
        scope.TracePrint("ATOMTYPE_RECEIVETUNEPROFILE");
        PackageNewTuneProfile(wrapper.m_points);
        break;
    default:
        break;
    }
}

void CDataInstance::DrainIncoming(int32_t& drained, bool& awaitingFirstData) {
    for (;;) {
        IncomingEntry entry;
        {
            CriticalSectionLock lock(g_csGlobal);
            if (m_atomList.empty() || m_bStopRequest)
                return;
            entry = m_atomList.front();
            m_atomList.pop_front();
        }
        ++drained;
        if (!entry.wrapper) {
            ReportInfoById(8204);
            CTraceScope scope(1, "CDataInstance::TOFProcess");
            scope.TracePrint("CWrapperAtom pInstance->m_atomList.RemoveHead failed");
            return;
        }
        HandleWrapper(*entry.wrapper, awaitingFirstData);
        ExpireTimeEvents();
        ++m_nDrainedAtoms;
        GiveBack(entry);
    }
}

void CDataInstance::ExpireParameterTimeout(uint32_t deadline) {
    CTraceScope scope(1, "CDataInstance::TOFProcess");
    if (!pastDeadline(GetTickCount(), deadline))
        return;
    scope.TracePrint("ParameterOutTimeout was reset");
    size_t dropped;
    bool emptyQueue;
    {
        CriticalSectionLock lock(g_csGlobal);
        dropped = m_PreUpdates.size();
        m_PreUpdates.clear();
        m_ParameterOut.m_bIsBusy = false;
        emptyQueue = m_ParameterOut.empty();
    }
    for (size_t i = 0; i < dropped; ++i)
        Beep(220, 250);
    if (emptyQueue)
        UpdateNotReadyStates(kNotReadyParameters, 0);
}

bool CDataInstance::FillParameterAtom(std::vector<uint32_t>& atom, int32_t ts) {
    const HRESULT hr = CopySafeArrayToKeelboard(0, ts, &atom);
    if (hr != S_OK) {
        if (hr != S_FALSE)
            ReportInfoById(8212);
        return false;
    }
    {
        CriticalSectionLock lock(g_csGlobal);
        m_ParameterOut.m_bPendingAtom = true;
    }
    if (FAILED(OverrideLCStreamAndCDS(&atom, ts)))
        ReportInfoById(8212);
    return true;
}

void CDataInstance::SendParameterBlock(std::unique_ptr<ParameterOut> request, uint32_t& deadline) {
    CTraceScope scope(1, "CDataInstance::TOFProcess");
    const int32_t ts = request->m_nValue;
    if (GetInstrumentRunState() == kTofRun) {
        const int32_t current = m_nCurrentTimeSegment;
        if (ts < current)
            return;
        if (ts == current || ts == current + 1) {
            double next = 0.0;
            const HRESULT hr = m_pIQvlMSSetpoints
                                   ? m_pIQvlMSSetpoints->GetStartTimeSegment(current + 1, &next)
                                   : E_POINTER;
            float last;
            {
                CriticalSectionLock lock(g_csGlobal);
                last = m_fLastMSRetentionTime;
            }
            scope.TracePrint("dNextTimeSegemnt=%f, fLastMSRetenionTime=%f", next, last);
            if (SUCCEEDED(hr) && next * 60.0 - last < kSegmentLeadSeconds) {
                if (ts == current)
                    return;
                scope.TracePrint("Move ParameterOut to ParameterOoutAtomDelay");
                CriticalSectionLock lock(g_csGlobal);
                m_ParameterOutDelay.push(std::move(request));
                return;
            }
        }
    }
    std::shared_ptr<IQTofCommDrv> commDrv = CommDrv();
    std::vector<uint32_t> atom;
    if (!commDrv || !commDrv->AllocateAtom(atom) || atom.size() < kDriverAtomWords) {
        ReportInfoById(8210);
        return;
    }
    atom[0] = kDriverAtomWords;
    atom[1] = eTypeParameter;
    atom[2] = 0;
    if (!FillParameterAtom(atom, ts))
        return;
    int32_t index = ts;
    if (!m_bDataFilesOpen && ts == m_nCurrentTimeSegment) {
        putFloat(atom, e_runRetentionTime, 0.0f);
        index = 0;
    } else {
        double start = 0.0;
        if (!m_pIQvlMSSetpoints || FAILED(m_pIQvlMSSetpoints->GetStartTimeSegment(ts, &start)))
            ReportInfoById(8213);
        putFloat(atom, e_runRetentionTime, static_cast<float>(start * 60.0));
    }
    scope.TracePrint("Retention index=%d", index);
    atom[kParmSetpointWord + e_period_tag] = static_cast<uint32_t>(index);
    if (index == 0)
        UpdateNotReadyStates(kNotReadyTemperature, TemperatureCheckOn() ? 1 : 0);

    for (;;) {
        std::unique_ptr<ParameterOut> next;
        {
            CriticalSectionLock lock(g_csGlobal);
            const ParameterOut* front = m_ParameterOut.front();
            if (!front)
                break;
            scope.TracePrint("Inside Parameter index=%d", front->m_ParameterOutType);
            const bool pause =
                front->m_ParameterOutType == kParameterOutDDECommand && front->m_nValue == 0;
            const bool sameSegment =
                isParameterBlockRequest(front->m_ParameterOutType) && front->m_nValue == ts;
            if (!pause && !sameSegment)
                break;
            next = m_ParameterOut.pop();
        }
        if (isParameterBlockRequest(next->m_ParameterOutType)) {
            // A refill clears the block: the segment's run time and period
            // tag, set above, stay.
            const uint32_t runTime = atom[kParmSetpointWord + e_runRetentionTime];
            const uint32_t period = atom[kParmSetpointWord + e_period_tag];
            if (!FillParameterAtom(atom, ts))
                return;
            atom[kParmSetpointWord + e_runRetentionTime] = runTime;
            atom[kParmSetpointWord + e_period_tag] = period;
        }
    }

    bool pending;
    int32_t sequence;
    {
        CriticalSectionLock lock(g_csGlobal);
        pending = m_ParameterOut.m_bPendingAtom;
        sequence = m_ParameterOut.m_nSequence;
        if (pending) {
            m_PreUpdates.push_back(CParameterPreUpdate{-1, ts, static_cast<float>(sequence)});
            deadline = GetTickCount() + kParameterAckTimeoutMs;
            m_ParameterOut.m_bIsBusy = true;
        }
    }
    if (!pending)
        return;
    putFloat(atom, e_extra_valve3, static_cast<float>(sequence));
    const bool disabled = g_ConfigFile.GetValue("DisableParameters", 0) > 0;
    scope.TracePrint("Bin width=%u, word 52=%f, word 53=%f",
                     atom[kParmSetpointWord + e_acquisitionSpeed], floatAt(atom, e_cds_valve),
                     floatAt(atom, e_msstream_valve));
    bool sent = disabled;
    if (!disabled) {
        sent = SUCCEEDED(commDrv->SendAtom(atom));
        if (!sent)
            ReportInfoById(8219);
    }
    if (sent) {
        Beep(880, 250);
        CriticalSectionLock lock(g_csGlobal);
        m_ParameterOut.m_bPendingAtom = false;
    }
}

void CDataInstance::SendTuneProfileRequest(const ParameterOut& request) {
    CTraceScope scope(1, "CDataInstance::TOFProcess");
    scope.TracePrint("TOFProcess - SendTuneProfile");
    Variant polarity;
    ReadSetpoint("PolarityTune", 0, request.m_nIndex, &polarity);
    Variant saveDelta;
    ReadSetpoint("SaveDelta", 0, 0, &saveDelta);
    const double interval = BinWidthOfSamplingCode(variantInt(saveDelta));
    TuneProfileRequest profile;
    for (int i = 0; i < 5; ++i)
        profile.values[i] = request.m_dValues[i];
    profile.scanIndex = request.m_nIndex;
    profile.count = request.m_nCount;
    profile.startMass = request.m_dValues[3];
    profile.stopMass = request.m_dValues[4];
    auto bins = [&](double mass) {
        // A mass the polarity's calculator cannot convert counts as time 0.
        double timeNs = 0.0;
        if (FAILED(ConvertMassToTime(variantInt(polarity) != 0 ? 1 : 0, mass, &timeNs)))
            timeNs = 0.0;
        const double difference = timeNs - m_nTimeOffsetNs;
        return difference < 0.0 ? 1.0 : difference / interval;
    };
    profile.startBins = bins(profile.startMass);
    profile.stopBins = bins(profile.stopMass);
    scope.TracePrint("Start value = %f m/z and %f nsec, stop value = %f m/z and %f nsec",
                     profile.startMass, profile.startBins * interval, profile.stopMass,
                     profile.stopBins * interval);
    std::shared_ptr<IQTofCommDrv> commDrv = CommDrv();
    if (!commDrv || FAILED(commDrv->SendTuneProfile(profile))) {
        ReportErrorById(8511);
        // No answer will come: the request ends here, so later ones are not denied.
        ReleaseTuneProfileClient();
    }
}

void CDataInstance::SendIsolationWidths() {
    CTraceScope scope(1, "CDataInstance::TOFProcess");
    scope.TracePrint("Inside SendIsolationWidthTable");
    Variant value;
    ReadSetpoint(m_nViewContext == 1 ? "PolarityTune" : "Polarity", 0, 0, &value);
    const int32_t polarity = variantInt(value) == 0 ? 0 : 1;
    if (m_bIsolationSent[polarity])
        return;
    std::shared_ptr<IQTofCommDrv> commDrv = CommDrv();
    HRESULT hr = commDrv ? commDrv->SendCommand(11) : E_UNEXPECTED;
    if (FAILED(hr))
        ReportInfoById(8219);
    else
        hr = commDrv->SendIsolationWidthTable(polarity);
    if (SUCCEEDED(hr)) {
        m_bIsolationSent[polarity] = true;
        m_bIsolationSent[1 - polarity] = false;
    }
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
}

void CDataInstance::HandleRequest(std::unique_ptr<ParameterOut> request, bool awaitingFirstData,
                                  uint32_t& deadline, bool& ddeSetupSent) {
    CTraceScope scope(1, "CDataInstance::TOFProcess");
    const int32_t type = request->m_ParameterOutType;
    scope.TracePrint("pParameterOut->m_ParameterOutType=%d", type);
    const bool faultHoldApplies = type != kParameterOutCommand && type != kParameterOutTuneProfile;
    if (type < kParameterOutSegment0 || type > kParameterOutLens2DC) {
        scope.TracePrint("Unknown request type %d dropped hr=0x%x", type,
                         static_cast<unsigned>(E_FAIL));
        ReportInfoById(8204);
        return;
    }
    const bool faultHold = FaultHold();
    if (!m_bLinkUp || awaitingFirstData || (faultHoldApplies && faultHold)) {
        scope.TracePrint("Request of type %d dropped: link %d, awaiting %d, fault hold %d", type,
                         m_bLinkUp ? 1 : 0, awaitingFirstData ? 1 : 0, faultHold ? 1 : 0);
        if (type == kParameterOutTuneProfile)
            ReleaseTuneProfileClient(); // a dropped request is never answered
        return;
    }
    std::shared_ptr<IQTofCommDrv> commDrv = CommDrv();
    if (!commDrv) {
        if (type == kParameterOutTuneProfile)
            ReleaseTuneProfileClient();
        return;
    }
    switch (type) {
    case kParameterOutCommand:
        if (FAILED(commDrv->SendCommand(request->m_nArgument)))
            ReportInfoById(8219);
        break;
    case kParameterOutDDESetup: {
        scope.TracePrint("DDE setup of time segment %d", request->m_nValue);
        bool other;
        {
            CriticalSectionLock lock(g_csGlobal);
            other = m_ParameterOut.contains(kParameterOutDDESetup);
        }
        if (other) {
            scope.TracePrint("FoundOtherDDEAtom=%d", 1);
            break;
        }
        ddeSetupSent =
            SUCCEEDED(commDrv->DoDDEAtom(m_nCurrentTimeSegment, m_bDataFilesOpen ? this : nullptr));
        break;
    }
    case kParameterOutDDECommand: {
        scope.TracePrint("DDE command %d", request->m_nValue);
        if (request->m_nValue == 1) {
            const int32_t state = GetInstrumentRunState();
            bool other;
            {
                CriticalSectionLock lock(g_csGlobal);
                other = m_ParameterOut.contains(kParameterOutDDECommand) ||
                        m_ParameterOut.contains(kParameterOutDDESetup);
            }
            if (!ddeSetupSent || state == kTofPreparing || state == kTofWaiting || other)
                break;
        }
        scope.TracePrint("DDE command will be sent");
        if (SUCCEEDED(commDrv->SendDDECmd(request->m_nValue)))
            m_bDDEPaused = request->m_nValue == 0;
        break;
    }
    case kParameterOutTuneProfile:
        SendTuneProfileRequest(*request);
        break;
    case kParameterOutLinkedElements:
        if (FAILED(commDrv->SendLinkedElements(request->m_vValues[0], request->m_vValues[1],
                                               request->m_vValues[2], request->m_nCount,
                                               request->m_nIndex)))
            ReportErrorById(8512);
        break;
    case kParameterOutIsolationWidths:
        SendIsolationWidths();
        break;
    case kParameterOutLens2RF:
    case kParameterOutLens2DC: {
        const HRESULT hr = type == kParameterOutLens2RF
                               ? commDrv->SetLens2RFTable(request->m_nArgument)
                               : commDrv->SetLens2DCTable(request->m_nArgument);
        if (hr != S_OK && hr != S_FALSE)
            ReportInfoById(8576);
        break;
    }
    default:
        SendParameterBlock(std::move(request), deadline);
        break;
    }
}

int CDataInstance::TOFProcess(CDataInstance* p) {
    int32_t drained = 0;
    bool awaitingFirstData = true;
    bool ddeSetupSent = false;
    uint32_t deadline = GetTickCount();
    for (;;) {
        CTraceScope scope(1, "CDataInstance::TOFProcess");
        scope.TracePrint("TOFProcess started, nLinkListCount = %d", drained);
        if (drained == 0)
            p->m_hTOFProcessEvent->wait(kWorkerWaitMs);
        if (p->m_bStopWorker) {
            scope.TracePrint("TOFProcessEvent is closing down");
            p->m_bWorkerEventOpen = false;
            return 0;
        }
        drained = 0;
        p->DrainIncoming(drained, awaitingFirstData);

        if (p->m_bLinkLost.exchange(false))
            p->LinkLostHandled();
        if (p->KeelboardTimeout())
            p->LinkWatchdogExpired(awaitingFirstData);
        bool stopRequest;
        {
            CriticalSectionLock lock(g_csGlobal);
            stopRequest = p->m_bStopRequest;
        }
        if (stopRequest)
            p->AbortRun();
        if (p->GetInstrumentRunState() == kTofPreparing && FAILED(p->PrepareISTD())) {
            // The writer's reason (a device without the space a run needs).
            const std::string why = dataFileFailureSentence(p->DataFileFailure());
            p->CloseDataFiles(p->CurrentTimeSegment());
            p->UpdateRunStates(kTofReady);
            p->QvlMSReportError(kSeverityInformation, 8352,
                                why.empty() ? nullptr : (" " + why).c_str(), kSourceGeneral);
        }

        bool busy;
        bool queued;
        {
            CriticalSectionLock lock(g_csGlobal);
            busy = p->m_ParameterOut.m_bIsBusy;
            queued = !p->m_ParameterOut.empty();
        }
        scope.TracePrint("pCParameterOut->m_bIsBusy=%d", busy ? 1 : 0);
        if (busy) {
            p->ExpireParameterTimeout(deadline);
        } else if (queued) {
            std::unique_ptr<ParameterOut> request;
            size_t left;
            {
                CriticalSectionLock lock(g_csGlobal);
                scope.TracePrint("Inside CParameterOut=%d",
                                 static_cast<int>(p->m_ParameterOut.size()));
                request = p->m_ParameterOut.pop();
            }
            if (!request)
                p->ReportInfoById(8204);
            else
                p->HandleRequest(std::move(request), awaitingFirstData, deadline, ddeSetupSent);
            {
                CriticalSectionLock lock(g_csGlobal);
                left = p->m_ParameterOut.size();
            }
            if (left == 0)
                p->UpdateNotReadyStates(kNotReadyParameters, 0);
        }
        scope.TracePrint("TOFProcessEvent was finished");
    }
}
