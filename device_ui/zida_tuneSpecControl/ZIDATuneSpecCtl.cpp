// The tune spectrum display control (see ZIDATuneSpecCtl.h): life cycle,
// the method table, the display modes and layouts, the plot attributes per
// mode and number of masses, the freeze family, profile spectra, the zoom
// of the full plot and the report images.
#include "ZIDATuneSpecCtl.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ProfilePeakFinder.h"
#include "prompt.h"
#include "trace.h"
#include "tuneErrors.h"
#include "vbcompat.h"

namespace {

constexpr int32_t kErrorObjectNotSet = 91;
constexpr int32_t kErrorDivisionByZero = 11;
constexpr int32_t kErrorNoControlArrayElement = 340;
constexpr int32_t kErrorCannotCreateObject = 429;
constexpr const char* kMessageTitle = "Tune SpecControl";
// The instrument the profile streams are registered for.
constexpr const char* kInstrumentName = "ZIRI";
// The upper end of the zoom: a window reaching beyond it leaves that side automatic.
constexpr double kZoomMassLimit = 20000.0;
// Report images: the full plot, and a small plot in the report of profiles.
constexpr int32_t kFullImageWidth = 672, kFullImageHeight = 288;
constexpr int32_t kProfileImageWidth = 240, kProfileImageHeight = 192;

VbError subscriptOutOfRange() {
    return VbError(kVbErrorSubscriptOutOfRange, "Subscript out of range");
}

// The folder of the file that holds this code.
std::string ownFolder() {
    if (const char* folder = std::getenv("QTOF_CORRIBAN_FOLDER"); folder && *folder)
        return folder;
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &where) == 0 || !where.dli_fname)
        return ".";
    std::error_code error;
    const auto path = std::filesystem::canonical(where.dli_fname, error);
    return error ? std::string(".") : path.parent_path().string();
}

VbError objectNotSet() {
    return VbError(kErrorObjectNotSet, "Object variable or With block variable not set");
}

// Element k of a mass or window array.
float element(const std::vector<float>& values, int32_t k) {
    if (k < 0 || static_cast<size_t>(k) >= values.size())
        throw VbError(kVbErrorSubscriptOutOfRange, "Subscript out of range");
    return values[static_cast<size_t>(k)];
}

std::string singleText(float value) {
    return CStr(Variant(value)).value();
}

struct MassWindow {
    float minimum, maximum;
};

// Computed in 32-bit float: arrWindow is the window's full width.
MassWindow windowOf(const std::vector<float>& arrMass, const std::vector<float>& arrWindow,
                    int32_t k) {
    const float mass = element(arrMass, k);
    const float width = element(arrWindow, k);
    const float half = width / 2.0f;
    return {mass - half, half + mass};
}

void traceWindow(const TraceObj& trace, const MassWindow& window) {
    trace.TR_PRINT("MinX = " + singleText(window.minimum));
    trace.TR_PRINT("MaxX = " + singleText(window.maximum));
}

void setRange(SpectrumPlot& plot, const MassWindow& window) {
    vbCheck(
        plot.SetXRange(static_cast<double>(window.minimum), static_cast<double>(window.maximum)));
}

} // namespace

ComModule& ZIDATuneSpecCtl::comModule() {
    static ComModule module;
    return module;
}

const ClassInfo& tuneSpecCtlClassInfo() {
    static const ClassInfo info{CLSID_ZIDATuneSpecCtl,
                                std::string(kProgId_ZIDATuneSpecCtl) + ".1",
                                kProgId_ZIDATuneSpecCtl,
                                "ZIDATuneSpecCtl Class",
                                "Apartment",
                                ClassServer::InProcess};
    return info;
}

ZIDATuneSpecCtl::ZIDATuneSpecCtl() : appPath_(ownFolder()) {
    TR_INIT("vavode_TuneSpecCtl");
    gCurGraphForDisplay = 0;
}

