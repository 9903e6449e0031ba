// Reading the writer's records back; every offset is checked against the
// record's own size before it is read.
#include "emfPicture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

constexpr uint32_t kRecordHead = 8;
constexpr uint32_t kMinHeaderSize = 88;
constexpr uint32_t kTextStringOffset = 76;
constexpr uint32_t kFontFaceUnits = 32;
constexpr uint32_t kFontFaceOffset = 40; // after the handle, five integers and eight bytes
constexpr uint32_t kMaxPoints = 1u << 20;

class Record {
  public:
    Record(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool has(size_t offset, size_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    uint32_t u32(size_t offset) const {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | bytes_[offset + static_cast<size_t>(i)];
        return v;
    }
    int32_t i32(size_t offset) const { return static_cast<int32_t>(u32(offset)); }
    uint16_t u16(size_t offset) const {
        return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
    }
    size_t size() const { return bytes_.size(); }

  private:
    std::span<const uint8_t> bytes_;
};

void appendUtf8(std::string& out, uint16_t unit) {
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        out.push_back('?');
    } else {
        out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

bool fail(std::string* error, const std::string& reason) {
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool parseEmfPicture(std::span<const uint8_t> bytes, EmfPicture& picture, std::string* error) {
    picture = {};
    const Record file(bytes);
    if (!file.has(0, kMinHeaderSize))
        return fail(error, "too short for an EMF header");
    const uint32_t headerSize = file.u32(4);
    if (file.u32(0) != kEmrHeader || file.u32(40) != kEmfSignature)
        return fail(error, "not an EMF file");
    if (headerSize < kMinHeaderSize || headerSize % 4 || !file.has(0, headerSize))
        return fail(error, "bad header size");
    const int32_t left = file.i32(8), top = file.i32(12), right = file.i32(16),
                  bottom = file.i32(20);
    if (left != 0 || top != 0 || right < 0 || bottom < 0 || right >= kEmfMaxSide ||
        bottom >= kEmfMaxSide)
        return fail(error, "bounds outside the picture sizes written");
    picture.width = right + 1;
    picture.height = bottom + 1;

    for (size_t at = headerSize;;) {
        if (!file.has(at, kRecordHead))
            return fail(error, "no end record");
        const uint32_t type = file.u32(at);
        const uint32_t size = file.u32(at + 4);
        if (size < kRecordHead || size % 4 || !file.has(at, size))
            return fail(error, "record at " + std::to_string(at) + " has a bad size");
        const Record r(bytes.subspan(at, size));
        auto need = [&](size_t length) { return r.has(0, length); };
        const std::string where = "record " + std::to_string(type) + " at " + std::to_string(at);
        switch (type) {
        case kEmrEof:
            return true;
        case kEmrSetMapMode:
        case kEmrSetBkMode:
            if (!need(12))
                return fail(error, where + " is short");
            break;
        case kEmrCreatePen:
            if (!need(28))
                return fail(error, where + " is short");
            picture.records.push_back(EmfPicturePen{r.u32(8), r.u32(24), r.i32(16)});
            break;
        case kEmrCreateFontIndirectW: {
            if (!need(kFontFaceOffset + kFontFaceUnits * 2))
                return fail(error, where + " is short");
            // The height is written negated: its negation must be a height too.
            const int32_t height = r.i32(12);
            if (height == std::numeric_limits<int32_t>::min())
                return fail(error, where + " has a font height out of range");
            EmfPictureFont font{r.u32(8), -height, r.i32(28), {}};
            for (uint32_t i = 0; i < kFontFaceUnits; ++i) {
                const uint16_t unit = r.u16(kFontFaceOffset + 2 * i);
                if (!unit)
                    break;
                appendUtf8(font.face, unit);
            }
            picture.records.push_back(font);
            break;
        }
        case kEmrSelectObject:
        case kEmrDeleteObject:
            if (!need(12))
                return fail(error, where + " is short");
            if (type == kEmrSelectObject)
                picture.records.push_back(EmfPictureSelect{r.u32(8)});
            else
                picture.records.push_back(EmfPictureDelete{r.u32(8)});
            break;
        case kEmrSetTextColor:
            if (!need(12))
                return fail(error, where + " is short");
            picture.records.push_back(EmfPictureTextColour{r.u32(8)});
            break;
        case kEmrSetTextAlign:
            if (!need(12))
                return fail(error, where + " is short");
            picture.records.push_back(EmfPictureTextAlign{r.u32(8)});
            break;
        case kEmrPolyline: {
            if (!need(28))
                return fail(error, where + " is short");
            const uint32_t count = r.u32(24);
            if (count > kMaxPoints || !r.has(28, size_t{count} * 8))
                return fail(error, where + " holds fewer points than it counts");
            EmfPicturePolyline line;
            line.points.reserve(count);
            for (uint32_t i = 0; i < count; ++i)
                line.points.push_back({r.i32(28 + 8 * i), r.i32(32 + 8 * i)});
            picture.records.push_back(std::move(line));
            break;
        }
        case kEmrExtTextOutW: {
            if (!need(kTextStringOffset))
                return fail(error, where + " is short");
            const uint32_t count = r.u32(44);
            const uint32_t offset = r.u32(48);
            if (offset < kTextStringOffset || !r.has(offset, size_t{count} * 2))
                return fail(error, where + " holds fewer characters than it counts");
            EmfPictureText text{{r.i32(36), r.i32(40)}, {}, 0};
            for (uint32_t i = 0; i < count; ++i)
                appendUtf8(text.utf8, r.u16(offset + 2 * i));
            const uint32_t advances = r.u32(72);
            if (count > 0 && r.has(advances, 4))
                text.charWidth = r.i32(advances);
            picture.records.push_back(std::move(text));
            break;
        }
        default:
            return fail(error, where + " is not one this reader draws");
        }
        at += size;
    }
}

bool loadEmfPicture(const std::string& path, EmfPicture& picture, std::string* error) {
    // Only a file: a device or a pipe that a document names could be read
    // without end, or block the open.
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored) && !std::filesystem::is_regular_file(path, ignored))
        return fail(error, path + " is not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(error, "cannot open " + path);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    return parseEmfPicture(bytes, picture, error);
}
