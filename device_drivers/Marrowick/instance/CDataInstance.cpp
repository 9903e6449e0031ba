// The data instance's lifetime: clients, start-up (InitializeMemory) and
// teardown (DestroyMemory), and the host notifications through the first
// driver object (see CDataInstance.h for the lock rules).
#include "instance/CDataInstance.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "CTraceScope.h"
#include "Siltrowe.h"
#include "SystemInfo.h"
#include "asciiText.h"
#include "cLocale.h"
#include "classRegistry.h"
#include "configuration/Config_File.h"
#include "configuration/driverStrings.h"
#include "diagnostics/Log_File.h"
#include "instance/CNotifySetpointSink.h"
#include "tickCount.h"

std::atomic<int32_t> globalEnumMSInstumentType{-1};
std::atomic<int32_t> globalNewGenerationFlag{0};
CriticalSection g_csGlobal;
CDataInstance* g_pDataInstance = nullptr;

namespace {

std::mutex g_modelNameMutex;
Bstr g_modelName("");

// Models of the second TOF family, and the extended models of both families.
const std::array<Bstr, 2> kSecondFamilyTof = {Bstr("R4703A"), Bstr("R4704A")};
const std::array<Bstr, 2> kExtendedTof = {Bstr("R4705A"), Bstr("R4706A")};
const std::array<Bstr, 5> kExtendedQTof = {Bstr("R4804A"), Bstr("R4805A"), Bstr("R4805B"),
                                           Bstr("R4807A"), Bstr("R4808A")};

inline constexpr size_t kModelChars = 33; // 32 characters and the terminator
inline constexpr size_t kHostChars = 65;  // 64 characters and the terminator
inline constexpr uint32_t kWorkerPollMs = 100;

} // namespace

Bstr globalModelName() {
    std::lock_guard lock(g_modelNameMutex);
    return g_modelName;
}

void setGlobalModelName(const Bstr& name) {
    std::lock_guard lock(g_modelNameMutex);
    g_modelName = name;
}

std::string defaultControllerAddress() {
    const char* configured = std::getenv("MARROWICK_HOST");
    return configured && *configured ? configured : kDefaultControllerAddress;
}

// Row = position among the 32 actual locations ROUGHVAC ... SLICERPOSITION.
const std::array<ActualLocation, kActualLocations> g_ActualLocations = {{
    {"RoughVac", -1},      {"HighVac", -1},       {"GasTemp", -1},       {"Vapor", -1},
    {"DryingGas", -1},     {"NebPres", -1},       {"OctKnee", -1},       {"CapCur", -1},
    {"ChamCur", -1},       {"CoronaVol", -1},     {"DivertValve", -1},   {"Fragment", 1},
    {"Fragment", 2},       {"Fragment", 3},       {"Fragment", 4},       {"Skim1", 1},
    {"Skim1", 2},          {"Skim1", 3},          {"Skim1", 4},          {"OctPeak", 1},
    {"OctPeak", 2},        {"OctPeak", 3},        {"OctPeak", 4},        {"VCapES", 1},
    {"VCapES", 2},         {"VCapES", 3},         {"VCapES", 4},         {"CoronaPositive", 1},
    {"CoronaPositive", 2}, {"CoronaPositive", 3}, {"CoronaPositive", 4}, {"SlicerPosition", -1},
}};

CDataInstance::CDataInstance() : m_strHost(defaultControllerAddress()) {
    CTraceScope scope(9, "CDataInstance::CDataInstance");
    // The object model has no process security to initialise; the call's
    // place stays traced as the driver always traced it.
    scope.TracePrint("CoInitializeSecurity hr=0x%x", static_cast<unsigned>(S_OK));
    m_strInstrumentType = instrumentTypeText().str();
}

CDataInstance::~CDataInstance() {
    CTraceScope scope(9, "CDataInstance::~CDataInstance");
    if (m_nClients > 0) {
        scope.TracePrint("Clients are outstanding");
        DestroyMemory();
    }
    ReleaseCommDrv();
}

