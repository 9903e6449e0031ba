// A reader of Enhanced Metafiles for tests: walks a file's records from the
// header to the end record and checks the frame of the format on the way
// (signature, record sizes within the file and multiples of four, the
// header's byte and record counts, the end record last), then answers the
// header's bounds and frame, the polylines and the texts it holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emfWriter.h"

struct EmfRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct EmfText {
    EmfPoint at;
    std::string text; // the UTF-16 units below 128, others as "?"
};

struct EmfFile {
    std::string error; // empty when the file is well formed
    EmfRect bounds, frame;
    uint32_t records = 0, handles = 0;
    std::vector<uint32_t> types; // of every record, in order
    std::vector<std::vector<EmfPoint>> polylines;
    std::vector<EmfText> texts;
    std::vector<uint32_t> penColours;
};

inline EmfFile readEmf(const std::vector<uint8_t>& bytes) {
    EmfFile f;
    const auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= bytes.size())
            std::memcpy(&v, bytes.data() + at, 4); // the tests run little-endian
        return v;
    };
    const auto i32 = [&](size_t at) { return static_cast<int32_t>(u32(at)); };
    const auto rect = [&](size_t at) {
        return EmfRect{i32(at), i32(at + 4), i32(at + 8), i32(at + 12)};
    };
    if (bytes.size() < kEmfHeaderSize || u32(0) != kEmrHeader || u32(40) != kEmfSignature) {
        f.error = "no header";
        return f;
    }
    f.bounds = rect(8);
    f.frame = rect(24);
    if (u32(48) != bytes.size()) {
        f.error = "the header's byte count is not the file's size";
        return f;
    }
    f.handles = u32(56) & 0xFFFF;
    size_t at = 0;
    while (at < bytes.size()) {
        const uint32_t type = u32(at), size = u32(at + 4);
        if (size < 8 || size % 4 || at + size > bytes.size()) {
            f.error = "record " + std::to_string(f.types.size()) + " has a bad size";
            return f;
        }
        f.types.push_back(type);
        if (type == kEmrPolyline) {
            const uint32_t count = u32(at + 24);
            if (28 + 8ull * count != size) {
                f.error = "a polyline's size does not match its points";
                return f;
            }
            std::vector<EmfPoint> points;
            for (uint32_t i = 0; i < count; ++i)
                points.push_back({i32(at + 28 + 8 * i), i32(at + 32 + 8 * i)});
            f.polylines.push_back(std::move(points));
        } else if (type == kEmrExtTextOutW) {
            const uint32_t chars = u32(at + 44), offset = u32(at + 48);
            if (offset + 2ull * chars > size) {
                f.error = "a text's string lies outside its record";
                return f;
            }
            EmfText t{{i32(at + 36), i32(at + 40)}, {}};
            for (uint32_t i = 0; i < chars; ++i) {
                const uint16_t unit = static_cast<uint16_t>(bytes[at + offset + 2 * i] |
                                                            bytes[at + offset + 2 * i + 1] << 8);
                t.text.push_back(unit < 128 ? static_cast<char>(unit) : '?');
            }
            f.texts.push_back(std::move(t));
        } else if (type == kEmrCreatePen) {
            f.penColours.push_back(u32(at + 24));
        }
        at += size;
        if (type == kEmrEof && at != bytes.size()) {
            f.error = "records after the end record";
            return f;
        }
    }
    f.records = static_cast<uint32_t>(f.types.size());
    if (f.types.empty() || f.types.back() != kEmrEof)
        f.error = "the end record is not last";
    else if (u32(52) != f.records)
        f.error = "the header's record count is not the file's";
    return f;
}

inline EmfFile readEmfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        EmfFile f;
        f.error = "cannot open " + path;
        return f;
    }
    return readEmf(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
}
