// The high-voltage conditioning of the Instrument On/Off tab and its 10 kV
// run: phase by phase they write values into the setpoint boxes, press Send
// Values and hold the phase in 3-minute steps, each step reading the
// high-voltage board and adding the mid-mirror monitor to the lower chart.
// Holds run on the monotonic clock times the time scale (phase_countdown).
#include <array>
#include <cmath>
#include <vector>

#include "Tuvelin.h"
#include "numberText.h"
#include "prompt.h"

namespace {

constexpr double kConditioningVacuum = 1.5e-6;
constexpr float kHvStepHours = 0.05f;
constexpr int kRunStateChars = 10000;
constexpr int kMidMirrorMonitor = 2;
constexpr int kMidMirrorDac = 17;

struct RowValue {
    int row;
    double value;
};

// The rows and values of the full phases 1a, 2a, 3a and 4a, in writing order.
std::vector<RowValue> fullPhase(int phase, int16_t type) {
    const bool group = type == 9 || type == 10 || type == 16;
    const bool source14 = type == 14;
    static constexpr double capillary[] = {1320, 2640, 4000, 4000};
    static constexpr double fragmentor[] = {70.95, 141.9, 236.5, 215};
    static constexpr double skimmer[] = {19.8, 39.6, 66, 60};
    static constexpr double octRf[] = {247.5, 495, 750, 750};
    static constexpr double ionFocus[] = {-33, -66, -110, -100};
    static constexpr double pusher[] = {412.5, 825, 1375, 1250};
    static constexpr double puller[] = {264, 528, 880, 800};
    static constexpr double accel[] = {643.5, 1287, 2145, 1950};
    static constexpr double liner[] = {-2145, -4290, -7150, -6500};
    static constexpr double mid[] = {462, 924, 1540, 1400};
    static constexpr double back[] = {544.5, 1089, 1815, 1650};
    static constexpr double quadGroup[] = {4.95, 9.9, 16.5, 15};
    static constexpr double mcpGroup[] = {0, 375, 637.5, 750};
    static constexpr double mcpOther[] = {0, 325, 552.5, 650};
    const int p = phase;
    const double q = group ? quadGroup[p] : 25;
    const double slit = group ? 0 : 20;
    return {{0, capillary[p]},
            {2, 30},
            {4, fragmentor[p]},
            {5, skimmer[p]},
            {6, 35},
            {8, 34.5},
            {18, octRf[p]},
            {12, ionFocus[p]},
            {17, 12},
            {29, pusher[p]},
            {30, puller[p]},
            {31, 32},
            {32, accel[p]},
            {33, liner[p]},
            {34, mid[p]},
            {35, back[p]},
            {38, 0},
            {39, 0},
            {13, q},
            {14, q},
            {15, slit},
            {16, slit},
            {36, group ? mcpGroup[p] : mcpOther[p]},
            {1, source14 ? 12.0 : 7.0},
            {3, source14 ? 225.0 : 350.0}};
}

// Phase lengths in hours by cycle: 1a, 1b, 2a, 2b, 3a, 3a's second hold, 3b, 4a, 4c.
constexpr double kLengths[4][9] = {{0.05, 0.05, 0.1, 0.1, 0.1, 0, 0.1, 0.1, 0},
                                   {0.2, 0.2, 0.2, 0.2, 0.5, 0, 0.5, 0.25, 0},
                                   {0.5, 0.5, 0.5, 0.5, 0.8, 0.8, 2, 0.25, 0.5},
                                   {0.5, 0.5, 0.5, 0.5, 2, 2, 4, 0.25, 1}};

// The 10 kV run's ramp of rows 29 to 35: start and end.
constexpr std::array<std::array<int16_t, 2>, 7> kRamp = {{{1250, 1450},
                                                          {-800, -950},
                                                          {32, 45},
                                                          {-1950, -2700},
                                                          {-6500, -9999},
                                                          {-1400, -2475},
                                                          {1650, 2150}}};

double rampValue(int r, int i) {
    const double start = kRamp[r][0];
    const double end = kRamp[r][1];
    return start + (end - start) / 2 * i;
}

// The conditioning's own end: an abort, or a failed read of the run state.
struct ConditioningEnded {};

} // namespace

void Tuvelin::connectConditioningEvents() {
    do_condition_hv = [this](int16_t& withFlush) { return condition_hv_run(withFlush); };
    connections_.emplace_back(
        form.getOptionGroup("condition_length").Click.connect([this](int index) {
            guarded([this, index] { condition_length_clicked(index); });
        }));
    onClick(form.get<CommandButton>("condition_hv").Click, [this] { condition_hv(); });
    onClick(form.get<CommandButton>("condition10kv").Click, [this] { condition10kv(); });
}

