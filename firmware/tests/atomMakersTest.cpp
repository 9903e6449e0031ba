#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "atom.h"
#include "atomMakers.h"
#include "testIpc.h"
#include "trace.h"

namespace atomMakersTest {

struct Expected {
    const char* name;
    uint32_t* (*make)();
    uint32_t len;
    uint32_t type;
    uint32_t source;
    std::vector<uint32_t> payload; // leading payload words
    bool stamped;
};

TEST(AtomMakers, LengthsTypesSourcesAndPayloads) {
    SlicerRunTimes times{};
    times.InstrumentOnTime[0] = 11;
    times.RunTime[9] = 99;
    static SlicerRunTimes s_times = times;
    const Expected cases[] = {
        {"protocol", [] { return makeProtocolAtom(17); }, 29, 1, 17, {5, 2, 0, 0}, true},
        {"error", [] { return makeErrorAtom(4); }, 28, 100, 4, {0, 0, 0}, true},
        {"ping", [] { return makePingAtom(); }, 28, 0x20000003, 3, {}, true},
        {"shutdown", [] { return makeNetworkShutdownAtom(); }, 25, 0x20000005, 3, {}, true},
        {"connect", [] { return makeNetworkConnectAtom(12); }, 25, 0x20000006, 12, {}, true},
        {"slicer", [] { return makeSlicerAtom(1, s_times); }, 46, 0x400003AD, 3, {1, 11}, true},
        {"command", [] { return makeCommandAtom(0x1234); }, 101, 801, 3, {0x1234, 0}, false},
        {"write none", [] { return makeMSEWriteAtom(0, nullptr); }, 27, 4, 3, {0, 31}, false},
        {"suspend", [] { return makeSystemEngineSuspendAtom(); }, 101, 118, 3, {0}, false},
        {"resume acq", [] { return makeResumeAcquisitionAtom(); }, 101, 803, 3, {0}, false},
    };
    for (const Expected& e : cases) {
        uint32_t* atom = e.make();
        EXPECT_EQ(atom[CAtom::ulLen], e.len) << e.name;
        EXPECT_EQ(atom[CAtom::ulType], e.type) << e.name;
        EXPECT_EQ(atom[CAtom::ulSrc], e.source) << e.name;
        for (size_t i = 0; i < e.payload.size(); ++i)
            EXPECT_EQ(atomPayload(atom)[i], e.payload[i]) << e.name << " payload " << i;
        if (!e.stamped) {
            EXPECT_EQ(atom[CAtom::m_fTimeStamp], 0u) << e.name;
        }
        bFree(atom);
    }
}

TEST(AtomMakers, SlicerReplyCarriesBothRunTimeTables) {
    SlicerRunTimes times{};
    for (int i = 0; i < kSlicerIndexes; ++i) {
        times.InstrumentOnTime[i] = 100 + i;
        times.RunTime[i] = 200 + i;
    }
    uint32_t* atom = makeSlicerAtom(0, times);
    for (int i = 0; i < kSlicerIndexes; ++i) {
        EXPECT_EQ(atomPayload(atom)[1 + i], 100u + i);
        EXPECT_EQ(atomPayload(atom)[11 + i], 200u + i);
    }
    bFree(atom);
}

TEST(AtomMakers, BusWriteAndPollCarryTheirOperations) {
    std::vector<xActionType> ops;
    for (uint32_t i = 0; i < 5; ++i)
        ops.push_back({1, 1040 + i, 0x100 + i, 7});
    uint32_t* write = makeMSEWriteAtom(5, ops.data());
    EXPECT_EQ(write[CAtom::ulLen], 27u + 4 * 5);
    EXPECT_EQ(atomPayload(write)[0], 5u);
    EXPECT_EQ(atomPayload(write)[1], 31u);
    EXPECT_EQ(write[27 + 4 * 4 + 1], 1044u);
    EXPECT_EQ(write[27 + 4 * 4 + 2], 0x104u);

    uint32_t* poll = makeMSEPollAtom(5, 0x55, ops.data());
    EXPECT_EQ(poll[CAtom::ulLen], 56u);
    EXPECT_EQ(poll[CAtom::ulType], 27u);
    EXPECT_EQ(atomPayload(poll)[0], 0x55u);
    EXPECT_EQ(atomPayload(poll)[9], 31u);
    EXPECT_EQ(atomPayload(poll)[10], 5u);
    EXPECT_EQ(poll[36], 1u);
    EXPECT_EQ(poll[37], 1040u);
    bFree(write);
    bFree(poll);
}

TEST(AtomMakers, HighVoltagePowerWritesAreTraced) {
    const xActionType ops[] = {{1, 1358, 0xAB, 0}, {1, 1040, 5, 0}};
    setTraceEcho(1);
    const std::string out = captureStdout([&] { bFree(makeMSEWriteAtom(2, ops)); });
    setTraceEcho(0);
    EXPECT_NE(out.find("makeMSEWriteAtom(): Zanbor addr[0x54e]val[0xab]"), std::string::npos);
    EXPECT_EQ(out.find("addr[0x410]"), std::string::npos);
}

TEST(AtomMakers, AllocatedAtomsCarryNoOldHeapContents) {
    // Dirty a block of the same size, free it, then build atoms of that size.
    for (int round = 0; round < 4; ++round) {
        void* dirty = bMalloc(101 * 4);
        std::memset(dirty, 0xA5, 101 * 4);
        bFree(dirty);
        uint32_t* atom = makeCommandAtom(1);
        for (int w = 0; w < 101; ++w)
            if (w != CAtom::ulLen && w != CAtom::ulType && w != CAtom::ulSrc && w != 25) {
                ASSERT_EQ(atom[w], 0u) << "word " << w;
            }
        bFree(atom);
    }
}

TEST(AtomMakers, CopyOfAParameterResponseIsIdentical) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = 795;
    header[CAtom::ulType] = eTypeParameterResponse;
    uint32_t* atom = allocateAtom(header);
    for (int w = kAtomHeaderWords; w < 795; ++w)
        atom[w] = static_cast<uint32_t>(w * 2654435761u);
    uint32_t* copy = copyAtom(atom);
    EXPECT_EQ(std::memcmp(atom, copy, 795 * 4), 0);
    bFree(atom);
    bFree(copy);
}

} // namespace atomMakersTest
