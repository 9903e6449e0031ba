// The setpoint table and its conversions (see setpointTable.h).
#include "setpointTable.h"

#include <cmath>
#include <stdexcept>
#include <utility>

const std::array<SetpointRow, kPanelRows> kSetpointRows = {{
    {"Capillary", -4000, 4000, 100, 0, 0, false, false},
    {"Drying Gas", 0, 13, 0.5, 7, 0, false, false},
    {"Nebulizer", 0, 60, 1, 20, 1, false, false},
    {"Gas Temp", 0, 350, 10, 300, 0, false, false},
    {"Fragmentor", -400, 400, 1, 215, 0, true, true},
    {"Skimmer", -100, 100, 1, 45, 1, true, true},
    {"OctDC1", -100, 100, 0.1, 36, 1, true, true},
    {"Hex DC Entr (Skim2)", -200, 200, 0.1, 2.5, 1, true, false},
    {"OctDC2", -100, 100, 0.1, 36, 1, true, false},
    {"Lens 1", -75, 75, 0.1, 2, 1, true, true},
    {"Lens 2", -100, 100, 0.1, 28.5, 1, true, true},
    {"PostFilter DC (OctDC3)", -192, 192, 0.1, 37, 1, true, true},
    {"Ion Focus", -300, 300, 5, -100, 1, true, false},
    {"Horiz Q", -50, 50, 0.1, 23, 1, true, false},
    {"Vert Q", -50, 50, 0.1, 24, 1, true, false},
    {"Top Slit", -50, 50, 0.1, 15.5, 1, true, false},
    {"Bot Slit", -50, 50, 0.1, 15.5, 1, true, false},
    {"Slicer", -10, 10, 0.5, 0, 1, false, false},
    {"Oct 1 RF Vpp", 0, 750, 10, 250, 0, false, false},
    {"AxisGain", 0, 4095, 1, 2048, 0, false, false},
    {"AxisOffset", 0, 4095, 1, 2048, 0, false, false},
    {"WidthGain", 0, 4095, 1, 2048, 0, false, false},
    {"WidthOffset", 0, 4095, 1, 2048, 0, false, false},
    {"QuadDC", -75, 75, 0.1, 37, -1, true, true},
    {"QuadAMU", 0, 4020, 0.1, 120, 1, false, false},
    {"Cell Exit (POSpare)", -75, 75, 0.1, 35.5, -1, true, false},
    {"HEX dV (OctOff)", -10, 10, 0.1, 0, -1, false, false},
    {"Cell Entr (HV Spare)", -75, 75, 0.1, 37, 0, true, true},
    {"Quad MS Mode", -2000, 2000, 1, 0, 0, false, false},
    {"Pusher", -1500, 1500, 1, 0, 0, false, false},
    {"Puller", -800, 800, 1, 0, 0, false, false},
    {"Puller Offset", -75, 75, 1, 0, 1, false, false},
    {"Accel Focus", -3000, 3000, 5, 0, 0, false, false},
    {"Front (Liner)", -10000, 10000, 10, 0, 0, false, false},
    {"Mid Mirror", -3200, 3200, 0.1, 0, 1, false, false},
    {"Back Mirror", -2000, 2000, 5, 0, 0, false, false},
    {"MCP (delta)", 0, 1200, 10, 0, 0, false, false},
    {"Scintillator", -5000, 0, 25, 0, 0, false, false},
    {"PMT", 0, 1100, 2, 0, 0, false, false},
    {"Amp Offset", 0, 80000, 10, 0, 0, false, false},
    {"# Points", 50000, 160000, 5000, 100000, 0, false, false},
    {"# Transients", 1, 32000, 1000, 10000, 0, false, false},
    {"Start #", 0, 160000, 100, 0, 0, false, false},
    {"Length #", 1, 160000, 10, 100000, 0, false, false},
    {"Pulse Start", 0, 1000, 10, 25, 0, false, false},
    {"Pulse Width", 0, 1000, 10, 125, 0, false, false},
    {"Lens 2 RF Enable", 0, 1, 1, 0, 0, false, false},
    {"Lens 2 RF V", 0, 200, 10, 0, 0, false, false},
    {"Lens 2 RF Ph", 0, 360, 10, 0, 0, false, false},
    {"Hex RF", 0, 600, 5, 450, 0, false, false},
    {"Oct 2 RF Vpp", 0, 750, 5, 250, 0, false, false},
    {"Ref Neb/SGFlow", 0, 40, 1, 0, 1, false, false},
    {"CC Flow Setpoint", 0, 50, 1, 5, 1, false, false},
    {"Vapor/SGTemp", 0, 400, 1, 0, 0, false, false},
    {"Acq Hold Time", 0, 40000, 1, 0, 0, false, false},
    {"High Funnel V Drop", -200, 200, 0.1, 150, 0, false, false},
    {"High Funnel RF V", 210, 0, 0.1, 200, 0, false, false}, // stored reversed
    {"Funnel DC", -200, 200, 0.1, 50, 0, false, false},
    {"Low Funnel V Drop", -200, 200, 0.1, 100, 0, false, false},
    {"Low Funnel RF V", 210, 0, 0.1, 100, 0, false, false},
    {"AutoIndex Slicer", 0, 9, 1, 0, 0, false, false},
    {"Hex Delta", -200, 200, 1, 0, 0, false, false},
    {"Lens 3", 0, 40000, 1, 0, 0, false, false},
}};

