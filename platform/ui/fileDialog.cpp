// Filter parsing and the scripted dialog (fileDialog.h).
#include "fileDialog.h"

#include <sstream>

namespace {
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}
} // namespace

std::vector<FileFilter> parseFileFilter(const std::string& filter) {
    std::vector<FileFilter> filters;
    const std::vector<std::string> parts = split(filter, '|');
    for (size_t i = 0; i < parts.size(); i += 2) {
        FileFilter entry;
        entry.description = parts[i];
        if (i + 1 < parts.size()) {
            for (auto& pattern : split(parts[i + 1], ';')) {
                if (!pattern.empty())
                    entry.patterns.push_back(pattern);
            }
        }
        if (entry.patterns.empty())
            entry.patterns.emplace_back("*");
        if (entry.description.empty() && i + 1 >= parts.size())
            continue; // a trailing "|"
        filters.push_back(std::move(entry));
    }
    return filters;
}

std::optional<std::string> ScriptedFileDialog::show(const FileDialogRequest& request) {
    requests_.push_back(request);
    if (answers_.empty())
        return std::nullopt;
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}
