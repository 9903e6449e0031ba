// The rows of the tune panel's form description and the form built from them.
#include "tuneForm.h"

#include <algorithm>
#include <set>
#include <span>
#include <stdexcept>
#include <utility>

#include "gridModel.h"

namespace {

using K = ControlKind;

// The source parameters: one row of the frame per place, a row's name label,
// box, units label and readback where it has them. Rows that share a place
// (1 and 10, 5 and 11, 8 and 12) are never shown together; the readbacks of
// rows 7 and 9 (capillary current, corona voltage) sit on the rows of their
// setpoints, 4 and 5.
void appendSourceParameterRows(std::vector<TuneControlSpec>& rows) {
    constexpr std::string_view frame = "fraSourceParameters";
    rows.push_back(
        {frame, -1, K::Frame, "Picture1", 0, "Source Parameters", {120, 3360, 3780, 3240}});
    // Names as wide as the column allows: the driver's labels are long.
    constexpr int nameLeft = 60, nameWidth = 1500, boxLeft = 1590, boxWidth = 660;
    constexpr int boxUnitsLeft = 2280, readbackLeft = 2640, readbackWidth = 600;
    constexpr int readbackUnitsLeft = 3270, unitsWidth = 330, readbackUnitsWidth = 480;
    struct Row {
        int index;
        int top; // of the box; labels sit 30 twips lower
        std::string_view name;
        std::string_view units;
        bool box;
        bool readback;
        bool visible;
    };
    // Units: the box's own where the row has no readback, else the readback's.
    constexpr Row sourceRows[] = {
        {0, 300, "Gas Temp.", "C", true, true, true},
        {1, 660, "Vaporizer", "C", true, true, false},
        {10, 660, "Sheath Gas Temp", "C", true, true, false},
        {2, 1020, "Drying Gas", "l/min", true, true, true},
        {3, 1380, "Nebulizer", "psig", true, true, true},
        {4, 1740, "Capillary", "V", true, false, true},
        {7, 1740, "", "nA", false, true, true},
        {5, 2100, "Corona", "uA", true, false, false},
        {9, 2100, "", "V", false, true, false},
        {11, 2100, "Sheath Gas Flow", "l/min", true, true, false},
        {8, 2460, "Charging", "V", true, false, false},
        {12, 2460, "Nozzle Voltage", "V", true, false, false},
        {6, 2820, "Chamber", "uA", false, true, true},
    };
    for (const Row& r : sourceRows) {
        const int labelTop = r.top + 30;
        if (!r.name.empty())
            rows.push_back({"lblSourceName",
                            r.index,
                            K::Label,
                            frame,
                            0,
                            r.name,
                            {nameLeft, labelTop, nameWidth, 255},
                            r.visible});
        if (r.box)
            rows.push_back({"txtSource",
                            r.index,
                            K::TextBox,
                            frame,
                            0,
                            "",
                            {boxLeft, r.top, boxWidth, 315},
                            r.visible});
        if (r.readback)
            rows.push_back({"lblSource",
                            r.index,
                            K::Label,
                            frame,
                            0,
                            "",
                            {readbackLeft, labelTop, readbackWidth, 255},
                            r.visible});
        rows.push_back({"lblSourceUnits",
                        r.index,
                        K::Label,
                        frame,
                        0,
                        r.units,
                        {r.readback ? readbackUnitsLeft : boxUnitsLeft, labelTop,
                         r.readback ? readbackUnitsWidth : unitsWidth, 255},
                        r.visible});
    }
}

// A field of a setpoint page at its form place: name label (left, top,
// width), box (left, top) and units label (left, top).
struct PlacedField {
    int index;
    std::string_view name;
    std::string_view units;
    int nameLeft, nameTop, nameWidth;
    int boxLeft, boxTop;
    int unitsLeft, unitsTop;
    bool visible;
};

void appendPlacedFields(std::vector<TuneControlSpec>& rows, std::string_view container,
                        std::string_view names, std::string_view boxes, std::string_view units,
                        int boxWidth, int unitsWidth, std::span<const PlacedField> fields) {
    for (const PlacedField& f : fields) {
        if (!f.name.empty())
            rows.push_back({names,
                            f.index,
                            K::Label,
                            container,
                            0,
                            f.name,
                            {f.nameLeft, f.nameTop, f.nameWidth, 255},
                            f.visible});
        rows.push_back({boxes,
                        f.index,
                        K::TextBox,
                        container,
                        0,
                        "",
                        {f.boxLeft, f.boxTop, boxWidth, 315},
                        f.visible});
        rows.push_back({units,
                        f.index,
                        K::Label,
                        container,
                        0,
                        f.units,
                        {f.unitsLeft, f.unitsTop, unitsWidth, 255},
                        f.visible});
    }
}

// The Cell page: the cell fields in the frame Frame9 (the compressor's
// arrangement moves them in it), the gas choice and its flow in a frame of
// their own.
void appendCellFieldRows(std::vector<TuneControlSpec>& rows) {
    rows.push_back({"Frame9", -1, K::Frame, "SSActiveTabs2", 3, "", {120, 120, 7440, 2820}});
    constexpr PlacedField cell[] = {
        {0, "RF", "V", 2280, 540, 855, 3240, 480, 4080, 540, true},
        {1, "DC", "V", 2280, 1260, 855, 3240, 1200, 4080, 1260, true},
        {2, "dV", "V", 2280, 1980, 855, 3240, 1920, 4080, 1980, true},
        {4, "Cell Entrance", "V", 4440, 540, 1335, 6000, 480, 6840, 540, true},
        {5, "Cell Exit", "V", 4440, 1020, 1335, 6000, 960, 6840, 1020, false},
        {8, "[Hex2DC]", "V", 4440, 1560, 1455, 6000, 1560, 6840, 1620, false},
        {9, "[Hex2RF]", "V", 4440, 1980, 1455, 6000, 1920, 6840, 1980, false},
        {10, "[Hex2dV]", "V", 4440, 2340, 1455, 6000, 2280, 6840, 2340, false},
    };
    appendPlacedFields(rows, "Frame9", "lblCellName", "txtCellValue", "lblCellUnits", 780, 360,
                       cell);
    constexpr std::string_view gas = "fraCollisionCellGas";
    rows.push_back(
        {gas, -1, K::Frame, "SSActiveTabs2", 3, "Collision Cell Gas", {120, 3060, 4800, 1440}});
    rows.push_back({"optSelectedGas", 0, K::OptionButton, gas, 0, "OFF", {240, 300, 1200, 300}});
    rows.push_back(
        {"optSelectedGas", 1, K::OptionButton, gas, 0, "Nitrogen", {240, 660, 1200, 300}});
    rows.push_back({"optSelectedGas", 2, K::OptionButton, gas, 0, "Argon", {240, 1020, 1200, 300}});
    rows.push_back({"txtCellValue", 6, K::TextBox, gas, 0, "", {1800, 300, 900, 315}});
    rows.push_back({"lblCellUnits", 6, K::Label, gas, 0, "DAC", {2760, 330, 600, 255}});
}

// The Optics 2 page's fields in the frame Frame5(2), two columns; the
// compressor's and the HV slits' arrangements move them in it.
void appendOptics2FieldRows(std::vector<TuneControlSpec>& rows) {
    rows.push_back({"Frame5", 2, K::Frame, "SSActiveTabs2", 4, "", {120, 120, 5160, 2220}});
    constexpr PlacedField optics2[] = {
        {0, "Oct2 DC", "V", 240, 300, 1095, 1440, 240, 2280, 300, true},
        {7, "Oct2 RF", "V", 2640, 300, 1095, 3840, 240, 4680, 300, true},
        {2, "Horiz Q", "V", 240, 660, 1095, 1440, 600, 2280, 660, false},
        {3, "Vert Q", "V", 2640, 660, 1095, 3840, 600, 4680, 660, false},
        {1, "Ion Focus", "V", 240, 1020, 1095, 1440, 960, 2280, 1020, true},
        {4, "Top Slit", "V", 2640, 1020, 1095, 3840, 960, 4680, 1020, true},
        {6, "Slicer", "V", 240, 1380, 1095, 1440, 1320, 2280, 1380, true},
        {5, "Bot Slit", "V", 2640, 1380, 1095, 3840, 1320, 4680, 1380, true},
        {8, "[Hex3DC]", "V", 240, 1740, 1095, 1440, 1680, 2280, 1740, false},
        {9, "[ExtractorDC]", "V", 2640, 1740, 1095, 3840, 1680, 4680, 1740, false},
        {11, "Lens 3", "V", 960, 120, 1095, 2160, 120, 3000, 120, false},
    };
    appendPlacedFields(rows, "Frame5(2)", "lblOptics2Name", "txtOptics2Value", "lblOptics2Units",
                       780, 300, optics2);
}

// The other setpoint pages' fields get their name label to the left of the
// box (the form caption the row gives) and their units label to its right.
struct FieldLabelArrays {
    std::string_view boxes;
    std::string_view names;
    std::string_view units;
    int firstIndex, lastIndex; // the elements on the page itself
};
constexpr FieldLabelArrays kFieldLabelArrays[] = {
    {"txtOptics1Value", "lblOptics1Name", "lblOptics1units", 0, 7},
    {"txtMS1Value", "lblMS1Name", "lblMS1Units", 1, 7},
    {"txtMS2Value", "lblMS2Name", "lblMS2Units", 0, 9},
    {"txtDetectorValue", "lblDetectorName", "lblDetectorUnits", 0, 102},
    {"txtFunnelValue", "lblFunnelName", "lblFunnelUnits", 0, 4},
};

std::string_view unitsCaptionOf(std::string_view boxes, int index) {
    if (boxes == "txtMS1Value" && index == 1)
        return "amu";
    if (boxes == "txtDetectorValue" && (index == 2 || index == 100))
        return "DAC";
    if (boxes == "txtDetectorValue" && index > 100)
        return "";
    return "V";
}

std::vector<TuneControlSpec> withFieldLabels(std::vector<TuneControlSpec> rows) {
    constexpr int kGap = 60, kNameWidth = 2040, kUnitsWidth = 480;
    // A label the description gives a field itself is kept.
    std::set<std::pair<std::string_view, int>> given;
    for (const TuneControlSpec& row : rows)
        if (row.kind == K::Label)
            given.insert({row.name, row.index});
    std::vector<TuneControlSpec> out;
    out.reserve(rows.size() * 2);
    for (TuneControlSpec& row : rows) {
        const FieldLabelArrays* arrays = nullptr;
        for (const FieldLabelArrays& a : kFieldLabelArrays)
            if (row.kind == K::TextBox && row.name == a.boxes && row.index >= a.firstIndex &&
                row.index <= a.lastIndex && row.container == "SSActiveTabs2")
                arrays = &a;
        if (!arrays) {
            out.push_back(row);
            continue;
        }
        const TwipsRect box = row.rect;
        const int nameWidth = std::min(kNameWidth, box.left - 2 * kGap);
        if (!given.contains({arrays->names, row.index}))
            out.push_back({arrays->names,
                           row.index,
                           K::Label,
                           row.container,
                           row.tabKey,
                           row.caption,
                           {box.left - kGap - nameWidth, box.top + 30, nameWidth, 255},
                           row.visible});
        row.caption = "";
        out.push_back(row);
        if (!given.contains({arrays->units, row.index}))
            out.push_back({arrays->units,
                           row.index,
                           K::Label,
                           row.container,
                           row.tabKey,
                           unitsCaptionOf(arrays->boxes, row.index),
                           {box.left + box.width + kGap, box.top + 30,
                            // Optics 1 has the lens tables' check boxes close by.
                            arrays->boxes == "txtOptics1Value" ? 225 : kUnitsWidth, 255},
                           row.visible});
    }
    return out;
}

// The calibration page's own rows, appended after every other block; a row
// whose control another block already describes (the engineering controls
// among them) is left to that block.
std::vector<TuneControlSpec> calibrationPageControls() {
    return {
        // The panel-wide progress bar of calibrations, tunes and reports.
        {"CalibProgressBar",
         -1,
         K::ProgressBar,
         "Picture1",
         0,
         "",
         {3960, 7860, 11400, 300},
         false},
        // The R && D page's calibrant peak search (it does nothing).
        {"cmdFindCalibrantPeaks",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         7,
         "Find Calibrant Peaks",
         {240, 1020, 3120, 435}},
        // Calibration page: the coefficient buttons beside "Calibrate" (the
        // series' "Abort..." and the pattern calibrator hidden), the
        // abundance-immune targets and the XML switch of the engineering
        // controls, the calibration's two inputs, the converter's boxes and
        // button, the calibrant mass list, and the "Calibrating..." frame
        // shown over the coefficients while a calibration runs.
        {"cmdCalCoef", 2, K::CommandButton, "SSActiveTabs1", 1, "Default", {8880, 360, 1500, 435}},
        {"cmdCalCoef", 3, K::CommandButton, "SSActiveTabs1", 1, "Load", {10560, 360, 1500, 435}},
        {"cmdCalCoef", 4, K::CommandButton, "SSActiveTabs1", 1, "Save As", {12240, 360, 1500, 435}},
        {"cmdCalCoef",
         5,
         K::CommandButton,
         "SSActiveTabs1",
         1,
         "Abort...",
         {8880, 900, 1500, 435},
         false},
        {"cmdRunNewCalibration",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         1,
         "Run Pattern Calibrator",
         {10560, 900, 3180, 435},
         false},
        {"chkAbImmuneTargetAbEnable",
         -1,
         K::CheckBox,
         "SSActiveTabs1",
         1,
         "Target Ab:                                    +/-",
         {7200, 1560, 4800, 300},
         false},
        {"txtAbImmuneTargetAb",
         -1,
         K::TextBox,
         "SSActiveTabs1",
         1,
         "",
         {8520, 1560, 1320, 315},
         false},
        {"txtAbImmuneDeltaAb",
         -1,
         K::TextBox,
         "SSActiveTabs1",
         1,
         "",
         {10620, 1560, 1080, 315},
         false},
        {"chkCalibSaveAsXML",
         -1,
         K::CheckBox,
         "SSActiveTabs1",
         1,
         "XML",
         {7200, 1980, 1200, 300},
         false},
        {"lblCalCoefName",
         8,
         K::Label,
         "SSActiveTabs1",
         1,
         "Peak detection window %T",
         {240, 5310, 2940, 255}},
        {"txtCalCoef", 8, K::TextBox, "SSActiveTabs1", 1, "", {3240, 5280, 1200, 315}},
        {"lblCalCoefName",
         9,
         K::Label,
         "SSActiveTabs1",
         1,
         "Number of spectra to average",
         {240, 5730, 2940, 255}},
        {"txtCalCoef", 9, K::TextBox, "SSActiveTabs1", 1, "", {3240, 5700, 1200, 315}},
        {"frmMassTimeConvert",
         -1,
         K::Frame,
         "SSActiveTabs1",
         1,
         "Mass Time Converter",
         {240, 6120, 6840, 840}},
        {"lblCalCoefName",
         10,
         K::Label,
         "frmMassTimeConvert",
         0,
         "Mass (m/z)",
         {60, 390, 1050, 255}},
        {"txtCalCoef", 10, K::TextBox, "frmMassTimeConvert", 0, "", {1110, 360, 1500, 315}},
        {"cmdMTConvert",
         -1,
         K::CommandButton,
         "frmMassTimeConvert",
         0,
         "<-- Convert -->",
         {2670, 330, 1500, 375}},
        {"lblCalCoefName",
         11,
         K::Label,
         "frmMassTimeConvert",
         0,
         "Time (usec)",
         {4200, 390, 1110, 255}},
        {"txtCalCoef", 11, K::TextBox, "frmMassTimeConvert", 0, "", {5310, 360, 1500, 315}},
        {"frmCalMassList", -1, K::Frame, "SSActiveTabs1", 1, "Mass List", {7200, 2460, 6600, 4200}},
        {"SSUltraGrid1_CalMassList", -1, K::Grid, "frmCalMassList", 0, "", {120, 300, 3000, 3780}},
        {"txtCalMassList", -1, K::TextBox, "frmCalMassList", 0, "", {3300, 330, 1500, 315}},
        {"cmdCalMassList", 0, K::CommandButton, "frmCalMassList", 0, "Add", {4920, 300, 1500, 375}},
        {"cmdCalMassList",
         1,
         K::CommandButton,
         "frmCalMassList",
         0,
         "Delete",
         {3300, 780, 1500, 375}},
        {"cmdCalMassList",
         2,
         K::CommandButton,
         "frmCalMassList",
         0,
         "Clear",
         {4920, 780, 1500, 375}},
        {"cmdCalMassList",
         3,
         K::CommandButton,
         "frmCalMassList",
         0,
         "Load",
         {3300, 1260, 1500, 375}},
        {"cmdCalMassList",
         4,
         K::CommandButton,
         "frmCalMassList",
         0,
         "Save",
         {4920, 1260, 1500, 375}},
        {"cmdCalMassList",
         5,
         K::CommandButton,
         "frmCalMassList",
         0,
         "All",
         {3300, 1740, 1500, 375}},
        {"cmdCalMassList",
         6,
         K::CommandButton,
         "frmCalMassList",
         0,
         "None",
         {4920, 1740, 1500, 375}},
        {"fraCalibrationInProgress",
         -1,
         K::Frame,
         "SSActiveTabs1",
         1,
         "",
         {600, 360, 3600, 1200},
         false},
        {"lblCalibrationInProgress",
         0,
         K::Label,
         "fraCalibrationInProgress",
         0,
         "Calibrating...",
         {240, 180, 3120, 255}},
        {"lblCalibrationInProgress",
         1,
         K::Label,
         "fraCalibrationInProgress",
         0,
         "One moment...",
         {240, 480, 3120, 255}},
        {"progbarCalibrationShortTerm",
         -1,
         K::ProgressBar,
         "fraCalibrationInProgress",
         0,
         "",
         {240, 840, 3120, 195}},
    };
}

std::vector<TuneControlSpec> makeControls() {
    std::vector<TuneControlSpec> rows = {
        // The surface: the help viewer (an outside control the panel only
        // addresses; nothing of it is drawn) and the splitter with its panes.
        {"HtmlHelpControl1", -1, K::PictureBox, "", 0, "", {0, 0, 480, 480}, false},
        {"SSSplitter1", -1, K::PictureBox, "", 0, "", {0, 0, 18765, 12645}},
        {"ZIDATuneSpecCtl", -1, K::PictureBox, "SSSplitter1", 0, "", {30, 30, 18705, 4155}},
        {"Picture1", -1, K::PictureBox, "SSSplitter1", 0, "", {30, 4215, 18705, 8430}},
        // The left column. "Positive" is selected when the panel is made:
        // the start-up loads the calibrant list of the selected polarity
        // before the driver's polarity reaches these options.
        {"optIonPolarity",
         0,
         K::OptionButton,
         "Picture1",
         0,
         "Positive",
         {120, 120, 1300, 300},
         true,
         true,
         1},
        {"optIonPolarity", 1, K::OptionButton, "Picture1", 0, "Negative", {1500, 120, 1300, 300}},
        {"SelectSourceType", -1, K::ComboBox, "Picture1", 0, "", {120, 540, 3600, 315}},
        {"SelectMMI", -1, K::ComboBox, "Picture1", 0, "", {120, 960, 3600, 315}, false},
        // The tune file in use, below the source.
        {"txtCurrentTuneFile",
         -1,
         K::TextBox,
         "Picture1",
         0,
         "Tune File:",
         {1200, 1440, 2520, 315}},
        // Tune file, calibrant bottle, LC flow and vacuum.
        {"optCalibSelection", 0, K::OptionButton, "Picture1", 0, "None", {120, 1920, 1100, 300}},
        {"optCalibSelection", 1, K::OptionButton, "Picture1", 0, "A", {1300, 1920, 1100, 300}},
        {"optCalibSelection", 2, K::OptionButton, "Picture1", 0, "B", {2480, 1920, 1100, 300}},
        {"optDivertValveValue", 0, K::OptionButton, "Picture1", 0, "Waste", {120, 2340, 1300, 300}},
        {"optDivertValveValue", 1, K::OptionButton, "Picture1", 0, "MS", {1500, 2340, 1300, 300}},
        {"chkIgnoreCalibB", -1, K::CheckBox, "Picture1", 0, "Disable CDS", {120, 2700, 3600, 300}},
        {"chkEnableCalibBInAcq",
         -1,
         K::CheckBox,
         "Picture1",
         0,
         "Enable CalibB in Acq",
         {120, 3000, 3600, 300}},
        // The main tab strip and the buttons under it.
        {"SSActiveTabs1", -1, K::TabStrip, "Picture1", 0, "", {3960, 120, 14625, 7500}},
        {"cmdApply", -1, K::CommandButton, "Picture1", 0, "Apply", {15600, 7800, 1320, 435}},
        {"cmdTOFTuneAbort",
         -1,
         K::CommandButton,
         "Picture1",
         0,
         "Abort",
         {17040, 7800, 1320, 435},
         false},
        // Autotune page: the TOF pane, its tune types and polarities, the
        // start button, the status window and the calibrant pause.
        {"fraConfigurableTOFTunePane",
         -1,
         K::Frame,
         "SSActiveTabs1",
         2,
         "TOF",
         {120, 60, 8640, 6780}},
        {"optTOFTuneType",
         0,
         K::OptionButton,
         "fraConfigurableTOFTunePane",
         0,
         "Check Tune",
         {120, 300, 2400, 300}},
        {"optTOFTuneType",
         1,
         K::OptionButton,
         "fraConfigurableTOFTunePane",
         0,
         "Quick Tune",
         {120, 660, 2400, 300}},
        {"optTOFTuneType",
         2,
         K::OptionButton,
         "fraConfigurableTOFTunePane",
         0,
         "Standard Tune",
         {120, 1020, 2400, 300}},
        {"optTOFTuneType",
         3,
         K::OptionButton,
         "fraConfigurableTOFTunePane",
         0,
         "Set Detector Gain",
         {120, 1380, 2400, 300}},
        {"optTOFTuneType",
         4,
         K::OptionButton,
         "fraConfigurableTOFTunePane",
         0,
         "Initial Tune",
         {120, 1740, 2400, 300}},
        {"chkTOFTunePolarity",
         0,
         K::CheckBox,
         "fraConfigurableTOFTunePane",
         0,
         "Positive",
         {2880, 300, 2800, 300}},
        {"chkTOFTunePolarity",
         1,
         K::CheckBox,
         "fraConfigurableTOFTunePane",
         0,
         "Negative",
         {2880, 660, 2800, 300}},
        {"chkTOFTunePolarity",
         2,
         K::CheckBox,
         "fraConfigurableTOFTunePane",
         0,
         "Fast Polarity Switching",
         {2880, 1020, 2800, 300}},
        {"chkCDSToNoneAfterAutotune",
         -1,
         K::CheckBox,
         "fraConfigurableTOFTunePane",
         0,
         "Set CDS to None after Autotune",
         {2880, 1380, 3600, 300},
         true,
         true,
         1},
        {"cmdStartTOFAutotunes",
         -1,
         K::CommandButton,
         "fraConfigurableTOFTunePane",
         0,
         "Start Autotune",
         {120, 2220, 2400, 435}},
        {"txtAutotuneStatus",
         -1,
         K::TextBox,
         "fraConfigurableTOFTunePane",
         0,
         "",
         {120, 2820, 8400, 3420}},
        // The autotune buttons with a caption, the quadrupole Abort, the
        // launch's check boxes and the engineering tune-history controls.
        {"cmdAutotune",
         0,
         K::CommandButton,
         "SSActiveTabs1",
         2,
         "Tune Report...",
         {8880, 240, 2400, 435}},
        {"cmdAutotune",
         7,
         K::CommandButton,
         "SSActiveTabs1",
         2,
         "Check Quad Tune",
         {8880, 780, 2400, 435}},
        {"cmdAutotune",
         11,
         K::CommandButton,
         "SSActiveTabs1",
         2,
         "Small Molecule Tune",
         {8880, 1860, 2400, 435},
         false},
        {"cmdTuneAbort",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         2,
         "Abort",
         {8880, 2400, 2400, 435},
         false},
        {"Frame13",
         -1,
         K::Frame,
         "SSActiveTabs1",
         2,
         "Now Tuned for",
         {11520, 1020, 2880, 735},
         false},
        {"lblCurrentlyTuneMassRange", -1, K::Label, "Frame13", 0, "", {120, 300, 2640, 255}},
        {"cmdUpdateTuneInfo",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         2,
         "Update TuneInfo",
         {11520, 1860, 2880, 435},
         false},
        {"cmdShowExtendedTuneHistory",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         2,
         "Detailed Tune History",
         {11520, 2400, 2880, 435},
         false},
        {"chkEnableAutotuneForAllInstrumentModes",
         -1,
         K::CheckBox,
         "SSActiveTabs1",
         2,
         "ADVANCED: Enable autotuning in all Instrument Modes",
         {3000, 1680, 5400, 300},
         false},
        // Manual Tune page: the sub-tab strip.
        {"SSActiveTabs2", -1, K::TabStrip, "SSActiveTabs1", 3, "", {120, 120, 9960, 6900}},
        {"lblPeakWidth", -1, K::Label, "SSActiveTabs2", 2, "Peak Width", {1200, 270, 1140, 255}},
        {"cmbSelectPeakWidth", -1, K::ComboBox, "SSActiveTabs2", 2, "", {2400, 240, 1500, 315}},
        // TOF sub-tab: the acquisition rate, time and transients in one frame,
        // the tune mass range in another, the length of transients below.
        {"fraAcqRateTime",
         -1,
         K::Frame,
         "SSActiveTabs2",
         5,
         "Acquisition Rate/Time",
         {120, 120, 5220, 1440}},
        {"txtAdvancedMS2Value",
         6,
         K::TextBox,
         "fraAcqRateTime",
         0,
         "Acquisition Rate",
         {2160, 300, 1200, 315}},
        {"lblAcqRateUnits",
         -1,
         K::Label,
         "fraAcqRateTime",
         0,
         "spectra/sec",
         {3420, 330, 1680, 255}},
        {"txtAdvancedMS2Value",
         7,
         K::TextBox,
         "fraAcqRateTime",
         0,
         "Acquisition Time",
         {2160, 660, 1200, 315}},
        {"lblAcqTimeUnits",
         -1,
         K::Label,
         "fraAcqRateTime",
         0,
         "msec/spectrum",
         {3420, 690, 1680, 255}},
        {"txtAdvancedMS2Value",
         0,
         K::TextBox,
         "fraAcqRateTime",
         0,
         "Transients/Spectrum",
         {2160, 1020, 1200, 315}},
        {"fraMassRange", -1, K::Frame, "SSActiveTabs2", 5, "Mass Range", {120, 1680, 5220, 1080}},
        {"txtAdvancedMS2Value",
         2,
         K::TextBox,
         "fraMassRange",
         0,
         "Min Range",
         {2160, 300, 1200, 315}},
        {"lblMinRangeUnits", -1, K::Label, "fraMassRange", 0, "m/z", {3420, 330, 600, 255}},
        {"txtAdvancedMS2Value",
         3,
         K::TextBox,
         "fraMassRange",
         0,
         "Max Range",
         {2160, 660, 1200, 315}},
        {"lblMaxRangeUnits", -1, K::Label, "fraMassRange", 0, "m/z", {3420, 690, 600, 255}},
        {"txtAdvancedMS2Value",
         1,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Length of Transients",
         {2280, 2940, 1200, 315}},
        // Beside the transient length: unlocks the field for typing.
        {"ChkOverrideLengthOfTransients",
         -1,
         K::CheckBox,
         "SSActiveTabs2",
         5,
         "Override",
         {3600, 2940, 1200, 300},
         false},
        // The setpoint fields: collision energy and the Manual Tune sub-tabs
        // (captions are those of the fields' labels; the source parameters,
        // the Cell and the Optics 2 fields are rows of their own, below).
        {"lblEnergyName", -1, K::Label, "Picture1", 0, "Collision Energy", {120, 6990, 1920, 255}},
        {"txtCollisionEnergy", -1, K::TextBox, "Picture1", 0, "", {2100, 6960, 900, 315}},
        {"lblEnergyUnits", -1, K::Label, "Picture1", 0, "V", {3060, 6990, 480, 255}},
        {"txtOptics1Value",
         0,
         K::TextBox,
         "SSActiveTabs2",
         1,
         "Fragmentor",
         {2400, 240, 1500, 315}},
        {"txtOptics1Value", 1, K::TextBox, "SSActiveTabs2", 1, "Skimmer", {2400, 660, 1500, 315}},
        {"txtOptics1Value", 2, K::TextBox, "SSActiveTabs2", 1, "OCT RFV", {2400, 1080, 1500, 315}},
        {"txtOptics1Value", 3, K::TextBox, "SSActiveTabs2", 1, "OCT DC1", {2400, 1500, 1500, 315}},
        {"lblOptics1Name", 4, K::Label, "SSActiveTabs2", 1, "Lens1", {300, 1950, 2040, 255}},
        {"txtOptics1Value", 4, K::TextBox, "SSActiveTabs2", 1, "Lens1", {2400, 1920, 1500, 315}},
        {"txtOptics1Value", 5, K::TextBox, "SSActiveTabs2", 1, "Lens2DC", {2400, 2340, 1500, 315}},
        {"txtOptics1Value",
         6,
         K::TextBox,
         "SSActiveTabs2",
         1,
         "Lens2RF V",
         {2400, 2760, 1500, 315}},
        {"txtOptics1Value",
         7,
         K::TextBox,
         "SSActiveTabs2",
         1,
         "Lens2 phase",
         {2400, 3180, 1500, 315}},
        {"chkLens2RFTableEnable",
         -1,
         K::CheckBox,
         "SSActiveTabs2",
         1,
         "Enable Dynamic Lens 2 RF",
         {4200, 2760, 3200, 300}},
        {"chkLens2DCTableEnable",
         -1,
         K::CheckBox,
         "SSActiveTabs2",
         1,
         "Enable Dynamic Lens 2 DC",
         {4200, 2340, 3200, 300}},
        {"txtMS1Value", 1, K::TextBox, "SSActiveTabs2", 2, "QuadAMU", {2400, 720, 1500, 315}},
        {"txtMS1Value", 2, K::TextBox, "SSActiveTabs2", 2, "DC", {2400, 1140, 1500, 315}},
        {"txtMS1Value", 3, K::TextBox, "SSActiveTabs2", 2, "PostFilter", {2400, 1560, 1500, 315}},
        {"txtMS1Value", 4, K::TextBox, "SSActiveTabs2", 2, "Width Gain", {2400, 1980, 1500, 315}},
        {"txtMS1Value", 5, K::TextBox, "SSActiveTabs2", 2, "Width Offset", {2400, 2400, 1500, 315}},
        {"txtMS1Value", 6, K::TextBox, "SSActiveTabs2", 2, "Mass Gain", {2400, 2820, 1500, 315}},
        {"txtMS1Value", 7, K::TextBox, "SSActiveTabs2", 2, "Mass Offset", {2400, 3240, 1500, 315}},
        {"optMS1Mode",
         0,
         K::OptionButton,
         "SSActiveTabs2",
         2,
         "Total Ion",
         {5400, 240, 1800, 300},
         true,
         true,
         1},
        {"optMS1Mode", 1, K::OptionButton, "SSActiveTabs2", 2, "Isolation", {5400, 600, 1800, 300}},
        {"optMS1Mode", 2, K::OptionButton, "SSActiveTabs2", 2, "Profile", {5400, 960, 1800, 300}},
        // The Quad sub-tab's frames and buttons that the MS1 mode shows or hides.
        {"frmProfile",
         -1,
         K::Frame,
         "SSActiveTabs2",
         2,
         "Profile Parameters",
         {4200, 1440, 5640, 3300},
         false},
        {"cmdProfile", -1, K::CommandButton, "frmProfile", 0, "Profile", {120, 300, 1700, 435}},
        {"cmdCalibratePeakWidth",
         -1,
         K::CommandButton,
         "frmProfile",
         0,
         "Cal. Peak Width",
         {1920, 300, 1700, 435}},
        {"cmdCalibrateMassAxis",
         -1,
         K::CommandButton,
         "frmProfile",
         0,
         "Cal. Mass Axis",
         {3720, 300, 1700, 435}},
        {"txtMidSlit", -1, K::TextBox, "SSActiveTabs2", 4, "", {6600, 2400, 1500, 315}, false},
        {"txtSlitExit", -1, K::TextBox, "SSActiveTabs2", 4, "", {6600, 2820, 1500, 315}, false},
        // TOF sub-tab: the flight tube's voltages on their frame beside the
        // acquisition frames (made first: the fields lie on it); "Pusher
        // Offset" hidden until revealed.
        {"fraTOFSPs", -1, K::Frame, "SSActiveTabs2", 5, "", {5460, 120, 4380, 3540}},
        {"txtMS2Value", 0, K::TextBox, "SSActiveTabs2", 5, "Pusher", {7680, 240, 1500, 315}},
        {"txtMS2Value", 1, K::TextBox, "SSActiveTabs2", 5, "Puller", {7680, 660, 1500, 315}},
        {"txtMS2Value",
         2,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Puller Offset",
         {7680, 1080, 1500, 315}},
        {"txtMS2Value", 3, K::TextBox, "SSActiveTabs2", 5, "Acc Focus", {7680, 1500, 1500, 315}},
        {"txtMS2Value", 4, K::TextBox, "SSActiveTabs2", 5, "Mirror Front", {7680, 1920, 1500, 315}},
        {"txtMS2Value", 5, K::TextBox, "SSActiveTabs2", 5, "Mirror Mid", {7680, 2340, 1500, 315}},
        {"txtMS2Value", 6, K::TextBox, "SSActiveTabs2", 5, "Mirror Back", {7680, 2760, 1500, 315}},
        {"lblMS2Name",
         9,
         K::Label,
         "SSActiveTabs2",
         5,
         "Pusher Offset",
         {5580, 3210, 2040, 255},
         false},
        {"txtMS2Value",
         9,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Pusher Offset",
         {7680, 3180, 1500, 315},
         false},
        {"lblMS2Units", 9, K::Label, "SSActiveTabs2", 5, "V", {9240, 3210, 480, 255}, false},
        // Detector sub-tab: the detector's frame with the low-gain offset
        // hidden on it; the dual-gain fields and the hold-off beside it,
        // hidden too.
        {"fraDetector", -1, K::Frame, "SSActiveTabs2", 6, "", {120, 60, 5160, 1860}},
        {"txtDetectorValue", 0, K::TextBox, "SSActiveTabs2", 6, "MCP", {2400, 240, 1500, 315}},
        {"txtDetectorValue", 1, K::TextBox, "SSActiveTabs2", 6, "PMT", {2400, 660, 1500, 315}},
        {"txtDetectorValue",
         2,
         K::TextBox,
         "SSActiveTabs2",
         6,
         "Amp Offset",
         {2400, 1080, 1500, 315}},
        {"lblDetectorName",
         100,
         K::Label,
         "SSActiveTabs2",
         6,
         "Low Amp Offset",
         {300, 1530, 2040, 255},
         false},
        {"txtDetectorValue",
         100,
         K::TextBox,
         "SSActiveTabs2",
         6,
         "Low Amp Offset",
         {2400, 1500, 1500, 315},
         false},
        {"lblDetectorUnits",
         100,
         K::Label,
         "SSActiveTabs2",
         6,
         "DAC",
         {3960, 1530, 900, 255},
         false},
        {"lblDetectorName",
         101,
         K::Label,
         "SSActiveTabs2",
         6,
         "Abundance Ratio:",
         {300, 2130, 2040, 255},
         false},
        {"txtDetectorValue",
         101,
         K::TextBox,
         "SSActiveTabs2",
         6,
         "Abundance Ratio:",
         {2400, 2100, 1500, 315},
         false},
        {"lblDetectorName",
         102,
         K::Label,
         "SSActiveTabs2",
         6,
         "Delta (ns) t0:",
         {300, 2550, 2040, 255},
         false},
        {"txtDetectorValue",
         102,
         K::TextBox,
         "SSActiveTabs2",
         6,
         "Delta (ns) t0:",
         {2400, 2520, 1500, 315},
         false},
        {"lblSetpointName",
         0,
         K::Label,
         "SSActiveTabs2",
         6,
         "Acq Hold Off (ns)",
         {300, 2970, 2040, 255},
         false},
        {"txtSetpointValue",
         0,
         K::TextBox,
         "SSActiveTabs2",
         6,
         "Acq Hold Off (ns)",
         {2400, 2940, 1500, 315},
         false},
        {"txtFunnelValue", 0, K::TextBox, "SSActiveTabs2", 8, "Funnel DC", {2400, 240, 1500, 315}},
        {"txtFunnelValue",
         1,
         K::TextBox,
         "SSActiveTabs2",
         8,
         "Funnel Voltage Drop",
         {2400, 660, 1500, 315}},
        {"txtFunnelValue",
         2,
         K::TextBox,
         "SSActiveTabs2",
         8,
         "RF Voltage",
         {2400, 1080, 1500, 315}},
        {"txtFunnelValue",
         3,
         K::TextBox,
         "SSActiveTabs2",
         8,
         "Funnel Voltage Drop",
         {2400, 1500, 1500, 315}},
        {"txtFunnelValue",
         4,
         K::TextBox,
         "SSActiveTabs2",
         8,
         "RF Voltage",
         {2400, 1920, 1500, 315}},
        // Diagnostics page: the vacuum readouts with their names.
        {"frmVacuum", -1, K::Frame, "SSActiveTabs1", 4, "Vacuum", {240, 240, 5400, 3600}},
        {"lblDiagnosticName", 0, K::Label, "frmVacuum", 0, "Rough Vac (T)", {120, 360, 2400, 255}},
        {"lblDiagnosticValue", 0, K::Label, "frmVacuum", 0, "", {2640, 360, 1800, 255}},
        {"lblDiagnosticUnit", 0, K::Label, "frmVacuum", 0, "V", {4500, 360, 780, 255}},
        {"lblDiagnosticName", 1, K::Label, "frmVacuum", 0, "Quad Vac (T)", {120, 780, 2400, 255}},
        {"lblDiagnosticValue", 1, K::Label, "frmVacuum", 0, "", {2640, 780, 1800, 255}},
        {"lblDiagnosticUnit", 1, K::Label, "frmVacuum", 0, "V", {4500, 780, 780, 255}},
        {"lblDiagnosticName", 9, K::Label, "frmVacuum", 0, "TOF Vac (T)", {120, 1200, 2400, 255}},
        {"lblDiagnosticValue", 9, K::Label, "frmVacuum", 0, "", {2640, 1200, 1800, 255}},
        {"lblDiagnosticUnit", 9, K::Label, "frmVacuum", 0, "V", {4500, 1200, 780, 255}},
        {"lblDiagnosticName", 2, K::Label, "frmVacuum", 0, "Turbo1 Speed", {120, 1620, 2400, 255}},
        {"lblDiagnosticValue", 2, K::Label, "frmVacuum", 0, "", {2640, 1620, 1800, 255}},
        {"lblDiagnosticUnit", 2, K::Label, "frmVacuum", 0, "V", {4500, 1620, 780, 255}},
        {"lblDiagnosticName", 3, K::Label, "frmVacuum", 0, "Turbo1 Power", {120, 2040, 2400, 255}},
        {"lblDiagnosticValue", 3, K::Label, "frmVacuum", 0, "", {2640, 2040, 1800, 255}},
        {"lblDiagnosticUnit", 3, K::Label, "frmVacuum", 0, "V", {4500, 2040, 780, 255}},
        {"lblDiagnosticName", 4, K::Label, "frmVacuum", 0, "Turbo2 Speed", {120, 2460, 2400, 255}},
        {"lblDiagnosticValue", 4, K::Label, "frmVacuum", 0, "", {2640, 2460, 1800, 255}},
        {"lblDiagnosticUnit", 4, K::Label, "frmVacuum", 0, "V", {4500, 2460, 780, 255}},
        {"lblDiagnosticName", 5, K::Label, "frmVacuum", 0, "Turbo2 Power", {120, 2880, 2400, 255}},
        {"lblDiagnosticValue", 5, K::Label, "frmVacuum", 0, "", {2640, 2880, 1800, 255}},
        {"lblDiagnosticUnit", 5, K::Label, "frmVacuum", 0, "V", {4500, 2880, 780, 255}},
        {"cmdVent", -1, K::CommandButton, "frmVacuum", 0, "Vent", {120, 3240, 1700, 300}},
        {"cmdPumpDown", -1, K::CommandButton, "frmVacuum", 0, "Pump Down", {1920, 3240, 1700, 300}},
        {"Label9", -1, K::Label, "SSActiveTabs1", 4, "Quad Temp", {360, 4080, 2400, 255}},
        {"lblDiagnosticValue", 8, K::Label, "SSActiveTabs1", 4, "Not Yet", {2880, 4080, 1800, 255}},
        {"lblDiagnosticUnit", 8, K::Label, "SSActiveTabs1", 4, "F", {4740, 4080, 600, 255}},
        // Calibration page: the current mass coefficients with their labels
        // (boxes 2 to 7 and the settings labels show in the extended view
        // only), the view switch, and the calibrate and check buttons.
        {"frmCalCoefficients",
         -1,
         K::Frame,
         "SSActiveTabs1",
         1,
         "Current Mass Coefficients",
         {240, 240, 6600, 4800}},
        {"lblCalCoefName", 0, K::Label, "frmCalCoefficients", 0, "a = ", {120, 390, 1140, 255}},
        {"txtCalCoef", 0, K::TextBox, "frmCalCoefficients", 0, "", {1320, 360, 2400, 315}},
        {"lblCalCoefName", 1, K::Label, "frmCalCoefficients", 0, "t0 = ", {120, 810, 1140, 255}},
        {"txtCalCoef", 1, K::TextBox, "frmCalCoefficients", 0, "", {1320, 780, 2400, 315}},
        {"lblCalCoefName",
         2,
         K::Label,
         "frmCalCoefficients",
         0,
         "a2 = ",
         {120, 1230, 1140, 255},
         false},
        {"txtCalCoef", 2, K::TextBox, "frmCalCoefficients", 0, "", {1320, 1200, 2400, 315}, false},
        {"lblCalCoefName",
         3,
         K::Label,
         "frmCalCoefficients",
         0,
         "b2 = ",
         {120, 1650, 1140, 255},
         false},
        {"txtCalCoef", 3, K::TextBox, "frmCalCoefficients", 0, "", {1320, 1620, 2400, 315}, false},
        {"lblCalCoefName",
         4,
         K::Label,
         "frmCalCoefficients",
         0,
         "c2 = ",
         {120, 2070, 1140, 255},
         false},
        {"txtCalCoef", 4, K::TextBox, "frmCalCoefficients", 0, "", {1320, 2040, 2400, 315}, false},
        {"lblCalCoefName",
         5,
         K::Label,
         "frmCalCoefficients",
         0,
         "d2 = ",
         {120, 2490, 1140, 255},
         false},
        {"txtCalCoef", 5, K::TextBox, "frmCalCoefficients", 0, "", {1320, 2460, 2400, 315}, false},
        {"lblCalCoefName",
         6,
         K::Label,
         "frmCalCoefficients",
         0,
         "e2 = ",
         {120, 2910, 1140, 255},
         false},
        {"txtCalCoef", 6, K::TextBox, "frmCalCoefficients", 0, "", {1320, 2880, 2400, 315}, false},
        {"lblCalCoefName",
         7,
         K::Label,
         "frmCalCoefficients",
         0,
         "f2 = ",
         {120, 3330, 1140, 255},
         false},
        {"txtCalCoef", 7, K::TextBox, "frmCalCoefficients", 0, "", {1320, 3300, 2400, 315}, false},
        {"lblValueUseFlagsName",
         -1,
         K::Label,
         "frmCalCoefficients",
         0,
         "ValueUseFlag:",
         {120, 3840, 1800, 255},
         false},
        {"lblValueUseFlags",
         -1,
         K::Label,
         "frmCalCoefficients",
         0,
         "",
         {2040, 3840, 1800, 255},
         false},
        {"lblTraditionalWeightingName",
         -1,
         K::Label,
         "frmCalCoefficients",
         0,
         "TradWeighting:",
         {120, 4140, 1800, 255},
         false},
        {"lblTraditionalWeighting",
         -1,
         K::Label,
         "frmCalCoefficients",
         0,
         "",
         {2040, 4140, 1800, 255},
         false},
        {"lblPolynomialWeightingName",
         -1,
         K::Label,
         "frmCalCoefficients",
         0,
         "PolyWeighting:",
         {120, 4440, 1800, 255},
         false},
        {"lblPolynomialWeighting",
         -1,
         K::Label,
         "frmCalCoefficients",
         0,
         "",
         {2040, 4440, 1800, 255},
         false},
        {"cmdCalStdExt",
         -1,
         K::CommandButton,
         "frmCalCoefficients",
         0,
         "Show Extended",
         {3960, 360, 2400, 435}},
        {"cmdCalCoef",
         0,
         K::CommandButton,
         "SSActiveTabs1",
         1,
         "Calibrate",
         {7200, 360, 1500, 435}},
        {"cmdCalCoef",
         1,
         K::CommandButton,
         "SSActiveTabs1",
         1,
         "Check",
         {7200, 900, 1500, 435},
         false},
        // Instrument State page: the instrument mode frame with the mass range,
        // fast polarity switching, the five modes and the slicer mode; the
        // hidden R && D frame (sampling rate 1 to 3: option 0 holds no rate).
        {"FraInstStateUI_Advanced",
         -1,
         K::Frame,
         "SSActiveTabs1",
         5,
         "Instrument Mode",
         {240, 240, 7200, 4200}},
        {"lblInstrumentStateName",
         2,
         K::Label,
         "FraInstStateUI_Advanced",
         0,
         "Mass Range",
         {240, 600, 2400, 255}},
        {"cmbInstrumentStateValue",
         2,
         K::ComboBox,
         "FraInstStateUI_Advanced",
         0,
         "",
         {2760, 540, 3000, 315}},
        {"lblInstrumentStateName",
         3,
         K::Label,
         "FraInstStateUI_Advanced",
         0,
         "Fast Polarity Switching",
         {240, 1020, 2400, 255}},
        {"cmbInstrumentStateValue",
         3,
         K::ComboBox,
         "FraInstStateUI_Advanced",
         0,
         "",
         {2760, 960, 3000, 315}},
        {"optAdv4GHzInstrumentState",
         0,
         K::OptionButton,
         "FraInstStateUI_Advanced",
         0,
         "High Resolution (4 GHz, High Res Mode)",
         {240, 1500, 5400, 300}},
        {"optAdv4GHzInstrumentState",
         1,
         K::OptionButton,
         "FraInstStateUI_Advanced",
         0,
         "4 GHz (High Resolution Mode disabled)",
         {240, 1860, 5400, 300}},
        {"optAdv4GHzInstrumentState",
         2,
         K::OptionButton,
         "FraInstStateUI_Advanced",
         0,
         "Extended Dynamic Range (2 GHz)",
         {240, 2220, 5400, 300}},
        {"optAdv4GHzInstrumentState",
         3,
         K::OptionButton,
         "FraInstStateUI_Advanced",
         0,
         "Extended Mass Range (1 GHz)",
         {240, 2580, 5400, 300}},
        {"optAdv4GHzInstrumentState",
         4,
         K::OptionButton,
         "FraInstStateUI_Advanced",
         0,
         "Extended Mass Range (2 GHz)",
         {240, 2580, 5400, 300},
         false},
        {"lblSlicerMode",
         -1,
         K::Label,
         "FraInstStateUI_Advanced",
         0,
         "Slicer Mode:",
         {240, 3060, 1500, 255},
         false},
        {"optSlicerPosition",
         0,
         K::OptionButton,
         "FraInstStateUI_Advanced",
         0,
         "High Resolution",
         {1800, 3000, 2000, 300},
         false},
        {"optSlicerPosition",
         1,
         K::OptionButton,
         "FraInstStateUI_Advanced",
         0,
         "High Sensitivity",
         {3900, 3000, 2000, 300},
         false},
        {"fraRAndDUI",
         -1,
         K::Frame,
         "SSActiveTabs1",
         5,
         "R && D UI",
         {7680, 240, 5400, 3000},
         false},
        {"lblInstrumentStateName",
         1,
         K::Label,
         "fraRAndDUI",
         0,
         "Sampling Rate",
         {3900, 330, 1400, 255}},
        {"lblInstrumentStateName",
         4,
         K::Label,
         "fraRAndDUI",
         0,
         "High Resolution Mode",
         {3300, 870, 2000, 255}},
        {"lblInstrumentStateName",
         5,
         K::Label,
         "fraRAndDUI",
         0,
         "Gain Channel Selection",
         {240, 1740, 3000, 255}},
        {"optSamplingRate", 0, K::OptionButton, "fraRAndDUI", 0, "", {120, 300, 100, 300}, false},
        {"optSamplingRate", 1, K::OptionButton, "fraRAndDUI", 0, "1 GHz", {240, 300, 1100, 300}},
        {"optSamplingRate", 2, K::OptionButton, "fraRAndDUI", 0, "2 GHz", {1440, 300, 1100, 300}},
        {"optSamplingRate", 3, K::OptionButton, "fraRAndDUI", 0, "4 GHz", {2640, 300, 1100, 300}},
        {"chkPeakPicking",
         -1,
         K::CheckBox,
         "fraRAndDUI",
         0,
         "High Resolution Mode",
         {240, 840, 3000, 300}},
        {"optGainChannelSelect",
         0,
         K::OptionButton,
         "fraRAndDUI",
         0,
         "Off",
         {240, 1380, 1100, 300}},
        {"optGainChannelSelect",
         1,
         K::OptionButton,
         "fraRAndDUI",
         0,
         "High",
         {1440, 1380, 1100, 300}},
        {"optGainChannelSelect",
         2,
         K::OptionButton,
         "fraRAndDUI",
         0,
         "Low",
         {2640, 1380, 1100, 300}},
        {"optGainChannelSelect",
         3,
         K::OptionButton,
         "fraRAndDUI",
         0,
         "Dual",
         {3840, 1380, 1100, 300}},
        // Autotune page: the quadrupole tunes and the preference check boxes.
        {"FraQuadAutotunes",
         -1,
         K::Frame,
         "SSActiveTabs1",
         2,
         "Quadrupole",
         {8880, 2940, 3600, 1500}},
        {"cmdAutotune",
         8,
         K::CommandButton,
         "FraQuadAutotunes",
         0,
         "Initial Quad Tune",
         {120, 300, 3360, 435}},
        {"cmdAutotune",
         6,
         K::CommandButton,
         "FraQuadAutotunes",
         0,
         "Quad Tune",
         {120, 840, 3360, 435}},
        {"chkAdjustAbundancesEnable",
         -1,
         K::CheckBox,
         "SSActiveTabs1",
         2,
         "Adjust abundances for optimal calibration",
         {8880, 4620, 5400, 300}},
        {"chkDisableAbImmuneCalibration",
         -1,
         K::CheckBox,
         "SSActiveTabs1",
         2,
         "Always perform only Quick Calibration",
         {8880, 4980, 5400, 300},
         false},
        {"chkCalibrateBeforeCheckTOFTune",
         -1,
         K::CheckBox,
         "SSActiveTabs1",
         2,
         "Calibrate before generating Tune Report",
         {8880, 5340, 5400, 300}},
        {"chkEnableAutotuneForAllSources",
         -1,
         K::CheckBox,
         "SSActiveTabs1",
         2,
         "ADVANCED: Enable autotuning all sources",
         {8880, 5700, 5400, 300}},
        {"chkPauseForCalibrantSwap",
         -1,
         K::CheckBox,
         "fraConfigurableTOFTunePane",
         0,
         "Pause Between Autotunes (for Calibration Solution Swapping)",
         {120, 6300, 8400, 300}},
        // Diagnostics page: the slicer's index search (one model only).
        {"cmdAutoIndexSlicer",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         4,
         "AutoIndex Slicer",
         {6000, 240, 2400, 435},
         false},
        // Instrument State page: the basic instrument-mode frame of the
        // instruments without the advanced modes.
        {"fraInstStateUI_Basic",
         -1,
         K::Frame,
         "SSActiveTabs1",
         5,
         "Instrument Mode",
         {7680, 240, 3600, 1200},
         false},
        // Preferences page.
        {"chkWarnNonDefaultMassList",
         -1,
         K::CheckBox,
         "SSActiveTabs1",
         6,
         "Warn before calibration if non-default masses selected",
         {240, 240, 6000, 300}},
        // Quad sub-tab: the profile's averages, transients and steps under
        // their labels, the two profile masses.
        {"lblProfileAverages", -1, K::Label, "frmProfile", 0, "# Averages", {120, 840, 1300, 255}},
        {"lblProfileTransients",
         -1,
         K::Label,
         "frmProfile",
         0,
         "# Transients",
         {1500, 840, 1300, 255}},
        {"lblProfileNumSteps", -1, K::Label, "frmProfile", 0, "# Steps", {2880, 840, 1200, 255}},
        {"cmbProfileAverages", -1, K::ComboBox, "frmProfile", 0, "", {120, 1110, 1300, 315}},
        {"cmbProfileTransients", -1, K::ComboBox, "frmProfile", 0, "", {1500, 1110, 1300, 315}},
        {"cmbProfileNumSteps", -1, K::ComboBox, "frmProfile", 0, "", {2880, 1110, 1200, 315}},
        {"lblMZ1", -1, K::Label, "frmProfile", 0, "m/z 1", {120, 1620, 1000, 255}},
        {"cmbMZ1", -1, K::ComboBox, "frmProfile", 0, "", {1200, 1560, 1200, 315}},
        {"lblMZ2", -1, K::Label, "frmProfile", 0, "m/z 2", {120, 2040, 1000, 255}},
        {"cmbMZ2", -1, K::ComboBox, "frmProfile", 0, "", {1200, 1980, 1200, 315}},
        // Manual Tune page: the manual ramp's parameter and inputs beside the
        // sub-tabs (every sub-tab shows it; the Quad sub-tab's profile mode
        // hides it). The parameter's name is the hidden label's caption.
        {"frmRamp", -1, K::Frame, "SSActiveTabs1", 3, "Ramp Parameter", {10200, 120, 4200, 2400}},
        {"lblRampParamName", -1, K::Label, "frmRamp", 0, "", {120, 300, 3960, 255}, false},
        {"txtRampParamFrom", -1, K::TextBox, "frmRamp", 0, "From", {1560, 360, 1200, 315}},
        {"txtRampParamTo", -1, K::TextBox, "frmRamp", 0, "To", {1560, 780, 1200, 315}},
        {"txtRampParamStep", -1, K::TextBox, "frmRamp", 0, "By", {1560, 1200, 1200, 315}},
        {"txtSettlingTime", -1, K::TextBox, "frmRamp", 0, "Settling Time", {1560, 1620, 1200, 315}},
        {"lblSettlingTimeUnits", -1, K::Label, "frmRamp", 0, "ms", {2820, 1650, 600, 255}},
        {"cmdRamp", 1, K::CommandButton, "frmRamp", 0, "Ramp", {1560, 1980, 1200, 345}},
        // Ramp sub-tab: the width of the window a ramp looks for each peak
        // in, as a percentage of the flight time or in m/z.
        {"fraPeakLocationWindow",
         -1,
         K::Frame,
         "SSActiveTabs2",
         7,
         "Peak Location Window Width",
         {120, 120, 4200, 1140}},
        {"txtMassOrTime", -1, K::TextBox, "fraPeakLocationWindow", 0, "", {240, 360, 1200, 315}},
        {"optPercentT",
         0,
         K::OptionButton,
         "fraPeakLocationWindow",
         0,
         "%time",
         {1680, 330, 1200, 300},
         true,
         true,
         1},
        {"optPercentT",
         1,
         K::OptionButton,
         "fraPeakLocationWindow",
         0,
         "m/z",
         {1680, 690, 1200, 300}},
        // Ramp sub-tab: the peak feature a manual ramp optimises.
        {"fraRampBasedOn",
         -1,
         K::Frame,
         "SSActiveTabs2",
         7,
         "Ramp Based On",
         {120, 1380, 4200, 2100}},
        {"optUse",
         0,
         K::OptionButton,
         "fraRampBasedOn",
         0,
         "Height",
         {240, 330, 3600, 300},
         true,
         true,
         1},
        {"optUse", 1, K::OptionButton, "fraRampBasedOn", 0, "Area", {240, 660, 3600, 300}},
        {"optUse", 2, K::OptionButton, "fraRampBasedOn", 0, "Resolution", {240, 990, 3600, 300}},
        {"optUse",
         3,
         K::OptionButton,
         "fraRampBasedOn",
         0,
         "Height and Resolution",
         {240, 1320, 3600, 300}},
        {"optUse", 4, K::OptionButton, "fraRampBasedOn", 0, "Baseline", {240, 1650, 3600, 300}},
        // Quad sub-tab: the profile window and the step size it gives.
        {"txtMS1Value", 11, K::TextBox, "frmProfile", 0, "Window", {1200, 2400, 900, 315}},
        {"lblWindowUnits", -1, K::Label, "frmProfile", 0, "amu", {2160, 2430, 600, 255}},
        {"txtMS1Value", 12, K::TextBox, "frmProfile", 0, "Step Size", {1200, 2820, 900, 315}},
        {"lblStepSizeUnits", -1, K::Label, "frmProfile", 0, "amu", {2160, 2850, 600, 255}},
        // Optics 2 sub-tab: the TOF energy offset in its frame below the
        // rear-optics fields.
        {"fraTOFEnergyOffset", -1, K::Frame, "SSActiveTabs2", 4, "", {240, 3660, 4200, 720}},
        {"txtTOFEnergyOffSet",
         -1,
         K::TextBox,
         "fraTOFEnergyOffset",
         0,
         "TOF Energy Offset",
         {2160, 270, 1500, 315}},
        {"lblTOFEnergyOffsetUnits",
         -1,
         K::Label,
         "fraTOFEnergyOffset",
         0,
         "V",
         {3720, 300, 360, 255}},
        // Instrument State page: the frame "Tune File" below the instrument
        // mode and its Advanced/Basic switch, its name box and its three buttons; the hidden "Ramp
        // File"
        // frame keeps its one button.
        {"fraTuneFile", -1, K::Frame, "SSActiveTabs1", 5, "Tune File", {240, 5220, 7200, 1260}},
        {"txtTuneFileName", -1, K::TextBox, "fraTuneFile", 0, "Tune File:", {1200, 300, 5760, 315}},
        {"cmdFiles", 0, K::CommandButton, "fraTuneFile", 0, "Save", {1200, 720, 1500, 435}},
        {"cmdFiles", 1, K::CommandButton, "fraTuneFile", 0, "Save As...", {2820, 720, 1500, 435}},
        {"cmdFiles", 2, K::CommandButton, "fraTuneFile", 0, "Load...", {4440, 720, 1500, 435}},
        {"fraRampFile",
         -1,
         K::Frame,
         "SSActiveTabs1",
         5,
         "Ramp File",
         {7680, 3360, 5400, 780},
         false},
        {"cmdFiles", 4, K::CommandButton, "fraRampFile", 0, "Browse...", {120, 240, 1500, 435}},
    };
    for (const TuneControlSpec& spec : calibrationPageControls()) {
        const bool described = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
            return row.name == spec.name && row.index == spec.index;
        });
        if (!described)
            rows.push_back(spec);
    }
    // The engineering controls: hidden at the start and shown by the
    // engineering access, the gesture's label and the tools of the R && D page.
    const std::vector<TuneControlSpec> engineering = {
        // The gesture's target: no caption, nothing shows where it is.
        {"lblBackdoorAccess", -1, K::Label, "Picture1", 0, "", {15600, 8235, 1320, 195}},
        // Quad sub-tab: the profile tools of engineering.
        {"cmdContinuousProfile",
         -1,
         K::CommandButton,
         "SSActiveTabs2",
         2,
         "Continuous Profile",
         {7320, 240, 2340, 435},
         false},
        {"cmdAdjAcqRateForProfiling",
         -1,
         K::CommandButton,
         "SSActiveTabs2",
         2,
         "Adj Acq Rate for Profile",
         {7320, 780, 2340, 435},
         false},
        // Instrument State page: the Advanced/Basic switch of the mode frames.
        {"cmdInstStateAdvanced",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         5,
         "Basic",
         {240, 4620, 1800, 435}},
        // The R && D page.
        {"chkToggleConnectiontoDD",
         -1,
         K::CheckBox,
         "SSActiveTabs1",
         7,
         "connected to Driver",
         {240, 240, 3360, 300},
         true,
         true,
         1},
        {"chkHideAutotuneUI",
         -1,
         K::CheckBox,
         "SSActiveTabs1",
         7,
         "Hide Autotune UI",
         {240, 600, 3360, 300}},
        {"cmdBinarySearchViaFW",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         7,
         "BinarySearchAbViaFW",
         {240, 1560, 3120, 435}},
        {"cmdLoadQuistrel",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         7,
         "Load Quistrel",
         {240, 2100, 3120, 435}},
        {"cmdUnloadQuistrel",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         7,
         "Unload Quistrel",
         {240, 2640, 3120, 435}},
        {"cmdOpenInstrConnection",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         7,
         "Open Direct Instr Connection",
         {240, 3180, 3120, 435}},
        {"cmdCloseInstrConnection",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         7,
         "Close Direct Instr Connection",
         {240, 3720, 3120, 435}},
        {"cmdEnableLowMassCalib",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         7,
         "Enable Low Mass Calib",
         {240, 4260, 3120, 435}},
        {"cmdDisableLowMassCalib",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         7,
         "Disable Low Mass Calib",
         {240, 4800, 3120, 435}},
        {"fraRnDAutotunes", -1, K::Frame, "SSActiveTabs1", 7, "Autotunes", {3840, 240, 4680, 3240}},
        {"cmdOptimizeQuadAMU",
         -1,
         K::CommandButton,
         "fraRnDAutotunes",
         0,
         "Optimize QuadAMU",
         {240, 300, 2400, 435},
         false},
        {"cmdAutotune",
         9,
         K::CommandButton,
         "fraRnDAutotunes",
         0,
         "Optimize Lens 2",
         {240, 840, 2400, 435},
         false},
        {"chkLens2RFSelect",
         -1,
         K::CheckBox,
         "fraRnDAutotunes",
         0,
         "Lens2     RF/DC (check/uncheck)",
         {240, 1380, 4200, 300},
         true,
         true,
         1},
        {"lblPeakAndScans",
         -1,
         K::Label,
         "fraRnDAutotunes",
         0,
         "Peak  (ns)     numScans",
         {240, 1800, 3000, 255}},
        {"txtPeakTimeInNS", -1, K::TextBox, "fraRnDAutotunes", 0, "", {240, 2100, 1200, 315}},
        {"txtNumScansToTake", -1, K::TextBox, "fraRnDAutotunes", 0, "", {1560, 2100, 1080, 315}},
        {"cmdMeasureGain",
         -1,
         K::CommandButton,
         "fraRnDAutotunes",
         0,
         "Measure Gain",
         {240, 2580, 1680, 435}},
        {"lblApproxGain",
         -1,
         K::Label,
         "fraRnDAutotunes",
         0,
         "Approx. Gain",
         {2040, 2670, 1200, 255}},
        {"txtAvgPulseHeight", -1, K::TextBox, "fraRnDAutotunes", 0, "", {3300, 2640, 1200, 315}},
        {"fraSelfStressTesting",
         -1,
         K::Frame,
         "SSActiveTabs1",
         7,
         "Self/Stress Testing",
         {3840, 3660, 4680, 2580}},
        // The count's design text "1" comes with the engineering tools' texts.
        {"txtNumberRepeatAutotunes",
         -1,
         K::TextBox,
         "fraSelfStressTesting",
         0,
         "",
         {240, 360, 780, 315}},
        {"cmdRepeatTOFandQuadAutotunes",
         0,
         K::CommandButton,
         "fraSelfStressTesting",
         0,
         "Repeat TOF Tunes",
         {1200, 300, 3240, 435}},
        {"cmdRepeatTOFandQuadAutotunes",
         1,
         K::CommandButton,
         "fraSelfStressTesting",
         0,
         "Repeat TOF&&Quad Tunes",
         {1200, 840, 3240, 435}},
        {"cmdAcquireAbImmuneCalib",
         -1,
         K::CommandButton,
         "fraSelfStressTesting",
         0,
         "Repeat AbImmune Calibs",
         {1200, 1380, 3240, 435}},
        {"cmdRunAICSearch",
         -1,
         K::CommandButton,
         "fraSelfStressTesting",
         0,
         "Binary Search All Masses",
         {1200, 1920, 3240, 435}},
        // The status labels only the disabled status timer would fill.
        {"lblRunState", -1, K::Label, "SSActiveTabs1", 7, "", {8880, 240, 3600, 255}},
        {"lblReadyState", -1, K::Label, "SSActiveTabs1", 7, "", {8880, 600, 3600, 255}},
        {"lblMonitoredStatus", -1, K::Label, "SSActiveTabs1", 7, "", {8880, 960, 3600, 255}},
    };
    rows.insert(rows.end(), engineering.begin(), engineering.end());
    appendSourceParameterRows(rows);
    appendCellFieldRows(rows);
    appendOptics2FieldRows(rows);
    return withFieldLabels(std::move(rows));
}

