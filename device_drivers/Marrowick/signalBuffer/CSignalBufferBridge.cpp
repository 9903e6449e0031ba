// The signal-buffer bridge's device, streams, calculators, spectrum staging
// and transfer thread (see CSignalBufferBridge.h).
#include "signalBuffer/CSignalBufferBridge.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

#include "CTraceScope.h"
#include "cLocale.h"
#include "classRegistry.h"
#include "instance/CDataInstance.h"
#include "parameters/CParameterKeelboardTable.h"
#include "win32Event.h"

namespace {

// The driver's string resources 4232, 4224, 4233 and 4234.
constexpr const char* kQTofDeviceName = "Q-TOF";
constexpr const char* kTofDeviceName = "TOF";
constexpr const char* kProfileStreamName = "Profile";
constexpr const char* kCentroidStreamName = "Centroid";
constexpr const char* kProfileOptions = "MT,PF,SP";
constexpr const char* kCentroidOptions = "SP";
constexpr int32_t kDeviceKind = 1;
constexpr int32_t kSpectrumDeviceKind = 2;
constexpr int32_t kCentroidPolarity = -1;

// Parameter-block words of the titles.
constexpr size_t kTitleWordExperiment = 8; // 0 for an MS spectrum
constexpr size_t kTitleWordTuneCollisionEnergy = 177;
constexpr size_t kTitleWordTunePrecursor = 22;
constexpr size_t kTitleWordCollisionEnergy = 161;
constexpr size_t kTitleWordChargeState = 57; // an integer word
constexpr size_t kTitleWordPrecursor = 49;

std::atomic<int> g_liveTransferThreads{0};

float setpointFloat(const BlockPair& blocks, size_t word) {
    return blocks.setpoints ? std::bit_cast<float>(blocks.setpoints[word]) : 0.0f;
}

bool isMsSpectrum(const BlockPair& blocks) {
    return !blocks.setpoints || blocks.setpoints[kTitleWordExperiment] == 0;
}

int32_t chargeState(const BlockPair& blocks) {
    return blocks.setpoints ? static_cast<int32_t>(blocks.setpoints[kTitleWordChargeState]) : 0;
}

Variant titleArray() {
    return Variant(SafeArray::vector(VT_BSTR, 1));
}

void putTitle(Variant& title, const std::string& text) {
    title.parray()->data<Bstr>()[0] = Bstr(text);
}

} // namespace

// Everything the transfer thread reads. The worker writes the staging only
// while busy is 0; the thread reads it only while busy is 1.
struct CSignalBufferBridge::TransferState {
    Event wake{false, false};
    std::atomic<bool> stop{false};
    std::atomic<int32_t> busy{0};
    std::atomic<bool> ended{false};    // the thread has left its loop
    std::atomic<bool> orphaned{false}; // the bridge is gone: report nothing more
    std::atomic<bool> calibrationPending{false};

    ComPtr<IBrolTOFSpectrum> spectrum; // the thread's own reference
    SignalBufferCookie cookie = 0;
    std::array<ComPtr<IQvlTskMTCalc>, 2> calculators; // positive, negative
    double profileXScale = 1.0;

    double holdOffNs = 0.0;
    int32_t points = 0;
    Variant intensities; // VT_ARRAY | VT_I4
    int32_t polarity = 0;
    Variant profileTitle = titleArray();
    Variant lineTimes, lineMasses, lineAbundances; // pending while lineMasses holds an array
    Variant lineTitle = titleArray();
    Variant readbacks = Variant(SafeArray::vector(VT_R4, kReadbackArrayWords));
    bool profileFailureReported = false;
    bool lineFailureReported = false;

    std::function<void(int32_t, int32_t, int32_t)> report;
    std::function<void(const std::string&)> trace;

    void Report(int32_t severity, int32_t id, int32_t source) const {
        if (!orphaned.load() && report)
            report(severity, id, source);
    }
};

int CSignalBufferBridge::LiveTransferThreads() {
    return g_liveTransferThreads.load();
}

