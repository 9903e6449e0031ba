// The firmware communication driver: connection, receive thread and senders
// (see CQTofCommDrv.h for the threads and locks).
#include "link/CQTofCommDrv.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "CTraceScope.h"
#include "Linkwell.h"
#include "cLocale.h"
#include "diagnostics/Log_File.h"
#include "instance/CArrayOfSpectralAtom.h"
#include "link/atomDecoders.h"

namespace {

inline constexpr int32_t kSetpointInterfaceMissing = 8506;
inline constexpr int32_t kDecodeOutOfMemory = 8195;
inline constexpr int kCommandWord = kAtomHeaderWords; // 25

class LinkwellLink final : public IInstrumentLink {
  public:
    int32_t openInstrument(const char* address) override { return ::openInstrument(address); }
    int32_t sendAtomsToFW(const uint32_t* atom) override { return ::sendAtomsToFW(atom); }
    int32_t getDataAtom(uint32_t** atom) override { return ::getDataAtom(atom); }
    int32_t freeDataAtom(uint32_t** atom) override { return ::freeDataAtom(atom); }
    int32_t closeInstrument() override { return ::closeInstrument(); }
};

} // namespace

std::shared_ptr<IInstrumentLink> linkwellInstrumentLink() {
    static const std::shared_ptr<IInstrumentLink> link = std::make_shared<LinkwellLink>();
    return link;
}

CQTofCommDrv::CQTofCommDrv(IQvlMSDataDependentExperiments* dde, const CTimeToMassTable* table,
                           std::shared_ptr<ICommDrvOwner> owner,
                           std::shared_ptr<IInstrumentLink> link)
    : m_pOwner(std::move(owner)), m_pLink(std::move(link)), m_pDDE(dde) {
    CTraceScope scope(2, "CQTofCommDrv::CQTofCommDrv");
    (void)table;
    if (!m_pDDE || FAILED(m_pDDE.queryInterface(m_pSetpoints)) || !m_pSetpoints) {
        scope.TracePrint("No setpoint interface");
        m_pOwner->ReportErrorById(kSetpointInterfaceMissing);
    }
}

CQTofCommDrv::~CQTofCommDrv() {
    CTraceScope scope(2, "CQTofCommDrv::~CQTofCommDrv");
    std::unique_ptr<ReceiveSession> session;
    {
        std::lock_guard lock(m_connectionLock);
        session = std::move(m_pSession);
    }
    if (session) {
        session->stop = true;
        session->thread.join(INFINITE);
    }
}

// --------------------------------------------------------------- connection

HRESULT CQTofCommDrv::DoConnect(const char* host, int32_t port) {
    CTraceScope scope(2, "DoConnect");
    (void)port; // the link library holds the port
    std::lock_guard lock(m_connectionLock);
    m_szHost.assign(host ? host : "");
    if (m_szHost.size() > kCommDrvHostChars)
        m_szHost.resize(kCommDrvHostChars);
    if (m_pSession) {
        ReceiveSession& previous = *m_pSession;
        if (previous.thread.running() && !previous.stop) {
            scope.TracePrint("The receive thread keeps its link");
            return S_OK;
        }
        // Ended, or asked to stop and not yet ended: never two threads on the link.
        if (!previous.thread.join(kReceiveStopWaitMs)) {
            scope.TracePrint("The previous receive thread has not ended; no new one");
            return S_OK;
        }
        m_pSession.reset();
    }
    scope.TracePrint("_beginThread");
    auto session = std::make_unique<ReceiveSession>();
    session->host = m_szHost;
    ReceiveSession* running = session.get();
    if (!session->thread.start(
            "ZIDACommDrv", [this, running] { ReceiveThread(*running); },
            ThreadPriority::AboveNormal)) {
        scope.TracePrint("The receive thread cannot be started");
        return E_UNEXPECTED;
    }
    m_pSession = std::move(session);
    scope.TracePrint("m_hZIDACommDrv=%d", static_cast<int>(++m_nThreadsStarted));
    return S_OK;
}

