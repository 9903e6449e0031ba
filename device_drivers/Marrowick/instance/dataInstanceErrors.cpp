// The data instance's messages, error strings and faults: reports by
// message id through the framework's error report to the first driver
// object (and always into the driver log), the priority-ordered list of
// pending conditions shown as the not-ready texts, and the firmware's fault
// registers compared block by block. The error-string list, the control
// bits and the fault-hold fields are guarded by g_csGlobal; reports and
// notifications run outside it.
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "BrolErrorReport.h"
#include "CTraceScope.h"
#include "cLocale.h"
#include "classRegistry.h"
#include "configuration/Config_File.h"
#include "configuration/driverStrings.h"
#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "instance/clientWaits.h"
#include "tickCount.h"

namespace {

// The text with "%s" replaced by `argument` when it holds exactly one
// directive ("%%" is a percent sign); a text with another number of
// directives, or any other directive, stays as it is.
std::string formatWithOneArgument(const std::string& text, const std::string& argument) {
    int directives = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (text[i + 1] == '%') {
            ++i;
        } else if (text[i + 1] == 's') {
            ++directives;
            ++i;
        } else {
            return text;
        }
    }
    if (text.size() > 0 && text.back() == '%' && (text.size() < 2 || text[text.size() - 2] != '%'))
        return text;
    return directives == 1 ? substituteMessage(text, {argument}) : text;
}

bool bitOf(uint32_t word, int32_t bit) {
    return (word >> bit) & 1u;
}

double numberOf(const Variant& v) {
    return v.vt() == VT_I4 ? v.lVal() : v.dblVal();
}

// CONTROLSTATE notified with the control state now in force.
void notifyControlState(CDataInstance& instance) {
    int32_t controlState;
    {
        CriticalSectionLock lock(g_csGlobal);
        controlState = instance.States().get_ControlState();
    }
    instance.BrolNotifyActualChangedLusk(IDS_LOC_CONTROLSTATE, Variant(controlState));
}

} // namespace

HRESULT CDataInstance::QvlMSReportError(int32_t severity, int32_t id, const char* text,
                                        int32_t source,
                                        std::initializer_list<std::string_view> args) {
    CTraceScope scope(3, "CDataInstance::QvlMSReportError");
    std::string message;
    if (m_pMessageModule && id != 0) {
        const std::optional<std::string> localized = m_pMessageModule->text(id);
        if (!localized) {
            Log_File::Print("Report %d (no text)%s%s", id, text ? ": " : "", text ? text : "");
            return S_OK;
        }
        message = substituteMessage(*localized, args);
    }
    if (text)
        message += text;
    Log_File::Print("%s %d: %s", severity == kSeverityError ? "Error" : "Information", id,
                    message.c_str());
    const ClientRef driver = FindClient(0);
    if (!driver)
        return S_OK;
    ComPtr<IBrolErrorReport> report;
    HRESULT hr = createInstance(CLSID_BrolErrorReport, report, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    if (m_pMessageModule) {
        scope.TracePrint("%s", message.c_str());
        Variant objId, objType, objRevision, componentModel;
        const struct {
            const char* location;
            VARTYPE type;
            Variant* value;
        } reads[] = {
            {"REG[CONFIGURATION].OBJ[1].NDR[OBJID]", VT_BSTR, &objId},
            {"REG[CONFIGURATION].OBJ[1].NDR[OBJTYPE]", VT_I4, &objType},
            {"REG[CONFIGURATION].OBJ[1].NDR[OBJREVISION]", VT_I4, &objRevision},
            {"REG[CONFIGURATION].OBJ[1].NDR[COMPONENTMODEL]", VT_BSTR, &componentModel},
        };
        for (const auto& read : reads) {
            hr = driver->DataAccessGet(Bstr(read.location), -1, read.value);
            if (FAILED(hr))
                return hr;
            // The model is empty until the configuration or the first data
            // of a link name it: a report before that (the link that does not
            // come up) still reaches the host, with an empty component.
            if (read.value == &componentModel && componentModel.vt() == VT_EMPTY)
                componentModel = Variant("");
            if (read.value->vt() != read.type)
                return DISP_E_TYPEMISMATCH;
        }
        const std::string origin = cFormat("%s:%.0f:%.0f", objId.bstrVal().c_str(),
                                           numberOf(objRevision), numberOf(objType));
        const std::string component = cFormat("%s_%.0f (%s)", componentModel.bstrVal().c_str(), 1.0,
                                              m_bstrSerialNumber.c_str());
        hr = report->Fill(Bstr(message),
                          severity == kSeverityError ? kReportSeverityError
                                                     : kReportSeverityInformation,
                          Bstr(component), Bstr(origin), 2, 0, 0, 0, 0, source, 0);
    }
    if (FAILED(hr))
        return hr;
    ComPtr<IDispatch> dispatch;
    hr = report.queryInterface(dispatch);
    if (FAILED(hr))
        return hr;
    return severity == kSeverityError ? driver->Fire_OnError(dispatch.get())
                                      : driver->Fire_OnEvent(dispatch.get());
}

HRESULT CDataInstance::AddErrorString(int32_t id, int32_t priority, int32_t errorState,
                                      const Bstr& description) {
    try {
        CriticalSectionLock lock(g_csGlobal);
        auto at = m_ErrorStrings.begin();
        while (at != m_ErrorStrings.end() && at->m_nPriority >= priority)
            ++at;
        m_ErrorStrings.insert(at, ErrorString{id, priority, errorState, description});
    } catch (const std::bad_alloc&) {
        ReportErrorById(8571);
        return E_UNEXPECTED;
    }
    return S_OK;
}

void CDataInstance::DeleteErrorString(int32_t id) {
    CriticalSectionLock lock(g_csGlobal);
    std::erase_if(m_ErrorStrings, [id](const ErrorString& e) { return e.m_nResourceId == id; });
}

void CDataInstance::DeleteErrorString() {
    CriticalSectionLock lock(g_csGlobal);
    m_ErrorStrings.clear();
}

std::vector<ErrorString> CDataInstance::ErrorStrings() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_ErrorStrings;
}

