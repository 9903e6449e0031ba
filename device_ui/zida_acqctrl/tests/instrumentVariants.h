// The instruments the editor's tests run the real driver for: the shipped
// configuration with its MS option list replaced, in a folder of its own
// that the install-folder setting points at, and the instrument type. The
// Q-TOF has every option the pages ask for ("IonFunnel" among them), the TOF
// none of them (no fast polarity switching, no ion funnel). Each variant's
// folder is made once per test program and removed at its end.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scopedSetting.h"
#include "tempFolder.h"

struct InstrumentVariant {
    const char* name; // for test names and screenshot files
    const char* type; // the instrument type setting: "ZIRI" or "TOF"
    std::vector<std::string> options;
    bool qtof() const { return type == std::string("ZIRI"); }
    bool has(const std::string& option) const {
        for (const std::string& o : options)
            if (o == option)
                return true;
        return false;
    }
};

inline void PrintTo(const InstrumentVariant& variant, std::ostream* out) {
    *out << variant.name;
}

inline const InstrumentVariant kQTofVariant{
    "qtof",
    "ZIRI",
    {"1Ghz", "2Ghz", "4Ghz", "Keelboard4", "Polarity (seg)", "Polarity (scan)",
     "VortalineTechnology", "HalvikTOF", "IonFunnel"}};
inline const InstrumentVariant kTofVariant{
    "tof", "TOF", {"1Ghz", "2Ghz", "4Ghz", "Keelboard4", "Polarity (seg)"}};

// The folder holding the variant's configuration (made at the first call).
inline std::string variantConfigurationFolder(const InstrumentVariant& variant,
                                              const std::string& shipped) {
    struct Made {
        std::string key;
        std::unique_ptr<TempFolder> folder;
    };
    static std::vector<Made> made;
    std::string key = variant.type;
    for (const std::string& option : variant.options)
        key += "|" + option;
    for (const Made& m : made)
        if (m.key == key)
            return m.folder->path().string();
    auto folder = std::make_unique<TempFolder>();
    std::filesystem::copy(shipped, folder->path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    const std::string file = folder->file("qvlmsconfiguration.xml");
    std::string xml = readWholeFile(file);
    const size_t open = xml.find("<MSOptions>");
    const size_t close = xml.find("</MSOptions>");
    if (open == std::string::npos || close == std::string::npos)
        throw std::runtime_error("the shipped configuration has no MS option list");
    std::string list = "<MSOptions>\n";
    for (const std::string& option : variant.options)
        list += "    <MSOption name=\"" + option + "\"/>\n";
    list += "  ";
    xml.replace(open, close - open, list);
    writeWholeFile(file, xml);
    made.push_back({key, std::move(folder)});
    return made.back().folder->path().string();
}

// The settings that make a driver created while they live use the variant.
struct VariantSettings {
    VariantSettings(const InstrumentVariant& variant, const std::string& shipped)
        : install("QTOF_INSTALL_FOLDER", variantConfigurationFolder(variant, shipped).c_str()),
          type("QTOF_INSTRUMENT_TYPE", variant.type) {}
    ScopedSetting install;
    ScopedSetting type;
};