CSignalBufferBridge::CSignalBufferBridge(IQvlMSSetpoints* setpoints, IUnknown* host,
                                         const ParameterTableSlot* parameterTable,
                                         SignalBufferBridgeHooks hooks)
    : m_Hooks(std::move(hooks)), m_pSetpoints(setpoints), m_pParameterTable(parameterTable) {
    CTraceScope scope(1, "CToSignalBuffer::CToSignalBuffer");
    if (!m_Hooks.report)
        m_Hooks.report = [](int32_t severity, int32_t id, int32_t source) {
            if (g_pDataInstance)
                g_pDataInstance->QvlMSReportError(severity, id, nullptr, source);
        };
    if (!m_Hooks.trace)
        m_Hooks.trace = [](const std::string& line) {
            CTraceScope trace(1, "CToSignalBuffer");
            trace.TracePrint("%s", line.c_str());
        };
    if (m_Hooks.instrumentType < 0)
        m_Hooks.instrumentType = globalEnumMSInstumentType.load();

    // 1. The method's interfaces.
    if (m_pSetpoints) {
        m_pSetpoints.queryInterface(m_pSignals);
        m_pSetpoints.queryInterface(m_pActuals);
    }

    // 2. The transfer thread, idle until woken.
    m_State = std::make_shared<TransferState>();
    m_State->cookie = Cookie();
    m_State->report = m_Hooks.report;
    m_State->trace = m_Hooks.trace;
    ++g_liveTransferThreads;
    std::thread thread(&CSignalBufferBridge::TransferThread, m_State);
    pthread_setname_np(thread.native_handle(), "MSDrvToSBS");
    thread.detach(); // ended through the stop request; `ended` tells when

    // 3. The two calculators (a failure leaves one null).
    for (auto& calculator : m_State->calculators)
        if (FAILED(createInstance(CLSID_QvlTskMTCalc, calculator, CLSCTX_INPROC_SERVER)))
            calculator = nullptr;

    // 4. The service.
    if (host)
        ComPtr<IUnknown>(host).queryInterface(m_pIBrolSignalBuffer);
    else
        createInstance(CLSID_BrolSignalBuffer, m_pIBrolSignalBuffer, CLSCTX_LOCAL_SERVER);
    if (!m_pIBrolSignalBuffer) {
        Report(kSeverityError, 8264);
        return;
    }

    // 5. The chromatogram type names, lower-cased.
    Variant names;
    if (m_pSignals && SUCCEEDED(m_pSignals->SignalNames(&names)) &&
        names.vt() == (VT_ARRAY | VT_BSTR))
        for (const Bstr& name : names.parray()->data<Bstr>()) {
            std::string lower = name.str();
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            m_TypeNames.push_back(std::move(lower));
        }

    // 6. Names.
    m_DeviceName = Bstr(m_Hooks.instrumentType == 1 ? kQTofDeviceName : kTofDeviceName);
    m_ProfileName = Bstr(kProfileStreamName);
    m_CentroidName = Bstr(kCentroidStreamName);

    // 7. to 12. The device, its spectrum side and the two streams.
    const SignalBufferCookie cookie = Cookie();
    if (FAILED(m_pIBrolSignalBuffer->AddDevice(m_DeviceName, kDeviceKind, cookie))) {
        Report(kSeverityError, 8265, kSourceSignalBufferDevice);
        AbandonConstruction();
        return;
    }
    if (FAILED(m_pIBrolSignalBuffer.queryInterface(m_pIBrolTOFSpectrum))) {
        Report(kSeverityInformation, 8285);
        AbandonConstruction();
        return;
    }
    if (FAILED(m_pIBrolTOFSpectrum->AddSpectrumDevice(m_DeviceName, kSpectrumDeviceKind, cookie))) {
        Report(kSeverityInformation, 8286);
        m_pIBrolTOFSpectrum = nullptr; // no spectrum device to remove
        AbandonConstruction();
        return;
    }
    try {
        SafeArray axes(VT_VARIANT, {{2, 0}, {4, 0}});
        const Variant rows[2][4] = {
            {Variant(int32_t{1}), Variant("Mass"), Variant("amu"), Variant("m/z ")},
            {Variant(int32_t{0}), Variant("Time"), Variant(""), Variant("nSec")}};
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t c = 0; c < 4; ++c) {
                const int32_t index[2] = {r, c};
                axes.putElement(index, rows[r][c]);
            }
        SafeArray labels(VT_BSTR, {{1, 0}, {2, 0}});
        const int32_t first[2] = {0, 0}, second[2] = {0, 1};
        labels.putElement(first, Variant("abundance"));
        labels.putElement(second, Variant(""));
        if (FAILED(m_pIBrolTOFSpectrum->SetSpectrumAxes(cookie, 0, Variant(std::move(axes)),
                                                        Variant(std::move(labels)))) ||
            FAILED(m_pIBrolTOFSpectrum->SetSpectrumOption(cookie, Variant()))) {
            Trace("The spectrum axes or option were refused");
            AbandonConstruction();
            return;
        }
    } catch (const std::bad_alloc&) {
        AbandonConstruction();
        return;
    }
    if (FAILED(m_pIBrolSignalBuffer->AddStream(cookie, kProfileStream, 0, 1, m_ProfileName, 0)) ||
        FAILED(m_pIBrolTOFSpectrum->AddSpectrumStream(cookie, kProfileStream,
                                                      Variant(kProfileOptions)))) {
        Report(kSeverityInformation, 8287);
        AbandonConstruction();
        return;
    }
    if (FAILED(m_pIBrolSignalBuffer->AddStream(cookie, kCentroidStream, 0, 0, m_CentroidName, 1)) ||
        FAILED(m_pIBrolTOFSpectrum->AddSpectrumStream(cookie, kCentroidStream,
                                                      Variant(kCentroidOptions)))) {
        Report(kSeverityInformation, 8288);
        AbandonConstruction();
        return;
    }
    // The flush, title and readback arrays exist since the state was made.
    m_State->spectrum = m_pIBrolTOFSpectrum;
    m_bReady = true;
}

