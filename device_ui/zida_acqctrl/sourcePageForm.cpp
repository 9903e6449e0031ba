// The source page's and the stop-time frame's controls as the form is
// designed, the ion-source code of the combo's selection, the capillary
// parameter of each source, and the actual labels' captions (sourcePage.h).
#include "sourcePage.h"

#include "vbcompat.h"

namespace srcpage {

namespace {

std::string element(const char* array, int index) {
    return std::string(array) + "(" + std::to_string(index) + ")";
}

template <class T, class... Args>
T& ensure(Form& form, const std::string& name, Args&&... args) {
    if (T* existing = form.findAs<T>(name))
        return *existing;
    return form.add<T>(name, std::forward<Args>(args)...);
}

struct RowDesign {
    int row;
    const char* caption;
    const char* units;
};
// Rows with a box of their own (row 14's caption and units are the shell's).
constexpr RowDesign kRows[] = {
    {0, "Gas Temp", "C"},          {1, "Vaporizer", "C"},         {2, "Drying Gas", "l/min"},
    {3, "Nebulizer", "psig"},      {4, "Capillary", "V"},         {5, "Corona", "uA"},
    {6, "Fragmentor", "V"},        {7, "Skimmer", "V"},           {8, "Oct RFV", "V"},
    {10, "Charging Voltage", "V"}, {11, "Sheath Gas Temp", "C"},  {12, "Sheath Gas Flow", "l/min"},
    {13, "Nozzle Voltage", "V"},
};
struct ActualDesign {
    int row;
    const char* units;
    const char* caption; // the actual's own caption, rows 4, 5 and 9 only
};
constexpr ActualDesign kActuals[] = {
    {0, "C", nullptr},         {1, "C", nullptr},      {2, "l/min", nullptr},
    {3, "psig", nullptr},      {4, "nA", "Capillary"}, {5, "kV", "Corona"},
    {9, "uA", "Chamber"},      {11, "C", nullptr},     {12, "l/min", nullptr},
};

} // namespace

std::string txtSource(int row) {
    return element("txtSource", row);
}
std::string lblSource(int row) {
    return element("lblSource", row);
}
std::string lblSourceName(int row) {
    return element("lblSourceName", row);
}
std::string lblUnits1(int row) {
    return element("lblUnits1", row);
}
std::string lblUnits2(int row) {
    return element("lblUnits2", row);
}

void addSourcePageControls(Form& form) {
    for (const RowDesign& row : kRows) {
        ensure<Label>(form, lblSourceName(row.row), row.caption);
        ensure<TextBox>(form, txtSource(row.row));
        ensure<Label>(form, lblUnits1(row.row), row.units);
    }
    ensure<TextBox>(form, txtSource(kRowCollisionEnergy));
    for (const ActualDesign& actual : kActuals) {
        ensure<Label>(form, lblSource(actual.row));
        ensure<Label>(form, lblUnits2(actual.row), actual.units);
        if (actual.caption)
            ensure<Label>(form, element("lblSourceName2", actual.row), actual.caption);
    }
    ensure<ComboBox>(form, comboMMSources);
    ensure<CheckBox>(form, chkAPPIUVLamp, "APPI UV Lamp");
    if (!form.findOptionGroup(grpStopMode)) {
        form.addOptionGroup(grpStopMode, {"Stop Time", "No Limit/As Pump"});
        form.getOptionGroup(grpStopMode).select(0);
    }
    ensure<TextBox>(form, txtTuneFile);
    ensure<TextBox>(form, txtStopTime);
    ensure<Label>(form, lblStopTimeUnit, "min");
}

int32_t selectedIonSourceCode(const Form& form) {
    const ComboBox* combo = form.findAs<ComboBox>(ctl::comboIonSource);
    if (!combo)
        return InstrumentIonSource_Unknown;
    const int index = combo->listIndex();
    if (index < 0 || index >= combo->listCount())
        return InstrumentIonSource_Unknown;
    return combo->itemData(index);
}

int32_t capillarySlotForSource(int32_t source) {
    switch (source) {
    case InstrumentIonSource_Dravelle:
        return kSlotVCapChip;
    case InstrumentIonSource_nanoESI:
    case InstrumentIonSource_DualnanoESI:
        return kSlotVCapMicroES;
    case InstrumentIonSource_MALDI:
        return kSlotVCapMALDI;
    case InstrumentIonSource_Multimode:
        return kSlotVCapMultimode;
    case InstrumentIonSource_APCI:
        return kSlotVCapAPCI;
    case InstrumentIonSource_APPI:
        return kSlotVCapAPPI;
    case InstrumentIonSource_XESI:
    case kIonSourceDualVRQ:
        return kSlotVCapXESI;
    case InstrumentIonSource_GCAPCI:
        return kSlotVCapGCAPCI;
    default:
        return kSlotVCapES;
    }
}

std::string actualCaption(double reading, const std::string& format) {
    std::string text = vbNumberText(reading);
    if (!(reading < 0))
        text = " " + text;
    return format.empty() ? text : Format(Variant(Bstr(text)), format).valueOr(text);
}

} // namespace srcpage
