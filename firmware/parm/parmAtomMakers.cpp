// Makers of parameter atoms from the current setpoint and readback atoms, and
// the start-up's first parameter atom. The makers take the parameter lock and
// are called from the main task, the run-table engine, the console and the
// system engine.
#include <cstring>

#include "atomMakers.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "parmChange.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "registers.h"
#include "systemEngine.h"
#include "trace.h"

namespace {

constexpr float kFirstPoints = 100'000.0f;
constexpr float kFirstTransients = 10'000.0f;

uint32_t* parameterAtomOfLength(uint32_t words) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = words;
    header[CAtom::ulType] = eTypeParameter;
    header[CAtom::ulSrc] = kSrcServer;
    return allocateAtom(header);
}

void copyBlock(uint32_t* to, const uint32_t* stateAtom) {
    std::memcpy(to, stateAtom + kParmSetpointWord, kBlockWords * 4);
}

} // namespace

uint32_t* newParameterAtom() {
    return parameterAtomOfLength(kParmStateAtomWords);
}

uint32_t* getCurrentParameterAtom() {
    uint32_t* atom = parameterAtomOfLength(kParmAtomWords);
    atom[kClientTagWord] = 0;
    lockParms();
    if (g_parmAtomSetpoint)
        copyBlock(atom + kParmSetpointWord, g_parmAtomSetpoint);
    if (g_parmAtomReadback)
        copyBlock(atom + kParmReadbackWord, g_parmAtomReadback);
    unlockParms();
    return atom;
}

uint32_t* getCurrentParmState() {
    lockParms();
    if (!g_parmAtomSetpoint || !g_parmAtomReadback) {
        unlockParms();
        debugTrace(1, "getCurrentParmState():  NULL Parm Atoms!\r\n");
        return nullptr;
    }
    uint32_t header[kAtomHeaderWords];
    std::memcpy(header, g_parmAtomReadback, sizeof header);
    header[CAtom::ulLen] = kParmAtomWords;
    header[CAtom::ulType] = eTypeParameter;
    uint32_t* state = allocateAtom(header);
    copyBlock(state + kParmSetpointWord, g_parmAtomSetpoint);
    copyBlock(state + kParmReadbackWord, g_parmAtomReadback);
    if (g_parmSentBlockValid)
        copyLinkedWords(state + kParmSetpointWord, g_parmSentBlock);
    unlockParms();
    state[CAtom::m_fTimeStamp] = floatToWord(runTime());
    setBlockInt(state + kParmReadbackWord, e_run_state, getRunState());
    return state;
}

void firstParmAtom(atomQStruct* dspQ) {
    uint32_t* atom = parameterAtomOfLength(kParmAtomWords);
    uint32_t* block = atom + kParmSetpointWord;
    setBlockFloat(block, e_numberOfPoints, kFirstPoints);
    setBlockFloat(block, e_numberOfTransients, kFirstTransients);
    instrumentStandby(block);
    instrumentDisable(block);
    uint32_t* baseline = copyAtom(atom);
    baseline[CAtom::ulSrc] = kSrcShutdown;
    debugTrace(1, "firstParmAtom():  Sending baseline parameter set.\r\n");
    processParameterAtom(baseline, dspQ, 1, 0);
    debugTrace(1, "firstParmAtom():  Initializing run table\r\n");
    processParameterAtom(atom, dspQ, 0, 0);
}
