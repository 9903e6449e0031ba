// The driver's constant strings, built when the module loads: the
// configuration key of the MS options and the supported model names, and the
// instrument type text ("TOF" until start-up replaces it with the framework's
// type; guarded by its own mutex, since every thread may read it).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "asciiText.h"
#include "bstr.h"

extern const Bstr g_bstrMSOptionsKey; // "MSOptions"
extern const std::array<Bstr, 6> g_supportedTofModels;
extern const std::array<Bstr, 10> g_supportedQTofModels;

Bstr instrumentTypeText();
void setInstrumentTypeText(const Bstr& type);

// Whether the model name is in the list, ignoring ASCII case.
template <size_t N>
bool modelListed(const std::array<Bstr, N>& models, std::string_view model) {
    for (const Bstr& m : models)
        if (equalsIgnoringAsciiCase(m.str(), model))
            return true;
    return false;
}

enum class ModelFamily { Unsupported, Tof, QTof };
// The family of a model name, ignoring ASCII case.
ModelFamily supportedModelFamily(std::string_view model);

// Entries of the driver's string table: the data-access locations the data
// instance notifies, by string id. driverString answers the null string for
// an id the table does not hold.
enum DriverStringId : int32_t {
    IDS_LOC_CALIBRATESOLUTION = 234,
    IDS_LOC_LCSTREAMTOMS = 235,
    IDS_LOC_RUNSTATE = 260,
    IDS_LOC_NRDYSTATE = 261,
    IDS_LOC_RAWDATASTATE = 262,
    IDS_LOC_CONTROLSTATE = 263,
    IDS_LOC_ERRORSTATE = 264,
    IDS_LOC_NRDYTEXTLONG = 265,
    IDS_LOC_NRDYTEXTSHORT = 266,
    IDS_LOC_COMPONENTMODEL = 267,
    IDS_LOC_RUNTIME = 268,
    IDS_LOC_REFMASSESIONSFOUND = 269,
    IDS_LOC_IONSOURCE = 270,
    IDS_LOC_INSTRUMENTSTATE1 = 271,
    IDS_LOC_INSTRUMENTSTATE2 = 272,
    IDS_LOC_APPIUVLAMPON = 273,
    IDS_LOC_NONSCANACTUAL = 4105,
};
Bstr driverString(int32_t id);
