// The MS block's, General, Source and Ref Mass tabs' controls as the form
// designs them (scanSourceControls.h).
#include "scanPages/scanSourceControls.h"

#include <utility>

#include "gridModel.h"
#include "shell/editorControls.h"
#include "sourcePage/sourcePage.h"

std::string controlArrayName(const char* name, int index) {
    return std::string(name) + "(" + std::to_string(index) + ")";
}

namespace {

template <class T, class... Args>
T& ensure(Form& form, const std::string& name, Args&&... args) {
    if (T* existing = form.findAs<T>(name))
        return *existing;
    return form.add<T>(name, std::forward<Args>(args)...);
}

struct SourceRowDesign {
    int row;
    const char* caption; // null: the row has no caption, box or units
    const char* units;
    const char* actualUnits; // null: no actual
    const char* actualName;  // null: no actual caption
};

// The rows' captions and units as the form gives them, until the driver's replace them.
constexpr SourceRowDesign kSourceRows[] = {
    {0, "Gas Temp", "\xC2\xB0""C", "\xC2\xB0""C", nullptr},
    {1, "Vaporizer", "\xC2\xB0""C", "\xC2\xB0""C", nullptr},
    {2, "Drying Gas", "l/min", "l/min", nullptr},
    {3, "Nebulizer", "psig", "psig", nullptr},
    {11, "Sheath Gas Temp", "\xC2\xB0""C", "\xC2\xB0""C", nullptr},
    {12, "Sheath Gas Flow", "l/min", "l/min", nullptr},
    {4, "Capillary", "V", "\xC2\xB5""A", "Capillary"},
    {5, "Corona", "\xC2\xB5""A", "kV", "Corona"},
    {9, nullptr, nullptr, "\xC2\xB5""A", "Chamber"},
    {10, "Charging Voltage", "V", nullptr, nullptr},
    {13, "Nozzle Voltage", "V", nullptr, nullptr},
    {6, "Fragmentor", "V", nullptr, nullptr},
    {7, "Skimmer", "V", nullptr, nullptr},
    {8, "Oct RFV", "V", nullptr, nullptr},
    {14, "Collision Energy", "V", nullptr, nullptr},
};

void addSourceRow(Form& form, const SourceRowDesign& design) {
    using namespace ctl;
    if (design.caption) {
        ensure<Label>(form, controlArrayName(kSourceCaption, design.row), design.caption);
        ensure<TextBox>(form, controlArrayName(kSourceBox, design.row));
        ensure<Label>(form, controlArrayName(kSourceUnits, design.row), design.units);
    }
    if (design.actualUnits) {
        ensure<Label>(form, controlArrayName(kSourceActual, design.row), "0");
        ensure<Label>(form, controlArrayName(kSourceActualUnits, design.row), design.actualUnits);
    }
    if (design.actualName)
        ensure<Label>(form, controlArrayName(kSourceActualName, design.row), design.actualName);
}

void addRefMassBox(Form& form, int index, const char* caption, const char* units) {
    using namespace ctl;
    ensure<Label>(form, controlArrayName(lblRefMassName, index), caption);
    ensure<TextBox>(form, controlArrayName(txtRefMass, index));
    ensure<Label>(form, controlArrayName(lblRefMassUnit, index), units);
}

} // namespace

