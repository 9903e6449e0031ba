// The funnel setpoints: compared with each new parameter block (main task),
// written to the boards when they change, and mirrored from every outgoing
// bus-write atom that writes one of them (DSP output task).
#include <cmath>

#include "atom.h"
#include "conversions.h"
#include "ionFunnel.h"
#include "parameterBlock.h"
#include "trace.h"
#include "velmond.h"

funnelParmsType gFunnelParms = {};
funnelParmsType gFunnelParmsChanged = {};
int gSaveVEXIT2 = 0;
int gFunnelCEActive = 0;

namespace {

// Block entries of the funnel setpoints.
constexpr int kU1Entry = e_esCap + 4;              // 77
constexpr int kU2Entry = e_esCap + 5;              // 78
constexpr int kV1RfEntry = e_esCap + 6;            // 79
constexpr int kV2RfEntry = e_esCap + 7;            // 80
constexpr int kVExitEntry = e_esChamber + 4;       // 85
constexpr int kCollisionEnergyEntry = e_fragUnlnk; // 177
constexpr float kCollisionEnergyOn = 0.1f;

// The ten fields in their order.
constexpr int funnelParmsType::*kFields[kFunnelSetpoints] = {
    &funnelParmsType::vexitp, &funnelParmsType::vexitn, &funnelParmsType::u2p,
    &funnelParmsType::u2n,    &funnelParmsType::u1p,    &funnelParmsType::u1n,
    &funnelParmsType::v1rfp,  &funnelParmsType::v1rfn,  &funnelParmsType::v2rfp,
    &funnelParmsType::v2rfn};

// Field k of the first six belongs to 2064 + k, of the last four to 2080 + k - 6.
int fieldOfAddress(uint32_t address) {
    if (address >= kFunnelFirstDcSetpoint && address < kFunnelFirstDcSetpoint + 6)
        return static_cast<int>(address - kFunnelFirstDcSetpoint);
    if (address >= kFunnelFirstRfSetpoint && address < kFunnelFirstRfSetpoint + 4)
        return static_cast<int>(address - kFunnelFirstRfSetpoint) + 6;
    return -1;
}

// The entry's magnitude, written back into the block.
float magnitude(uint32_t* block, int entry) {
    const float value = std::fabs(blockFloat(block, entry));
    setBlockFloat(block, entry, value);
    return value;
}

// Positive ions compare the truncated magnitude, negative ions the magnitude
// itself, so that a fractional value counts as changed every time.
bool differs(float value, int stored, bool negative) {
    return negative ? value != static_cast<float>(stored) : truncToInt(value) != stored;
}

void compare(float value, int& stored, int& changed, bool negative) {
    if (differs(value, stored, negative)) {
        stored = truncToInt(value);
        changed = 1;
    }
}

void poke(uint32_t address, int value) {
    MSEPoke(address, static_cast<uint32_t>(value));
}

int magnitudeOf(int value) {
    return value < 0 ? truncToInt(-static_cast<double>(value)) : value;
}

} // namespace

void initFunnelParameters() {
    gFunnelParms = funnelParmsType{};
    gFunnelParmsChanged = funnelParmsType{};
    gSaveVEXIT2 = 0;
    gFunnelCEActive = 0;
    // Flags and decoded status as before the first reply.
    gFunnelInitialized = 0;
    gFunnelControlReg_AtnSet = 0;
    gFunnelClearFaults = 0;
    gFunnelCalibrate = 0;
    gFunnelMAXFaultClearCycles = 0;
    gFunnelShutdown = 0;
    gFunnelRFFault = 0;
    gFunnelRFAtt = 0;
    gFunnelCalNotDone = 0;
    gFunnelDCFault = 0;
    gFunnelRFLowPressureFault = 0;
    gFunnelRFHighPressureFault = 0;
}

int checkForNewFunnelParms(int polarity, uint32_t* block, atomQStruct*) {
    gFunnelParmsChanged = funnelParmsType{};
    const bool negative = polarity == 1;
    const float u1 = magnitude(block, kU1Entry);
    const float u2 = magnitude(block, kU2Entry);
    const float v1rf = magnitude(block, kV1RfEntry);
    const float v2rf = magnitude(block, kV2RfEntry);
    const float vexit = magnitude(block, kVExitEntry);
    const float ce = blockFloat(block, kCollisionEnergyEntry);
    funnelParmsType& p = gFunnelParms;
    funnelParmsType& c = gFunnelParmsChanged;
    int& exit = negative ? p.vexitn : p.vexitp;
    if (negative) {
        compare(u1, p.u1n, c.u1n, true);
        compare(u2, p.u2n, c.u2n, true);
        compare(v1rf, p.v1rfn, c.v1rfn, true);
        compare(v2rf, p.v2rfn, c.v2rfn, true);
    } else {
        compare(u1, p.u1p, c.u1p, false);
        compare(u2, p.u2p, c.u2p, false);
        compare(v1rf, p.v1rfp, c.v1rfp, false);
        compare(v2rf, p.v2rfp, c.v2rfp, false);
    }
    // The stored exit voltage carries the collision energy, so a block with
    // collision energy reports a change every time.
    if (differs(vexit, exit, negative) || ce > kCollisionEnergyOn) {
        exit = truncToInt(static_cast<double>(truncToInt(vexit)) + truncToInt(ce + 0.5f));
        (negative ? c.vexitn : c.vexitp) = 1;
    }
    for (const auto field : kFields) {
        if (c.*field) {
            debugTrace(2, "Ion Funnel parameters have changed!!\r\n");
            return 1;
        }
    }
    debugTrace(2, "Ion Funnel parameters have NOT changed!!\r\n");
    return 0;
}

void pokeNewIonFunnelValues() {
    const funnelParmsType& p = gFunnelParms;
    const funnelParmsType& c = gFunnelParmsChanged;
    if (c.u1p)
        poke(2068, p.u1p);
    if (c.u1n)
        poke(2069, magnitudeOf(p.u1n));
    if (c.u2p)
        poke(2066, p.u2p);
    if (c.u2n)
        poke(2067, magnitudeOf(p.u2n));
    if (c.v1rfp)
        poke(2080, p.v1rfp);
    if (c.v1rfn)
        poke(2081, magnitudeOf(p.v1rfn));
    if (c.v2rfp)
        poke(2082, p.v2rfp);
    if (c.v2rfn)
        poke(2083, p.v2rfn);
    if (c.vexitp) {
        poke(2064, p.vexitp);
        gSaveVEXIT2 = magnitudeOf(p.vexitp);
    }
    if (c.vexitn)
        poke(2065, magnitudeOf(p.vexitn));
}

void captureFunnelParms(const uint32_t* atom) {
    if (!atom || atom[CAtom::ulLen] < kAtomHeaderWords + kMseWriteOpsWord)
        return;
    // Only the operations the atom really holds.
    const uint32_t room = (atom[CAtom::ulLen] - kAtomHeaderWords - kMseWriteOpsWord) / kActionWords;
    uint32_t n = atomPayload(atom)[kMseWriteCountWord];
    if (n > room)
        n = room;
    for (uint32_t i = 0; i < n; ++i) {
        const auto op =
            readRecord<xActionType>(atomPayload(atom) + kMseWriteOpsWord + kActionWords * i);
        const int field = fieldOfAddress(op.address);
        if (op.direction != kBusRead && field >= 0)
            gFunnelParms.*kFields[field] = static_cast<int>(op.value);
    }
}
