// The Enhanced Metafile writer, read back record by record: the header's
// bounds, frame and counts, pens, polylines and texts as written, and the
// sizes it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <variant>

#include "emfPicture.h"
#include "emfReader.h"
#include "emfWriter.h"

namespace {

TEST(EmfWriter, ARecordWalkFindsTheFrameThePolylineAndTheTextsAsWritten) {
    EmfWriter emf(672, 288);
    const uint32_t pen = emf.createPen(emfColour(0, 0, 160), 1);
    emf.selectObject(pen);
    const std::vector<EmfPoint> trace = {{10, 280}, {11, 20}, {12, 279}, {660, 281}};
    emf.polyline(trace);
    emf.polyline(std::vector<EmfPoint>{{1, 1}}); // one point: nothing
    const uint32_t font = emf.createFont(12, 400, "Sans");
    emf.selectObject(font);
    emf.setTextAlign(kEmfAlignCenter | kEmfAlignBottom);
    emf.setTextColour(emfColour(0, 0, 0));
    emf.text({336, 14}, "QUAD", 7);
    emf.text({30, 40}, "m/z 0.5\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 7); // e-acute, euro, an emoji
    emf.deleteObject(font);
    const std::vector<uint8_t> bytes = emf.bytes();
    const EmfFile f = readEmf(bytes);
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.bounds.right, 671);
    EXPECT_EQ(f.bounds.bottom, 287);
    // 672 x 288 pixels at 96 dpi: 177.8 x 76.2 mm.
    EXPECT_EQ(f.frame.right + 1, 17780);
    EXPECT_EQ(f.frame.bottom + 1, 7620);
    EXPECT_EQ(f.types.front(), kEmrHeader);
    EXPECT_EQ(f.records, 14u); // header, map and background modes, 10 drawn, end
    EXPECT_EQ(f.handles, 3u);  // two objects and the reserved index 0
    ASSERT_EQ(f.polylines.size(), 1u);
    EXPECT_EQ(f.polylines[0], trace);
    ASSERT_EQ(f.texts.size(), 2u);
    EXPECT_EQ(f.texts[0].text, "QUAD");
    EXPECT_EQ(f.texts[0].at, (EmfPoint{336, 14}));
    EXPECT_EQ(f.texts[1].text, "m/z 0.5???");
    EXPECT_EQ(f.penColours, (std::vector<uint32_t>{0xA00000u}));
    EXPECT_EQ(bytes.size() % 4, 0u);

    // A truncated file or a wrong count is what the reader catches.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 20);
    EXPECT_NE(readEmf(cut).error, "");
}

TEST(EmfWriter, SavesToAFileAndRefusesSizesAndFoldersItCannotWrite) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("emfWriterTest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    EmfWriter emf(240, 192);
    std::string error;
    ASSERT_TRUE(emf.save((folder / "a.emf").string(), &error)) << error;
    const EmfFile f = readEmfFile((folder / "a.emf").string());
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.records, 4u);
    EXPECT_FALSE(emf.save((folder / "missing" / "a.emf").string(), &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    std::filesystem::remove_all(folder);
    for (const auto& [w, h] :
         std::vector<std::pair<int32_t, int32_t>>{{0, 10}, {10, -1}, {kEmfMaxSide + 1, 10}})
        EXPECT_THROW(EmfWriter(w, h), std::invalid_argument);
}

TEST(EmfPicture, ThePlaybackReaderTakesBackWhatTheWriterWrote) {
    EmfWriter emf(300, 200);
    const uint32_t pen = emf.createPen(emfColour(10, 20, 30), 2);
    emf.selectObject(pen);
    emf.polyline(std::vector<EmfPoint>{{0, 199}, {150, 5}, {299, 199}});
    const uint32_t font = emf.createFont(12, 700, "DejaVu Sans");
    emf.selectObject(font);
    emf.setTextAlign(kEmfAlignCenter | kEmfAlignBottom);
    emf.setTextColour(emfColour(1, 2, 3));
    emf.text({150, 20}, "m/z 118.09 \xC3\xA9", 7);
    emf.deleteObject(font);
    EmfPicture picture;
    std::string error;
    ASSERT_TRUE(parseEmfPicture(emf.bytes(), picture, &error)) << error;
    EXPECT_EQ(picture.width, 300);
    EXPECT_EQ(picture.height, 200);
    ASSERT_EQ(picture.records.size(), 9u);
    const auto& p = std::get<EmfPicturePen>(picture.records[0]);
    EXPECT_EQ(p.colour, emfColour(10, 20, 30));
    EXPECT_EQ(p.width, 2);
    const auto& line = std::get<EmfPicturePolyline>(picture.records[2]);
    EXPECT_EQ(line.points, (std::vector<EmfPoint>{{0, 199}, {150, 5}, {299, 199}}));
    const auto& f = std::get<EmfPictureFont>(picture.records[3]);
    EXPECT_EQ(f.height, 12);
    EXPECT_EQ(f.weight, 700);
    EXPECT_EQ(f.face, "DejaVu Sans");
    const auto& t = std::get<EmfPictureText>(picture.records[7]);
    EXPECT_EQ(t.at, (EmfPoint{150, 20}));
    EXPECT_EQ(t.utf8, "m/z 118.09 \xC3\xA9");
    EXPECT_EQ(t.charWidth, 7);
    EXPECT_EQ(std::get<EmfPictureDelete>(picture.records[8]).handle, font);
}

TEST(EmfPicture, MalformedFilesAreRefusedWithAReason) {
    EmfWriter emf(100, 100);
    emf.selectObject(emf.createPen(0, 1));
    emf.polyline(std::vector<EmfPoint>{{0, 0}, {99, 99}});
    emf.text({1, 1}, "ab", 5);
    emf.createFont(12, 400, "Sans");
    const std::vector<uint8_t> good = emf.bytes();
    const size_t header = kEmfHeaderSize;
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The offset of the polyline record: after map mode, background mode,
    // pen and select (12 + 12 + 28 + 12 bytes).
    const size_t polyline = header + 64;
    // The font record: the last before the end record.
    auto fontRecord = [&](const std::vector<uint8_t>& b) {
        size_t at = header;
        while (b[at] != kEmrCreateFontIndirectW)
            at += size_t(b[at + 4]) | size_t(b[at + 5]) << 8;
        return at;
    };
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    } cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "too short for an EMF header"},
        {"signature", [&](auto& b) { put32(b, 40, 0); }, "not an EMF file"},
        {"no end", [](auto& b) { b.resize(b.size() - 20); }, "no end record"},
        {"record beyond the file", [&](auto& b) { put32(b, header + 4, 1u << 30); }, "bad size"},
        {"unknown record", [&](auto& b) { put32(b, header, 99); }, "not one this reader draws"},
        {"point count", [&](auto& b) { put32(b, polyline + 24, 1000); }, "fewer points"},
        {"odd size", [&](auto& b) { put32(b, header + 4, 13); }, "bad size"},
        {"font height without a negation",
         [&](auto& b) { put32(b, fontRecord(b) + 12, 0x80000000u); }, "font height out of range"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        EmfPicture picture;
        std::string error;
        EXPECT_FALSE(parseEmfPicture(bytes, picture, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    EmfPicture picture;
    std::string error;
    EXPECT_FALSE(loadEmfPicture("/nonexistent/x.emf", picture, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // What a document may name that is no file: never read (a device has no end).
    for (const char* notAFile : {"/dev/zero", "/tmp"}) {
        EXPECT_FALSE(loadEmfPicture(notAFile, picture, &error)) << notAFile;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
}

} // namespace
