// The Parameters tab: its controls, the setpoint table's build, editing a
// row (box, scroll bar, range check, gas limit), the bin width and the
// arrangement of the panel for each instrument type code.
#include <cmath>
#include <stdexcept>

#include "Tuvelin.h"
#include "numberText.h"
#include "panelLayout.h"
#include "panelRows.h"
#include "prompt.h"
#include "tuvelinColours.h"

namespace {

// Drying gas F and gas temperature T of type 14 keep T <= 3879.3 / F + 29.4.
constexpr float kGasLimitFactor = 3879.3f;
constexpr float kGasLimitOffset = 29.4f;

struct TypeLayout {
    const char* suffix; // null: no caption change
    bool qtof;
    bool hvExtras;
};

} // namespace

void Tuvelin::buildParametersTab() {
    for (const FrameHome& f : panelFrames()) {
        form.add<Frame>(f.name, f.caption);
        placements_[f.name] = f.place;
    }
    form.get<Frame>("funnel_frame").setVisible(false);
    form.get<Frame>("collision_cell_frame").setVisible(false);
    form.add<Frame>("ZIDAFrame2");
    form.addOptionGroup("cds", {"Cal A", "Cal B", "OFF"}).select(2);
    form.addOptionGroup("stream", {"Cal", "LC"}).select(0);
    form.addOptionGroup("BinWidth", {"1GHz", "2GHz", "4GHz"});
    form.addOptionGroup("CCvalve", {"None", "N2 (Top)", "Ar (Bot)"}).select(0);
    form.add<Label>("chamb_curr_caption", "Chamb Curr");
    form.add<Label>("cap_curr_caption", "Cap Curr");
    for (int i = 0; i <= 1; ++i)
        form.add<Label>(indexed("chamber_values", i));
    const char* vacuumCaptions[] = {"Turbo 1 Speed (%)",
                                    "Turbo 1 Power (W)",
                                    "Turbo 2 Speed (%)",
                                    "Turbo 2 Power (W)",
                                    "Rough Vac (Torr)",
                                    "High Vac 1 (Torr)",
                                    "",
                                    "High Vac 2 (Torr)"};
    for (int i = 1; i <= 8; ++i) {
        form.add<Label>(indexed("vac_caption", i), vacuumCaptions[i - 1]);
        form.add<Label>(indexed("vac_values", i));
    }
    // Reading 7 is not shown.
    form.get<Label>(indexed("vac_caption", 7)).setVisible(false);
    form.get<Label>(indexed("vac_values", 7)).setVisible(false);
    form.add<Label>("collision_energy_caption", "Collision Energy Offset");
    form.add<TextBox>("collision_energy_change", "0");
    form.add<Label>("fragmentor_heading", "Fragmentor (Stage 1)");
    form.add<Label>(indexed("Label10", 1), "Octopole (Stage 2/3)");
    form.add<Label>(indexed("Label10", 2), "Lenses (Stage 3)");
    form.add<Label>("quad_heading", "MS Quadrupole (Stage 4)");
    form.add<CheckBox>("q1_ms_mode", "MS");
    form.add<Label>("high_funnel_heading", "High Pressure Funnel");
    form.add<Label>("low_funnel_heading", "Low Pressure Funnel");
    form.add<Label>("tof_energy_caption", "TOF Energy Offset");
    form.add<TextBox>("energy_change", "0");
    form.add<Label>("pulser_heading", "Pulser");
    form.add<Label>("mirror_heading", "Mirror");
    form.add<Label>("detector_heading", "Detector");
    form.add<CommandButton>("tof_on_off", "TOF OFF").setEnabled(false);
    for (const ItemHome& item : panelItems())
        placements_[item.control] = item.place;
    for (int row = 0; row < kPanelRows; ++row) {
        form.add<Label>(indexed("Label1", row), kSetpointRows[row].name);
        form.add<Label>(indexed("current_values", row));
        form.add<TextBox>(indexed("input_value", row));
        placements_[indexed("row", row)] = {100, rowHome(row).top, kRowWidth, kRowHeight};
    }
    for (int row : {54, 62, 28, 37})
        for (const char* part : {"Label1", "current_values", "input_value"})
            form.get<Control>(indexed(part, row)).setVisible(false);
    form.add<CommandButton>("do_send", "Send Values").setEnabled(false);
    form.add<CommandButton>("get_values_from_ms", "Get Values");
    form.add<Frame>("Updated", "Updated").setBackColor(kGreen);
    form.add<ScrollBar>("HScroll1", -32768, 32767).setEnabled(false);
    for (int i = 0; i <= 2; ++i)
        form.add<Label>(indexed("range_scale", i));
}

