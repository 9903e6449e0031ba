// Atoms that reach the system engine from the acquisition board and from
// clients: bus replies of any shape (operation counts beyond the atom, any
// tag, any address, the status poll's and the identity memory's among them),
// sequence replies taken for lens data, APG status, serial-link reports,
// version and calibration replies, command and suspend atoms. The engine must
// file or refuse each without reading outside it, and keep running.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "controller/ownKeys.h"
#include "faults.h"
#include "osMap.h"
#include "settings.h"
#include "systemEngine.h"
#include "trace.h"

namespace {

constexpr uint32_t kTypes[] = {
    replyType(eMSEWrite), replyType(eMSESequence),     eQQQAPGStatus,
    eSerdesFault,         replyType(eSoftwareVersion), replyType(eTypeTarnix4Cal),
    eTypeCommand,         eSystemEngineSuspend,        eSystemEngineResume,
    0x12345678,
};
// Addresses the engine files or recognises, so that random operations meet them.
constexpr uint32_t kAddresses[] = {1024, 1025, 1536, 1537, 1154, 1666, 1236, 1237, 1238,
                                   1240, 1241, 1169, 1170, 1171, 1173, 1175, 1191, 1209,
                                   1210, 1761, 1764, 1157, 1156, 1668, 1026, 1538, 8};
constexpr int kMaxPayloadWords = 2100;

atomQStruct* g_queue = nullptr;
char g_folder[] = "/tmp/systemFuzzXXXXXX"; // the base folder: "config.txt" is written there

void cleanUp() {
    removeIpcObjects();
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

void initOnce() {
    if (g_queue)
        return;
    useOwnIpcKeys();
    if (!mkdtemp(g_folder))
        std::abort();
    setSetting(Setting::baseFolder, g_folder);
    initTasks();
    initTrace();
    setTraceEcho(0);
    std::atexit(cleanUp);
    g_queue = initAtomQueue(atomPush, atomPop, dataAvail, "SYSTEM");
    initInstrumentState(&g_InstrumentState, g_queue);
    systemEngineStart(&g_InstrumentState, g_queue);
}

uint32_t word(const uint8_t* data, size_t size, size_t i) {
    uint32_t w = 0;
    if (4 * i + 4 <= size)
        std::memcpy(&w, data + 4 * i, 4);
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    initOnce();
    if (size < 8)
        return 0;
    // Word 0: byte 0 the type, byte 1 whether operation addresses are mapped
    // onto known ones, bytes 2-3 how far ulLen differs from the words given.
    const uint32_t head = word(data, size, 0);
    const uint32_t type = kTypes[(head & 0xFF) % std::size(kTypes)];
    const bool knownAddresses = (head >> 8) & 1;
    const size_t given = std::min<size_t>(size / 4 - 1, kMaxPayloadWords);
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = static_cast<uint32_t>(kAtomHeaderWords + given);
    header[CAtom::ulType] = type;
    header[CAtom::ulSrc] = kSrcSystemEngine;
    uint32_t* atom = allocateAtom(header);
    for (size_t i = 0; i < given; ++i) {
        uint32_t w = word(data, size, i + 1);
        // Operation words from 27: direction, address, value, tag.
        if (knownAddresses && i >= 2 && (i - 2) % 4 == 1)
            w = kAddresses[w % std::size(kAddresses)];
        atom[kAtomHeaderWords + i] = w;
    }
    // A length word that claims less than was given (never more than the block).
    const uint32_t shorter = (head >> 16) % (given + 1);
    atom[CAtom::ulLen] -= shorter;
    if (type == eSerdesFault) {
        flagSerdesFault(atom);
        bFree(atom);
    } else {
        systemEngineServeAtom(&g_InstrumentState, g_queue, atom);
    }
    while (uint32_t* out = atomPop(g_queue))
        bFree(out);
    if (g_InstrumentState.systemEngineSuspended) // keep the engine serving
        systemEngineServeAtom(&g_InstrumentState, g_queue, makeSystemEngineResumeAtom());
    while (uint32_t* out = atomPop(g_queue))
        bFree(out);
    return 0;
}
