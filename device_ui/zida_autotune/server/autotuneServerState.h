// The server side of one IAutotune object, on its context's thread: the
// object's library objects (made in the construction's order), its stored
// Booleans, the module-level values of its tunes, the status window, the
// dilution dialog and the dispatcher form (each made on its first use and
// unloaded by the destruction), and the members' logic. The object's front (IAutotune.cpp)
// runs each member here through the context and raises the event through
// `raise`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Kestrune.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "server/TimersUsedAsEvents.h"
#include "server/autotuneModule.h"
#include "tuning/CTuningAlgorithms.h"

class AutotuneContext;

using AutotuneWindowFactory = std::function<std::unique_ptr<AutotuneWindow>()>;
using DilutionDialogFactory = std::function<std::unique_ptr<DilutionDialog>()>;

struct AutotuneServerOptions {
    TuningAlgorithmsFactory tuning; // null: CTuningAlgorithms itself
    // null: the window's model alone (AutotuneStatusModel, no spectrum plot)
    AutotuneWindowFactory window;
    // null: the dialog's model alone (DilutionDialogModel, which returns at once)
    DilutionDialogFactory dilution;
};

class AutotuneServerState final : public TuningHost {
  public:
    using Raise = std::function<void(int32_t newStatus, const std::string& message)>;
    // The construction (Class_Initialize): raises its error after tracing it.
    AutotuneServerState(AutotuneContext& context, _IAutotune& object, Raise raise,
                        AutotuneServerOptions options);
    ~AutotuneServerState() override; // Class_Terminate

    bool m_EnableAAAMode = false;
    bool m_UserHasAborted = false;

    void StartAutotune(int32_t RequestedAutotune, bool bShowUI);
    void ToggleAbundanceReductionTechnologyIfNecessary();
    bool CalibrateTOFMassAxisInBothPolarities();
    void ReportNewAutotuneStatus(int32_t newStatus, const std::string& sErrorMessage);
    bool SetLens2Info(const QuadLens2RFParams& params, const typeLens2TuneResult& result,
                      bool bLens2RF);
    bool GetLens2Results(typeLens2TuneResult& result);
    bool GetMaxResolutionSetpointValues(double& slicer, double& accFocus);
    void AutotuneTestInterface_Initialize(int32_t RequestedAutotune, bool bShowUI);
    void AutotuneTestInterface_ShowUI();
    std::string AutotuneTestInterface_GetInstrumentState();
    std::string AutotuneTestInterface_WaitForInstrumentReadyState();
    void AutotuneTestInterface_CheckAbundance();
    // Ends a test session: the form's reference that Initialize set goes,
    // unless a tune runs or is armed (else the object would never end).
    void AutotuneTestInterface_CloseAutotune();

    // TuningHost. The dilution dialog is made anew for each use (the
    // previous one, unloaded, goes then).
    DilutionDialog* dilutionDialog() override;
    AutotuneModule& module() override { return module_; }
    int32_t requestedAutotuneMode() override;
    void reportStatus(int32_t newStatus, const std::string& message) override;

    AutotuneWindow& window();
    TimersUsedAsEvents& form();
    bool formLoaded() const { return static_cast<bool>(form_); }

  private:
    bool collapsed();

    AutotuneContext& context_;
    _IAutotune& object_; // the front, alive while the state serves it
    Raise raise_;
    AutotuneServerOptions options_;
    ComPtr<_clsTOFGlobals> globals_;
    ComPtr<IQvlMSSetpoints> setpoints_;
    ComPtr<_TuneGlobals> tuneGlobals_;
    ComPtr<_SpectrumParser> spectrumParser_;
    ComPtr<_clsLogFileFunctions> logFileFunctions_;
    ComPtr<_clsTunePrefsXML> prefs_;
    ComPtr<_clsTuneParamsXML> params_;
    AutotuneModule module_;
    std::unique_ptr<AutotuneWindow> window_;
    std::unique_ptr<DilutionDialog> dilution_;
    std::unique_ptr<TimersUsedAsEvents> form_;
};
