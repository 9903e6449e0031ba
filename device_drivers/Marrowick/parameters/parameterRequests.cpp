// The data instance's change requests: every operation that turns a change
// into a typed request on the outgoing queue (ParameterOut, sent by the
// worker one per pass), the pause of the data-dependent engine before a
// change of a time segment's parameters and its continue after, the
// acknowledgement of a parameter atom, and the reaction to a new method.
// A request is appended at the end of the queue under g_csGlobal together
// with its not-ready bit; the worker is woken after the lock is left.
// Rejected input (wrong variant types, ranks or sizes) queues nothing and
// leaves the queue and the requests before it as they were.
#include <bit>
#include <functional>

#include "CTraceScope.h"
#include "cLocale.h"
#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "link/firmwareFloat.h"

namespace {

// The message of a failed request allocation, by request type.
constexpr int32_t kAllocationMessageIndexValue = 8537;
constexpr int32_t kAllocationMessageSegment = 8531;
constexpr int32_t kAllocationMessageCommand = 8538;
constexpr int32_t kAllocationMessageDDECommand = 8532;
constexpr int32_t kAllocationMessageDDESegment = 8533;
constexpr int32_t kAllocationMessageTuneProfile = 8534;
constexpr int32_t kAllocationMessageLinkedElements = 8535;
constexpr int32_t kAllocationMessageIsolation = 8530;
constexpr int32_t kAllocationMessageLens2 = 8576;

constexpr int32_t kWidestIsolation = 3;

// The element count of dimension `dim` (1-based) of the array, or -1.
int64_t extentOf(const SafeArray& array, uint32_t dim) {
    int32_t lower = 0;
    int32_t upper = 0;
    if (FAILED(array.lowerBound(dim, &lower)) || FAILED(array.upperBound(dim, &upper)))
        return -1;
    return static_cast<int64_t>(upper) - lower + 1;
}

bool isArrayOf(const Variant& value, VARTYPE element) {
    return value.vt() == (VT_ARRAY | element) && value.parray() != nullptr;
}

} // namespace

HRESULT CDataInstance::QueueTypedRequest(int32_t type, int32_t value, int32_t argument,
                                         int32_t notReadyBit, int32_t messageId,
                                         const std::function<void(ParameterOut&)>& fill) {
    try {
        auto request = std::make_unique<ParameterOut>();
        request->m_ParameterOutType = type;
        request->m_nValue = value;
        request->m_nArgument = argument;
        if (fill)
            fill(*request);
        CriticalSectionLock lock(g_csGlobal);
        // A time segment's block or table is filled from the method when it
        // is sent: one still waiting in the queue already carries every
        // change made before it goes. Queuing another copy of it for each
        // setpoint a tune writes sent them all, one a parameter
        // acknowledgement (one a spectrum), so that the instrument stayed
        // not ready for a minute after a ramp at the tune's 10,000
        // transients a spectrum.
        bool waiting = false;
        if (type == kParameterOutMethodChange || type == kParameterOutIsolationWidths ||
            type == kParameterOutLens2RF || type == kParameterOutLens2DC)
            m_ParameterOut.forEach([&](const ParameterOut& queued) {
                waiting = waiting || (queued.m_ParameterOutType == type &&
                                      queued.m_nValue == value && queued.m_nArgument == argument);
            });
        if (!waiting)
            m_ParameterOut.push(std::move(request));
    } catch (const std::bad_alloc&) {
        ReportErrorById(messageId);
        return E_OUTOFMEMORY;
    }
    if (notReadyBit != 0)
        UpdateNotReadyStates(notReadyBit, 1);
    return S_OK;
}

std::vector<std::array<int32_t, 3>> CDataInstance::OutgoingRequests() const {
    std::vector<std::array<int32_t, 3>> out;
    CriticalSectionLock lock(g_csGlobal);
    m_ParameterOut.forEach([&](const ParameterOut& r) {
        out.push_back({r.m_ParameterOutType, r.m_nValue, r.m_nArgument});
    });
    return out;
}

HRESULT CDataInstance::ReadMethodValue(const char* name, int32_t ts, int32_t ss, Variant* value) {
    if (!m_pIQvlMSSetpoints)
        return E_POINTER;
    int32_t index = -1;
    HRESULT hr = m_pIQvlMSSetpoints->SetpointIndex(Bstr(name), &index);
    if (SUCCEEDED(hr))
        hr = m_pIQvlMSSetpoints->get_SetpointValue(index, ts, ss, value);
    return hr;
}

HRESULT CDataInstance::ReadMethodInt(const char* name, int32_t ts, int32_t ss, int32_t* value,
                                     bool inViewContext) {
    Variant read;
    HRESULT hr =
        inViewContext ? ReadSetpoint(name, ts, ss, &read) : ReadMethodValue(name, ts, ss, &read);
    if (FAILED(hr))
        return hr;
    if (read.vt() == VT_R8 || read.vt() == VT_R4) {
        *value = checkedDoubleToInt(read.vt() == VT_R8 ? read.dblVal() : read.fltVal());
        return S_OK;
    }
    Variant asInt;
    hr = Variant::changeType(asInt, read, VT_I4);
    if (FAILED(hr))
        return hr;
    *value = asInt.lVal();
    return S_OK;
}

