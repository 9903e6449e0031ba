// OS layer over System V semaphores and message queues and POSIX threads; a
// semaphore's count lives in the process beside its object (see "counts").
// Keys come from a private counter so that a restarted server takes over the
// objects of its previous run. taskSem guards the task table and the tasks'
// stop requests. Every wait runs at the module-wait scale (settings.h).
#include "osMap.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "settings.h"
#include "trace.h"

namespace {

// Owner read and write only: every user of these objects runs as the server's account.
constexpr int kIpcMode = 0600;

std::atomic<unsigned> keyStart{0x12340000u}; // any task may create objects

struct semLogType {
    int semid;
    int semCount; // gives minus takes
    int semTakes;
    int semGives;
    char semNote[100];
};
constexpr int kSemLogEntries = 1000;
semLogType semLog[kSemLogEntries];
// Entries in use; an entry is filled before this count shows it.
std::atomic<int> semTotal{0};

// The statistics are counted by every task that takes or gives, unlocked.
void countSemLog(int& counter, int step) {
    std::atomic_ref<int>(counter).fetch_add(step, std::memory_order_relaxed);
}

semLogType* findSemLog(int semid) {
    const int total = semTotal.load(std::memory_order_acquire);
    for (int i = 0; i < total; ++i)
        if (semLog[i].semid == semid)
            return &semLog[i];
    return nullptr;
}

// Objects created by this process, for removeIpcObjects.
std::mutex g_createdLock;
std::vector<int> g_createdSems;
std::vector<int> g_createdQueues;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void sayError(const char* what) {
    say("%s: %s\n", what, std::strerror(errno));
}

// The bare name of a function from its signature as the compiler spells it:
// a full signature would not fit a trace line. The parameter list is the last
// parenthesis group (a scope may hold parentheses, "(anonymous namespace)"),
// then come the scopes and the return type.
std::string_view bareFunctionName(std::string_view signature) {
    signature = signature.substr(0, signature.find(" [with ")); // a template's arguments
    const size_t close = signature.rfind(')');
    if (close != std::string_view::npos) {
        int depth = 0;
        for (size_t i = close + 1; i-- > 0;) {
            depth += signature[i] == ')' ? 1 : signature[i] == '(' ? -1 : 0;
            if (depth == 0) {
                signature = signature.substr(0, i);
                break;
            }
        }
    }
    const size_t scope = signature.rfind("::");
    if (scope != std::string_view::npos)
        signature.remove_prefix(scope + 2);
    const size_t space = signature.rfind(' ');
    if (space != std::string_view::npos)
        signature.remove_prefix(space + 1);
    return signature;
}

// Call sites that used a semaphore never created, each traced once.
constexpr int kUncreatedSites = 64;
std::mutex g_uncreatedLock;
const char* g_uncreatedFiles[kUncreatedSites];
unsigned g_uncreatedLines[kUncreatedSites];
int g_uncreatedCount = 0;

// -1 for an operation on an id that no semCCreate returned, traced on the
// first use from its call site only.
int uncreatedSemaphore(const char* operation, SEM_ID sem, const std::source_location& caller) {
    {
        std::lock_guard<std::mutex> lock(g_uncreatedLock);
        for (int i = 0; i < g_uncreatedCount; ++i)
            if (g_uncreatedLines[i] == caller.line() &&
                std::strcmp(g_uncreatedFiles[i], caller.file_name()) == 0)
                return -1;
        if (g_uncreatedCount == kUncreatedSites)
            return -1;
        g_uncreatedFiles[g_uncreatedCount] = caller.file_name();
        g_uncreatedLines[g_uncreatedCount] = caller.line();
        ++g_uncreatedCount;
    }
    const std::string_view name = bareFunctionName(caller.function_name());
    debugTrace(1, "%s(%d):  semaphore never created, used by %.*s()\r\n", operation, sem,
               static_cast<int>(name.size()), name.data());
    return -1;
}

// ---------------------------------------------------------------- counts
//
// Every semaphore this process creates keeps its count here, beside its
// System V object, which gives the id and the key (a restarted server takes
// it over) and is what removal removes. A take that finds the count above
// zero and a give that finds nobody waiting make no system call: the main
// task takes and gives a few dozen an atom, each a semop of about a
// microsecond on a virtual machine, and more when a core is shared.
//
// The kernel's rules are kept. Waiters queue in the order they came and a
// give while tasks wait hands its count to the first of them, as a semop
// completes the oldest waiting operation: the giver cannot take it back
// before that task runs, so a task that gives a lock and takes it again
// never starves the others. A wait sleeps on its own futex word; a signal
// ends it with EINTR as it ends a semop (the stop requests' wake-up), a
// time-out with EAGAIN, a removal with EIDRM. A count never passes 32,767
// (the kernel's SEMVMX). An id that no semCCreate of this process returned
// goes to the kernel object itself.

constexpr int kLocalSemSlots = 8192; // a power of two
constexpr int kLocalSemMax = 32767;
constexpr int kNoSem = -1;

// A task waiting on a count: granted by the give that hands it one (or by
// the removal, which ends the wait). Lives on the waiter's stack while it is
// queued.
struct SemWaiter {
    enum : int { waiting = 0, granted = 1, removedMeanwhile = 2 };
    std::atomic<int> state{waiting}; // the futex word
    SemWaiter* next = nullptr;
};

struct LocalSem {
    std::atomic<int> semid{kNoSem}; // kNoSem: never used; a removed one keeps its id
    std::atomic<bool> removed{false};
    // Its statistics entry, so that a take or a give finds both in one
    // look-up (a search of every semaphore's entry, each a few cache lines
    // that other tasks' counts keep dirty, cost more than the take itself).
    std::atomic<semLogType*> log{nullptr};
    std::mutex lock; // guards value and the queue
    int value = 0;
    SemWaiter* first = nullptr;
    SemWaiter* last = nullptr;
};
LocalSem g_localSems[kLocalSemSlots];

unsigned slotOf(int semid) {
    return (static_cast<unsigned>(semid) * 2654435761u) & (kLocalSemSlots - 1);
}

// The live count of `semid`, or nullptr. Slots are claimed under
// g_createdLock and never emptied, so a search that meets an unused slot has
// seen every slot the id could hold.
LocalSem* findLocal(int semid) {
    unsigned i = slotOf(semid);
    for (int probe = 0; probe < kLocalSemSlots; ++probe, i = (i + 1) & (kLocalSemSlots - 1)) {
        LocalSem& s = g_localSems[i];
        const int id = s.semid.load(std::memory_order_acquire);
        if (id == kNoSem)
            return nullptr;
        if (id == semid)
            return s.removed.load(std::memory_order_acquire) ? nullptr : &s;
    }
    return nullptr;
}

long futexCall(std::atomic<int>* word, int op, int value, const timespec* until) {
    return syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, until, nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

// Wakes a waiter whose state was set under its semaphore's lock. Called after
// the lock is let go, with the word's address only: the waiter may have seen
// its state and gone meanwhile, and a wake of a word no longer waited on is a
// spurious wake-up, which every futex wait allows.
void wakeWord(std::atomic<int>* word) {
    futexCall(word, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

// Under s.lock: the first waiter off the queue, or nullptr.
SemWaiter* popWaiter(LocalSem& s) {
    SemWaiter* w = s.first;
    if (w) {
        s.first = w->next;
        if (!s.first)
            s.last = nullptr;
    }
    return w;
}

// Under s.lock: `w` out of the queue (it gave up waiting).
void unlinkWaiter(LocalSem& s, SemWaiter* w) {
    SemWaiter* before = nullptr;
    for (SemWaiter* p = s.first; p; before = p, p = p->next) {
        if (p != w)
            continue;
        (before ? before->next : s.first) = p->next;
        if (s.last == p)
            s.last = before;
        return;
    }
}

// Under s.lock: every waiter off the queue with `state`; their words, for
// waking once the lock is let go.
std::vector<std::atomic<int>*> endEveryWait(LocalSem& s, int state) {
    std::vector<std::atomic<int>*> words;
    while (SemWaiter* w = popWaiter(s)) {
        words.push_back(&w->state);
        w->state.store(state, std::memory_order_release); // w may go from here on
    }
    return words;
}

// Under g_createdLock: the count of a new (or taken-over) object. A full
// table leaves the object to the kernel alone.
void startLocal(int semid, int initialCount) {
    unsigned i = slotOf(semid);
    LocalSem* reuse = nullptr;
    for (int probe = 0; probe < kLocalSemSlots; ++probe, i = (i + 1) & (kLocalSemSlots - 1)) {
        LocalSem& s = g_localSems[i];
        const int id = s.semid.load(std::memory_order_relaxed);
        if (id == semid) {
            reuse = &s;
            break;
        }
        if (!reuse && s.removed.load(std::memory_order_relaxed))
            reuse = &s; // a removed one's slot, unless the id has a slot further on
        if (id == kNoSem) {
            if (!reuse)
                reuse = &s;
            break;
        }
    }
    if (!reuse)
        return;
    std::vector<std::atomic<int>*> granted;
    {
        std::lock_guard<std::mutex> hold(reuse->lock);
        reuse->value = initialCount;
        // Of an object taken over, as many waiters as the new value holds go on
        // (as setting a value wakes the kernel's waiters); a removed one has none.
        while (reuse->value > 0 && reuse->first) {
            SemWaiter* w = popWaiter(*reuse);
            --reuse->value;
            granted.push_back(&w->state);
            w->state.store(SemWaiter::granted, std::memory_order_release);
        }
        // The id first: a search for the slot's earlier (removed) id passes it by.
        // Its statistics entry follows (semCCreate); none counts meanwhile.
        reuse->log.store(nullptr, std::memory_order_release);
        reuse->semid.store(semid, std::memory_order_release);
        reuse->removed.store(false, std::memory_order_release);
    }
    for (std::atomic<int>* word : granted)
        wakeWord(word);
}

// Under g_createdLock: the object goes, and every wait on it ends with EIDRM.
void removeLocal(int semid) {
    LocalSem* s = findLocal(semid);
    if (!s)
        return;
    std::vector<std::atomic<int>*> ended;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        s->removed.store(true, std::memory_order_release);
        ended = endEveryWait(*s, SemWaiter::removedMeanwhile);
    }
    for (std::atomic<int>* word : ended)
        wakeWord(word);
}

// 0 taken; -1 with errno: EAGAIN (would wait, or the time-out passed), EINTR
// (a signal ended the wait), EIDRM (removed, also when the slot has been
// taken by another id since it was looked up). `until` (CLOCK_MONOTONIC)
// bounds the wait when given.
int takeLocal(LocalSem& s, int semid, bool wait, const timespec* until) {
    SemWaiter self;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.removed.load(std::memory_order_relaxed) ||
            s.semid.load(std::memory_order_relaxed) != semid) {
            errno = EIDRM;
            return -1;
        }
        if (s.value > 0) {
            --s.value; // none waits while the count is above 0
            return 0;
        }
        if (!wait) {
            errno = EAGAIN;
            return -1;
        }
        (s.last ? s.last->next : s.first) = &self;
        s.last = &self;
    }
    writeHeldTraceLines(); // nothing of this task waits in the log while it sleeps
    for (;;) {
        const long rc =
            futexCall(&self.state, FUTEX_WAIT_BITSET_PRIVATE, SemWaiter::waiting, until);
        const int why = rc == 0 ? 0 : errno;
        // Once granted or ended, nobody else looks at this waiter again.
        const int seen = self.state.load(std::memory_order_acquire);
        if (seen == SemWaiter::granted)
            return 0;
        if (seen == SemWaiter::removedMeanwhile) {
            errno = EIDRM;
            return -1;
        }
        if (why != EINTR && why != ETIMEDOUT)
            continue; // a wake-up that was not this waiter's
        // The state is set under the lock: once it is held, this waiter is
        // either granted, ended by the removal, or still queued.
        std::lock_guard<std::mutex> hold(s.lock);
        const int state = self.state.load(std::memory_order_acquire);
        if (state == SemWaiter::granted)
            return 0; // granted, whatever ended the sleep
        if (state == SemWaiter::removedMeanwhile) {
            errno = EIDRM;
            return -1;
        }
        unlinkWaiter(s, &self);
        errno = why == EINTR ? EINTR : EAGAIN;
        return -1;
    }
}

// 0 given; -1 with errno ERANGE at the largest count, EINVAL when removed.
int giveLocal(LocalSem& s, int semid) {
    std::atomic<int>* word = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.removed.load(std::memory_order_relaxed) ||
            s.semid.load(std::memory_order_relaxed) != semid) {
            errno = EINVAL;
            return -1;
        }
        SemWaiter* w = popWaiter(s);
        if (!w) {
            if (s.value >= kLocalSemMax) {
                errno = ERANGE;
                return -1;
            }
            ++s.value;
            return 0;
        }
        word = &w->state;
        w->state.store(SemWaiter::granted, std::memory_order_release); // w may go from here on
    }
    wakeWord(word);
    return 0;
}