void Tuvelin::condition_length_clicked(int index) {
    CheckBox& flush = form.get<CheckBox>(indexed("turn_on", 2));
    if (index == 0 || index == 1) {
        flush.setChecked(false);
        flush.setEnabled(false);
    } else {
        flush.setEnabled(true);
    }
}

void Tuvelin::writeBox(int row, double value) {
    form.get<TextBox>(indexed("input_value", row)).setText(plainNumber(value));
}

void Tuvelin::pressSend() {
    form.get<CommandButton>("do_send").click();
}

void Tuvelin::init_graph_hv_cond() {
    MSChart1[0].setRowCount(0);
    MSChart1[1].setRowCount(0);
}

bool Tuvelin::conditioningVacuum() {
    double vacuum = get_tof_vacuum();
    for (int i = 0; i < 2 && vacuum >= kConditioningVacuum; ++i) {
        phase_countdown(0.001f);
        vacuum = get_tof_vacuum();
    }
    return vacuum < kConditioningVacuum;
}

void Tuvelin::addHvPoint() {
    const std::string monitor =
        form.get<Label>(indexed("zanbor_readback", kMidMirrorMonitor)).caption();
    const auto volts = readNumber(monitor);
    if (!volts) {
        // A failed board read skips the point; the conditioning goes on.
        hv_conditioning_log += dateTimeText(" ") + " - High-voltage read failed\r\n";
        return;
    }
    const double dac =
        leadingNumber(form.get<Label>(indexed("zanbor_readback", kMidMirrorDac)).caption());
    MonitorChart& chart = MSChart1[1];
    const int16_t rows = static_cast<int16_t>(chart.rowCount() + 1);
    chart.setRowCount(rows);
    chart.setRow(rows);
    chart.setX(rows, MSChart1[0].rowCount());
    chart.setY(rows, dac < 0 ? -*volts : *volts);
}

void Tuvelin::do_graph_hv_cond(double hours) {
    CommandButton& read = form.get<CommandButton>("read_zanbor");
    read.click();
    addHvPoint();
    // The steps are counted in double precision: 0.05 h gives 2, 0.1 h gives 3.
    for (double t = 0; t <= hours; t += 0.05) {
        phase_countdown(kHvStepHours);
        if (condition_abort == 1)
            return;
        read.click();
        addHvPoint();
    }
}

void Tuvelin::condition_hv() {
    if (!conditioningVacuum()) {
        setStatus("Insufficient Vacuum");
        setHvStatus("Insufficient vacuum to start conditioning");
        return;
    }
    condition_abort = 0;
    wait_abort = 0;
    setStatus("Conditioning High Voltage");
    setHvStatus("Conditioning High Voltage");
    setMonitorText("HV Conditioning Log");
    form.get<TextBox>(indexed("TickCount", 0)).setText("1");
    timeStamp();
    env_.pumpEvents();
    const int16_t held = lock_panels();
    Timer1->setEnabled(true);
    form.get<Frame>("onoff_frame").setEnabled(true);
    disable_turn_on_frames(2);
    env_.pumpEvents();
    int16_t withFlush = 0;
    const int16_t result = condition_hv_run(withFlush);
    unlock_panels(held);
    enable_turn_on_frames();
    const char* text = result == 0 ? "HV Conditioning Aborted" : "HV Conditioning Complete";
    setStatus(text);
    setHvStatus(text);
    env_.pumpEvents();
}

