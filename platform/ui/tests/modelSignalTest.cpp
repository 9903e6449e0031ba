// The signal every model raises its events through: order, re-entrant
// connects and disconnects, bounded nesting, connection handles.
#include "modelSignal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(ModelSignal, CallsHandlersInConnectionOrderWithTheArguments) {
    Signal<int, const std::string&> signal;
    std::vector<std::string> calls;
    signal.connect(
        [&](int n, const std::string& s) { calls.push_back("a" + std::to_string(n) + s); });
    signal.connect(
        [&](int n, const std::string& s) { calls.push_back("b" + std::to_string(n) + s); });
    signal(7, "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"a7x", "b7x"}));
}

TEST(ModelSignal, HandlerMayDisconnectOthersAndConnectNewOnesWhileRaised) {
    Signal<> signal;
    std::vector<std::string> calls;
    Connection second;
    Connection first = signal.connect([&] {
        calls.push_back("first");
        second.disconnect();
        first.disconnect();
        signal.connect([&] { calls.push_back("late"); });
    });
    second = signal.connect([&] { calls.push_back("second"); });
    signal();
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    EXPECT_FALSE(first.connected());
    calls.clear();
    signal();
    EXPECT_EQ(calls, (std::vector<std::string>{"late"}));
    EXPECT_EQ(signal.slotCount(), 1u);
}

TEST(ModelSignal, DisconnectAllInsideAHandlerIsSafe) {
    Signal<> signal;
    int calls = 0;
    signal.connect([&] {
        ++calls;
        signal.disconnectAll();
    });
    signal.connect([&] { ++calls; });
    signal();
    signal();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(signal.slotCount(), 0u);
}

TEST(ModelSignal, EndlessReRaisingStopsAtTheNestingBound) {
    Signal<int> signal;
    int deepest = 0;
    signal.connect([&](int depth) {
        deepest = std::max(deepest, depth);
        signal(depth + 1);
    });
    signal(1);
    EXPECT_EQ(deepest, kMaxSignalNesting);
    EXPECT_EQ(signal.droppedRaises(), 1u);
    // The bound is per nesting, not a budget: the next raise goes through.
    deepest = 0;
    signal(1);
    EXPECT_EQ(deepest, kMaxSignalNesting);
}

TEST(ModelSignal, ScopedConnectionDisconnectsAndHandlesOutliveTheSignal) {
    int calls = 0;
    Connection kept;
    {
        auto signal = std::make_unique<Signal<>>();
        {
            ScopedConnection scoped = signal->connect([&] { ++calls; });
            (*signal)();
        }
        (*signal)();
        kept = signal->connect([&] { ++calls; });
        EXPECT_TRUE(kept.connected());
    }
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(kept.connected());
    kept.disconnect(); // harmless after the signal is gone
}

TEST(ModelSignal, CancellableArgumentsComeBackToTheRaiser) {
    struct Args {
        bool cancel = false;
    };
    Signal<Args&> signal;
    signal.connect([](Args& args) { args.cancel = true; });
    Args args;
    signal(args);
    EXPECT_TRUE(args.cancel);
}
