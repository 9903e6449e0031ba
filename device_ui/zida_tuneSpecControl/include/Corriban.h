// The tune spectrum display control Corriban: the class ZIDATuneSpecCtl,
// its interface _ZIDATuneSpecCtl and the enumeration TUNE_SPEC_MODES, as the
// tune panel creates and calls it. Member ids stay constants of the
// interface (there is no late binding). Every argument is passed by value or
// const reference and none is written back; a failed call answers the
// raised error's HRESULT and leaves the error as the thread's error info
// (tuneErrors.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bstr.h"
#include "classRegistry.h"
#include "comVariant.h"
#include "guid.h"
#include "unknown.h"

enum TUNE_SPEC_MODES : int32_t {
    SINGLE_DISP_WITH_INFO = 0,
    SINGLE_DISP_WITHOUT_INFO = 1,
    MULTI_DISP = 2,
};

struct _ZIDATuneSpecCtl : IDispatch {
    static constexpr IID iid = makeGuid("{33756DDE-C6CA-4F21-9054-3E60C7FBBBA9}");

    static constexpr int32_t kDispidTriggerResize = 0x60030011;
    static constexpr int32_t kDispidCreateReport = 0x60030001;
    static constexpr int32_t kDispidPrintGraph = 0x60030002;
    static constexpr int32_t kDispidClearAll = 0x60030003;
    static constexpr int32_t kDispidInit = 0x60030004;
    static constexpr int32_t kDispidPrepareSpecCtlForAutotune = 0x60030017;
    static constexpr int32_t kDispidResetSpecDisplay = 0x60030005;
    static constexpr int32_t kDispidSetSpecDisplay = 0x60030006;
    static constexpr int32_t kDispidFreezeCurrent = 0x60030007;
    static constexpr int32_t kDispidFreezeAllVisiblePlots = 0x60030018;
    static constexpr int32_t kDispidUnfreezeAllVisiblePlots = 0x60030019;
    static constexpr int32_t kDispidUnFreezeAll = 0x60030008;
    static constexpr int32_t kDispidFreezeAll = 0x60030009;
    static constexpr int32_t kDispidUnFreezeNext = 0x6003000A;
    static constexpr int32_t kDispidDisableAllPlots = 0x6003000B;
    static constexpr int32_t kDispidEnableAllPlots = 0x6003000C;
    static constexpr int32_t kDispidInitProfileSpectrumDisplay = 0x6003000D;
    static constexpr int32_t kDispidDisplayProfileSpectrum = 0x6003000E;
    static constexpr int32_t kDispidPrepSpecPlotsForTuneReportScreenCaptures = 0x6003001B;
    static constexpr int32_t kDispidRestoreSpecPlotsAfterGettingTuneReportScreenCaptures =
        0x6003001C;
    static constexpr int32_t kDispidGenerateGraphics = 0x60030013;
    static constexpr int32_t kDispidZoomInOnAMass = 0x6003001D;

    // In the type library's order.
    virtual HRESULT TriggerResize() = 0;
    virtual HRESULT CreateReport() = 0;
    virtual HRESULT PrintGraph() = 0;
    virtual HRESULT ClearAll() = 0;
    // sbs: the signal buffer service object of the globals library.
    virtual HRESULT Init(IUnknown* sbs) = 0;
    virtual HRESULT PrepareSpecCtlForAutotune() = 0;
    virtual HRESULT ResetSpecDisplay() = 0;
    virtual HRESULT SetSpecDisplay(int32_t mode, bool attachSBS, int16_t numMasses,
                                   const std::vector<float>& arrMass,
                                   const std::vector<float>& arrWindow) = 0;
    virtual HRESULT FreezeCurrent() = 0;
    virtual HRESULT FreezeAllVisiblePlots() = 0;
    virtual HRESULT UnfreezeAllVisiblePlots() = 0;
    virtual HRESULT UnFreezeAll() = 0;
    virtual HRESULT FreezeAll() = 0;
    virtual HRESULT UnFreezeNext() = 0;
    virtual HRESULT DisableAllPlots() = 0;
    virtual HRESULT EnableAllPlots() = 0;
    // eStreamDataPolarity: the stream data polarity (0 positive, 1 negative),
    // passed through; *result receives an empty variant (result may be null).
    virtual HRESULT InitProfileSpectrumDisplay(int16_t spectrumIndex, int32_t lDeviceId,
                                               int16_t sStreamId, int32_t eStreamDataPolarity,
                                               float massOfInterest, Variant* result) = 0;
    virtual HRESULT DisplayProfileSpectrum(int16_t spectrumIndex, const std::vector<float>& mzArray,
                                           const std::vector<int32_t>& abundArray, double step) = 0;
    virtual HRESULT PrepSpecPlotsForTuneReportScreenCaptures() = 0;
    virtual HRESULT RestoreSpecPlotsAfterGettingTuneReportScreenCaptures() = 0;
    // dir: a folder in the system's form ("\" separators allowed).
    virtual HRESULT GenerateGraphics(const std::string& dir, const std::string& prefix) = 0;
    virtual HRESULT ZoomInOnAMass(double mass, double mass_window) = 0;
    // The top of the instrument's mass range (m/z; 0: not known), where the
    // plots that show the whole range end their m/z axis: the full plot
    // (unless zoomed onto a mass) and the single plot of one mass. Kept for
    // the plots laid out later; the panel tells it again when the range
    // changes.
    virtual HRESULT SetMassRangeTop(double top) = 0;
};

// The control's window, for a host that places it on its form: the QWidget
// of the control's view, or null when the control has no view (no
// application object in the process). Kept free of Qt for callers that only
// pass it on.
struct IZIDATuneSpecCtlWindow : IUnknown {
    static constexpr IID iid = makeGuid("{6E0B1C4A-2D7F-4B38-9A51-C3E84F1D7A26}");
    virtual HRESULT GetWindow(void** widget) = 0;
};

inline constexpr CLSID CLSID_ZIDATuneSpecCtl = makeGuid("{F8648295-AA8B-49EA-B8E7-69DF4B458DC6}");
inline constexpr GUID LIBID_Corriban = makeGuid("{E3D24D6E-BC4E-4375-A856-901E00717126}");
inline constexpr const char* kProgId_ZIDATuneSpecCtl = "Corriban.ZIDATuneSpecCtl";
