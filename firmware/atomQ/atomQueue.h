// Atom queues: each couples one engine task to the main task with a push ring
// (main task out to the engine) and a pop ring (engine in to the main task) of
// 100 slots, 99 usable. Producers wait while a ring is full; the DSP queue's
// push alone gives up when its lock cannot be had within 3 s. semPushBusy and
// semPopBusy lock the two rings; an atom on a ring belongs to the ring. Every
// producer that waits on a full ring is counted, and each atom taken wakes one
// of them, so that no waiting producer is forgotten however many wait.
#pragma once

#include <cstdint>

#include "osMap.h"

inline constexpr int kAtomRingSlots = 100;
inline constexpr int kDspPushLockTicks = 180;

struct atomQStruct;
using AtomPushFn = int (*)(atomQStruct* queue, uint32_t* atom);
using AtomPopFn = uint32_t* (*)(atomQStruct* queue);
using DataAvailFn = int (*)(atomQStruct* queue);

struct atomQStruct {
    AtomPushFn Push;
    AtomPopFn Pop;
    DataAvailFn DataAvail;
    char qName[32];
    SEM_ID semPushDone;  // counts atoms on the push ring; the engine waits on it
    SEM_ID semPushBusy;  // push ring lock
    SEM_ID semPushBlock; // wakes a producer waiting on a full push ring
    int pushQFirst, pushQLast;
    int atomClientBlocked; // producers waiting on the full push ring
    // Counters wrap (unsigned): byte totals pass 2^31 within hours of spectra.
    unsigned pushCount, pushBytes;
    unsigned dispatchCount, dispatchBytes;
    float lastPushBlock;
    uint32_t* pushStack[kAtomRingSlots];
    SEM_ID semPopBusy;  // pop ring lock
    SEM_ID semPopBlock; // wakes a producer waiting on a full pop ring
    int popQFirst, popQLast;
    unsigned popCount, popBytes;
    unsigned getCount, getBytes;
    float lastPopBlock;
    uint32_t* popStack[kAtomRingSlots];
    int inputDaemonBlocked; // producers waiting on the full pop ring
    // The producer of each pop-ring atom, for dropping what a producer that
    // went away left queued (a client connection's number; 0 for no one).
    int popOwner[kAtomRingSlots];
};

// The main task's wake-up: every producer of a pop ring gives it once per atom
// (and handlers give it to make the main loop run once more). Created by the
// main task at its start; -1 before.
extern SEM_ID GlobalEventSem;

extern atomQStruct* g_networkQ;
extern atomQStruct* g_dspQ;
extern atomQStruct* g_runTableQ;
extern atomQStruct* g_systemQ;

atomQStruct* initAtomQueue(AtomPushFn push, AtomPopFn pop, DataAvailFn dataAvailable,
                           const char* name);
int atomPush(atomQStruct* queue, uint32_t* atom);     // takes ownership
int dspQAtomPush(atomQStruct* queue, uint32_t* atom); // takes ownership; may free it

// While a thread holds a PushWakeDeferral, the wake-ups that its pushes owe
// the engine tasks (one count of semPushDone an atom) wait until the deferral
// ends, or until a push of the thread finds a ring full and must wait for
// its engine. The main task answers a client's parameter atom before it
// wakes the board's output task for the DSP set it pushed on the way: on a
// virtual machine a wake-up costs the waker tens of microseconds.
class PushWakeDeferral {
  public:
    PushWakeDeferral();
    ~PushWakeDeferral(); // gives what is owed, in push order
    PushWakeDeferral(const PushWakeDeferral&) = delete;
    PushWakeDeferral& operator=(const PushWakeDeferral&) = delete;
};
// Engine side: the next atom, waiting for it; the caller owns it. None when
// the engine task is asked to stop (taskStop) or the wait failed.
uint32_t* getAtom(atomQStruct* queue);
int dispatchAtom(atomQStruct* queue, uint32_t* atom); // takes ownership
// As dispatchAtom, the atom marked as `owner`'s (a positive number).
int dispatchAtomFrom(atomQStruct* queue, uint32_t* atom, int owner);
// Takes `owner`'s atoms off the pop ring, keeping the others in their order,
// frees them (heap atoms: what an owner dispatches is its own copy) and wakes
// a waiting producer for each freed slot. Returns how many were dropped.
int dropAtomsFrom(atomQStruct* queue, int owner);
uint32_t* atomPop(atomQStruct* queue); // main task; caller owns result
// As atomPop; *owner gets the owner the atom was dispatched with (0: none, and
// when the ring is empty).
uint32_t* atomPopOwned(atomQStruct* queue, int* owner);
// The oldest atom of the pop ring, left on it (none when empty). For the main
// task, the only popper: the atom stays there until it pops it.
const uint32_t* atomPeek(atomQStruct* queue);
int dataAvail(atomQStruct* queue);
void atomQStatus(atomQStruct* queue, int level);

// Atoms waiting in a ring: (last - first) modulo 100.
int ringDepth(int first, int last);
// Atoms waiting on the push side (towards the engine), read under its lock.
int pushDepth(atomQStruct* queue);
