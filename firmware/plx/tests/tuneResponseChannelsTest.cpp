// The shipped tune response over the shipped parameter table: every line
// finds the row it names on the instrument, each channel turns the word the
// firmware writes back into the value it was given, and the parameter file's
// defaults are a clearly detuned instrument.
#include <gtest/gtest.h>

#include <cmath>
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
        response = tunableResponse(kResponse, file("parms.txt"), &problems);
        ASSERT_NE(response, nullptr);
        // The spray on, the quadrupole in MS, the detector on.
        bus.poke(bus::kInletControl1, bus::kInletSprayOn);
        bus.poke(bus::kAnalyzerControl1, bus::kAnalyzerMsMode);
        write("VCap/VChamber", 4500);
        write("PMTVoltage", 850);
        write("MCPBack-FAST", 2000);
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
    const struct {
        const char* row;
        float optimum;
    } optima[] = {{"FragmentorVoltage", 60},
                  {"Skimmer1Voltage", 6},
                  {"OctopoleDC1Voltage", 2.5},
                  {"HexapoleDCVoltage", 2.5},
                  {"Lens1", -5},
                  {"Lens2", -6},
                  {"IonFocus", -4},
                  {"QuadDC", 2.5},
                  {"SlitLeft/Top", 1.5},
                  {"SlitLeft/Bottom", -1},
                  {"DeltaV", -2},
                  {"CollisionCellExit", -5},
                  {"OctopolePeak", 200},
                  {"CollisionCellRF", 150},
                  {"ZIDAMassDac", 150},
                  {"DryingGasFlow", 10},
                  {"NebulizerPressure", 30},
                  {"VMirrormiddle-FAST", 1510},
                  {"Accfocus/VP1-FAST", -2150},
                  {"V2/PullerOffset-FAST", -2.5},
                  {"Slicer", 42},
                  {"Lens3", -60},
                  {"MidSlit", 0}};
    for (const auto& o : optima)
        write(o.row, o.optimum);
    write("VCap/VChamber", 6000);
    const AcquisitionResponse best = response->evaluate(bus, set, 1);
    EXPECT_TRUE(best.ions);
    EXPECT_GT(best.transmission, 0.9); // the capillary and the bottom slit's trade-off
    EXPECT_LT(best.widthFactor, 1.08);
    EXPECT_NEAR(best.timeScale, 1.0, 2e-5);
    EXPECT_NEAR(best.countsPerIon, 12.05, 0.05);
}

TEST_F(ShippedTuneResponse, TheParameterFilesDefaultsAreClearlyDetuned) {
    for (int row = 0; row < nParms; ++row) {
        uint32_t address = 0;
        ValueToBusFn toBus = nullptr;
        const std::string name = parms[row].name;
        if (name == "VCap/VChamber" || name == "PMTVoltage" || name == "MCPBack-FAST" ||
            !parmBusWrite(name.c_str(), &address, &toBus))
            continue;
        write(name.c_str(), parms[row].standbyValue);
    }
    const AcquisitionResponse detuned = response->evaluate(bus, set, 1);
    const double capillary = 1.0 - std::exp(-(4500.0 - 1000.0) / 1500.0);
    EXPECT_GT(detuned.transmission / capillary, 0.4);
    EXPECT_LT(detuned.transmission / capillary, 0.7);
    EXPECT_GT(detuned.widthFactor, 1.5); // of the arrival spread
    EXPECT_GT(std::fabs(detuned.timeScale - 1.0), 1e-4);
}

} // namespace tuneResponseChannelsTest