ZIDATuneSpecCtl::~ZIDATuneSpecCtl() {
    for (SpectrumPlot* plot : m_Plots) {
        if (!plot)
            continue;
        (void)plot->put_Enabled(false);
        (void)plot->Disconnect();
    }
    m_FullPlot = form_.specPlotFull.object;
    if (m_FullPlot)
        (void)m_FullPlot->Disconnect();
    m_SignalBufferService.reset();
    // The plots die with the window, after the termination above.
    window_.reset();
}

void ZIDATuneSpecCtl::attachWindow(std::shared_ptr<void> owner, void* widget) {
    window_ = std::move(owner);
    widget_ = widget;
}

HRESULT ZIDATuneSpecCtl::GetWindow(void** widget) {
    if (!widget)
        return E_POINTER;
    *widget = widget_;
    return S_OK;
}

SpectrumPlot& ZIDATuneSpecCtl::control(int32_t n) {
    if (n < 0 || n >= kSmallPlots)
        throw VbError(kErrorNoControlArrayElement,
                      "Control array element '" + std::to_string(n) + "' doesn't exist");
    SpectrumPlot* plot = form_.specPlot[static_cast<size_t>(n)].object;
    if (!plot)
        throw objectNotSet();
    return *plot;
}

SpectrumPlot& ZIDATuneSpecCtl::fullControl() {
    if (!form_.specPlotFull.object)
        throw objectNotSet();
    return *form_.specPlotFull.object;
}

SpectrumPlot& ZIDATuneSpecCtl::entry(int32_t n) {
    SpectrumPlot* plot = m_Plots.at(static_cast<size_t>(n));
    if (!plot)
        throw objectNotSet();
    return *plot;
}

HRESULT ZIDATuneSpecCtl::TriggerResize() {
    return vbCall([&] {
        if (!m_FullPlot)
            throw objectNotSet();
        vbCheck(m_FullPlot->Redraw(0, 0));
        for (SpectrumPlot* plot : m_Plots)
            if (plot)
                vbCheck(plot->Redraw(0, 0));
    });
}

HRESULT ZIDATuneSpecCtl::ClearAll() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ZIDATuneSpecCtl.ClearAll");
    if (!m_SignalBufferService) {
        trace.TR_PRINT("SignalBufferService is empty (nothing)");
        return S_OK;
    }
    for (int32_t n = 0; n < kSmallPlots; ++n) {
        try {
            vbCheck(entry(n).ThreeValueSetting(0, 3, kClearPlotFlag));
        } catch (const VbError& error) {
            showPrompt("Error in ClearAll() - " + error.description(), kMessageTitle,
                       PromptButtons::Ok, PromptIcon::Error);
        }
    }
    return S_OK;
}

HRESULT ZIDATuneSpecCtl::Init(IUnknown* sbs) {
    TraceObj trace;
    trace.TR_ENTRY(1, "ZIDATuneSpecCtl.Init");
    try {
        m_SignalBufferService = ComPtr<IUnknown>(sbs);
        for (int32_t n = 0; n < kSmallPlots; ++n) {
            SpectrumPlot* plot = &control(n);
            m_Plots[static_cast<size_t>(n)] = plot;
            vbCheck(plot->ThreeValueSetting(0, 3, 0));
            vbCheck(plot->OneValueSetting(1));
            vbCheck(plot->TwoValueSetting(0, 1));
            vbCheck(plot->put_DisplayStyle(n == 2 ? kFullStyle : kCompactStyle));
            vbCheck(plot->put_Enabled(false));
        }
        trace.TR_PRINT("obtained VantrelControl object");
        m_FullPlot = &fullControl();
        vbCheck(m_FullPlot->Connect(sbs));
        vbCheck(m_FullPlot->ThreeValueSetting(0, 3, 0));
        vbCheck(m_FullPlot->OneValueSetting(1));
        vbCheck(m_FullPlot->TwoValueSetting(0, 1));
        vbCheck(m_FullPlot->put_DisplayStyle(kFullStyle));
        vbCheck(m_FullPlot->put_Enabled(true));
        vbCheck(showWholeMassRange(*m_FullPlot, m_MassRangeTop));
        m_FullShowsWholeRange = true;
        trace.TR_PRINT("Set full plot done");
    } catch (const VbError& error) {
        trace.TR_PRINT("Error : " + error.description());
        showPrompt("Initialization error " + error.description(), kMessageTitle, PromptButtons::Ok,
                   PromptIcon::Error);
    }
    return S_OK;
}

