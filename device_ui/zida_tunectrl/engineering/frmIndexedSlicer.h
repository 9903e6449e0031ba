// The indexed slicer dialog: the slicer's ten positions (0..3 wide, high
// sensitivity; 4..9 narrow, high resolution) with the hours the slicer has
// run at each and the instrument has been on with it there, the choice of
// mode and position (Apply writes setpoint 196 and remembers the position of
// its mode in the tune parameters file), and the reset of the run-time
// counters after a cleaning. A modal form of its own library objects, shown
// by the Diagnostics tab's "AutoIndex Slicer"; its controls are a
// widget-free form that the view's dialog draws. The errors of the mode and
// position clicks and of Apply go to the handler report the dialog is given.
// On the user-interface thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "modalForm.h"
#include "shell/tuneForm.h"
#include "tuneErrors.h"

inline constexpr int kIndexedSlicerWidthTwips = 4290;
inline constexpr int kIndexedSlicerHeightTwips = 5865;

class frmIndexedSlicer {
  public:
    // How a handler's error reaches the user: procedure name and the error.
    using ErrorReport = std::function<void(const std::string&, const VbError&)>;

    // Creates its library objects: the globals object (initialised: it finds
    // the driver), the tune library's segments (0, 0) and the tune parameters.
    explicit frmIndexedSlicer(ErrorReport report);
    frmIndexedSlicer(const frmIndexedSlicer&) = delete;
    frmIndexedSlicer& operator=(const frmIndexedSlicer&) = delete;

    static const std::vector<TuneControlSpec>& controls();
    static constexpr std::string_view kCaption = "Indexed Slicer";

    // Loads the dialog and shows it modally until OK or Cancel; without the
    // driver's setpoints it says so and shows nothing. An error while loading
    // ends the opening and reaches the caller.
    void show();
    // The dialog being shown on this thread (the innermost), or null.
    static frmIndexedSlicer* showing();

    // ---- the dialog's handlers
    // False when the dialog closed at once (no setpoint interface).
    bool Form_Load();
    void optSlicerWidth_Click(int16_t index);
    void optSlicerPosition_Click(int16_t index);
    void cmdApply_Click();
    void cmdOk_Click();
    void cmdCancel_Click();
    void cmdResetSlicer_Click();
    void ShowSlicerRunTimes();
    void EnableSlicerPositionRow(int16_t position, bool enabled);

    ModalForm modal{"frmIndexedSlicer"};
    Form& form() { return modal.form(); }
    // The positions last read from the tune parameters for each mode.
    int16_t m_MostRecentNarrowPosition = 0;
    int16_t m_MostRecentWidePosition = 0;

  private:
    double slicerPosition();
    void applyPosition();
    template <class Body>
    void reported(const char* procedure, Body&& body);

    ErrorReport report_;
    bool loading_ = false;
    ComPtr<_clsTOFGlobals> m_Globals;
    ComPtr<_TuneGlobals> m_TuneGlobals;
    ComPtr<_clsTuneParamsXML> m_TuneParams;
};