void Tuvelin::connectPanelEvents() {
    auto guard = [this](std::function<void()> handler) {
        return [this, handler] { guarded(handler); };
    };
    for (int row = 0; row < kPanelRows; ++row) {
        TextBox& box = form.get<TextBox>(indexed("input_value", row));
        connections_.emplace_back(box.Change.connect(guard([this, row] { boxChanged(row); })));
        connections_.emplace_back(box.KeyPress.connect(
            [this, row](int16_t& key) { guarded([&] { boxKeyPress(row, key); }); }));
        connections_.emplace_back(box.MouseDown.connect([this, row](const MouseEventArgs&) {
            panel_updating = true;
            select_row(row);
            panel_updating = false;
        }));
        connections_.emplace_back(form.get<Label>(indexed("Label1", row))
                                      .MouseDown.connect([this, row](const MouseEventArgs&) {
                                          panel_updating = true;
                                          select_row(row);
                                          panel_updating = false;
                                      }));
        connections_.emplace_back(
            form.get<Label>(indexed("current_values", row))
                .MouseDown.connect([this, row](const MouseEventArgs&) { select_row(row); }));
    }
    connections_.emplace_back(
        form.get<ScrollBar>("HScroll1").Change.connect(guard([this] { scrollChanged(); })));
    connections_.emplace_back(form.getOptionGroup("BinWidth").Click.connect([this](int index) {
        guarded([&] { binWidthClicked(index); });
    }));
    connections_.emplace_back(form.get<CommandButton>("do_send").Click.connect(guard([this] {
        send_them(1);
        form.get<CommandButton>("ms_on_off").setCaption("MS OFF");
        form.get<CommandButton>("tof_on_off").setCaption("TOF OFF");
        form.get<Frame>("mson").setBackColor(kGreen);
    })));
    connections_.emplace_back(
        form.get<CommandButton>("get_values_from_ms").Click.connect(guard([this] {
            form.get<TextBox>("energy_change").setText("0");
            form.get<TextBox>("collision_energy_change").setText("0");
            energy_offsets = {0, 0};
            for (int i = 0; i <= kNumSetpoints - 6; ++i)
                form.get<TextBox>(indexed("input_value", i))
                    .setText(form.get<Label>(indexed("current_values", i)).caption());
        })));
}

// ---------------------------------------------------------------- the table