void CSignalBufferBridge::AbandonConstruction() {
    try {
        if (m_pIBrolTOFSpectrum)
            m_pIBrolTOFSpectrum->RemoveSpectrumDevice(Cookie());
        m_pIBrolTOFSpectrum = nullptr;
        if (m_pIBrolSignalBuffer)
            m_pIBrolSignalBuffer->RemoveDevice(Cookie());
    } catch (...) {
        Trace("The service threw while the device was removed");
    }
    m_pIBrolSignalBuffer = nullptr;
}

CSignalBufferBridge::~CSignalBufferBridge() {
    CTraceScope scope(1, "CToSignalBuffer::~CToSignalBuffer");
    // 1. The thread: asked to stop, waited for at most stopWaitMs.
    m_State->stop.store(true);
    m_State->wake.set();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Hooks.stopWaitMs);
    while (!m_State->ended.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_Hooks.stopPollMs));
    if (!m_State->ended.load()) {
        // It hangs in a service call: its state (staging, calculators, its
        // reference to the service) stays with it and goes when it ends.
        m_State->orphaned.store(true);
        Trace(cFormat("MSDrvToSBS did not end within %u ms; its transfer state (%d points) "
                      "is left to it and released when it ends",
                      static_cast<unsigned>(m_Hooks.stopWaitMs), m_State->points));
    }

    // 2. The service side.
    const SignalBufferCookie cookie = Cookie();
    try {
        if (m_pIBrolSignalBuffer) {
            m_pIBrolSignalBuffer->RemoveStream(cookie, kProfileStream);
            m_pIBrolSignalBuffer->RemoveStream(cookie, kCentroidStream);
            if (m_pIBrolTOFSpectrum)
                m_pIBrolTOFSpectrum->RemoveSpectrumDevice(cookie);
            m_pIBrolTOFSpectrum = nullptr;
            DeleteAllSignals();
            m_pIBrolSignalBuffer->RemoveDevice(cookie);
        }
    } catch (...) {
        Trace("The service threw while the device was removed");
    }
    m_pIBrolSignalBuffer = nullptr;
    // 3. The bridge's own references; the state goes with its last owner.
    m_Signals.clear();
    m_State.reset();
}

