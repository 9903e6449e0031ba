// The element table against the shipped parameter table: every named row is
// a row of parms.txt and sits at the block word that row's place gives it;
// pull and push carry each kind of element both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "parameterBlock.h"
#include "serviceParameterMap.h"

namespace {

// Row name -> row number, from the "parmNNN,name,..." lines.
std::map<std::string, int> shippedRows() {
    std::map<std::string, int> rows;
    std::ifstream in(QTOF_PARMS_FILE);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("parm", 0) != 0)
            continue;
        const size_t comma = line.find(',');
        if (comma == std::string::npos || line.compare(comma + 1, 5, "name,") != 0)
            continue;
        std::string name = line.substr(comma + 6);
        while (!name.empty() && (name.back() == '\r' || name.back() == ' '))
            name.pop_back();
        rows[name] = std::stoi(line.substr(4, comma - 4));
    }
    return rows;
}

// The block word of a row: the scalar rows in their own place, then one
// array of eight a row; the settings carried in array entries by name.
int wordOfRow(const std::string& name, int row) {
    if (name == "Lens3")
        return e_lens3;
    if (name == "SlicerIndex")
        return e_slicerIndex;
    return row < e_max_enum_props ? row : e_max_enum_props + 8 * (row - e_max_enum_props);
}

TEST(ServiceParameterMapTest, EveryNamedRowIsAShippedRowAtItsWord) {
    const auto rows = shippedRows();
    ASSERT_GT(rows.size(), 100u) << QTOF_PARMS_FILE;
    std::set<int> words;
    for (const ServiceElement& e : serviceElements()) {
        EXPECT_TRUE(words.insert(e.word).second) << "element " << e.element << " shares a word";
        if (!e.parmName)
            continue;
        const auto row = rows.find(e.parmName);
        ASSERT_NE(row, rows.end()) << "element " << e.element << ": " << e.parmName;
        EXPECT_EQ(e.word, wordOfRow(row->first, row->second)) << e.parmName;
    }
}

TEST(ServiceParameterMapTest, ReadbacksAreNeverSent) {
    ServiceBlock block{};
    block.fill(5.0f);
    for (const auto& [word, value] : setpointWordsOf(block.data())) {
        const ServiceElement* e = nullptr;
        for (const ServiceElement& x : serviceElements())
            if (x.word == word)
                e = &x;
        ASSERT_NE(e, nullptr);
        EXPECT_LT(e->element, kFirstReadbackElement) << "word " << word;
    }
}

// Options carried as codes: the pushed element comes back from the block.
TEST(ServiceParameterMapTest, OptionCodesRoundTrip) {
    struct Case {
        int element;
        float chosen;
        float word;
    };
    const Case cases[] = {
        {63, 0, 1}, {63, 1, 2}, {63, 2, 0}, // Cal A, Cal B, OFF
        {66, 0, 1}, {66, 1, 2}, {66, 2, 4}, // 1, 2, 4 GHz
        {64, 1, 1}, {65, 2, 2},
    };
    for (const Case& c : cases) {
        ServiceBlock block{};
        block[c.element] = c.chosen;
        uint32_t setpoints[kBlockWords] = {};
        uint32_t readbacks[kBlockWords] = {};
        for (const auto& [word, value] : setpointWordsOf(block.data()))
            setBlockFloat(setpoints, word, value);
        const int word = serviceElement(c.element)->word;
        EXPECT_EQ(blockFloat(setpoints, word), c.word) << c.element << " " << c.chosen;
        EXPECT_EQ(serviceBlockOf(setpoints, readbacks, 14)[c.element], c.chosen);
    }
}

TEST(ServiceParameterMapTest, RunStateAndTypeCode) {
    uint32_t setpoints[kBlockWords] = {};
    uint32_t readbacks[kBlockWords] = {};
    for (const auto& [state, shown] :
         {std::pair{1, 1.0f}, {2, 2.0f}, {3, 3.0f}, {4, 4.0f}, {6, 4.0f}, {0, 4.0f}}) {
        setBlockInt(readbacks, e_run_state, state);
        const ServiceBlock b = serviceBlockOf(setpoints, readbacks, 5);
        EXPECT_EQ(b[kMsStateElement], shown) << state;
        EXPECT_EQ(b[kInstrumentTypeElement], 5.0f);
    }
    setBlockFloat(readbacks, e_turbo1Spd, 98.5f);
    setBlockFloat(setpoints, e_turbo1Spd, 1.0f); // the setpoint block's word is not a reading
    EXPECT_EQ(serviceBlockOf(setpoints, readbacks, 14)[67], 98.5f);
}

TEST(ServiceParameterMapTest, IntegerWordsAndUnmappedElements) {
    ServiceBlock block{};
    block[44] = 25; // pulse start: an integer word
    block[28] = 1;  // the quadrupole's MS mode: its firmware word
    block[37] = 5;  // the scintillator row has no firmware row
    block[0] = NAN; // not carried
    bool sawPulse = false, sawMsMode = false;
    for (const auto& [word, value] : setpointWordsOf(block.data())) {
        EXPECT_NE(word, e_esCap);
        if (word == e_pulse_delay_segments) {
            sawPulse = true;
            EXPECT_EQ(value, 25.0f);
        }
        if (word == e_vScint) {
            sawMsMode = true;
            EXPECT_EQ(value, 1.0f);
        }
    }
    EXPECT_TRUE(sawPulse);
    EXPECT_TRUE(sawMsMode);
    EXPECT_EQ(serviceElement(37), nullptr);
}

} // namespace
