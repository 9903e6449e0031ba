// The source page's cases that its tests over the recording double
// (sourcePageTest) and over the real driver (sourceOnRealDriverTest) share:
// the values each ion source writes besides the common ones, a page of
// valid values, and the drying-gas cross-checks with and without the ion
// funnel; and the showing case both run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/AcqPages.h"
#include "sourcePage/sourcePage.h"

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

// The corona row's caption as the showing case saw it in each polarity.
struct CoronaCaptions {
    std::string positive;
    std::string negative;
};

// Showing the page over a method holding a value for some boxes: with no
// source selected only the common boxes and the nebulizer are filled;
// GC-APCI fills its corona and capillary and leaves the vaporizer and the
// nebulizer; the page's polarity option, not the method's, picks the
// corona. `select` picks a source by its code (-1: none) and `store` puts
// a value in the method.
inline CoronaCaptions checkShowingTheSelectedSourcesBoxes(
    Form& form, AcqPages& acq, const std::function<void(int32_t)>& select,
    const std::function<void(const std::string&, const Variant&)>& store) {
    using namespace srcpage;
    const auto box = [&](int row) -> TextBox& { return form.get<TextBox>(txtSource(row)); };
    const auto coronaCaption = [&] { return form.get<Label>(lblSourceName(kRowCorona)).caption(); };
    store("GasTemp", Variant(310.0));
    store("NebPres", Variant(41.0));
    store("VaporAPCI", Variant(333.0));
    store("CoronaPositive", Variant(5.5));
    store("CoronaNegative", Variant(12.5));
    store("VCapGCAPCI", Variant(2900.0));
    for (int row : kBoxRows)
        box(row).setText("x");
    select(-1);
    acq.UpdateUISourceSetPoints();
    for (int row : kBoxRows) {
        const bool shown = row == 0 || row == 2 || row == 3 || row == 4 || row == 6 || row == 7 ||
                           row == 8 || row == 14;
        EXPECT_EQ(box(row).text() != "x", shown) << row;
    }
    EXPECT_EQ(box(kRowNebulizer).text(), "41");

    // GC-APCI: the corona box and its caption change, the vaporizer and nebulizer stay.
    box(kRowNebulizer).setText("x");
    select(10);
    acq.UpdateUISourceSetPoints();
    EXPECT_EQ(box(kRowCorona).text(), "5.5");
    EXPECT_EQ(box(kRowVaporizer).text(), "x");
    EXPECT_EQ(box(kRowNebulizer).text(), "x");
    EXPECT_EQ(box(kRowCapillary).text(), "2900");
    CoronaCaptions captions;
    captions.positive = coronaCaption();
    // The page's polarity option decides, not the method's polarity.
    store("Polarity", Variant(int16_t(0)));
    form.get<OptionButton>(ctl::optNegative).setValue(true);
    acq.UpdateUISourceSetPoints();
    EXPECT_EQ(box(kRowCorona).text(), "12.5");
    EXPECT_EQ(box(kRowCapillary).text(), "2900");
    captions.negative = coronaCaption();
    return captions;
}
