// Data pool in a System V segment keyed on the base folder, with its lending
// rules, and the atoms that grant the segment and lend containers by offset.
#include "dataPool.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "atom.h"
#include "atomMakers.h"
#include "dataContainer.h"
#include "settings.h"
#include "trace.h"

int g_logSharedMemory = 0;

namespace {

// Owner read and write only: the decision engine runs under the server's account.
constexpr int kShmMode = 0600;
// Attempts at creating a segment before the pool falls back to the heap.
constexpr int kShmCreateAttempts = 16;

dInfo_t g_dInfo{};
int g_sharedMemoryEnabled = 0;
int g_sharedMemoryId = -1;
key_t g_sharedMemoryKey = 0;
uint32_t g_sharedMemorySize = 0;
void* g_sharedMemoryAddr = nullptr;

int bufferIndex(const uint32_t* container) {
    for (int i = 0; i < kDataPoolBuffers; ++i)
        if (g_dInfo.dataAtoms[i] && g_dInfo.dataAtoms[i] == container)
            return i;
    return -1;
}

bool validSlot(int slot) {
    return slot >= 0 && slot < kDataPoolClientSlots;
}

// A segment whose creator still runs and which is still attached belongs to a
// live server (another instance under test); it is left alone.
bool segmentOfLiveServer(const shmid_ds& info) {
    if (info.shm_cpid == getpid() || info.shm_nattch == 0)
        return false;
    return kill(info.shm_cpid, 0) == 0 || errno == EPERM;
}

} // namespace

void* getSharedMemory(uint32_t size) {
    g_sharedMemoryEnabled = 0;
    g_sharedMemoryId = -1;
    g_sharedMemoryKey = 0;
    g_sharedMemorySize = 0;
    g_sharedMemoryAddr = nullptr;

    key_t key = ftok(baseFolder().c_str(), 0);
    if (key == -1) {
        debugTrace(1, "getSharedMemory(): No key for %s: %s\r\n", baseFolder().c_str(),
                   std::strerror(errno));
        return nullptr;
    }
    const int previous = shmget(key, 0, 0);
    if (previous >= 0) {
        shmid_ds info{};
        shmctl(previous, IPC_STAT, &info);
        if (segmentOfLiveServer(info)) {
            debugTrace(1, "getSharedMemory(): Key 0x%x is in use by process %d.\r\n",
                       static_cast<unsigned>(key), static_cast<int>(info.shm_cpid));
        } else {
            debugTrace(1, "  deleteSharedMemory():  Previous shared buffer detected.\r\n");
            debugTrace(1, "  deleteSharedMemory():  Attempting remove...\r\n");
            debugTrace(1, "sinfo.shmnattach=%d\r\n", static_cast<int>(info.shm_nattch));
            shmctl(previous, IPC_RMID, nullptr);
        }
    }
    debugTrace(1, "  getSharedMemory():  Need %d bytes.\r\n", static_cast<int>(size));
    int id = -1;
    for (int attempt = 0; attempt < kShmCreateAttempts; ++attempt) {
        id = shmget(key, size, IPC_CREAT | IPC_EXCL | kShmMode);
        if (id >= 0)
            break;
        debugTrace(1, "getSharedMemory(): Could not create shmseg.\r\n");
        debugTrace(1, "getSharedMemory(): Incrementing key.\r\n");
        taskDelay(kTicksPerSecond);
        ++key;
    }
    if (id < 0)
        return nullptr;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        debugTrace(1, "getSharedMemory(): Could not attach.\r\n");
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    g_sharedMemoryEnabled = 1;
    g_sharedMemoryId = id;
    g_sharedMemoryKey = key;
    g_sharedMemorySize = size;
    g_sharedMemoryAddr = address;
    debugTrace(1, "  getSharedMemory():  Success!\r\n");
    return address;
}

int initDataAtomStorage() {
    debugTrace(1, "initDataAtomStorage():  %d bytes required...\r\n",
               static_cast<int>(kDataPoolBytes));
    uint8_t* storage = static_cast<uint8_t*>(getSharedMemory(kDataPoolBytes));
    if (!storage) {
        debugTrace(1, "initDataAtomStorage():  shmem alloc failed!\r\n");
        storage = static_cast<uint8_t*>(bMalloc(kDataPoolBytes));
        if (!storage) {
            debugTrace(1, "initDataAtomStorage():  Can not allocate enough storage!\r\n");
            return 0;
        }
    }
    g_dInfo = dInfo_t{};
    g_dInfo.dataAtomStorage = storage;
    for (int i = 0; i < kDataPoolBuffers; ++i)
        g_dInfo.dataAtoms[i] =
            reinterpret_cast<uint32_t*>(storage + static_cast<size_t>(i) * kDataPoolBufferBytes);
    g_dInfo.dSem = semCCreate(0, 1);
    noteSem(g_dInfo.dSem, "dSem");
    g_dInfo.dataStorageInitialized = 1;
    return 1;
}