int32_t CDataInstance::HighestPriorityErrorID(int32_t* errorState) const {
    CriticalSectionLock lock(g_csGlobal);
    if (errorState)
        *errorState = m_ErrorStrings.empty() ? 0 : m_ErrorStrings.front().m_bErrorState;
    return m_ErrorStrings.empty() ? 0 : m_ErrorStrings.front().m_nResourceId;
}

Bstr CDataInstance::HighestPriorityErrorStrings(int32_t form) const {
    (void)form; // both forms take the id's own text
    ErrorString head;
    {
        CriticalSectionLock lock(g_csGlobal);
        if (m_ErrorStrings.empty() || !m_pMessageModule)
            return Bstr(" ");
        head = m_ErrorStrings.front();
    }
    const std::optional<std::string> text = m_pMessageModule->text(head.m_nResourceId);
    if (!text)
        return Bstr("No string available");
    return Bstr(formatWithOneArgument(*text, m_strInstrumentType) + head.m_bstrDescription.str());
}

void CDataInstance::UpdateErrorState() {
    int32_t errorState = 0;
    const int32_t id = HighestPriorityErrorID(&errorState);
    bool idChanged;
    bool stateChanged;
    {
        CriticalSectionLock lock(g_csGlobal);
        idChanged = id != m_nLastErrorId;
        stateChanged = errorState != m_nLastErrorState;
        m_nLastErrorId = id;
        m_nLastErrorState = errorState;
    }
    if (idChanged) {
        BrolNotifyActualChangedLusk(IDS_LOC_NRDYTEXTLONG, Variant(HighestPriorityErrorStrings(0)));
        BrolNotifyActualChangedLusk(IDS_LOC_NRDYTEXTSHORT, Variant(HighestPriorityErrorStrings(1)));
    }
    if (stateChanged) {
        UpdateNotReadyStates(kNotReadyErrorState, errorState ? 1 : 0);
        BrolNotifyActualChangedLusk(IDS_LOC_ERRORSTATE, Variant::fromInt(VT_UI2, errorState));
    }
}

