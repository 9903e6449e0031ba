// The seven layouts of a tune report, by the name the tune panel gives its
// layout file ("<name>_Report.xlt"): the TOF or quadrupole pages, the lines
// of the R4807A family and the high-resolution emphasis.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TuneReportLayout {
    const char* name;
    bool quad;      // the peak-width and Lens 2 pages
    bool model4807; // the source and instrument lines
    bool hiRes;     // the resolution column emphasised
};

inline constexpr TuneReportLayout kTuneReportLayouts[] = {
    {"TOFTune", false, false, false},          {"TOFTune_4807", false, true, false},
    {"TOFTune_4807_HiRes", false, true, true}, {"QuadAutotune", true, false, false},
    {"QuadChecktune", true, false, false},     {"QuadAutotune_4807", true, true, false},
    {"QuadChecktune_4807", true, true, false},
};

// The layout a layout file's path names ("/t/TOFTune_4807_Report.xlt"), or
// nullopt for a name that is none of the seven.
inline std::optional<TuneReportLayout> tuneReportLayoutOf(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    constexpr std::string_view suffix = "_Report.xlt";
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
        name = name.substr(0, name.size() - suffix.size());
    for (const TuneReportLayout& layout : kTuneReportLayouts)
        if (name == layout.name)
            return layout;
    return std::nullopt;
}