HRESULT ZIDATuneSpecCtl::PrepareSpecCtlForAutotune() {
    return vbCall([&] {
        for (int32_t n = 0; n < kSmallPlots; ++n) {
            SpectrumPlot* plot = &control(n);
            m_Plots[static_cast<size_t>(n)] = plot;
            vbCheck(plot->OneValueSetting(1));
        }
        m_FullPlot = &fullControl();
        vbCheck(m_FullPlot->OneValueSetting(1));
        vbCheck(m_FullPlot->put_Enabled(true));
        vbCheck(showWholeMassRange(*m_FullPlot, m_MassRangeTop));
        m_FullShowsWholeRange = true;
    });
}

HRESULT ZIDATuneSpecCtl::ResetSpecDisplay() {
    gCurGraphForDisplay = 0;
    return S_OK;
}

HRESULT ZIDATuneSpecCtl::SetSpecDisplay(int32_t mode, bool attachSBS, int16_t numMasses,
                                        const std::vector<float>& arrMass,
                                        const std::vector<float>& arrWindow) {
    TraceObj trace;
    trace.TR_ENTRY(1, "ZIDATuneSpecCtl.SetSpecDisplay");
    // Not guarded: the upper bound of an empty mass array goes to the caller.
    trace.TR_PRINT("mode  =" + std::to_string(mode) + " numMasses =" + std::to_string(numMasses));
    if (numMasses < 2) {
        trace.TR_PRINT("Number of Masses = 1");
    } else {
        if (arrMass.empty())
            return raiseVbError(VbError(kVbErrorSubscriptOutOfRange, "Subscript out of range"));
        trace.TR_PRINT("No Of Masses passed in=" + std::to_string(arrMass.size()));
    }
    if (numMasses == 1 && m_ActiveMasses == 1)
        return S_OK;
    try {
        ClearAll();
        SetSBSAttributes(mode, attachSBS, numMasses, arrMass, arrWindow);
        if (numMasses != m_ActiveMasses)
            applyLayout(mode, numMasses);
    } catch (const VbError& error) {
        trace.TR_PRINT("Error :" + error.description());
    }
    if (form_.changed)
        form_.changed();
    return S_OK;
}