HRESULT CDataInstance::FaultReport(const FaultReportRecord& record) {
    CTraceScope scope(3, "CDataInstance::FaultReport");
    if (record.m_nFault == record.m_nCacheFault)
        return S_OK;
    scope.TracePrint("CacheFault = %d, Fault = %d, IDErrorString = %d, nPriority = %d, "
                     "bErrorState = %d, FaultFunction = %d, bstrDesc2 = %s \n",
                     record.m_nCacheFault, record.m_nFault, record.m_nIDErrorString,
                     record.m_nPriority, record.m_bErrorState, record.m_nFaultFunction,
                     record.m_bstrDesc2.c_str());
    int32_t latch;
    {
        CriticalSectionLock lock(g_csGlobal);
        latch = m_nFaultLatch;
    }
    if (!record.m_nFault) {
        if (record.m_nIDErrorString && m_pMessageModule && latch <= 0) {
            const std::string cleared = m_pMessageModule->text(20483).value_or("");
            QvlMSReportError(kSeverityInformation, record.m_nIDErrorString, cleared.c_str(),
                             kSourceFault);
            DeleteErrorString(record.m_nIDErrorString);
        }
        return S_OK;
    }
    if (record.m_nIDErrorString) {
        QvlMSReportError(record.m_bErrorState == 1 ? kSeverityError : kSeverityInformation,
                         record.m_nIDErrorString, record.m_bstrDesc2.c_str(), kSourceFault);
        if (record.m_bErrorState && record.m_pbErrorStateAdded)
            *record.m_pbErrorStateAdded = 1;
        AddErrorString(record.m_nIDErrorString, record.m_nPriority, record.m_bErrorState,
                       record.m_bstrDesc2);
    }
    if (record.m_nFaultFunction == kFaultFunctionIonSource) {
        m_nIonSourceType = -3;
        g_ConfigFile.SetValue("IonSourceType", -3);
        UpdateIonSource();
        NotifySprayChamType();
    } else if (record.m_nFaultFunction == kFaultFunctionStandby) {
        int32_t state;
        {
            CriticalSectionLock lock(g_csGlobal);
            state = m_MSStates.get_ControlState();
        }
        if (state == ACQ_Undetermined || state == ACQ_Operating || state == ACQ_Faulting)
            PutControlState(ACQ_Standby);
    }
    return S_OK;
}

// Class 0 (TOF) has its own base and exceptions; every other class, the
// unknown one (-1) included, counts from the Q-TOF base.
int32_t CDataInstance::FaultId(int32_t reg, int32_t bit) const {
    const int32_t modelClass = globalEnumMSInstumentType;
    if (modelClass == 2 && reg == 3) {
        switch (bit) {
        case 2:
            return 12888;
        case 3:
            return 12459;
        case 4:
            return 12457;
        case 5:
            return 12458;
        case 7:
            return 12889;
        case 9:
            return 12890;
        default:
            break;
        }
    }
    if (globalNewGenerationFlag == 1 && reg == 5) {
        switch (bit) {
        case 3:
            return 12891;
        case 4:
            return 12893;
        case 9:
            return 12894;
        case 10:
            return 12892;
        default:
            break;
        }
    }
    return (modelClass == 0 ? kFaultBaseTof : kFaultBaseQTof) + 32 * reg + bit;
}

int32_t CDataInstance::FaultFunction(int32_t reg, int32_t bit) const {
    if (globalEnumMSInstumentType == 0) {
        if (reg == 5 && bit == 7)
            return kFaultFunctionIonSource;
        if (reg == 1 && bit == 13)
            return kFaultFunctionStandby;
        return kFaultFunctionNone;
    }
    if (reg == 4 && bit == 17)
        return kFaultFunctionIonSource;
    if (reg == 3 && bit == 31)
        return kFaultFunctionStandby;
    return kFaultFunctionNone;
}

