// The real-time OS layer: counting semaphores with tick timeouts, message
// queues, named tasks and tick delays, mapped onto System V objects and POSIX
// threads (a semaphore's count is kept in the process beside its object, so
// that a take or give that need not wait makes no system call). Every other
// module blocks, waits and starts tasks only through it.
// Every wait and the server's clock run at the module-wait scale (the setting
// --wait-scale, default 1: real time), so that tests drive the modules' timing
// faster without changing what happens between the waits. taskSem guards the
// task table; the semaphore log is diagnostics, unlocked.
#pragma once

#include <cstdint>
#include <pthread.h>
#include <source_location>

#include "ipcKeyRange.h"

inline constexpr int kTicksPerSecond = 60;
inline constexpr int WAIT_FOREVER = -1;
inline constexpr int NO_WAIT = 0;

using SEM_ID = int;
using MSG_Q_ID = int;

// System V keys: initKey sets the counter to the key base (a setting, default
// 0x12340000); every semaphore and message queue takes the next key.
void initKey();
unsigned getKey();
unsigned nextKey(); // the key getKey returns next, not taken

// Semaphores. A take or give of a semaphore that was never created (an id
// below 0) is a programming error: it returns -1 at once, and each calling
// function is traced for it once.
SEM_ID semCCreate(int options, int initialCount);
int semTake(SEM_ID sem, int timeoutTicks,
            std::source_location caller = std::source_location::current());
int semGive(SEM_ID sem, std::source_location caller = std::source_location::current());
// Takes a semaphore whose gives announce work (an event, never a lock),
// waiting for it until the calling task is asked to stop (taskStop): 1 taken,
// 0 asked to stop, -1 on an error.
int semTakeOrStop(SEM_ID sem, std::source_location caller = std::source_location::current());
void initSemLog();
void showSemLog();
void noteSem(SEM_ID sem, const char* note); // labels a semaphore in the log

// Message queues (System V, permissions owner-only). A wait of a task asked to
// stop ends with -1.
MSG_Q_ID msgQCreate(int maxMsgs, int maxMsgLength, int options);
int msgQSend(MSG_Q_ID queue, const void* message, int bytes, int waitFlag, int priority);
int msgQReceive(MSG_Q_ID queue, void* buffer, int bytes, int waitFlag);

// Tasks.
inline constexpr int kMaxTasks = 100;
inline constexpr int kTaskNameChars = 100;

struct TaskArgs {
    long a[10];
};
using TaskEntry = int (*)(TaskArgs args);

struct threadArgPackage {
    TaskEntry function;
    TaskArgs args;
    int allocated; // 1 while the entry is in use
    int tid;       // thread identifier, -1 when none
    int active;
    char name[kTaskNameChars];
    pthread_t pthread;
};

void initTasks();
int taskSpawn(const char* name, int priority, int options, int stackSize, TaskEntry entry,
              long a0 = 0, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0, long a5 = 0,
              long a6 = 0, long a7 = 0, long a8 = 0, long a9 = 0);
threadArgPackage* allocateThread(const char* name);
void deallocateThread(threadArgPackage* entry);
int taskIdSelf();
threadArgPackage* findTask(const char* name);
threadArgPackage* findTaskId(int tid);
int regTask(int tid, const char* name);
void unregTask(threadArgPackage* entry);
const char* taskName(int tid); // nullptr when unknown
void taskList();
// Waits `ticks` sixtieths of a second of the server's time (real time at the
// module-wait scale); a task asked to stop returns at once.
void taskDelay(int ticks);
// A pause that only waits for hardware (start-up, synthesiser loading),
// scaled by the pause-scale setting: 0 skips it.
void startupPause(int ticks);
int threadCount();
// Real seconds of `seconds` of the server's time: for waits outside this layer
// (poll, condition variables, socket time-outs).
double waitSeconds(double seconds);

// Ending a task (module stop functions, tests). taskStop asks the named task,
// and each duplicate taskSpawn named after it ("nameX", "nameXX"), to end and
// waits until its function has returned: its taskDelay returns at
// once, semTakeOrStop and message-queue waits return, and its blocking system
// calls return EINTR, so that each loop of the task that looks at
// taskStopRequested() ends. `wake`, when given, is called with each wake-up
// for a wait that no signal ends (a device's notification). 1 once ended, 0
// when no task has the name, -1 (traced) when it did not end within 30 s.
int taskStop(const char* name, void (*wake)() = nullptr);
// 1 when the calling task has been asked to end; 0 on threads that are no task.
int taskStopRequested();

// Clocks of the server: its seconds (wall-clock seconds at the module-wait
// scale 1; below it they pass that much faster, from the moment the scale was
// read), and the run clock since its origin.
double linuxTime();
void resetRunTime();
float runTime();
// For tests that move the server's time by hand (the harnesses that run a
// module's atoms on the test's thread and step its recorded times back):
// while held, the server's seconds stay where they were when held, so that
// a loaded machine's pauses between two atoms never pass for elapsed time;
// when released the clock goes on from there, never stepping back.
void holdServerClock(bool hold);
// Set once the board link has initialised the programmable logic; until then
// trace lines carry a run time of 0.
extern int g_fpgaInit;

// Removal of System V objects, for orderly ends and tests: every semaphore and
// queue this process created, or (ipcKeyRange.h) every object whose key lies
// in a range.
void removeIpcObjects();

// Serial lines: raw, 9600 baud, 8 data bits, no parity, 1 stop bit, no
// hardware or software flow control; a read returns as soon as one byte is
// there. Applied at once, then both directions are flushed. 0, or -1 when the
// descriptor is no terminal or refuses the settings.
int setSerialLine9600(int fd);
// Writes the whole text to a line; false when the descriptor is none or a
// write fails.
bool writeSerialText(int fd, const char* text);
// Takes every message waiting on a queue, without waiting, into buffer until
// bytes are held; returns the bytes taken. The text of a serial line's tasks.
int msgQCollect(MSG_Q_ID queue, char* buffer, int bytes);
