// The method editor's input checks that every page shares: a text tested
// against the limits the bound driver reports for the parameter behind it
// (setpoints through g_QvlMSSetpoints, data-dependent parameters through
// g_QvlMSDDESetpoint, read at every call), the mass-range tests, the whole
// number of a text, the text-box and grid-cell routines that paint their
// control, and the change handlers of the pages' boxes. Numbers in text are
// read in the C locale (vbcompat.h). Runs on the editor's user-interface
// thread, over that thread's EditorThreadState.
#pragma once

#include <cstdint>
#include <string>

#include "colours.h"
#include "controls.h"
#include "gridModel.h"
#include "shell/EditorThreadState.h"
#include "vbcompat.h"

// What the text-box routines raise for invalid input (its number carries no
// meaning; the description names the routine and the parameter).
inline constexpr int32_t kVbErrorInvalidParameter = 380;
// TextToLong's answer for a text it cannot take.
inline constexpr int32_t kTextToLongInvalid = INT32_MIN;
// The mass-range state's slot and the upper masses of its states 0 and 1.
inline constexpr int32_t kSlot_enumLenOfTrans = 220;
inline constexpr double kUpperMassLimitState0 = 1700.0;
inline constexpr double kUpperMassLimitState1 = 3200.0;
// The narrowest mass range, m/z.
inline constexpr double kMinimumMassRangeWidth = 100.0;

// The trace line of an error that a routine handles or passes on:
// "Error in <routine> - <number> - <description>".
std::string errorInText(const std::string& routine, const VbError& error);

// Text tests: True when the text is within the parameter's inclusive limits.
// A failing driver call is traced and raised again.
bool InputDouble_IsValid(EditorThreadState& state, int32_t index, const std::string& text);
bool DDEInputDouble_IsValid(EditorThreadState& state, int32_t index, const std::string& text);
bool DDEInputDoubleAllowEmpty_IsValid(EditorThreadState& state, int32_t index,
                                      const std::string& text);
// A precursor row's collision energy: empty or kNoCollisionEnergy (none),
// else a number from 0 V up to the parameter's maximum.
inline constexpr double kNoCollisionEnergy = -1.0;
bool DDECollisionEnergy_IsValid(EditorThreadState& state, int32_t index, const std::string& text);
// A whole number: no "." and TextToLong within the limits.
bool DDEInputLong_IsValid(EditorThreadState& state, int32_t index, const std::string& text);
// The lower bound of a mass range: at least the minimum and at least 100
// below the upper text, unless the upper text is no number.
bool InputMinRange_IsValid(EditorThreadState& state, int32_t index, const std::string& lower,
                           const std::string& upper);
bool DDEInputMinRange_IsValid(EditorThreadState& state, int32_t index, const std::string& lower,
                              const std::string& upper);
// The upper bound: at most the upper mass of the mass-range state and at
// least 100 above the lower text, unless the lower text is no number. An
// unknown state shows "Invalid instrument state: " and answers False.
bool InputMaxRange_IsValid(EditorThreadState& state, int32_t index, const std::string& upper,
                           const std::string& lower);

// The numeric text rounded to the nearest whole number (halves to even) when
// its magnitude is below 2147483647, else kTextToLongInvalid.
int32_t TextToLong(const std::string& text);

// Text boxes: paint the box window background and answer True when its text
// is valid; otherwise paint it kColorInvalid and raise VbError
// kVbErrorInvalidParameter ("<routine>: Invalid Parameter <index>"), so that
// a page check testing its boxes one after another ends at the first invalid
// one.
bool ValidateParamTextBox(EditorThreadState& state, int32_t index, TextBox& box);
bool ValidateDDEDoubleParamTextBox(EditorThreadState& state, int32_t index, TextBox& box);
bool ValidateDDELongParamTextBox(EditorThreadState& state, int32_t index, TextBox& box);

// Change handlers of the pages' boxes: validate, and mark the method changed
// (both dirty flags) only for valid text; invalid text is traced, never
// raised. TextBoxChanged_Handler marks only when markDirty is set.
void TextBoxChanged_Handler(EditorThreadState& state, int32_t index, TextBox& box, bool markDirty);
void DDELongTextBoxChanged_Handler(EditorThreadState& state, int32_t index, TextBox& box);
void DDEDoubleTextBoxChanged_Handler(EditorThreadState& state, int32_t index, TextBox& box);

// Grid cells: invalid paints kColorInvalid; valid paints window background
// unless the page painted the cell button face (not editable). An unknown
// cell is ignored.
void ColorCellForValidity(GridModel& grid, int row, int column, bool valid);
// Test the text the cell displays, paint the cell, answer the result; errors
// of the driver reach the caller.
bool ValidateDDEDoubleCell(EditorThreadState& state, GridModel& grid, int row, int column,
                           int32_t index, bool allowEmpty);
bool ValidateDDELongCell(EditorThreadState& state, GridModel& grid, int row, int column,
                         int32_t index);
bool ValidateDDECollisionEnergyCell(EditorThreadState& state, GridModel& grid, int row,
                                    int column, int32_t index);
