// The names of the editor form's controls and grids that the shell and its
// pages reach through the form (platform/ui's Form finds controls by name;
// elements of control arrays are named "name(i)").
#pragma once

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
// The common area's frame of the ion-source combo (not the hidden status frame).
inline constexpr const char* fraIonSourceSelection = "fraIonSourceSelection";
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
inline constexpr const char* lblCollisionEnergy = "lblSourceName(14)";
inline constexpr const char* txtCollisionEnergy = "txtSource(14)";
inline constexpr const char* lblCollisionEnergyUnit = "lblUnits1(14)";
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
// The data-storage options by StorageMode value: 0 None, 1 Profile, 2 Centroid, 3 Both.
inline constexpr const char* optNone = "optStorage(0)";
inline constexpr const char* optProfile = "optStorage(1)";
inline constexpr const char* optCentroid = "optStorage(2)";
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
// Option groups ("name(i)" are their options).
inline constexpr const char* grpExperiment = "optExperiment";
inline constexpr const char* grpPolarity = "optPolarity";
inline constexpr const char* grpStorage = "optStorage";
// The status strip: each label sits in its frame.
inline constexpr const char* kStatusLabels[] = {lblIonPolarity, lblDataStorage, lblLCStream,
                                                lblIonSource, lblScanDisplay};
inline constexpr const char* kStatusFrames[] = {fraIonPolarity, fraDataStorage, fraLCStream,
                                                fraIonSource, fraScanDisplay};
// ---- segment tables, scan range and scan rates: the cycle time and the
// exclusion delay it gives (the auto MS/MS page's boxes it reads are
// autoCtl::txtMaxPrecursors and autoCtl::txtActiveDelay).
inline constexpr const char* CycleTime = "CycleTime";
inline constexpr const char* lblCycleTime = "lblCycleTime";
inline constexpr const char* lblDelayTime = "lblDelayTime";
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
inline constexpr const char* kRedrawOrder[] = {
    AutoMSMS,         TargetMSMS,        ReferenceMass, CE2,      TargetCE2,    InExMassList,
    TimeSegments,     ScanSegments,      Chroms,        DEParams, AutoFixedCEs, TargetFixedCEs,
    AutoSlopeOffsets, TargetSlopeOffsets};
// The time-segment grid's start-time column.
inline constexpr const char* kTimeColumn = "Time (min)";
} // namespace grid
