#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "testIpc.h"
#include "trace.h"
#include "velmond.h"

namespace dataAtomFileTest {

std::vector<uint32_t> atomOf(uint32_t type, uint32_t len, uint32_t mark) {
    std::vector<uint32_t> atom(len, 0);
    atom[CAtom::ulLen] = len;
    atom[CAtom::ulType] = type;
    atom[len - 1] = mark;
    return atom;
}

class DataAtomFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = makeTempFolder("dataAtomFile");
        path = folder + "/atoms.bin";
    }
    void TearDown() override { removeTree(folder); }
    void append(const std::vector<uint32_t>& words) {
        std::ofstream(path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(words.data()),
                   static_cast<std::streamsize>(words.size() * 4));
    }
    std::string folder, path;
};

TEST_F(DataAtomFileTest, NthContainerSkipsOtherAtomsAndCountsFromZero) {
    append(atomOf(800, 795, 1));
    for (uint32_t mark : {10u, 11u, 12u})
        append(atomOf(eDataContainer, kContainerHeadWords + 5, mark));
    for (int n = 0; n < 3; ++n) {
        uint32_t* atom = readDataAtomFromFile(n, path.c_str());
        ASSERT_NE(atom, nullptr) << n;
        EXPECT_EQ(atom[kContainerHeadWords + 4], 10u + static_cast<uint32_t>(n));
        bFree(atom);
    }
    EXPECT_EQ(readDataAtomFromFile(3, path.c_str()), nullptr);
}

TEST_F(DataAtomFileTest, BrokenFilesGiveNoAtom) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
    };
    std::vector<uint32_t> cut = atomOf(eDataContainer, 900, 1);
    cut.resize(850);
    const Case cases[] = {
        {"header too short", atomOf(eDataContainer, 24, 0)},
        {"header too long", {500'001, eDataContainer, 0, 0}},
        {"body cut", cut},
    };
    for (const Case& c : cases) {
        std::remove(path.c_str());
        std::vector<uint32_t> words = c.words;
        if (words.size() < 25)
            words.resize(25);
        append(words);
        EXPECT_EQ(readDataAtomFromFile(0, path.c_str()), nullptr) << c.name;
    }
    EXPECT_EQ(readDataAtomFromFile(0, (folder + "/missing").c_str()), nullptr);
}

TEST_F(DataAtomFileTest, StoredAtomReadsBackWordForWord) {
    std::vector<uint32_t> container = atomOf(eDataContainer, kFirstRangePointsWord + 3, 7);
    container[CAtom::m_ulDataFormat] = kFormatRanges;
    container[kFirstRangeCountWord] = 1'000'000; // a count beyond the atom: summed as far as held
    storeAtom(container.data(), path.c_str());
    uint32_t* back = readDataAtomFromFile(0, path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(back, back + container.size()), container);
    bFree(back);
    storeAtom(container.data(), (folder + "/no/such/dir").c_str());
}

} // namespace dataAtomFileTest
