// The equilibration countdown form (frmWaitForFastPolaritySwitching.h).
#include "instrumentState/frmWaitForFastPolaritySwitching.h"

#include "colours.h"
#include "trace.h"
#include "uiServices.h"
#include "vbcompat.h"

namespace {
using CK = ControlKind;
constexpr int32_t kTicksPerMinute = 10;
constexpr int32_t kMostTicks = 1200; // 120 minutes
constexpr int16_t kFallbackTicks = 300;

std::vector<TuneControlSpec> makeCountdownControls() {
    return {
        {"Label1",
         -1,
         CK::Label,
         "",
         0,
         "Instrument is equilibrating to run in selected Instrument State",
         {120, 60, 4440, 990}},
        {"Label2", -1, CK::Label, "", 0, "Time Remaining:", {120, 1110, 1500, 285}},
        {"txtMinutesRemaining", -1, CK::TextBox, "", 0, "", {1680, 1080, 1000, 315}, true, false},
        {"Label3", -1, CK::Label, "", 0, "minutes", {2760, 1110, 1000, 285}},
        {"cmdStop",
         -1,
         CK::CommandButton,
         "",
         0,
         "Don't Wait for Equilibration to Complete",
         {120, 1455, 4440, 435}},
    };
}
} // namespace

const std::vector<TuneControlSpec>& frmWaitForFastPolaritySwitching::controls() {
    static const std::vector<TuneControlSpec> rows = makeCountdownControls();
    return rows;
}

frmWaitForFastPolaritySwitching& frmWaitForFastPolaritySwitching::instance() {
    // Never destroyed: the form lives as long as the process.
    static frmWaitForFastPolaritySwitching* const form = new frmWaitForFastPolaritySwitching();
    return *form;
}

frmWaitForFastPolaritySwitching::frmWaitForFastPolaritySwitching() : Timer1(createTimer()) {
    for (const TuneControlSpec& spec : controls()) {
        Control* control = nullptr;
        const std::string name(spec.name);
        switch (spec.kind) {
        case CK::TextBox:
            control = &form().add<TextBox>(name);
            break;
        case CK::CommandButton:
            control = &form().add<CommandButton>(name);
            break;
        default:
            control = &form().add<Label>(name);
            break;
        }
        control->setCaption(std::string(spec.caption));
        control->setEnabled(spec.enabled);
    }
    txtMinutesRemaining().setBackColor(kColorButtonFace);
    Timer1->setEnabled(false);
    Timer1->Tick.connect([this] { Timer1_Timer(); });
    form().get<CommandButton>("cmdStop").Click.connect([this] { cmdStop_Click(); });
    // The close box ends the wait as the button does.
    modal.CloseRequested.connect([this] { cmdStop_Click(); });
    Form_Initialize();
}

TextBox& frmWaitForFastPolaritySwitching::txtMinutesRemaining() {
    return form().get<TextBox>("txtMinutesRemaining");
}

void frmWaitForFastPolaritySwitching::runCountdown(const std::string& minutes) {
    txtMinutesRemaining().setText(minutes);
    Timer1->setInterval(kWaitForFpsIntervalMs);
    Timer1->setEnabled(true);
    modal.showModal();
}

void frmWaitForFastPolaritySwitching::Form_Initialize() {
    TraceObj trace;
    trace.TR_ENTRY(9, "frmWaitForFPS.Form_Initialize");
    m_TickCount = 0;
    m_bFirstTick = true;
}

void frmWaitForFastPolaritySwitching::Timer1_Timer() {
    TraceObj trace;
    trace.TR_ENTRY(9, "frmWaitForFPS.Timer1_Timer");
    if (m_bFirstTick) {
        m_bFirstTick = false;
        // Counted in 32 bits: minutes whose ticks would not fit the count
        // take the 30 minutes of a text that is no number, and a count below
        // one tick ends at the first.
        int32_t total = kFallbackTicks;
        const std::string text = txtMinutesRemaining().text();
        if (IsNumeric(text)) {
            const VbResult<int32_t> whole = CLng(text);
            total = whole && whole.value() <= kMostTicks / kTicksPerMinute
                        ? whole.value() * kTicksPerMinute
                        : kMostTicks + 1;
        }
        if (total > kMostTicks)
            total = kFallbackTicks;
        m_TotalTicks = static_cast<int16_t>(total < 1 ? 1 : total);
    }
    ++m_TickCount;
    txtMinutesRemaining().setText(
        Format(static_cast<double>(m_TotalTicks - m_TickCount) / kTicksPerMinute, "###.0"));
    if (m_TickCount >= m_TotalTicks)
        end();
}

void frmWaitForFastPolaritySwitching::cmdStop_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdStop_Click");
    end();
}

void frmWaitForFastPolaritySwitching::end() {
    m_TickCount = 0;
    m_bFirstTick = true;
    Timer1->setEnabled(false);
    modal.hide();
}
