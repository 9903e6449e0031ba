#include "cycleTestSupport.h"

#include <cstring>

#include "atomMakers.h"
#include "clientDispatch.h"
#include "conversions.h"
#include "cycleAssembly.h"
#include "ddeCycle.h"
#include "dspParmSets.h"
#include "ionFunnel.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "runTable.h"
#include "trace.h"
#include "tuneCycle.h"

namespace cycleTestSupport {

Atom atomOf(uint32_t type, size_t len) {
    Atom atom(len, 0);
    atom[CAtom::ulLen] = static_cast<uint32_t>(len);
    atom[CAtom::ulType] = type;
    atom[CAtom::ulSrc] = kSrcClient;
    return atom;
}

void freeKept(uint32_t** atom) {
    bFree(*atom);
    *atom = nullptr;
}

void clearCycleState() {
    endTuneCycle(kTuneTypeNone);
    g_nExperimentParms = g_dataAverage = g_numTuneSteps = 0;
    g_rngStart = g_rngStop = 0;
    g_dataAdder = g_dataSummer = 0.0;
    g_pushAllParms = 0;
}

} // namespace cycleTestSupport

Atom parmState() {
    Atom atom = cycleTestSupport::atomOf(eTypeParameter, kParmAtomWords);
    atom[CAtom::ulSrc] = kSrcServer;
    uint32_t* block = setpointsOf(atom);
    setBlockFloat(block, e_numberOfPoints, 100'000.0f);
    setBlockFloat(block, e_numberOfTransients, 1'000.0f);
    setBlockFloat(block, e_acquisitionSpeed, 1.0f);
    return atom;
}

uint32_t* ownedCopy(const Atom& atom) {
    uint32_t* copy = allocateAtom(atom.data());
    std::memcpy(copy, atom.data(), atom.size() * 4);
    return copy;
}

Atom profileRequest(float start, float step, float average, float steps, float dataStart,
                    float dataStop) {
    Atom atom = cycleTestSupport::atomOf(eTUNEProfile, kTuneProfilePointsWord);
    TuneProfile_t r{};
    r.m_start = start;
    r.m_step_size = step;
    r.m_average = average;
    r.m_reserved_04 = steps;
    r.m_data_start = dataStart;
    r.m_data_stop = dataStop;
    writeRecord(atom.data() + kTuneProfileRecordWord, r);
    return atom;
}

Atom rampRequest(int32_t row, float start, float step, float average, float steps,
                 int32_t dataStart, int32_t dataStop) {
    Atom atom = cycleTestSupport::atomOf(eTUNERamping, kTuneRampingValuesWord);
    TuneRamping_t r{};
    r.m_setpoint_id = row;
    r.m_start = start;
    r.m_step_size = step;
    r.m_average = average;
    r.m_reserved_04 = steps;
    r.m_data_start = dataStart;
    r.m_data_stop = dataStop;
    writeRecord(atom.data() + kTuneRampingRecordWord, r);
    return atom;
}

Atom ddeRequest(int32_t id, int32_t mode, const std::vector<DDEPoint>& points) {
    Atom atom = cycleTestSupport::atomOf(eDDECycle, ddeCycleAtomWords(points.size()));
    s_DDECycle head{};
    head.m_lCommID = id;
    head.m_lCycle_status = 5;
    head.m_lNum_of_points = static_cast<int32_t>(points.size());
    head.m_lReserved_01 = mode;
    writeRecord(atom.data() + kAtomHeaderWords, head);
    for (size_t k = 0; k < points.size(); ++k) {
        s_DDECyclePoint p{};
        p.m_precursor_mass = points[k].mass;
        p.m_collisionEnergy = points[k].ce;
        p.m_lNumberTransients = points[k].transients;
        p.m_lIsolationMode = points[k].isolation;
        p.m_lReserved_01 = points[k].charge;
        p.m_reserved_01 = points[k].reserved01;
        writeRecord(atom.data() + kAtomHeaderWords + kDDECycleHeadWords + kDDECyclePointWords * k,
                    p);
    }
    return atom;
}

Atom isolationTable(const int32_t (&records)[3][4]) {
    Atom atom = cycleTestSupport::atomOf(eIsolationTableType, kAtomHeaderWords + 12);
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i)
            atom[kAtomHeaderWords + 4 * r + i] = intToWord(records[r][i]);
    return atom;
}

Atom elementRamp(int32_t element, const std::vector<std::pair<float, float>>& pairs) {
    const size_t words = kAtomHeaderWords + kRampHeaderWords + 1 + 2 * pairs.size();
    Atom atom = cycleTestSupport::atomOf(eTypeElementRamp, words);
    uint32_t* p = atom.data() + kAtomHeaderWords;
    p[kRampControlElementWord] = intToWord(element);
    p[kRampLinkedElementsWord] = 1;
    p[kRampLinkedValuesWord] = static_cast<uint32_t>(pairs.size());
    p[kRampHeaderWords] = intToWord(element);
    for (size_t i = 0; i < pairs.size(); ++i) {
        p[kRampHeaderWords + 1 + 2 * i] = floatToWord(pairs[i].first);
        p[kRampHeaderWords + 2 + 2 * i] = floatToWord(pairs[i].second);
    }
    return atom;
}

void CycleTest::SetUp() {
    ParmFolderTest::SetUp();
    copyShippedFile("parms.txt");
    lockParms();
    ASSERT_EQ(initParmStruct(), 1);
    bFree(g_parmAtomSetpoint);
    bFree(g_parmAtomReadback);
    g_parmAtomSetpoint = newParameterAtom();
    g_parmAtomReadback = newParameterAtom();
    unlockParms();
    g_inletControlRegister_1 = kInletSprayOn;
    g_analyzerControlRegister_1 = kAnalyzerOctopolePeak | kAnalyzerPmt | 0x100;
    g_inletControlRegister_2 = 0;
    g_analyzerControlRegister_2 = 0x1000;
    g_dualGainEnable = 0;
    g_acquisitionSpeed = static_cast<int>(kAcqMode1GHz);
    g_disableFunnelStep = 0;
    gFunnelCEActive = 0;
    gRepeatExperiments = 1;
    g_ParmSettling = 250;
    for (float* base : {g_m_fragment, g_m_skim1, g_m_lens1, g_m_lens2, g_m_quaddc, g_m_octDC1,
                        g_m_octDC3, g_m_esl2dc, g_m_esExtra1, g_m_esExtra2, g_m_apciChamber})
        std::fill(base, base + 8, 0.0f);
    g_m_valve_3 = g_m_esCap = 0.0f;
    resetRunTable();
    cycleTestSupport::clearCycleState();
    dspQ = freshDspQueue();
}

void CycleTest::TearDown() {
    takePushedAtoms(dspQ);
    cycleTestSupport::clearCycleState();
    cycleTestSupport::freeKept(&g_quadDacSet);
    cycleTestSupport::freeKept(&g_rampAtom_lens2DC);
    cycleTestSupport::freeKept(&g_rampAtom_lens2RF);
    g_dualGainEnable = 0;
    resetRunTable();
    ParmFolderTest::TearDown();
}

uint32_t CycleTest::busWord(const char* name, float value) {
    return static_cast<uint32_t>(stdFloatToMse(&parms[row(name)], &value));
}

int CycleTest::row(const char* name) {
    return parmNameToIndex(name);
}
