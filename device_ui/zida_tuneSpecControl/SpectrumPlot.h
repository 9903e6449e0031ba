// The spectrum plot of the tune spectrum display: what the control calls on
// each of its seven plots. The operations keep the roles they are grouped
// in (plot, display, style; the profile operations come with the profile
// spectra) and their arguments in call order. The real plot is the Qt view's
// (view/QtSpectrumPlot.h); tests use a recording double. A failed operation
// answers its error's HRESULT and leaves the error as the thread's error
// info (tuneErrors.h). Called on the control's thread.
#pragma once

#include <cstdint>
#include <string>

#include "comVariant.h"
#include "hresult.h"
#include "unknown.h"

// The flag of the three-value setting that clears the plot.
inline constexpr int32_t kClearPlotFlag = 1;
// The display option that shows the information line.
inline constexpr int32_t kInfoLineOption = 0;
// Display styles.
inline constexpr int32_t kPlainTraceStyle = 1;
inline constexpr int32_t kCompactStyle = 2;
inline constexpr int32_t kFullStyle = 4;
// An x-range bound of -1: the spectrum's own end.
inline constexpr double kAutomaticBound = -1.0;

class SpectrumPlot {
  public:
    virtual ~SpectrumPlot() = default;

    // Plot role.
    // Observes the profile spectra the service holds (IBrolSignalBufferView
    // and the events' connection point).
    virtual HRESULT Connect(IUnknown* signalBufferService) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ExportImage(int32_t format, const std::string& path, IUnknown* reserved,
                                const Variant& reserved1, const Variant& reserved2, int32_t width,
                                int32_t height) = 0;
    virtual HRESULT TwoValueSetting(int32_t first, int32_t second) = 0;
    // flag kClearPlotFlag empties the plot; 0 is recorded only.
    virtual HRESULT ThreeValueSetting(int32_t first, int32_t second, int32_t flag) = 0;
    // Repaints at the current size.
    virtual HRESULT Redraw(int32_t first, int32_t second) = 0;
    // false: new spectra are ignored and the plot is drawn greyed.
    virtual HRESULT put_Enabled(bool enabled) = 0;
    // m/z; kAutomaticBound for either end.
    virtual HRESULT SetXRange(double minimum, double maximum) = 0;
    virtual HRESULT OneValueSetting(int32_t value) = 0;

    // Display role.
    // Keeps the spectrum shown while newer ones arrive.
    virtual HRESULT Freeze() = 0;
    // Takes the next spectrum that arrives.
    virtual HRESULT Unfreeze() = 0;
    virtual HRESULT ResetFirstView() = 0;
    virtual HRESULT ResetSecondView() = 0;
    // Option kInfoLineOption switches the information line; 1 to 5 are recorded.
    virtual HRESULT SetDisplayOption(int32_t option, bool on) = 0;

    // Style role: kPlainTraceStyle, kCompactStyle or kFullStyle.
    virtual HRESULT put_DisplayStyle(int32_t style) = 0;
};
