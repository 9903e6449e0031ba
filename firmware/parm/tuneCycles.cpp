// The tune profile and tune ramp builders: one DSP set with one experiment per
// step, each carrying the bus words of its values and the four control
// registers, over the acquisition settings of the state before the cycle; the
// step values stay in g_tuneList for stamping and the window and averaging in
// the cycle state for the data assembly. Main task; rows and register shadows
// are changed under the parameter lock.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "conversions.h"
#include "cycleSets.h"
#include "dspParmSets.h"
#include "dspSimulator.h"
#include "parmAtom.h"
#include "parmAtomTrace.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "trace.h"
#include "tuneCycle.h"

namespace {

// One step of the quadrupole's mass DAC, in AMU.
constexpr double kMassDacStep = 4000.0 / 65535.0;
constexpr int kProfileParms = 3;   // mass, lens-2 DC, lens-2 RF
constexpr int kRampParms = 3;      // the ramped row, lens-2 DC, lens-2 RF
constexpr int kIsolationParms = 4; // mass offset and gain, AMU offset and gain
constexpr int kMinRampSteps = 2;

// Repeats per step: below 1 a step would never complete, so 1; at most
// kMaxCycleRepeats.
int stepRepeats(const char* caller, float average) {
    const int asked = truncToInt(average);
    const int repeats = std::clamp(asked, 1, kMaxCycleRepeats);
    if (repeats != asked)
        debugTrace(1, "%s(): Averaging %d out of range, taken as %d.\r\n", caller, asked, repeats);
    return repeats;
}

template <class T>
T* zeroedArray(int n) {
    const size_t bytes = static_cast<size_t>(n) * sizeof(T);
    T* p = static_cast<T*>(bMalloc(bytes));
    if (p)
        std::memset(p, 0, bytes);
    return p;
}

// The experiment record of every step: points and transients of the state
// before the cycle (never doubled), the settling time and the MS level.
DSPExperimentSets stepExperiment(const uint32_t* S, uint32_t msLevel) {
    DSPExperimentSets e{};
    e.nPoints = static_cast<uint32_t>(std::max(0, truncToInt(blockFloat(S, e_numberOfPoints))));
    e.nTransients =
        static_cast<uint32_t>(std::max(0, truncToInt(blockFloat(S, e_numberOfTransients))));
    e.parmSettlingtime = static_cast<uint32_t>(g_ParmSettling);
    e.reserved_01 = msLevel;
    return e;
}

// The set fields both kinds share: acquisition, counts, the first range.
void fillTuneSet(SdspparmSet& set, const uint32_t* S, int repeats, bool doubled) {
    fillCycleAcquisition(set, S);
    if (doubled)
        set.nPoints *= 2;
    set.ms1ms2modechange = 1;
    set.nParms = 0;
    set.nRepeat_experiments = repeats;
    set.nRanges = blockInt(S, e_numberOfDataRanges);
    set.rangeStart[0] = S[e_range_start_segments];
    set.rangeLength[0] = S[e_range_length_segments];
    if (doubled) {
        set.rangeStart[0] *= 2;
        set.rangeLength[0] *= 2;
    }
}

uint32_t tuneDataFormat(const uint32_t* S) {
    return blockInt(S, e_numberOfDataRanges) < 1 ? 0 : 1;
}

// The bus words of every step, appended to the set; false (traced) when a
// step gives no bus operation. Under the parameter lock.
bool addStepExperiments(const char* caller, const char* noChangeFormat, int steps, int entries,
                        const DSPExperimentSets& experiment, CycleSet* cycle) {
    for (int k = 0; k < steps; ++k) {
        std::vector<DSPAddressDataSets> words;
        if (!experimentBusWords(g_tuneList[k], entries, caller, &words)) {
            debugTrace(1, noChangeFormat, k);
            return false;
        }
        addControlRegisterWords(&words);
        cycle->addExperiment(experiment, words);
    }
    return true;
}

// The start both kinds share: an earlier cycle's set and list are dropped.
void endEarlierCycle(const char* endingText) {
    if (g_currentTuneType != kTuneTypeNone) {
        debugTrace(1, "%s", endingText);
        g_dspCycleParms.nExperiments = 0;
    }
}

} // namespace

