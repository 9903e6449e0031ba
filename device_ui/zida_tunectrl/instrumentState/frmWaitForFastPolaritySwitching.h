// The equilibration countdown: one form for the whole process, made at its
// first use and only hidden between uses, that holds the operator for the
// minutes the instrument needs after a change of its state. A caller puts
// the minutes (a text) into txtMinutesRemaining, sets Timer1 to 6000 ms,
// enables it and shows the form modally (runCountdown does all four); each
// tick is a tenth of a minute, the remaining time shows as "###.0", and the
// form hides when the count is reached or "Don't Wait for Equilibration to
// Complete" is pressed. Its controls are a widget-free form the view's
// dialog draws (controls of the description below, rectangles in twips).
// The user-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "modalForm.h"
#include "shell/tuneForm.h"
#include "timer.h"

inline constexpr int kWaitForFpsWidthTwips = 4680;
inline constexpr int kWaitForFpsHeightTwips = 1935;
inline constexpr int kWaitForFpsIntervalMs = 6000;

class frmWaitForFastPolaritySwitching {
  public:
    // The process's one instance (made on the calling thread at first use).
    static frmWaitForFastPolaritySwitching& instance();

    // The rows of its controls (Label1, Label2, txtMinutesRemaining, Label3, cmdStop).
    static const std::vector<TuneControlSpec>& controls();
    static constexpr std::string_view kCaption = "Equilibrating...";

    // The caller's start of a countdown of that many minutes (text); returns
    // when the form hides.
    void runCountdown(const std::string& minutes);

    // ---- the form's handlers
    void Form_Initialize();
    void Timer1_Timer();
    void cmdStop_Click();

    ModalForm modal{"frmWaitForFastPolaritySwitching"};
    Form& form() { return modal.form(); }
    TextBox& txtMinutesRemaining();
    std::unique_ptr<ITimer> Timer1;

    int16_t m_TickCount = 0;
    bool m_bFirstTick = false;
    int16_t m_TotalTicks = 0;

  private:
    frmWaitForFastPolaritySwitching();
    void end();
};