void ZIDATuneSpecCtl::applyLayout(int32_t mode, int16_t numMasses) {
    TuneSpecForm& f = form_;
    auto& p = f.specPlot;
    const float W = f.vsElasticSpec.width;
    const float H = f.vsElasticSpec.height;
    const float halfW = W / 2.0f, thirdW = W / 3.0f, halfH = H / 2.0f;
    switch (mode) {
    case SINGLE_DISP_WITH_INFO:
        m_ActiveMasses = 1;
        p[0].visible = false;
        p[1].visible = false;
        p[2].visible = true;
        f.vsElasticSpecRow1.height = H;
        p[3].height = 0;
        p[1].width = 0;
        p[0].width = 0;
        p[2].width = W;
        f.vsElasticSpecRow2.visible = false;
        return;
    case SINGLE_DISP_WITHOUT_INFO:
        m_ActiveMasses = 1;
        p[0].visible = true;
        p[1].visible = false;
        p[2].visible = false;
        f.vsElasticSpecRow1.height = H;
        p[3].height = 0;
        p[2].width = 0;
        p[0].width = W;
        f.vsElasticSpecRow2.visible = false;
        return;
    case MULTI_DISP:
        break;
    default:
        return;
    }
    m_ActiveMasses = numMasses;
    switch (numMasses) {
    case 1:
        p[2].width = 0;
        p[0].width = W;
        f.vsElasticSpecRow1.height = H;
        f.vsElasticSpecRow2.visible = false;
        break;
    case 2: {
        p[0].visible = true;
        p[1].visible = true;
        p[2].visible = false;
        p[2].width = 0;
        p[0].width = halfW;
        p[1].width = halfW;
        f.vsElasticSpecRow1.height = H;
        f.vsElasticSpecRow2.visible = false;
        TraceObj trace;
        trace.TR_PRINT("1");
        break;
    }
    case 3:
        p[0].visible = true;
        p[1].visible = true;
        p[2].visible = true;
        p[2].width = 0;
        p[0].width = thirdW;
        p[2].width = thirdW;
        f.vsElasticSpecRow1.height = H;
        f.vsElasticSpecRow2.visible = false;
        break;
    case 4:
        p[0].visible = true;
        p[1].visible = true;
        p[2].visible = false;
        p[3].visible = true;
        p[4].visible = true;
        p[5].visible = false;
        f.vsElasticSpecRow1.height = halfH;
        f.vsElasticSpecRow2.height = halfH;
        f.vsElasticSpecRow2.visible = true;
        p[3].height = halfH;
        p[2].width = 0;
        p[0].width = halfW;
        p[5].width = 0;
        p[3].width = halfW;
        break;
    case 5:
    case 6:
        for (FormPlot& plot : p)
            plot.visible = true;
        f.vsElasticSpecRow1.height = halfH;
        f.vsElasticSpecRow2.height = halfH;
        f.vsElasticSpecRow2.visible = true;
        p[3].height = halfH;
        p[2].width = 0;
        p[0].width = thirdW;
        p[2].width = thirdW;
        p[5].width = 0;
        p[3].width = thirdW;
        p[5].width = thirdW;
        break;
    default:
        break;
    }
}

void ZIDATuneSpecCtl::attach(int32_t n, bool attachSBS) {
    if (attachSBS)
        vbCheck(entry(n).Connect(m_SignalBufferService.get()));
}

void ZIDATuneSpecCtl::optionSet(int32_t n, bool infoOption4) {
    SpectrumPlot& plot = control(n);
    vbCheck(plot.SetDisplayOption(0, false));
    vbCheck(plot.SetDisplayOption(2, true));
    vbCheck(plot.SetDisplayOption(3, true));
    vbCheck(plot.SetDisplayOption(1, true));
    vbCheck(plot.SetDisplayOption(4, infoOption4));
    vbCheck(plot.SetDisplayOption(5, false));
}

