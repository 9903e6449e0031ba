#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "atomServer.h"
#include "clientDispatch.h"
#include "parameterBlock.h"
#include "runTable.h"
#include "trace.h"
#include "traceMark.h"

namespace clientDispatchTest {

int linesWith(const std::string& text) {
    int n = 0;
    for (const std::string& line : traceRingLines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

uint32_t* runTableActivation(uint32_t source) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kParmAtomWords;
    header[CAtom::ulType] = eTypeParameter;
    header[CAtom::ulSrc] = source;
    return allocateAtom(header);
}

TEST(RunTableDispatch, ActivationWithinFiveSecondsOfAClientParameterAtomIsDeleted) {
    // Ready, without current setpoints: an activation handed on to parameter
    // processing ends at the missing setpoint atom, with its trace.
    g_InstrumentState.publishedRunState = kRunStateReady;
    resetRunTable();
    const char* applied = "procParmAtom(): g_parmAtomSetpoint==NULL!";
    atomQStruct* runTableQ = initAtomQueue(atomPush, atomPop, dataAvail, "RUNTABLE");
    atomQStruct* dspQ = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    resetRunTime();
    taskDelay(kTicksPerSecond / 6);
    struct Case {
        const char* name;
        uint32_t source;
        float clientAtomAge; // seconds before now; negative: no client atom yet
        bool deleted;
    };
    const Case cases[] = {
        {"3 s after a client atom", kSrcServer, 3.0f, true},
        {"6 s after a client atom", kSrcServer, 6.0f, false},
        {"shutdown set 1 s after", kSrcShutdown, 1.0f, false},
        {"no client atom yet", kSrcServer, -1.0f, false},
    };
    for (const Case& c : cases) {
        const int deletedBefore = linesWith("Tallowbrook parm atom (");
        const int appliedBefore = linesWith(applied);
        const float last = c.clientAtomAge < 0.0f ? 0.0f : runTime() - c.clientAtomAge;
        dispatchAtom(runTableQ, runTableActivation(c.source));
        dispatchRunTableAtom(runTableQ, dspQ, last);
        EXPECT_EQ(linesWith("Tallowbrook parm atom (") - deletedBefore, c.deleted ? 1 : 0)
            << c.name;
        EXPECT_EQ(linesWith(applied) - appliedBefore, c.deleted ? 0 : 1) << c.name;
        EXPECT_EQ(recentParmAtomActivity(), 1) << c.name;
    }
    // Anything else on the run-table queue is dropped.
    uint32_t* other = makePingAtom();
    const TraceMark dropped;
    dispatchAtom(runTableQ, other);
    dispatchRunTableAtom(runTableQ, dspQ, 0.0f);
    EXPECT_EQ(dropped.count("Non parmAtom encountered and ingored."), 1);
    // Each applied activation left its DSP parameter set for the board.
    while (dspQ->pushQFirst != dspQ->pushQLast)
        bFree(getAtom(dspQ));
    bFree(runTableQ);
    bFree(dspQ);
    resetRunTable();
    g_InstrumentState.publishedRunState = kRunStateNotReady;
}

TEST(ClientDispatchHelpers, ProtocolCheckWantsFiveTwo) {
    uint32_t* good = makeProtocolAtom(0);
    const TraceMark mark;
    EXPECT_EQ(checkProtocolVersion(good, 1, "DSP/Server"), 1);
    atomPayload(good)[1] = 3;
    EXPECT_EQ(checkProtocolVersion(good, 1, "DSP/Server"), -1);
    EXPECT_EQ(mark.count("ERROR!!! MPC/DSP Protocol Version Mismatch (DSP/Server)"), 1);
    bFree(good);
}

// The client whose atom is being served is sent to first, the others after it
// from the last slot down; with none (or a slot out of range) all go from the
// last slot down.
TEST(ClientDispatchHelpers, SendOrderPutsTheAnsweredClientFirst) {
    struct Case {
        int first;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {-1, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {0, {0, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {4, {4, 9, 8, 7, 6, 5, 3, 2, 1, 0}},
        {9, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {kMaxNetworkConnections, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        int order[kMaxNetworkConnections];
        sendOrder(c.first, order);
        EXPECT_EQ(std::vector<int>(order, order + kMaxNetworkConnections), c.expected)
            << "first " << c.first;
    }
}

} // namespace clientDispatchTest
