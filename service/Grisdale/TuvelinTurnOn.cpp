// The Instrument On/Off tab: pump-down, vent, leak-sensor calibration, the
// calibrant delivery flush and the system turn-on, with what every long
// operation of the window shares: the operation frames of the tab, the abort
// flags, the time stamp, the held option switch and the phase countdown.
// Waits and countdowns run on the monotonic clock of the environment,
// multiplied by its time scale; the countdown label shows unscaled hours.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "Tuvelin.h"
#include "numberText.h"
#include "panelRows.h"
#include "prompt.h"

namespace {

constexpr double kVacuumReady = 1.5e-6;
constexpr double kNoVacuum = 0.001;
constexpr double kCountdownPass = 0.01;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

void Tuvelin::buildTurnOnTab() {
    auto frame = [this](int i, const char* caption) -> Frame& {
        return form.add<Frame>(indexed("Frame3", i), caption);
    };
    frame(0, "Pumpdown and Vent");
    form.add<CommandButton>("pumpdown", "Pump Down");
    form.add<CommandButton>("vent", "Vent");
    frame(1, "Leak Sensor").setVisible(false);
    form.add<CommandButton>("cal_leak", "Calibrate Leak Sensor");
    frame(2, "HV Conditioning");
    form.add<CommandButton>("condition_hv", "Condition HV");
    form.add<CommandButton>("condition10kv", "Condition HV to 10kV");
    form.add<CommandButton>("abort_condition", "Abort");
    form.addOptionGroup("condition_length",
                        {"0.6 Hour Cycle (Quick Vent)", "2 Hour Cycle (Optics Service)",
                         "8 Hour Cycle (TOF Service)", "13 Hour Cycle (Installation)"})
        .select(2);
    form.add<Label>("display_hvcondition_status", "Not Connected");
    form.add<Label>("mid_mirror_note", "The results of the mid mirror monitor are displayed on "
                                       "the Monitors tab after function completion.");
    frame(3, "System Turn-On");
    form.add<CommandButton>("do_turn_on", "Start");
    form.add<CommandButton>("abort_turn_on", "Abort");
    form.add<CheckBox>(indexed("turn_on", 0), "Pump Down").setChecked(true);
    form.add<CheckBox>(indexed("turn_on", 1), "HV Condition").setChecked(true);
    form.add<CheckBox>(indexed("turn_on", 2), "Flush CDS");
    frame(4, "CDS");
    form.add<CommandButton>("flush_cal_valves", "Flush CDS");
    form.add<CommandButton>("abort_flush_cal_valves", "Abort");
    form.add<Label>("run_start_caption", "Run Start Time");
    form.add<Label>("run_start_time");
    form.add<Label>("countdown_caption", "HV Conditioning Phase Countdown (hr)");
    form.add<Label>("countdown");
}

void Tuvelin::connectTurnOnEvents() {
    auto click = [this](const char* button, std::function<void()> handler) {
        onClick(form.get<CommandButton>(button).Click, std::move(handler));
    };
    click("pumpdown", [this] { pumpdown(); });
    click("vent", [this] { vent(); });
    click("cal_leak", [this] { cal_leak(); });
    click("do_turn_on", [this] { do_turn_on(); });
    click("flush_cal_valves", [this] { flush_cds(4); });
    // The Abort buttons act at once; the operation sees them in its waits.
    click("abort_condition", [this] {
        wait_abort = -1;
        condition_abort = 1;
        ++abortPresses_;
    });
    click("abort_flush_cal_valves", [this] {
        wait_abort = -1;
        flush_abort = 1;
        ++abortPresses_;
    });
    click("abort_turn_on", [this] {
        wait_abort = -1;
        flush_abort = 1;
        condition_abort = 1;
        ++abortPresses_;
    });
}

// ---------------------------------------------------------------- shared steps

void Tuvelin::disable_turn_on_frames(int16_t keep) {
    for (int i = 0; i <= 3; ++i)
        if (i != keep)
            form.get<Frame>(indexed("Frame3", i)).setEnabled(false);
}

void Tuvelin::enable_turn_on_frames() {
    for (int i = 0; i <= 3; ++i)
        form.get<Frame>(indexed("Frame3", i)).setEnabled(true);
}

void Tuvelin::setHvStatus(const std::string& text) {
    form.get<Label>("display_hvcondition_status").setCaption(text);
}

std::string Tuvelin::dateTimeText(const char* between) const {
    const std::time_t now = env_.wallClock();
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    char time[32];
    std::strftime(date, sizeof date, "%m-%d-%Y", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    return std::string(date) + between + time;
}

void Tuvelin::timeStamp() {
    form.get<Label>("run_start_time").setCaption(dateTimeText(" @ "));
}

void Tuvelin::heldSwitch(const std::vector<std::pair<const char*, int>>& options) {
    Timer1->setEnabled(false);
    for (const auto& [group, index] : options) {
        // A sequence's own switch always reaches the instrument: the hold-off
        // that the previous switch started would drop it.
        option_holdoff = 0;
        form.getOptionGroup(group).select(index);
    }
    wait_seconds(1);
    Timer1->setEnabled(true);
}

void Tuvelin::phase_countdown(float hours) {
    Label& label = form.get<Label>("countdown");
    label.setCaption(plainNumber(hours));
    const double start = env_.now();
    const double length = static_cast<double>(hours) * 3600.0;
    double written = 0; // elapsed hours when the label was last written
    for (;;) {
        const double elapsed = (env_.now() - start) / env_.timeScale; // unscaled seconds
        const double elapsedHours = elapsed / 3600.0;
        if (roundHalfEven(elapsedHours - written, 5) >= 0.0001) {
            label.setCaption(
                formatNumber(std::max(0.0, static_cast<double>(hours) - elapsedHours), "0.0000"));
            written = elapsedHours;
        }
        if (elapsed > length || wait_abort == -1)
            break;
        env_.pumpEvents();
        if (upper(form.get<Label>("display_ms_status").caption()) == "NOT READY") {
            const int presses = abortPresses_;
            build_error_string();
            form.get<CommandButton>("recover_fault").click();
            env_.pumpEvents();
            wait_seconds(3);
            // The recovery's own waits end at an Abort and clear its flag: an
            // Abort pressed meanwhile still ends the countdown.
            if (abortPresses_ != presses)
                break;
        }
        env_.sleep(kCountdownPass);
    }
    wait_abort = 0;
}

double Tuvelin::get_tof_vacuum() {
    const std::string high2 = form.get<Label>(indexed("vac_values", 8)).caption();
    const std::string high1 = form.get<Label>(indexed("vac_values", 6)).caption();
    if (high2.empty() || high1.empty())
        return kNoVacuum;
    auto valid = [](double v) { return v > 0 && v < kVacuumReady; };
    const double v8 = leadingNumber(high2);
    if (valid(v8))
        return v8;
    const double v6 = leadingNumber(high1);
    return valid(v6) ? v6 : kNoVacuum;
}

void Tuvelin::build_error_string() {
    hv_conditioning_log += dateTimeText(" ") + " - " +
                           form.get<Label>("display_hvcondition_status").caption() + "\r\n";
    do_read(0);
    hv_conditioning_log += form.get<TextBox>("display_text").text();
    form.get<TextBox>("display_text").setText(hv_conditioning_log);
}

// ---------------------------------------------------------------- operations

void Tuvelin::pumpdown() {
    setStatus("Pumping Down Instrument");
    timeStamp();
    env_.pumpEvents();
    const int16_t held = lock_panels();
    form.get<Frame>("onoff_frame").setEnabled(true);
    disable_turn_on_frames(0);
    last_status = static_cast<int16_t>(library_.pumpDown(1));
    if (last_status != 0) {
        wait_seconds(5);
        setStatus("Pump Down Initiated");
    } else {
        setStatus("Pump Down Error (no connection?)");
    }
    unlock_panels(held);
    enable_turn_on_frames();
}

void Tuvelin::vent() {
    // No is the default button: a window nobody answers never vents.
    if (showPrompt("Vent the instrument?", "ZIRI VENT", PromptButtons::YesNo, PromptIcon::Question,
                   1) != PromptAnswer::Yes) {
        setStatus("Vent Aborted");
        env_.pumpEvents();
        wait_seconds(1);
        return;
    }
    setStatus("Venting Instrument");
    timeStamp();
    env_.pumpEvents();
    const int16_t held = lock_panels();
    form.get<Frame>("onoff_frame").setEnabled(true);
    disable_turn_on_frames(0);
    send_value_direct(23, 0); // the quadrupole's DC off first
    wait_seconds(5);
    last_status = static_cast<int16_t>(library_.vent(1));
    const bool vented = last_status != 0;
    wait_seconds(5);
    if (held == 1)
        Timer1->setEnabled(true);
    // The panels stay locked: only pump-down, vent and the flush remain.
    setStatus(vented ? "done" : "Vent Error (no connection?)");
}

void Tuvelin::cal_leak() {
    const int16_t held = lock_panels(); // the receive timer stays stopped meanwhile
    form.get<Frame>("onoff_frame").setEnabled(true);
    disable_turn_on_frames(1);
    setStatus("Calibrating Leak Valve...");
    env_.pumpEvents();
    last_status = static_cast<int16_t>(library_.leakCal(1));
    if (last_status == 1) {
        setStatus("Calibration Complete");
        wait_seconds(1);
    } else {
        setStatus("Error!");
    }
    unlock_panels(held);
    enable_turn_on_frames();
}

void Tuvelin::flush_cds(int16_t keep) {
    flush_abort = 0;
    wait_abort = 0;
    setStatus("Flushing CDS");
    timeStamp();
    env_.pumpEvents();
    int16_t held = 0;
    try {
        held = lock_panels();
        Timer1->setEnabled(true);
        form.get<Frame>("onoff_frame").setEnabled(true);
        disable_turn_on_frames(keep);
        heldSwitch({{"cds", 2}, {"stream", 1}}); // valve off, stream LC
        wait_seconds(10);
        heldSwitch({{"stream", 0}, {"cds", 1}}); // stream Cal, valve Cal B
        phase_countdown(4);
        if (flush_abort == 0) {
            heldSwitch({{"cds", 2}});
            wait_seconds(5);
            heldSwitch({{"cds", 0}}); // Cal A
            phase_countdown(8);
        }
        heldSwitch({{"cds", 2}});
    } catch (const SarnwickMissing&) {
        throw;
    } catch (const std::exception&) {
        flush_abort = 1; // a run-time error ends the flush as an abort does
    }
    if (flush_abort == 0) {
        unlock_panels(held);
        enable_turn_on_frames();
        setStatus("CDS Flushed");
        env_.pumpEvents();
        return;
    }
    // Each step is tried even when one before it fails.
    auto attempt = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const SarnwickMissing&) {
            throw;
        } catch (const std::exception&) {
        }
    };
    attempt([&] { unlock_panels(held); });
    attempt([&] { enable_turn_on_frames(); });
    attempt([&] {
        option_holdoff = 0;
        OptionGroup& cds = form.getOptionGroup("cds");
        if (cds.selectedIndex() == 2)
            option_clicked("cds", 2); // sent once more although it shows OFF
        else
            cds.select(2);
    });
    setStatus("CDS Flush Aborted");
    env_.pumpEvents();
}

