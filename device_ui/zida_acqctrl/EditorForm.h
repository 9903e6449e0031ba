// The editor form's control states as plain records, the shell's own small
// layer: each control has a kind, a caption, Visible and Enabled, a value and
// list items; tab strips select by index (from 1) with per-tab visibility;
// grids have a bound recordset of the form runtime (the in-memory table of a
// table kind), an active row, selected rows, a redraw count and an editable
// time column. Controls are found by name; the form keeps them in container
// order, as the method-edit right walks them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comVariant.h"
#include "recordset.h"

enum class EditorControlKind {
    Frame,
    Label,
    TextBox,
    Combo,
    Option,
    Check,
    Button,
    Line,
    TabStrip,
    Grid
};

struct ControlModel {
    EditorControlKind kind = EditorControlKind::Label;
    std::string caption;
    bool visible = true;
    bool enabled = true;
    bool value = false;             // option buttons and check boxes
    std::vector<std::string> items; // combo and list boxes
    std::string text;               // boxes: the text; combos: the shown entry
};

struct TabStripModel {
    std::vector<std::string> captions; // tab i at position i - 1
    std::vector<bool> visible;
    int32_t selected = 1;
};

struct EditorGrid {
    std::shared_ptr<Recordset> data; // the table of a table kind
    bool enabled = true;
    int32_t redraws = 0;
    int32_t rows = 0;       // rows shown (grids without a recordset of a table kind)
    int32_t activeRow = -1; // -1: none
    std::set<int32_t> selectedRows;
    std::set<int32_t> invalidTimeRows; // rows whose "Time (min)" cell is painted invalid
    bool timeColumnEditable = true;
};

class EditorForm {
  public:
    EditorForm();

    ControlModel& control(const std::string& name); // std::out_of_range for an unknown name
    TabStripModel& tabs(const std::string& name);
    EditorGrid& grid(const std::string& name);
    const std::vector<std::string>& controlOrder() const { return order_; }
    const std::vector<std::string>& gridNames() const { return gridOrder_; }

  private:
    void add(const std::string& name, EditorControlKind kind, std::string caption = {});
    std::map<std::string, ControlModel> controls_;
    std::vector<std::string> order_;
    std::map<std::string, TabStripModel> tabs_;
    std::map<std::string, EditorGrid> grids_;
    std::vector<std::string> gridOrder_;
};