void addScanAndSourceControls(Form& form) {
    using namespace ctl;
    // MS block.
    ensure<Frame>(form, fraTOFSpectra, "TOF Spectra");
    ensure<Frame>(form, fraMSMassRange, "Mass Range");
    ensure<Label>(form, lblMinRange, "Min Range");
    ensure<Label>(form, lblMaxRange, "Max Range");
    ensure<Label>(form, lblMinRangeUnit, "m/z");
    ensure<Label>(form, lblMaxRangeUnit, "m/z");
    ensure<TextBox>(form, txtMinRange);
    ensure<TextBox>(form, txtMaxRange);
    ensure<Frame>(form, fraMSRate, "Acquisition Rate/Time");
    ensure<Label>(form, lblRate, "Rate");
    ensure<Label>(form, lblRateUnit, "spectra/s");
    ensure<Label>(form, lblTime, "Time");
    ensure<Label>(form, lblTimeUnit, "ms/spectrum");
    ensure<Label>(form, lblTransients, "Transients/spectrum");
    ensure<TextBox>(form, txtRate);
    ensure<TextBox>(form, txtTime);
    ensure<TextBox>(form, txtTransients);
    // Survey blocks' captions, and the targeted block's "Max Time between MS1 Spectra".
    ensure<Label>(form, lblAutoSurveyMin, "Min Range");
    ensure<Label>(form, lblAutoSurveyMax, "Max Range");
    ensure<Label>(form, lblAutoSurveyMinUnit, "m/z");
    ensure<Label>(form, lblAutoSurveyMaxUnit, "m/z");
    ensure<CheckBox>(form, chkTargetMaxTimeMS1, "Max Time between MS1 Spectra");

    // General page.
    ensure<Frame>(form, fraGeneralPolarity, "Ion Polarity");
    ensure<Frame>(form, fraGeneralStorage, "Data Storage (Seg)");
    ensure<Frame>(form, fraThresholds, "Plot and Centroid Data Storage Threshold");
    ensure<Label>(form, lblStorageMS, "MS");
    ensure<Label>(form, lblAbsThresholdMS, "Abs. threshold");
    ensure<Label>(form, lblRelThresholdMS, "Rel. threshold (%)");
    ensure<TextBox>(form, txtAbsThreshold);
    ensure<TextBox>(form, txtRelThreshold);
    ensure<Frame>(form, fraGeneralLCStream, "LC Stream (Seg)");
    if (!form.findOptionGroup(grpLCStream))
        form.addOptionGroup(grpLCStream, {"Waste", "MS"});
    ensure<CheckBox>(form, chkNoTemp,
                     "Do not wait for setpoints (e.g. temperature) to equilibrate");
    ensure<ComboBox>(form, lstIsotopeModel);
    // The form's selections: "Positive", "None" and "MS".
    for (const auto& [group, index] :
         {std::pair{grpPolarity, 0}, std::pair{grpStorage, 0}, std::pair{grpLCStream, 1}}) {
        OptionGroup& options = form.getOptionGroup(group);
        if (options.selectedIndex() < 0)
            options.select(index);
    }

    // Source tab.
    ensure<Frame>(form, fraSource1, "ESI (Seg)");
    ensure<Frame>(form, fraSource2, "ESI (Expt)");
    ensure<Frame>(form, fraSourceTOF, "MS TOF (Expt)");
    for (const SourceRowDesign& row : kSourceRows)
        addSourceRow(form, row);
    ensure<Frame>(form, fraMMSource, "Ionization Modes (seg)");
    ensure<CheckBox>(form, chkAPPIUVLamp, "APPI UV Lamp");

    // Ref Mass tab.
    ensure<Frame>(form, fraRefMassCorrection, "Reference Mass Correction");
    ensure<CheckBox>(form, chkRefMassEnable, "Enable");
    ensure<CheckBox>(form, chkRefMassBottleA, "Use bottle A");
    ensure<CommandButton>(form, cmdApplyBottleA, "Apply Now");
    addRefMassBox(form, 5, "Ref Nebulizer", "psig");
    ensure<Frame>(form, fraRefMassParameters, "Auto Recalibration Reference Mass Parameters");
    addRefMassBox(form, 3, "Detection Window", "ppm");
    addRefMassBox(form, 4, "Minimum Height", "counts");
    addRefMassBox(form, 2, "Scans to Average", "scans");
    for (const char* name : {lblRefMassName, txtRefMass, lblRefMassUnit})
        form.get<Control>(controlArrayName(name, 2)).setVisible(false);
    ensure<Frame>(form, fraRefMasses, "Reference Masses");

    // The common area's stop-time frame and tune file.
    if (!form.findOptionGroup(srcpage::grpStopMode)) {
        form.addOptionGroup(srcpage::grpStopMode, {"Stop Time", "No Limit/As Pump"});
        form.getOptionGroup(srcpage::grpStopMode).select(0);
    }
    ensure<TextBox>(form, srcpage::txtTuneFile);
    ensure<TextBox>(form, srcpage::txtStopTime);
    ensure<Label>(form, srcpage::lblStopTimeUnit, "min");
}
