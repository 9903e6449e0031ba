// Calibrant mass-list files as the tune panel and the tune library read them
// through the mass-list class: any bytes as the file (with or without a
// document type, which must then be satisfied), read by the library's
// one-call read, opened, every list of the sources and polarities read, one
// list changed and the file saved and opened again. A damaged file gives an
// error, never a crash; a list that was saved is read back as written.
#include <cstdint>
#include <string>
#include <string_view>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "safeArray.h"
#include "tuneKeys.h"
#include "tuneTime.h"
#include "tuning/tuneFolderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tuneFolderFuzz::folder();
    ComPtr<_CalMassList> lists;
    if (FAILED(createInstance(CLSID_CalMassList, lists)))
        std::abort();
    const SimulatedTuneTime time;
    const std::string file = tuneFolderFuzz::writeFile("MassLists/fuzz.xml", data, size);
    const std::string saved = tuneFolderFuzz::folder() + "MassLists/saved.xml";
    const char* const polarities[] = {"Positive", "Negative"};
    {
        SafeArray masses = SafeArray::vector(VT_R8, 0);
        (void)lists->GetMassListArrayFromFile(file, "ESI", "Positive", &masses);
    }
    if (FAILED(lists->OpenMassListFile(file)))
        return 0;
    for (const std::string_view source : tuneModeSources())
        for (const char* polarity : polarities) {
            SafeArray lines = SafeArray::vector(VT_BSTR, 0);
            (void)lists->GetMassListArray(std::string(source), polarity, &lines);
            Bstr text;
            (void)lists->GetMassList(std::string(source), polarity, &text);
        }
    const std::string changed = "1\t118.086255\n0\t322.048121";
    bool dirty = false;
    if (FAILED(lists->UpdateMassList("ESI", "Positive", changed)) ||
        FAILED(lists->IsMassListDirty("ESI", "Positive", &dirty)) || !dirty)
        __builtin_trap();
    if (FAILED(lists->SaveMassListToFile(saved)))
        return 0;
    ComPtr<_CalMassList> again;
    if (FAILED(createInstance(CLSID_CalMassList, again)))
        std::abort();
    Bstr text;
    if (SUCCEEDED(again->OpenMassListFile(saved)) &&
        SUCCEEDED(again->GetMassList("ESI", "Positive", &text)) && text.str() != changed &&
        !text.str().empty())
        __builtin_trap();
    return 0;
}
