// The end-to-end tests' read of the link library: the next atom it delivers
// that a test wants, copied whole (ulLen words) and given back to the link.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "Linkwell.h"
#include "atom.h"

// The next atom `wanted` accepts within `seconds`; empty when none came.
inline std::vector<uint32_t>
takeLinkAtomWhere(const std::function<bool(const std::vector<uint32_t>&)>& wanted, double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        uint32_t* atom = nullptr;
        if (getDataAtom(&atom) == 0)
            return {}; // the link is lost: nothing more comes
        if (!atom)
            continue;
        std::vector<uint32_t> copy(atom, atom + atom[CAtom::ulLen]);
        freeDataAtom(&atom);
        if (wanted(copy))
            return copy;
    }
    return {};
}
