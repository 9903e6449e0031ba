// The controls of the MS block, the General, Source and Ref Mass tabs beside
// those the shell itself shows and hides (editorControls.h): their names and
// the routine that adds them to the editor's form as designed. The source
// rows share one index per row (caption, box, units, actual, actual units,
// actual caption); rows without a member simply have no control of it.
#pragma once

#include <array>

#include "form.h"

namespace ctl {
// ---- MS block ("MS (Seg)" panel, frame "TOF Spectra")
inline constexpr const char* fraTOFSpectra = "fraTOFSpectra";
inline constexpr const char* fraMSMassRange = "fraMSMassRange";
inline constexpr const char* fraMSRate = "fraMSRate";
inline constexpr const char* lblMinRange = "lblMSAcquire(0)";
inline constexpr const char* lblMaxRange = "lblMSAcquire(1)";
inline constexpr const char* lblRate = "lblMSAcquire(2)";
inline constexpr const char* lblTransients = "lblMSAcquire(3)";
inline constexpr const char* lblTime = "lblMSAcquire(4)";
inline constexpr const char* lblMinRangeUnit = "lblMSAcquire1(0)";
inline constexpr const char* lblMaxRangeUnit = "lblMSAcquire1(1)";
inline constexpr const char* lblRateUnit = "lblMSAcquire1(2)";
inline constexpr const char* lblTimeUnit = "lblMSAcquire1(3)";
inline constexpr const char* txtMinRange = "txtMinRange";
inline constexpr const char* txtMaxRange = "txtMaxRange";
inline constexpr const char* txtRate = "txtRate";
inline constexpr const char* txtTime = "txtTime";
inline constexpr const char* txtTransients = "txtTransients";
// The survey blocks' captions and boxes (their panels belong to the MS/MS pages).
inline constexpr const char* lblAutoSurveyMin = "lblSurveyScan(0)";
inline constexpr const char* lblAutoSurveyMax = "lblSurveyScan(1)";
inline constexpr const char* lblAutoSurveyMinUnit = "lblSurveyScan1(0)";
inline constexpr const char* lblAutoSurveyMaxUnit = "lblSurveyScan1(1)";
inline constexpr const char* txtAutoSurveyMin = "txtAutoSurveyMin";
inline constexpr const char* txtAutoSurveyMax = "txtAutoSurveyMax";
inline constexpr const char* txtAutoSurveyRate = "txtAutoSurveyRate";
inline constexpr const char* txtAutoSurveyTime = "txtAutoSurveyTime";
inline constexpr const char* txtAutoSurveyTransients = "txtAutoSurveyTransients";
inline constexpr const char* txtTargetSurveyMin = "txtTargetSurveyMin";
inline constexpr const char* txtTargetSurveyMax = "txtTargetSurveyMax";
inline constexpr const char* txtTargetSurveyRate = "txtTargetSurveyRate";
inline constexpr const char* txtTargetSurveyTime = "txtTargetSurveyTime";
inline constexpr const char* txtTargetSurveyTransients = "txtTargetSurveyTransients";
inline constexpr const char* chkTargetMaxTimeMS1 = "EnableIRMScan";
inline constexpr const char* txtTargetMaxTimeMS1 = "txtTargetMaxTimeMS1";

// ---- General page
inline constexpr const char* fraGeneralPolarity = "FrameIonPolarity";
inline constexpr const char* fraGeneralStorage = "fraGeneralDataStorage";
inline constexpr const char* fraThresholds = "fraStorageThresholds";
inline constexpr const char* fraGeneralLCStream = "fraGeneralLCStream";
inline constexpr const char* lblStorageMS = "lblStorageMS";
inline constexpr const char* lblAbsThresholdMS = "lblAbsThresholdMS";
inline constexpr const char* lblRelThresholdMS = "lblRelThresholdMS";
inline constexpr const char* txtAbsThreshold = "txtAbsThreshold";
inline constexpr const char* txtRelThreshold = "txtRelThreshold";
inline constexpr const char* grpLCStream = "optLCStream";
inline constexpr const char* optWaste = "optLCStream(0)";
inline constexpr const char* optToMS = "optLCStream(1)";
inline constexpr const char* chkNoTemp = "ChkNoTemp";
// The threshold boxes and their parameters, in the order the page writes and checks them.
struct ThresholdBox {
    const char* box;
    const char* parameter;
    const char* keyHandler; // the name its key handler traces under
};
inline constexpr ThresholdBox kThresholdBoxes[] = {
    {"txtAbsThreshold", "CenThrshldAbs", "txtDataStorageAbsThreshold_KeyPress"},
    {"txtRelThreshold", "CenThrshldRel", "txtDataStorageRelThreshold_KeyPress"},
    {"txtAbsThresholdMSMS", "CenThrshldAbsSurvey", "txtDataStorageAbsThresholdMS2_KeyPress"},
    {"txtRelThresholdMSMS", "CenThrshldRelSurvey", "txtDataStorageRelThresholdMS2_KeyPress"},
};
// The auto MS/MS page's isotope-model list, whose items the General page's labels add.
inline constexpr const char* lstIsotopeModel = "ComboIsotopeModel";

// ---- Source tab
inline constexpr const char* fraSource1 = "frmSource1";
inline constexpr const char* fraSource2 = "frmSource2";
inline constexpr const char* fraSourceTOF = "fraSourceTOF";
inline constexpr const char* fraMMSource = "MMSourceFrame";
inline constexpr const char* chkAPPIUVLamp = "chkAPPIUVLamp";
inline constexpr int kSourceRowCount = 15;
// Source row members by row: "lblSourceName(i)" caption, "txtSource(i)"
// box, "lblUnits1(i)" units, "lblSource(i)" actual, "lblUnits2(i)" its
// units, "lblSourceName2(i)" its caption.
inline constexpr const char* kSourceCaption = "lblSourceName";
inline constexpr const char* kSourceBox = "txtSource";
inline constexpr const char* kSourceUnits = "lblUnits1";
inline constexpr const char* kSourceActual = "lblSource";
inline constexpr const char* kSourceActualUnits = "lblUnits2";
inline constexpr const char* kSourceActualName = "lblSourceName2";
// Rows in the frames' order from top to bottom.
inline constexpr std::array<int, 6> kSegmentSourceRows = {0, 1, 2, 3, 11, 12};
inline constexpr std::array<int, 5> kExperimentSourceRows = {4, 5, 9, 10, 13};
inline constexpr std::array<int, 4> kTOFSourceRows = {6, 7, 8, 14};

// ---- Ref Mass tab
inline constexpr const char* fraRefMassCorrection = "fraRefMassCorrection";
inline constexpr const char* fraRefMassParameters = "fraRefMassParameters";
inline constexpr const char* fraRefMasses = "fraRefMasses";
inline constexpr const char* chkRefMassEnable = "chkRefMass(0)";
inline constexpr const char* chkRefMassBottleA = "chkRefMass(1)";
inline constexpr const char* cmdApplyBottleA = "cmdApplyBottleASetpoint";
// Boxes 2 Scans to Average (hidden), 3 Detection Window, 4 Minimum Height,
// 5 Ref Nebulizer, with "lblRefMassName(n)" and "lblRefMassUnit(n)".
inline constexpr const char* txtRefMass = "txtRefMass";
inline constexpr const char* lblRefMassName = "lblRefMassName";
inline constexpr const char* lblRefMassUnit = "lblRefMassUnit";
} // namespace ctl

// "name(i)".
std::string controlArrayName(const char* name, int index);

// Adds the controls above and the common area's stop-time controls
// (sourcePage.h) that the form does not hold yet, in container order.
void addScanAndSourceControls(Form& form);