void ZIDATuneSpecCtl::SetSBSAttributes(int32_t mode, bool attachSBS, int16_t numMasses,
                                       const std::vector<float>& arrMass,
                                       const std::vector<float>& arrWindow) {
    TraceObj trace;
    trace.TR_ENTRY(1, "ZIDATuneSpecCtl.SetSBSAttributes");
    try {
        if (numMasses == 1) {
            vbCheck(entry(0).put_Enabled(false));
            vbCheck(entry(1).put_Enabled(false));
            vbCheck(entry(2).put_Enabled(true));
            if (attachSBS) {
                if (!m_SinglePlotAttached) {
                    vbCheck(entry(2).Connect(m_SignalBufferService.get()));
                    m_SinglePlotAttached = true;
                } else {
                    vbCheck(control(2).Unfreeze());
                }
            }
            vbCheck(showWholeMassRange(entry(2), m_MassRangeTop));
            m_SingleShowsWholeRange = true;
        } else {
            m_SingleShowsWholeRange = false;
            vbCheck(entry(2).put_Enabled(false));
            if (m_SinglePlotAttached)
                vbCheck(control(2).Freeze());
        }

        switch (mode) {
        case SINGLE_DISP_WITH_INFO:
            trace.TR_PRINT("SINGLE_DISP_WITH_INFO  Freeze All - unfreeze 0");
            optionSet(2, true);
            return;
        case SINGLE_DISP_WITHOUT_INFO:
            trace.TR_PRINT("SINGLE_DISP_WITHOUT_INFO Freeze All - unfreeze 0");
            optionSet(0, false);
            return;
        case MULTI_DISP:
            break;
        default:
            return;
        }
        for (int32_t n = 0; n < kSmallPlots; ++n)
            vbCheck(entry(n).put_Enabled(false));

        // Small plot n showing mass k, as for three masses and more.
        const auto showMass = [&](int32_t n, int32_t k) {
            const MassWindow window = windowOf(arrMass, arrWindow, k);
            setRange(entry(n), window);
            trace.TR_PRINT("window Index = " + std::to_string(n));
            traceWindow(trace, window);
        };
        switch (numMasses) {
        case 1:
            trace.TR_PRINT("MULTI_DISP Freeze All - unfreeze 0");
            attach(0, attachSBS);
            vbCheck(entry(0).put_Enabled(true));
            optionSet(0, false);
            break;
        case 2:
            trace.TR_PRINT("Freeze All - unfreeze 0,1");
            for (int32_t n = 0; n < 2; ++n) {
                attach(n, attachSBS);
                vbCheck(entry(n).put_Enabled(true));
                const MassWindow window = windowOf(arrMass, arrWindow, n);
                traceWindow(trace, window);
                setRange(entry(n), window);
                optionSet(n, false);
            }
            break;
        case 3:
            trace.TR_PRINT("Freeze All - unfreeze 0,1,2");
            for (int32_t n = 0; n < 3; ++n) {
                attach(n, attachSBS);
                vbCheck(entry(n).put_Enabled(true));
                showMass(n, n);
                optionSet(n, false);
            }
            break;
        case 4: {
            trace.TR_PRINT("Freeze All - unfreeze 0,1,3,4");
            constexpr std::array<int32_t, 4> kPlotOfMass = {0, 1, 3, 4};
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t n = kPlotOfMass[static_cast<size_t>(k)];
                attach(n, attachSBS);
                vbCheck(entry(n).put_Enabled(true));
                trace.TR_PRINT("Index = " + std::to_string(n) +
                               " Mass = " + singleText(element(arrMass, k)));
                const MassWindow window = windowOf(arrMass, arrWindow, k);
                setRange(entry(n), window);
                trace.TR_PRINT("window Index = " + std::to_string(n));
                traceWindow(trace, window);
                optionSet(n, false);
            }
            break;
        }
        case 5:
        case 6:
            trace.TR_PRINT("unfreeze all");
            for (int32_t n = 0; n < kSmallPlots; ++n) {
                attach(n, attachSBS);
                vbCheck(entry(n).put_Enabled(true));
                if (n < numMasses)
                    showMass(n, n);
                optionSet(n, false);
            }
            break;
        default:
            break;
        }
    } catch (const VbError& error) {
        trace.TR_PRINT("Error : " + error.description());
    }
}

HRESULT ZIDATuneSpecCtl::FreezeCurrent() {
    return vbCall([&] { vbCheck(control(m_LastUnfrozenGraph).Freeze()); });
}

HRESULT ZIDATuneSpecCtl::FreezeAll() {
    return vbCall([&] {
        for (int32_t n = 0; n < kSmallPlots; ++n)
            vbCheck(control(n).Freeze());
    });
}

HRESULT ZIDATuneSpecCtl::UnFreezeAll() {
    return vbCall([&] {
        for (int32_t n = 0; n < kSmallPlots; ++n)
            vbCheck(control(n).Unfreeze());
    });
}

