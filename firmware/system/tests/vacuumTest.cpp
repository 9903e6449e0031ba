// The vacuum system: gauge and turbo conversions with their debouncing, and
// the pump-down, vent and gas-flow recovery sequences run by the engine
// against the emulated vacuum, whose readbacks follow the control words.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "faults.h"
#include "mainboards.h"
#include "systemEngine.h"
#include "systemTestSupport.h"
#include "vacuum.h"

namespace vacuumTest {

TEST(VacuumConversions, GaugesTurbosAndFloors) {
    struct Case {
        const char* name;
        int acMainboard;
        uint32_t raw;
        float floor;
        double torr;
    };
    const Case cases[] = {
        {"flight tube pumped", 0, 1599, kFlightTubeGaugeFloor, 8.0132e-7},
        {"quadrupole pumped", 0, 1710, kQuadGaugeFloor, 1.4956e-6},
        {"between the floors: quad keeps it", 0, 951, kQuadGaugeFloor, 2.0979e-8},
        {"between the floors: flight tube 999", 0, 951, kFlightTubeGaugeFloor, 999.0},
        {"gauge off", 0, 0, kQuadGaugeFloor, 999.0},
        {"AC mainboard", 1, 2000, kQuadGaugeFloor, 8.2225e-6},
        {"AC mainboard, high", 1, 1000, kQuadGaugeFloor, 1.3668e-4},
    };
    for (const Case& c : cases) {
        g_mainACBoardRev = c.acMainboard;
        EXPECT_NEAR(highVacuumFromRaw(c.raw, c.floor), c.torr, c.torr * 1e-3) << c.name;
    }
    g_mainACBoardRev = 0;
    EXPECT_NEAR(roughVacuumFromRaw(1650), 1.0146, 1e-3); // polynomial segment
    EXPECT_NEAR(roughVacuumFromRaw(3000), 8.0225, 1e-2); // rational segment
    EXPECT_NEAR(roughVacuumFromRaw(4095), 757.6, 0.5);   // high polynomial: atmosphere
    // Just above the segment's start the true pressure is about 100 torr, far
    // from the 5 torr at which the turbos may start.
    for (uint32_t raw = 3662; raw <= 3700; ++raw)
        EXPECT_GT(roughVacuumFromRaw(raw), 80.0f) << raw;
    EXPECT_FLOAT_EQ(turboSpeedFromRaw(4095), 100.0f);
    EXPECT_NEAR(turboSpeedFromRaw(3685), 89.988f, 1e-3);
}

TEST(VacuumReadbacks, PoorHighVacuumIsBelievedOnTheSixthReadingAndLowTurboOnTheThird) {
    instrumentStateType s;
    fileFlightTubeGauge(&s, 1599);
    ASSERT_NEAR(s.highVac2, 8.0132e-7, 1e-9);
    for (int i = 0; i < 5; ++i)
        fileFlightTubeGauge(&s, 0); // 999: gauge off or failing
    EXPECT_NEAR(s.highVac2, 8.0132e-7, 1e-9) << "five readings are only tentative";
    fileFlightTubeGauge(&s, 0);
    EXPECT_EQ(s.highVac2, 999.0f);
    fileFlightTubeGauge(&s, 1599);
    EXPECT_NEAR(s.highVac2, 8.0132e-7, 1e-9) << "a good reading is believed at once";

    fileTurboSpeed(&s, 1, 4054);
    fileTurboSpeed(&s, 1, 2000);
    fileTurboSpeed(&s, 1, 2000);
    EXPECT_NEAR(s.turbo1Speed, 99.0, 0.01);
    fileTurboSpeed(&s, 1, 2000);
    EXPECT_NEAR(s.turbo1Speed, 48.84, 0.01);
    EXPECT_EQ(s.turbo2Speed, 0.0f) << "each turbo has its own count";
}

// The vacuum states and the control words written, poll by poll.
struct Trace {
    std::vector<int> states;
    void note(int state) {
        if (states.empty() || states.back() != state)
            states.push_back(state);
    }
};

TEST(VacuumSequences, PumpDownFromVentedRunsThroughEveryState) {
    InstrumentModelConfig vented;
    vented.vented = true;
    EngineHarness h(BusPreset::healthy, vented);
    h.start();
    Trace t;
    h.tick();
    t.note(h.state().currentVacuumState);
    EXPECT_EQ(h.state().currentVacuumState, kVacuumRoughPumpStopping);
    h.state().pumpOffTime -= 51.0; // the rough pump has been off for 50 s
    for (int i = 0; i < 12 && h.state().currentVacuumState != kVacuumPumpedDown; ++i) {
        h.tick();
        t.note(h.state().currentVacuumState);
    }
    EXPECT_EQ(t.states, (std::vector<int>{7, 6, 3, 2, 4, 5}));
    EXPECT_EQ(h.writesTo(kVacuumControl1Address), (std::vector<uint32_t>{5, 7, 0x1F}));
    EXPECT_EQ(h.writesTo(kVacuumControl2Address), (std::vector<uint32_t>{5, 7, 0x1F}));
    // Switching the gauges on clears the faults latched during the pump-down.
    EXPECT_EQ(h.writesTo(1024).size(), 1u);
    EXPECT_TRUE(h.writesTo(1152).empty()) << "a valve never opened needs no write";
    EXPECT_EQ(h.writesTo(1358).back(), 1u) << "high voltage powered once pumped down";
}

TEST(VacuumSequences, VentStopsTheTurbosThenTheRoughPumpThenOpensTheValveOnce) {
    EngineHarness h;
    h.start();
    h.tick();
    ASSERT_EQ(h.state().currentVacuumState, kVacuumPumpedDown);
    h.clearSent();
    h.command(kCommandVent);
    Trace t;
    for (int i = 0; i < 8 && h.state().currentVacuumState != kVacuumRoughPumpStopping; ++i) {
        h.tick();
        t.note(h.state().currentVacuumState);
    }
    h.state().pumpOffTime -= 51.0;
    h.ticks(2);
    t.note(h.state().currentVacuumState);
    EXPECT_EQ(t.states, (std::vector<int>{1, 3, 7, 6}));
    // The valve write goes with the control words again.
    EXPECT_EQ(h.writesTo(kVacuumControl1Address), (std::vector<uint32_t>{5, 4, 4}));
    const std::vector<uint32_t> valve = h.writesTo(1152);
    ASSERT_EQ(valve.size(), 1u);
    EXPECT_TRUE(valve[0] & 0x08);
    EXPECT_EQ(h.writesTo(1358).back(), 0u) << "high voltage off once no longer pumped down";

    // A pump-down command while vented closes the valve and starts the rough pump.
    h.clearSent();
    h.command(kCommandPumpDown);
    const std::vector<uint32_t> closed = h.writesTo(1152);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_FALSE(closed[0] & 0x08);
    EXPECT_EQ(h.writesTo(kVacuumControl1Address), (std::vector<uint32_t>{5}));
}

TEST(VacuumSequences, InvalidTargetIsCorrectedToPumpDown) {
    instrumentStateType s;
    s.desiredVacuumState = 3;
    s.currentVacuumState = kVacuumPumpedDown;
    getRequiredVacControlRegs(&s);
    EXPECT_EQ(s.desiredVacuumState, kVacuumPumpedDown);
    EXPECT_EQ(s.vacuumControlRegister1, 0x1Fu);
    s.desiredVacuumState = 9; // outside 0-7: nothing at all
    s.vacuumControlRegister1 = 0;
    getRequiredVacControlRegs(&s);
    EXPECT_EQ(s.vacuumControlRegister1, 0u);
}

TEST(VacuumSequences, GasFlowFaultSwitchesTheGaugesOffUntilARecoveryFindsItGone) {
    EngineHarness h;
    h.start();
    h.tick();
    h.command(kCommandRecover);
    ASSERT_TRUE(h.tickUntilRunState(kRunStateReady, 3));
    h.bus().poke(1094, 111);
    h.bus().poke(1095, 222);
    h.bus().poke(1093, 333);
    h.bus().poke(1605, 444);
    h.bus().poke(1025, 0x40); // drying-gas flow timeout (134)
    h.tick();
    ASSERT_EQ(getRunState(), kRunStateNotReady);
    h.clearSent();
    h.command(kCommandRecover);
    EXPECT_EQ(h.state().flowSetpoints[2], 333u);
    EXPECT_EQ(h.writesTo(1094), (std::vector<uint32_t>{0})) << "setpoints zeroed";
    EXPECT_EQ(h.writesTo(kVacuumControl1Address), (std::vector<uint32_t>{0x07})) << "gauges off";
    EXPECT_EQ(h.writesTo(1165).back() & 0x0F, 5u);
    h.command(kCommandRecover); // still there: captured and zeroed only once
    EXPECT_EQ(h.writesTo(1094).size(), 1u);
    EXPECT_EQ(h.state().flowSetpoints[0], 111u);

    // The fault came within 20 s of the last pumped-down time, which opened the
    // gauge grace window; let that time pass, so that the gauges switched off
    // count: the poll that sees the fault gone sees the vacuum not ready.
    h.state().ignoreVacuumGaugeFaultsUntil -= 21.0;
    h.state().lastTimePumpedDown -= 21.0;
    h.bus().poke(1025, 0);
    h.tick();
    EXPECT_EQ(h.state().currentVacuumState, kVacuumPumpingDown);
    h.clearSent();
    h.command(kCommandRecover);
    EXPECT_EQ(h.writesTo(kVacuumControl1Address), (std::vector<uint32_t>{0x1F})) << "gauges on";
    EXPECT_EQ(h.writesTo(1165).back() & 0x0F, 0u);
    // Pumped down again: the round of the recovery itself still saw the gauges
    // off, so one more recovery is needed, and READY restores the setpoints.
    h.tick();
    ASSERT_EQ(h.state().currentVacuumState, kVacuumPumpedDown);
    h.command(kCommandRecover);
    ASSERT_TRUE(h.tickUntilRunState(kRunStateReady, 3));
    EXPECT_EQ(h.writesTo(1094).back(), 111u);
    EXPECT_EQ(h.writesTo(1605).back(), 444u);
}

} // namespace vacuumTest
