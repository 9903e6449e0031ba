// The spectrum plot of the tune spectrum display: what the control calls on
// each of its seven plots. The operations keep the roles they are grouped
// in (plot, display, style, profile) and their arguments in call order. The real plot is the Qt
// view's (view/QtSpectrumPlot.h); tests use a recording double. A failed operation answers its
// error's HRESULT and leaves the error as the thread's error info (tuneErrors.h). Called on the
// control's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QvlTskPeakFind.h"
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
// The export format selector of an Enhanced Metafile (".emf").
inline constexpr int32_t kExportEmf = 0;
// The plot's action property, and the action that prints the plot.
inline constexpr const char* kActionsProperty = "PEactions";
inline constexpr int16_t kPrintAction = 18;
// Stream data polarities, passed through from the real-time interface.
inline constexpr int32_t kPositivePolarity = 0;
inline constexpr int32_t kNegativePolarity = 1;

class SpectrumPlot {
  public:
    virtual ~SpectrumPlot() = default;

    // Plot role.
    // Observes the profile spectra the service holds (IBrolSignalBufferView
    // and the events' connection point).
    virtual HRESULT Connect(IUnknown* signalBufferService) = 0;
    virtual HRESULT Disconnect() = 0;
    // Format kExportEmf writes the plot as shown (its displayed trace, axes
    // and labels) to path, given in the system's form ("\" separators), at
    // width x height pixels.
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

    // Profile role: profile spectra of a device's stream, drawn instead of
    // the live spectra. register stream and add profile trace prepare the
    // plot for that device and stream, select stream makes it the one drawn.
    virtual HRESULT RegisterStream(const std::string& instrument, int16_t streamId,
                                   int32_t deviceId) = 0;
    virtual HRESULT AddProfileTrace(int32_t deviceId, int32_t streamId, int32_t first,
                                    int32_t second, const std::string& kind, int32_t third) = 0;
    virtual HRESULT SelectStream(int32_t deviceId, int16_t streamId) = 0;
    // The abundances over the m/z values, a marker and the m/z at each peak of
    // the list (none without one), the labels as the title, the polarity as
    // "+" or "-".
    virtual HRESULT ShowProfileSpectrum(int32_t deviceId, int16_t streamId,
                                        const std::vector<float>& mz,
                                        const std::vector<int32_t>& abundances,
                                        const std::vector<std::string>& labels, int32_t first,
                                        int32_t second, IQvlTskPeakList* peaks, int32_t polarity,
                                        int32_t third) = 0;

    // A property of the plot's own object, addressed by name (kActionsProperty).
    virtual HRESULT PutProperty(const std::string& name, const Variant& value) = 0;
    // The file the last print action wrote (a PDF), empty for a printer or none.
    virtual std::string printedFile() const { return {}; }
};

// Shows the whole mass range on a plot: from the spectrum's start to the
// range's top (m/z; 0 when it is not known: to the spectrum's end). Points
// beyond the top are not drawn, nor counted in the information line.
inline HRESULT showWholeMassRange(SpectrumPlot& plot, double massRangeTop) {
    return plot.SetXRange(kAutomaticBound, massRangeTop > 0.0 ? massRangeTop : kAutomaticBound);
}
