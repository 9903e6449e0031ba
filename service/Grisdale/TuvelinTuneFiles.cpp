// Tune files: the Parameters tab's 63 setpoint boxes saved to and loaded from
// a ".MST" text file, one number a line in display units. Neither sends
// anything; an open leaves the rows edited and unsent. An open reads the
// whole file before it changes a box, so a short or unreadable file changes
// nothing.
#include <fstream>
#include <sstream>
#include <vector>

#include "Tuvelin.h"
#include "numberText.h"
#include "uiServices.h"

namespace {

constexpr const char* kTuneFilter = "Tune Files (*.MST)|*.MST|All Files (*.*)|*.*";

FileDialogRequest tuneDialog(FileDialogMode mode, const std::string& folder) {
    FileDialogRequest request;
    request.mode = mode;
    request.filter = kTuneFilter;
    request.filterIndex = 1;
    request.initialFolder = folder;
    request.defaultExtension = "MST";
    request.flags = mode == FileDialogMode::Save ? kOfnOverwritePrompt | kOfnHideReadOnly
                                                 : kOfnFileMustExist | kOfnHideReadOnly;
    return request;
}

// The 63 numbers of a tune file, or nothing when it holds fewer or one that
// does not read.
std::optional<std::vector<float>> readTuneFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<float> values;
    std::string line;
    while (values.size() < static_cast<size_t>(kPanelRows) && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto v = readNumber(line);
        if (!v)
            return std::nullopt;
        values.push_back(static_cast<float>(*v));
    }
    if (values.size() != static_cast<size_t>(kPanelRows))
        return std::nullopt;
    return values;
}

} // namespace

void Tuvelin::connectFileEvents() {
    onClick(fileMenu.find("file_open")->Click, [this] { file_open(); });
    onClick(fileMenu.find("file_save")->Click, [this] { file_save(); });
    onClick(fileMenu.find("print")->Click, [this] { print_window(); });
    onClick(aboutMenu.find("about")->Click, [this] { about(); });
    onClick(form.get<CommandButton>("btnInstrReport").Click, [this] { instrument_report(); });
}

void Tuvelin::file_open() {
    form.get<TextBox>("energy_change").setText("0");
    form.get<TextBox>("collision_energy_change").setText("0");
    energy_offsets = {0, 0};
    const auto path = fileDialog().show(tuneDialog(FileDialogMode::Open, env_.tuneFolder));
    if (!path)
        return;
    const auto values = readTuneFile(*path);
    form.get<Label>(indexed("display_date_time", 0)).setCaption(dateTimeText(" @ "));
    if (!values) {
        form.get<Label>("display_file").setCaption("file error");
        return;
    }
    for (int row = 0; row < kPanelRows; ++row) {
        panel_updating = true;
        select_row(row);
        panel_updating = false;
        form.get<TextBox>(indexed("input_value", row)).setText(plainNumber((*values)[row]));
    }
    form.get<Label>("display_file").setCaption(*path);
}

void Tuvelin::file_save() {
    const auto path = fileDialog().show(tuneDialog(FileDialogMode::Save, env_.tuneFolder));
    if (!path)
        return;
    std::ostringstream text;
    for (int row = 0; row < kPanelRows; ++row)
        text << plainNumber(
                    readNumber(form.get<TextBox>(indexed("input_value", row)).text()).value_or(0.0))
             << "\r\n";
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    form.get<Label>(indexed("display_date_time", 0)).setCaption(dateTimeText(" @ "));
    form.get<Label>("display_file").setCaption(out ? *path : "file error");
}
