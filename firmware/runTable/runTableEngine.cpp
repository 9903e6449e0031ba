// The run-table engine task and the shutdown sets it sends. Each pass reads
// the published run state and fault words: while RUNNING it activates the
// armed entries that fall due, on reaching READY it re-sends the baseline,
// and on falling to NOT READY it sends the instrument-off or ion-source-off
// set. It never applies an atom: activations go to the main task through the
// run-table queue and GlobalEventSem. The lock is held only while the armed
// copy is examined, never while the engine sleeps or hands an atom on.
#include <cstring>

#include "atomMakers.h"
#include "conversions.h"
#include "parameterBlock.h"
#include "parmAtom.h"
#include "registers.h"
#include "runTable.h"
#include "runTableInternal.h"
#include "systemEngine.h"
#include "trace.h"

namespace {

constexpr int kFaultCount = 32 * kFaultWords;

void handToMainTask(atomQStruct* runTableQ, uint32_t* atom) {
    dispatchAtom(runTableQ, atom);
    semGive(GlobalEventSem);
}

// RUNNING: the head of the armed copy, if it is due, goes to the main task.
void activateDueEntry(runTableEngineState* state, atomQStruct* runTableQ) {
    lockRunTable();
    listType* head = g_runTableCopy;
    if (!head) {
        unlockRunTable();
        return;
    }
    if (!head->item) {
        debugTrace(1, "runTableEngine():  Hey!  Found a null parm atom in the run table!\r\n");
        g_runTableCopy = head->next;
        releaseNode(head);
        unlockRunTable();
        return;
    }
    const float now = runTime();
    const float due = parmAtomRunTime(head->item);
    if (due > now) {
        unlockRunTable();
        // Seconds to go, taken as ticks: the engine looks again after 1/60 of it.
        state->wait = due - now;
        return;
    }
    if (due == 0.0f) {
        // The baseline is already in force.
        g_runTableCopy = head->next;
        releaseNode(head);
        unlockRunTable();
        return;
    }
    debugTrace(1, "runTableEngine():  Checking for stale parm atoms...\r\n");
    while (head->next && head->next->item && !(parmAtomRunTime(head->next->item) > now)) {
        debugTrace(1,
                   "runTableEngine():  Stale parm atom in run table!  Skipping(runTime=%.2f)\r\n",
                   static_cast<double>(parmAtomRunTime(head->item)));
        g_runTableCopy = head->next;
        releaseNode(head);
        head = g_runTableCopy;
    }
    uint32_t* atom = head->item;
    debugTrace(1, "runTableEngine():  Activating parm atom (runTime=%.2f)\r\n",
               static_cast<double>(parmAtomRunTime(atom)));
    setBlockFloat(atom + kParmSetpointWord, e_runRetentionTime, 0.0f);
    atom[CAtom::ulSrc] = kSrcRunTable;
    g_runTableCopy = head->next;
    head->item = nullptr; // the atom now belongs to the queue's consumer
    releaseNode(head);
    state->wait = g_runTableCopy ? 0.0f : 1.0f;
    unlockRunTable();
    // Outside the lock: the main task may need it before it empties a full queue.
    handToMainTask(runTableQ, atom);
}

// READY after a run or a recovery: the baseline goes out again.
bool resendBaseline(atomQStruct* runTableQ) {
    lockRunTable();
    if (!g_runTableList || !g_runTableList->item) {
        debugTrace(1, "runTableEngine():  Run table is empty!");
        unlockRunTable();
        return false;
    }
    uint32_t* baseline = copyAtom(g_runTableList->item);
    baseline[CAtom::ulSrc] = kSrcRunTable;
    deleteParmList(g_runTableCopy);
    g_runTableCopy = nullptr;
    unlockRunTable();
    debugTrace(1, "runTableEngine():  Activating baseline parameter set.\r\n");
    debugTrace(1, "runTableEngine():  Baseline parm atom PERIOD TAG=%d\r\n",
               blockInt(baseline + kParmSetpointWord, e_period_tag));
    handToMainTask(runTableQ, baseline);
    return true;
}

void sendShutdownSet(atomQStruct* runTableQ, uint32_t* atom) {
    atom[CAtom::ulSrc] = kSrcShutdown;
    debugTrace(1, "runTableEngine():  ulSrc=0x%x\r\n", atom[CAtom::ulSrc]);
    handToMainTask(runTableQ, atom);
}

uint32_t* shutdownAtom(void (*safeState)(uint32_t* block)) {
    uint32_t* atom = getCurrentParameterAtom();
    safeState(atom + kParmSetpointWord);
    atom[CAtom::ulSrc] = kSrcShutdown;
    return atom;
}

} // namespace

