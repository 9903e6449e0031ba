// The Monitors tab: the monitor selector, the one-second monitor timer that
// samples the chosen quantity onto the two charts as a sliding window, the
// buttons under the charts (exports to the vacuum-data folder, the slicer's
// electrometer, the quadrupole's dip sweep and polarity) and the slicer
// readings of the slicer-current test. The selector's text is the whole state
// of the monitor: each tick and each press looks at it again.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Tuvelin.h"
#include "numberText.h"
#include "prompt.h"

namespace {

const char* const kMonitors[] = {
    "TOF Vac", "Quad Frequency Dip", "Oct 1 Dip", "Lens2 RF Dip",
    "CC Dip",  "Oct 2 Dip",          "Slicer",    "HV Conditioning Log"};

constexpr const char* kVacuumFormat = "0.00E+00";
constexpr const char* kCountFormat = "######0";
constexpr int kDefaultReload = 60;
constexpr uint32_t kQuadDipRegister = 1254;

// The dip monitors' registers; 0 for any other text.
uint32_t dipRegister(const std::string& selection) {
    if (selection == "Lens2 RF Dip")
        return 1249;
    if (selection == "CC Dip")
        return 1761;
    if (selection == "Oct 1 Dip")
        return 1250;
    if (selection == "Oct 2 Dip")
        return 1762;
    return 0;
}

bool vacuumMonitor(const std::string& s) {
    return s == "TOF Vac" || s == "HV Conditioning Log";
}

// A box's text as a whole number, the nearest (a half to the even one); 0
// for a text that does not start with a number.
long boxInteger(const std::string& text) {
    const double v = leadingNumber(text);
    if (!std::isfinite(v) || std::fabs(v) > 2e9)
        return 0;
    return std::lrint(v);
}

// An export's number: a blank for the sign of a value not below 0, the
// number in general form (2.5E-07, 3, 0.001) and one blank.
std::string exportNumber(double v) {
    char text[40];
    const double a = std::fabs(v);
    if (a != 0 && (a < 1e-4 || a >= 1e15)) {
        // The shortest mantissa that gives the value back.
        for (int digits = 0; digits <= 14; ++digits) {
            std::snprintf(text, sizeof text, "%.*E", digits, a);
            if (std::strtod(text, nullptr) == a)
                break;
        }
        const std::string s = text;
        const size_t ep = s.find('E');
        const int exponent = std::atoi(s.c_str() + ep + 1);
        std::snprintf(text, sizeof text, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return (v < 0 ? "-" : " ") + s.substr(0, ep) + text + " ";
    }
    return (v < 0 ? "-" : " ") + plainNumber(a) + " ";
}

} // namespace

void Tuvelin::buildMonitorsTab() {
    ComboBox& select = form.add<ComboBox>("MonitorSelect", ComboStyle::DropDownCombo);
    for (const char* m : kMonitors)
        select.addItem(m);
    for (int i = 0; i < 2; ++i) {
        form.add<TextBox>(indexed("IntervalBox1", i)).setText(i == 0 ? "30" : "1");
        form.add<TextBox>(indexed("DataPointBox1", i)).setText(i == 0 ? "48" : "5");
        form.add<TextBox>(indexed("TickCount", i)).setText("0");
        form.get<TextBox>(indexed("TickCount", i)).setVisible(false);
        form.add<CommandButton>(indexed("SaveGraphData1", i), "Save Graph");
        form.add<Label>(indexed("IntLabel", i + 1), "Interval");
        form.add<Label>(indexed("DataPtLabel", i + 1), "Data Points");
        form.add<Label>(indexed("StepLabel", i + 1), "Data Points").setVisible(false);
    }
    setMonitorText("TOF Vac");
}

void Tuvelin::connectMonitorEvents() {
    ComboBox& select = form.get<ComboBox>("MonitorSelect");
    onClick(select.Click, [this] {
        if (!monitorTextOnly_)
            monitor_select();
    });
    for (int i = 0; i < 2; ++i)
        onClick(form.get<CommandButton>(indexed("SaveGraphData1", i)).Click,
                [this, i] { save_graph_data(i); });
    onClick(graphicsMenu.find("enable_graphics")->Click, [this] { library_.startGraphing(0); });
}

void Tuvelin::setMonitorText(const std::string& text) {
    monitorTextOnly_ = true;
    form.get<ComboBox>("MonitorSelect").setText(text);
    monitorTextOnly_ = false;
}

std::string Tuvelin::monitorText() const {
    return form.get<ComboBox>("MonitorSelect").text();
}

void Tuvelin::monitor_select() {
    Timer2->setEnabled(true);
    MSChart1[0].setRowCount(0);
    MSChart1[1].setRowCount(0);
    arrangeMonitors(monitorText());
}

void Tuvelin::arrangeMonitors(const std::string& s) {
    auto box = [this](const char* name, int i) -> TextBox& {
        return form.get<TextBox>(indexed(name, i));
    };
    auto label = [this](const char* name, int i) -> Label& {
        return form.get<Label>(indexed(name, i));
    };
    auto button = [this](int i) -> CommandButton& {
        return form.get<CommandButton>(indexed("SaveGraphData1", i));
    };
    auto show = [](Control& c, bool visible, const char* caption = nullptr) {
        c.setVisible(visible);
        if (caption)
            c.setCaption(caption);
    };
    auto showBox = [](TextBox& b, bool visible, const char* text = nullptr) {
        b.setVisible(visible);
        if (text)
            b.setText(text);
    };
    if (vacuumMonitor(s) || s == "Quad Frequency Dip" || s == "Slicer" || dipRegister(s) != 0)
        MSChart1[1].setVisible(vacuumMonitor(s));
    if (vacuumMonitor(s)) {
        for (int i = 0; i < 2; ++i) {
            showBox(box("IntervalBox1", i), true, "1");
            showBox(box("DataPointBox1", i), true, "10");
            showBox(box("TickCount", i), false);
            show(button(i), true, "Save Graph");
            show(label("IntLabel", i + 1), true, "Interval");
            show(label("DataPtLabel", i + 1), true, "Count");
            show(label("StepLabel", i + 1), false, "Step Size");
        }
    } else if (s == "Quad Frequency Dip") {
        showBox(box("IntervalBox1", 0), true, "0.895");
        show(label("IntLabel", 1), true, "St Freq");
        showBox(box("DataPointBox1", 0), true, "0.905");
        show(label("DataPtLabel", 1), true, "End Freq");
        showBox(box("TickCount", 0), true, "0.0001");
        show(label("StepLabel", 1), true, "Step Size");
        show(button(0), true, "Dip Quad Frequency");
        show(button(1), true, "Check And Set Quad Polarity");
        showBox(box("IntervalBox1", 1), false);
        showBox(box("DataPointBox1", 1), false);
        show(label("IntLabel", 2), false);
        show(label("DataPtLabel", 2), false);
        show(label("StepLabel", 2), false);
    } else if (s == "Slicer" || dipRegister(s) != 0) {
        showBox(box("IntervalBox1", 0), true, "1");
        showBox(box("DataPointBox1", 0), true, "15");
        showBox(box("TickCount", 0), false, "0");
        show(label("IntLabel", 1), true, "Interval");
        show(label("DataPtLabel", 1), true, "Count");
        show(label("StepLabel", 1), false);
        show(label("StepLabel", 2), false);
        show(button(0), s == "Slicer", "Turn on Slicer");
        showBox(box("IntervalBox1", 1), false);
        showBox(box("DataPointBox1", 1), false);
        show(button(1), false);
        show(label("IntLabel", 2), false);
        show(label("DataPtLabel", 2), false);
    }
}

void Tuvelin::drawPoint(int i, double sample, const char* format) {
    MonitorChart& chart = MSChart1[i];
    TextBox& countdown = form.get<TextBox>(indexed("TickCount", i));
    const long left = boxInteger(countdown.text());
    if (left != 0) {
        countdown.setText(std::to_string(left - 1));
        return;
    }
    const long count = boxInteger(form.get<TextBox>(indexed("DataPointBox1", i)).text());
    int16_t rows = chart.rowCount();
    if (rows < count) {
        ++rows;
        chart.setRowCount(rows);
    } else {
        // The window is at its length: it slides by one, the oldest point going.
        rows = static_cast<int16_t>(count < 1 ? 1 : count > 32767 ? 32767 : count);
        chart.setRowCount(rows);
        for (int k = 1; k < rows; ++k) {
            chart.setX(k, k);
            chart.setY(k, chart.point(k + 1).y);
        }
    }
    chart.setColumnCount(2);
    chart.setLabelFormat(format);
    chart.setRow(rows);
    chart.setX(rows, rows);
    chart.setY(rows, sample);
    if (chart.point(rows).y == chart.point(1).y)
        chart.setY(rows, 1.01 * chart.point(1).y);
    const std::string interval = form.get<TextBox>(indexed("IntervalBox1", i)).text();
    countdown.setText(!interval.empty() && leadingNumber(interval) > 0
                          ? interval
                          : std::to_string(kDefaultReload));
}

void Tuvelin::monitor_tick() {
    const std::string s = monitorText();
    if (s == "TOF Vac") {
        for (int i = 0; i < 2; ++i) {
            const long left = boxInteger(form.get<TextBox>(indexed("TickCount", i)).text());
            drawPoint(i, left == 0 ? get_tof_vacuum() : 0, kVacuumFormat);
        }
    } else if (s == "HV Conditioning Log") {
        const long left = boxInteger(form.get<TextBox>(indexed("TickCount", 0)).text());
        drawPoint(0, left == 0 ? get_tof_vacuum() : 0, kVacuumFormat);
    } else if (s == "Slicer") {
        double picoamps = 0;
        last_status = static_cast<int16_t>(library_.readElectrometer(&picoamps));
        drawPoint(0, picoamps, kCountFormat);
    } else if (const uint32_t address = dipRegister(s)) {
        uint32_t value = 0;
        last_status = static_cast<int16_t>(library_.msePeek(address, &value));
        drawPoint(0, static_cast<int32_t>(value), kCountFormat);
    }
    if (option_holdoff > 0)
        --option_holdoff;
}

double Tuvelin::do_graph_slicer(int16_t readings) {
    MonitorChart& chart = MSChart1[0];
    double sum = 0;
    for (int i = 0; i < readings; ++i) {
        wait_seconds(1);
        env_.pumpEvents();
        library_.electrometerEnable(1);
        double picoamps = 0;
        library_.readElectrometer(&picoamps);
        env_.pumpEvents();
        chart.setColumnCount(2);
        const int16_t rows = static_cast<int16_t>(chart.rowCount() + 1);
        chart.setRowCount(rows);
        chart.setRow(rows);
        chart.setX(rows, rows);
        chart.setY(rows, picoamps);
        sum += picoamps;
    }
    return readings > 0 ? sum / readings : 0;
}

void Tuvelin::save_graph_data(int index) {
    if (index < 0 || index > 1)
        return;
    const std::string s = monitorText();
    if (vacuumMonitor(s)) {
        make_folder(env_.vacuumDataFolder); // an existing folder is no error
        const std::string path = (std::filesystem::path(env_.vacuumDataFolder) /
                                  ("Data" + std::to_string(index) + ".csv"))
                                     .string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const MonitorChart& chart = MSChart1[index];
        for (int r = 1; r <= chart.rowCount(); ++r)
            out << exportNumber(chart.point(r).x) << "," << exportNumber(chart.point(r).y)
                << "\r\n";
        out.close();
        // A file that could not be written is said, not reported complete.
        if (!out)
            showPrompt("Could not save to: " + path, window_title(), PromptButtons::Ok,
                       PromptIcon::Error);
        else
            showPrompt("Save to: " + path + " is complete.", window_title());
    } else if (s == "Slicer") {
        library_.electrometerEnable(1);
    } else if (s == "Quad Frequency Dip") {
        if (form.get<Label>(indexed("current_values", 24)).caption() == "0") {
            showPrompt("Please set the quad to greater than 0 amu before dipping the quad",
                       window_title());
            return;
        }
        if (index == 1)
            quadPolarity();
        else
            quadDip();
    }
}

void Tuvelin::quadPolarity() {
    int32_t bit = 0;
    library_.getQuadPolarityBit(&bit);
    const std::string current = std::to_string(bit);
    const auto answer =
        showInput("Current quad polarity is: " + current + ", would you like to switch? ",
                  "Set Quad Polarity", current);
    if (!answer)
        return;
    const auto value = readNumber(*answer);
    if (value && (*value == 0 || *value == 1))
        library_.setQuadPolarityBit(static_cast<int32_t>(*value));
}

void Tuvelin::quadDip() {
    const double start = leadingNumber(form.get<TextBox>(indexed("IntervalBox1", 0)).text());
    const double end = leadingNumber(form.get<TextBox>(indexed("DataPointBox1", 0)).text());
    const double step = leadingNumber(form.get<TextBox>(indexed("TickCount", 0)).text());
    const double span = step != 0 ? (end - start) / step + 1 : 0;
    // A step of 0, a sweep backwards or one beyond the chart's rows is no sweep.
    if (!std::isfinite(span) || span < 1 || span > 32767) {
        setStatus("Error!");
        return;
    }
    const auto n = static_cast<int16_t>(std::nearbyint(span));
    MonitorChart& chart = MSChart1[0];
    chart.setRowCount(0);
    chart.setRowCount(n);
    chart.setColumnCount(2);
    for (int k = 1; k <= n; ++k) {
        chart.setX(k, start);
        chart.setY(k, 0);
    }
    for (int k = 1; k <= n; ++k) {
        const double f = start + (k - 1) * step;
        send_telnet_line("setDDS " + plainNumber(f));
        uint32_t value = 0;
        library_.msePeek(kQuadDipRegister, &value);
        chart.setX(k, f);
        chart.setY(k, static_cast<int32_t>(value));
    }
    int lowest = 1;
    for (int k = 2; k <= n; ++k)
        if (chart.point(k).y < chart.point(lowest).y)
            lowest = k;
    const double dip = chart.point(lowest).x;
    float current = 0;
    library_.getQuadDipFrequency(&current);
    const PromptAnswer change =
        showPrompt("Current quad dip frequency is: " + plainNumber(current) +
                       ", the minuimum shown on the graph is: " + plainNumber(dip) +
                       ", would you like to change the frequency?",
                   "Set Quad Frequency?", PromptButtons::YesNo);
    if (change == PromptAnswer::Yes) {
        const auto answer = showInput(
            "Please set the quad frequency, the default is the minimum shown on the graph:",
            "Set Quad Frequency", plainNumber(dip));
        if (answer && !answer->empty()) {
            // An answer that is no number is not passed on as a frequency.
            const auto mhz = readNumber(*answer);
            if (!mhz) {
                setStatus("Error!");
                return;
            }
            library_.setQuadDipFrequency(static_cast<float>(*mhz));
            send_telnet_line("setDDS " + *answer);
            return;
        }
    }
    send_telnet_line("setDDS " + plainNumber(current));
}
