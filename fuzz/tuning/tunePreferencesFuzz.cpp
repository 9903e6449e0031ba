// TunePreferences.xml as the tuning side reads and writes it through the
// tune library's preference class: any bytes as the file, then keys the
// programs read (a dozen an input, every one over many inputs), and one write of the abort flag (a
// reload, a change and a save under the file's lock). Every call returns a result, a damaged file
// an error, never a crash; a write that succeeded is read back as written.
#include <cstdint>
#include <string>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "tuneKeys.h"
#include "tuneTime.h"
#include "tuning/tuneFolderFuzz.h"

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
    // A window of the keys, placed by the input: a missing key is an error
    // thrown through the library, dear under the sanitizers.
    const auto keys = tunePreferenceKeys();
    const size_t first = tuneFolderFuzz::spread(data, size) % keys.size();
    for (size_t i = 0; i < tuneFolderFuzz::kKeysPerInput && i < keys.size(); ++i) {
        Bstr value;
        (void)prefs->GetTunePreference(std::string(keys[(first + i) % keys.size()].name), i == 0,
                                       &value);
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