HRESULT CQTofCommDrv::DoDisconnect() {
    CTraceScope scope(2, "DoDisconnect");
    std::lock_guard lock(m_connectionLock);
    if (m_pSession) {
        // Also a thread still opening: it closes the link once its open returns.
        m_pSession->stop = true;
        if (m_pSession->thread.join(kReceiveStopWaitMs)) {
            m_pSession.reset();
        } else {
            // Kept, so that no other thread starts on the link before it ends.
            scope.TracePrint("DoDisconnect Failed");
        }
    }
    m_bLinkUp = 0;
    return S_OK;
}

int32_t CQTofCommDrv::IsStopRequested() const {
    std::lock_guard lock(m_connectionLock);
    return m_pSession && m_pSession->stop ? 1 : 0;
}

bool CQTofCommDrv::ReceiveThreadRunning() const {
    std::lock_guard lock(m_connectionLock);
    return m_pSession && m_pSession->thread.running();
}

std::string CQTofCommDrv::Host() const {
    std::lock_guard lock(m_connectionLock);
    return m_szHost;
}

// ----------------------------------------------------------- receive thread

void CQTofCommDrv::ReceiveThread(ReceiveSession& session) {
    CTraceScope scope(2, "ZIDACommDrv");
    scope.TracePrint("OpenInstrumenting");
    const bool opened = m_pLink->openInstrument(session.host.c_str()) == 1;
    if (session.stop) {
        // Disconnected while opening: whatever the open gave, nothing is reported.
        scope.TracePrint("CloseDowning");
        m_pLink->closeInstrument();
        return;
    }
    if (!opened) {
        scope.TracePrint("Failed of openInstruent");
        Log_File::Print("No connection to the instrument at %s", session.host.c_str());
        m_pLink->closeInstrument();
        m_bLinkUp = 0;
        m_pOwner->ReconnectKeelboardReturn(1);
        return;
    }
    m_bLinkUp = 1;
    Log_File::Print("Connected to the instrument at %s", session.host.c_str());
    m_pOwner->ReconnectKeelboardReturn(0);
    scope.TracePrint("Success of openInstruent");

    uint32_t* atom = nullptr;
    for (;;) {
        if (atom)
            m_pLink->freeDataAtom(&atom);
        if (session.stop) {
            scope.TracePrint("CloseDowning");
            break;
        }
        scope.TracePrint("doing getDataAtom");
        if (m_pLink->getDataAtom(&atom) != 1) {
            scope.TracePrint("Failed getDataAtom");
            break;
        }
        if (!atom)
            continue;
        scope.TracePrint("Sucess getDataAtom");
        scope.TracePrint("New atom was received: type = 0x%X", atom[CAtom::ulType]);
        if (!Dispatch(atom, session))
            break;
    }
    if (atom)
        m_pLink->freeDataAtom(&atom);
    scope.TracePrint("closeInstrument");
    m_pLink->closeInstrument();
    scope.TracePrint("Sucess closeInstrumented");
    Log_File::Print("Disconnected from the instrument at %s", session.host.c_str());
    // The firmware went (or the link closed itself): the owner learns it
    // now, not from the silence its watchdog waits 30 s for.
    if (!session.stop) {
        Log_File::Print("The link to the instrument at %s was lost", session.host.c_str());
        m_pOwner->LinkLost();
    }
}

