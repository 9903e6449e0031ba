// tunebench's commands (see tunebenchCommands.h).
#include "tunebenchCommands.h"

#include <algorithm>
#include <cstdio>

#include "clsTOFGlobals.h"
#include "tuneErrors.h"

namespace {

// The decoder's entries (the MS option names the tuning side asks about;
// one name may stand at two entries).
constexpr int32_t kDecoderEntries = 16;

std::string errorText(const VbError& e) {
    return std::to_string(e.number()) + " " + e.source() + ": " + e.description();
}

} // namespace

IdentityReport identityThroughGlobals() {
    IdentityReport report;
    const ComPtr<clsTOFGlobals> globals = makeComObject<clsTOFGlobals>();
    try {
        globals->init();
        report.model = globals->instrumentModelString();
        report.type = globals->instrumentTypeString();
        for (int32_t i = 0; i < kDecoderEntries; ++i) {
            const std::string option = globals->msOptionDecoder(i);
            if (!option.empty() &&
                std::find(report.options.begin(), report.options.end(), option) ==
                    report.options.end() &&
                globals->currentConfigurationSupportsThisMSOption(option))
                report.options.push_back(option);
        }
        report.binWidthSeconds = globals->binWidthInSeconds();
        int32_t us = 0;
        vbCheck(globals->GetMinSpectrumTimeInCurrentMassRange_usec(&us));
        report.minTimeUs = us;
        vbCheck(globals->GetMaxSpectrumTimeInCurrentMassRange_usec(&us));
        report.maxTimeUs = us;
    } catch (const VbError& e) {
        report.ok = false;
        report.error = errorText(e);
    }
    return report;
}

std::string formatIdentity(const IdentityReport& report) {
    std::string options;
    for (const std::string& option : report.options)
        options += (options.empty() ? "" : ", ") + option;
    char binWidth[32];
    std::snprintf(binWidth, sizeof binWidth, "%g", report.binWidthSeconds);
    std::string text = "model: " + report.model + "\n" + "type: " + report.type + "\n" +
                       "options: " + options + "\n" + "bin width: " + binWidth + " s\n" +
                       "time range: " + std::to_string(report.minTimeUs) + " to " +
                       std::to_string(report.maxTimeUs) + " us\n";
    if (!report.ok)
        text += "error: " + report.error + "\n";
    return text;
}