HRESULT CDataInstance::UpdateControlAtomToKeelboard(int32_t command) {
    CTraceScope scope(2, "CDataInstance::UpdateControlAtomToKeelboard");
    scope.TracePrint("Command=%d", command);
    const HRESULT hr = QueueTypedRequest(kParameterOutCommand, m_nCurrentTimeSegment, command, 0,
                                         kAllocationMessageCommand);
    WakeWorker();
    return hr;
}

HRESULT CDataInstance::UpdateAtomDDECmd(int32_t command) {
    CTraceScope scope(2, "CDataInstance::UpdateAtomDDECmd");
    if (command == 0 && m_bDDEPaused) {
        scope.TracePrint("DDE Engine is paused!");
        return S_OK;
    }
    if (globalEnumMSInstumentType != kModelQTof)
        return S_OK;
    const HRESULT hr = QueueTypedRequest(kParameterOutDDECommand, command, 0, kNotReadyParameters,
                                         kAllocationMessageDDECommand);
    WakeWorker();
    return hr;
}

HRESULT CDataInstance::UpdateAtomDDESegmentToKeelboard(int32_t ts) {
    CTraceScope scope(2, "CDataInstance::UpdateAtomDDESegmentToKeelboard");
    if (globalEnumMSInstumentType != kModelQTof)
        return S_OK;
    const HRESULT hr = QueueTypedRequest(kParameterOutDDESetup, ts, 0, kNotReadyParameters,
                                         kAllocationMessageDDESegment);
    WakeWorker();
    return hr;
}

HRESULT CDataInstance::UpdateAtomIndexValueToKeelboard(int32_t index, int32_t ts, int32_t ss,
                                                       double value) {
    CTraceScope scope(2, "CDataInstance::UpdateAtomIndexValueToKeelboard");
    UpdateAtomDDECmd(0);
    HRESULT hr = QueueTypedRequest(kParameterOutSegment0, ts, index, kNotReadyParameters,
                                   kAllocationMessageIndexValue, [&](ParameterOut& r) {
                                       r.m_nReserved = ss;
                                       r.m_dValues[0] = value;
                                   });
    if (FAILED(hr))
        return hr;
    if (m_nViewContext != kViewTune) {
        int32_t mode = 0;
        hr = ReadMethodInt("MSMSMode", ts, 0, &mode);
        if (SUCCEEDED(hr) && mode != 0)
            UpdateAtomDDECmd(1);
    }
    WakeWorker();
    return hr;
}

HRESULT CDataInstance::UpdateAtomTimeSegmentToKeelboard(int32_t ts) {
    CTraceScope scope(2, "CDataInstance::UpdateAtomTimeSegmentToKeelboard");
    UpdateAtomDDECmd(0);
    HRESULT hr = QueueTypedRequest(kParameterOutMethodChange, ts, 0, kNotReadyParameters,
                                   kAllocationMessageSegment);
    if (FAILED(hr))
        return hr;
    if (m_nViewContext == kViewTune) {
        WakeWorker();
        return S_OK;
    }
    int32_t mode = 0;
    hr = ReadMethodInt("MSMSMode", m_nCurrentTimeSegment, 0, &mode);
    if (FAILED(hr))
        return hr; // still queued: it goes out at the worker's next timed pass
    if (mode != 0)
        UpdateAtomDDECmd(1);
    WakeWorker();
    return S_OK;
}

HRESULT CDataInstance::UpdateSingleParamToKeelboard(int32_t ts, int32_t type, int32_t messageId) {
    CTraceScope scope(2, "CDataInstance::UpdateSingleParamToKeelboard");
    UpdateAtomDDECmd(0);
    const HRESULT hr = QueueTypedRequest(type, ts, ts, kNotReadyParameters, messageId);
    WakeWorker();
    return hr;
}

HRESULT CDataInstance::UpdateAtomIsolationWidthToKeelboard(int32_t ts) {
    return UpdateSingleParamToKeelboard(ts, kParameterOutIsolationWidths,
                                        kAllocationMessageIsolation);
}

HRESULT CDataInstance::UpdateAtomLens2RFTableToKeelboard(int32_t ts) {
    return UpdateSingleParamToKeelboard(ts, kParameterOutLens2RF, kAllocationMessageLens2);
}

HRESULT CDataInstance::UpdateAtomLens2DCTableToKeelboard(int32_t ts) {
    return UpdateSingleParamToKeelboard(ts, kParameterOutLens2DC, kAllocationMessageLens2);
}