namespace {

// Each step in turn; a failing one is traced and the next runs.
template <class Step>
void resuming(const TraceObj& trace, Step step) {
    try {
        step();
    } catch (const VbError& error) {
        trace.TR_PRINT("Error: " + error.description() + "; clearing error and resuming...");
    }
}

} // namespace

HRESULT ZIDATuneSpecCtl::FreezeAllVisiblePlots() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ZIDATuneSpecCtl.FreezeAllVisiblePlots");
    for (int32_t n = 0; n < kSmallPlots; ++n)
        resuming(trace, [&] { vbCheck(entry(n).Freeze()); });
    resuming(trace, [&] { vbCheck(fullControl().Freeze()); });
    return S_OK;
}

HRESULT ZIDATuneSpecCtl::UnfreezeAllVisiblePlots() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ZIDATuneSpecCtl.UnfreezeAllVisiblePlots");
    for (int32_t n = 0; n < kSmallPlots; ++n)
        resuming(trace, [&] { vbCheck(entry(n).Unfreeze()); });
    resuming(trace, [&] { vbCheck(fullControl().Unfreeze()); });
    return S_OK;
}

HRESULT ZIDATuneSpecCtl::UnFreezeNext() {
    TraceObj trace;
    trace.TR_ENTRY(1, "ZIDATuneSpecCtl.UnFreezeNext");
    try {
        trace.TR_PRINT("Active Masses = " + std::to_string(m_ActiveMasses));
        trace.TR_PRINT("Unfreezing control " + std::to_string(gCurGraphForDisplay));
        vbCheck(control(gCurGraphForDisplay).Unfreeze());
        m_LastUnfrozenGraph = gCurGraphForDisplay;
        gCurGraphForDisplay = gCurGraphForDisplay + 1;
        if (m_ActiveMasses == 4) {
            if (gCurGraphForDisplay == 2)
                gCurGraphForDisplay = 3;
            else if (gCurGraphForDisplay >= 5)
                gCurGraphForDisplay = 0;
            trace.TR_PRINT("New gCurGraphForDisplay(special case)  = " +
                           std::to_string(gCurGraphForDisplay));
        } else {
            // No layout yet: there is no divisor, and the turn keeps its count.
            if (m_ActiveMasses == 0)
                throw VbError(kErrorDivisionByZero, "Division by zero");
            gCurGraphForDisplay = gCurGraphForDisplay % m_ActiveMasses;
            trace.TR_PRINT("New gCurGraphForDisplay  = " + std::to_string(gCurGraphForDisplay));
        }
    } catch (const VbError& error) {
        trace.TR_PRINT("Error : " + error.description());
    }
    return S_OK;
}

HRESULT ZIDATuneSpecCtl::DisableAllPlots() {
    return vbCall([&] {
        for (int32_t n = 0; n < kSmallPlots; ++n)
            vbCheck(entry(n).put_Enabled(false));
        vbCheck(fullControl().put_Enabled(false));
    });
}

HRESULT ZIDATuneSpecCtl::EnableAllPlots() {
    return vbCall([&] {
        for (int32_t n = 0; n < kSmallPlots; ++n)
            vbCheck(entry(n).put_Enabled(true));
        vbCheck(fullControl().put_Enabled(true));
    });
}

// --- profile spectra, zoom and report images

