// The console's instrument-bus link check: the thread "linkChecker" sends
// pairs of 5000-write atoms whose addresses alternate between the last
// registers of the two mainboards; the engine checks each reply in turn. The
// stop flag, delay and expected address are atomics shared with the console
// and the engine.
#include <atomic>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "mainboards.h"
#include "osMap.h"
#include "systemAtoms.h"
#include "trace.h"

namespace {

constexpr uint32_t kFirstAddress = 1279;  // last register of mainboard 1
constexpr uint32_t kSecondAddress = 1791; // the same on mainboard 2
constexpr int kErrorsAllowed = 1;

std::atomic<int> g_linkCheckStop{0};
std::atomic<int> g_linkCheckDelay{0};
std::atomic<uint32_t> g_linkCheckExpected{kSecondAddress};

uint32_t otherAddress(uint32_t address) {
    return address == kSecondAddress ? kFirstAddress : kSecondAddress;
}

int linkCheckThread(TaskArgs) {
    uint32_t* atom = makeLinkCheckAtom();
    resetLinkCheckExpectation();
    while (!g_linkCheckStop.load()) {
        atomQStruct* systemQ = g_InstrumentState.systemQ;
        if (systemQ) {
            sendSystemAtom(systemQ, copyAtom(atom));
            incrementLinkCheckAtom(atom);
            sendSystemAtom(systemQ, copyAtom(atom));
            incrementLinkCheckAtom(atom);
        }
        taskDelay(g_linkCheckDelay.load());
    }
    bFree(atom);
    debugTrace(1, "linkCheckThread():  Terminated.\r\n");
    return 0;
}

} // namespace

void linkCheck(int delayTicks) {
    g_linkCheckStop = 0;
    g_linkCheckDelay = delayTicks > 0 ? delayTicks : 1;
    taskSpawn("linkChecker", 20, 0, 20000, linkCheckThread);
}

void stopLinkCheck() {
    g_linkCheckStop = 1;
}

uint32_t* makeLinkCheckAtom() {
    std::vector<xActionType> ops(kLinkCheckOps);
    for (int i = 0; i < kLinkCheckOps; ++i)
        ops[i] = busWriteOp(kFirstAddress, static_cast<uint32_t>(i), kTagLinkCheck);
    return makeSystemBusAtom(ops.data(), kLinkCheckOps);
}

void incrementLinkCheckAtom(uint32_t* atom) {
    const int n = busOpCount(atom);
    for (int i = 0; i < n; ++i) {
        uint32_t* address = atom + kAtomHeaderWords + kMseWriteOpsWord + kActionWords * i + 1;
        *address = otherAddress(*address);
    }
}

void resetLinkCheckExpectation() {
    g_linkCheckExpected = kSecondAddress;
}

int validateLinkCheckAtom(const uint32_t* atom) {
    const uint32_t expected = g_linkCheckExpected.load();
    const uint32_t address = otherAddress(expected);
    const int n = busOpCount(atom);
    // Operations the reply lacks count as errors.
    int errors = n < kLinkCheckOps ? kLinkCheckOps - n : 0;
    for (int i = 0; i < n && i < kLinkCheckOps; ++i) {
        const xActionType op = busOp(atom, i);
        if (op.direction == kBusWrite && op.value == static_cast<uint32_t>(i) &&
            op.address == address)
            continue;
        ++errors;
        debugTrace(1, "validateLinkCheck():  Error @ %d\r\n", i);
        debugTrace(1, "  addr=0x%x  data=0x%x dir=0x%x\r\n", op.address, op.value, op.direction);
    }
    if (errors <= kErrorsAllowed)
        debugTrace(1, "validateLinkCheck():  PASSED\r\n");
    else
        debugTrace(1, "validateLinkCheck():  FAIL!! %d errors\r\n", errors);
    g_linkCheckExpected = otherAddress(expected);
    return errors;
}