// Control names the shell uses.
namespace ctl {
inline constexpr const char* fraIonPolarity = "fraIonPolarity";
inline constexpr const char* lblIonPolarity = "lblIonPolarity";
inline constexpr const char* fraDataStorage = "fraDataStorage";
inline constexpr const char* lblDataStorage = "lblDataStorage";
inline constexpr const char* fraLCStream = "fraLCStream";
inline constexpr const char* lblLCStream = "lblLCStream";
inline constexpr const char* fraIonSource = "fraIonSource";
inline constexpr const char* lblIonSource = "lblIonSource";
inline constexpr const char* fraScanDisplay = "fraScanDisplay";
inline constexpr const char* lblScanDisplay = "lblScanDisplay";
inline constexpr const char* fraStopTime = "fraStopTime";
inline constexpr const char* fraTimeSegment = "fraTimeSegment";
inline constexpr const char* fraTuneFile = "fraTuneFile";
inline constexpr const char* fraDEParameters = "fraDEParameters";
inline constexpr const char* lblFWVersion = "lblFWVersion";
inline constexpr const char* lblMode = "lblMode";
inline constexpr const char* lineMode = "lineMode";
inline constexpr const char* optMS = "optExperiment(0)";
inline constexpr const char* optTargeted = "optExperiment(1)";
inline constexpr const char* optAuto = "optExperiment(2)";
inline constexpr const char* lblCollisionEnergy = "lblSource(14)";
inline constexpr const char* txtCollisionEnergy = "txtSource(14)";
inline constexpr const char* lblCollisionEnergyUnit = "lblSourceUnit(14)";
inline constexpr const char* lblStorageMSMS = "lblStorageMSMS";
inline constexpr const char* lblAbsThreshold = "lblAbsThreshold";
inline constexpr const char* lblRelThreshold = "lblRelThreshold";
inline constexpr const char* txtAbsThresholdMSMS = "txtAbsThresholdMSMS";
inline constexpr const char* txtRelThresholdMSMS = "txtRelThresholdMSMS";
inline constexpr const char* lineStorage1 = "lineStorage(1)";
inline constexpr const char* lineStorage2 = "lineStorage(2)";
inline constexpr const char* chkFastPolarity = "chkFastPolarity";
inline constexpr const char* comboIonSource = "comboIonSource";
inline constexpr const char* optPositive = "optPolarity(0)";
inline constexpr const char* optNegative = "optPolarity(1)";
inline constexpr const char* optCentroid = "optStorage(0)";
inline constexpr const char* optProfile = "optStorage(1)";
inline constexpr const char* optNone = "optStorage(2)";
inline constexpr const char* optBoth = "optStorage(3)";
inline constexpr const char* cmdDivertApplyNow = "cmdDivertApplyNow";
inline constexpr const char* comboMultimodeSource = "comboMultimodeSource";
inline constexpr const char* comboAutoDefIsoWidth = "comboAutoDefIsoWidth";
inline constexpr const char* comboTargetDefIsoWidth = "comboTargetDefIsoWidth";
inline constexpr const char* txtAutoDefDeltaMass = "txtAutoDefDeltaRT(1)";
inline constexpr const char* txtAutoDefDeltaRT = "txtAutoDefDeltaRT(0)";
inline constexpr const char* txtTargetedDefDeltaRT = "txtTargetedDefDeltaRT";
inline constexpr const char* txtTargetDefZ = "txtTargetDefZ";
// The boxes that need the instrument: MS page, survey and MS/MS blocks, and
// the targeted page's "Max Time between MS1 Spectra" box.
inline constexpr const char* kOfflineBoxes[] = {"txtMinRange",
                                                "txtMaxRange",
                                                "txtRate",
                                                "txtTime",
                                                "txtAutoSurveyMin",
                                                "txtAutoSurveyMax",
                                                "txtAutoSurveyRate",
                                                "txtAutoSurveyTime",
                                                "txtTargetSurveyMin",
                                                "txtTargetSurveyMax",
                                                "txtTargetSurveyRate",
                                                "txtTargetSurveyTime",
                                                "txtTargetMaxTimeMS1",
                                                "txtAutoMSMSMin",
                                                "txtAutoMSMSMax",
                                                "txtAutoMSMSRate",
                                                "txtAutoMSMSTime",
                                                "txtTargetMSMSMin",
                                                "txtTargetMSMSMax",
                                                "txtTargetMSMSRate",
                                                "txtTargetMSMSTime"};
inline constexpr const char* kTransientBoxes[] = {
    "txtTransients", "txtAutoSurveyTransients", "txtTargetSurveyTransients",
    "txtAutoMSMSTransients", "txtTargetMSMSTransients"};
inline constexpr const char* tabMain = "SSActiveTabs1";
inline constexpr const char* tabMode = "SSActiveTabsMode";
inline constexpr const char* tabAuto = "SSActiveTabsAuto";
inline constexpr const char* tabTargeted = "SSActiveTabsTargeted";
} // namespace ctl

// Grid names, in the timer's redraw order.
namespace grid {
inline constexpr const char* AutoMSMS = "SSUltraGrid1_AutoMSMS";
inline constexpr const char* TargetMSMS = "SSUltraGrid1_TargetMSMS";
inline constexpr const char* ReferenceMass = "SSUltraGrid1_ReferenceMass";
inline constexpr const char* CE2 = "SSUltraGrid1_CE2";
inline constexpr const char* TargetCE2 = "SSUltraGrid1_TargetCE2";
inline constexpr const char* InExMassList = "SSUltraGrid_InExMassList";
inline constexpr const char* TimeSegments = "SSUltraGrid_TimeSegments";
inline constexpr const char* ScanSegments = "SSUltraGrid_ScanSegments";
inline constexpr const char* Chroms = "SSUltraGridChroms";
inline constexpr const char* DEParams = "SSUltraGrid_DEParams";
inline constexpr const char* AutoFixedCEs = "SSUltraGrid1_AutoFixedCEs";
inline constexpr const char* TargetFixedCEs = "SSUltraGrid1_TargetFixedCEs";
inline constexpr const char* AutoSlopeOffsets = "SSUltraGrid1_AutoSlopeOffsets";
inline constexpr const char* TargetSlopeOffsets = "SSUltraGrid1_TargetSlopeOffsets";
} // namespace grid
