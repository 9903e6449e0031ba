// The window's direct switches: the factory and R&D password locks, the MS
// and TOF switches, the option groups of the valve, the stream and the cell
// gas, the two energy-offset boxes, the menu switches, the quadrupole's axis
// and peak-width calibration and the folder creation of the exports. The
// passwords are settings held as salted crypt(3) hashes; an entry is
// upper-cased and compared with its hash, never kept or shown.
#include <crypt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <memory>

#include "Tuvelin.h"
#include "numberText.h"
#include "panelRows.h"
#include "prompt.h"
#include "tuvelinColours.h"

namespace {

constexpr int16_t kCdsHoldoff = 5;
constexpr int16_t kStreamHoldoff = 15;
constexpr int16_t kCellGasHoldoff = 5;

// The password entry: hidden typing; Cancel is an empty entry.
std::string askPassword() {
    return showInput("Enter Password: ", "Factory password", "", true).value_or("");
}

double numberOr0(const std::string& text) {
    return readNumber(text).value_or(0.0);
}

} // namespace

bool Tuvelin::passwordMatches(const std::string& entry, const std::string& hash) {
    if (entry.empty() || hash.size() < 4 || hash[0] != '$')
        return false;
    std::string typed = entry;
    std::transform(typed.begin(), typed.end(), typed.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto data = std::make_unique<crypt_data>();
    const char* result = crypt_r(typed.c_str(), hash.c_str(), data.get());
    std::fill(typed.begin(), typed.end(), '\0');
    return result && result[0] == '$' && hash == result;
}

int Tuvelin::make_folder(const std::string& path) {
    std::error_code error;
    if (std::filesystem::create_directory(path, error))
        return 0;
    return error ? error.value() : EEXIST;
}

void Tuvelin::connectSwitchEvents() {
    onClick(miscMenu.find("unlock_factory_tab")->Click, [this] { factory_lock(); });
    onClick(miscMenu.find("enable_rd_experiments")->Click, [this] { rnd_lock(); });
    for (const char* item : {"auto_send_energy_offsets", "auto_send_ms_selection"})
        onClick(miscMenu.find(item)->Click, [this, item] {
            MenuItem& m = *miscMenu.find(item);
            m.setChecked(!m.checked());
        });
    onClick(form.get<CommandButton>("ms_on_off").Click, [this] { ms_switch(); });
    onClick(form.get<CommandButton>("tof_on_off").Click, [this] { tof_switch(); });
    for (const char* group : {"cds", "stream", "CCvalve"})
        connections_.emplace_back(form.getOptionGroup(group).Click.connect(
            [this, group](int index) { guarded([&] { option_clicked(group, index); }); }));
    int which = 0;
    for (const char* box : {"energy_change", "collision_energy_change"}) {
        connections_.emplace_back(
            form.get<TextBox>(box).KeyPress.connect([this, which](int16_t& key) {
                if (key == kEnterKey)
                    guarded([&] { energy_offset_entered(which); });
            }));
        ++which;
    }
    onClick(form.get<CheckBox>("q1_ms_mode").Click, [this] {
        if (miscMenu.find("auto_send_ms_selection")->checked())
            form.get<CommandButton>("do_send").click();
    });
    for (int i = 0; i <= 1; ++i)
        onClick(form.get<CommandButton>(indexed("calibrate_quad", i)).Click,
                [this, i] { calibrate_quad(i); });
}

// ---------------------------------------------------------------- the locks

void Tuvelin::factory_lock() {
    MenuItem& item = *miscMenu.find("unlock_factory_tab");
    auto showFactory = [this, &item](bool open) {
        form.get<CheckBox>("factory_mode_check").setChecked(open);
        item.setChecked(open);
        for (const char* frame : {"factory_tab_frame", "MbdRead_frame"}) {
            form.get<Frame>(frame).setEnabled(open);
            form.get<Frame>(frame).setVisible(open);
        }
        form.get<Label>("telnet_label").setVisible(!open);
        form.get<CommandButton>("btnInstrReport").setEnabled(open);
    };
    if (item.checked()) {
        showFactory(false);
        setStatus("User Mode");
        save_config(); // factory mode off in the file; the table is built anew
        return;
    }
    factory_mode = 0;
    if (passwordMatches(askPassword(), env_.factoryPasswordHash)) {
        showFactory(true);
        factory_mode = 1;
        setStatus("Factory Tab Enabled");
    } else {
        showFactory(false);
        setStatus("User Mode");
    }
}

void Tuvelin::rnd_lock() {
    if (!passwordMatches(askPassword(), env_.rndPasswordHash))
        return;
    for (int kind : {4, 7, 8})
        form.get<CommandButton>(indexed("Read", kind)).setEnabled(true);
}

// ---------------------------------------------------------------- switches

void Tuvelin::ms_switch() {
    CommandButton& button = form.get<CommandButton>("ms_on_off");
    if (button.caption() == "MS OFF") {
        send_them(0);
        button.setCaption("MS ON");
        form.get<Frame>("mson").setBackColor(kRed);
    } else {
        send_them(1);
        button.setCaption("MS OFF");
        form.get<Frame>("mson").setBackColor(kGreen);
    }
}

void Tuvelin::tof_switch() {
    CommandButton& button = form.get<CommandButton>("tof_on_off");
    if (button.caption() == "TOF OFF") {
        send_them(-1);
        button.setCaption("TOF ON");
        form.get<Frame>("mson").setBackColor(kRed);
    } else {
        send_them(1);
        button.setCaption("TOF OFF");
        form.get<Frame>("mson").setBackColor(kGreen);
    }
}

void Tuvelin::option_clicked(const std::string& group, int index) {
    int16_t element = kCellGasIndex;
    int16_t holdoff = kCellGasHoldoff;
    if (group == "cds") {
        if (option_holdoff != 0)
            return; // a valve click during the hold-off is ignored
        element = kCdsIndex;
        holdoff = kCdsHoldoff;
    } else if (group == "stream") {
        element = kStreamIndex;
        holdoff = kStreamHoldoff;
    }
    const int16_t held = lock_panels();
    send_value(element, static_cast<float>(index));
    unlock_panels(held);
    option_holdoff = holdoff;
}

void Tuvelin::energy_offset_entered(int which) {
    TextBox& box = form.get<TextBox>(which == 0 ? "energy_change" : "collision_energy_change");
    const double offset = numberOr0(box.text());
    const double change = offset - energy_offsets[which];
    energy_offsets[which] = offset;
    for (int row = 4; row < kPanelRows; ++row) {
        if (table.offsetGroups[row][which] != 1)
            continue;
        TextBox& input = form.get<TextBox>(indexed("input_value", row));
        const double moved = numberOr0(input.text()) + change;
        input.setText(plainNumber(roundHalfEven(moved, std::abs(table.decimals(row)))));
    }
    if (miscMenu.find("auto_send_energy_offsets")->checked())
        form.get<CommandButton>("do_send").click();
}

// ---------------------------------------------------------------- calibration

void Tuvelin::calibrate_quad(int which) {
    auto number = [this](const std::string& box) {
        return numberOr0(form.get<TextBox>(box).text());
    };
    auto row = [&](int r) { return number(indexed("input_value", r)); };
    const double t0 = number(indexed("mz_theor", 0));
    const double t1 = number(indexed("mz_theor", 1));
    if (t1 == t0) {
        showPrompt("The two theoretical masses must differ.", window_title());
        return;
    }
    std::vector<std::pair<int, double>> results;
    if (which == 0) {
        const double r =
            (number(indexed("mz_quad", 1)) - number(indexed("mz_quad", 0))) / (t1 - t0);
        results = {{19, row(19) + 4000 * (1 - r) * 2048 / 250},
                   {20, row(20) + (r * t0 - number(indexed("mz_quad", 0))) * 2048 / 8}};
    } else {
        const double p0 = number(indexed("pw_quad", 0));
        const double s = (number(indexed("pw_quad", 1)) - p0) / (t1 - t0);
        results = {{21, row(21) + 4000 * s * 2048 / 250},
                   {22, std::nearbyint(row(22)) + (p0 - s * t0 - number("pw_target")) * 2048 / 8}};
    }
    for (auto& [r, value] : results) {
        value = std::nearbyint(value);
        if (!(value >= -32768 && value <= 32767)) {
            showPrompt("The calibration gives a value out of range; nothing was changed.",
                       window_title());
            return;
        }
    }
    for (const auto& [r, value] : results)
        form.get<TextBox>(indexed("input_value", r)).setText(plainNumber(value));
}