HRESULT ZIDATuneSpecCtl::InitProfileSpectrumDisplay(int16_t spectrumIndex, int32_t lDeviceId,
                                                    int16_t sStreamId, int32_t eStreamDataPolarity,
                                                    float massOfInterest, Variant* result) {
    TraceObj trace;
    trace.TR_ENTRY(1, "ZIDATuneSpecCtl.InitProfileSpectrumDisplay");
    if (result)
        *result = Variant();
    return vbCall([&] {
        if (spectrumIndex < 0 || spectrumIndex >= kSmallPlots)
            throw subscriptOutOfRange();
        ProfileStreamInfo& record = m_ProfileStreams[static_cast<size_t>(spectrumIndex)];
        const bool newDevice = lDeviceId != record.DeviceId;
        record.DeviceId = lDeviceId;
        record.StreamId = sStreamId;
        record.StreamDataPolarity = eStreamDataPolarity;
        record.MassOfInterest = massOfInterest;
        SpectrumPlot& plot = entry(spectrumIndex);
        if (newDevice) {
            vbCheck(plot.RegisterStream(kInstrumentName, sStreamId, lDeviceId));
            vbCheck(plot.AddProfileTrace(lDeviceId, sStreamId, 0, 1, "Profile", 0));
        }
        vbCheck(plot.ResetFirstView());
        vbCheck(plot.ResetSecondView());
        vbCheck(plot.SelectStream(lDeviceId, sStreamId));
    });
}

HRESULT ZIDATuneSpecCtl::DisplayProfileSpectrum(int16_t spectrumIndex,
                                                const std::vector<float>& mzArray,
                                                const std::vector<int32_t>& abundArray,
                                                double step) {
    TraceObj trace;
    trace.TR_ENTRY(1, "ZIDATuneSpecCtl.DisplayProfileSpectrum");
    try {
        trace.TR_PRINT("calling peakFinder");
        ComPtr<IProfilePeakFinder> finder;
        if (FAILED(createInstance(CLSID_ProfilePeakFinder, finder)))
            throw VbError(kErrorCannotCreateObject, "ActiveX component can't create object");
        SafeArray abundances = SafeArray::vector(VT_I4, static_cast<uint32_t>(abundArray.size()));
        std::copy(abundArray.begin(), abundArray.end(), abundances.data<int32_t>().begin());
        if (mzArray.empty())
            throw subscriptOutOfRange();
        ComPtr<IQvlTskPeakList> peaks;
        const HRESULT found =
            finder->FindPeaks(&abundances, static_cast<double>(mzArray[0]), step,
                              Variant(static_cast<int16_t>(kProfilePeakFindStandard)), peaks.put());
        if (FAILED(found))
            throw vbErrorFromCall(found);
        if (!peaks) {
            trace.TR_PRINT("PeakList is null!");
        } else {
            int32_t count = 0;
            vbCheck(peaks->get_PeakCount(&count));
            trace.TR_PRINT(" - numPeaks: " + std::to_string(count));
        }
        if (spectrumIndex < 0 || spectrumIndex >= kSmallPlots)
            throw subscriptOutOfRange();
        SpectrumPlot* plot = m_Plots[static_cast<size_t>(spectrumIndex)];
        const ProfileStreamInfo& record = m_ProfileStreams[static_cast<size_t>(spectrumIndex)];
        const std::vector<std::string> labels = {"QUAD",
                                                 "Tune m/z " + std::to_string(spectrumIndex + 1),
                                                 singleText(record.MassOfInterest)};
        trace.TR_PRINT("updating spectrum plot");
        if (!plot)
            throw objectNotSet();
        vbCheck(plot->ShowProfileSpectrum(record.DeviceId, record.StreamId, mzArray, abundArray,
                                          labels, 0, 0, peaks.get(), record.StreamDataPolarity, 0));
    } catch (const VbError& error) {
        trace.TR_PRINT("Error  : " + error.description());
    }
    return S_OK;
}

HRESULT ZIDATuneSpecCtl::ZoomInOnAMass(double mass, double mass_window) {
    return vbCall([&] {
        SpectrumPlot& full = fullControl();
        double minimum = kAutomaticBound, maximum = kAutomaticBound;
        if (mass != -1.0) {
            minimum = mass - mass_window / 2.0;
            maximum = mass + mass_window / 2.0;
            if (minimum < 0.0)
                minimum = kAutomaticBound;
            if (maximum > kZoomMassLimit)
                maximum = kAutomaticBound;
        }
        vbCheck(full.ResetFirstView());
        vbCheck(full.ResetSecondView());
        // -1: back to the whole range.
        m_FullShowsWholeRange = mass == -1.0;
        if (m_FullShowsWholeRange)
            vbCheck(showWholeMassRange(full, m_MassRangeTop));
        else
            vbCheck(full.SetXRange(minimum, maximum));
    });
}

