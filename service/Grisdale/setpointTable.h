// The service program's setpoint table: per panel row its name, limits,
// scroll step, default, linear conversion and decimals, and its membership of
// the two energy-offset groups; the conversions between the display value the
// panel shows and the instrument value the parameter block carries. The rows
// are data (kSetpointRows); build() makes the table anew from them. Owned by
// the main window, used on its thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kNumSetpoints = 68;
inline constexpr int kNumExtra = 14;
inline constexpr int kPanelRows = 63; // rows 0..62 have boxes
inline constexpr int kBlockElements = kNumSetpoints + kNumExtra; // 82

// The option elements, which have option buttons instead of a row.
inline constexpr int16_t kCdsIndex = 63;
inline constexpr int16_t kStreamIndex = 64;
inline constexpr int16_t kCellGasIndex = 65;
inline constexpr int16_t kBinWidthIndex = 66;

struct SetpointRow {
    const char* name;
    double minimum;
    double maximum;
    double step;
    double defaultValue;
    int decimals;
    bool tofGroup; // follows the "TOF Energy Offset" box
    bool ceGroup;  // follows the "Collision Energy Offset" box
};
extern const std::array<SetpointRow, kPanelRows> kSetpointRows;

// Columns of range_table.
enum RangeColumn { kMinimum = 1, kMaximum, kStep, kDefault, kScale, kOffset, kDecimals };

struct SetpointTable {
    std::array<std::array<double, 8>, kNumSetpoints + 1> range{}; // [row][column 1..7]
    std::array<std::string, kNumSetpoints + 1> names;
    std::array<int16_t, kNumSetpoints + 1> boxMap{};
    std::array<std::array<int16_t, 2>, kNumSetpoints> offsetGroups{};
    std::array<int16_t, kNumSetpoints + 1> changed{};

    // Everything zero and empty, then the rows of kSetpointRows, scale 1 and
    // offset 0 for rows 0..65, minimum and maximum in order.
    void build();

    double minimum(int row) const { return range.at(row)[kMinimum]; }
    double maximum(int row) const { return range.at(row)[kMaximum]; }
    double step(int row) const { return range.at(row)[kStep]; }
    double defaultValue(int row) const { return range.at(row)[kDefault]; }
    int decimals(int row) const { return static_cast<int>(range.at(row)[kDecimals]); }
};

// The value rounded to n decimals, an exact half to the even neighbour.
double roundHalfEven(double value, int decimals);

// Display value of an instrument value; std::out_of_range for a row outside 0..68.
float convertMachineToUser(const SetpointTable& table, int row, float value);
// Instrument value of a display value or an option value; std::out_of_range
// for a row outside 0..68, std::overflow_error for an integer result outside
// -32768..32767.
float convertUserToMachine(const SetpointTable& table, int row, float value);
