// The cycle state shared by the builders, the parameter atom processing and
// the cycle data assembly. Main task only.
#include "tuneCycle.h"

#include "trace.h" // bFree

int g_currentTuneType = kTuneTypeNone;
tuneType* g_tuneList = nullptr;
int g_Experiment_tag = 0;
int g_nExperimentParms = 0;
int g_dataAverage = 0;
int g_countDataAtoms = 0;
int g_numTuneSteps = 0;
TuneProfilePoint_t* g_tuneDataStruct = nullptr;
int g_tuneArrayCounter = 0;
float* g_tuneData = nullptr;
int g_tuneDataSize = 0;
int g_rngStart = 0;
int g_rngStop = 0;
double g_dataAdder = 0.0;
double g_dataSummer = 0.0;
int g_outflag = 0;
int g_rampIndex = 0;
int g_killCycles = 0;
int g_pushAllParms = 0;

void freeTuneList() {
    bFree(g_tuneList);
    g_tuneList = nullptr;
}