void releaseDataAtomStorage() {
    if (!g_dInfo.dataStorageInitialized)
        return;
    if (g_sharedMemoryEnabled) {
        shmdt(g_sharedMemoryAddr);
        shmctl(g_sharedMemoryId, IPC_RMID, nullptr);
    } else {
        bFree(g_dInfo.dataAtomStorage);
    }
    g_sharedMemoryEnabled = 0;
    g_sharedMemoryId = -1;
    g_sharedMemoryAddr = nullptr;
    g_dInfo = dInfo_t{};
}

int sharedMemoryEnabled() {
    return g_sharedMemoryEnabled;
}
unsigned getSharedMemoryKey() {
    return static_cast<unsigned>(g_sharedMemoryKey);
}
uint32_t getSharedMemorySize() {
    return g_sharedMemorySize;
}
int getSharedMemoryId() {
    return g_sharedMemoryId;
}

uint32_t getSharedMemoryOffset(const uint32_t* container) {
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(container) -
                                 g_dInfo.dataAtomStorage);
}

uint32_t* makeGrantSharedMemoryAtom(uint32_t source) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kGrantSharedMemoryWords;
    header[CAtom::ulType] = eGrantSharedMemory;
    header[CAtom::ulSrc] = source;
    uint32_t* atom = allocateAtom(header);
    atomPayload(atom)[kGrantKeyWord] = getSharedMemoryKey();
    atomPayload(atom)[kGrantSizeWord] = getSharedMemorySize();
    debugTrace(1, "makeGrantSharedMemoryAtom():  returning key/size 0x%x/%d\r\n",
               getSharedMemoryKey(), static_cast<int>(getSharedMemorySize()));
    return atom;
}

uint32_t* makeSharedDataAtom(uint32_t source) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kSharedDataContainerWords;
    header[CAtom::ulType] = eSharedDataContainer;
    header[CAtom::ulSrc] = source;
    return allocateAtom(header);
}

uint32_t* allocateDataAtom() {
    if (!g_dInfo.dataStorageInitialized)
        return nullptr;
    semTake(g_dInfo.dSem, WAIT_FOREVER);
    uint32_t* taken = nullptr;
    for (int i = 0; i < kDataPoolBuffers && !taken; ++i) {
        if (g_dInfo.dataAtomUsed[i])
            continue;
        bool lent = false;
        for (int s = 0; s < kDataPoolClientSlots; ++s)
            lent = lent || g_dInfo.dataAtomShared[i][s];
        if (lent)
            continue;
        g_dInfo.dataAtomUsed[i] = 1;
        ++g_dInfo.dataAtomsIn;
        debugTrace(3, "allocateDataAtom():  taking %d\r\n", i);
        taken = g_dInfo.dataAtoms[i];
    }
    if (!taken)
        ++g_dInfo.dataAtomsBlocked;
    semGive(g_dInfo.dSem);
    return taken;
}

int dataPoolHolds(const uint32_t* atom) {
    return g_dInfo.dataStorageInitialized && bufferIndex(atom) >= 0 ? 1 : 0;
}

void freeDataAtom(uint32_t* container) {
    if (!g_dInfo.dataStorageInitialized)
        return;
    semTake(g_dInfo.dSem, WAIT_FOREVER);
    const int i = bufferIndex(container);
    if (i >= 0) {
        ++g_dInfo.dataAtomsOut;
        g_dInfo.dataAtomUsed[i] = 0;
    }
    semGive(g_dInfo.dSem);
}

void releaseDataAtom(uint32_t* container) {
    if (dataPoolHolds(container))
        freeDataAtom(container);
    else
        bFree(container);
}

void noteSharedDataAtomAllocation(uint32_t* container, int slot) {
    if (!g_dInfo.dataStorageInitialized)
        return;
    semTake(g_dInfo.dSem, WAIT_FOREVER);
    const int i = bufferIndex(container);
    if (i < 0) {
        debugTrace(1, "noteSharedDataAtomAllocation():  Can't find it!\r\n");
    } else if (!validSlot(slot)) {
        debugTrace(1, "noteSharedDataAtomAllocation():  Invalid client index [%0d]\r\n", slot);
    } else if (g_dInfo.dataAtomShared[i][slot]) {
        debugTrace(1,
                   "noteSharedDataAtomAllocation():  WARNING!!!  Data atom already "
                   "shared![%0d][%0d]\r\n",
                   i, slot);
    } else {
        g_dInfo.dataAtomShared[i][slot] = 1;
        if (g_logSharedMemory)
            debugTrace(1, "noteSharedDataAtomAllocation():  sharing %d\r\n", i);
    }
    semGive(g_dInfo.dSem);
}

