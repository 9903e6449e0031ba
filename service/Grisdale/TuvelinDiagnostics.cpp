// The Diagnostics tab: the slicer current test (the electrometer averaged with
// the octopole RF on and off, the pulser and slicer at 0) and the baseline
// test (the detector's baseline statistics averaged over a number of calls).
#include <cmath>
#include <stdexcept>

#include "Tuvelin.h"
#include "numberText.h"
#include "prompt.h"
#include "tuvelinColours.h"

namespace {

constexpr int kSlicerRow = 17;
constexpr int kOctRfRow = 18;
constexpr int kPushRow = 29;
constexpr int kPullRow = 30;

// A "Number of Averages" box: the integer part of its number, in size, at
// least 1; beyond 16 bits is an error.
int16_t averagesOf(const std::string& text) {
    const double v = std::fabs(std::trunc(leadingNumber(text)));
    if (!(v <= 32767))
        throw std::out_of_range("number of averages beyond 32767");
    return v < 1 ? int16_t{1} : static_cast<int16_t>(v);
}

// The test could not go on (an electrometer that is not ready).
struct SlicerFailed {};

} // namespace

void Tuvelin::buildDiagnosticsTab() {
    form.add<CommandButton>("slicer_current", "Measure Slicer Current");
    form.add<Label>("slicer_avgs_caption", "Number of Averages");
    form.add<TextBox>("slicer_avgs").setText("1");
    const char* slicerCaptions[] = {"OCT ON (pAmps)", "OCT OFF (pAmps)", "Slicer Current (pAmps)"};
    const char* baselineCaptions[] = {"Average", "pk-pk noise", "avg noise"};
    for (int i = 0; i < 3; ++i) {
        form.add<Label>(indexed("slicer_caption", i), slicerCaptions[i]);
        form.add<Label>(indexed("display_slicer_current", i));
    }
    form.add<Label>("slicer_note", "The results of the Slicer current measurement are "
                                   "displayed on the Monitors tab after function completion.");
    form.add<CommandButton>("baseline_calcs", "Measure Baseline");
    form.add<Label>("baseline_avgs_caption", "Number of Averages");
    form.add<TextBox>("Text1").setText("3");
    for (int i = 0; i < 3; ++i) {
        form.add<Label>(indexed("baseline_caption", i), baselineCaptions[i]);
        form.add<Label>(indexed("display_baseline", i));
    }
    onClick(form.get<CommandButton>("slicer_current").Click, [this] { slicer_current(); });
    onClick(form.get<CommandButton>("baseline_calcs").Click, [this] { baseline_calcs(); });
}