std::vector<TuneTabSpec> makeTabs() {
    return {
        {"SSActiveTabs1", 1, "TOF Mass Calibration"},
        {"SSActiveTabs1", 2, "Autotune"},
        {"SSActiveTabs1", 3, "Manual Tune"},
        {"SSActiveTabs1", 4, "Diagnostics"},
        {"SSActiveTabs1", 5, "Instrument State"},
        {"SSActiveTabs1", 6, "Preferences"},
        // The engineering tab shows only once engineering access is revealed.
        {"SSActiveTabs1", 7, "R&&D", false},
        {"SSActiveTabs2", 1, "Optics 1"},
        {"SSActiveTabs2", 2, "Quad"},
        {"SSActiveTabs2", 3, "Cell"},
        {"SSActiveTabs2", 4, "Optics 2"},
        {"SSActiveTabs2", 5, "TOF"},
        {"SSActiveTabs2", 6, "Detector"},
        {"SSActiveTabs2", 7, "Ramp"},
        {"SSActiveTabs2", 8, "Funnel"},
    };
}

// The texts boxes hold at design time.
constexpr std::pair<std::string_view, std::string_view> kDesignTexts[] = {
    {"txtRampParamFrom", "10"},       {"txtRampParamTo", "200"},
    {"txtRampParamStep", "10"},       {"txtSettlingTime", "200"},
    {"txtMS1Value(11)", "20"},        {"txtMS1Value(12)", "2.5"},
    {"txtAdvancedMS2Value(0)", "10"}, {"txtAdvancedMS2Value(1)", "1"},
    {"txtAdvancedMS2Value(2)", "1"},  {"txtAdvancedMS2Value(3)", "1"},
    {"txtAdvancedMS2Value(6)", "1"},  {"txtAdvancedMS2Value(7)", "1000"},
    {"txtMassOrTime", "1"},
};
// Boxes that show a computed or fixed value on the button face.
constexpr std::string_view kButtonFaceBoxes[] = {
    "txtMS1Value(12)", "txtAdvancedMS2Value(0)", "txtAdvancedMS2Value(1)",
    "txtTuneFileName", "txtCurrentTuneFile",
};