void deallocateSharedDataAtom(uint32_t offset, int slot) {
    if (!validSlot(slot)) {
        debugTrace(1, "deallocateSharedDataAtom():  Invalid client index [%0d]\r\n", slot);
        return;
    }
    if (!g_dInfo.dataStorageInitialized)
        return;
    semTake(g_dInfo.dSem, WAIT_FOREVER);
    int i = -1;
    if (offset % kDataPoolBufferBytes == 0 && offset / kDataPoolBufferBytes < kDataPoolBuffers)
        i = static_cast<int>(offset / kDataPoolBufferBytes);
    if (i < 0) {
        debugTrace(1, "deallocateSharedDataAtom(%d):  Can't find it!\r\n",
                   static_cast<int>(offset));
    } else if (g_dInfo.dataAtomShared[i][slot]) {
        g_dInfo.dataAtomShared[i][slot] = 0;
        if (g_logSharedMemory)
            debugTrace(1, "deallocateSharedDataAtom():  releasing atom %d [client=%d]\r\n", i,
                       slot);
    } else {
        debugTrace(1, "deallocateSharedDataAtom[%0d][%0d]:  Atom already free!\r\n", i, slot);
    }
    semGive(g_dInfo.dSem);
}

void deallocateAllSharedDataAtoms(int slot) {
    if (!validSlot(slot)) {
        debugTrace(1, "deallocateAllSharedDataAtoms():  Invalid client index [%0d]\r\n", slot);
        return;
    }
    debugTrace(1,
               "deallocateAllSharedDataAtoms():  Unsharing all data containers for client "
               "%0d.\r\n",
               slot);
    if (!g_dInfo.dataStorageInitialized)
        return;
    semTake(g_dInfo.dSem, WAIT_FOREVER);
    for (int i = 0; i < kDataPoolBuffers; ++i)
        g_dInfo.dataAtomShared[i][slot] = 0;
    semGive(g_dInfo.dSem);
}

void sharedMemoryStatus() {
    if (!g_dInfo.dataStorageInitialized)
        return;
    semTake(g_dInfo.dSem, WAIT_FOREVER);
    for (int i = 0; i < kDataPoolBuffers; ++i) {
        debugTrace(1, "Data Buffer[%0d]:  ", i);
        for (int s = 0; s < kDataPoolClientSlots; ++s)
            if (g_dInfo.dataAtomShared[i][s])
                debugTrace(-1, "Shared[%0d] ", s);
        debugTrace(-1, "%s", g_dInfo.dataAtomUsed[i] ? "ALLOCATED INTERNALLY\r\n" : "UNUSED\r\n");
    }
    semGive(g_dInfo.dSem);
}

void dataAtomStats() {
    debugTrace(1, "dataAtomStats():  IN=%d  OUT=%d  BLOCKED=%d\r\n", g_dInfo.dataAtomsIn,
               g_dInfo.dataAtomsOut, g_dInfo.dataAtomsBlocked);
}

dInfo_t dataPoolInfo() {
    if (!g_dInfo.dataStorageInitialized)
        return g_dInfo;
    semTake(g_dInfo.dSem, WAIT_FOREVER);
    const dInfo_t copy = g_dInfo;
    semGive(g_dInfo.dSem);
    return copy;
}

size_t atomCapacityWords(const uint32_t* atom) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(atom);
    const uint8_t* start = g_dInfo.dataAtomStorage;
    if (start && p >= start && p < start + kDataPoolBytes) {
        const size_t offset = static_cast<size_t>(p - start);
        const size_t bufferEnd = (offset / kDataPoolBufferBytes + 1) * kDataPoolBufferBytes;
        return (bufferEnd - offset) / 4;
    }
    return atom[CAtom::ulLen];
}

void expandDataAtom(uint32_t* container) {
    const double started = linuxTime();
    if (container[CAtom::m_ulDataFormat] < 2)
        return;
    debugTrace(2, "expandDataAtom():  Active.");
    const EExpandResult result = expandDataAtom(container, atomCapacityWords(container));
    if (result == kExpandClamped) {
        int points = 0;
        uint32_t* data = nullptr;
        getDataPtrFromAtom(container, &points, &data);
        debugTrace(1, "expandDataAtom():  Point count cut to %d: container too short.\r\n", points);
    }
    debugTrace(2, "expandDataAtom():  Complete.  Duration=%.6lf", linuxTime() - started);
}
