// The source page's setpoint rows and actual labels and the common area's
// stop-time controls: their control names (addScanAndSourceControls adds
// them to the form) and the slots of their parameters and actuals. AcqPages
// holds their routines (sourceSetpoints.cpp, sourceActuals.cpp,
// sourceValidation.cpp, commonArea.cpp). Runs on the editor's user-interface
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "Marrowick.h"
#include "form.h"
#include "scanPages/scanSourceControls.h"
#include "shell/editorControls.h"

namespace srcpage {

// ---- controls
// The members of a row (scanSourceControls.h adds them): the setpoint box,
// the actual label, the caption and the two units (there is no box 9; only
// rows 0 to 5, 9, 11 and 12 have an actual).
std::string txtSource(int row);
std::string lblSource(int row);
std::string lblSourceName(int row);
std::string lblUnits1(int row);
std::string lblUnits2(int row);
inline constexpr const char* comboMMSources = ctl::comboMultimodeSource;
using ctl::chkAPPIUVLamp;
inline constexpr const char* grpStopMode = "StopMode";
inline constexpr const char* optStopTime = "StopMode(0)";
inline constexpr const char* optNoLimit = "StopMode(1)";
inline constexpr const char* txtTuneFile = "txtCommonArea(0)";
inline constexpr const char* txtStopTime = "txtCommonArea(1)";
inline constexpr const char* lblStopTimeUnit = "lblStopTimeUnit";
inline constexpr int kStopTimeBox = 1;

// The rows with a setpoint box, and those with an actual label.
inline constexpr int kBoxRows[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14};
inline constexpr int kActualRows[] = {0, 1, 2, 3, 4, 5, 9, 11, 12};

enum Row : int {
    kRowGasTemp = 0,
    kRowVaporizer = 1,
    kRowDryingGas = 2,
    kRowNebulizer = 3,
    kRowCapillary = 4,
    kRowCorona = 5,
    kRowFragmentor = 6,
    kRowSkimmer = 7,
    kRowOctRFV = 8,
    kRowChargingVoltage = 10,
    kRowSheathGasTemp = 11,
    kRowSheathGasFlow = 12,
    kRowNozzleVoltage = 13,
    kRowCollisionEnergy = 14,
};


// ---- setpoint slots
enum Slot : int32_t {
    kSlotVCapES = 0,
    kSlotVCapChip = 1,
    kSlotVCapMicroES = 2,
    kSlotVCapAPPI = 3,
    kSlotCoronaPositive = 4,
    kSlotCoronaNegative = 5,
    kSlotSkim1 = 6,
    kSlotOctPeak = 7,
    kSlotGasTemp = 11,
    kSlotVaporAPCI = 12,
    kSlotDryingGas = 13,
    kSlotNebPres = 14,
    kSlotFragment = 16,
    kSlotStopTime = 17,
    kSlotStopMode = 20,
    kSlotVCapMALDI = 88,
    kSlotAPPIUV = 89,
    kSlotVCapMultimode = 91,
    kSlotVaporizer = 92,
    kSlotMultimodeSource = 94,
    kSlotTuneFileName = 96,
    kSlotChargingVolt = 180,
    kSlotVCapAPCI = 216,
    kSlotSheathGasTemp = 266,
    kSlotSheathGasFlow = 267,
    kSlotVCapXESI = 271,
    kSlotNozzleVoltage = 273,
    kSlotVCapGCAPCI = 305,
    kSlotCollEnergy = 313,
};

// ---- actual slots
enum ActualSlot : int32_t {
    kActualGasTemp = 0,
    kActualVapor = 1,
    kActualDryingGas = 2,
    kActualNebPres = 3,
    kActualCapCur = 6,
    kActualChamCur = 7,
    kActualCoronaVol = 8,
    kActualSprayChamType = 20,
    kActualRefNeb = 40,
};

// The marker of "no value" and "every label" in the actuals' refresh.
inline constexpr double kNoValue = -999.0;
// The largest difference between fragmentor and skimmer, V.
inline constexpr double kFragmentorSkimmerSpan = 365.0;

// The actual label's caption of a reading: the reading as text with a
// period and a leading blank when not negative, then the actual's format.
std::string actualCaption(double reading, const std::string& format);

} // namespace srcpage