void Tuvelin::init_ranges() {
    try {
        table.build();
        parm_block.fill(0.0f);
        const bool extra = extra_v != 0;
        for (const std::string& name :
             {indexed("Label5", 4), indexed("zanbor_readback", 4), indexed("zanbor_label", 4),
              indexed("zanbor_readback", 11), indexed("zanbor_readback", 27),
              indexed("hv_readbacks", 7), indexed("hv_setpoints", 7), indexed("Label1", kExtraRow),
              indexed("current_values", kExtraRow), indexed("input_value", kExtraRow)})
            form.get<Control>(name).setVisible(extra);
        miscMenu.find("auto_send_energy_offsets")->setChecked(true);
        miscMenu.find("send_all_values")->setChecked(true);
        const bool factory = factory_mode != 0;
        for (const char* frame : {"factory_tab_frame", "MbdRead_frame"}) {
            form.get<Frame>(frame).setEnabled(factory);
            form.get<Frame>(frame).setVisible(factory);
        }
        form.get<CommandButton>("btnInstrReport").setEnabled(factory);
        form.get<CheckBox>("factory_mode_check").setChecked(factory);
        miscMenu.find("unlock_factory_tab")->setChecked(factory);
        form.get<CheckBox>(indexed("turn_on", 2)).setChecked(!factory);
        form.get<Label>("telnet_label").setVisible(true);
        set_panel_layout(zida_config);
        for (int row = 0; row < kPanelRows; ++row) {
            form.get<TextBox>(indexed("input_value", row))
                .setText(plainNumber(table.defaultValue(row)));
            form.get<Label>(indexed("Label1", row)).setCaption(table.names[row]);
            panel_updating = true;
            select_row(row);
            panel_updating = false;
        }
        current_row = 62;
    } catch (const SarnwickMissing&) {
        throw;
    } catch (const std::exception&) {
        showPrompt("Errors on init ranges", window_title(), PromptButtons::Ok);
    }
}

// ---------------------------------------------------------------- a row

float Tuvelin::boxValue(int row) const {
    const auto v = readNumber(form.get<TextBox>(indexed("input_value", row)).text());
    return v ? static_cast<float>(*v) : 0.0f;
}

void Tuvelin::select_row(int row) {
    if (row < 0 || row >= kPanelRows)
        return; // rows without a table entry
    current_row = static_cast<int16_t>(row);
    form.get<Label>(indexed("range_scale", 0)).setCaption(plainNumber(table.minimum(row)));
    form.get<Label>(indexed("range_scale", 1)).setCaption(plainNumber(table.maximum(row)));
    form.get<Label>(indexed("range_scale", 2))
        .setCaption(form.get<TextBox>(indexed("input_value", row)).text());
    row_min = table.minimum(row);
    row_max = table.maximum(row);
    if (previous_row >= 0 && previous_row < kPanelRows) {
        form.get<Label>(indexed("Label1", previous_row)).setForeColor(kBlack);
        form.get<Label>(indexed("current_values", previous_row)).setForeColor(kBlack);
    }
    form.get<Label>(indexed("Label1", row)).setForeColor(kBlue);
    form.get<Label>(indexed("current_values", row)).setForeColor(kBlue);
    previous_row = static_cast<int16_t>(row);
    if (row_max != row_min) {
        scroll_scale = static_cast<float>(65535.0 / (row_max - row_min));
        form.get<ScrollBar>("HScroll1").setEnabled(true);
        set_scroll_from_box(row);
    }
}

void Tuvelin::set_scroll_from_box(int row) {
    if (row_max == row_min)
        return;
    double scale = 65535.0 / (row_max - row_min);
    if (scale > 1)
        scale = std::trunc(scale);
    else if (scale > 0.1)
        scale = std::trunc(scale * 10) / 10;
    scroll_scale = static_cast<float>(scale);
    const double v = boxValue(row);
    const int position =
        v >= row_min && v <= row_max
            ? static_cast<int>(std::trunc(scroll_scale * (v - row_min))) - 32768
            : static_cast<int>(std::trunc(scroll_scale * (row_max - row_min) / 2)) - 32768;
    ScrollBar& scroll = form.get<ScrollBar>("HScroll1");
    // The scroll bar's own change must not write the box it was set from.
    const bool outer = panel_updating;
    panel_updating = true;
    scroll.setValue(position);
    panel_updating = outer;
    if (!panel_updating)
        form.get<Label>(indexed("range_scale", 2))
            .setCaption(table.names[row] + "=" +
                        formatNumber((position + 32768) / scroll_scale + row_min, "####0.##"));
}

