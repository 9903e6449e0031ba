// The decision engine launched by the real server: the program at its default
// place BASE/DE/Sabrelle, started as "Sabrelle 0" with nothing of the server's
// but its standard descriptors and the atom port the server holds, its
// revision read from its file, its end traced and the child reaped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "atom.h"
#include "records.h"
#include "support/velmondServer.h"

namespace {

std::string field(const std::string& report, const std::string& name) {
    const size_t at = report.find(name + "=");
    if (at == std::string::npos)
        return {};
    const size_t start = at + name.size() + 1;
    return report.substr(start, report.find('\n', start) - start);
}

bool processGone(int pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (!std::filesystem::exists("/proc/" + std::to_string(pid)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(DecisionEngineLaunch, EngineStartsAsSabrelleZeroWithOnlyItsStandardDescriptors) {
    VelmondServer server;
    const std::string program = server.base() + "/DE/Sabrelle";
    std::filesystem::copy_file(FAKE_ENGINE_PROGRAM, program);
    const std::string report = server.base() + "/engine.report";
    ServerOptions options;
    options.deProgram = ""; // the default place under the base folder
    // A port left in the server's environment is not the one it holds.
    options.environment = {{"FAKE_ENGINE_REPORT", report}, {"SABRELLE_ATOM_PORT", "1"}};
    ASSERT_TRUE(server.start(options)) << server.log();
    ASSERT_TRUE(server.waitForLog("deHelper():  DE pipe closed!", 15.0)) << server.log();

    const std::string text = readFile(report);
    EXPECT_EQ(field(text, "argv"), "Sabrelle 0");
    EXPECT_EQ(field(text, "fds"), "0 1 2") << "descriptors of the server leaked into the engine";
    EXPECT_EQ(field(text, "atomPort"), std::to_string(server.atomPort()))
        << "the engine is handed the atom port the server holds";
    const int pid = std::atoi(field(text, "pid").c_str());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processGone(pid, 5.0)) << "the ended engine was not reaped";

    const std::string log = server.log();
    EXPECT_NE(log.find("DE Revision detected:  fake engine 1.2.3"), std::string::npos) << log;
    EXPECT_NE(log.find("launchDecisionEngine():  DE spawned"), std::string::npos);

    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    ASSERT_TRUE(client.send(makeAtom(eTypeRevisionRequest, 25)));
    const std::vector<uint32_t> reply = client.receiveType(eRevisionReply);
    ASSERT_EQ(reply.size(), kRevisionAtomWords);
    const char* revision = reinterpret_cast<const char*>(reply.data() + 26 + 40 * 2 + 20);
    EXPECT_STREQ(revision, "fake engine 1.2.3");
}

TEST(DecisionEngineLaunch, MissingProgramEndsTheChildAndNothingIsLeft) {
    VelmondServer server;
    ServerOptions options;
    options.deProgram = server.base() + "/DE/missing";
    ASSERT_TRUE(server.start(options)) << server.log();
    EXPECT_TRUE(server.waitForLog("deHelper():  DE pipe closed!", 15.0)) << server.log();
    EXPECT_NE(server.log().find("getDERevision():  Could not open DE executable"),
              std::string::npos);
    EXPECT_TRUE(server.running());
}

} // namespace