void CSignalBufferBridge::TransferThread(std::shared_ptr<TransferState> state) {
    // Below normal: one nice level down (best effort).
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 1);
    // busy starts at 0 with the state; the thread clears it only after a
    // transfer, so a wake-up that comes before its first wait keeps busy set.
    for (;;) {
        state->wake.wait(INFINITE);
        if (state->stop.load())
            break;
        TransferState& s = *state;
        if (s.calibrationPending.exchange(false) && s.spectrum) {
            try {
                if (FAILED(s.spectrum->SetMassCalculators(
                        s.cookie, kProfileStream, s.calculators[0].get(), s.calculators[1].get())))
                    s.trace("SetMassCalculators failed");
            } catch (...) {
                s.trace("SetMassCalculators threw");
            }
            double scale = 0.0;
            if (s.calculators[0] && SUCCEEDED(s.calculators[0]->GetBinWidth(&scale)))
                s.profileXScale = scale;
        }
        if (s.spectrum && s.lineMasses.parray()) {
            HRESULT hr = E_UNEXPECTED;
            try {
                hr = s.spectrum->AddTOFCentroidedSpectrumData(
                    s.cookie, kCentroidStream, s.lineTimes, s.lineMasses, s.lineAbundances,
                    s.lineTitle, Variant(), Variant(), kCentroidPolarity, Variant(), Variant());
            } catch (...) {
            }
            if (FAILED(hr) && !s.lineFailureReported)
                s.Report(kSeverityInformation, 8312, kSourceCentroidTransfer);
            s.lineFailureReported = FAILED(hr);
        }
        if (s.spectrum && s.intensities.parray()) {
            HRESULT hr = E_UNEXPECTED;
            try {
                hr = s.spectrum->AddTOFProfileSpectrumData(
                    s.cookie, kProfileStream, Variant(s.holdOffNs), Variant(s.profileXScale),
                    s.intensities, s.profileTitle, Variant(), Variant(), s.polarity, s.readbacks,
                    Variant());
            } catch (...) {
            }
            if (FAILED(hr) && !s.profileFailureReported)
                s.Report(kSeverityInformation, 8307, kSourceProfileTransfer);
            s.profileFailureReported = FAILED(hr);
        }
        state->busy.store(0);
    }
    state->ended.store(true);
    state.reset(); // the last owner frees the staging and releases the service here
    --g_liveTransferThreads;
}

void CSignalBufferBridge::Report(int32_t severity, int32_t id, int32_t source) const {
    if (m_Hooks.report)
        m_Hooks.report(severity, id, source);
}

void CSignalBufferBridge::Trace(const std::string& line) const {
    if (m_Hooks.trace)
        m_Hooks.trace(line);
}

CriticalSection& CSignalBufferBridge::ProcessLock() const {
    return m_Hooks.processLock ? *m_Hooks.processLock : g_csGlobal;
}

void CSignalBufferBridge::EnableRTP(bool on) {
    m_bRTP.store(on);
}

HRESULT CSignalBufferBridge::SetThreadPriority(int32_t priority) {
    Trace(cFormat("SetThreadPriority(%d): MSDrvToSBS stays below normal", priority));
    return S_OK;
}

bool CSignalBufferBridge::ThreadBusy() const {
    return m_State->busy.load() != 0;
}

HRESULT CSignalBufferBridge::WakeTransfer() {
    if (!m_bReady)
        return S_OK;
    m_State->busy.store(1);
    m_State->wake.set();
    return S_OK;
}

HRESULT CSignalBufferBridge::MarkCalibrationChanged(int32_t polarity) {
    m_bCalibrationChanged[polarity ? 1 : 0] = 1;
    return S_OK;
}