void CDataInstance::CompareFaultRegisters(std::vector<uint32_t>& copy, const uint32_t* readbacks,
                                          int32_t* errorStateAdded) {
    for (int32_t r = 0; r < kFaultRegisters; ++r) {
        uint32_t cached;
        int32_t latch;
        {
            CriticalSectionLock lock(g_csGlobal);
            cached = copy[kReadbackOffset + e_fault_registers + r];
            latch = m_nFaultLatch;
        }
        const uint32_t now = readbacks[e_fault_registers + r];
        if (now == cached)
            continue;
        errorStateAdded[r] = 0;
        for (int32_t b = 0; b < 32; ++b) {
            // An unchanged bit reports nothing.
            if (bitOf(cached, b) == bitOf(now, b))
                continue;
            FaultReportRecord record;
            record.m_nCacheFault = bitOf(cached, b);
            record.m_nFault = bitOf(now, b);
            record.m_nIDErrorString = FaultId(r, b);
            record.m_pbErrorStateAdded = &errorStateAdded[r];
            record.m_bstrDesc2 = Bstr(cFormat(" [%d]", 32 * r + b));
            if (globalEnumMSInstumentType == 0 && r == 2 && b == 7) {
                record.m_nPriority = 0;
                record.m_bErrorState = 0;
                record.m_nFaultFunction = kFaultFunctionVacuum;
            } else {
                record.m_nPriority = kFaultPriority;
                record.m_bErrorState = 1;
                record.m_nFaultFunction = FaultFunction(r, b);
            }
            FaultReport(record);
        }
        CriticalSectionLock lock(g_csGlobal);
        copy[kReadbackOffset + e_fault_registers + r] = latch > 0 ? (cached | now) : now;
    }
}

// One of the vacuum states: its control bit, message and error string, the
// other two strings deleted, CONTROLSTATE notified (nothing when the
// control state is already `state`).
void CDataInstance::EnterControlBit(int32_t bit, int32_t state, int32_t info, int32_t other1,
                                    int32_t other2) {
    {
        CriticalSectionLock lock(g_csGlobal);
        if (m_MSStates.get_ControlState() == state)
            return;
        m_MSStates.SetControlBit(bit, 1);
    }
    ReportInfoById(info);
    AddErrorString(info, kVacuumPriority, 1, Bstr());
    DeleteErrorString(other1);
    DeleteErrorString(other2);
    notifyControlState(*this);
}

void CDataInstance::VacuumState(const uint32_t* readbacks) {
    CTraceScope scope(3, "CDataInstance::VacuumState");
    const auto real = [&](int32_t word) { return std::bit_cast<float>(readbacks[word]); };
    const int32_t modelClass = globalEnumMSInstumentType;
    const bool shutdown = bitOf(readbacks[e_fault_registers], 22) ||
                          (modelClass == 0 ? bitOf(readbacks[e_fault_registers + 2], 7)
                                           : bitOf(readbacks[e_fault_registers + 4], 31));
    int32_t state;
    int32_t request;
    {
        CriticalSectionLock lock(g_csGlobal);
        state = m_MSStates.get_ControlState();
        request = m_nVentPumpRequest;
    }
    if (shutdown) {
        scope.TracePrint("Fault: m_fMainboard1HardwareShutdownLineActive");
        if (state == ACQ_Operating || state == ACQ_StandingBy)
            PutControlState(ACQ_Off);
        scope.TracePrint("m_nVentPumpRequest=%d, e_turbo1Pwr=%f, e_turbo2Pwr=%f, e_turbo1Spd=%f, "
                         "e_turbo2Spd=%f",
                         request, real(e_turbo1Pwr), real(e_turbo2Pwr), real(e_turbo1Spd),
                         real(e_turbo2Spd));
        if (request != 1 && (real(e_turbo1Pwr) > 10.0f || real(e_turbo2Pwr) > 10.0f)) {
            EnterControlBit(kControlPumpingDown, ACQ_PumpingDown, 8441, 8440, 8439);
        } else if (real(e_turbo1Spd) < 10.0f && real(e_turbo2Spd) < 10.0f) {
            EnterControlBit(kControlVented, ACQ_Vented, 8440, 8439, 8441);
            CriticalSectionLock lock(g_csGlobal);
            m_nVentPumpRequest = 0;
        } else {
            EnterControlBit(kControlVenting, ACQ_Venting, 8439, 8440, 8441);
        }
        return;
    }
    if (state == ACQ_Operating || state == ACQ_Venting || state == ACQ_StandingBy ||
        state == ACQ_PoweredOff)
        return;
    if (state == ACQ_PumpingDown)
        ReportInfoById(8442);
    scope.TracePrint("From Undetemined to Operating");
    {
        CriticalSectionLock lock(g_csGlobal);
        m_MSStates.SetControlBit(kControlStandingBy, 1);
        m_MSStates.SetControlBit(kControlUndetermined, 0);
    }
    PutControlState(ACQ_Standby);
    DeleteErrorString(8439);
    DeleteErrorString(8440);
    DeleteErrorString(8441);
    notifyControlState(*this);
}

