// Waits for a condition that another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

// True once pred() holds, false when `limit` passed first.
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