void Tuvelin::scrollChanged() {
    const int row = current_row;
    if (row < 0 || row >= kPanelRows || scroll_scale == 0)
        return;
    const double raw = (form.get<ScrollBar>("HScroll1").value() + 32768) / scroll_scale + row_min;
    const double step = table.step(row);
    const double value = step > 0 ? std::nearbyint(raw / step) * step : raw;
    const std::string text = formatNumber(value, "####0.##");
    form.get<Label>(indexed("range_scale", 2)).setCaption(table.names[row] + "=" + text);
    if (!panel_updating)
        form.get<TextBox>(indexed("input_value", row)).setText(text);
}

void Tuvelin::boxChanged(int row) {
    const bool outer = panel_updating;
    panel_updating = true;
    current_row = static_cast<int16_t>(row);
    row_min = table.minimum(row);
    row_max = table.maximum(row);
    table.changed[row] = 1;
    TextBox& box = form.get<TextBox>(indexed("input_value", row));
    const float value = boxValue(row);
    box.setForeColor(value >= row_min && value <= row_max ? kBlack : kRed);
    if (row == kPointsRow) {
        table.range[kLengthRow][kMaximum] = value;
        panel_updating = outer;
        boxChanged(kLengthRow);
        panel_updating = true;
    }
    if (instrument_type == kQtofType) {
        const float f = boxValue(kDryingGasRow);
        const float t = boxValue(kGasTempRow);
        TextBox& gas = form.get<TextBox>(indexed("input_value", kDryingGasRow));
        TextBox& temp = form.get<TextBox>(indexed("input_value", kGasTempRow));
        if (row == kGasTempRow && t != 0) {
            if (t <= kGasLimitFactor / f + kGasLimitOffset)
                gas.setForeColor(kBlack);
            else
                temp.setForeColor(kRed);
        }
        if (row == kDryingGasRow && f != 0) {
            if (f <= kGasLimitFactor / (t - kGasLimitOffset))
                temp.setForeColor(kBlack);
            else
                gas.setForeColor(kRed);
        }
    }
    panel_updating = outer;
    set_scroll_from_box(row);
    form.get<Frame>("Updated").setBackColor(kRed);
}

void Tuvelin::boxKeyPress(int row, int16_t key) {
    if (key != kEnterKey)
        return;
    const auto v = readNumber(form.get<TextBox>(indexed("input_value", row)).text());
    if (!v)
        return;
    if (miscMenu.find("send_all_values")->checked())
        form.get<CommandButton>("do_send").click();
    else
        send_value(row, static_cast<float>(*v));
}

void Tuvelin::binWidthClicked(int index) {
    if (option_holdoff != 0) {
        last_bin_width = static_cast<int16_t>(index);
        return;
    }
    if (last_bin_width < 0 || last_bin_width == index) {
        // No width known yet, or the same one: only remembered.
        last_bin_width = static_cast<int16_t>(index);
        option_holdoff = 5;
        return;
    }
    const int16_t held = lock_panels();
    const double p = std::nearbyint(parm_block[kPointsRow]);
    const double s = std::nearbyint(parm_block[kStartRow]);
    const double l = std::nearbyint(parm_block[kLengthRow]);
    const double ghz[] = {1, 2, 4};
    const double k = ghz[index] / ghz[last_bin_width];
    auto scaled = [k](double v) { return k < 1 ? std::nearbyint(k * v) : k * v; };
    double p2 = scaled(p), s2 = scaled(s), l2 = scaled(l);
    if (s2 + l2 >= p2)
        l2 = p2 - s2;
    last_bin_width = static_cast<int16_t>(index);
    form.get<TextBox>(indexed("input_value", kPointsRow)).setText(plainNumber(p2));
    form.get<TextBox>(indexed("input_value", kStartRow)).setText(plainNumber(s2));
    form.get<TextBox>(indexed("input_value", kLengthRow)).setText(plainNumber(l2));
    send_value(kBinWidthIndex, static_cast<float>(index));
    send_value(kPointsRow, static_cast<float>(p2));
    send_value(kStartRow, static_cast<float>(s2));
    send_value(kLengthRow, static_cast<float>(l2));
    if (index == 0)
        send_value(kBinWidthIndex, 0);
    option_holdoff = 5;
    unlock_panels(held);
}