bool CDataInstance::FaultHold() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_bFaultHold;
}

HRESULT CDataInstance::Faults(std::vector<uint32_t>& copy, const CWrapperAtom& wrapper) {
    CTraceScope scope(3, "CDataInstance::Faults");
    if (copy.size() != kBlockPairWords || wrapper.m_blocks.size() != kBlockPairWords)
        return S_OK;
    // Both wrapper kinds carry the readback block second.
    const uint32_t* readbacks = wrapper.m_blocks.data() + kReadbackOffset;
    bool emptyBlock = readbacks[e_run_state] == 0;
    for (int32_t r = 0; r < kFaultRegisters && emptyBlock; ++r)
        emptyBlock = readbacks[e_fault_registers + r] == 0;
    if (emptyBlock) {
        // The firmware's echo of a parameter atom it parked: no readbacks, so
        // no fault is taken as cleared.
        scope.TracePrint("Empty readback block");
        return S_OK;
    }
    bool notReady = static_cast<int32_t>(readbacks[e_run_state]) == kFirmwareNotReady;
    {
        CriticalSectionLock lock(g_csGlobal);
        if (notReady && m_nFaultRecoveryTimer == 0 && m_nFaultLatch == -1)
            m_nFaultLatch = kFaultLatchBlocks;
        if (m_nFaultLatch > 0) {
            --m_nFaultLatch;
            notReady = true;
        }
    }
    int32_t errorStateAdded[kFaultRegisters] = {};
    CompareFaultRegisters(copy, readbacks, errorStateAdded);
    if (errorStateAdded[kFaultRegisters - 1]) {
        m_nTimeOffsetNs = 0;
        EndRunForDisconnection();
        Log_File::Print("Fatal fault: the link to the instrument is disconnected");
        DisconnectKeelboard(kTofOffline);
        {
            CriticalSectionLock lock(g_csGlobal);
            copy[0] = wrapper.m_blocks[0];
        }
        UpdateErrorState();
        return E_UNEXPECTED;
    }
    if (wrapper.m_nKind != ATOMTYPE_SPECTRUM)
        return S_OK;
    bool holdEnded = false;
    bool recover = false;
    bool standby = false;
    {
        // The hold is in force before the vacuum state can show the
        // instrument standing by: whoever sees the standby of a not-ready
        // block sees its hold too.
        CriticalSectionLock lock(g_csGlobal);
        holdEnded = m_bFaultHold && !notReady;
        if (notReady && !m_bFaultHold)
            m_bOperateAfterFaultHold = m_MSStates.get_ControlState() == ACQ_Operating;
        m_bFaultHold = notReady;
    }
    VacuumState(readbacks);
    {
        CriticalSectionLock lock(g_csGlobal);
        if (notReady) {
            standby = true;
            const DWORD now = GetTickCount();
            if (m_nFaultRecoveryTimer != 0) {
                if (static_cast<int32_t>(now - m_nFaultRecoveryTimer) >= 0) {
                    scope.TracePrint("Try fault Recove");
                    recover = true;
                    m_nFaultRecoveryTimer = 0;
                }
            } else {
                scope.TracePrint("Start the Fault timeer");
                m_nFaultRecoveryTimer = now + scaledWaitMs(kFaultRecoveryMs);
                if (m_nFaultRecoveryTimer == 0)
                    m_nFaultRecoveryTimer = 1; // 0 means off
            }
        } else {
            m_nFaultLatch = -1;
            m_nFaultRecoveryTimer = 0;
        }
    }
    if (standby)
        PutControlState(ACQ_Standby);
    if (recover)
        QueueCommand(8);
    if (holdEnded) {
        // A fault that cleared itself leaves the instrument as it found it:
        // an operating one operates again (its blocks carry the method's
        // values, not the standby table's); any other is sent its segments.
        bool operate = false;
        {
            CriticalSectionLock lock(g_csGlobal);
            operate = m_bOperateAfterFaultHold && m_MSStates.get_ControlState() == ACQ_StandingBy;
            m_bOperateAfterFaultHold = false;
        }
        if (!operate || FAILED(PutControlState(ACQ_Operate)))
            NewTimeSegment();
    }
    UpdateErrorState();
    return S_OK;
}
