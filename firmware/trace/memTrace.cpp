// The server's allocator. With tracking on (console "memtraceenable") every
// block is entered in a table of 100,000 entries with its size, owning thread
// and call stack; g_memSem guards the table and the byte totals.
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <mutex>

#include "osMap.h"
#include "trace.h"

int g_memTraceEnabled = 0;

namespace {

constexpr int kMemTraceBlocks = 100'000;
constexpr int kCallStackDepth = 20;

struct memType {
    void* callStack[kCallStackDepth];
    void* ptr; // the block; nullptr when the entry is free
    int size;
    int id; // allocating thread
    int nCallBacks;
};

memType* g_memTraceBuffer = nullptr;
unsigned long long g_allocated = 0;
unsigned long long g_freed = 0;
int g_blocksUsed = 0;
SEM_ID g_memSem = -1;
std::once_flag g_firstTime;

void firstUse() {
    std::call_once(g_firstTime, [] {
        g_memTraceBuffer = static_cast<memType*>(std::calloc(kMemTraceBlocks, sizeof(memType)));
        g_memSem = semCCreate(0, 1);
        noteSem(g_memSem, "g_memSem");
    });
}

} // namespace

void* bMalloc(size_t bytes) {
    firstUse();
    void* block = std::malloc(bytes ? bytes : 1);
    if (!g_memTraceEnabled || !g_memTraceBuffer)
        return block;
    semTake(g_memSem, WAIT_FOREVER);
    memType* entry = nullptr;
    for (int i = 0; i < kMemTraceBlocks; ++i) {
        if (!g_memTraceBuffer[i].ptr) {
            entry = &g_memTraceBuffer[i];
            break;
        }
    }
    if (!entry) {
        debugTrace(1, "bMalloc():  OUT OF BLOCKS!!!!");
        std::exit(1);
    }
    if (!block) {
        debugTrace(1, "bMalloc():  OUT OF MEMORY!!!!");
        std::exit(1);
    }
    entry->ptr = block;
    entry->size = static_cast<int>(bytes);
    entry->id = taskIdSelf();
    entry->nCallBacks = backtrace(entry->callStack, kCallStackDepth);
    g_allocated += bytes;
    ++g_blocksUsed;
    semGive(g_memSem);
    return block;
}

void bFree(void* block) {
    if (!block)
        return;
    if (g_memTraceEnabled && g_memTraceBuffer) {
        semTake(g_memSem, WAIT_FOREVER);
        memType* entry = nullptr;
        for (int i = 0; i < kMemTraceBlocks; ++i) {
            if (g_memTraceBuffer[i].ptr == block) {
                entry = &g_memTraceBuffer[i];
                break;
            }
        }
        if (!entry) {
            debugTrace(1, "bFree(): COULD NOT FIND BLOCK.");
        } else {
            g_freed += static_cast<unsigned long long>(entry->size);
            *entry = memType{};
            --g_blocksUsed;
        }
        semGive(g_memSem);
    }
    std::free(block);
}

void memTrace() {
    debugTrace(1,
               "memTrace():  Blocks Used=%d  BytesAlloc=%llu  BytesFree=%llu  Bytes Used=%llu\r\n",
               g_blocksUsed, g_allocated, g_freed, g_allocated - g_freed);
}

void memTraceBlockUsage() {
    if (!g_memTraceBuffer)
        return;
    semTake(g_memSem, WAIT_FOREVER);
    for (int i = 0; i < kMemTraceBlocks; ++i) {
        const memType& m = g_memTraceBuffer[i];
        if (!m.ptr)
            continue;
        const char* owner = taskName(m.id);
        debugTrace(1, "Block[%d]:  Task=%s  Size=%d\r\n", i, owner ? owner : "?", m.size);
        char** symbols = backtrace_symbols(m.callStack, m.nCallBacks);
        for (int f = 0; symbols && f < m.nCallBacks; ++f)
            debugTrace(1, "  %s\r\n", symbols[f]);
        std::free(symbols);
    }
    semGive(g_memSem);
}

int memTraceBlocksUsed() {
    return g_blocksUsed;
}
