// ZIDATuneSpecCtl, the tune spectrum display control: six small plots in two
// rows and one full-range plot of live tune spectra. It lays the plots out
// on its form's container model, binds them, attaches them to the signal
// buffer service, enables, freezes and clears them; it never calls the
// service itself. The plots are the objects the form's plots hold (the Qt
// view puts its plots there; tests put recording ones). The control creates
// no thread: the tune panel calls it on its user-interface thread, nothing
// is locked. Traces under the module "vavode_TuneSpecCtl".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Corriban.h"
#include "comObject.h"
#include "comPtr.h"
#include "tuneSpecForm.h"

class ZIDATuneSpecCtl : public ComObjectRoot,
                        public _ZIDATuneSpecCtl,
                        public IZIDATuneSpecCtlWindow {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_ZIDATuneSpecCtl>, ComInterface<IDispatch, _ZIDATuneSpecCtl>,
                      ComInterface<IZIDATuneSpecCtlWindow>>;
    static ComModule& comModule();

    ZIDATuneSpecCtl();
    // Termination: disables and disconnects every bound small plot and
    // disconnects the full plot, ignoring every failure; then the window goes.
    ~ZIDATuneSpecCtl() override;

    HRESULT TriggerResize() override;
    HRESULT CreateReport() override;
    HRESULT PrintGraph() override;
    HRESULT ClearAll() override;
    HRESULT Init(IUnknown* sbs) override;
    HRESULT PrepareSpecCtlForAutotune() override;
    HRESULT ResetSpecDisplay() override;
    HRESULT SetSpecDisplay(int32_t mode, bool attachSBS, int16_t numMasses,
                           const std::vector<float>& arrMass,
                           const std::vector<float>& arrWindow) override;
    HRESULT FreezeCurrent() override;
    HRESULT FreezeAllVisiblePlots() override;
    HRESULT UnfreezeAllVisiblePlots() override;
    HRESULT UnFreezeAll() override;
    HRESULT FreezeAll() override;
    HRESULT UnFreezeNext() override;
    HRESULT DisableAllPlots() override;
    HRESULT EnableAllPlots() override;
    HRESULT InitProfileSpectrumDisplay(int16_t spectrumIndex, int32_t lDeviceId, int16_t sStreamId,
                                       int32_t eStreamDataPolarity, float massOfInterest,
                                       Variant* result) override;
    HRESULT DisplayProfileSpectrum(int16_t spectrumIndex, const std::vector<float>& mzArray,
                                   const std::vector<int32_t>& abundArray, double step) override;
    HRESULT PrepSpecPlotsForTuneReportScreenCaptures() override;
    HRESULT RestoreSpecPlotsAfterGettingTuneReportScreenCaptures() override;
    HRESULT GenerateGraphics(const std::string& dir, const std::string& prefix) override;
    HRESULT ZoomInOnAMass(double mass, double mass_window) override;
    HRESULT SetMassRangeTop(double top) override;

    HRESULT GetWindow(void** widget) override;

    // The form the view follows; its plots' objects are set before Init.
    TuneSpecForm& form() { return form_; }
    // The view that shows the form: kept until after termination; widget is
    // what GetWindow answers.
    void attachWindow(std::shared_ptr<void> owner, void* widget);

    // The folder of the control's own file, where CreateReport writes: the
    // folder of the library that holds the control, or QTOF_CORRIBAN_FOLDER
    // when set (read when the control is created); tests set their own.
    const std::string& appPath() const { return appPath_; }
    void setAppPath(std::string folder) { appPath_ = std::move(folder); }

    // The profile stream of a small plot, as InitProfileSpectrumDisplay keeps it.
    struct ProfileStreamInfo {
        int32_t DeviceId = 0;
        int16_t StreamId = 0;
        int32_t StreamDataPolarity = 0;
        float MassOfInterest = 0.0f;
    };

    // Member state, for tests.
    int32_t currentGraphForDisplay() const { return gCurGraphForDisplay; }
    int32_t lastUnfrozenGraph() const { return m_LastUnfrozenGraph; }
    int32_t activeMasses() const { return m_ActiveMasses; }
    bool singlePlotAttached() const { return m_SinglePlotAttached; }
    double massRangeTop() const { return m_MassRangeTop; }
    const ProfileStreamInfo& profileStream(int n) const {
        return m_ProfileStreams.at(static_cast<size_t>(n));
    }

  private:
    void SetSBSAttributes(int32_t mode, bool attachSBS, int16_t numMasses,
                          const std::vector<float>& arrMass, const std::vector<float>& arrWindow);
    void applyLayout(int32_t mode, int16_t numMasses);
    // The plot object of specPlot(n) / specPlotFull, taken from the control.
    SpectrumPlot& control(int32_t n);
    SpectrumPlot& fullControl();
    // Entry n of m_Plots; object-not-set when unbound.
    SpectrumPlot& entry(int32_t n);
    void attach(int32_t n, bool attachSBS);
    void optionSet(int32_t n, bool infoOption4);
    void showWindow(int32_t plot, int32_t k, const std::vector<float>& arrMass,
                    const std::vector<float>& arrWindow, bool traceIndex);

    TuneSpecForm form_;
    std::shared_ptr<void> window_;
    void* widget_ = nullptr;

    ComPtr<IUnknown> m_SignalBufferService;
    std::array<SpectrumPlot*, kSmallPlots> m_Plots{};
    SpectrumPlot* m_FullPlot = nullptr;
    int32_t gCurGraphForDisplay = 0;
    int32_t m_LastUnfrozenGraph = 0;
    int32_t m_ActiveMasses = 0;
    bool m_SinglePlotAttached = false;
    // The mass range's top (0: not known), and which plots show the whole
    // range and so follow it: the full plot unless zoomed onto a mass, the
    // single plot while one mass is laid out.
    double m_MassRangeTop = 0.0;
    bool m_FullShowsWholeRange = false;
    bool m_SingleShowsWholeRange = false;
    std::array<ProfileStreamInfo, kSmallPlots> m_ProfileStreams{};
    std::string appPath_;
};

const ClassInfo& tuneSpecCtlClassInfo();
