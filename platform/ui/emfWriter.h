// A small writer of Enhanced Metafiles, the vector image format of the
// tune report's ".emf" files: a header with the picture's bounds (logical
// units, one a pixel at 96 dpi) and frame (0.01 mm), pens and fonts, the
// polylines and text of a drawing, and the end record. Little-endian, every
// record a multiple of four bytes, the header's byte and record counts and
// its handle count kept consistent with what was written. Used by the
// spectrum plots' image export; no Qt here. One owner, no lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Record types of the format used here.
enum EmfRecordType : uint32_t {
    kEmrHeader = 1,
    kEmrPolyline = 4,
    kEmrEof = 14,
    kEmrSetMapMode = 17,
    kEmrSetBkMode = 18,
    kEmrSetTextAlign = 22,
    kEmrSetTextColor = 24,
    kEmrSelectObject = 37,
    kEmrCreatePen = 38,
    kEmrDeleteObject = 40,
    kEmrCreateFontIndirectW = 82,
    kEmrExtTextOutW = 84,
};

inline constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
inline constexpr uint32_t kEmfVersion = 0x00010000;
inline constexpr uint32_t kEmfHeaderSize = 108; // with both header extensions
// Text alignment flags (the reference point of a text).
inline constexpr uint32_t kEmfAlignLeft = 0, kEmfAlignRight = 2, kEmfAlignCenter = 6;
inline constexpr uint32_t kEmfAlignTop = 0, kEmfAlignBottom = 8, kEmfAlignBaseline = 24;
// The largest picture side the writer takes, in logical units.
inline constexpr int32_t kEmfMaxSide = 32767;

struct EmfPoint {
    int32_t x = 0, y = 0;
    friend bool operator==(const EmfPoint&, const EmfPoint&) = default;
};

// A colour as the format stores it: 0x00BBGGRR.
constexpr uint32_t emfColour(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t{red} | (uint32_t{green} << 8) | (uint32_t{blue} << 16);
}

// The frame of a picture side in 0.01 mm at 96 dpi.
constexpr int32_t emfFrameOf(int32_t pixels) {
    return static_cast<int32_t>((int64_t{pixels} * 2540 + 48) / 96);
}

class EmfWriter {
  public:
    // A picture of width x height logical units (1 to kEmfMaxSide each, else
    // std::invalid_argument), mapped one to one (MM_TEXT), text drawn on a
    // transparent background.
    EmfWriter(int32_t width, int32_t height);

    // Objects answer their handle (from 1) for select and delete.
    uint32_t createPen(uint32_t colour, int32_t width);
    // height: the character cell in logical units; weight 400 normal, 700 bold.
    uint32_t createFont(int32_t height, int32_t weight, std::string_view face);
    void selectObject(uint32_t handle);
    void deleteObject(uint32_t handle);
    void setTextColour(uint32_t colour);
    void setTextAlign(uint32_t align);

    // A line through the points with the selected pen; fewer than two points
    // draw nothing and write no record.
    void polyline(std::span<const EmfPoint> points);
    // UTF-8 text (characters beyond 16 bits become "?") at the reference
    // point, with the selected font, colour and alignment; charWidth is the
    // advance written for each character.
    void text(EmfPoint at, std::string_view utf8, int32_t charWidth);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The whole file: header, the records in order, end record.
    std::vector<uint8_t> bytes() const;
    // Writes the file; false with *error set when it cannot be written.
    bool save(const std::string& path, std::string* error) const;

  private:
    void record(uint32_t type, const std::vector<uint8_t>& payload);

    int32_t width_, height_;
    std::vector<uint8_t> body_;
    uint32_t records_ = 0;
    uint32_t nextHandle_ = 1;
};
