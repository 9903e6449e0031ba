// The reader of the Enhanced Metafiles that EmfWriter writes: the header's
// bounds, then exactly the records the writer emits (map and background
// mode, pens, fonts, select and delete, text colour and alignment,
// polylines, text, the end record), each checked against the bytes that are
// really there. Any other record, a size that does not fit, a count beyond
// its record or a file without its end record is refused with a reason, so
// that a report program draws only what it understood. No Qt here; stateless.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "emfWriter.h"

struct EmfPicturePen {
    uint32_t handle = 0;
    uint32_t colour = 0; // 0x00BBGGRR
    int32_t width = 0;
};
struct EmfPictureFont {
    uint32_t handle = 0;
    int32_t height = 0; // character height in logical units
    int32_t weight = 400;
    std::string face;
};
struct EmfPictureSelect {
    uint32_t handle = 0;
};
struct EmfPictureDelete {
    uint32_t handle = 0;
};
struct EmfPictureTextColour {
    uint32_t colour = 0;
};
struct EmfPictureTextAlign {
    uint32_t align = 0;
};
struct EmfPicturePolyline {
    std::vector<EmfPoint> points;
};
struct EmfPictureText {
    EmfPoint at;
    std::string utf8;
    int32_t charWidth = 0;
};
using EmfPictureRecord =
    std::variant<EmfPicturePen, EmfPictureFont, EmfPictureSelect, EmfPictureDelete,
                 EmfPictureTextColour, EmfPictureTextAlign, EmfPicturePolyline, EmfPictureText>;

struct EmfPicture {
    int32_t width = 0, height = 0; // logical units (the bounds plus one)
    std::vector<EmfPictureRecord> records;
};

// The picture, or false with the reason in *error.
bool parseEmfPicture(std::span<const uint8_t> bytes, EmfPicture& picture, std::string* error);
bool loadEmfPicture(const std::string& path, EmfPicture& picture, std::string* error);