void SetpointTable::build() {
    *this = SetpointTable{};
    for (int row = 0; row <= kCellGasIndex; ++row) {
        range[row][kScale] = 1;
        range[row][kOffset] = 0;
    }
    for (int row = 0; row < kPanelRows; ++row) {
        const SetpointRow& r = kSetpointRows[row];
        names[row] = r.name;
        range[row][kMinimum] = r.minimum;
        range[row][kMaximum] = r.maximum;
        range[row][kStep] = r.step;
        range[row][kDefault] = r.defaultValue;
        range[row][kDecimals] = r.decimals;
        offsetGroups[row][0] = r.tofGroup ? 1 : 0;
        offsetGroups[row][1] = r.ceGroup ? 1 : 0;
        boxMap[row] = static_cast<int16_t>(row);
        if (range[row][kMinimum] > range[row][kMaximum])
            std::swap(range[row][kMinimum], range[row][kMaximum]);
    }
}

double roundHalfEven(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // nearbyint rounds to nearest with ties to even in the default mode.
    return std::nearbyint(value * scale) / scale;
}

float convertMachineToUser(const SetpointTable& table, int row, float value) {
    const auto& r = table.range.at(static_cast<size_t>(row));
    const float scale = static_cast<float>(r[kScale]);
    const float offset = static_cast<float>(r[kOffset]);
    const int n = static_cast<int>(std::nearbyint(std::fabs(r[kDecimals])));
    if (scale != 1.0f || offset != 0.0f) {
        const long double scaled = static_cast<long double>(scale) * value + offset;
        return static_cast<float>(roundHalfEven(static_cast<float>(scaled), n));
    }
    return static_cast<float>(roundHalfEven(value, n));
}

float convertUserToMachine(const SetpointTable& table, int row, float value) {
    if (row == kCdsIndex || row == kStreamIndex || row == kCellGasIndex || row == kBinWidthIndex)
        return std::floor(value);
    const auto& r = table.range.at(static_cast<size_t>(row));
    const float scale = static_cast<float>(r[kScale]);
    const float offset = static_cast<float>(r[kOffset]);
    const int d = static_cast<int>(std::nearbyint(r[kDecimals]));
    if (scale == 1.0f && offset == 0.0f)
        return static_cast<float>(roundHalfEven(value, d < 0 ? -d : d));
    const double q = (static_cast<double>(value) - offset) / scale;
    if (d > 0)
        return static_cast<float>(roundHalfEven(static_cast<float>(q), d + 1));
    const double whole = std::nearbyint(q);
    if (!(whole >= -32768.0 && whole <= 32767.0))
        throw std::overflow_error("convert_user_to_machine: overflow");
    return static_cast<float>(whole);
}