HRESULT CSignalBufferBridge::UpdateMassCalibration(CTimeToMassTable* table) {
    if (!m_bReady || !m_pIBrolTOFSpectrum ||
        !(m_bCalibrationChanged[0].load() || m_bCalibrationChanged[1].load()))
        return S_OK;
    // Cleared before the copy, so that a mark made meanwhile is kept for the next one.
    m_bCalibrationChanged[0].store(0);
    m_bCalibrationChanged[1].store(0);
    HRESULT hr = S_OK;
    {
        CriticalSectionLock lock(ProcessLock());
        for (int polarity = 0; polarity < 2 && SUCCEEDED(hr); ++polarity) {
            const ComPtr<IQvlTskMTCalc> source =
                m_Hooks.tableCalculator ? m_Hooks.tableCalculator(table, polarity == 1) : nullptr;
            IQvlTskMTCalc* target = m_State->calculators[static_cast<size_t>(polarity)].get();
            if (!source || !target) {
                hr = E_FAIL;
                break;
            }
            MassTimeCoefficients coefficients;
            MassTimeParameters parameters;
            hr = source->GetCalibrationParameters(&parameters);
            if (SUCCEEDED(hr))
                hr = target->PutCalibrationParameters(parameters);
            if (SUCCEEDED(hr))
                hr = source->GetCoefficients(&coefficients);
            if (SUCCEEDED(hr))
                hr = target->PutCoefficients(coefficients);
        }
    }
    if (FAILED(hr)) {
        m_bCalibrationChanged[0].store(1);
        m_bCalibrationChanged[1].store(1);
        Report(kSeverityError, 8524);
        return hr;
    }
    m_State->calibrationPending.store(true);
    return S_OK;
}

HRESULT CSignalBufferBridge::AddProfileSpectrum(int32_t points, double minutes,
                                                const int32_t* samples, double holdOffNs,
                                                int32_t polarity, BlockPair blocks, bool tune) {
    if (!m_bReady || !m_bRTP.load())
        return S_OK;
    if (points < 0 || (points > 0 && !samples))
        return E_INVALIDARG;
    TransferState& s = *m_State;
    s.holdOffNs = holdOffNs;
    if (points != s.points || !s.intensities.parray()) {
        s.intensities.clear();
        s.points = 0;
        std::optional<SafeArray> array =
            SafeArray::create(VT_I4, {{static_cast<uint32_t>(points), 0}});
        if (!array) {
            Report(kSeverityError, 8258);
            return E_OUTOFMEMORY;
        }
        s.intensities = Variant(std::move(*array));
        s.points = points;
    }
    const auto target = s.intensities.parray()->data<int32_t>();
    if (target.size() != static_cast<size_t>(points)) {
        Report(kSeverityError, 8259);
        return E_OUTOFMEMORY;
    }
    std::copy(samples, samples + points, target.begin());
    s.polarity = polarity ? 1 : 0;
    const char* sign = s.polarity ? "-" : "+";
    std::string title;
    if (isMsSpectrum(blocks))
        title = cFormat(m_Hooks.instrumentType == 1 ? "%s MS1 Profile at %#.2f min."
                                                    : "%s MS Profile at %#.2f min.",
                        sign, minutes);
    else if (tune)
        title = cFormat("MS2 Profile at %#.2f min, col. energy %#.2f, from %#.2f m/z", minutes,
                        static_cast<double>(setpointFloat(blocks, kTitleWordTuneCollisionEnergy)),
                        static_cast<double>(setpointFloat(blocks, kTitleWordTunePrecursor)));
    else
        title = cFormat(
            "MS2 Profile at %#.2f min, col. energy %#.2f, charge state %d, from "
            "%#.2f m/z",
            minutes, static_cast<double>(setpointFloat(blocks, kTitleWordCollisionEnergy)),
            chargeState(blocks), static_cast<double>(setpointFloat(blocks, kTitleWordPrecursor)));
    putTitle(s.profileTitle, title);
    return S_OK;
}

