// Colours of the form runtime: an OLE colour word, either a plain colour in
// blue-green-red byte order (0x00BBGGRR) or, with the top bit set, the index
// of a system colour (0x80000000 | index) that the view maps to its palette.
#pragma once

#include <cstdint>

using OleColor = uint32_t;

inline constexpr OleColor kSystemColorFlag = 0x80000000u;
// System colours the editor uses: window background (text boxes, grid cells)
// and button face (frames, labels, buttons, cells that cannot be edited).
inline constexpr OleColor kColorWindow = 0x80000005u;
inline constexpr OleColor kColorWindowText = 0x80000008u;
inline constexpr OleColor kColorButtonFace = 0x8000000Fu;
// Invalid input: red 255, green 192, blue 192.
inline constexpr OleColor kColorInvalid = 0x00C0C0FFu;

inline constexpr bool isSystemColor(OleColor color) {
    return (color & kSystemColorFlag) != 0;
}
inline constexpr int systemColorIndex(OleColor color) {
    return static_cast<int>(color & ~kSystemColorFlag);
}
// The plain colour's channels.
inline constexpr uint8_t colorRed(OleColor color) {
    return color & 0xFF;
}
inline constexpr uint8_t colorGreen(OleColor color) {
    return (color >> 8) & 0xFF;
}
inline constexpr uint8_t colorBlue(OleColor color) {
    return (color >> 16) & 0xFF;
}
inline constexpr OleColor rgbColor(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<OleColor>(red) | (static_cast<OleColor>(green) << 8) |
           (static_cast<OleColor>(blue) << 16);
}
