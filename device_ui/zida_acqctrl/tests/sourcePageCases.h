// The source page's cases that its tests over the recording double
// (sourcePageTest) and over the real driver (sourceOnRealDriverTest) share:
// the values each ion source writes besides the common ones, a page of
// valid values, and the drying-gas cross-checks with and without the ion
// funnel.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Written for every source, in this order, before the source's own values.
inline const std::vector<std::string> kCommonSourceWrites = {"GasTemp",  "DryingGas", "Skim1",
                                                             "Fragment", "OctPeak",   "CollEnergy"};

struct SourceWriteCase {
    int32_t source; // -1: none selected
    const char* mode; // the Multimode sub-mode combo's text
    bool positive;
    std::vector<std::string> own; // in their order
};

inline const std::vector<SourceWriteCase> kSourceWriteCases = {
    {-1, "ESI", true, {"VCapES", "NebPres"}},
    {0, "ESI", true, {"VCapES", "NebPres"}},
    {5, "ESI", true, {"VCapES", "NebPres"}},
    {1, "ESI", true, {"VCapChip"}},
    {2, "ESI", true, {"VCapMicroES"}},
    {3, "ESI", true, {"VCapMALDI"}},
    {6, "ESI", true, {"VCapMicroES"}},
    {7, "ESI", true, {"VCapAPCI", "VaporAPCI", "NebPres", "CoronaPositive"}},
    {7, "ESI", false, {"VCapAPCI", "VaporAPCI", "NebPres", "CoronaNegative"}},
    {8, "ESI", true, {"VCapAPPI", "VaporAPCI", "NebPres", "APPIUV"}},
    {9, "ESI", true, {"VCapXESI", "SheathGasTemp", "SheathGasFlow", "NozzleVoltage", "NebPres"}},
    {11, "ESI", true, {"VCapXESI", "SheathGasTemp", "SheathGasFlow", "NozzleVoltage", "NebPres"}},
    {10, "ESI", true, {"VCapGCAPCI", "CoronaPositive"}},
    {10, "ESI", false, {"VCapGCAPCI", "CoronaNegative"}},
    {4, "ESI", true, {"VCapMultimode", "NebPres", "Vaporizer", "ChargingVolt", "MultimodeSource"}},
    {4, "APCI", true, {"VCapMultimode", "NebPres", "Vaporizer", "CoronaPositive", "MultimodeSource"}},
    {4, "Mixed", false, {"VCapMultimode", "NebPres", "Vaporizer", "CoronaNegative", "ChargingVolt",
                         "MultimodeSource"}},
};

// A value for every box, valid in positive polarity and at no parameter's limit.
inline const std::vector<std::pair<int, const char*>> kValidSourcePage = {
    {0, "300"}, {1, "250"}, {2, "12"}, {3, "30"},  {4, "3500"}, {5, "4"},    {6, "175"},
    {7, "65"},  {8, "750"}, {10, "1500"}, {11, "300"}, {12, "8"}, {13, "1000"}, {14, "10"}};

struct DryingGasCase {
    bool funnel;
    int32_t source;
    const char* drying;
    const char* gasTemp;
    bool valid;
};

inline const std::vector<DryingGasCase> kDryingGasCases = {
    {true, 0, "15", "288.02", true},   {true, 0, "15", "288.1", false},
    {true, 0, "12", "300", true},      {true, 0, "12", "301", false},
    {true, 0, "10", "100", false},
    {true, 10, "1", "300", true},      {true, 1, "1", "300", true},
    {false, 10, "6", "300", true},     {false, 10, "6.1", "300", false},
    {false, 1, "1.5", "400", true},    {false, 1, "1.4", "100", false},
    {false, 0, "1", "400", true},
};
