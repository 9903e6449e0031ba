// The shipped tune response over the shipped parameter table: every line
// finds the row it names on the instrument, each channel turns the word the
// firmware writes back into the value it was given, and at the optima the
// file puts the instrument is at its best.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "busMap.h"
#include "conversions.h"
#include "dspParmSets.h"
#include "instrumentPresets.h"
#include "parmTable.h"
#include "parmTestSupport.h"
#include "plxLink.h"

namespace tuneResponseChannelsTest {

const std::string kResponse = std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt";

class ShippedTuneResponse : public ParmFolderTest {
  protected:
    void SetUp() override {
        ParmFolderTest::SetUp();
        copyShippedFile("parms.txt");
        ASSERT_EQ(initParmStruct(), 1);
        response = tunableResponse(kResponse, file("parms.txt"), &problems, "R4807A");
        ASSERT_NE(response, nullptr);
        // The spray on, the quadrupole in MS, the detector on.
        bus.poke(bus::kInletControl1, bus::kInletSprayOn);
        bus.poke(bus::kAnalyzerControl1, bus::kAnalyzerMsMode);
        write("VCap/VChamber", 4500);
        write("PMTVoltage", 850);
        write("MCPBack-FAST", 905);
        set.pulserControl = kPulserControlPositiveIons;
        set.preampOffsetA = set.preampOffsetB = 62'000 - 39'000;
    }
    void TearDown() override {
        g_inletControlRegister_1 = g_inletControlRegister_2 = 0;
        g_analyzerControlRegister_1 = g_analyzerControlRegister_2 = 0;
        ParmFolderTest::TearDown();
    }
    // The word the firmware writes for a row's value, on the bus as the
    // instrument holds it: a lens DAC's word carries the firmware's
    // correction, a slit lens's is the word of the DSP set.
    void write(const char* name, float value) {
        const int row = parmNameToIndex(name);
        ASSERT_GE(row, 0) << name;
        uint32_t address = 0;
        ValueToBusFn toBus = nullptr;
        ASSERT_EQ(parmBusWrite(name, &address, &toBus), 1) << name;
        double volts = 0;
        if (slitLensValue(address, 0, &volts)) {
            bus.poke(address, slitLensWord(address, value));
            return;
        }
        LensCorrectionRecord lens;
        float v = value;
        if (tunableLensDac(address, &lens))
            v = static_cast<float>(value / lens.gain - lens.offset);
        bus.poke(address, static_cast<uint32_t>(toBus(&parms[row], &v)));
    }
    std::vector<std::string> problems;
    std::shared_ptr<TuneResponse> response;
    BusRegisterMemory bus;
    SdspparmSet set{};
};

TEST_F(ShippedTuneResponse, EveryLineNamesARowTheInstrumentReceives) {
    for (const std::string& p : problems)
        ADD_FAILURE() << p;
    EXPECT_GE(response->lines(), 35u);
}

TEST_F(ShippedTuneResponse, AtTheOptimaTheInstrumentIsAtItsBest) {
    // Every row at the optimum of its first bell (height, width, flight-time
    // scale) or where its slit starts to close, a rising row at the start of
    // its fall, as the file puts them.
    std::ifstream in(kResponse);
    std::vector<std::string> ignored;
    std::map<std::string, float> optima;
    std::map<std::string, float> fallStart;
    for (const TuneResponseLine& l : linesForModel(parseTuneResponse(in, &ignored), "R4807A")) {
        if (l.effect == TuneEffect::height || l.effect == TuneEffect::width ||
            l.effect == TuneEffect::timeScale || l.effect == TuneEffect::slit ||
            l.effect == TuneEffect::phase)
            optima.emplace(l.row, static_cast<float>(l.optimum));
        if (l.effect == TuneEffect::fall)
            fallStart.emplace(l.row, static_cast<float>(l.optimum));
        if (l.effect == TuneEffect::rise) // well up its rise
            optima.emplace(l.row, static_cast<float>(l.optimum + 5.0 * l.width));
    }
    ASSERT_GE(optima.size(), 20u);
    for (const auto& [row, value] : fallStart)
        optima[row] = value;
    ParameterBlocks::Block block{};
    for (const auto& [row, value] : optima) {
        if (row.rfind("word ", 0) == 0)
            setBlockFloat(block.data(), std::stoi(row.substr(5)), value);
        else
            write(row.c_str(), value);
    }
    write("VCap/VChamber", 6000);
    const AcquisitionResponse best = response->evaluate(bus, set, 1, {}, block.data());
    EXPECT_TRUE(best.ions);
    EXPECT_GT(best.transmission, 0.85); // the capillary, fragmentor and bottom slit's trade-offs
    EXPECT_LT(best.widthFactor, 1.08);
    EXPECT_NEAR(best.timeScale, 1.0, 2e-5);
    // The microchannel plate at its target, 8 counts per ion near 905 V.
    EXPECT_NEAR(best.countsPerIon, 8.0, 0.1);
}

// The block words the tuning side's simulated instrument reads the rows from
// are those the firmware writes the rows from, with the rows' signs and
// links; every row the shipped response names is among them.
TEST_F(ShippedTuneResponse, TheRowsBlockWordsAreThoseTheFirmwareWritesThemFrom) {
    for (const TuneRowWord& r : tuneRowWords()) {
        const int row = parmNameToIndex(r.row);
        ASSERT_GE(row, 0) << r.row;
        EXPECT_EQ(parmOffsetToIndex(r.word), row) << r.row;
        EXPECT_EQ(r.bipolar, parms[row].minValue < 0.0f) << r.row;
        EXPECT_EQ(r.linerLink, parms[row].polarityLinked) << r.row;
    }
    std::ifstream in(kResponse);
    std::vector<std::string> ignored;
    for (const TuneResponseLine& l : parseTuneResponse(in, &ignored)) {
        if (l.row.rfind("word ", 0) == 0)
            continue;
        const std::string row = l.row.substr(0, l.row.find(" when "));
        TuneChannel channel;
        EXPECT_TRUE(blockWordChannel(row, &channel)) << row;
    }
}

} // namespace tuneResponseChannelsTest
