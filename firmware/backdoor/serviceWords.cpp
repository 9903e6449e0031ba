// The console's service words beside its table of 160 (see serviceWords.h):
// what the diagnostics link reads and sets besides the table's words. Each
// traces its outcome, so that the connection's answer carries it; a read
// changes nothing on the instrument.
#include "serviceWords.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "conversions.h"
#include "dspParmSets.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "registers.h"
#include "settings.h"
#include "sideFiles.h"
#include "trace.h"
#include "velmond.h"

namespace {

enum : int {
    eElectrometer = 0,
    eReadElectrometer,
    eQuadSettings,
    eQuadPolarity,
    eStoreDds,
    eExperiment,
};
constexpr const char* kServiceWords[] = {"electrometer", "readelectrometer", "quadsettings",
                                         "quadpolarity", "storedds",         "experiment"};

constexpr uint32_t kQuadPolarityMask = 0x1;
// The synthesiser runs from a 20 MHz clock: it cannot put out half of it.
constexpr float kHighestDdsMHz = 10.0f;

std::atomic<bool> g_electrometerOn{false};

std::string dynamicParmsFile() {
    return controllerFile("dynamicParms.txt");
}

// "electrometer 1" switches the slicer's electrometer on, "electrometer 0"
// off; without a number it only says which.
void electrometer(const ConsoleWords& w) {
    if (w.fields >= 2) {
        const bool on = w.args[0] == 1;
        MSEPoke(kElectrometerControlAddress, on ? 1u : 0u);
        g_electrometerOn = on;
    }
    debugTrace(1, "electrometer():  slicer electrometer %s.\r\n", g_electrometerOn ? "on" : "off");
}

// The reading follows the bus reply: "readElectrometer():  slicer current ... pA".
void readElectrometer() {
    if (!g_electrometerOn) {
        debugTrace(1, "readElectrometer():  the slicer electrometer is off.\r\n");
        return;
    }
    MSEPeek(kElectrometerAddress, kTagElectrometer);
}

void quadSettings() {
    debugTrace(1,
               "quadSettings():  DDS frequency %.5f MHz, stored %.5f MHz, "
               "analyzerControlRegisterMB1(Bit0)[0x%x]\r\n",
               static_cast<double>(ddsMegahertz()), static_cast<double>(g_dynamicParms[0]),
               g_analyzerControlRegister_1);
}

// "quadpolarity 0|1": the quadrupole's polarity bit, on the board at once
// and in the dynamic parameters, which the next start-up sets again.
void quadPolarity(const ConsoleWords& w) {
    if (w.fields < 2 || (w.args[0] != 0 && w.args[0] != 1)) {
        debugTrace(1, "quadPolarity():  the polarity bit is 0 or 1; nothing changed.\r\n");
        return;
    }
    if (w.args[0] == 1)
        g_analyzerControlRegister_1 |= kQuadPolarityMask;
    else
        g_analyzerControlRegister_1 &= ~kQuadPolarityMask;
    g_dynamicParms[1] = static_cast<float>(w.args[0]);
    MSEPoke(kAnalyzerControlRegister1Address, g_analyzerControlRegister_1);
    debugTrace(1, "QUAD Optimization: analyzerControlRegisterMB1(Bit0)[0x%x]\r\n",
               g_analyzerControlRegister_1);
    dynamicParmsWriteFile(dynamicParmsFile().c_str());
}

// "storedds MHz": sets the synthesiser and keeps the frequency as the one the
// firmware sets at start-up.
void storeDds(const char* cleaned) {
    float mhz = 0.0f;
    if (parseWordAndFloat(cleaned, &mhz) < 2 || !(mhz > 0.0f && mhz < kHighestDdsMHz)) {
        debugTrace(1, "storeDDS():  a frequency above 0 and below %.0f MHz; nothing stored.\r\n",
                   static_cast<double>(kHighestDdsMHz));
        return;
    }
    if (!setDDSf(mhz))
        return;
    g_dynamicParms[0] = mhz;
    dynamicParmsWriteFile(dynamicParmsFile().c_str());
}

// The per-experiment settings of the parameter set in force: experiment 1
// the setpoints, experiment 2 the readbacks, one line per array (its row, its
// block word, its value in each experiment; "*" where the experiments differ).
void experiment(const ConsoleWords& w) {
    const int which = w.fields >= 2 ? w.args[0] : 0;
    if (which != 1 && which != 2) {
        debugTrace(1, "experiment():  experiment 1 (setpoints) or 2 (readbacks).\r\n");
        return;
    }
    uint32_t* atom = getCurrentParameterAtom();
    if (!atom)
        return;
    const uint32_t* block = atom + (which == 1 ? kParmSetpointWord : kParmReadbackWord);
    const int count =
        std::clamp(blockInt(atom + kParmSetpointWord, e_experiment_tag), 1, kBlockArrayEntries);
    debugTrace(1, "----------R&D Experiment %d: %s of %d experiment%s----------\r\n", which,
               which == 1 ? "setpoints" : "readbacks", count, count == 1 ? "" : "s");
    for (int a = 0; a < kExperimentArrays; ++a) {
        const int word = e_ion_polarity + kBlockArrayEntries * a;
        const int row = parmOffsetLookupTable[word];
        char name[48];
        if (row >= 0 && row < nParms && parms[row].parmAtomOffset == word)
            std::snprintf(name, sizeof name, "%s", parms[row].name);
        else
            std::snprintf(name, sizeof name, "word %d", word);
        bool varied = false;
        char values[kBlockArrayEntries * 12 + 1] = "";
        size_t used = 0;
        for (int e = 0; e < count; ++e) {
            const float v = blockFloat(block, word + e);
            varied = varied || v != blockFloat(block, word);
            used += static_cast<size_t>(std::snprintf(values + used, sizeof values - used,
                                                      " %11.2f", static_cast<double>(v)));
        }
        debugTrace(1, "%c %-26s[%3d]:%s\r\n", varied ? '*' : ' ', name, word, values);
    }
    debugTrace(1, "------------------------------------\r\n");
    bFree(atom);
}

} // namespace

int runServiceWord(const ConsoleWords& words, const char* cleaned) {
    if (words.fields < 1)
        return -1;
    for (int i = 0; i < static_cast<int>(std::size(kServiceWords)); ++i) {
        if (std::strcmp(words.word, kServiceWords[i]) != 0)
            continue;
        switch (i) {
        case eElectrometer:
            electrometer(words);
            break;
        case eReadElectrometer:
            readElectrometer();
            break;
        case eQuadSettings:
            quadSettings();
            break;
        case eQuadPolarity:
            quadPolarity(words);
            break;
        case eStoreDds:
            storeDds(cleaned);
            break;
        case eExperiment:
            experiment(words);
            break;
        default:
            break;
        }
        return kFirstServiceWordCommand + i;
    }
    return -1;
}