// A semaphore as a take or a give finds it: its count in the process (none
// for an object that another process made, or one removed) and its
// statistics entry (none past the log's capacity).
struct SemRef {
    SEM_ID id;
    LocalSem* local;
    semLogType* log;
};

SemRef findSem(SEM_ID sem) {
    LocalSem* local = findLocal(sem);
    return {sem, local, local ? local->log.load(std::memory_order_acquire) : findSemLog(sem)};
}

// A semop of one -1 or +1, on the count in the process when there is one;
// a take's wait ends at `until` when given.
int semStep(const SemRef& ref, int step, bool wait, const timespec* until = nullptr) {
    const SEM_ID sem = ref.id;
    if (LocalSem* s = ref.local)
        return step < 0 ? takeLocal(*s, sem, wait, until) : giveLocal(*s, sem);
    if (step < 0 && wait)
        writeHeldTraceLines();
    sembuf op{0, static_cast<short>(step), static_cast<short>(wait ? 0 : IPC_NOWAIT)};
    if (!until)
        return semop(sem, &op, 1);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = (static_cast<long long>(until->tv_sec) - now.tv_sec) * 1'000'000'000LL +
                         (until->tv_nsec - now.tv_nsec);
    if (ns <= 0) {
        errno = EAGAIN;
        return -1;
    }
    const timespec left{static_cast<time_t>(ns / 1'000'000'000LL),
                        static_cast<long>(ns % 1'000'000'000LL)};
    return semtimedop(sem, &op, 1, &left);
}

int tryTake(const SemRef& ref) {
    return semStep(ref, -1, false) == 0 ? 1 : -1;
}

SEM_ID taskSem = -1;
threadArgPackage threadArgs[kMaxTasks];
int g_threadCount = 0;

// Stop requests, one per task table entry, and how often each entry was
// taken (so that a stop never mistakes a later task of the entry for its own).
std::atomic<int> g_stopAsked[kMaxTasks];
unsigned g_entryUses[kMaxTasks];
// The entry of the calling thread's task; -1 on threads that are no task.
thread_local int t_taskEntry = -1;

// A stop request interrupts the task's blocking system calls (read, accept,
// poll, semop, msgrcv, nanosleep) with this signal, whose handler does
// nothing: each wait then sees EINTR and looks at the request.
constexpr int kTaskWakeSignal = SIGURG;
void ignoreWake(int) {}

void installWakeHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = ignoreWake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the interrupted call returns EINTR
        sigaction(kTaskWakeSignal, &action, nullptr);
    });
}

