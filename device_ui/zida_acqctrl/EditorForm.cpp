// The editor form as designed: the status strip, the tab controls and the
// controls the shell shows, hides, enables and captions, in container order.
#include "EditorForm.h"

EditorForm::EditorForm() {
    using K = EditorControlKind;
    add(ctl::fraIonPolarity, K::Frame, "Ion Polarity");
    add(ctl::lblIonPolarity, K::Label, "Positive");
    add(ctl::fraDataStorage, K::Frame, "Data Storage");
    add(ctl::lblDataStorage, K::Label, "None");
    add(ctl::fraLCStream, K::Frame, "LC Stream");
    add(ctl::lblLCStream, K::Label, "MS");
    add(ctl::fraIonSource, K::Frame, "Ion Source");
    add(ctl::lblIonSource, K::Label, "ESI");
    add(ctl::fraScanDisplay, K::Frame, "Scan Display");
    add(ctl::lblScanDisplay, K::Label, "Standard");
    control(ctl::fraIonSource).visible = false;
    control(ctl::lblIonSource).visible = false;
    control(ctl::fraScanDisplay).visible = false;
    control(ctl::lblScanDisplay).visible = false;
    add(ctl::fraStopTime, K::Frame, "Stop Time");
    add(ctl::fraTimeSegment, K::Frame, "Time Segment and Experiment #");
    add(ctl::fraTuneFile, K::Frame, "Tune File");
    control(ctl::fraTuneFile).visible = false;
    add(ctl::tabMain, K::TabStrip);
    add(ctl::fraDEParameters, K::Frame, "DE Parameters");
    add(ctl::lblFWVersion, K::Label, "FW Version");
    add(ctl::tabMode, K::TabStrip);
    add(ctl::lblMode, K::Label, "Mode:");
    add(ctl::lineMode, K::Line);
    add(ctl::optMS, K::Option, "MS (Seg)");
    add(ctl::optTargeted, K::Option, "Targeted MS/MS (Seg)");
    add(ctl::optAuto, K::Option, "Auto MS/MS (Seg)");
    add(ctl::tabAuto, K::TabStrip);
    add(ctl::tabTargeted, K::TabStrip);
    add(ctl::comboIonSource, K::Combo);
    add(ctl::lblCollisionEnergy, K::Label, "Collision Energy");
    add(ctl::txtCollisionEnergy, K::TextBox);
    add(ctl::lblCollisionEnergyUnit, K::Label, "V");
    add(ctl::optPositive, K::Option, "Positive");
    add(ctl::optNegative, K::Option, "Negative");
    add(ctl::chkFastPolarity, K::Check, "Fast Polarity Switching");
    add(ctl::optCentroid, K::Option, "Centroid");
    add(ctl::optProfile, K::Option, "Profile");
    add(ctl::optNone, K::Option, "None");
    add(ctl::optBoth, K::Option, "Both");
    add(ctl::lblStorageMSMS, K::Label, "MS/MS");
    add(ctl::lblAbsThreshold, K::Label, "Abs. threshold");
    add(ctl::lblRelThreshold, K::Label, "Rel. threshold (%)");
    add(ctl::txtAbsThresholdMSMS, K::TextBox);
    add(ctl::txtRelThresholdMSMS, K::TextBox);
    add(ctl::lineStorage1, K::Line);
    add(ctl::lineStorage2, K::Line);
    add(ctl::cmdDivertApplyNow, K::Button, "Apply Now");
    add(ctl::comboMultimodeSource, K::Combo);
    add(ctl::comboAutoDefIsoWidth, K::Combo);
    add(ctl::comboTargetDefIsoWidth, K::Combo);
    add(ctl::txtAutoDefDeltaMass, K::TextBox);
    add(ctl::txtAutoDefDeltaRT, K::TextBox);
    add(ctl::txtTargetedDefDeltaRT, K::TextBox);
    add(ctl::txtTargetDefZ, K::TextBox);
    for (const char* box : ctl::kOfflineBoxes)
        add(box, K::TextBox);
    for (const char* box : ctl::kTransientBoxes)
        add(box, K::TextBox);

    tabs_[ctl::tabMain] = {
        {"General", "Source", "Acquisition", "Ref Mass", "Chromatogram", "Developer"},
        std::vector<bool>(6, true),
        1};
    tabs_[ctl::tabMode] = {{"MS", "Auto MS/MS", "Targeted MS/MS"}, std::vector<bool>(3, true), 1};
    tabs_[ctl::tabAuto] = {{"Spectral Parameters", "Collision Energy", "Precursor Selection I",
                            "Precursor Selection II", "Preferred/Exclude"},
                           std::vector<bool>(5, true),
                           1};
    tabs_[ctl::tabTargeted] = {{"Spectral Parameters", "Collision Energy", "Targeted List"},
                               std::vector<bool>(3, true),
                               1};

    for (const char* name :
         {grid::AutoMSMS, grid::TargetMSMS, grid::ReferenceMass, grid::CE2, grid::TargetCE2,
          grid::InExMassList, grid::TimeSegments, grid::ScanSegments, grid::Chroms, grid::DEParams,
          grid::AutoFixedCEs, grid::TargetFixedCEs, grid::AutoSlopeOffsets,
          grid::TargetSlopeOffsets}) {
        grids_[name] = EditorGrid{};
        gridOrder_.push_back(name);
        add(name, K::Grid);
    }
}

void EditorForm::add(const std::string& name, EditorControlKind kind, std::string caption) {
    ControlModel model;
    model.kind = kind;
    model.caption = std::move(caption);
    controls_[name] = std::move(model);
    order_.push_back(name);
}

ControlModel& EditorForm::control(const std::string& name) {
    return controls_.at(name);
}

TabStripModel& EditorForm::tabs(const std::string& name) {
    return tabs_.at(name);
}

EditorGrid& EditorForm::grid(const std::string& name) {
    return grids_.at(name);
}
