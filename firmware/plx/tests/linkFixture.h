// A fixture for the board link and the simulator in this process: a base
// folder of its own, the data pool, the DSP queue and the main loop's event
// semaphore, as the server has them when it starts the link; and waits for
// what arrives on the DSP queue's pop side. The link's waits run at the peer
// scale (the emulated board answers in real time); each test's link is stopped
// and its faults, pool and queue are gone before the next test begins, and
// the trace lines counted are the test's own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "dataPool.h"
#include "emulatedBoard.h"
#include "faults.h"
#include "pciBridge.h"
#include "plxLink.h"
#include "settings.h"
#include "testIpc.h"
#include "trace.h"
#include "traceMark.h"
#include "waitScale.h"

class LinkFixture : public ::testing::Test {
  public:
    // A board without pauses whose time runs at the server's wait scale.
    static EmulatedBoardConfig quickBoard() {
        EmulatedBoardConfig config;
        config.program.pauseScale = 0.0;
        config.program.timeScale = moduleWaitScale();
        return config;
    }

  protected:
    void SetUp() override {
        base = makeTempFolder("plxLink");
        std::filesystem::create_directories(base + "/ChutewayZIDA");
        setSetting(Setting::baseFolder, base);
        setSetting(Setting::pauseScale, "0");
        ASSERT_EQ(initDataAtomStorage(), 1);
        GlobalEventSem = semCCreate(0, 0);
        dspQ = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
        clearInternalFaults();
        mark_ = std::make_unique<TraceMark>();
    }
    void TearDown() override {
        // Drained before the stop too: a task waiting on a full pop ring would not end.
        while (uint32_t* atom = atomPop(dspQ))
            release(atom);
        stopPlx();
        while (uint32_t* atom = atomPop(dspQ))
            release(atom);
        while (pushDepth(dspQ) > 0)
            bFree(getAtom(dspQ));
        bFree(dspQ);
        dspQ = nullptr;
        board = nullptr;
        pciBridgeSelectBackend(PciBridgeBackend::none);
        releaseDataAtomStorage();
        clearInternalFaults();
        g_stopSimData = 0;
        resetSettings();
        removeTree(base);
    }

    // Trace lines of this test holding the text.
    int linesWith(const std::string& text) const { return mark_->count(text); }

    void writeBootImage(const std::vector<uint8_t>& bytes) {
        std::ofstream image(base + "/ChutewayZIDA/" + kDspBootImage, std::ios::binary);
        image.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
    }

    // Selects the emulated board and starts the link with a small boot image.
    void startEmulated(const EmulatedBoardConfig& config = quickBoard()) {
        if (!std::filesystem::exists(base + "/ChutewayZIDA/" + kDspBootImage))
            writeBootImage({0x51, 0x54, 0x4F, 0x46});
        ASSERT_EQ(pciBridgeSelectEmulatedBoard(config), kPciBridgeSuccess);
        initPlx(dspQ);
        board = pciBridgeEmulatedBoard();
        ASSERT_NE(board, nullptr);
    }

    void startWithoutBridge() {
        ASSERT_EQ(pciBridgeSelectBackend(PciBridgeBackend::none), kPciBridgeSuccess);
        initPlx(dspQ);
    }

    static void release(uint32_t* atom) {
        if (dataPoolHolds(atom))
            freeDataAtom(atom);
        else
            bFree(atom);
    }

    // The first atom on the pop side that `wanted` accepts (the caller
    // releases it); the others are released. None within the time.
    uint32_t* waitForAtom(const std::function<bool(const uint32_t*)>& wanted,
                          double seconds = 5.0) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (!dataAvail(dspQ)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            uint32_t* atom = atomPop(dspQ);
            if (atom && wanted(atom))
                return atom;
            if (atom)
                release(atom);
        }
        return nullptr;
    }
    uint32_t* waitForType(uint32_t type, double seconds = 5.0) {
        return waitForAtom([type](const uint32_t* a) { return a[CAtom::ulType] == type; }, seconds);
    }

    bool waitForTrace(const std::string& text, double seconds, int count = 1) const {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (linesWith(text) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return linesWith(text) >= count;
    }
    // Position among this test's trace lines of the first holding the text, or -1.
    int firstLineWith(const std::string& text, int from = 0) const {
        const std::vector<std::string> lines = mark_->lines();
        for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }

    // A bus-write atom of the operations (source 3, as the server's own).
    static uint32_t* busWrite(const std::vector<xActionType>& ops, uint32_t type = eMSEWrite) {
        uint32_t* atom = makeMSEWriteAtom(static_cast<int>(ops.size()), ops.data());
        atom[CAtom::ulType] = type;
        return atom;
    }
    static xActionType op(uint32_t direction, uint32_t address, uint32_t value, uint32_t tag = 0) {
        return xActionType{direction, address, value, tag};
    }
    static xActionType replyOp(const uint32_t* reply, int i) {
        return readRecord<xActionType>(reply + kMseFirstOpWord + kActionWords * i);
    }

    std::string base;
    atomQStruct* dspQ = nullptr;
    EmulatedBoard* board = nullptr;

  private:
    ScopedWaitScale waits_{kPeerWaits};
    std::unique_ptr<TraceMark> mark_;
};
