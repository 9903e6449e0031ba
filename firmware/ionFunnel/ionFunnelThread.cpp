// The funnel thread: resets the boards, runs the start-up sequence, polls the
// control register for the boards' attention request and, on the system
// engine's request, clears faults or recalibrates, giving up with a permanent
// fault after three failures. It is a plain POSIX thread that stops only at
// its waits: killIFThread asks it to and waits until it has ended, so that it
// never ends holding GlobalIonFunnelEventSem (taken only for flag updates).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>

#include "faults.h"
#include "ionFunnel.h"
#include "settings.h"
#include "trace.h"
#include "velmond.h"

std::atomic<int> gFunnelInitialized{0};
std::atomic<int> gFunnelControlReg_AtnSet{0};
std::atomic<int> gFunnelClearFaults{0};
std::atomic<int> gFunnelCalibrate{0};
std::atomic<int> gFunnelMAXFaultClearCycles{0};
long ionFunnelControlRegister = 0;

namespace {

constexpr int kResetTicks = 600;
constexpr int kReleaseTicks = 300;
constexpr int kStepTicks = 120;
constexpr int kCalibrateTicks = 600;
constexpr int kSettleTicks = 60;
constexpr int kPassTicks = 300;

pthread_t gIFThread{};
bool g_threadStarted = false; // main task and console only
std::mutex g_stopLock;
std::condition_variable g_stopWake;
bool g_stopRequested = false;

// A wait of the thread; false when it was asked to stop. Pauses that only let
// the boards settle are scaled like the server's other hardware pauses; the
// polling and recovery pauses are not. Every wait runs at the module-wait scale.
bool funnelWait(int ticks, bool hardwareSettling) {
    const double scaled = hardwareSettling ? ticks * startupPauseScale() : ticks;
    const auto span = std::chrono::microseconds(
        static_cast<long long>(waitSeconds(scaled / kTicksPerSecond) * 1e6));
    std::unique_lock<std::mutex> lock(g_stopLock);
    return !g_stopWake.wait_for(lock, span, [] { return g_stopRequested; });
}

bool settle(int ticks) {
    return funnelWait(ticks, true);
}

bool pause(int ticks) {
    return funnelWait(ticks, false);
}

// Flag updates under GlobalIonFunnelEventSem.
void setFlags(int initialized) {
    semTake(GlobalIonFunnelEventSem, WAIT_FOREVER);
    gFunnelMAXFaultClearCycles = 0;
    gFunnelCalibrate = 0;
    gFunnelClearFaults = 0;
    gFunnelControlReg_AtnSet = 0;
    gFunnelInitialized = initialized;
    semGive(GlobalIonFunnelEventSem);
}

struct Step {
    enum Kind { Read, Write, Command } kind;
    uint32_t address;
    uint32_t value;
    const char* command; // Command: the TavrillCmd text
    const char* trace;   // Command: its trace line
    int ticks;           // the wait after it, 0 for none
};

// A fixed sequence; each register step is traced as "<name><n>() Dir:..".
bool runSequence(const char* name, const Step* steps, int count) {
    for (int i = 0; i < count; ++i) {
        const Step& s = steps[i];
        switch (s.kind) {
        case Step::Read:
            debugTrace(1, "%s%d() Dir:%d, Addr:0x%x, Val:0x%x\r\n", name, i + 1, 0, s.address, 0u);
            MSEPeek(s.address);
            break;
        case Step::Write:
            debugTrace(1, "%s%d() Dir:%d, Addr:0x%x, Val:0x%x\r\n", name, i + 1, 1, s.address,
                       s.value);
            MSEPoke(s.address, s.value);
            break;
        case Step::Command:
            debugTrace(1, "%s", s.trace);
            TavrillCmd(s.command);
            break;
        }
        if (s.ticks > 0 && !settle(s.ticks))
            return false;
    }
    return true;
}

constexpr const char* kCalibrate = "TavrillCmd rf cac\n";
constexpr const char* kClearDc = "initFunnel dc cle\n";
constexpr const char* kClearRf = "initFunnel rf cle\n";

constexpr Step kStartup[] = {
    {Step::Read, kFunnelDcRevisionRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelRfRevisionRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Write, kFunnelControlRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelDcStatusRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelRfStatusRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Command, 0, 0, kCalibrate, "initFunnel6 cac\r\n", kCalibrateTicks},
    {Step::Command, 0, 0, kClearDc, "initFunnel7 dc cle\r\n", kStepTicks},
    {Step::Command, 0, 0, kClearRf, "initFunnel8 rf cle\r\n", kStepTicks},
    {Step::Read, kFunnelDcStatusRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelRfStatusRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Write, kFunnelControlRegister, kFunnelRun, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelDcStatusRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelRfStatusRegister, 0, nullptr, nullptr, 0},
};

constexpr Step kClearFaults[] = {
    {Step::Write, kFunnelControlRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelDcStatusRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelRfStatusRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Command, 0, 0, kClearDc, "clearIonFunnelFault4()   dc cle\r\n", kStepTicks},
    {Step::Command, 0, 0, kClearRf, "clearIonFunnelFault5()   rf cle\r\n", kStepTicks},
    {Step::Write, kFunnelControlRegister, kFunnelRun, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelDcStatusRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelRfStatusRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelDcStatusRegister, 0, nullptr, nullptr, kStepTicks},
    {Step::Read, kFunnelRfStatusRegister, 0, nullptr, nullptr, kStepTicks},
};

struct Recovery {
    int (*sequence)();
    const char* start;
    const char* retry;
    const char* success;
    const char* giveUp;
    int permanentFault;
};

constexpr Recovery kRecalibration = {
    startupionFunnel,
    "ionFunnelProcessThread: Funnel was Reset, Attempting Funnel Calibration...\r\n",
    "ionFunnelProcessThread: Failed to Clear Calibration Funnel Fault, Trying again.\r\n",
    "ionFunnelProcessThread: Funnel Has Been Recalibrated.\r\n",
    "ionFunnelProcessThread: Sending Permanent (Can Not Calibrate) Funnel Fault to TB.\r\n",
    kFunnelCannotCalibrateFault};

constexpr Recovery kFaultClearing = {
    clearIonFunnelFault,
    "ionFunnelProcessThread: Attempting to Clear ionFunnel Faults...\r\n",
    "ionFunnelProcessThread: Failed to Clear Funnel Fault, Trying again.\r\n",
    "ionFunnelProcessThread: Funnel Faults Cleared.\r\n",
    "ionFunnelProcessThread: Sending Permanent ionFunnel Fault to TB.\r\n",
    kFunnelCannotClearFault};

bool noFunnelFault() {
    return gFunnelDCFault == 0 && gFunnelRFLowPressureFault == 0 && gFunnelRFHighPressureFault == 0;
}

// 1 recovered, 0 gave up, -1 asked to stop.
int recover(const Recovery& r) {
    debugTrace(1, "%s", r.start);
    for (;;) {
        // The status reads at the end of the sequence are decoded meanwhile.
        if (!r.sequence() || !pause(kSettleTicks))
            return -1;
        if (gFunnelMAXFaultClearCycles < kFunnelMaxRecoveryFailures && noFunnelFault()) {
            debugTrace(1, "%s", r.success);
            if (!pause(kSettleTicks))
                return -1;
            setFlags(1);
            return 1;
        }
        if (gFunnelMAXFaultClearCycles >= kFunnelMaxRecoveryFailures)
            break;
        debugTrace(1, "%s", r.retry);
        if (!pause(kSettleTicks))
            return -1;
        semTake(GlobalIonFunnelEventSem, WAIT_FOREVER);
        ++gFunnelMAXFaultClearCycles;
        semGive(GlobalIonFunnelEventSem);
    }
    debugTrace(1, "%s", r.giveUp);
    if (!pause(kSettleTicks))
        return -1;
    processPermanentFunnelFault(r.permanentFault);
    setFlags(0);
    return 0;
}

void* ionFunnelThread(void*) {
    gFunnelInitialized = 0;
    debugTrace(1, "ionFunnelProcessThread...ASSERT RESET\r\n");
    ionFunnelControlRegister |= static_cast<long>(kFunnelReset);
    MSEPoke(kFunnelControlRegister, static_cast<uint32_t>(ionFunnelControlRegister));
    if (!settle(kResetTicks))
        return nullptr;
    debugTrace(1, "ionFunnelProcessThread...CLEAR RESET\r\n");
    ionFunnelControlRegister &= ~static_cast<long>(kFunnelReset);
    MSEPoke(kFunnelControlRegister, static_cast<uint32_t>(ionFunnelControlRegister));
    if (!settle(kReleaseTicks) || !startupionFunnel() || !settle(kStepTicks))
        return nullptr;
    setFlags(1);
    gFunnelBurnSemEnable = 0;
    for (;;) {
        MSEPeek(kFunnelControlRegister);
        if (!pause(kStepTicks))
            return nullptr;
        if (gFunnelInitialized && gFunnelControlReg_AtnSet) {
            const uint32_t reads[] = {kFunnelDcRevisionRegister, kFunnelRfRevisionRegister,
                                      kFunnelDcStatusRegister, kFunnelRfStatusRegister};
            for (size_t i = 0; i < 4; ++i) {
                MSEPeek(reads[i]);
                if (i + 1 < 4 && !pause(kStepTicks))
                    return nullptr;
            }
        } else if (gFunnelCalibrate || gFunnelClearFaults) {
            if (recover(gFunnelCalibrate ? kRecalibration : kFaultClearing) < 0)
                return nullptr;
        }
        if (!pause(kPassTicks))
            return nullptr;
    }
}

} // namespace

