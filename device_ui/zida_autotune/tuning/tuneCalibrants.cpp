// The tunes' calibrant list (see tuneCalibrants.h).
#include "tuning/tuneCalibrants.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string_view>

#include "classRegistry.h"
#include "trace.h"
#include "tuneFiles.h"
#include "tuning/autotuneSupport.h"

namespace kestrune {

namespace {

constexpr const char* kDefaultMassListFile = "MassLists\\default_calibration_mass_list.xml";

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

// The value of table setpoint `index` at the transient length in force.
double rangeEntry(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                  int32_t index) {
    const VbResult<int32_t> length =
        CLng(setpointValue(setpoints, tune, SetpointIndexes::eenumLenOfTrans));
    if (!length)
        throw length.error();
    return tableEntry(setpointValue(setpoints, tune, index), length.value());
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

std::vector<double> tuneCalibrantList(const ComPtr<_clsTOFGlobals>& globals,
                                      const ComPtr<IQvlMSSetpoints>& setpoints,
                                      const ComPtr<_TuneGlobals>& tune) {
    TraceObj trace;
    trace.TR_ENTRY(9, "tuneCalibrantList");
    const VbResult<int32_t> source = CLng(setpointValue(setpoints, tune, kSprayChamberType));
    if (!source)
        throw source.error();
    Bstr sourceText, listType, polarity;
    vbCheck(required(globals).GetFullSourceTypeStringFromEnum(source.value(), &sourceText));
    vbCheck(required(tune).GetMassListTypeFromSourceTypeString(sourceText, &listType));
    vbCheck(tune->GetPolarityStr(&polarity));
    SafeArray masses = SafeArray::vector(VT_R8, 0);
    vbCheck(tune->GetDefaultMassList(listType, polarity, &masses));
    const std::vector<double> list = doublesOf(Variant(std::move(masses)));

    // The flags, from the same file the library read the masses from.
    const VbResult<std::string> folder = tuneFolder();
    if (!folder)
        throw folder.error();
    ComPtr<_CalMassList> file;
    vbCheck(createInstance(CLSID_CalMassList, file));
    Bstr text;
    vbCheck(file->OpenMassListFile(Bstr(folder.value() + kDefaultMassListFile)));
    const HRESULT read = file->GetMassList(listType, polarity, &text);
    file->CloseMassListFile();
    vbCheck(read);
    std::vector<double> used = usedCalibrants(list, text.str());
    if (used.size() != list.size())
        trace.TR_PRINT("Leaving out the " + num(static_cast<int32_t>(list.size() - used.size())) +
                       " calibrants the mass list marks unused");
    if (used.empty())
        throw VbError(AUTOTUNE_STATUS::ERROR_InvalidMasslist,
                      "The calibration mass list for " + listType.str() + " " + polarity.str() +
                          " marks every mass of the tune mass range unused",
                      "tuneCalibrantList");
    return used;
}

void refuseCalibrantsBelowTuneRange(const ComPtr<IQvlMSSetpoints>& setpoints,
                                    const ComPtr<_TuneGlobals>& tune,
                                    const std::vector<double>& masses) {
    const double low = rangeEntry(setpoints, tune, SetpointIndexes::eTuneMinRangeEx);
    for (const double m : masses) {
        if (m > low)
            continue;
        double high = 0.0;
        vbCheck(required(tune).GetMaxMassForCurrentMassRange(&high));
        throw VbError(AUTOTUNE_STATUS::ERROR_MassRangeDoesNotIncludeAllCalibrantMasses,
                      "Calibrant " + num(m) + " m/z lies outside the tune mass range (" + num(low) +
                          " to " + num(high) +
                          " m/z), so no spectrum of the tune shows it: mark it unused in the "
                          "calibration mass list or widen the mass range",
                      "refuseCalibrantsBelowTuneRange");
    }
}

} // namespace kestrune
