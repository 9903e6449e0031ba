// Fixtures of the cycle tests: the shipped parameter table with current
// blocks, the state kept before a cycle, the clients' cycle requests and
// tables as atoms, and the sets the builders push, taken apart.
#pragma once

#include <cstdint>
#include <vector>

#include "parmTestSupport.h"

using Atom = std::vector<uint32_t>;

// A 795-word parameter state: 100,000 points, 1,000 transients, MS1.
Atom parmState();
inline uint32_t* setpointsOf(Atom& atom) {
    return atom.data() + kAtomHeaderWords;
}
// A tracked-memory copy of the atom (what the cycle state owns).
uint32_t* ownedCopy(const Atom& atom);

Atom profileRequest(float start, float step, float average, float steps, float dataStart = 0,
                    float dataStop = 0);
Atom rampRequest(int32_t row, float start, float step, float average, float steps,
                 int32_t dataStart = 0, int32_t dataStop = 0);

struct DDEPoint {
    float mass = 0.0f; // above 1.0: MS/MS
    float ce = 0.0f;
    int32_t transients = 0;
    int32_t isolation = 0;
    int32_t charge = 0;      // m_lReserved_01
    float reserved01 = 0.0f; // m_reserved_01
};
Atom ddeRequest(int32_t id, int32_t mode, const std::vector<DDEPoint>& points);

// Isolation table (type 115) of three records {axisOffset, axisGain, widthOffset, widthGain}.
Atom isolationTable(const int32_t (&records)[3][4]);
// Element ramp (type 114) of one linked element: the controlled block word
// and its (control, value) pairs.
Atom elementRamp(int32_t element, const std::vector<std::pair<float, float>>& pairs);

// The parameter table shipped in config, the current setpoint and readback
// blocks (zero), the register shadows with every supply on, no tables kept,
// no cycle state. A fresh DSP queue per test.
class CycleTest : public ParmFolderTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The bus word a row's conversion makes of a value.
    static uint32_t busWord(const char* row, float value);
    static int row(const char* name);
    std::vector<Atom> pushed() { return takePushedAtoms(dspQ); }
    atomQStruct* dspQ = nullptr;
};