HRESULT CDataInstance::SendTuneProfile(double startMass, int32_t steps, double stepSize,
                                       int32_t averages, int32_t scanIndex, double dataStart,
                                       double dataEnd) {
    CTraceScope scope(2, "CDataInstance::SendTuneProfile");
    if (m_bTuneProfilePending.exchange(true)) {
        scope.TracePrint("SendTuneProfile is denied!");
        return E_ACCESSDENIED;
    }
    ClearTuneProfile();
    // Reset before the request can go: an answer's release is never undone.
    if (m_hTuneProfileAvailable)
        m_hTuneProfileAvailable->reset();
    const HRESULT hr = QueueTypedRequest(kParameterOutTuneProfile, 0, 0, kNotReadyTuneProfile,
                                         kAllocationMessageTuneProfile, [&](ParameterOut& r) {
                                             r.m_dValues[0] = startMass;
                                             r.m_dValues[1] = static_cast<double>(steps);
                                             r.m_dValues[2] = stepSize;
                                             r.m_dValues[3] = dataStart;
                                             r.m_dValues[4] = dataEnd;
                                             r.m_nCount = averages;
                                             r.m_nIndex = scanIndex;
                                         });
    if (FAILED(hr)) {
        m_bTuneProfilePending = false; // nothing queued: nothing will answer
        return hr;
    }
    WakeWorker();
    return S_OK;
}

HRESULT CDataInstance::SendLinkedElements(int32_t controlElement, int32_t isolationWidth,
                                          const Variant& linkedElements,
                                          const Variant& controlValues,
                                          const Variant& linkedValues) {
    CTraceScope scope(2, "CDataInstance::SendLinkedElements");
    if (GetInstrumentRunState() != kTofReady)
        return E_ACCESSDENIED;
    // A negative element addresses no block word, as one above the last does not.
    if (controlElement < 0 || controlElement > kLastControlElement || isolationWidth < 0 ||
        isolationWidth > kWidestIsolation)
        return E_INVALIDARG;
    if (!isArrayOf(linkedElements, VT_I4) || !isArrayOf(controlValues, VT_R8) ||
        !isArrayOf(linkedValues, VT_R8))
        return E_INVALIDARG;
    const SafeArray& elements = *linkedElements.parray();
    const SafeArray& controls = *controlValues.parray();
    const SafeArray& linked = *linkedValues.parray();
    if (elements.dims() != 1 || controls.dims() != 1 || linked.dims() != 2)
        return E_INVALIDARG;
    const int64_t n = extentOf(elements, 1);
    const int64_t m = extentOf(controls, 1);
    if (n < 1 || m < 1 || extentOf(linked, 1) != n || extentOf(linked, 2) != m)
        return E_INVALIDARG;
    const HRESULT hr =
        QueueTypedRequest(kParameterOutLinkedElements, controlElement, 0, kNotReadyParameters,
                          kAllocationMessageLinkedElements, [&](ParameterOut& r) {
                              r.m_nCount = controlElement;
                              r.m_nIndex = isolationWidth;
                              r.m_vValues[0] = linkedElements;
                              r.m_vValues[1] = controlValues;
                              r.m_vValues[2] = linkedValues;
                          });
    WakeWorker();
    return hr;
}

HRESULT CDataInstance::UpdateParameterAtom(float sequence) {
    CTraceScope scope(1, "CDataInstance::UpdateParameterAtom");
    bool changed = false;
    bool clearBit = false;
    float before = 0.0f;
    {
        CriticalSectionLock lock(g_csGlobal);
        if (m_LastControlBlock.size() < static_cast<size_t>(kBlockPairWords))
            m_LastControlBlock.resize(kBlockPairWords, 0);
        before = std::bit_cast<float>(m_LastControlBlock[e_extra_valve3]);
        if (before != sequence) {
            changed = true;
            if (!m_PreUpdates.empty()) {
                m_PreUpdates.erase(m_PreUpdates.begin());
                clearBit = m_ParameterOut.empty() && m_MSStates.IsNotReady(kNotReadyParameters);
            }
            m_ParameterOut.m_bIsBusy = false;
            m_LastControlBlock[e_extra_valve3] = std::bit_cast<uint32_t>(sequence);
        }
    }
    if (!changed)
        return S_OK;
    scope.TracePrint("e_extra_valve3 updated from %f to %f", before, sequence);
    Log_File::Print("Parameter atom %.0f acknowledged by the instrument", sequence);
    Beep(440, 250);
    if (clearBit)
        UpdateNotReadyStates(kNotReadyParameters, 0);
    return S_OK;
}

HRESULT CDataInstance::UpdateNewMethod() {
    CTraceScope scope(2, "CDataInstance::UpdateNewMethod");
    UpdateStopTime();
    if (!m_pToSignalBuffer)
        return S_OK;
    std::unique_ptr<CWrapperAtom> wrapper;
    try {
        wrapper = std::make_unique<CWrapperAtom>(ATOMTYPE_CHROMATOGRAM, 1, this);
        wrapper->m_payload[0] = -1; // every chromatogram
        CriticalSectionLock lock(g_csGlobal);
        m_atomList.push_back(IncomingEntry{wrapper.get(), true});
    } catch (const std::bad_alloc&) {
        ReportErrorById(8563);
        return E_OUTOFMEMORY;
    }
    wrapper.release(); // the incoming list's now; the worker takes it at its next pass
    return S_OK;
}
