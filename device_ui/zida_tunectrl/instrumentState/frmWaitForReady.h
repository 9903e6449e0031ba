// The wait for the instrument: a modal dialog that first checks that the
// panel stands on the tune segments and the instrument in its pre-run state,
// then polls the not-ready state (and, when configured, the run state) on
// Timer1 every 500 ms until the instrument is ready or the operator cancels.
// A ready instrument waits on while the panel that shows the dialog still
// holds driver notifications to hand on (they may bring its own writes that
// follow a change, such as the acquisition rate that follows the transients,
// which would otherwise reach the driver after the wait, inside the tune
// that waited): then Timer1 looks again every 50 ms, a hundred times at most
// in one wait (a panel that a stream of notifications keeps behind does
// not hold the tune), and not at all when the waits are skipped.
// A new dialog is made for every wait, so every wait starts with fresh
// members and a fresh connection of the globals library to the driver. Its
// controls are a widget-free form that the view's dialog draws. On the
// user-interface thread; tests tick the timer by hand.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "modalForm.h"
#include "shell/tuneForm.h"
#include "timer.h"

inline constexpr int kWaitForReadyWidthTwips = 6075;
inline constexpr int kWaitForReadyHeightTwips = 2325;
inline constexpr int kWaitForReadyPollMs = 500;
inline constexpr int kWaitForReadyQuickCloseMs = 50;
inline constexpr int kWaitForPanelLooks = 100;

class frmWaitForReady {
  public:
    // `panelBehind`: whether the panel still holds notifications to hand on
    // (none: never).
    explicit frmWaitForReady(std::function<bool()> panelBehind = {});
    frmWaitForReady(const frmWaitForReady&) = delete;
    frmWaitForReady& operator=(const frmWaitForReady&) = delete;

    // The rows of its controls (Label1, lblProgress, CancelButton).
    static const std::vector<TuneControlSpec>& controls();
    static constexpr std::string_view kCaption = "Waiting for Instrument...";

    // Loads the dialog and shows it modally; returns once it has closed.
    void show();
    // The dialog being shown on this thread (the innermost), or null: what
    // the view's dialog factory draws.
    static frmWaitForReady* showing();
    // False when the wait was cancelled, otherwise the last ready result.
    bool ReadyStatus();

    // ---- the dialog's handlers
    void Form_Load();
    void Timer1_Timer();
    void CancelButton_Click();
    void Form_Unload();
    bool CheckInitialReadyCriteria();
    bool CheckInstrumentReadyState();

    ModalForm modal{"frmWaitForReady"};
    Form& form() { return modal.form(); }
    std::unique_ptr<ITimer> Timer1;

  private:
    void unload();
    std::string preference(const std::string& name, bool reload);
    Variant dataAccess(const char* location, const char* format);

    ComPtr<_clsTOFGlobals> m_Globals;
    ComPtr<_TuneGlobals> m_TuneGlobals;
    ComPtr<_clsTunePrefsXML> m_TunePrefs;
    bool m_bCancelled = false;
    bool m_bReady = false;
    bool m_bPollFailed = false;
    bool m_bSkipAll = false;
    std::function<bool()> m_panelBehind;
    int m_panelLooks = 0;
};
