// The four atom queues and their rings. Ring rule: empty when first == last,
// full when (last + 1) % 100 == first. Only the main task pops; one engine
// task takes from each push ring; any task pushes or dispatches. A producer
// that finds a ring full counts itself in the ring's blocked count under the
// ring's lock and waits; each atom taken gives one of them the wake-up.
#include "atomQueue.h"

#include <cstdio>
#include <new>
#include <vector>

#include "atom.h"
#include "trace.h"

SEM_ID GlobalEventSem = -1;

atomQStruct* g_networkQ = nullptr;
atomQStruct* g_dspQ = nullptr;
atomQStruct* g_runTableQ = nullptr;
atomQStruct* g_systemQ = nullptr;

namespace {

int next(int index) {
    return (index + 1) % kAtomRingSlots;
}
bool ringFull(int first, int last) {
    return next(last) == first;
}
unsigned atomBytes(const uint32_t* atom) {
    return atom[CAtom::ulLen] * 4u;
}

// The calling thread's deferral depth and the counts its pushes owe.
thread_local int t_deferrals = 0;
thread_local std::vector<SEM_ID> t_owedWakes;

void giveOwedWakes() {
    for (const SEM_ID sem : t_owedWakes)
        semGive(sem);
    t_owedWakes.clear();
}

// Steps 2-4 of a push, with semPushBusy held on entry.
int pushLocked(atomQStruct* q, uint32_t* atom) {
    while (ringFull(q->pushQFirst, q->pushQLast)) {
        ++q->atomClientBlocked;
        semGive(q->semPushBusy);
        // The engine that empties the ring may wait for a count owed to it.
        giveOwedWakes();
        debugTrace(1, "atomPush(): %s atom stack is full!\n\r", q->qName);
        q->lastPushBlock = runTime();
        semTake(q->semPushBlock, WAIT_FOREVER);
        semTake(q->semPushBusy, WAIT_FOREVER);
    }
    q->pushStack[q->pushQLast] = atom;
    q->pushQLast = next(q->pushQLast);
    ++q->pushCount;
    q->pushBytes += atomBytes(atom);
    // The lock first: the consumer the count wakes then finds it free, where
    // it would otherwise wait for it and be woken a second time.
    semGive(q->semPushBusy);
    if (t_deferrals > 0)
        t_owedWakes.push_back(q->semPushDone);
    else
        semGive(q->semPushDone);
    return 1;
}

} // namespace

PushWakeDeferral::PushWakeDeferral() {
    ++t_deferrals;
}

PushWakeDeferral::~PushWakeDeferral() {
    if (--t_deferrals == 0)
        giveOwedWakes();
}

int ringDepth(int first, int last) {
    return ((last - first) % kAtomRingSlots + kAtomRingSlots) % kAtomRingSlots;
}

atomQStruct* initAtomQueue(AtomPushFn push, AtomPopFn pop, DataAvailFn dataAvailable,
                           const char* name) {
    atomQStruct* q = nullptr;
    for (;;) {
        void* memory = bMalloc(sizeof(atomQStruct));
        if (memory) {
            q = new (memory) atomQStruct{};
            break;
        }
        debugTrace(1, "initAtomQ():  can't alloc atomQ.  waiting...\n\r");
        taskDelay(600);
    }
    q->Push = push;
    q->Pop = pop;
    q->DataAvail = dataAvailable;
    std::snprintf(q->qName, sizeof q->qName, "%s", name);
    q->semPushDone = semCCreate(0, 0);
    q->semPushBusy = semCCreate(0, 1);
    q->semPushBlock = semCCreate(0, 0);
    q->semPopBusy = semCCreate(0, 1);
    q->semPopBlock = semCCreate(0, 0);
    char note[64];
    std::snprintf(note, sizeof note, "%s push done", name);
    noteSem(q->semPushDone, note);
    std::snprintf(note, sizeof note, "%s push busy", name);
    noteSem(q->semPushBusy, note);
    std::snprintf(note, sizeof note, "%s pop busy", name);
    noteSem(q->semPopBusy, note);
    return q;
}

int atomPush(atomQStruct* q, uint32_t* atom) {
    semTake(q->semPushBusy, WAIT_FOREVER);
    return pushLocked(q, atom);
}

int dspQAtomPush(atomQStruct* q, uint32_t* atom) {
    if (semTake(q->semPushBusy, kDspPushLockTicks) != 1) {
        debugTrace(1, "WARNING!  dspQ is full. Atom discarded.\n");
        debugTrace(1, "  atomType=0x%x\n", atom[CAtom::ulType]);
        bFree(atom);
        return 0;
    }
    return pushLocked(q, atom);
}

int pushDepth(atomQStruct* q) {
    semTake(q->semPushBusy, WAIT_FOREVER);
    const int depth = ringDepth(q->pushQFirst, q->pushQLast);
    semGive(q->semPushBusy);
    return depth;
}

uint32_t* getAtom(atomQStruct* q) {
    if (semTakeOrStop(q->semPushDone) != 1)
        return nullptr; // the engine task is asked to stop
    semTake(q->semPushBusy, WAIT_FOREVER);
    if (q->pushQFirst == q->pushQLast) {
        debugTrace(1, "getAtom():  %s stack is empty!\n\r", q->qName);
        semGive(q->semPushBusy);
        return nullptr;
    }
    uint32_t* atom = q->pushStack[q->pushQFirst];
    q->pushStack[q->pushQFirst] = nullptr;
    q->pushQFirst = next(q->pushQFirst);
    const bool pusherBlocked = q->atomClientBlocked > 0;
    if (pusherBlocked)
        --q->atomClientBlocked;
    ++q->getCount;
    q->getBytes += atomBytes(atom);
    semGive(q->semPushBusy);
    if (pusherBlocked)
        semGive(q->semPushBlock); // after the lock, which the pusher takes next
    return atom;
}

