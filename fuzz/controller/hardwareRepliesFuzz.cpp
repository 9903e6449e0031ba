// What the instrument's hardware sends back: a high-voltage sequence reply, a
// funnel register reply or text answer, a slicer answer, a lamp status text
// and the slicer's run-time file. Whatever their bytes, each is read without
// undefined behaviour and never past what was received; the first byte
// chooses the reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "appi.h"
#include "atom.h"
#include "controller/ownKeys.h"
#include "ionFunnel.h"
#include "osMap.h"
#include "settings.h"
#include "slicer.h"
#include "trace.h"
#include "velmond.h"
#include "zanbor.h"

namespace {

std::string g_folder;

// The semaphores live under keys of this process's own and go at its exit.
void initOnce() {
    if (!g_folder.empty())
        return;
    useOwnIpcKeys();
    char folder[] = "/tmp/hardwareFuzzXXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_folder = folder;
    std::string controller = g_folder + "/ChutewayZIDA";
    mkdir(controller.c_str(), 0755);
    setSetting(Setting::baseFolder, g_folder);
    // A second of the server's time lasts 1 ms: a slicer fault's recovery,
    // which waits for an answer that never comes, ends within a few ms.
    setSetting(Setting::pauseScale, "0");
    setSetting(Setting::waitScale, "0.001");
    initTasks();
    std::atexit([] {
        removeIpcObjects();
        std::string file = g_folder + "/ChutewayZIDA/slicerIndexInfo.txt";
        unlink(file.c_str());
        rmdir((g_folder + "/ChutewayZIDA").c_str());
        rmdir(g_folder.c_str());
    });
    slicerSem = semCCreate(0, 1);
    GlobalIonFunnelEventSem = semCCreate(0, 1);
    gIonFunnelCMDResponseSem = semCCreate(0, 0);
    bFree(rInitZanbor());
}

// The bytes as an atom of `type`: whole words only, ulLen what was received.
std::vector<uint32_t> atomOf(const uint8_t* data, size_t size, uint32_t type) {
    std::vector<uint32_t> words(kAtomHeaderWords + size / 4, 0);
    std::memcpy(words.data() + kAtomHeaderWords, data, size / 4 * 4);
    words[CAtom::ulLen] = static_cast<uint32_t>(words.size());
    words[CAtom::ulType] = type;
    return words;
}

std::string textOf(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    initOnce();
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;
    switch (selector % 6) {
    case 0: {
        std::vector<uint32_t> reply = atomOf(data, size, replyType(eMSESequence));
        processMSESequenceResponse(reply.data());
        break;
    }
    case 1: {
        const std::vector<uint32_t> reply = atomOf(data, size, replyType(eMSEWrite));
        uint32_t* owned = static_cast<uint32_t*>(bMalloc(reply.size() * 4));
        std::memcpy(owned, reply.data(), reply.size() * 4);
        processIonFunnelMSEResponse(owned);
        break;
    }
    case 2: {
        const std::vector<uint32_t> reply = atomOf(data, size, replyType(eIonFunnelCMDSet));
        processIonFunnelCMDResponse(reply.data());
        break;
    }
    case 3:
        parseSlicerResponse(textOf(data, size).c_str(), selector / 6 % 5);
        break;
    case 4:
        parseLampStatus(textOf(data, size).c_str());
        break;
    case 5: {
        const std::string path = g_folder + "/ChutewayZIDA/slicerIndexInfo.txt";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            break;
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        readInOldSlicerRunTimes();
        for (int i = 0; i < kSlicerIndexes; ++i)
            if (gNumChanges[i] < 0)
                __builtin_trap();
        break;
    }
    }
    return 0;
}