HRESULT CSignalBufferBridge::AddLineSpectrum(const std::vector<CentroidPeak>* peaks, double minutes,
                                             int32_t polarity, BlockPair blocks) {
    if (!m_bReady || !m_bRTP.load())
        return S_OK;
    if (!peaks) {
        m_pIBrolTOFSpectrum->ClearSpectrum(Cookie(), kCentroidStream);
        return S_OK;
    }
    TransferState& s = *m_State;
    const auto count = static_cast<uint32_t>(peaks->size());
    std::optional<SafeArray> times = SafeArray::create(VT_R8, {{count, 0}});
    std::optional<SafeArray> masses = SafeArray::create(VT_R8, {{count, 0}});
    std::optional<SafeArray> abundances = SafeArray::create(VT_I4, {{count, 0}});
    if (!times || !masses || !abundances) {
        Report(kSeverityInformation, 8308);
        return E_FAIL;
    }
    // Masses through the bridge's calculator of the spectrum's polarity.
    IQvlTskMTCalc* calculator = m_State->calculators[polarity ? 1 : 0].get();
    const auto t = times->data<double>();
    const auto m = masses->data<double>();
    const auto a = abundances->data<int32_t>();
    for (uint32_t i = 0; i < count; ++i) {
        const CentroidPeak& peak = (*peaks)[i];
        t[i] = peak.time;
        if (!calculator || FAILED(calculator->ConvertTimeToMass(peak.time, &m[i])))
            m[i] = 0.0;
        // Truncated toward zero; a height beyond the 32-bit range is held at its end.
        const double height = std::isfinite(peak.height) ? std::trunc(peak.height) : 0.0;
        a[i] = height >= static_cast<double>(INT32_MAX)   ? INT32_MAX
               : height <= static_cast<double>(INT32_MIN) ? INT32_MIN
                                                          : static_cast<int32_t>(height);
    }
    const char* sign = polarity ? "-" : "+";
    if (isMsSpectrum(blocks))
        putTitle(s.lineTitle,
                 cFormat(m_Hooks.instrumentType == 1 ? " %s MS1 Line Spectrum at %#.2f min."
                                                     : " %s MS Line Spectrum at %#.2f min.",
                         sign, minutes));
    else
        putTitle(s.lineTitle,
                 cFormat("MS2 Line at %#.2f min, col. energy %#.2f, charge state %d, from %#.2f "
                         "m/z",
                         minutes,
                         static_cast<double>(setpointFloat(blocks, kTitleWordCollisionEnergy)),
                         chargeState(blocks),
                         static_cast<double>(setpointFloat(blocks, kTitleWordPrecursor))));
    s.lineTimes = Variant(std::move(*times));
    s.lineAbundances = Variant(std::move(*abundances));
    s.lineMasses = Variant(std::move(*masses)); // the line spectrum is pending from here
    return S_OK;
}

HRESULT CSignalBufferBridge::ReleaseSpectrumArrays() {
    TransferState& s = *m_State;
    s.profileTitle.parray()->data<Bstr>()[0] = Bstr();
    s.lineTitle.parray()->data<Bstr>()[0] = Bstr();
    s.lineTimes.clear();
    s.lineMasses.clear();
    s.lineAbundances.clear();
    return S_OK;
}

HRESULT CSignalBufferBridge::SetSpectrumXRange(double startNs, double endNs) {
    if (!m_bReady)
        return S_OK;
    return m_pIBrolTOFSpectrum->SetSpectrumXRange(Cookie(), kProfileStream, startNs, endNs);
}

HRESULT CSignalBufferBridge::ClearSpectra() {
    if (!m_bReady)
        return S_OK;
    HRESULT hr = m_pIBrolTOFSpectrum->ClearSpectrum(Cookie(), kProfileStream);
    if (SUCCEEDED(hr))
        hr = m_pIBrolTOFSpectrum->ClearSpectrum(Cookie(), kCentroidStream);
    if (FAILED(hr))
        Report(kSeverityInformation, 8302);
    return hr;
}
