// TuneParams.xml as the tuning side reads and writes it through the tune
// library's parameter class: any bytes as the file, then every value by its
// group path, the autotune limits and manual values by group, the autotune
// permission of every source in both polarities, and one write of a value (a
// reload, a change and a save under the file's lock). A damaged file gives
// errors, never a crash; a write that succeeded is read back as written.
#include <cstdint>
#include <string>
#include <string_view>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "tuneFolderFuzz.h"
#include "tuneKeys.h"
#include "tuneTime.h"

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
    bool reload = true;
    double value = 0.0;
    for (const TuneParamKey& key : tuneParamKeys()) {
        (void)params->GetTuneParamByXMLPath(std::string(key.group), std::string(key.name), reload,
                                            &value);
        reload = false;
    }
    for (const char* group : {"Calibration", "Limits", "RampParams", ""}) {
        (void)params->GetAutotuneLimitValue(group, "AIC_TargetMaxAb", false, &value);
        (void)params->GetAutoParm(group, 3, false, &value);
        (void)params->GetManualTuneValue(group, "MostRecentWidePosition", false, &value);
    }
    for (const std::string_view source : tuneModeSources())
        for (const char* polarity : {"pos", "neg"}) {
            bool supported = false;
            (void)params->IsThisSourceSupportedForAutotuning(polarity, std::string(source),
                                                             &supported);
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
