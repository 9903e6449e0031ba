// The instrument report (the "TOF Final Settings Report": the two serial
// numbers and the boards' revisions from the run-state text, written as a
// new HTML page in the report folder and shown with the system's viewer),
// the printout of the window and the About box.
#include <filesystem>
#include <fstream>

#include "Tuvelin.h"
#include "prompt.h"

namespace {

struct BoardPair {
    const char* first;
    const char* second;
};
constexpr BoardPair kBoards[] = {
    {"Keelboard", "Acquisition Board"},   {"Sicb to Lon Converter", "Power Distribution Board"},
    {"Mother Board", "Ion Optics Board"}, {"Analyzer Board", "Zanbor Board"},
    {"Turbo Controller", "Ion Gauge"},    {"Convectron Gauge", "PCI/MSEE Adapter"},
};

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string Tuvelin::find_key_label(int16_t& position, const std::string& key,
                                    const std::string& box) {
    const std::string& text = form.get<TextBox>(box).text();
    const size_t from = position > 0 ? static_cast<size_t>(position - 1) : 0;
    const size_t at = from <= text.size() ? text.find(key, from) : std::string::npos;
    if (at == std::string::npos) {
        showPrompt("Not found.", window_title());
        return "UNKNOWN";
    }
    position = static_cast<int16_t>(std::min<size_t>(at + 1, INT16_MAX));
    // The name runs to the colon; without one, to the end of its line.
    size_t end = text.find(':', at);
    if (end == std::string::npos)
        end = text.find_first_of("\r\n", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string Tuvelin::find_key_value(int16_t& position, const std::string& key,
                                    const std::string& box) {
    const std::string& text = form.get<TextBox>(box).text();
    const size_t from = position > 0 ? static_cast<size_t>(position - 1) : 0;
    const size_t at = from <= text.size() ? text.find(key, from) : std::string::npos;
    if (at == std::string::npos) {
        showPrompt("Not found.", window_title());
        return "UNKNOWN";
    }
    position = static_cast<int16_t>(std::min<size_t>(at + 1, INT16_MAX));
    const size_t colon = text.find(':', at);
    if (colon == std::string::npos || colon + 2 > text.size())
        return {}; // a line without its revision
    size_t end = text.find('\r', colon);
    if (end == std::string::npos)
        end = text.find('\n', colon);
    const size_t start = colon + 2;
    if (end != std::string::npos && end < start)
        return {};
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void Tuvelin::instrument_report() {
    read_clicked(0);
    int16_t position = 1;
    find_key_label(position, "Subsystem revisions", "display_text");
    const std::string internal =
        showInput("Please input the MS# for the instrument:", "Enter MS Number", "MS0001234")
            .value_or("");
    const std::string external =
        showInput("Please input the US# for the instrument:", "Enter MS Number", "US12345678")
            .value_or("");
    std::string rows;
    for (const BoardPair& b : kBoards) {
        const std::string name1 = find_key_label(position, b.first, "display_text");
        const std::string rev1 = find_key_value(position, b.first, "display_text");
        const std::string name2 = find_key_label(position, b.second, "display_text");
        const std::string rev2 = find_key_value(position, b.second, "display_text");
        rows += "<TR><TD>" + escaped(name1) + "<TD>" + escaped(rev1) + "<TD>" + escaped(name2) +
                "<TD>" + escaped(rev2) + "<TD>";
    }
    const std::vector<std::string> lines = {
        "<HTML>",
        "  <HEAD>",
        "    <TITLE> TOF Final Settings Report </TITLE>",
        "  </HEAD>",
        "  <BODY>",
        "<DIV align=\"; center; \">",
        "",
        "    <h2> TOF Final Settings Report </h2>",
        "</DIV>",
        " Instrument Serial Number (Internal): <U>" + escaped(internal) + "</U>",
        "<br>",
        " Instrument Serial Number (External): <U>" + escaped(external) + "</U>",
        "<BR>",
        "<BR>",
        "<TABLE border=\"2\" frame=\"box\" rules=\"groups\"",
        "          summary=\"Subsystem revisions\">",
        "<CAPTION><H3>Subsystem revisions</H3></CAPTION>",
        "<COLGROUP align=\"center\">",
        "<COLGROUP align=\"center\">",
        "<COLGROUP align=\"center\">",
        "<COLGROUP align=\"center\">",
        "<THEAD valign=\"top\">",
        "<TR>",
        "<TH>Name",
        "<TH>Rev",
        "<TH>Name",
        "<TH>Rev",
        "<TBODY>",
        "",
        rows + "</TABLE>",
        "<BR>",
        "<BR>",
        "  </BODY>",
        "</HTML>",
    };
    // A new file each time, named by its moment.
    std::error_code error;
    std::filesystem::create_directories(env_.reportFolder, error);
    const std::string stem = (std::filesystem::absolute(env_.reportFolder, error) /
                              ("TOF_Final_Settings_Report_" + dateTimeText("_")))
                                 .string();
    std::string path = stem + ".htm";
    for (int n = 2; std::filesystem::exists(path, error) && n < 1000; ++n)
        path = stem + "_" + std::to_string(n) + ".htm";
    bool written = false;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << "\r\n";
        out.close();
        written = static_cast<bool>(out);
    }
    if (!written) {
        std::filesystem::remove(path, error);
        showPrompt("Could not write the report: " + path, window_title());
        return;
    }
    reportPath_ = path;
    if (!env_.openDocument || !env_.openDocument(path))
        setStatus("Report written: " + path);
}

void Tuvelin::print_window() {
    form.get<Label>(indexed("display_date_time", 0)).setCaption(dateTimeText(" @ "));
    const bool printed = env_.printWindow && env_.printWindow();
    if (!printed)
        showPrompt("The print job was aborted or encountered a problem.", window_title());
}

void Tuvelin::about() {
    form.get<TextBox>("display_text").setText("");
    env_.pumpEvents();
    std::string buffer(10000, '\0');
    int32_t length = 0;
    last_status =
        static_cast<int16_t>(library_.readText("_getDllVersion@12", buffer.data(), &length, 10000));
    const std::string version = buffer.substr(0, buffer.find('\0'));
    showPrompt("Grisdale rev: " + version_text + "\r" + "Sarnwick rev: " + version,
               "Grisdale Revision");
}