void Tuvelin::slicer_current() {
    if (instrument_type == 14 &&
        showPrompt("Have you turned on the Calibrate B and see ions (322m/z above 1M counts) "
                   "first?",
                   "TOF/ZIRI", PromptButtons::OkCancel) != PromptAnswer::Ok) {
        setStatus("Read Error!");
        return;
    }
    const double settle = instrument_type == 14 ? 6 : 1;
    auto label = [this](int i) -> Label& {
        return form.get<Label>(indexed("display_slicer_current", i));
    };
    const int16_t held = lock_panels();
    bool changed = false;
    float saved[4] = {}; // Push, Pull, Slicer, OCT RF V
    try {
        Timer2->setEnabled(true);
        setMonitorText("Slicer Current test");
        MSChart1[0].setRowCount(0);
        const int16_t readings = averagesOf(form.get<TextBox>("slicer_avgs").text());
        for (int i = 0; i < 3; ++i)
            label(i).setCaption("0");
        setStatus("Running Slicer Current Test...");
        env_.pumpEvents();
        const int rows[4] = {kPushRow, kPullRow, kSlicerRow, kOctRfRow};
        for (int i = 0; i < 4; ++i)
            saved[i] = static_cast<float>(
                leadingNumber(form.get<TextBox>(indexed("input_value", rows[i])).text()));
        changed = true;
        send_value_direct(kPushRow, 0);
        send_value_direct(kPullRow, 0);
        send_value_direct(kSlicerRow, 0);
        for (int i = 0; i < 3; ++i) {
            wait_seconds(settle);
            env_.pumpEvents();
        }
        doreceive();
        const int32_t ready1 = library_.electrometerEnable(1);
        for (int i = 0; i < 6; ++i) {
            wait_seconds(settle);
            env_.pumpEvents();
        }
        if (ready1 != 1)
            throw SlicerFailed{};
        double reading = 0;
        library_.electrometerEnable(1);
        library_.readElectrometer(&reading);
        env_.pumpEvents();
        wait_seconds(settle);
        library_.electrometerEnable(1);
        library_.readElectrometer(&reading);
        const double octOn = do_graph_slicer(readings);
        label(0).setCaption(formatNumber(octOn, "000.0"));
        env_.pumpEvents();
        send_value_direct(kOctRfRow, 0);
        const int32_t ready2 = library_.electrometerEnable(1);
        doreceive();
        if (ready2 != 1)
            throw SlicerFailed{};
        for (int i = 0; i < 6; ++i) {
            wait_seconds(settle);
            env_.pumpEvents();
            doreceive();
            env_.pumpEvents();
        }
        library_.electrometerEnable(1);
        library_.readElectrometer(&reading);
        env_.pumpEvents();
        const double octOff = do_graph_slicer(readings);
        label(1).setCaption(formatNumber(octOff, "000.0"));
        env_.pumpEvents();
        const float current = static_cast<float>(octOn - octOff);
        changed = false;
        for (int i = 0; i < 4; ++i)
            send_value_direct(rows[i], saved[i]);
        if (library_.electrometerDisable(1) != 1)
            throw SlicerFailed{};
        label(2).setCaption(formatNumber(current, "0000"));
        label(2).setForeColor(current > 10 ? kBlack : kRed);
        setStatus("Slicer Current Test Complete");
        env_.pumpEvents();
        unlock_panels(held);
        return;
    } catch (const SarnwickMissing&) {
        throw;
    } catch (...) {
    }
    // Every failed end puts the four setpoints back as their boxes show them.
    if (changed) {
        const int rows[4] = {kPushRow, kPullRow, kSlicerRow, kOctRfRow};
        for (int i = 0; i < 4; ++i) {
            try {
                send_value_direct(rows[i], saved[i]);
            } catch (const SarnwickMissing&) {
                throw;
            } catch (const std::exception&) {
            }
        }
    }
    setStatus("Read Error!");
    unlock_panels(held);
}

void Tuvelin::baseline_calcs() {
    const int16_t held = lock_panels();
    try {
        for (int i = 0; i < 3; ++i)
            form.get<Label>(indexed("display_baseline", i)).setCaption("0");
        const int16_t calls = averagesOf(form.get<TextBox>("Text1").text());
        setHvStatus("Measuring Baseline...");
        env_.pumpEvents();
        double sums[3] = {};
        for (int i = 0; i < calls; ++i) {
            wait_seconds(1);
            double v[3] = {};
            last_status = static_cast<int16_t>(library_.dataStats(&v[0], &v[1], &v[2]));
            if (last_status == 0)
                throw std::runtime_error("baseline statistics not read");
            for (int k = 0; k < 3; ++k)
                sums[k] += v[k];
        }
        for (int k = 0; k < 3; ++k)
            form.get<Label>(indexed("display_baseline", k))
                .setCaption(formatNumber(sums[k] / calls, "0.00"));
        env_.pumpEvents();
        setHvStatus("Baseline Measurement Complete");
        env_.pumpEvents();
    } catch (const SarnwickMissing&) {
        throw;
    } catch (const std::exception&) {
        setHvStatus("Read Failed (No connection?)");
        env_.pumpEvents();
    }
    unlock_panels(held);
}
