#include "traceMark.h"

#include <atomic>

#include "trace.h"

TraceMark::TraceMark() {
    static std::atomic<int> next{0};
    marker_ = "test trace mark " + std::to_string(next++) + ".";
    debugTrace(0, "%s\r\n", marker_.c_str());
}

std::vector<std::string> TraceMark::lines() const {
    const std::vector<std::string> all = traceRingLines();
    std::vector<std::string> after;
    bool seen = false;
    for (const std::string& line : all) {
        if (seen)
            after.push_back(line);
        else if (line.find(marker_) != std::string::npos)
            seen = true;
    }
    return after;
}

bool TraceMark::saw(const std::string& text) const {
    return count(text) > 0;
}

namespace traceMark {

int countLinesWith(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

} // namespace traceMark

int traceLinesWith(const std::string& text) {
    return traceMark::countLinesWith(traceRingLines(), text);
}

int TraceMark::count(const std::string& text) const {
    return traceMark::countLinesWith(lines(), text);
}
