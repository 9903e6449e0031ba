// Atom allocation and the server's constructors, word by word.
#include "atomMakers.h"

#include <algorithm>
#include <cstring>

#include "atom.h"
#include "osMap.h"
#include "trace.h"

namespace {

// A header on the stack with length, type and source; the rest zero.
struct Header {
    uint32_t words[kAtomHeaderWords] = {};
    Header(uint32_t len, uint32_t type, uint32_t source) {
        words[CAtom::ulLen] = len;
        words[CAtom::ulType] = type;
        words[CAtom::ulSrc] = source;
    }
};

void stampNow(uint32_t* atom) {
    atom[CAtom::m_fTimeStamp] = floatToWord(runTime());
}

uint32_t* makeStamped(uint32_t len, uint32_t type, uint32_t source) {
    uint32_t* atom = allocateAtom(Header(len, type, source).words);
    stampNow(atom);
    return atom;
}

uint32_t* commandWithType(uint32_t type) {
    uint32_t* atom = makeCommandAtom(0);
    atom[CAtom::ulType] = type;
    return atom;
}

// A block for an atom of `header`'s length (at least a header), its contents
// as the heap left them; waits for memory as long as it takes.
uint32_t* atomBlock(const uint32_t* header, size_t bytes) {
    void* block = nullptr;
    while (!(block = bMalloc(bytes))) {
        debugTrace(1, "allocateAtom():  Not enough contiguous memory available.\n");
        debugTrace(1, "  header->ulLen=0x%x\n", header[CAtom::ulLen]);
        debugTrace(1, "  Retry in %.2f  seconds...\n",
                   static_cast<double>(allocateRetryTimeout) / kTicksPerSecond);
        taskDelay(allocateRetryTimeout);
    }
    return static_cast<uint32_t*>(block);
}

size_t atomBytesOf(const uint32_t* header) {
    return std::max<size_t>(header[CAtom::ulLen], kAtomHeaderWords) * 4;
}

} // namespace

uint32_t* allocateAtom(const uint32_t* header) {
    const size_t bytes = atomBytesOf(header);
    uint32_t* atom = atomBlock(header, bytes);
    std::memset(atom, 0, bytes);
    std::memcpy(atom, header, kAtomHeaderWords * 4);
    return atom;
}

// Every word is the original's: nothing to clear first.
uint32_t* copyAtom(const uint32_t* atom) {
    const size_t bytes = atomBytesOf(atom);
    uint32_t* copy = atomBlock(atom, bytes);
    std::memcpy(copy, atom, bytes);
    return copy;
}

uint32_t* makeProtocolAtom(uint32_t source) {
    uint32_t* atom = makeStamped(kProtocolAtomWords, eProtocolVersion, source);
    writeRecord(atomPayload(atom),
                CProtVerInfo{PROTOCOL_VERSION_MAJOR, PROTOCOL_VERSION_MINOR, 0, 0});
    return atom;
}

uint32_t* makeErrorAtom(uint32_t source) {
    return makeStamped(kErrorAtomWords, eError, source); // CErrorPacket 0, 0, 0
}

uint32_t* makePingAtom() {
    return makeStamped(kPingAtomWords, ePing, kSrcServer);
}

uint32_t* makeNetworkShutdownAtom() {
    return makeStamped(kAtomHeaderWords, eAtomQManagement, kSrcServer);
}

uint32_t* makeNetworkConnectAtom(int socket) {
    return makeStamped(kAtomHeaderWords, eNetworkConnect, static_cast<uint32_t>(socket));
}

uint32_t* makeSlicerAtom(int resetFlag, const SlicerRunTimes& runTimes) {
    uint32_t* atom = makeStamped(kSlicerAtomWords, replyType(eSlicerRunTimes), kSrcServer);
    writeRecord(atomPayload(atom), slicerRunTimes_t{static_cast<uint32_t>(resetFlag), runTimes});
    for (int i = 0; i < kSlicerIndexes; ++i)
        debugTrace(1, "makeSlicerAtom(): InstrOnTime%d = %d, RunTime%d = %d\r\n", i,
                   static_cast<int>(runTimes.InstrumentOnTime[i]), i,
                   static_cast<int>(runTimes.RunTime[i]));
    return atom;
}

uint32_t* makeCommandAtom(uint32_t command) {
    uint32_t* atom = allocateAtom(Header(kCommandAtomWords, eTypeCommand, kSrcServer).words);
    atomPayload(atom)[0] = command;
    return atom;
}

uint32_t* makeMSEWriteAtom(int n, const xActionType* operations) {
    const uint32_t count = n > 0 ? static_cast<uint32_t>(n) : 0;
    uint32_t* atom = allocateAtom(Header(mseWriteAtomWords(count), eMSEWrite, kSrcServer).words);
    uint32_t* payload = atomPayload(atom);
    payload[kMseWriteCountWord] = count;
    payload[kMseWriteSpeedWord] = kMseBusSpeed;
    for (uint32_t i = 0; i < count; ++i) {
        writeRecord(payload + kMseWriteOpsWord + kActionWords * i, operations[i]);
        if (operations[i].address == kZanborPowerControlAddress)
            debugTrace(1, "makeMSEWriteAtom(): Zanbor addr[0x%x]val[0x%x]\r\n",
                       operations[i].address, operations[i].value);
    }
    return atom;
}

uint32_t* makeMSEPollAtom(int n, uint32_t muxAddress, const xActionType* operations) {
    const uint32_t count = n > 0 ? static_cast<uint32_t>(n) : 0;
    uint32_t* atom = allocateAtom(Header(msePollAtomWords(count), eMSEPoll, kSrcServer).words);
    uint32_t* payload = atomPayload(atom);
    SMSEReadbacks head{};
    head.muxAddr = muxAddress;
    head.speed = kMseBusSpeed;
    head.nReadbacks = count;
    writeRecord(payload, head);
    for (uint32_t i = 0; i < count; ++i)
        writeRecord(payload + kMsePollOpsWord + kActionWords * i, operations[i]);
    return atom;
}

uint32_t* makeSystemEngineSuspendAtom() {
    return commandWithType(eSystemEngineSuspend);
}
uint32_t* makeSystemEngineResumeAtom() {
    return commandWithType(eSystemEngineResume);
}
uint32_t* makeSuspendAcquisitionAtom() {
    return commandWithType(eTypeSuspendAcquisition);
}
uint32_t* makeResumeAcquisitionAtom() {
    return commandWithType(eTypeResumeAcquisition);
}