// The transient length shows the setpoint; only "Override" unlocks it.
constexpr std::string_view kLockedBox = "txtAdvancedMS2Value(1)";

void applyState(Control& control, const TuneControlSpec& spec) {
    control.move(spec.rect.left, spec.rect.top);
    control.setWidth(spec.rect.width);
    control.setHeight(spec.rect.height);
    if (spec.kind != K::PictureBox && spec.kind != K::TabStrip && spec.kind != K::ComboBox &&
        spec.kind != K::Grid && spec.kind != K::ProgressBar)
        control.setCaption(std::string(spec.caption));
    control.setVisible(spec.visible);
    control.setEnabled(spec.enabled);
    if (auto* check = dynamic_cast<CheckBox*>(&control))
        check->setValue(static_cast<CheckValue>(spec.value));
    if (auto* option = dynamic_cast<OptionButton*>(&control); option && spec.value != 0)
        option->setValue(true);
    if (auto* box = dynamic_cast<TextBox*>(&control)) {
        const std::string name = tuneControlName(spec);
        for (const auto& [designed, text] : kDesignTexts)
            if (designed == name)
                box->setText(std::string(text));
        for (const std::string_view face : kButtonFaceBoxes)
            if (face == name)
                box->setBackColor(kColorButtonFace);
        if (name == kLockedBox)
            box->setLocked(true);
    }
}

