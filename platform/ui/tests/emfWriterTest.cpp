// The Enhanced Metafile writer, read back record by record: the header's
// bounds, frame and counts, pens, polylines and texts as written, and the
// sizes it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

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

} // namespace