int16_t Tuvelin::condition_hv_run(int16_t& withFlush) {
    try {
        init_graph_hv_cond();
        form.get<TextBox>(indexed("IntervalBox1", 0)).setText("1");
        form.get<TextBox>(indexed("DataPointBox1", 0)).setText("30000");
        hv_conditioning_log.clear();
        OptionGroup& length = form.getOptionGroup("condition_length");
        int cycle = 3;
        for (int i = 0; i <= 2; ++i)
            if (length.selectedIndex() == i) {
                cycle = i;
                break;
            }
        if (cycle <= 1)
            withFlush = 0;
        std::vector<char> runState(kRunStateChars, '\0');
        int32_t size = 0;
        last_status = static_cast<int16_t>(
            library_.readText("_getRunState@12", runState.data(), &size, kRunStateChars));
        if (last_status == 0)
            return 0;
        if (withFlush == 1) {
            setStatus("Flushing CDS");
            heldSwitch({{"cds", 2}, {"stream", 1}}); // valve off, stream LC
            wait_seconds(10);
            heldSwitch({{"stream", 0}, {"cds", 1}}); // stream Cal, valve Cal B
        }
        const double* hours = kLengths[cycle];
        // One phase: its text, its values, the abort check, the send and its hold.
        auto phase = [&](const std::string& text, const std::vector<RowValue>& values,
                         double length) {
            setStatus(text);
            setHvStatus(text);
            env_.pumpEvents();
            for (const RowValue& v : values)
                writeBox(v.row, v.value);
            if (condition_abort != 0)
                throw ConditioningEnded{};
            pressSend();
            do_graph_hv_cond(length);
        };
        phase("Phase 1a: Conditioning +HV at 33%", fullPhase(0, instrument_type), hours[0]);
        phase("Phase 1b: Conditioning -HV at 33%", {{33, 2145}}, hours[1]);
        phase("Phase 2a: Conditioning +HV at 66%", fullPhase(1, instrument_type), hours[2]);
        phase("Phase 2b: Conditioning -HV at 66%", {{33, 4290}}, hours[3]);
        phase("Phase 3a: Conditioning +HV at 110%", fullPhase(2, instrument_type), hours[4]);
        if (condition_abort != 0)
            throw ConditioningEnded{};
        if (withFlush == 1) {
            heldSwitch({{"cds", 2}});
            wait_seconds(5);
            heldSwitch({{"cds", 0}}); // Cal A
        }
        if (cycle <= 1)
            phase_countdown(0);
        else
            do_graph_hv_cond(hours[5]);
        phase("Phase 3b: Conditioning -HV at 110%", {{0, 3500}, {33, 7150}}, hours[6]);
        phase("Phase 4a: Conditioning +HV at 100%", fullPhase(3, instrument_type), hours[7]);
        if (cycle >= 2) {
            for (int round = 0; round < 8 && condition_abort == 0; ++round) {
                phase("Phase 4b: Conditioning +/- HV at 100%", {{0, 3500}, {33, 6500}}, 0.1);
                phase("Phase 4b: Conditioning +/- HV at 100%", {{0, 4000}, {33, -6500}}, 0.1);
            }
            phase("Phase 4c: Conditioning +HV at 100%", {{0, 4000}, {33, -6500}, {38, 750}},
                  hours[8]);
        }
        if (withFlush == 1)
            heldSwitch({{"cds", 2}});
        const int16_t result = condition_abort == 0 ? 1 : 0;
        Timer2->setEnabled(false);
        return result;
    } catch (const ConditioningEnded&) {
        return 0;
    } catch (const SarnwickMissing&) {
        throw;
    } catch (const std::exception&) {
        return 0;
    }
}

// ---------------------------------------------------------------- 10 kV

void Tuvelin::condition10kv() {
    condition_abort = 0;
    wait_abort = 0;
    setMonitorText("HV Conditioning Log");
    form.get<TextBox>(indexed("TickCount", 0)).setText("1");
    if (showPrompt("Has the normal HV conditioning been completed? Hit cancel if it has not.",
                   "10 kV Dialog", PromptButtons::OkCancel) != PromptAnswer::Ok) {
        setStatus("10 kV Conditioning Canceled");
        setHvStatus("10 kV Conditioning Canceled");
        env_.pumpEvents();
        return;
    }
    if (!conditioningVacuum()) {
        setStatus("Vacuum Insufficient for 10 kV");
        setHvStatus("Vacuum Insufficient for 10 kV");
        env_.pumpEvents();
        return;
    }
    setStatus("Conditioning 10kV Voltage");
    setHvStatus("Conditioning 10 kV Voltage");
    timeStamp();
    env_.pumpEvents();
    const int16_t held = lock_panels();
    Timer1->setEnabled(true);
    form.get<Frame>("onoff_frame").setEnabled(true);
    disable_turn_on_frames(2);
    env_.pumpEvents();
    library_.disableZanborCurrentFaults(1);
    tenKvRunning_ = true;
    int16_t result = 0;
    try {
        result = do_condition_10kv();
    } catch (...) {
        // The faults are unmasked however the run ends.
        tenKvRunning_ = false;
        library_.disableZanborCurrentFaults(0);
        throw;
    }
    if (tenKvRunning_) {
        tenKvRunning_ = false;
        library_.disableZanborCurrentFaults(0);
    }
    unlock_panels(held);
    enable_turn_on_frames();
    setStatus(result == 0 ? "10 KV Conditioning Aborted" : "HV Conditioning Complete");
    setHvStatus(result == 0 ? "10 KV Conditioning Aborted" : "HV Conditioning Complete");
    env_.pumpEvents();
}