void processProfileAtom(uint32_t* profileAtom, uint32_t* currentParmAtom, atomQStruct* dspQ) {
    debugTrace(1, "processProfileAtom():  Dual Gain Enable %d\r\n", g_dualGainEnable);
    g_tuneArrayCounter = 0;
    g_experimentDSPAtomType = 1;
    endEarlierCycle("processProfileAtom():  Ending Current ProfileCycle.\r\n");
    freeTuneList();
    bFree(g_tuneDataStruct);
    g_tuneDataStruct = nullptr;
    g_numTuneSteps = 0;
    g_Experiment_tag = 0;
    if (!currentParmAtom) {
        debugTrace(1, "processProfileAtom(): g_originalAtomBeforeTune is empty.\r\n");
        return;
    }
    if (!profileAtom || profileAtom[CAtom::ulLen] < kTuneProfileActualsWord) {
        debugTrace(1, "processProfileAtom(): ERROR: profile request too short.\r\n");
        return;
    }
    auto request = readRecord<TuneProfile_t>(profileAtom + kTuneProfileRecordWord);
    const int steps = truncToInt(request.m_reserved_04);
    if (steps < 1) {
        debugTrace(1,
                   "processProfileAtom(): ERROR-Profile Experiment Tag < 1, Profile request "
                   "ignored..[%.1f]\r\n",
                   static_cast<double>(request.m_reserved_04));
        return;
    }
    if (steps > kMaxCycleSteps) {
        debugTrace(1,
                   "processProfileAtom(): ERROR-Profile Experiment Tag > %d, Profile request "
                   "ignored..[%.1f]\r\n",
                   kMaxCycleSteps, static_cast<double>(request.m_reserved_04));
        return;
    }
    g_tuneDataStruct = zeroedArray<TuneProfilePoint_t>(steps);
    g_tuneList = zeroedArray<tuneType>(steps);
    if (!g_tuneDataStruct || !g_tuneList) {
        debugTrace(1, "processProfileAtom(): ERROR:  Can not allocate Profile Tune Data "
                      "g_tuneDataStruct.\r\n");
        bFree(g_tuneDataStruct);
        g_tuneDataStruct = nullptr;
        freeTuneList();
        return;
    }
    g_Experiment_tag = steps;
    g_numTuneSteps = steps;
    uint32_t* S = setpointBlock(currentParmAtom);

    // Mass steps: the first mass on the DAC's grid, whole DAC steps between masses.
    const double start = std::nearbyint(static_cast<double>(request.m_start) * 100.0) / 100.0;
    const int dac = truncToInt(start / kMassDacStep);
    float mass = static_cast<float>(dac * kMassDacStep);
    debugTrace(1, "processProfileAtom(): StartAMU %.4f DAC 0x%x,sS[%.3f]\r\n",
               static_cast<double>(mass), static_cast<unsigned>(dac),
               static_cast<double>(request.m_step_size));
    if (!(request.m_step_size >= static_cast<float>(kMassDacStep))) {
        request.m_step_size = static_cast<float>(kMassDacStep);
        writeRecord(profileAtom + kTuneProfileRecordWord, request);
        debugTrace(1, "processProfileAtom(): StepSize too low, Setting Default %.3f\r\n",
                   static_cast<double>(request.m_step_size));
    }
    const int dacSteps = truncToInt(
        std::ceil(static_cast<double>(request.m_step_size / static_cast<float>(kMassDacStep))));
    const float massStep = static_cast<float>(dacSteps * kMassDacStep);
    debugTrace(1, "processProfileAtom(): %d Dac Steps per AMU Step[%.3f]sS[%.3f]\r\n", dacSteps,
               static_cast<double>(massStep), static_cast<double>(request.m_step_size));

    const bool msms = blockFloat(S, e_vScint) >= 1.0f;
    const bool lens2DCTable = blockFloat(S, e_lens2 + 5) == 1.0f && msms && g_rampAtom_lens2DC;
    const bool lens2RFTable = blockFloat(S, e_esl2dc + 5) == 1.0f && msms && g_rampAtom_lens2RF;
    lockParms();
    const int massRow = cycleRow("ZIDAMassDac");
    const int lens2Row = cycleRow("Lens2");
    const int lens2RFRow = cycleRow("Lens2RF");
    for (int k = 0; k < steps; ++k, mass += massStep) {
        tuneType& e = g_tuneList[k];
        e.parmIndex[0] = massRow;
        e.value[0] = mass;
        e.parmIndex[1] = lens2Row;
        if (lens2DCTable) {
            debugTrace(1, "processProfileAtom(): Lens2DC - Using lens2DC ramp atom.\r\n");
            e.value[1] = getLens2DCRampAtomValue(mass);
            debugTrace(1, "processProfileAtom(): Lens2DC interpolated value = %0.2f\r\n",
                       static_cast<double>(e.value[1]));
        } else {
            e.value[1] = g_m_lens2[0];
            debugTrace(1, "processProfileAtom(): Lens2DC static value = %0.2f\r\n",
                       static_cast<double>(e.value[1]));
        }
        e.parmIndex[2] = lens2RFRow;
        if (lens2RFTable) {
            e.value[2] = getLens2RFRampAtomValue(mass);
            debugTrace(1, "processProfileAtom(): Lens2RF - Using eTypeElementRamp Atom %0.2f.\r\n",
                       static_cast<double>(e.value[2]));
        } else {
            e.value[2] = blockFloat(S, e_esl2dc);
            debugTrace(1, "processProfileAtom(): Lens2RF - Using non-interpolated value %0.2f.\r\n",
                       static_cast<double>(e.value[2]));
        }
    }
    g_nExperimentParms = kProfileParms;
    // The TTI relay at MS/MS for every step (the profile uses no isolation table).
    if (const int relay = cycleRow("TTIRelay"); relay >= 0) {
        float msmsMode = 1.0f;
        ttiRelayOut(&parms[relay], &msmsMode);
    }
    g_rngStart = truncToInt(request.m_data_start);
    g_rngStop = truncToInt(request.m_data_stop);
    g_dataAverage = stepRepeats("processProfileAtom", request.m_average);

    const bool doubled = g_dualGainEnable != 0;
    if (raisePoints(S, doubled ? kMinDualGainProfilePoints : kMinCyclePoints))
        debugTrace(1,
                   "processProfileAtom():  ERROR: m_numberOfPoints too low, Setting Default.\r\n");
    CycleSet cycle;
    fillTuneSet(cycle.set, S, g_dataAverage, doubled);
    if (doubled)
        cycle.set.reserved_02 = kAcqModeDualGain;
    const bool built =
        addStepExperiments("processProfileAtom",
                           "processProfileAtom():  ERROR.  No value changes detected for Profile. "
                           "%d\r\n",
                           steps, kProfileParms, stepExperiment(S, 1), &cycle);
    unlockParms();
    if (!built)
        return;
    traceCycleRegisterChecks("processProfileAtom", "OctoPole1RF");
    uint32_t* atom = cycle.makeAtom(tuneDataFormat(S), kTuneTypeProfile);
    if (getTraceLevel() > 1)
        traceDSPAtom(1, atom);
    pushCycleSet(dspQ, atom);
}