int dispatchAtom(atomQStruct* q, uint32_t* atom) {
    return dispatchAtomFrom(q, atom, 0);
}

int dispatchAtomFrom(atomQStruct* q, uint32_t* atom, int owner) {
    semTake(q->semPopBusy, WAIT_FOREVER);
    while (ringFull(q->popQFirst, q->popQLast)) {
        ++q->inputDaemonBlocked;
        semGive(q->semPopBusy);
        debugTrace(1, "dispatchAtom():  %s atom stack is full!\n\r", q->qName);
        q->lastPopBlock = runTime();
        semTake(q->semPopBlock, WAIT_FOREVER);
        semTake(q->semPopBusy, WAIT_FOREVER);
    }
    q->popStack[q->popQLast] = atom;
    q->popOwner[q->popQLast] = owner;
    q->popQLast = next(q->popQLast);
    ++q->dispatchCount;
    q->dispatchBytes += atomBytes(atom);
    semGive(q->semPopBusy);
    return 1;
}

uint32_t* atomPop(atomQStruct* q) {
    int owner = 0;
    return atomPopOwned(q, &owner);
}

uint32_t* atomPopOwned(atomQStruct* q, int* owner) {
    semTake(q->semPopBusy, WAIT_FOREVER);
    uint32_t* atom = nullptr;
    bool dispatcherBlocked = false;
    *owner = 0;
    if (q->popQFirst != q->popQLast) {
        atom = q->popStack[q->popQFirst];
        *owner = q->popOwner[q->popQFirst];
        q->popStack[q->popQFirst] = nullptr;
        q->popOwner[q->popQFirst] = 0;
        q->popQFirst = next(q->popQFirst);
        dispatcherBlocked = q->inputDaemonBlocked > 0;
        if (dispatcherBlocked)
            --q->inputDaemonBlocked;
        ++q->popCount;
        q->popBytes += atomBytes(atom);
    }
    semGive(q->semPopBusy);
    if (dispatcherBlocked)
        semGive(q->semPopBlock); // after the lock, which the dispatcher takes next
    return atom;
}

const uint32_t* atomPeek(atomQStruct* q) {
    semTake(q->semPopBusy, WAIT_FOREVER);
    const uint32_t* atom = q->popQFirst != q->popQLast ? q->popStack[q->popQFirst] : nullptr;
    semGive(q->semPopBusy);
    return atom;
}

int dropAtomsFrom(atomQStruct* q, int owner) {
    if (owner <= 0)
        return 0;
    semTake(q->semPopBusy, WAIT_FOREVER);
    int kept = q->popQFirst;
    int dropped = 0;
    for (int i = q->popQFirst; i != q->popQLast; i = next(i)) {
        if (q->popOwner[i] == owner) {
            bFree(q->popStack[i]);
            ++dropped;
            continue;
        }
        q->popStack[kept] = q->popStack[i];
        q->popOwner[kept] = q->popOwner[i];
        kept = next(kept);
    }
    for (int i = kept; i != q->popQLast; i = next(i)) {
        q->popStack[i] = nullptr;
        q->popOwner[i] = 0;
    }
    q->popQLast = kept;
    for (int freed = 0; freed < dropped && q->inputDaemonBlocked > 0; ++freed) {
        --q->inputDaemonBlocked;
        semGive(q->semPopBlock);
    }
    semGive(q->semPopBusy);
    return dropped;
}

int dataAvail(atomQStruct* q) {
    semTake(q->semPopBusy, WAIT_FOREVER);
    const int available = q->popQFirst != q->popQLast ? 1 : 0;
    semGive(q->semPopBusy);
    return available;
}

void atomQStatus(atomQStruct* q, int level) {
    semTake(q->semPushBusy, WAIT_FOREVER);
    semTake(q->semPopBusy, WAIT_FOREVER);
    const int detail = level + 1;
    debugTrace(level, "-----%s Atom Queue Status-----\n\r", q->qName);
    debugTrace(detail, "Push Stack Depth: %d\n\r", ringDepth(q->pushQFirst, q->pushQLast));
    debugTrace(detail, "Pop  Stack Depth: %d\n\r", ringDepth(q->popQFirst, q->popQLast));
    debugTrace(detail, "Operation      N Atoms      N Bytes\n\r");
    debugTrace(detail, " push():       %7u      %7u (dispatch-> output daemon)\n\r", q->pushCount,
               q->pushBytes);
    debugTrace(detail, " getAtom():    %7u      %7u (output daemon -> interface)\n\r", q->getCount,
               q->getBytes);
    debugTrace(detail, " pop():        %7u      %7u (dispatch consumption)\n\r", q->popCount,
               q->popBytes);
    debugTrace(detail, " dispatch():   %7u      %7u (input daemon -> dispatch)\n\r",
               q->dispatchCount, q->dispatchBytes);
    semGive(q->semPopBusy);
    semGive(q->semPushBusy);
}