int16_t Tuvelin::do_condition_10kv() {
    const bool group = instrument_type == 9 || instrument_type == 10 || instrument_type == 16;
    const bool source14 = instrument_type == 14;
    auto stopPath = [this, source14]() -> int16_t {
        for (int row : {0,  1,  2,  4,  5,  6,  8,  18, 12, 13, 14, 15,
                        16, 17, 29, 30, 31, 32, 33, 34, 35, 36, 38, 39})
            writeBox(row, 0);
        pressSend();
        writeBox(3, source14 ? 225 : 300); // left in its box, unsent
        return 0;
    };
    try {
        Timer2->setEnabled(true);
        init_graph_hv_cond();
        form.get<TextBox>(indexed("TickCount", 0)).setText("1");
        form.get<TextBox>(indexed("DataPointBox1", 0)).setText("30000");
        form.get<TextBox>(indexed("IntervalBox1", 0)).setText("1");
        hv_conditioning_log.clear();
        std::vector<char> runState(kRunStateChars, '\0');
        int32_t size = 0;
        last_status = static_cast<int16_t>(
            library_.readText("_getRunState@12", runState.data(), &size, kRunStateChars));
        if (last_status == 0)
            return stopPath();
        // One phase: rows 29 to 35 as given, the rest by the phase's kind.
        auto phase = [&](const std::string& hvText, const std::string& statusText,
                         const std::array<double, 7>& pulser, bool phaseC, bool switching,
                         double hours) {
            setHvStatus(hvText);
            setStatus(statusText);
            env_.pumpEvents();
            for (const RowValue& v : std::vector<RowValue>{{0, 4000},
                                                           {2, 30},
                                                           {4, 215},
                                                           {5, 60},
                                                           {6, 35},
                                                           {8, 34.5},
                                                           {18, 750},
                                                           {12, -100}})
                writeBox(v.row, v.value);
            if (phaseC) {
                writeBox(13, 25);
                writeBox(14, 25);
                writeBox(15, 20);
                writeBox(16, 20);
            }
            writeBox(17, 12);
            for (int r = 0; r < 7; ++r)
                writeBox(29 + r, pulser[r]);
            writeBox(38, 0);
            writeBox(39, 0);
            writeBox(13, group ? 15 : 25);
            writeBox(14, group ? 15 : 25);
            writeBox(15, group ? 0 : 20);
            writeBox(16, group ? 0 : 20);
            writeBox(36, switching ? (group ? 750 : 650) : 0);
            writeBox(1, source14 ? 12 : 7);
            writeBox(3, source14 ? 225 : 350);
            if (condition_abort != 0)
                throw ConditioningEnded{};
            pressSend();
            do_graph_hv_cond(hours);
        };
        auto ramp = [](int i, bool negate) {
            std::array<double, 7> values{};
            for (int r = 0; r < 7; ++r)
                values[r] = negate && r != 2 ? -rampValue(r, i) : rampValue(r, i);
            return values;
        };
        for (int k = 1; k <= 3; ++k) {
            const std::string n = std::to_string(k);
            phase("Phase A-" + n + "a: Ramp voltage to -10kV Step #" + n + " of 3",
                  "Phase A-" + n + ": Ramp voltage to -10kV Step #" + n + " of 3",
                  ramp(k - 1, false), false, false, 0.3);
        }
        phase("Phase B-1: Switch Polarity", "Phase B-1: Switch Polarity", ramp(0, false), false,
              true, 0.1);
        for (int k = 1; k <= 3; ++k) {
            const std::string n = std::to_string(k);
            phase("Phase C-" + n + "a: Ramp voltage to +10kV Step #" + n + " of 3",
                  "Phase C-" + n + ": Ramp voltage to +10kV Step #" + n + " of 3",
                  ramp(k - 1, true), true, false, 0.3);
        }
        std::array<double, 7> last = ramp(0, true);
        last[2] = 32;
        phase("Phase 3a: Set voltage to +6.5 kV", "Phase 3a: Set voltage to +6.5 kV", last, false,
              false, 0.2);
        const int16_t result = condition_abort == 0 ? 1 : 0;
        Timer2->setEnabled(false);
        return result;
    } catch (const ConditioningEnded&) {
        return stopPath();
    } catch (const SarnwickMissing&) {
        throw;
    } catch (const std::exception&) {
        return stopPath();
    }
}
