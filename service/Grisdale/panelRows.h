// Rows, elements and codes of the parameter panel that more than one part of
// the window names.
#pragma once

#include <cstdint>

inline constexpr int kDryingGasRow = 1;
inline constexpr int kGasTempRow = 3;
inline constexpr int kExtraRow = 28; // the hidden "Extra" row: the MS check box's state
inline constexpr int kPointsRow = 40;
inline constexpr int kStartRow = 42;
inline constexpr int kLengthRow = 43;
inline constexpr int kFirstVacuumElement = 67;
inline constexpr int kFirstChamberElement = 75;
inline constexpr int kMsStateElement = 77;
inline constexpr int kTypeElement = 79;
inline constexpr int16_t kQtofType = 14;
inline constexpr int16_t kHoldoffSeconds = 5;
inline constexpr int kEnterKey = 13;