void Tuvelin::do_turn_on() {
    condition_abort = flush_abort = wait_abort = 0;
    setStatus("Pumping Down Instrument");
    timeStamp();
    env_.pumpEvents();
    const int16_t held = lock_panels();
    Timer1->setEnabled(true);
    form.get<Frame>("onoff_frame").setEnabled(true);
    disable_turn_on_frames(3);
    env_.pumpEvents();
    last_status = static_cast<int16_t>(library_.pumpDown(1));
    if (last_status == 0) {
        unlock_panels(held);
        enable_turn_on_frames();
        setStatus("Pump Down Error (no connection?)");
        return;
    }
    wait_seconds(5);
    for (;;) {
        wait_seconds(3);
        if (condition_abort != 0 || get_tof_vacuum() <= kVacuumReady)
            break;
    }
    bool complete = false;
    if (condition_abort == 0) {
        const bool condition = form.get<CheckBox>(indexed("turn_on", 1)).checked();
        const bool flush = form.get<CheckBox>(indexed("turn_on", 2)).checked();
        if (condition) {
            int16_t withFlush = flush ? 1 : 0;
            const int16_t result = do_condition_hv ? do_condition_hv(withFlush) : 0;
            complete = condition_abort == 0 && result == 1;
        } else {
            if (flush)
                flush_cds(3);
            // Without a conditioning the turn-on is complete unless one of
            // its parts was aborted.
            complete = condition_abort == 0 && flush_abort == 0;
        }
    }
    unlock_panels(held);
    enable_turn_on_frames();
    setStatus(complete ? "Instrument Turn-On Complete" : "Instrument Turn-On Aborted");
    env_.pumpEvents();
}