uint32_t* getShutdownAtom() {
    return shutdownAtom(instrumentDisable);
}

uint32_t* getSourceDoorOnlyShutdownAtom() {
    return shutdownAtom(instrumentDisableSourceOnly);
}

int faultBitSet(int fault, const uint32_t* faultWords) {
    if (fault < 0 || fault >= kFaultCount)
        return 0;
    return (faultWords[fault / 32] >> (fault % 32)) & 1u;
}

int numFaultBits(const uint32_t* faultWords) {
    int n = 0;
    for (int i = 0; i < kFaultWords; ++i)
        n += __builtin_popcount(faultWords[i]);
    return n;
}

void runTableEnginePass(runTableEngineState* state, atomQStruct* runTableQ) {
    uint32_t faults[kFaultWords] = {};
    const int runState = getRunStateAndFaults(linuxTime(), faults);
    if (runState == kRunStateRunning) {
        state->previousState = kRunStateRunning;
        activateDueEntry(state, runTableQ);
        return;
    }
    state->wait = 1.0f;
    const int previous = state->previousState;
    if (runState == kRunStateReady &&
        (previous == kRunStateRunning || previous == kRunStateNotReady)) {
        debugTrace(1, previous == kRunStateRunning
                          ? "runTableEngine():  Run complete.\r\n"
                          : "runTableEngine():  Recovery in progress.\r\n");
        if (!resendBaseline(runTableQ)) {
            state->previousState = runState;
            return;
        }
    }
    const int set = numFaultBits(faults);
    const bool door = faultBitSet(kSourceDoorFault, faults) != 0;
    if (runState == kRunStateNotReady && state->sourceDoorMode == 1) {
        // A fault beside the open door ends the limited shutdown.
        if (set > 1 || (set > 0 && !door)) {
            state->sourceDoorMode = 0;
            debugTrace(1, "runTableEngine():  Non source door incremental fault detected.  Full "
                          "instrument shutdown!\r\n");
            uint32_t* atom = getShutdownAtom();
            atom[CAtom::ulSrc] = kSrcShutdown;
            handToMainTask(runTableQ, atom);
        }
    }
    if (runState == kRunStateNotReady && previous > kRunStateNotReady) {
        uint32_t* atom;
        if (door && set == 1) {
            debugTrace(1, "runTableEngine():  Instrument source door open fault detected.\r\n");
            debugTrace(1, " Limited instrument shutdown in progress...\r\n");
            atom = getSourceDoorOnlyShutdownAtom();
            state->sourceDoorMode = 1;
        } else {
            debugTrace(1, "runTableEngine():  Instrument fault detected.\r\n");
            debugTrace(1, "  !!Full instrument shutdown in progress...!!\r\n");
            atom = getShutdownAtom();
        }
        sendShutdownSet(runTableQ, atom);
    }
    state->previousState = runState;
}

int runTableEngine(TaskArgs args) {
    atomQStruct* runTableQ = reinterpret_cast<atomQStruct*>(args.a[0]);
    runTableEngineState state;
    for (;;) {
        taskDelay(truncToInt(state.wait));
        runTableEnginePass(&state, runTableQ);
    }
    return 0;
}
