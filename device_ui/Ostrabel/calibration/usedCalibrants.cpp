// The default calibration mass list's used calibrants (see usedCalibrants.h).
#include "usedCalibrants.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "calibration/CalMassList.h"
#include "comObject.h"
#include "tuneFiles.h"
#include "tuneKeys.h"
#include "vbcompat.h"

namespace {

// A Used flag that turns its mass off: "0" (the file's form) or "false"
// (the tune panel's), in any case and with blanks about it.
bool flagIsOff(std::string_view flag) {
    while (!flag.empty() && std::isspace(static_cast<unsigned char>(flag.front())))
        flag.remove_prefix(1);
    while (!flag.empty() && std::isspace(static_cast<unsigned char>(flag.back())))
        flag.remove_suffix(1);
    std::string lower(flag);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "false")
        return true;
    const VbResult<double> number = CDbl(std::string_view(lower));
    return !lower.empty() && number && number.value() == 0.0;
}

} // namespace

std::vector<double> usedCalibrants(const std::vector<double>& list, const std::string& listText) {
    std::set<double> on, off;
    size_t begin = 0;
    while (begin <= listText.size()) {
        size_t end = listText.find('\n', begin);
        if (end == std::string::npos)
            end = listText.size();
        const std::string_view line(listText.data() + begin, end - begin);
        const size_t tab = line.find('\t');
        if (tab != std::string_view::npos) {
            const VbResult<double> mass = CDbl(line.substr(tab + 1));
            if (mass)
                (flagIsOff(line.substr(0, tab)) ? off : on).insert(mass.value());
        }
        begin = end + 1;
    }
    std::vector<double> used;
    for (const double m : list)
        if (!off.count(m) || on.count(m))
            used.push_back(m);
    return used;
}

std::vector<double> usedDefaultCalibrants(const std::vector<double>& list,
                                          const std::string& listType,
                                          const std::string& polarity) {
    const VbResult<std::string> folder = tuneFolder();
    if (!folder)
        throw folder.error();
    const ComPtr<CalMassList> file = makeComObject<CalMassList>();
    file->openMassListFile(folder.value() + std::string(kMassListFolder) + "\\" +
                           std::string(kDefaultMassListFile));
    const std::string text = file->getMassList(listType, polarity);
    file->closeMassListFile();
    return usedCalibrants(list, text);
}