std::unique_ptr<Control> makeControl(const TuneControlSpec& spec) {
    const std::string name = tuneControlName(spec);
    switch (spec.kind) {
    case K::Label:
        return std::make_unique<Label>(name);
    case K::Frame:
        return std::make_unique<Frame>(name);
    case K::PictureBox:
        return std::make_unique<PictureBox>(name);
    case K::CommandButton:
        return std::make_unique<CommandButton>(name);
    case K::CheckBox:
        return std::make_unique<CheckBox>(name);
    case K::TextBox:
        return std::make_unique<TextBox>(name);
    case K::ComboBox:
        return std::make_unique<ComboBox>(name);
    case K::ListBox:
        return std::make_unique<ListBox>(name);
    case K::TabStrip:
        return std::make_unique<TabStrip>(name);
    case K::Line:
        return std::make_unique<Line>(name);
    case K::Grid: // bound to its table by the page that owns it
        return std::make_unique<GridModel>(name);
    case K::ProgressBar:
        return std::make_unique<ProgressBar>(name);
    case K::OptionButton: // made by their group
    case K::ScrollBar:    // none on this form yet
        break;
    }
    throw std::invalid_argument("tune form: no plain control of kind " +
                                std::string(controlKindName(spec.kind)) + " for " + name);
}

} // namespace