CDataInstance& CDataInstance::Shared() {
    CriticalSectionLock lock(g_csGlobal);
    if (!g_pDataInstance)
        g_pDataInstance = new CDataInstance;
    return *g_pDataInstance;
}

void CDataInstance::DeleteShared() {
    CDataInstance* instance;
    {
        CriticalSectionLock lock(g_csGlobal);
        instance = std::exchange(g_pDataInstance, nullptr);
    }
    delete instance;
}

ClientRef CDataInstance::FindClient(int32_t number) const {
    CriticalSectionLock lock(g_csGlobal);
    for (int32_t i = 0; i < m_nClients; ++i) {
        IDriverObject* driver = m_Clients[i].driver;
        if (driver && m_Clients[i].number == number) {
            std::lock_guard calls(m_clientCallsMutex);
            m_clientCalls.push_back({driver, std::this_thread::get_id()});
            return ClientRef(driver, this);
        }
    }
    return ClientRef();
}

void CDataInstance::ClientCallEnded(IDriverObject* driver) const {
    std::lock_guard calls(m_clientCallsMutex);
    const std::thread::id self = std::this_thread::get_id();
    const auto call = std::find_if(m_clientCalls.begin(), m_clientCalls.end(), [&](const auto& c) {
        return c.driver == driver && c.thread == self;
    });
    if (call != m_clientCalls.end())
        m_clientCalls.erase(call);
    m_clientCallsEnded.notify_all();
}

HRESULT CDataInstance::AddClient(IDriverObject* driver) {
    CTraceScope scope(9, "CDataInstance::AddClient");
    int32_t count;
    {
        CriticalSectionLock lock(g_csGlobal);
        count = m_nClients;
    }
    if (count >= kMaxClients) {
        ReportInfoById(8220);
        return E_ACCESSDENIED;
    }
    {
        CriticalSectionLock lock(g_csGlobal);
        m_Clients[count] = ClientEntry{driver, 0};
    }
    // The client is counted after start-up: what start-up reports reaches
    // no host, only the driver log.
    const HRESULT hr = count == 0 ? InitializeMemory() : S_OK;
    CriticalSectionLock lock(g_csGlobal);
    ++m_nClients;
    return hr;
}

HRESULT CDataInstance::DeleteClient(IDriverObject* driver) {
    CTraceScope scope(9, "CDataInstance::DeleteClient");
    HRESULT hr = S_FALSE;
    int32_t left;
    {
        CriticalSectionLock lock(g_csGlobal);
        for (int32_t i = 0; i < m_nClients; ++i) {
            if (m_Clients[i].driver != driver)
                continue;
            for (int32_t j = i; j + 1 < m_nClients; ++j)
                m_Clients[j] = m_Clients[j + 1];
            m_Clients[m_nClients - 1] = ClientEntry{};
            --m_nClients;
            hr = S_OK;
            break;
        }
        left = m_nClients;
    }
    {
        // A worker still notifying the removed driver finishes first; a
        // call of this very thread (a release from inside a notification)
        // is not waited for.
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock calls(m_clientCallsMutex);
        m_clientCallsEnded.wait(calls, [&] {
            return std::none_of(m_clientCalls.begin(), m_clientCalls.end(), [&](const auto& c) {
                return c.driver == driver && c.thread != self;
            });
        });
    }
    if (left == 0)
        hr = DestroyMemory();
    return hr;
}

HRESULT CDataInstance::CreateMethodObject() {
    HRESULT hr = createInstance(CLSID_QvlMSSp, m_pIQvlMSSp, CLSCTX_INPROC_SERVER);
    m_Interfaces.sp = m_pIQvlMSSp.get();
    auto query = [&](auto& owned, auto*& copy) {
        if (SUCCEEDED(hr)) {
            hr = m_pIQvlMSSp.queryInterface(owned);
            copy = owned.get();
        }
    };
    IBrolDataAccess* access = nullptr;
    query(m_pISpImoCDA, access);
    query(m_pIQvlMSSetpoints, m_Interfaces.setpoints);
    query(m_pIQvlMSGeneral, m_Interfaces.general);
    query(m_pIQvlMSActuals, m_Interfaces.actuals);
    query(m_pIQvlMSCalibrations, m_Interfaces.calibrations);
    query(m_pIQvlMSDataDependentExperiments, m_Interfaces.dde);
    query(m_pIQvlMSSignals, m_Interfaces.signals);
    query(m_pIQvlMSSTune, m_Interfaces.tune);
    return hr;
}

