// TuneParams.xml as the tuning side reads and writes it through the tune
// library's parameter class: any bytes as the file, then values by their
// group path (a dozen an input, every one over many inputs), the autotune
// limits and manual values by group, the autotune permission of a source in
// both polarities, and one write of a value (a reload, a change and a save
// under the file's lock). A damaged file gives errors, never a crash; a
// write that succeeded is read back as written.
#include <cstdint>
#include <string>
#include <string_view>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "tuneKeys.h"
#include "tuneTime.h"
#include "tuning/tuneFolderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tuneFolderFuzz::folder();
    static ComPtr<_clsTuneParamsXML> params = [] {
        ComPtr<_clsTuneParamsXML> made;
        if (FAILED(createInstance(CLSID_clsTuneParamsXML, made)))
            std::abort();
        return made;
    }();
    const SimulatedTuneTime time;
    tuneFolderFuzz::writeFile(kTuneParamsFile, data, size);
    double value = 0.0;
    const auto keys = tuneParamKeys();
    const size_t first = tuneFolderFuzz::spread(data, size) % keys.size();
    for (size_t i = 0; i < tuneFolderFuzz::kKeysPerInput && i < keys.size(); ++i) {
        const TuneParamKey& key = keys[(first + i) % keys.size()];
        (void)params->GetTuneParamByXMLPath(std::string(key.group), std::string(key.name), i == 0,
                                            &value);
    }
    for (const char* group : {"Calibration", "Limits", "RampParams", ""}) {
        (void)params->GetAutotuneLimitValue(group, "AIC_TargetMaxAb", false, &value);
        (void)params->GetAutoParm(group, 3, false, &value);
        (void)params->GetManualTuneValue(group, "MostRecentWidePosition", false, &value);
    }
    // The permission test reloads the file: two of the sources, by the input's size.
    const auto sources = tuneModeSources();
    for (const char* polarity : {"pos", "neg"}) {
        bool supported = false;
        (void)params->IsThisSourceSupportedForAutotuning(
            polarity, std::string(sources[size % sources.size()]), &supported);
    }
    Bstr fileName;
    (void)params->GetAutotuneParameterXMLPath(&fileName);

    const std::string written = std::to_string(size % 1000);
    if (SUCCEEDED(params->WriteTuneParamValue("RampParams", "PointsToSmooth", written, Bstr()))) {
        if (FAILED(params->GetAutotuneLimitValue("RampParams", "PointsToSmooth", true, &value)) ||
            value != static_cast<double>(size % 1000))
            __builtin_trap();
    }
    return 0;
}
