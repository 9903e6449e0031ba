// Atom blocks and the spare large blocks kept for reuse (see atomMemory.h).
#include "atomMemory.h"

#include <array>
#include <cstdlib>
#include <malloc.h>
#include <mutex>

namespace {

// Blocks from this size up are kept when freed; a spare block is reused for
// a request it holds without wasting more than half of itself.
constexpr size_t kSpareFromBytes = 256 * 1024;
constexpr size_t kSpareBlocks = 4;

// Constant-initialised and never destroyed, so that any module-level object
// may free atoms when it ends; its blocks go back at releaseSpareAtomBlocks.
struct SpareBlocks {
    std::mutex lock;
    std::array<void*, kSpareBlocks> blocks{};
};
constinit SpareBlocks g_spares;

} // namespace

uint32_t* allocateAtomWords(size_t words) {
    const size_t bytes = words * sizeof(uint32_t);
    if (bytes >= kSpareFromBytes) {
        std::lock_guard held(g_spares.lock);
        for (void*& b : g_spares.blocks) {
            const size_t size = b ? malloc_usable_size(b) : 0;
            if (size >= bytes && size / 2 <= bytes) {
                void* reused = b;
                b = nullptr;
                return static_cast<uint32_t*>(reused);
            }
        }
    }
    return static_cast<uint32_t*>(std::malloc(bytes));
}

void freeAtomWords(uint32_t* atom) {
    if (atom && malloc_usable_size(atom) >= kSpareFromBytes) {
        std::lock_guard held(g_spares.lock);
        for (void*& b : g_spares.blocks) {
            if (!b) {
                b = atom;
                return;
            }
        }
    }
    std::free(atom);
}

void releaseSpareAtomBlocks() {
    std::lock_guard held(g_spares.lock);
    for (void*& b : g_spares.blocks) {
        std::free(b);
        b = nullptr;
    }
}
