#include "controller/firmwareFuzz.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "atomQueue.h"
#include "controller/ownKeys.h"
#include "osMap.h"
#include "parmAtom.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "runTable.h"
#include "settings.h"

atomQStruct* fuzzFirmwareOnce() {
    static atomQStruct* dsp = nullptr;
    if (dsp)
        return dsp;
    useOwnIpcKeys();
    setSetting(Setting::baseFolder, QTOF_CONFIG_DIR);
    initTasks();
    std::atexit([] { removeIpcObjects(); });
    parmSem = semCCreate(0, 1);
    if (initParmStruct() != 1)
        std::abort();
    g_parmAtomSetpoint = newParameterAtom();
    g_parmAtomReadback = newParameterAtom();
    dsp = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    resetRunTable();
    return dsp;
}