bool CQTofCommDrv::Dispatch(uint32_t* atom, ReceiveSession& session) {
    CTraceScope scope(2, "CQTofCommDrv::Dispatch");
    if (atom[CAtom::ulLen] < static_cast<uint32_t>(kAtomHeaderWords))
        return true; // the link never delivers one; nothing to decode
    try {
        switch (atom[CAtom::ulType]) {
        case eDataContainer:
            if (CWrapperAtom* spectrum = ProcessDataContainer(atom, *m_pOwner)) {
                if (!session.spectraSeen) {
                    session.spectraSeen = true;
                    Log_File::Print("Spectra arrive from the instrument, the first of %d samples",
                                    spectrum->m_nPoints);
                }
                try {
                    m_pOwner->AppendPooled(spectrum);
                } catch (const std::bad_alloc&) {
                    if (CArrayOfSpectralAtom* pool = m_pOwner->SpectrumPool())
                        pool->ReleaseSpectralAtom(spectrum);
                    scope.TracePrint("A spectrum cannot be queued");
                    return false;
                }
            }
            break;
        case eTUNEProfile:
            ProcessTuneProfile(atom, *m_pOwner);
            break;
        case eTypeParameterResponse:
            if (std::unique_ptr<CWrapperAtom> readbacks =
                    ProcessTypeParameterResponse(atom, *m_pOwner)) {
                try {
                    m_pOwner->AppendIncoming(std::move(readbacks));
                } catch (const std::bad_alloc&) {
                    scope.TracePrint("A readback atom cannot be queued");
                    return false;
                }
            }
            break;
        case eSlicerRunTimes | kReplyBit:
            ProcessSlicerRunTimesResponse(atom, *m_pOwner);
            break;
        default:
            break; // freed at the next pass
        }
    } catch (const std::bad_alloc&) {
        scope.TracePrint("No memory to decode an atom of type 0x%X", atom[CAtom::ulType]);
        m_pOwner->ReportErrorById(kDecodeOutOfMemory);
    }
    return true;
}

// ------------------------------------------------------------------ sending

bool CQTofCommDrv::AllocateAtom(std::vector<uint32_t>& atom) {
    try {
        atom.assign(kDriverAtomWords, 0);
    } catch (const std::bad_alloc&) {
        atom.clear();
        return false;
    }
    return true;
}

HRESULT CQTofCommDrv::FreeAtom(std::vector<uint32_t>& atom) {
    std::vector<uint32_t>().swap(atom);
    return S_OK;
}

HRESULT CQTofCommDrv::SendAtom(const std::vector<uint32_t>& atom) {
    if (atom.empty())
        return E_POINTER;
    // The link sends word 0's count of words: never more than the buffer holds.
    const uint32_t length = atom[CAtom::ulLen];
    if (length < static_cast<uint32_t>(kAtomHeaderWords) || length > atom.size())
        return E_INVALIDARG;
    return m_pLink->sendAtomsToFW(atom.data()) == 1 ? S_OK : E_UNEXPECTED;
}

HRESULT CQTofCommDrv::SetCommandWord(std::vector<uint32_t>& atom, int32_t value) {
    if (atom.size() <= static_cast<size_t>(kCommandWord))
        return E_POINTER;
    atom[kCommandWord] = static_cast<uint32_t>(value);
    return S_OK;
}

void CQTofCommDrv::WaitNotBusy() {
    int32_t idle = 0;
    while (!m_bBusy.compare_exchange_strong(idle, 1)) {
        idle = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPollMs));
    }
}

HRESULT CQTofCommDrv::SendShortAtom(uint32_t length, uint32_t type, int32_t word25) {
    BusyHold busy(*this);
    std::vector<uint32_t> atom;
    if (!AllocateAtom(atom))
        return E_OUTOFMEMORY;
    atom[CAtom::ulLen] = length;
    atom[CAtom::ulType] = type;
    atom[CAtom::ulSrc] = 0;
    SetCommandWord(atom, word25);
    const HRESULT hr = SendAtom(atom);
    FreeAtom(atom);
    return hr;
}

HRESULT CQTofCommDrv::SendCommand(int32_t command) {
    CTraceScope scope(2, "CQTofCommDrv::SendCommand");
    scope.TracePrint("Command %d", command);
    return SendShortAtom(kCommandAtomLength, eTypeCommand, command);
}

HRESULT CQTofCommDrv::SendSlicerRunTimes(int32_t reset) {
    CTraceScope scope(2, "CQTofCommDrv::SendSlicerRunTimes");
    return SendShortAtom(kSlicerRequestLength, eSlicerRunTimes, reset);
}

// The data-dependent atoms are in dataDependentAtoms.cpp, the table atoms in
// tableAtoms.cpp.