// ---------------------------------------------------------------- instrument type

void Tuvelin::MSInstrumentType() {
    applyLayout(instrument_type);
}

void Tuvelin::applyLayout(int code) {
    static const TypeLayout kTypes[] = {
        {" - R4701A/R4702A", false, false}, // 0
        {" - R4801A", true, true},          // 1
        {" - R4802A", true, true},          // 2
        {" - R4803A", true, true},          // 3
        {" - R4704A", false, true},         // 4
        {" - R4701A", false, false},        // 5
        {" - R4702A", false, false},        // 6
        {" - R4802B", true, true},          // 7
        {" - R4703A", false, true},         // 8
        {" - R4804A", true, true},          // 9
        {" - R4805A", true, true},          // 10
        {" - R4705A", false, true},         // 11
        {" - R4706A", false, true},         // 12
        {nullptr, false, false},            // 13: nothing at all
        {" - R4807A", true, true},          // 14
        {" - R4803B", true, true},          // 15
        {" - R4805B", true, true},          // 16
    };
    if (code < 0 || code > 16 || code == 13)
        return;
    if (code == 0) {
        if (!connected_flag) {
            caption = window_title();
            CaptionChanged();
            return;
        }
        if (layout_type == 5)
            return;
    }
    const TypeLayout& t = kTypes[code];
    auto rowCaption = [this](int row, const char* text) {
        form.get<Label>(indexed("Label1", row)).setCaption(text);
    };
    auto showRow = [this](int row, bool shown) {
        for (const char* part : {"Label1", "current_values", "input_value"})
            form.get<Control>(indexed(part, row)).setVisible(shown);
    };
    OptionGroup& bins = form.getOptionGroup("BinWidth");
    layout_type = static_cast<int16_t>(code == 0 ? 5 : code);
    if (code == 14)
        library_.instrumentMode(2);
    const bool hv = t.hvExtras;
    if (code == 11 || code == 12) {
        form.get<Label>(indexed("Label5", 6)).setVisible(false);
        form.get<Label>(indexed("zanbor_readback", 6)).setVisible(true);
        form.get<Label>(indexed("zanbor_readback", 14)).setVisible(true);
    } else {
        form.get<Label>(indexed("Label5", 6)).setVisible(hv);
        form.get<Label>(indexed("zanbor_readback", 6)).setVisible(hv);
        form.get<Label>(indexed("zanbor_readback", 14)).setVisible(hv);
    }
    if (code == 0 || code == 1 || code == 5) {
        bins.option(1).setEnabled(false);
        bins.option(2).setEnabled(false);
    }
    if (code == 6)
        form.get<Frame>(indexed("Frame3", 1)).setVisible(true);
    if (code == 9 || code == 10 || code == 16 || code == 14) {
        showRow(54, true);
        rowCaption(25, "Extractor DC");
        rowCaption(8, code == 14 ? "Hex2 DC" : "Hex 2 DC");
        rowCaption(13, code == 14 ? "Hex2 DV" : "Hex 2 DV (Delta V)");
        rowCaption(14, code == 14 ? "Hex3 DC" : "Hex 3 DC");
        rowCaption(50, code == 14 ? "Hex2 RF" : "Hex 2 RF");
        bins.option(0).setVisible(false);
        form.get<Frame>("collision_cell_frame").setVisible(true);
    }
    if (code == 14) {
        form.get<Frame>("beam_shaping_frame").setCaption("Optics 2 (Stage 4)");
        showRow(26, false);
        for (int row : {5, 17, 38})
            showRow(row, false);
        showRow(62, true);
        table.range[kDryingGasRow][kMinimum] = 11;
        table.range[kDryingGasRow][kMaximum] = 20;
        table.range[kDryingGasRow][kStep] = 0.5;
        table.range[kDryingGasRow][kDefault] = 14;
        table.range[kGasTempRow][kMinimum] = 0;
        table.range[kGasTempRow][kMaximum] = 300;
        table.range[kGasTempRow][kStep] = 10;
        table.range[kGasTempRow][kDefault] = 200;
        form.get<TextBox>(indexed("input_value", kDryingGasRow)).setText("14");
        form.get<TextBox>(indexed("input_value", kGasTempRow)).setText("200");
    }
    set_panel_layout(t.qtof ? -1 : 0);
    caption = window_title() + (t.suffix ? t.suffix : "");
    CaptionChanged();
}

