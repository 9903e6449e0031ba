// TunePreferences.xml as the tuning side reads and writes it through the
// tune library's preference class: any bytes as the file, then every key the
// programs read, and one write of the abort flag (a reload, a change and a
// save under the file's lock). Every call returns a result, a damaged file an
// error, never a crash; a write that succeeded is read back as written.
#include <cstdint>
#include <string>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "tuneFolderFuzz.h"
#include "tuneKeys.h"
#include "tuneTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tuneFolderFuzz::folder();
    static ComPtr<_clsTunePrefsXML> prefs = [] {
        ComPtr<_clsTunePrefsXML> made;
        if (FAILED(createInstance(CLSID_clsTunePrefsXML, made)))
            std::abort();
        return made;
    }();
    const SimulatedTuneTime time;
    tuneFolderFuzz::writeFile(kTunePreferencesFile, data, size);
    bool reload = true;
    for (const TunePreferenceKey& key : tunePreferenceKeys()) {
        Bstr value;
        (void)prefs->GetTunePreference(std::string(key.name), reload, &value);
        reload = false;
    }
    const std::string abortFlag(TunePreferenceKeys::AbortFlag);
    const std::string written = size % 2 ? "1" : "0";
    if (SUCCEEDED(prefs->WriteTunePreference(abortFlag, written))) {
        Bstr value;
        if (FAILED(prefs->GetTunePreference(abortFlag, true, &value)) || value.str() != written)
            __builtin_trap();
    }
    return 0;
}