HRESULT ZIDATuneSpecCtl::SetMassRangeTop(double top) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ZIDATuneSpecCtl.SetMassRangeTop");
    return vbCall([&] {
        m_MassRangeTop = top > 0.0 ? top : 0.0;
        trace.TR_PRINT("mass range top = " + std::to_string(m_MassRangeTop));
        if (m_FullShowsWholeRange && m_FullPlot)
            vbCheck(showWholeMassRange(*m_FullPlot, m_MassRangeTop));
        if (m_SingleShowsWholeRange && m_Plots[2])
            vbCheck(showWholeMassRange(*m_Plots[2], m_MassRangeTop));
    });
}

HRESULT ZIDATuneSpecCtl::GenerateGraphics(const std::string& dir, const std::string& prefix) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ZIDATuneSpecCtl.GenerateGraphics");
    try {
        trace.TR_PRINT("dir = " + dir);
        SpectrumPlot& full = fullControl();
        // The layout on screen stays what it was, and so does the count
        // that describes it (setting it to 1 here made a later single
        // display return at once over a layout of several masses).
        vbCheck(full.ExportImage(kExportEmf, dir + "\\" + prefix + ".emf", nullptr, Variant(),
                                 Variant(), kFullImageWidth, kFullImageHeight));
    } catch (const VbError& error) {
        trace.TR_PRINT("Error : " + error.description());
        return raiseVbError(error);
    }
    return S_OK;
}

HRESULT ZIDATuneSpecCtl::PrepSpecPlotsForTuneReportScreenCaptures() {
    return vbCall([&] {
        SpectrumPlot& full = fullControl();
        vbCheck(full.SetDisplayOption(kInfoLineOption, false));
        vbCheck(full.put_DisplayStyle(kPlainTraceStyle));
    });
}

HRESULT ZIDATuneSpecCtl::RestoreSpecPlotsAfterGettingTuneReportScreenCaptures() {
    return vbCall([&] {
        SpectrumPlot& full = fullControl();
        vbCheck(full.SetDisplayOption(kInfoLineOption, true));
        vbCheck(full.put_DisplayStyle(kFullStyle));
    });
}

HRESULT ZIDATuneSpecCtl::CreateReport() {
    TraceObj trace;
    trace.TR_ENTRY(1, "ZIDATuneSpecCtl.CreateReport");
    return vbCall([&] {
        trace.TR_PRINT("app.path = " + appPath_);
        if (m_ActiveMasses == 1) {
            vbCheck(entry(0).ExportImage(
                kExportEmf, appPath_ + "\\FullRangeScanGraph" + std::to_string(0) + ".emf", nullptr,
                Variant(), Variant(), kFullImageWidth, kFullImageHeight));
            return;
        }
        for (int32_t n = 0; n < kSmallPlots; ++n)
            vbCheck(entry(n).ExportImage(
                kExportEmf, appPath_ + "\\ProfileGraph" + std::to_string(n) + ".emf", nullptr,
                Variant(), Variant(), kProfileImageWidth, kProfileImageHeight));
    });
}

HRESULT ZIDATuneSpecCtl::PrintGraph() {
    try {
        vbCheck(control(0).PutProperty(kActionsProperty, Variant(kPrintAction)));
        const std::string file = control(0).printedFile();
        showPrompt(file.empty() ? "Success" : "Success: the plot was printed to " + file, "",
                   PromptButtons::Ok);
    } catch (const VbError& error) {
        showPrompt("Error : " + error.description(), "", PromptButtons::Ok);
    }
    return S_OK;
}
