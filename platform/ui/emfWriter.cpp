// The Enhanced Metafile writer (see emfWriter.h).
#include "emfWriter.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

constexpr uint32_t kMapModeText = 1;
constexpr uint32_t kBackgroundTransparent = 1;
constexpr uint32_t kPenSolid = 0;
constexpr uint32_t kGraphicsModeCompatible = 1;
// A reference device of 1920 x 1080 pixels at 96 dpi.
constexpr int32_t kDevicePixelsX = 1920, kDevicePixelsY = 1080;
constexpr int32_t kDeviceMicrometresX = 508'000, kDeviceMicrometresY = 285'750;

class Bytes {
  public:
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& u16(uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Bytes& u8(uint8_t v) {
        out.push_back(v);
        return *this;
    }
    Bytes& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return u32(bits);
    }
    Bytes& rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        return i32(left).i32(top).i32(right).i32(bottom);
    }
    Bytes& pad4() {
        while (out.size() % 4)
            out.push_back(0);
        return *this;
    }
    std::vector<uint8_t> out;
};

// UTF-8 to UTF-16 code units; what is not a character of 16 bits becomes "?".
std::u16string utf16(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = '?';
        size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
        }
        if (length > 1) {
            bool valid = i + length <= text.size();
            uint32_t value = c & (0x7F >> length);
            for (size_t k = 1; valid && k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                valid = (next & 0xC0) == 0x80;
                value = (value << 6) | (next & 0x3F);
            }
            if (!valid)
                length = 1;
            else if (length < 4 && value >= 0x80)
                code = value;
        }
        out.push_back(static_cast<char16_t>(code));
        i += length;
    }
    return out;
}

} // namespace

EmfWriter::EmfWriter(int32_t width, int32_t height) : width_(width), height_(height) {
    if (width < 1 || height < 1 || width > kEmfMaxSide || height > kEmfMaxSide)
        throw std::invalid_argument("an image of " + std::to_string(width) + " x " +
                                    std::to_string(height) + " cannot be written");
    record(kEmrSetMapMode, Bytes().u32(kMapModeText).out);
    record(kEmrSetBkMode, Bytes().u32(kBackgroundTransparent).out);
}

void EmfWriter::record(uint32_t type, const std::vector<uint8_t>& payload) {
    Bytes head;
    head.u32(type).u32(static_cast<uint32_t>(8 + payload.size()));
    body_.insert(body_.end(), head.out.begin(), head.out.end());
    body_.insert(body_.end(), payload.begin(), payload.end());
    ++records_;
}

uint32_t EmfWriter::createPen(uint32_t colour, int32_t width) {
    const uint32_t handle = nextHandle_++;
    record(kEmrCreatePen, Bytes().u32(handle).u32(kPenSolid).i32(width).i32(0).u32(colour).out);
    return handle;
}

uint32_t EmfWriter::createFont(int32_t height, int32_t weight, std::string_view face) {
    const uint32_t handle = nextHandle_++;
    Bytes b;
    b.u32(handle);
    // The logical font: height (negative: the character height), width,
    // escapement, orientation, weight; italic, underline, strike-out,
    // character set, precisions, quality, pitch and family; 32 UTF-16 face units.
    b.i32(-height).i32(0).i32(0).i32(0).i32(weight);
    b.u8(0).u8(0).u8(0).u8(1).u8(0).u8(0).u8(0).u8(0);
    std::u16string name = utf16(face);
    name.resize(31);
    for (char16_t unit : name)
        b.u16(static_cast<uint16_t>(unit));
    b.u16(0);
    record(kEmrCreateFontIndirectW, b.out);
    return handle;
}

void EmfWriter::selectObject(uint32_t handle) {
    record(kEmrSelectObject, Bytes().u32(handle).out);
}

void EmfWriter::deleteObject(uint32_t handle) {
    record(kEmrDeleteObject, Bytes().u32(handle).out);
}

void EmfWriter::setTextColour(uint32_t colour) {
    record(kEmrSetTextColor, Bytes().u32(colour).out);
}

void EmfWriter::setTextAlign(uint32_t align) {
    record(kEmrSetTextAlign, Bytes().u32(align).out);
}

void EmfWriter::polyline(std::span<const EmfPoint> points) {
    if (points.size() < 2)
        return;
    EmfPoint low = points[0], high = points[0];
    for (const EmfPoint& p : points) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    }
    Bytes b;
    b.rect(low.x, low.y, high.x, high.y).u32(static_cast<uint32_t>(points.size()));
    for (const EmfPoint& p : points)
        b.i32(p.x).i32(p.y);
    record(kEmrPolyline, b.out);
}

void EmfWriter::text(EmfPoint at, std::string_view utf8, int32_t charWidth) {
    const std::u16string units = utf16(utf8);
    if (units.empty())
        return;
    // Type and size (8), bounds (16), graphics mode and scales (12), then the
    // text's own record (40): the string follows at 76, the advances after it.
    constexpr uint32_t kStringOffset = 76;
    const auto count = static_cast<uint32_t>(units.size());
    const uint32_t stringBytes = (count * 2 + 3) / 4 * 4;
    const int32_t extent = charWidth * static_cast<int32_t>(count);
    Bytes b;
    b.rect(at.x, at.y, at.x + extent, at.y + charWidth * 2);
    b.u32(kGraphicsModeCompatible).f32(2540.0f / 96.0f).f32(2540.0f / 96.0f);
    b.i32(at.x).i32(at.y).u32(count).u32(kStringOffset).u32(0).rect(0, 0, -1, -1);
    b.u32(kStringOffset + stringBytes);
    for (char16_t unit : units)
        b.u16(static_cast<uint16_t>(unit));
    b.pad4();
    for (uint32_t i = 0; i < count; ++i)
        b.i32(charWidth);
    record(kEmrExtTextOutW, b.out);
}

std::vector<uint8_t> EmfWriter::bytes() const {
    constexpr uint32_t kEofSize = 20;
    const auto total = static_cast<uint32_t>(kEmfHeaderSize + body_.size() + kEofSize);
    Bytes h;
    h.u32(kEmrHeader).u32(kEmfHeaderSize);
    h.rect(0, 0, width_ - 1, height_ - 1);
    h.rect(0, 0, emfFrameOf(width_) - 1, emfFrameOf(height_) - 1);
    h.u32(kEmfSignature).u32(kEmfVersion).u32(total).u32(records_ + 2);
    h.u16(static_cast<uint16_t>(nextHandle_)).u16(0); // handles, index 0 included
    h.u32(0).u32(0).u32(0);                           // no description, no palette
    h.i32(kDevicePixelsX).i32(kDevicePixelsY);
    h.i32(kDeviceMicrometresX / 1000).i32((kDeviceMicrometresY + 500) / 1000);
    h.u32(0).u32(0).u32(0); // no pixel format, not OpenGL
    h.i32(kDeviceMicrometresX).i32(kDeviceMicrometresY);
    std::vector<uint8_t> out = std::move(h.out);
    out.insert(out.end(), body_.begin(), body_.end());
    Bytes eof;
    eof.u32(kEmrEof).u32(kEofSize).u32(0).u32(16).u32(kEofSize); // no palette; the size again last
    out.insert(out.end(), eof.out.begin(), eof.out.end());
    return out;
}

bool EmfWriter::save(const std::string& path, std::string* error) const {
    const std::vector<uint8_t> file = bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    if (out)
        out.close();
    if (!out) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}