void processRampingAtom(uint32_t* rampingAtom, uint32_t* currentParmAtom, atomQStruct* dspQ) {
    g_experimentDSPAtomType = 1;
    endEarlierCycle("processRampingAtom(): Ending Current RampCycle.\r\n");
    if (g_tuneList)
        debugTrace(1, "processRampingAtom():  Free g_tuneList.\n\r");
    freeTuneList();
    g_Experiment_tag = 0;
    if (!currentParmAtom) {
        debugTrace(1, "processRampingAtom(): g_originalAtomBeforeTune is empty.\r\n");
        return;
    }
    if (!rampingAtom || rampingAtom[CAtom::ulLen] < kTuneRampingRecordWord + 15) {
        debugTrace(1, "processRampingAtom(): ERROR: ramp request too short.\r\n");
        return;
    }
    auto request = readRecord<TuneRamping_t>(rampingAtom + kTuneRampingRecordWord);
    const int steps = truncToInt(request.m_reserved_04);
    if (steps < kMinRampSteps) {
        debugTrace(1,
                   "processRampingAtom(): ERROR-Ramp Experiment Tag < 2, Ramp request "
                   "ignored..[%.1f]\r\n",
                   static_cast<double>(request.m_reserved_04));
        return;
    }
    if (steps > kMaxCycleSteps) {
        debugTrace(1,
                   "processRampingAtom(): ERROR-Ramp Experiment Tag > %d, Ramp request "
                   "ignored..[%.1f]\r\n",
                   kMaxCycleSteps, static_cast<double>(request.m_reserved_04));
        return;
    }
    lockParms();
    const int row = request.m_setpoint_id;
    if (row < 0 || row >= nParms || !parms[row].valid) {
        unlockParms();
        debugTrace(1,
                   "processRampingAtom(): ERROR-Ramp Parameter Row %d not in the table, Ramp "
                   "request ignored.\r\n",
                   row);
        return;
    }
    g_tuneList = zeroedArray<tuneType>(steps);
    if (!g_tuneList) {
        unlockParms();
        debugTrace(1, "processRampingAtom(): ERROR: Can not allocate the ramp steps.\r\n");
        return;
    }
    g_Experiment_tag = steps;
    uint32_t* S = setpointBlock(currentParmAtom);
    const int msLevel = std::max(0, truncToInt(blockFloat(S, e_vScint)));
    const bool msms = msLevel >= 1;

    // Isolation entries: a usable record of the width the state before the cycle selects.
    gpQuadTuneDacSet_t isolation{};
    bool withIsolation = false;
    if (g_quadDacSet) {
        debugTrace(1, "processRampingAtom(): Isolation Table Loaded.\r\n");
        const int width = checkIsolationTableValues(truncToInt(blockFloat(S, e_valve_4)));
        if (width >= 1 && width <= 3 && msms) {
            const auto table = readRecord<gpIsolationWidth_t>(atomPayload(g_quadDacSet));
            isolation = width == 1   ? table.narrowTable
                        : width == 2 ? table.mediumTable
                                     : table.wideTable;
            withIsolation = true;
            debugTrace(1, "processRampingAtom(): MS2 Isolation Width %d\r\n", width);
        }
    }
    const int entries = kRampParms + (withIsolation ? kIsolationParms : 0);

    g_rampIndex = row;
    request.m_unit_id = parmUnits(row);
    rampingAtom[kTuneRampingUnitWord] = intToWord(request.m_unit_id);
    const int massRow = cycleRow("ZIDAMassDac");
    const int isolationRows[kIsolationParms] = {cycleRow("MassOffset"), cycleRow("MassGain"),
                                                cycleRow("AmuOffset"), cycleRow("AmuGain")};
    const float isolationValues[kIsolationParms] = {
        static_cast<float>(isolation.axisOffsetDac), static_cast<float>(isolation.axisGainDac),
        static_cast<float>(isolation.widthOffsetDac), static_cast<float>(isolation.widthGainDac)};
    const int lens2Row = cycleRow("Lens2");
    const int lens2RFRow = cycleRow("Lens2RF");
    const bool lensTables = blockFloat(S, e_esl2en) >= 1.0f && blockFloat(S, e_vScint) >= 1.0f;
    const bool lens2DCTable = lensTables && g_rampAtom_lens2DC;
    const bool lens2RFTable = lensTables && g_m_esl2dc[0] < 0.1f && g_rampAtom_lens2RF;
    float value = request.m_start;
    for (int k = 0; k < steps; ++k, value += request.m_step_size) {
        tuneType& e = g_tuneList[k];
        int j = 0;
        e.parmIndex[j] = row;
        e.value[j++] = value;
        if (withIsolation)
            for (int i = 0; i < kIsolationParms; ++i) {
                e.parmIndex[j] = isolationRows[i];
                e.value[j++] = isolationValues[i];
            }
        // The lens-2 tables are read at the step's mass when the mass is ramped.
        const float at = row == massRow ? value : blockFloat(S, e_analyzer);
        e.parmIndex[j] = lens2Row;
        if (lens2DCTable) {
            debugTrace(1, "processRampingAtom(): Lens2DC - Using lens2DC ramping atom.\r\n");
            const float dc = lens2LinearInterpolation(at, g_rampAtom_lens2DC);
            e.value[j++] = g_m_lens2[0] < 0.0f ? -dc : dc;
        } else {
            e.value[j++] = g_m_lens2[0];
        }
        e.parmIndex[j] = lens2RFRow;
        if (lens2RFTable) {
            debugTrace(1, "processRampingAtom(): Lens2RF - Using eTypeElementRamp Atom.\r\n");
            e.value[j++] = linearInterpolation(0, at, g_rampAtom_lens2RF);
        } else {
            debugTrace(1, "processRampingAtom(): Lens2RF - Using Parameter Value.\r\n");
            e.value[j++] = blockFloat(S, e_esl2dc);
        }
    }
    g_nExperimentParms = entries;
    g_rngStart = request.m_data_start;
    g_rngStop = request.m_data_stop;
    g_dataAverage = stepRepeats("processRampingAtom", request.m_average);

    if (raisePoints(S, kMinCyclePoints))
        debugTrace(1, "processRampingAtom(): ERROR: m_numberOfPoints below minimum, Setting "
                      "Default.\r\n");
    // One float per data point of the state before the cycle.
    bFree(g_tuneData);
    g_tuneDataSize = std::clamp(truncToInt(blockFloat(S, e_numberOfPoints)), 0, kMaxDspPoints);
    g_tuneData = zeroedArray<float>(g_tuneDataSize);
    if (!g_tuneData) {
        g_tuneDataSize = 0;
        debugTrace(1, "processRampingAtom(): Can not allocate Float Ramping Atom Data space.\r\n");
    }

    CycleSet cycle;
    fillTuneSet(cycle.set, S, g_dataAverage, false);
    const bool built = addStepExperiments(
        "processRampingAtom",
        "processRampingAtom():  ERROR.  No value changes detected for Ramp. %d\r\n", steps, entries,
        stepExperiment(S, static_cast<uint32_t>(msLevel)), &cycle);
    unlockParms();
    if (!built)
        return;
    traceCycleRegisterChecks("processRampingAtom", "OctoPole1RF");
    uint32_t* atom = cycle.makeAtom(tuneDataFormat(S), kTuneTypeRamp);
    if (getTraceLevel() > 1)
        traceDSPAtom(1, atom);
    pushCycleSet(dspQ, atom);
}