int entryIndex(const threadArgPackage* entry) {
    return static_cast<int>(entry - threadArgs);
}

void addSeconds(timespec* t, double seconds) {
    const long long ns = static_cast<long long>(seconds * 1e9);
    t->tv_sec += static_cast<time_t>(ns / 1'000'000'000LL);
    t->tv_nsec += static_cast<long>(ns % 1'000'000'000LL);
    if (t->tv_nsec >= 1'000'000'000L) {
        ++t->tv_sec;
        t->tv_nsec -= 1'000'000'000L;
    }
}

// Sleeps `seconds` of real time from now, ending early only when `stoppable`
// and the calling task is asked to stop.
void sleepReal(double seconds, bool stoppable) {
    writeHeldTraceLines();
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const long long ns = static_cast<long long>(seconds * 1e9);
    until.tv_sec += static_cast<time_t>(ns / 1'000'000'000LL);
    until.tv_nsec += static_cast<long>(ns % 1'000'000'000LL);
    if (until.tv_nsec >= 1'000'000'000L) {
        ++until.tv_sec;
        until.tv_nsec -= 1'000'000'000L;
    }
    while (!(stoppable && taskStopRequested())) {
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        if (rc != EINTR)
            return;
    }
}

// Real seconds of `ticks` at the module-wait scale.
double tickSeconds(int ticks) {
    return ticks * moduleWaitScale() / kTicksPerSecond;
}

int gettidInt() {
    return static_cast<int>(gettid());
}

void* taskTrampoline(void* arg) {
    threadArgPackage* entry = static_cast<threadArgPackage*>(arg);
    t_taskEntry = entryIndex(entry);
    semTake(taskSem, WAIT_FOREVER);
    entry->tid = gettidInt();
    entry->active = 1;
    // The task's name for the system's tools (ps, top, perf, /proc), cut to
    // the kernel's 15 characters.
    pthread_setname_np(pthread_self(), std::string(entry->name).substr(0, 15).c_str());
    const TaskEntry function = entry->function;
    const TaskArgs args = entry->args;
    semGive(taskSem);

    function(args);

    semTake(taskSem, WAIT_FOREVER);
    pthread_detach(pthread_self());
    entry->active = 0;
    entry->tid = -1;
    entry->allocated = 0;
    --g_threadCount;
    semGive(taskSem);
    return nullptr;
}

bool nameInUse(const char* name) {
    for (const threadArgPackage& t : threadArgs)
        if (t.allocated && std::strcmp(t.name, name) == 0)
            return true;
    return false;
}

void copyName(char* to, const char* from) {
    std::snprintf(to, kTaskNameChars, "%s", from);
}

} // namespace

// ---------------------------------------------------------------- keys

void initKey() {
    keyStart = ipcKeyBase();
}

unsigned getKey() {
    return keyStart++;
}

unsigned nextKey() {
    return keyStart;
}

// ---------------------------------------------------------------- semaphores

SEM_ID semCCreate(int /*options*/, int initialCount) {
    const unsigned key = getKey();
    const int semid = semget(static_cast<key_t>(key), 1, IPC_CREAT | kIpcMode);
    if (semid < 0) {
        sayError("semCCtreate:  semget");
        say("Could not allocate semaphore.  FATAL ERROR.\r");
        std::exit(1);
    }
    {
        std::lock_guard<std::mutex> lock(g_createdLock);
        g_createdSems.push_back(semid);
    }
    union {
        int val;
        semid_ds* buf;
        unsigned short* array;
    } arg;
    arg.val = initialCount;
    if (semctl(semid, 0, SETVAL, arg) < 0) {
        sayError("semCCreate:  semctl");
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_createdLock);
    startLocal(semid, initialCount);
    semLogType* entry = findSemLog(semid);
    if (entry) {
        // An id the kernel gave again: its counts start anew.
        for (int* counter : {&entry->semCount, &entry->semTakes, &entry->semGives})
            std::atomic_ref<int>(*counter).store(0, std::memory_order_relaxed);
        entry->semNote[0] = '\0';
    } else if (const int total = semTotal.load(std::memory_order_relaxed); total < kSemLogEntries) {
        entry = &semLog[total];
        *entry = semLogType{};
        entry->semid = semid;
        semTotal.store(total + 1, std::memory_order_release);
    }
    if (LocalSem* local = findLocal(semid))
        local->log.store(entry, std::memory_order_release);
    return semid;
}

int semTake(SEM_ID sem, int timeoutTicks, std::source_location caller) {
    if (sem < 0)
        return uncreatedSemaphore("semTake", sem, caller);
    const SemRef ref = findSem(sem);
    if (semLogType* entry = ref.log) {
        countSemLog(entry->semCount, -1);
        countSemLog(entry->semTakes, 1);
    }
    if (timeoutTicks == WAIT_FOREVER) {
        for (;;) {
            if (semStep(ref, -1, true) == 0)
                return 1;
            if (errno == EINTR) {
                // A stop request's wake-up: a lock is still taken before the task ends.
                if (!taskStopRequested())
                    say("semTake(%d):  interrupted system call.  retry...\n", sem);
                taskDelay(0);
                continue;
            }
            say("semTake(%d):  semop error %d\r\n", sem, errno);
            sayError("semTake at semop");
            return -1;
        }
    }
    if (tryTake(ref) == 1)
        return 1;
    if (timeoutTicks == 0)
        return -1;
    // The whole time-out also for a task asked to stop: a lock taken with a
    // time-out is still a lock. The task waits for the count, so that a give
    // within the time-out is taken at once (a sleep of whole ticks between
    // tries held a task that met a lock busy for microseconds a tick).
    if (timeoutTicks > 0) {
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        addSeconds(&until, tickSeconds(timeoutTicks));
        for (;;) {
            if (semStep(ref, -1, true, &until) == 0)
                return 1;
            if (errno == EAGAIN)
                break;
            if (errno != EINTR) {
                say("semTake(%d):  semop error %d\r\n", sem, errno);
                sayError("semTake at semop");
                return -1;
            }
        }
        if (tryTake(ref) == 1)
            return 1;
    }
    say("semTake(%d):  returning error\r\n", sem);
    return -1;
}

int semGive(SEM_ID sem, std::source_location caller) {
    if (sem < 0)
        return uncreatedSemaphore("semGive", sem, caller);
    const SemRef ref = findSem(sem);
    if (semLogType* entry = ref.log) {
        countSemLog(entry->semCount, 1);
        countSemLog(entry->semGives, 1);
    }
    for (;;) {
        if (semStep(ref, 1, true) == 0)
            return 1;
        if (errno == EINTR) {
            if (!taskStopRequested())
                say("semGive(%d): interrupted system call.  retry...\n", sem);
            taskDelay(0);
            continue;
        }
        if (errno == ERANGE)
            say("semGive():  Sem is maxed out!.\r");
        say("semGive(%d):  semop error.\r\n", sem);
        sayError("semGive at semop");
        return -1;
    }
}

int semTakeOrStop(SEM_ID sem, std::source_location caller) {
    if (sem < 0)
        return uncreatedSemaphore("semTake", sem, caller);
    const SemRef ref = findSem(sem);
    if (semLogType* entry = ref.log) {
        countSemLog(entry->semCount, -1);
        countSemLog(entry->semTakes, 1);
    }
    for (;;) {
        if (taskStopRequested()) {
            if (semLogType* entry = ref.log) {
                countSemLog(entry->semCount, 1);
                countSemLog(entry->semTakes, -1);
            }
            return 0;
        }
        if (semStep(ref, -1, true) == 0)
            return 1;
        if (errno == EINTR)
            continue;
        say("semTake(%d):  semop error %d\r\n", sem, errno);
        sayError("semTake at semop");
        return -1;
    }
}

void initSemLog() {
    semTotal.store(0, std::memory_order_release);
}

void noteSem(SEM_ID sem, const char* note) {
    if (semLogType* entry = findSemLog(sem))
        std::snprintf(entry->semNote, sizeof entry->semNote, "%s", note);
}

void showSemLog() {
    const auto read = [](int& counter) {
        return std::atomic_ref<int>(counter).load(std::memory_order_relaxed);
    };
    const int total = semTotal.load(std::memory_order_acquire);
    for (int i = 0; i < total; ++i)
        say("SemLog[%0d]:  semid=%0d  total=%0d  gives=%0d takes=%0d note=%s\n", i, semLog[i].semid,
            read(semLog[i].semCount), read(semLog[i].semGives), read(semLog[i].semTakes),
            semLog[i].semNote);
}

// ---------------------------------------------------------------- message queues

namespace {
constexpr int kDrainBytes = 996;
struct QueueMessage {
    long mtype;
    char mtext[1];
};
} // namespace

MSG_Q_ID msgQCreate(int, int, int) {
    const int id = msgget(static_cast<key_t>(getKey()), IPC_CREAT | kIpcMode);
    if (id < 0) {
        sayError("msgget");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(g_createdLock);
        g_createdQueues.push_back(id);
    }
    struct {
        long mtype;
        char mtext[kDrainBytes];
    } drain;
    while (msgrcv(id, &drain, kDrainBytes, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
    return id;
}

int msgQSend(MSG_Q_ID queue, const void* message, int bytes, int, int) {
    if (bytes < 0)
        return -1;
    QueueMessage* copy =
        static_cast<QueueMessage*>(bMalloc(sizeof(long) + static_cast<size_t>(bytes) + 1));
    if (!copy) {
        debugTrace(1, "msgQSend():  Could not allocate!");
        return -1;
    }
    copy->mtype = 1;
    std::memcpy(copy->mtext, message, static_cast<size_t>(bytes));
    int status = 1;
    while (msgsnd(queue, copy, static_cast<size_t>(bytes), 0) < 0) {
        if (errno == EINTR && taskStopRequested()) {
            status = -1; // the task ends; the message is not sent
            break;
        }
        if (errno == EINTR) {
            debugTrace(1, "msgQSend():  Interrupted system call. Retry...");
            continue;
        }
        status = -1;
        break;
    }
    bFree(copy);
    return status;
}

int msgQReceive(MSG_Q_ID queue, void* buffer, int bytes, int waitFlag) {
    if (bytes < 0 || (!buffer && bytes > 0)) {
        debugTrace(1, "msgQReceive():  Error reading message Q\r\n.");
        return -1;
    }
    QueueMessage* copy =
        static_cast<QueueMessage*>(bMalloc(sizeof(long) + static_cast<size_t>(bytes) + 1));
    if (!copy)
        return -1;
    int result = -1;
    for (;;) {
        const ssize_t n = msgrcv(queue, copy, static_cast<size_t>(bytes), 0,
                                 MSG_NOERROR | (waitFlag ? 0 : IPC_NOWAIT));
        if (n >= 0) {
            std::memcpy(buffer, copy->mtext, static_cast<size_t>(n));
            result = static_cast<int>(n);
            break;
        }
        if (errno == ENOMSG && !waitFlag)
            break;
        if (errno == EINTR && taskStopRequested())
            break; // the task ends: no message
        if (errno == EINTR) {
            const char* owner = taskName(taskIdSelf());
            debugTrace(1, "msgQReceive(%0d): Interrupted system call.  Try again...", queue);
            debugTrace(1, "owner=%s", owner ? owner : "");
            continue;
        }
        debugTrace(1, "msgQReceive():  Error reading message Q\r\n.");
        sayError("msgQ Read");
        break;
    }
    bFree(copy);
    return result;
}

// ---------------------------------------------------------------- tasks

void initTasks() {
    installWakeHandler();
    taskSem = semCCreate(0, 1);
    noteSem(taskSem, "taskSem");
    for (threadArgPackage& t : threadArgs) {
        t = threadArgPackage{};
        t.tid = -1;
    }
    for (std::atomic<int>& asked : g_stopAsked)
        asked = 0;
    g_threadCount = 0;
    threadArgPackage* root = allocateThread("ROOT");
    if (root) {
        root->tid = gettidInt();
        root->active = 1;
        root->pthread = pthread_self();
    }
}

threadArgPackage* allocateThread(const char* name) {
    semTake(taskSem, WAIT_FOREVER);
    threadArgPackage* found = nullptr;
    for (threadArgPackage& t : threadArgs) {
        if (!t.allocated) {
            found = &t;
            found->allocated = 1;
            found->tid = -1;
            copyName(found->name, name);
            ++g_threadCount;
            break;
        }
    }
    semGive(taskSem);
    return found;
}

void deallocateThread(threadArgPackage* entry) {
    if (!entry)
        return;
    semTake(taskSem, WAIT_FOREVER);
    if (entry->allocated)
        --g_threadCount;
    entry->allocated = 0;
    entry->active = 0;
    entry->tid = -1;
    semGive(taskSem);
}

void unregTask(threadArgPackage* entry) {
    deallocateThread(entry);
}

int taskSpawn(const char* name, int, int, int, TaskEntry entry, long a0, long a1, long a2, long a3,
              long a4, long a5, long a6, long a7, long a8, long a9) {
    if (!name || !name[0]) {
        say("taskSpawn():  name required!\r");
        return 0;
    }
    char unique[300];
    std::snprintf(unique, sizeof unique, "%s", name);
    semTake(taskSem, WAIT_FOREVER);
    while (nameInUse(unique)) {
        const size_t len = std::strlen(unique);
        if (len >= 290 || len + 1 >= kTaskNameChars) {
            semGive(taskSem);
            debugTrace(1, "taskSpawn():  too many names.  Aborting...\r\n");
            return 0;
        }
        unique[len] = 'X';
        unique[len + 1] = '\0';
        debugTrace(1, "taskSpawn():  duplicate name.  Modified to %s", unique);
    }
    threadArgPackage* slot = nullptr;
    for (threadArgPackage& t : threadArgs) {
        if (!t.allocated) {
            slot = &t;
            break;
        }
    }
    if (!slot) {
        semGive(taskSem);
        say("taskSpawn():  Cant allocate thread.  Exiting...\r");
        return 0;
    }
    for (const threadArgPackage& t : threadArgs)
        if (&t != slot && std::strcmp(t.name, unique) == 0)
            debugTrace(1, "taskSpawn():  DUPLICATE THREAD NAME:%s\r\n", unique);
    slot->allocated = 1;
    slot->active = 0;
    slot->tid = -1;
    g_stopAsked[entryIndex(slot)] = 0;
    ++g_entryUses[entryIndex(slot)];
    slot->function = entry;
    slot->args = TaskArgs{{a0, a1, a2, a3, a4, a5, a6, a7, a8, a9}};
    copyName(slot->name, unique);
    ++g_threadCount;
    const int rc = pthread_create(&slot->pthread, nullptr, taskTrampoline, slot);
    if (rc != 0) {
        slot->allocated = 0;
        --g_threadCount;
        semGive(taskSem);
        return 0;
    }
    semGive(taskSem);
    return 1;
}

int taskIdSelf() {
    return gettidInt();
}

threadArgPackage* findTask(const char* name) {
    for (threadArgPackage& t : threadArgs)
        if (t.allocated && std::strcmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

threadArgPackage* findTaskId(int tid) {
    for (threadArgPackage& t : threadArgs)
        if (t.allocated && t.tid == tid)
            return &t;
    say("findTaskId():  Can't find tid %d\r\n", tid);
    return nullptr;
}

int regTask(int tid, const char* name) {
    threadArgPackage* t = findTask(name);
    if (!t) {
        say("regTask(%s) failed.\r\n", name);
        return 0;
    }
    t->tid = tid;
    return 1;
}

const char* taskName(int tid) {
    if (tid == 0) {
        threadArgPackage* root = findTask("ROOT");
        if (!root) {
            say("taskName():  Can't find root task!\r");
            return nullptr;
        }
        return root->name;
    }
    for (threadArgPackage& t : threadArgs)
        if (t.allocated && t.tid == tid)
            return t.name;
    debugTrace(1, "taskName():  Can't find task ID(%d)", tid);
    return nullptr;
}

void taskList() {
    for (int i = 0; i < kMaxTasks; ++i) {
        const threadArgPackage& t = threadArgs[i];
        if (t.allocated)
            say("task[%d]:%s  tid=%8d  func=0x%8lx\r\n", i, t.name, t.tid,
                reinterpret_cast<unsigned long>(t.function));
    }
}

int threadCount() {
    return g_threadCount;
}

void taskDelay(int ticks) {
    if (ticks <= 0) {
        sched_yield();
        return;
    }
    sleepReal(tickSeconds(ticks), true);
}

double waitSeconds(double seconds) {
    return seconds * moduleWaitScale();
}

int taskStopRequested() {
    return t_taskEntry >= 0 && g_stopAsked[t_taskEntry].load() ? 1 : 0;
}

namespace {

// The name, or a duplicate taskSpawn made of it (the name and 'X's).
bool nameOrDuplicate(const char* taskName, const char* name) {
    const size_t n = std::strlen(name);
    if (std::strncmp(taskName, name, n) != 0)
        return false;
    for (const char* rest = taskName + n; *rest; ++rest)
        if (*rest != 'X')
            return false;
    return true;
}

// Stops one task of the name or its duplicates; 0 when none runs.
int stopOneTask(const char* name, void (*wake)()) {
    semTake(taskSem, WAIT_FOREVER);
    threadArgPackage* entry = nullptr;
    for (threadArgPackage& t : threadArgs)
        if (t.allocated && t.function && nameOrDuplicate(t.name, name)) {
            entry = &t;
            break;
        }
    if (!entry) {
        semGive(taskSem);
        return 0;
    }
    const int index = entryIndex(entry);
    const unsigned use = g_entryUses[index];
    g_stopAsked[index] = 1;
    semGive(taskSem);
    // The wake-up is sent again until the task has ended: one that came just
    // before the task began a blocking call would leave it waiting there. The
    // thread is signalled only under taskSem while its entry is still its own,
    // so never after it has gone.
    constexpr double kStopLimitSeconds = 30.0;
    constexpr double kWakeEverySeconds = 0.002;
    const double limit = kStopLimitSeconds / kWakeEverySeconds;
    for (int attempt = 0; attempt < limit; ++attempt) {
        semTake(taskSem, WAIT_FOREVER);
        const bool running = entry->allocated && g_entryUses[index] == use;
        if (running && entry->active)
            pthread_kill(entry->pthread, kTaskWakeSignal);
        semGive(taskSem);
        if (!running)
            return 1;
        if (wake)
            wake();
        sleepReal(kWakeEverySeconds, false);
    }
    debugTrace(1, "taskStop():  %s did not end.\r\n", entry->name);
    return -1;
}

} // namespace

int taskStop(const char* name, void (*wake)()) {
    installWakeHandler();
    int result = 0;
    for (int stopped; (stopped = stopOneTask(name, wake)) != 0;) {
        if (stopped < 0)
            return -1;
        result = 1;
    }
    return result;
}

void startupPause(int ticks) {
    const double scaled = ticks * startupPauseScale();
    if (scaled >= 1.0)
        taskDelay(static_cast<int>(scaled));
}

// ---------------------------------------------------------------- removal

void removeIpcObjects() {
    std::lock_guard<std::mutex> lock(g_createdLock);
    for (int id : g_createdSems) {
        removeLocal(id);
        semctl(id, 0, IPC_RMID);
    }
    for (int id : g_createdQueues)
        msgctl(id, IPC_RMID, nullptr);
    g_createdSems.clear();
    g_createdQueues.clear();
}