HRESULT CDataInstance::InitializeMemory() {
    CTraceScope scope(9, "CDataInstance::InitializeMemory");
    HRESULT hr = S_OK;
    auto failureExit = [&](HRESULT result) {
        DestroyMemory();
        return result;
    };

    // 1. Folders and instrument type.
    {
        ComPtr<IBrolSystemInfo> info;
        hr = createInstance(CLSID_SystemInfo, info, CLSCTX_INPROC_SERVER);
        if (FAILED(hr)) {
            scope.TracePrint("SystemInfo cannot be created hr=0x%x", static_cast<unsigned>(hr));
            return failureExit(hr);
        }
        Bstr text;
        if (SUCCEEDED(info->GetItem(kSystemInfoInstallFolder, &text)))
            m_strInstallFolder = text.str();
        if (SUCCEEDED(info->GetItem(kSystemInfoBaseFolder, &text)))
            m_strBaseFolder = text.str();
        if (SUCCEEDED(info->GetItem(kSystemInfoTuneFolder, &text)))
            m_strTuneFolder = text.str();
        // 3. "ZIRI" is a Q-TOF, "TOF" a TOF; a failing read keeps both.
        if (SUCCEEDED(info->GetItem(kSystemInfoInstrumentType, &text))) {
            if (equalsIgnoringAsciiCase(text.str(), "ZIRI"))
                globalEnumMSInstumentType = 1;
            else if (equalsIgnoringAsciiCase(text.str(), "TOF"))
                globalEnumMSInstumentType = 0;
            m_strInstrumentType = text.str();
            setInstrumentTypeText(text);
        }
    }
    // 2. The configuration file.
    g_ConfigFile.Init((m_strBaseFolder + kConfigFolder).c_str(), kConfigFileName);

    // 4. The auxiliary component (checked in step 15).
    const HRESULT auxiliary =
        createInstance(CLSID_QvlAuxiliaryComponent, m_pAuxiliary, CLSCTX_INPROC_SERVER);

    // 5, 6.
    m_bBeepOn = g_ConfigFile.GetValue("BeepOn", 0) > 0;
    char text[MAX_PATH];
    if (int32_t configured = 0; GetConfiguredMSOption(&configured))
        m_nMSOptionId = configured;

    // 7. Model, model class and extended-model flag. The flag is learned
    // from this start-up's model alone: one set by an instrument driven
    // before in the same process would rename the extended models' block
    // words (257 Hex2DV for QDC1, ...) on one that has none of them.
    globalNewGenerationFlag = 0;
    char model[kModelChars];
    if (g_ConfigFile.GetValue("Model", model, sizeof model)) {
        m_bstrModelName = Bstr(model);
        setGlobalModelName(m_bstrModelName);
        BrolNotifyActualChangedLusk(IDS_LOC_COMPONENTMODEL, Variant(m_bstrModelName));
        if (globalEnumMSInstumentType == 0) {
            if (modelListed(kSecondFamilyTof, model)) {
                globalEnumMSInstumentType = 2;
                globalNewGenerationFlag = 0;
            } else if (modelListed(kExtendedTof, model)) {
                globalEnumMSInstumentType = 2;
                globalNewGenerationFlag = 1;
            }
        } else if (globalEnumMSInstumentType == 1 && modelListed(kExtendedQTof, model)) {
            globalNewGenerationFlag = 1;
        }
    }
    // 8, 9.
    if (g_ConfigFile.GetValue("TraceFile", text, sizeof text))
        Log_File::Open(nativePath(text).c_str());
    if (g_ConfigFile.GetValue("SerialNumber", text, sizeof text))
        m_bstrSerialNumber = Bstr(text);

    // 10. The message module, named by the driver's prog id.
    std::string progId;
    if (FAILED(ProgIDFromCLSID(CLSID_Marrowick, &progId)))
        progId = kMarrowickProgId;
    m_pMessageModule = ASLoadResourceFile2(progId);

    // 11. The method object and its interfaces.
    hr = CreateMethodObject();
    if (FAILED(hr)) {
        ReportErrorById(8192);
        return failureExit(hr);
    }
    m_Accessors.Attach(m_pIQvlMSSetpoints.get(), m_pIQvlMSCalibrations.get());
    // 12. The stored calibration; its result does not matter.
    m_pIQvlMSCalibrations->LoadCalibrationFromFile(Bstr(m_strTuneFolder + "Coefficients.tun"));

    // 13, 14.
    try {
        m_pTimeToMassTable = std::make_unique<CTimeToMassTable>(this);
        m_pMinMaxRangeDisplay = std::make_unique<CMinMaxRangeDisplay>(
            m_pIQvlMSSetpoints.get(), m_pIQvlMSDataDependentExperiments.get(),
            m_pTimeToMassTable.get());
    } catch (const std::bad_alloc&) {
        ReportInfoById(8221);
        return failureExit(E_OUTOFMEMORY);
    }

    // 15, 16.
    if (FAILED(auxiliary) || !m_pAuxiliary) {
        ReportInfoById(8581);
        return failureExit(FAILED(auxiliary) ? auxiliary : E_FAIL);
    }
    try {
        m_pParameterTable = std::make_unique<CParameterKeelboardTable>(m_pIQvlMSGeneral.get());
    } catch (const std::bad_alloc&) {
        ReportInfoById(8223);
        return failureExit(E_OUTOFMEMORY);
    }

    // 17.
    hr = InitializeTuneFileDetailsFromRegistry();
    if (SUCCEEDED(hr)) {
        // The tune file's sampling rate into the calculators, then the points.
        m_pTimeToMassTable->UpdateBinWidth(m_pIQvlMSSetpoints.get());
        hr = UpdateNumberOfDataPoints(-1);
    }
    if (FAILED(hr))
        return failureExit(hr);

    // 18. The largest number of spectrum points.
    {
        int32_t index = -1;
        double max = 0.0;
        hr = m_pIQvlMSSetpoints->SetpointIndex(Bstr("numPts"), &index);
        if (SUCCEEDED(hr))
            hr = m_pIQvlMSSetpoints->SetpointMax(index, &max);
        if (FAILED(hr)) {
            ReportInfoById(8518);
            return failureExit(hr);
        }
        m_nMaxSpectrumPoints = static_cast<int32_t>(max);
    }
    // 19.
    m_nIonSourceType = g_ConfigFile.GetValue("IonSourceType", -3);

    // 20. The sink on the method object's connection point.
    {
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        try {
            m_pNotifySink = makeComObject<CNotifySetpointSink>(this);
            hr = m_pIQvlMSSp.queryInterface(container);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        if (SUCCEEDED(hr))
            hr = container->FindConnectionPoint(IBrolNotifySink::iid, point.put());
        if (SUCCEEDED(hr))
            hr = point->Advise(static_cast<IBrolNotifySink*>(m_pNotifySink.get()), &m_dwSinkCookie);
        if (FAILED(hr)) {
            ReportErrorById(8193);
            return failureExit(hr);
        }
    }
    // 21, 22.
    try {
        m_pSpectralAtoms = std::make_unique<CArrayOfSpectralAtom>(kSpectrumPoolSlots, g_csGlobal);
        m_LastControlBlock.assign(kBlockPairWords, 0);
    } catch (const std::bad_alloc&) {
        ReportErrorById(8519);
        return failureExit(E_OUTOFMEMORY);
    }
    m_bStopWorker = false;
    try {
        m_hTOFProcessEvent = std::make_unique<Event>(false, false);
        m_hSpectrumAvailable = std::make_unique<Event>(false, false);
        m_hTuneProfileAvailable = std::make_unique<Event>(false, false);
        m_hMSOptionsReceived = std::make_unique<Event>(false, false);
    } catch (const std::bad_alloc&) {
        ReportErrorById(8253);
        return failureExit(E_UNEXPECTED);
    }
    // 23. The worker.
    m_bWorkerEventOpen = true;
    if (!m_Worker.start("TOFProcess", [this] { TOFProcess(this); })) {
        m_bWorkerEventOpen = false;
        ReportErrorById(8254);
        return failureExit(E_UNEXPECTED);
    }
    // 24, 25.
    if (!m_pQTofISTD) {
        m_pQTofISTD = std::make_unique<CQTofISTD>(
            m_pIQvlMSSetpoints.get(), m_pMessageModule.get(),
            [this](int32_t severity, int32_t id, const std::string& text, int32_t source) {
                QvlMSReportError(severity, id, text.empty() ? nullptr : text.c_str(), source);
            });
        if (!m_pQTofISTD->constructed()) {
            m_pQTofISTD.reset();
            return failureExit(E_OUTOFMEMORY);
        }
    }
    char host[kHostChars];
    if (g_ConfigFile.GetValue("Host", host, sizeof host))
        m_strHost = host;
    m_bInitialized = true;
    return hr;
}

void CDataInstance::StopWorker() {
    CTraceScope scope(9, "CDataInstance::StopWorker");
    if (!m_Worker.running() && !m_bWorkerEventOpen) {
        m_Worker.join(INFINITE);
        return;
    }
    scope.TracePrint("Stopping MSProcess");
    m_bStopWorker = true;
    WakeWorker();
    const DWORD start = GetTickCount();
    while (m_bWorkerEventOpen && tickElapsed(start, GetTickCount()) < kWorkerStopWaitMs)
        m_Worker.join(kWorkerPollMs);
    if (m_bWorkerEventOpen) {
        // What the worker still uses is not freed under it: wait for its end.
        scope.TracePrint("MSProcess did not stop within %u ms; waiting for it",
                         static_cast<unsigned>(kWorkerStopWaitMs));
        Log_File::Print("MSProcess did not stop within %u ms; waiting for it",
                        static_cast<unsigned>(kWorkerStopWaitMs));
    }
    m_Worker.join(INFINITE);
    scope.TracePrint("Stopped MSProcess");
}

HRESULT CDataInstance::DestroyMemory() {
    CTraceScope scope(9, "CDataInstance::DestroyMemory");
    m_bInitialized = false;
    GoOffline();
    // The worker opens and appends to the data files: it stops before their keeper goes.
    StopWorker();
    m_pQTofISTD.reset();
    m_bStopWorker = false;
    m_hTOFProcessEvent.reset();
    m_hSpectrumAvailable.reset();
    m_hTuneProfileAvailable.reset();
    m_hMSOptionsReceived.reset();
    if (std::shared_ptr<IQTofCommDrv> commDrv = CommDrv())
        commDrv->DoDisconnect();
    ReleaseCommDrv();
    m_pToSignalBuffer.reset();
    m_pDataWriter.reset();
    // The sink goes before the method object: no notification may reach a
    // data instance that is being torn down.
    if (m_pNotifySink) {
        m_pNotifySink->Detach();
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        if (m_dwSinkCookie && m_pIQvlMSSp && SUCCEEDED(m_pIQvlMSSp.queryInterface(container)) &&
            SUCCEEDED(container->FindConnectionPoint(IBrolNotifySink::iid, point.put())))
            point->Unadvise(m_dwSinkCookie);
        m_dwSinkCookie = 0;
        m_pNotifySink = nullptr;
    }
    if (m_pISpImoCDA) {
        const ULONG left = m_pISpImoCDA.detach()->Release();
        scope.TracePrint("*********MSDD m_pISpImoCDA->Release is %d.", static_cast<int>(left));
    }
    m_pMessageModule.reset();
    {
        CriticalSectionLock lock(g_csGlobal);
        m_ParameterOut.clear();
        m_ParameterOutDelay.clear();
        // No atom is outstanding once the worker has gone: the next start-up sends again.
        m_ParameterOut.m_bIsBusy = false;
        m_ParameterOut.m_bPendingAtom = false;
        while (!m_atomList.empty()) {
            const IncomingEntry entry = m_atomList.front();
            m_atomList.pop_front();
            scope.TracePrint("*********MSDD DestroyMemory: Remove one extra Atom.");
            if (entry.owned)
                delete entry.wrapper; // the pool's own go with the pool
        }
        for (size_t i = 0; i < m_TimeEvents.size(); ++i)
            scope.TracePrint("*********MSDD DestroyMemory: Remove one more TimeEventObject.");
        m_TimeEvents.clear();
        m_PreUpdates.clear();
    }
    m_Accessors.Detach();
    m_pIQvlMSSTune = nullptr;
    m_pIQvlMSSignals = nullptr;
    m_pIQvlMSDataDependentExperiments = nullptr;
    m_pIQvlMSCalibrations = nullptr;
    m_pIQvlMSGeneral = nullptr;
    m_pIQvlMSActuals = nullptr;
    m_pIQvlMSSetpoints = nullptr;
    m_pIQvlMSSp = nullptr;
    m_pAuxiliary = nullptr;
    m_Interfaces = MSInterfaceCopies{};
    {
        CriticalSectionLock lock(g_csGlobal);
        m_pSpectralAtoms.reset();
        m_LastControlBlock.clear();
        m_bLastControlBlockReady = false;
    }
    m_pParameterTable.reset();
    m_pMinMaxRangeDisplay.reset();
    m_pTimeToMassTable.reset();
    m_nTimeOffsetNs = 0;
    m_dStopTimeMs = 0.0;
    DeleteErrorString();
    return S_OK;
}

void CDataInstance::SetCommDrv(std::shared_ptr<IQTofCommDrv> commDrv) {
    CriticalSectionLock lock(g_csGlobal);
    m_pQTofCommDrv = std::move(commDrv);
}

std::shared_ptr<IQTofCommDrv> CDataInstance::CommDrv() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_pQTofCommDrv;
}

