// The plain colours the service program's window paints its states with.
#pragma once

#include "colours.h"

inline constexpr OleColor kRed = rgbColor(255, 0, 0);
inline constexpr OleColor kGreen = rgbColor(0, 255, 0);
inline constexpr OleColor kBlue = rgbColor(0, 0, 255);
inline constexpr OleColor kBlack = rgbColor(0, 0, 0);
