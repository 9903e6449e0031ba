// Parameter atoms end to end. The server starts with the shipped parameter
// table and applies its instrument-off baseline; the instrument is not ready,
// so a client's parameter atom is parked in the run table and echoed to every
// client with the reply bit, and no response of the server follows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atom.h"
#include "parameterBlock.h"
#include "support/velmondServer.h"

namespace {

std::vector<uint32_t> parameterAtom() {
    std::vector<uint32_t> atom = makeAtom(eTypeParameter, kParmAtomWords);
    uint32_t* block = atom.data() + kParmSetpointWord;
    setBlockFloat(block, e_numberOfPoints, 100'000.0f);
    setBlockFloat(block, e_fragment, 123.5f);
    setBlockInt(block, e_period_tag, 17);
    atom[CAtom::m_ulDataFormat] = 3;
    atom[kCycleTypeWord] = 110;
    return atom;
}

TEST(ParameterAtoms, WhileNotReadyAClientAtomIsEchoedToEveryClientAndParked) {
    VelmondServer server;
    ASSERT_TRUE(server.start()) << server.log();
    EXPECT_NE(server.log().find("firstParmAtom():  Initializing run table"), std::string::npos);

    AtomClient local, remote;
    ASSERT_TRUE(local.connectTo(server.atomPort()));
    ASSERT_TRUE(remote.connectTo(server.atomPort(), true));
    ASSERT_FALSE(local.receiveType(eProtocolVersion).empty());
    ASSERT_FALSE(remote.receiveType(eProtocolVersion).empty());

    ASSERT_TRUE(remote.send(parameterAtom()));
    for (AtomClient* c : {&local, &remote}) {
        const std::vector<uint32_t> echo = c->receiveType(eTypeParameterResponse);
        ASSERT_EQ(echo.size(), kParmAtomWords) << (c->remote() ? "remote" : "local");
        EXPECT_EQ(echo[CAtom::ulSrc], static_cast<uint32_t>(kSrcClient));
        EXPECT_EQ(echo[CAtom::m_ulDataFormat], 0u);
        EXPECT_EQ(echo[kCycleTypeWord], 0u);
        const uint32_t* block = echo.data() + kParmSetpointWord;
        EXPECT_EQ(blockFloat(block, e_fragment), 123.5f);
        EXPECT_EQ(blockInt(block, e_period_tag), 17);
    }
    EXPECT_TRUE(server.waitForLog("System not ready.  Parm atom queued for recovery.", 2.0));
    // Parked, not applied: no response of the server follows.
    EXPECT_TRUE(local.receiveType(eTypeParameterResponse, 1.0).empty());
    EXPECT_TRUE(server.running());
}

} // namespace
