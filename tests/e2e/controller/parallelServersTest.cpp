// Three servers at once on one machine, each with its own atom and console
// ports, base folder and IPC key range, on the healthy emulated instrument:
// each reads the side files of its own folder, reaches READY, answers its
// own client's parameter atom with that atom's values, stamps its own
// spectra with them, and ends leaving no kernel object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "parameterBlock.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"

namespace {

using Words = std::vector<uint32_t>;

constexpr int kServers = 3;

struct Instance {
    VelmondServer server;
    AtomClient client;
    float points = 0.0f;
    float fragmentor = 0.0f;
    std::string serial; // in its own dynamic parameter file
    std::string dynamicParmsLine;
};

std::set<std::string> filesUnder(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

TEST(ParallelServers, ThreeServersAtOnceKeepTheirOwnValuesFilesAndKernelObjects) {
    std::vector<std::unique_ptr<Instance>> all;
    for (int i = 0; i < kServers; ++i) {
        auto in = std::make_unique<Instance>();
        in->points = static_cast<float>(102'400 + 2'048 * i); // whole multiples of 32
        in->fragmentor = 20.0f + 15.0f * static_cast<float>(i);
        in->serial = "PARALLEL" + std::to_string(i);
        in->dynamicParmsLine = "1.01" + std::to_string(5 + i) + "0,1," + in->serial + "\n";
        std::ofstream(in->server.base() + "/ChutewayZIDA/dynamicParms.txt") << in->dynamicParmsLine;
        all.push_back(std::move(in));
    }
    // All three started before any is used, so that they run side by side.
    // In real time: the clients are read one after the other, and a server
    // cuts a client that takes nothing for its send time-out (5 s of its own).
    for (auto& in : all) {
        ServerOptions options = healthyBoardOptions(in->server);
        options.waitScale = 1.0;
        ASSERT_TRUE(in->server.start(options)) << in->server.log();
    }
    std::set<int> ports;
    std::set<unsigned> keys;
    std::set<std::string> bases;
    for (auto& in : all) {
        ports.insert(in->server.atomPort());
        keys.insert(in->server.ipcKeyBase());
        bases.insert(in->server.base());
        ASSERT_TRUE(in->client.connectTo(in->server.atomPort()));
        ASSERT_FALSE(in->client.receiveType(eProtocolVersion).empty());
    }
    EXPECT_EQ(ports.size(), static_cast<size_t>(kServers));
    EXPECT_EQ(keys.size(), static_cast<size_t>(kServers));
    EXPECT_EQ(bases.size(), static_cast<size_t>(kServers));

    std::vector<Words> ready;
    for (auto& in : all) {
        ready.push_back(reachReady(in->server, in->client));
        ASSERT_FALSE(ready.back().empty()) << in->server.log();
    }
    for (size_t i = 0; i < all.size(); ++i) {
        Instance& in = *all[i];
        Words atom = methodInForce(ready[i]);
        uint32_t* block = atom.data() + kParmSetpointWord;
        setBlockFloat(block, e_numberOfPoints, in.points);
        for (int s = 0; s < kBlockArrayEntries; ++s)
            setBlockFloat(block, e_fragment + s, in.fragmentor);
        ASSERT_TRUE(in.client.send(atom));
    }
    for (auto& in : all) {
        SCOPED_TRACE(in->server.base());
        const Words response = in->client.receiveType(eTypeParameterResponse);
        ASSERT_EQ(response.size(), kParmAtomWords) << in->server.log();
        EXPECT_EQ(response[CAtom::ulSrc], static_cast<uint32_t>(kSrcServer));
        const uint32_t* sp = response.data() + kParmSetpointWord;
        EXPECT_EQ(blockFloat(sp, e_numberOfPoints), in->points);
        EXPECT_EQ(blockFloat(sp, e_fragment), in->fragmentor);
        const float points = in->points;
        const Words c = in->client.receiveWhere(
            [points](const Words& a) {
                return a[CAtom::ulType] == eDataContainer && a.size() > kContainerHeadWords &&
                       blockFloat(a.data() + kSetpointBlockWord, e_numberOfPoints) == points;
            },
            10.0);
        ASSERT_EQ(c.size(), kContainerHeadWords + static_cast<size_t>(points));
        EXPECT_EQ(blockFloat(c.data() + kSetpointBlockWord, e_fragment), in->fragmentor);
        EXPECT_EQ(blockFloat(c.data() + kReadbackBlockWord, e_fragment), in->fragmentor);
    }

    // Each server read the side file of its own base folder, never another's,
    // and each folder holds the same set of names, its own files unchanged.
    std::set<std::string> firstNames;
    for (auto& in : all) {
        const std::string log = in->server.log();
        EXPECT_NE(log.find("dynamicParmsReadFile(): Values: DDS 1.01" +
                           in->dynamicParmsLine.substr(4, 2) + " UA/UB 1 SN " + in->serial),
                  std::string::npos)
            << log;
        for (auto& other : all) {
            if (other != in) {
                EXPECT_EQ(log.find(other->serial), std::string::npos);
                EXPECT_EQ(log.find(other->server.base()), std::string::npos);
            }
        }
        std::ifstream file(in->server.base() + "/ChutewayZIDA/dynamicParms.txt");
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(text.str(), in->dynamicParmsLine);
        const std::set<std::string> names = filesUnder(in->server.base());
        if (firstNames.empty())
            firstNames = names;
        EXPECT_EQ(names, firstNames) << in->server.base();
    }

    for (auto& in : all) {
        in->client.close();
        EXPECT_EQ(in->server.stop(), 0) << in->server.log();
        EXPECT_EQ(in->server.ipcObjectsLeft(), 0);
        EXPECT_FALSE(in->server.sharedSegmentLeft());
    }
}

} // namespace
