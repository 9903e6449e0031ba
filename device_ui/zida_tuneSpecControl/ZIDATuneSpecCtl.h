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

    HRESULT GetWindow(void** widget) override;

    // The form the view follows; its plots' objects are set before Init.
    TuneSpecForm& form() { return form_; }
    // The view that shows the form: kept until after termination; widget is
    // what GetWindow answers.
    void attachWindow(std::shared_ptr<void> owner, void* widget);

    // Member state, for tests.
    int32_t currentGraphForDisplay() const { return gCurGraphForDisplay; }
    int32_t lastUnfrozenGraph() const { return m_LastUnfrozenGraph; }
    int32_t activeMasses() const { return m_ActiveMasses; }
    bool singlePlotAttached() const { return m_SinglePlotAttached; }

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
};

const ClassInfo& tuneSpecCtlClassInfo();
