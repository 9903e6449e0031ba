// The engine harness (see systemTestSupport.h).
#include "systemTestSupport.h"

#include <sys/stat.h>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "settings.h"
#include "systemAtoms.h"
#include "systemEngine.h"
#include "testIpc.h"
#include "trace.h"

namespace systemTestSupport {

constexpr int kFirstOpWord = kAtomHeaderWords + kMseWriteOpsWord;
constexpr CSoftVerInfo kBoardSoftware{3, 7};
constexpr uint32_t kIdentityMemoryAddress = 1157;

} // namespace systemTestSupport

EngineHarness::EngineHarness(BusPreset preset, const InstrumentModelConfig& instrument) {
    base_ = makeTempFolder("system");
    mkdir((base_ + "/ChutewayZIDA").c_str(), 0755);
    setSetting(Setting::baseFolder, base_);
    systemQ_ = initAtomQueue(atomPush, atomPop, dataAvail, "SYSTEM");
    applyBusPreset(bus_, preset, instrument);
}

EngineHarness::~EngineHarness() {
    while (uint32_t* atom = atomPop(systemQ_))
        bFree(atom);
    for (uint32_t* atom : unanswered_)
        bFree(atom);
    g_InstrumentState.systemQ = nullptr;
    bFree(systemQ_);
    removeTree(base_);
    resetSettings();
}

void EngineHarness::start() {
    initInstrumentState(&g_InstrumentState, systemQ_);
    systemEngineStart(&g_InstrumentState, systemQ_);
    settle();
}

void EngineHarness::serve(uint32_t* atom) {
    systemEngineServeAtom(&g_InstrumentState, systemQ_, atom);
    settle();
}

void EngineHarness::tick() {
    uint32_t* atom = makeCommandAtom(kCommandTick);
    atom[CAtom::ulSrc] = kSrcSystemEngine;
    serve(atom);
}

void EngineHarness::command(uint32_t command) {
    uint32_t* atom = makeCommandAtom(command);
    atom[CAtom::ulSrc] = kSrcClient;
    serve(atom);
}

void EngineHarness::apgStatus(uint32_t code) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kAtomHeaderWords + 1;
    header[CAtom::ulType] = eQQQAPGStatus;
    header[CAtom::ulSrc] = kSrcDspSimulator;
    uint32_t* atom = allocateAtom(header);
    atom[kAtomHeaderWords] = code;
    serve(atom);
}

void EngineHarness::ticks(int n) {
    for (int i = 0; i < n; ++i)
        tick();
}

bool EngineHarness::tickUntilRunState(int runState, int limit) {
    for (int i = 0; i < limit; ++i) {
        if (getRunState() == runState)
            return true;
        tick();
    }
    return getRunState() == runState;
}

void EngineHarness::answerHeldButIdentityMemory() {
    answering_ = true;
    for (uint32_t* atom : unanswered_) {
        if (busOpCount(atom) > 0 &&
            busOp(atom, 0).address == systemTestSupport::kIdentityMemoryAddress)
            bFree(atom);
        else
            dispatchAtom(systemQ_, atom);
    }
    unanswered_.clear();
    settle();
}

void EngineHarness::settle() {
    while (uint32_t* atom = atomPop(systemQ_)) {
        sent_.emplace_back(atom, atom + atom[CAtom::ulLen]);
        if (!answering_) {
            unanswered_.push_back(atom);
            continue;
        }
        if (uint32_t* reply = answer(atom))
            systemEngineServeAtom(&g_InstrumentState, systemQ_, reply);
    }
}

uint32_t* EngineHarness::answer(uint32_t* atom) {
    const uint32_t type = atom[CAtom::ulType];
    if (type == eMSEWrite || type == eMSESequence) {
        const int n = busOpCount(atom);
        for (int i = 0; i < n; ++i) {
            xActionType op = busOp(atom, i);
            bus_.execute(op);
            writeRecord(atom + systemTestSupport::kFirstOpWord + kActionWords * i, op);
        }
        atom[CAtom::ulType] = replyType(type);
        return atom;
    }
    if (type == eSoftwareVersion) {
        atom[CAtom::ulType] = replyType(type);
        writeRecord(atomPayload(atom), systemTestSupport::kBoardSoftware);
        return atom;
    }
    bFree(atom); // routed elsewhere by the main loop (clients, baseline tracker)
    return nullptr;
}

std::vector<uint32_t> EngineHarness::writesTo(uint32_t address) const {
    std::vector<uint32_t> values;
    for (const Words& atom : sent_) {
        if (atom[CAtom::ulType] != eMSEWrite && atom[CAtom::ulType] != eMSESequence)
            continue;
        const int n = busOpCount(atom.data());
        for (int i = 0; i < n; ++i) {
            const xActionType op = busOp(atom.data(), i);
            if (op.direction == kBusWrite && op.address == address)
                values.push_back(op.value);
        }
    }
    return values;
}

int EngineHarness::sentWithTag(uint32_t tag) const {
    int count = 0;
    for (const Words& atom : sent_)
        if (atom[CAtom::ulType] == eMSEWrite && busOpCount(atom.data()) > 0 &&
            busOp(atom.data(), 0).readBackTag == tag)
            ++count;
    return count;
}

uint32_t* makeBusReply(const std::vector<xActionType>& ops) {
    uint32_t* atom = makeSystemBusAtom(ops.data(), static_cast<int>(ops.size()));
    atom[CAtom::ulType] = replyType(eMSEWrite);
    return atom;
}

bool publishedFault(int n) {
    RunStateLock lock(&g_InstrumentState);
    return (g_InstrumentState.publishedFaultRegs[n / 32] >> (n % 32)) & 1u;
}

uint32_t* takePushed(atomQStruct* queue) {
    return queue->pushQFirst == queue->pushQLast ? nullptr : getAtom(queue);
}