const std::vector<TuneControlSpec>& tuneFormControls() {
    static const std::vector<TuneControlSpec> rows = makeControls();
    return rows;
}

const std::vector<TuneTabSpec>& tuneFormTabs() {
    static const std::vector<TuneTabSpec> tabs = makeTabs();
    return tabs;
}

std::string tuneFieldLabelName(const TuneControlSpec& spec) {
    // "txtOptics1Value" is labelled by "lblOptics1Name", at the same index.
    const std::string_view name = spec.name;
    if (spec.kind != K::TextBox || !name.starts_with("txt") || !name.ends_with("Value"))
        return {};
    const std::string label = "lbl" + std::string(name.substr(3, name.size() - 3 - 5)) + "Name";
    for (const TuneControlSpec& row : tuneFormControls()) {
        if (row.kind == K::Label && row.name == label && row.index == spec.index)
            return tuneControlName(row);
    }
    return {};
}

std::string tuneControlName(const TuneControlSpec& spec) {
    std::string name(spec.name);
    if (spec.index >= 0)
        name += "(" + std::to_string(spec.index) + ")";
    return name;
}

void buildTuneForm(Form& form) {
    const auto& rows = tuneFormControls();
    for (size_t i = 0; i < rows.size(); ++i) {
        const TuneControlSpec& spec = rows[i];
        if (spec.kind == K::OptionButton) {
            if (form.findOptionGroup(std::string(spec.name)))
                continue; // made with the group's first option
            // The options of one name, in index order from 0.
            std::vector<const TuneControlSpec*> options;
            for (size_t j = i; j < rows.size(); ++j) {
                if (rows[j].name == spec.name && rows[j].kind == K::OptionButton)
                    options.push_back(&rows[j]);
            }
            std::vector<std::string> captions;
            for (size_t n = 0; n < options.size(); ++n) {
                if (options[n]->index != static_cast<int>(n))
                    throw std::invalid_argument("tune form: option group " +
                                                std::string(spec.name) + " is not indexed 0..n");
                captions.emplace_back(options[n]->caption);
            }
            OptionGroup& group = form.addOptionGroup(std::string(spec.name), captions);
            for (size_t n = 0; n < options.size(); ++n)
                applyState(group.option(static_cast<int>(n)), *options[n]);
            continue;
        }
        Control& control = form.adopt(makeControl(spec));
        applyState(control, spec);
        if (auto* strip = dynamic_cast<TabStrip*>(&control)) {
            for (const TuneTabSpec& tab : tuneFormTabs()) {
                if (tab.strip != spec.name)
                    continue;
                const int index = strip->addTab(std::string(tab.caption), tab.key);
                strip->setTabVisible(index, tab.visible);
            }
        }
    }
    // The autotune status window shows its lines and keeps the last in view.
    if (auto* status = form.findAs<TextBox>("txtAutotuneStatus"))
        status->setMultiLine(true);
}
