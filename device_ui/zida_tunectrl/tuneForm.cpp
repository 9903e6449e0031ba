// The rows of the tune panel's form description and the form built from them.
#include "tuneForm.h"

#include <stdexcept>

namespace {

using K = ControlKind;

std::vector<TuneControlSpec> makeControls() {
    std::vector<TuneControlSpec> rows = {
        // The surface: the help viewer (an outside control the panel only
        // addresses; nothing of it is drawn) and the splitter with its panes.
        {"HtmlHelpControl1", -1, K::PictureBox, "", 0, "", {0, 0, 480, 480}, false},
        {"SSSplitter1", -1, K::PictureBox, "", 0, "", {0, 0, 18765, 12645}},
        {"ZIDATuneSpecCtl", -1, K::PictureBox, "SSSplitter1", 0, "", {30, 30, 18705, 4155}},
        {"Picture1", -1, K::PictureBox, "SSSplitter1", 0, "", {30, 4215, 18705, 8430}},
        // The left column.
        {"optIonPolarity", 0, K::OptionButton, "Picture1", 0, "Positive", {120, 120, 1300, 300}},
        {"optIonPolarity", 1, K::OptionButton, "Picture1", 0, "Negative", {1500, 120, 1300, 300}},
        {"SelectSourceType", -1, K::ComboBox, "Picture1", 0, "", {120, 540, 3600, 315}},
        {"SelectMMI", -1, K::ComboBox, "Picture1", 0, "", {120, 960, 3600, 315}, false},
        {"lblCurrentlyTuneMassRange", -1, K::Label, "Picture1", 0, "", {120, 7260, 3600, 255}},
        // Tune file, calibrant bottle, LC flow and vacuum.
        {"txtTuneFileName", -1, K::TextBox, "Picture1", 0, "Tune File:", {1200, 1440, 2520, 315}},
        {"optCalibSelection", 0, K::OptionButton, "Picture1", 0, "None", {120, 1920, 1100, 300}},
        {"optCalibSelection", 1, K::OptionButton, "Picture1", 0, "A", {1300, 1920, 1100, 300}},
        {"optCalibSelection", 2, K::OptionButton, "Picture1", 0, "B", {2480, 1920, 1100, 300}},
        {"optDivertValveValue", 0, K::OptionButton, "Picture1", 0, "Waste", {120, 2340, 1300, 300}},
        {"optDivertValveValue", 1, K::OptionButton, "Picture1", 0, "MS", {1500, 2340, 1300, 300}},
        {"cmdVent", -1, K::CommandButton, "Picture1", 0, "Vent", {120, 2760, 1700, 435}},
        {"cmdPumpDown", -1, K::CommandButton, "Picture1", 0, "Pump Down", {2000, 2760, 1700, 435}},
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
        // Autotune page.
        {"optTOFTuneType",
         0,
         K::OptionButton,
         "SSActiveTabs1",
         2,
         "Check Tune",
         {240, 240, 2400, 300}},
        {"optTOFTuneType",
         1,
         K::OptionButton,
         "SSActiveTabs1",
         2,
         "Quick Tune",
         {240, 600, 2400, 300}},
        {"optTOFTuneType",
         2,
         K::OptionButton,
         "SSActiveTabs1",
         2,
         "Standard Tune",
         {240, 960, 2400, 300}},
        {"optTOFTuneType",
         3,
         K::OptionButton,
         "SSActiveTabs1",
         2,
         "Set Detector Gain",
         {240, 1320, 2400, 300}},
        {"optTOFTuneType",
         4,
         K::OptionButton,
         "SSActiveTabs1",
         2,
         "Initial Tune",
         {240, 1680, 2400, 300}},
        {"chkTOFTunePolarity",
         0,
         K::CheckBox,
         "SSActiveTabs1",
         2,
         "Positive",
         {3000, 240, 2800, 300}},
        {"chkTOFTunePolarity",
         1,
         K::CheckBox,
         "SSActiveTabs1",
         2,
         "Negative",
         {3000, 600, 2800, 300}},
        {"chkTOFTunePolarity",
         2,
         K::CheckBox,
         "SSActiveTabs1",
         2,
         "Fast Polarity Switching",
         {3000, 960, 2800, 300}},
        {"cmdStartTOFAutotunes",
         -1,
         K::CommandButton,
         "SSActiveTabs1",
         2,
         "Start Autotune",
         {240, 2160, 2400, 435}},
        {"txtAutotuneStatus", -1, K::TextBox, "SSActiveTabs1", 2, "", {240, 2760, 8400, 3600}},
        {"chkEnableAutotuneForAllInstrumentModes",
         -1,
         K::CheckBox,
         "SSActiveTabs1",
         2,
         "ADVANCED: Enable autotuning in all Instrument Modes",
         {3000, 1680, 5400, 300}},
        // Manual Tune page: the sub-tab strip.
        {"SSActiveTabs2", -1, K::TabStrip, "SSActiveTabs1", 3, "", {120, 120, 14280, 6900}},
        {"cmbSelectPeakWidth", -1, K::ComboBox, "SSActiveTabs2", 2, "", {240, 240, 2000, 315}},
        // TOF sub-tab: transients, mass range, acquisition rate and time.
        {"txtAdvancedMS2Value",
         0,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Transients/Spectrum",
         {2400, 240, 1500, 315}},
        {"txtAdvancedMS2Value",
         1,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Length of Transients",
         {2400, 660, 1500, 315}},
        {"txtAdvancedMS2Value",
         2,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Min Range",
         {2400, 1200, 1500, 315}},
        {"txtAdvancedMS2Value",
         3,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Max Range",
         {2400, 1620, 1500, 315}},
        {"txtAdvancedMS2Value",
         6,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Acquisition Rate",
         {2400, 2160, 1500, 315}},
        {"txtAdvancedMS2Value",
         7,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Acquisition Time",
         {2400, 2580, 1500, 315}},
        // The setpoint fields: source parameters, collision energy, and the
        // Manual Tune sub-tabs (captions are those of the fields' labels).
        {"txtSource", 0, K::TextBox, "Picture1", 0, "Gas Temp.", {2100, 3360, 900, 315}},
        {"txtSource", 1, K::TextBox, "Picture1", 0, "Vaporizer", {2100, 3720, 900, 315}},
        {"txtSource", 2, K::TextBox, "Picture1", 0, "Drying Gas", {2100, 4080, 900, 315}},
        {"txtSource", 3, K::TextBox, "Picture1", 0, "Nebulizer", {2100, 4440, 900, 315}},
        {"txtSource", 4, K::TextBox, "Picture1", 0, "Capillary", {2100, 4800, 900, 315}},
        {"txtSource", 5, K::TextBox, "Picture1", 0, "Corona", {2100, 5160, 900, 315}},
        {"txtSource", 8, K::TextBox, "Picture1", 0, "Charging", {2100, 5520, 900, 315}},
        {"txtSource", 10, K::TextBox, "Picture1", 0, "Sheath Gas Temp", {2100, 5880, 900, 315}},
        {"txtSource", 11, K::TextBox, "Picture1", 0, "Sheath Gas Flow", {2100, 6240, 900, 315}},
        {"txtSource", 12, K::TextBox, "Picture1", 0, "Nozzle Voltage", {2100, 6600, 900, 315}},
        {"txtCollisionEnergy",
         -1,
         K::TextBox,
         "Picture1",
         0,
         "Collision Energy",
         {2100, 6960, 1500, 315}},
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
        {"optMS1Mode", 0, K::OptionButton, "SSActiveTabs2", 2, "Total Ion", {5400, 240, 1800, 300}},
        {"optMS1Mode", 1, K::OptionButton, "SSActiveTabs2", 2, "Isolation", {5400, 600, 1800, 300}},
        {"optMS1Mode", 2, K::OptionButton, "SSActiveTabs2", 2, "Profile", {5400, 960, 1800, 300}},
        // The Quad sub-tab's frames and buttons that the MS1 mode shows or hides.
        {"frmProfile",
         -1,
         K::Frame,
         "SSActiveTabs2",
         2,
         "Profile Parameters",
         {5400, 1440, 4200, 2400},
         false},
        {"cmdProfile", -1, K::CommandButton, "frmProfile", 0, "Profile", {120, 300, 1320, 435}},
        {"cmdCalibratePeakWidth",
         -1,
         K::CommandButton,
         "frmProfile",
         0,
         "Cal. Peak Width",
         {1500, 300, 1320, 435}},
        {"cmdCalibrateMassAxis",
         -1,
         K::CommandButton,
         "frmProfile",
         0,
         "Cal. Mass Axis",
         {2880, 300, 1320, 435}},
        {"frmRamp", -1, K::Frame, "SSActiveTabs2", 2, "Ramp Parameter", {9840, 240, 4200, 2400}},
        {"lblRampParamName",
         -1,
         K::Label,
         "frmRamp",
         0,
         "TOF Energy Offset",
         {120, 300, 3960, 255}},
        {"txtCellValue", 0, K::TextBox, "SSActiveTabs2", 3, "RF", {2400, 240, 1500, 315}},
        {"txtCellValue", 1, K::TextBox, "SSActiveTabs2", 3, "DC", {2400, 660, 1500, 315}},
        {"txtCellValue", 2, K::TextBox, "SSActiveTabs2", 3, "dV", {2400, 1080, 1500, 315}},
        {"txtCellValue",
         4,
         K::TextBox,
         "SSActiveTabs2",
         3,
         "Cell Entrance",
         {2400, 1500, 1500, 315}},
        {"txtCellValue", 5, K::TextBox, "SSActiveTabs2", 3, "Cell Exit", {2400, 1920, 1500, 315}},
        {"txtCellValue", 6, K::TextBox, "SSActiveTabs2", 3, "DAC", {2400, 2340, 1500, 315}},
        {"txtCellValue", 8, K::TextBox, "SSActiveTabs2", 3, "[Hex2DC]", {6600, 240, 1500, 315}},
        {"txtCellValue", 9, K::TextBox, "SSActiveTabs2", 3, "[Hex2RF]", {6600, 660, 1500, 315}},
        {"txtCellValue", 10, K::TextBox, "SSActiveTabs2", 3, "[Hex2dV]", {6600, 1080, 1500, 315}},
        {"optSelectedGas", 0, K::OptionButton, "SSActiveTabs2", 3, "OFF", {4200, 2760, 1200, 300}},
        {"optSelectedGas",
         1,
         K::OptionButton,
         "SSActiveTabs2",
         3,
         "Nitrogen",
         {4200, 3120, 1200, 300}},
        {"optSelectedGas",
         2,
         K::OptionButton,
         "SSActiveTabs2",
         3,
         "Argon",
         {4200, 3480, 1200, 300}},
        {"txtOptics2Value", 0, K::TextBox, "SSActiveTabs2", 4, "Oct2 DC", {2400, 240, 1500, 315}},
        {"txtOptics2Value", 1, K::TextBox, "SSActiveTabs2", 4, "Ion Focus", {2400, 660, 1500, 315}},
        {"txtOptics2Value", 2, K::TextBox, "SSActiveTabs2", 4, "Horiz Q", {2400, 1080, 1500, 315}},
        {"txtOptics2Value", 3, K::TextBox, "SSActiveTabs2", 4, "Vert Q", {2400, 1500, 1500, 315}},
        {"txtOptics2Value", 4, K::TextBox, "SSActiveTabs2", 4, "Top Slit", {2400, 1920, 1500, 315}},
        {"txtOptics2Value", 5, K::TextBox, "SSActiveTabs2", 4, "Bot Slit", {2400, 2340, 1500, 315}},
        {"txtOptics2Value", 6, K::TextBox, "SSActiveTabs2", 4, "Slicer", {2400, 2760, 1500, 315}},
        {"txtOptics2Value", 7, K::TextBox, "SSActiveTabs2", 4, "Oct2 RF", {2400, 3180, 1500, 315}},
        {"txtOptics2Value", 8, K::TextBox, "SSActiveTabs2", 4, "[Hex3DC]", {6600, 240, 1500, 315}},
        {"txtOptics2Value",
         9,
         K::TextBox,
         "SSActiveTabs2",
         4,
         "[ExtractorDC]",
         {6600, 660, 1500, 315}},
        {"txtOptics2Value", 11, K::TextBox, "SSActiveTabs2", 4, "Lens 3", {6600, 1080, 1500, 315}},
        {"txtMidSlit", -1, K::TextBox, "SSActiveTabs2", 4, "", {6600, 2400, 1500, 315}, false},
        {"txtSlitExit", -1, K::TextBox, "SSActiveTabs2", 4, "", {6600, 2820, 1500, 315}, false},
        {"txtMS2Value", 0, K::TextBox, "SSActiveTabs2", 5, "Pusher", {6600, 240, 1500, 315}},
        {"txtMS2Value", 1, K::TextBox, "SSActiveTabs2", 5, "Puller", {6600, 660, 1500, 315}},
        {"txtMS2Value",
         2,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Puller Offset",
         {6600, 1080, 1500, 315}},
        {"txtMS2Value", 3, K::TextBox, "SSActiveTabs2", 5, "Acc Focus", {6600, 1500, 1500, 315}},
        {"txtMS2Value", 4, K::TextBox, "SSActiveTabs2", 5, "Mirror Front", {6600, 1920, 1500, 315}},
        {"txtMS2Value", 5, K::TextBox, "SSActiveTabs2", 5, "Mirror Mid", {6600, 2340, 1500, 315}},
        {"txtMS2Value", 6, K::TextBox, "SSActiveTabs2", 5, "Mirror Back", {6600, 2760, 1500, 315}},
        {"txtMS2Value",
         9,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Pusher Offset",
         {6600, 3180, 1500, 315}},
        {"txtSetpointValue",
         0,
         K::TextBox,
         "SSActiveTabs2",
         5,
         "Acq Hold Off (ns)",
         {6600, 3600, 1500, 315}},
        {"txtDetectorValue", 0, K::TextBox, "SSActiveTabs2", 6, "MCP", {2400, 240, 1500, 315}},
        {"txtDetectorValue", 1, K::TextBox, "SSActiveTabs2", 6, "PMT", {2400, 660, 1500, 315}},
        {"txtDetectorValue",
         2,
         K::TextBox,
         "SSActiveTabs2",
         6,
         "Amp Offset",
         {2400, 1080, 1500, 315}},
        {"txtDetectorValue",
         100,
         K::TextBox,
         "SSActiveTabs2",
         6,
         "Low Amp Offset",
         {2400, 1500, 1500, 315}},
        {"txtDetectorValue",
         101,
         K::TextBox,
         "SSActiveTabs2",
         6,
         "Abundance Ratio:",
         {2400, 1920, 1500, 315}},
        {"txtDetectorValue",
         102,
         K::TextBox,
         "SSActiveTabs2",
         6,
         "Delta (ns) t0:",
         {2400, 2340, 1500, 315}},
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
        // The source readouts beside their fields (lblSource(6) the chamber current).
        {"lblSource", 0, K::Label, "Picture1", 0, "", {3060, 3390, 840, 255}},
        {"lblSource", 1, K::Label, "Picture1", 0, "", {3060, 3750, 840, 255}},
        {"lblSource", 2, K::Label, "Picture1", 0, "", {3060, 4110, 840, 255}},
        {"lblSource", 3, K::Label, "Picture1", 0, "", {3060, 4470, 840, 255}},
        {"lblSource", 7, K::Label, "Picture1", 0, "", {3060, 4830, 840, 255}},
        {"lblSource", 9, K::Label, "Picture1", 0, "", {3060, 5190, 840, 255}},
        {"lblSource", 10, K::Label, "Picture1", 0, "", {3060, 5910, 840, 255}},
        {"lblSource", 11, K::Label, "Picture1", 0, "", {3060, 6270, 840, 255}},
        {"lblSource", 6, K::Label, "Picture1", 0, "", {3060, 5550, 840, 255}},
        // Diagnostics page: the vacuum readouts with their names.
        {"frmVacuum", -1, K::Frame, "SSActiveTabs1", 4, "Vacuum", {240, 240, 5400, 3600}},
        {"lblDiagnosticName", 0, K::Label, "frmVacuum", 0, "Rough Vac (T)", {120, 360, 2400, 255}},
        {"lblDiagnosticValue", 0, K::Label, "frmVacuum", 0, "", {2640, 360, 2400, 255}},
        {"lblDiagnosticName", 1, K::Label, "frmVacuum", 0, "Quad Vac (T)", {120, 780, 2400, 255}},
        {"lblDiagnosticValue", 1, K::Label, "frmVacuum", 0, "", {2640, 780, 2400, 255}},
        {"lblDiagnosticName", 9, K::Label, "frmVacuum", 0, "TOF Vac (T)", {120, 1200, 2400, 255}},
        {"lblDiagnosticValue", 9, K::Label, "frmVacuum", 0, "", {2640, 1200, 2400, 255}},
        {"lblDiagnosticName", 2, K::Label, "frmVacuum", 0, "Turbo1 Speed", {120, 1620, 2400, 255}},
        {"lblDiagnosticValue", 2, K::Label, "frmVacuum", 0, "", {2640, 1620, 2400, 255}},
        {"lblDiagnosticName", 3, K::Label, "frmVacuum", 0, "Turbo1 Power", {120, 2040, 2400, 255}},
        {"lblDiagnosticValue", 3, K::Label, "frmVacuum", 0, "", {2640, 2040, 2400, 255}},
        {"lblDiagnosticName", 4, K::Label, "frmVacuum", 0, "Turbo2 Speed", {120, 2460, 2400, 255}},
        {"lblDiagnosticValue", 4, K::Label, "frmVacuum", 0, "", {2640, 2460, 2400, 255}},
        {"lblDiagnosticName", 5, K::Label, "frmVacuum", 0, "Turbo2 Power", {120, 2880, 2400, 255}},
        {"lblDiagnosticValue", 5, K::Label, "frmVacuum", 0, "", {2640, 2880, 2400, 255}},
        {"lblDiagnosticName", 8, K::Label, "SSActiveTabs1", 4, "Quad Temp", {360, 4080, 2400, 255}},
        {"lblDiagnosticValue", 8, K::Label, "SSActiveTabs1", 4, "Not Yet", {2880, 4080, 2400, 255}},
        // Calibration page: the current mass coefficients, the flag and
        // weighting labels, and the calibrate and check buttons.
        {"frmCalCoefficients",
         -1,
         K::Frame,
         "SSActiveTabs1",
         1,
         "Current Mass Coefficients",
         {240, 240, 6600, 4800}},
        {"txtCalCoef", 0, K::TextBox, "frmCalCoefficients", 0, "a = ", {1320, 360, 2400, 315}},
        {"txtCalCoef", 1, K::TextBox, "frmCalCoefficients", 0, "t0 = ", {1320, 780, 2400, 315}},
        {"txtCalCoef", 2, K::TextBox, "frmCalCoefficients", 0, "a2 = ", {1320, 1200, 2400, 315}},
        {"txtCalCoef", 3, K::TextBox, "frmCalCoefficients", 0, "b2 = ", {1320, 1620, 2400, 315}},
        {"txtCalCoef", 4, K::TextBox, "frmCalCoefficients", 0, "c2 = ", {1320, 2040, 2400, 315}},
        {"txtCalCoef", 5, K::TextBox, "frmCalCoefficients", 0, "d2 = ", {1320, 2460, 2400, 315}},
        {"txtCalCoef", 6, K::TextBox, "frmCalCoefficients", 0, "e2 = ", {1320, 2880, 2400, 315}},
        {"txtCalCoef", 7, K::TextBox, "frmCalCoefficients", 0, "f2 = ", {1320, 3300, 2400, 315}},
        {"lblCalSettingName",
         0,
         K::Label,
         "frmCalCoefficients",
         0,
         "ValueUseFlag:",
         {120, 3840, 1800, 255}},
        {"lblValueUseFlags", -1, K::Label, "frmCalCoefficients", 0, "", {2040, 3840, 1800, 255}},
        {"lblCalSettingName",
         1,
         K::Label,
         "frmCalCoefficients",
         0,
         "TradWeighting:",
         {120, 4140, 1800, 255}},
        {"lblTraditionalWeighting",
         -1,
         K::Label,
         "frmCalCoefficients",
         0,
         "",
         {2040, 4140, 1800, 255}},
        {"lblCalSettingName",
         2,
         K::Label,
         "frmCalCoefficients",
         0,
         "PolyWeighting:",
         {120, 4440, 1800, 255}},
        {"lblPolynomialWeighting",
         -1,
         K::Label,
         "frmCalCoefficients",
         0,
         "",
         {2040, 4440, 1800, 255}},
        {"cmdCalCoef",
         0,
         K::CommandButton,
         "SSActiveTabs1",
         1,
         "Calibrate",
         {7200, 360, 1500, 435}},
        {"cmdCalCoef", 1, K::CommandButton, "SSActiveTabs1", 1, "Check", {7200, 900, 1500, 435}},
        // Instrument State page: the mass range and fast polarity switching.
        {"lblInstrumentState",
         2,
         K::Label,
         "SSActiveTabs1",
         5,
         "Mass Range",
         {240, 300, 2400, 255}},
        {"cmbInstrumentStateValue", 2, K::ComboBox, "SSActiveTabs1", 5, "", {2760, 240, 3000, 315}},
        {"lblInstrumentState",
         3,
         K::Label,
         "SSActiveTabs1",
         5,
         "Fast Polarity Switching",
         {240, 720, 2400, 255}},
        {"cmbInstrumentStateValue", 3, K::ComboBox, "SSActiveTabs1", 5, "", {2760, 660, 3000, 315}},
        // Manual Tune page: the tune file in use.
        {"txtCurrentTuneFile", -1, K::TextBox, "SSActiveTabs1", 3, "", {120, 7080, 6000, 315}},
    };
    return rows;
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

void applyState(Control& control, const TuneControlSpec& spec) {
    if (spec.kind != K::PictureBox && spec.kind != K::TabStrip && spec.kind != K::ComboBox)
        control.setCaption(std::string(spec.caption));
    control.setVisible(spec.visible);
    control.setEnabled(spec.enabled);
    if (auto* check = dynamic_cast<CheckBox*>(&control))
        check->setValue(static_cast<CheckValue>(spec.value));
    if (auto* option = dynamic_cast<OptionButton*>(&control); option && spec.value != 0)
        option->setValue(true);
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
    case K::OptionButton: // made by their group
    case K::Grid:         // made by the page that binds it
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
}