void CDataInstance::SetSignalBuffer(std::unique_ptr<CToSignalBuffer> signalBuffer) {
    m_pToSignalBuffer = std::move(signalBuffer);
}

void CDataInstance::SetLastMSRetentionTime(float seconds) {
    CriticalSectionLock lock(g_csGlobal);
    m_fLastMSRetentionTime = seconds;
}

// --- host notifications

void CDataInstance::BrolNotifyActualChangedLusk(int32_t locationStringId, const Variant& value) {
    const Bstr location = driverString(locationStringId);
    if (location.empty())
        return;
    if (const ClientRef driver = FindClient(0))
        driver->NotifyChanged(location, Bstr(kNotifyTypeVariant), value);
}

void CDataInstance::BrolNotifyActualChanged(int32_t actualIndex, double value) {
    const Bstr format = driverString(IDS_LOC_NONSCANACTUAL);
    if (const ClientRef driver = FindClient(0))
        driver->NotifyChanged(Bstr(cFormat(format.c_str(), actualIndex)), Bstr(kNotifyTypeVariant),
                              Variant(value));
}

void CDataInstance::BrolNotifyControlChange() {
    int32_t runState;
    {
        CriticalSectionLock lock(g_csGlobal);
        runState = m_MSStates.get_RunState();
    }
    BrolNotifyActualChangedLusk(IDS_LOC_RUNSTATE, Variant(runState));
}

void CDataInstance::BrolNotifyNotReadyChanged() {
    bool any;
    {
        CriticalSectionLock lock(g_csGlobal);
        any = m_MSStates.IsNotReadyExcept(0);
    }
    BrolNotifyActualChangedLusk(IDS_LOC_NRDYSTATE,
                                Variant(static_cast<int16_t>(any ? VARIANT_TRUE : VARIANT_FALSE)));
}

void CDataInstance::BrolNotifyRawdataChanged() {
    int32_t state;
    {
        CriticalSectionLock lock(g_csGlobal);
        state = m_MSStates.get_RawdataState();
    }
    BrolNotifyActualChangedLusk(IDS_LOC_RAWDATASTATE, Variant(state));
}