int startupionFunnel() {
    return runSequence("initFunnel", kStartup, sizeof kStartup / sizeof kStartup[0]) ? 1 : 0;
}

int clearIonFunnelFault() {
    return runSequence("clearIonFunnelFault", kClearFaults,
                       sizeof kClearFaults / sizeof kClearFaults[0])
               ? 1
               : 0;
}

int ionFunnelRecovery(int calibrate) {
    return recover(calibrate ? kRecalibration : kFaultClearing);
}

void initIonFunnelProcess() {
    if (gIonFunnelMSEResponseSem < 0)
        gIonFunnelMSEResponseSem = semCCreate(0, 0);
    if (gIonFunnelCMDResponseSem < 0)
        gIonFunnelCMDResponseSem = semCCreate(0, 0);
    if (gIonFunnelMSEResponseSem < 0) {
        debugTrace(1, "Cannot create gIonFunnelMSEResponseSem!!\n\r");
        return;
    }
    debugTrace(1, "initIonFunnelProcess\n\r");
    launchIFThread();
}

void launchIFThread() {
    if (g_threadStarted)
        return;
    {
        std::lock_guard<std::mutex> lock(g_stopLock);
        g_stopRequested = false;
    }
    if (pthread_create(&gIFThread, nullptr, ionFunnelThread, nullptr) != 0) {
        debugTrace(1, "launchIFThread():  the funnel thread could not be started.\r\n");
        return;
    }
    g_threadStarted = true;
}

void killIFThread() {
    if (!g_threadStarted)
        return;
    {
        std::lock_guard<std::mutex> lock(g_stopLock);
        g_stopRequested = true;
    }
    g_stopWake.notify_all();
    pthread_join(gIFThread, nullptr);
    g_threadStarted = false;
    // Answered: the sequences run on the caller's thread again without ending.
    std::lock_guard<std::mutex> lock(g_stopLock);
    g_stopRequested = false;
}

int ionFunnelThreadRunning() {
    return g_threadStarted ? 1 : 0;
}