void Tuvelin::move_row(int row, int top) {
    Placement p = placement(indexed("row", row));
    p.top = top;
    place(indexed("row", row), p);
}

void Tuvelin::set_panel_layout(int16_t qtofFlag) {
    zida_layout = qtofFlag;
    auto moveFrame = [this](const char* name, int left, int top, int height) {
        Placement p = placement(name);
        if (left >= 0)
            p.left = left;
        if (top >= 0)
            p.top = top;
        if (height >= 0)
            p.height = height;
        place(name, p);
    };
    const int ionLeft = placement("ion_optics_frame").left;
    const int tofLeft = 7400; // the TOF frame's column
    Frame& cell = form.get<Frame>("collision_cell_frame");
    if (qtofFlag) {
        move_row(8, 6850);
        moveFrame("beam_shaping_frame", tofLeft, -1, -1);
        // Below the gas frame, which the Q-TOF shows.
        moveFrame("ion_optics_frame", -1, 1400, -1);
        switch (layout_type) {
        case 14:
            moveFrame("ion_optics_frame", -1, 2965, -1);
            form.get<Frame>("funnel_frame").setVisible(true);
            moveFrame("beam_shaping_frame", -1, 2805, -1);
            moveFrame("tof_frame", tofLeft, 5505, -1);
            moveFrame("ion_optics_frame", -1, -1, 7190);
            break;
        case 9:
        case 10:
        case 16:
            moveFrame("beam_shaping_frame", -1, 150, -1);
            moveFrame("collision_cell_frame", -1, 2800, -1);
            moveFrame("ion_optics_frame", -1, -1, 7290);
            moveFrame("tof_frame", tofLeft, 5500, -1);
            for (int row : {7, 25, 27, 49, 61})
                for (const char* part : {"Label1", "current_values", "input_value"})
                    form.get<Control>(indexed(part, row)).setVisible(true);
            for (const char* part : {"Label1", "current_values", "input_value"})
                form.get<Control>(indexed(part, 26)).setVisible(false);
            break;
        case 1:
        case 2:
        case 3:
        case 7:
        case 15:
            moveFrame("collision_cell_frame", 3700, 7400, -1);
            cell.setVisible(true);
            moveFrame("ion_optics_frame", -1, -1, 8590);
            moveFrame("beam_shaping_frame", -1, 150, -1);
            moveFrame("tof_frame", tofLeft, 2746, -1);
            break;
        default:
            moveFrame("beam_shaping_frame", -1, 150, -1);
            moveFrame("tof_frame", tofLeft, 2746, -1);
        }
        form.get<Label>(indexed("Label10", 1)).setCaption("Octopole (Stage 2/3/4)");
        form.get<Label>(indexed("Label10", 2)).setVisible(true);
    } else {
        move_row(8, 2010);
        form.get<Label>(indexed("Label10", 1)).setCaption("Octopole (Stage 2/3)");
        form.get<Label>(indexed("Label10", 2)).setVisible(false);
        // The gas frame is hidden: the ion optics move up into its place.
        moveFrame("ion_optics_frame", -1, 150, 2500);
        moveFrame("beam_shaping_frame", ionLeft, 2775, -1);
        moveFrame("tof_frame", tofLeft, 150, -1);
    }
    form.get<Frame>("ZIDAFrame1").setVisible(qtofFlag != 0);
    form.get<Label>(indexed("vac_values", 8)).setVisible(qtofFlag != 0);
    env_.pumpEvents();
}
