// Transfers with the stand-in's FTP service: sending, reading back and
// fetching, the service's refusals and a connection dropped mid-transfer;
// a SIZE reply cut short, from a scripted service;
// the update list's lines and the staged copy of a list's files.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "controllerChecks.h"
#include "ftpTransfer.h"
#include "standInFixture.h"
#include "updateList.h"

namespace {

class Transfers : public StandInFixture {
  protected:
    // A package in the working folder: pkg/<name> files, the list and its checksums.
    void writePackage(const std::string& list,
                      const std::vector<std::pair<std::string, std::string>>& files,
                      const std::vector<std::string>& unsummed = {}) {
        std::string sums;
        for (const auto& [name, bytes] : files) {
            writeWholeFile(inWork(name), bytes);
            if (std::find(unsummed.begin(), unsummed.end(), name) == unsummed.end())
                sums += sha256OfBytes(bytes) + "  " + name + "\n";
        }
        writeWholeFile(inWork("pkg/updatekb4.lst"), list);
        writeWholeFile(inWork("pkg/updatekb4.sha256"), sums);
    }
    int copyPackage(std::vector<StagedFile>* staged) {
        return copyListFiles("127.0.0.1", inWork("pkg/updatekb4.lst"), "pkg", {}, staged);
    }
    std::string binary_ = std::string("\x7f"
                                      "ELF\0\0\xff\n\r\n",
                                      10) +
                          std::string(200'000, 'v');
};

TEST_F(Transfers, PutThenReadBackGivesTheSameBytes) {
    ASSERT_TRUE(startStandIn());
    writeWholeFile(inWork("Velmond"), binary_);
    std::filesystem::create_directories(inBase("ChutewayZIDA"));
    ASSERT_EQ(putFile("127.0.0.1", inWork("Velmond"), inBase("ChutewayZIDA/Velmond.new")), 1)
        << console_;
    EXPECT_EQ(readWholeFile(inBase("ChutewayZIDA/Velmond.new")), binary_);
    std::string back;
    ASSERT_EQ(readBackFile("127.0.0.1", inBase("ChutewayZIDA/Velmond.new"), &back), 1);
    EXPECT_EQ(back, binary_);
}

TEST_F(Transfers, RefusedOrCutTransfersFail) {
    ASSERT_TRUE(startStandIn({"--cut-stor", "1"}));
    writeWholeFile(inWork("file"), binary_);
    std::filesystem::create_directories(inBase("DE"));
    struct Case {
        std::string destination;
        const char* why;
    } cases[] = {
        {inBase("nowhere/file"), "550"},        // no such folder
        {standIn_.root() + "/outside", "550"},  // outside the controller base
        {inBase("DE/file"), "connection lost"}, // the first transfer: dropped midway
    };
    for (const Case& c : cases) {
        console_.clear();
        EXPECT_EQ(putFile("127.0.0.1", inWork("file"), c.destination), -1)
            << c.destination << console_;
        EXPECT_NE(console_.find(c.why), std::string::npos) << console_;
        EXPECT_EQ(console_.find("wq7harn"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(standIn_.root() + "/outside"));
    console_.clear();
    EXPECT_EQ(putFile("127.0.0.1", inWork("missing"), inBase("DE/x")), -1);
    EXPECT_EQ(console_, "Error: can't find " + inWork("missing") + "\n");
}

TEST_F(Transfers, ASizeReplyWithoutTheSizeFailsTheSend) {
    // The service's replies from memory: one end of a socket pair a
    // connection, the other end's part written and its sending ended. The
    // reply before SIZE's ends with the size sent, where a read past the
    // short "213" would find it.
    const std::vector<std::string> parts = {
        "220 ready\r\n331 password\r\n230 in\r\n200 type I\r\n227 passive (127,0,0,1,4,1)\r\n"
        "150 go\r\n226 16 bytes ok\r\n213\r\n221 bye\r\n",
        ""}; // the data connection: the service sends nothing on it
    std::vector<int> peers;
    ControllerSessionSettings settings = controllerSessionSettings();
    settings.connect = [&](const std::string&, int) {
        int pair[2];
        if (peers.size() >= parts.size() ||
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return -1;
        const std::string& part = parts[peers.size()];
        EXPECT_EQ(send(pair[1], part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
        shutdown(pair[1], SHUT_WR);
        peers.push_back(pair[1]);
        return pair[0];
    };
    setControllerSessionSettings(settings);
    writeWholeFile(inWork("file"), std::string(16, 's'));
    EXPECT_EQ(putFile("127.0.0.1", inWork("file"), "/home/kb4/file"), -1);
    EXPECT_EQ(console_, "Error: sending /home/kb4/file failed: 213\n");
    EXPECT_EQ(peers.size(), 2u);
    for (const int peer : peers)
        close(peer);
    settings.connect = nullptr;
    setControllerSessionSettings(settings);
}

TEST_F(Transfers, WrongPasswordIsRefused) {
    ASSERT_TRUE(startStandIn());
    tool_.controllerPassword = "not-it";
    applyFernliftSettings(tool_);
    writeWholeFile(inWork("file"), "x");
    EXPECT_EQ(putFile("127.0.0.1", inWork("file"), inBase("file")), -1);
    EXPECT_NE(console_.find("530"), std::string::npos) << console_;
}

TEST_F(Transfers, FetchOfAMissingFileLeavesNoLocalFile) {
    ASSERT_TRUE(startStandIn());
    writeWholeFile(inWork("serialnumber.txt"), "12345678\r\n"); // an older local copy
    EXPECT_EQ(getFile("127.0.0.1", inBase("serialnumber.txt"), inWork("serialnumber.txt")), -1);
    EXPECT_FALSE(std::filesystem::exists(inWork("serialnumber.txt")));
    EXPECT_EQ(console_, "\rRetrieving 127.0.0.1:" + inWork("serialnumber.txt") + "\n\r");
    writeWholeFile(inBase("serialnumber.txt"), "87654321\r\n");
    EXPECT_EQ(getFile("127.0.0.1", inBase("serialnumber.txt"), inWork("serialnumber.txt")), 1);
    EXPECT_EQ(readWholeFile(inWork("serialnumber.txt")), "87654321\r\n");
}

TEST_F(Transfers, ListLinesWithCommentsAndExtraWordsStageTheirFiles) {
    ASSERT_TRUE(startStandIn());
    std::filesystem::create_directories(inBase("ChutewayZIDA"));
    std::filesystem::create_directories(inBase("DE"));
    writePackage("; the list\n"
                 "; firmware 14.570\n"
                 ";pkg/skipped /home/kb4/DE/skipped\n"
                 "pkg/a.bin /home/kb4/ChutewayZIDA/a.bin ; after the comment mark\n"
                 "\n"
                 "pkg/b.bin /home/kb4/DE/b.bin third-word\n",
                 {{"pkg/a.bin", "first file"}, {"pkg/b.bin", binary_}});
    std::vector<StagedFile> staged;
    ASSERT_EQ(copyPackage(&staged), 1) << console_;
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(staged[0].destination, inBase("ChutewayZIDA/a.bin"));
    EXPECT_EQ(readWholeFile(inBase("ChutewayZIDA/a.bin.new")), "first file");
    EXPECT_EQ(readWholeFile(inBase("DE/b.bin.new")), binary_);
    EXPECT_FALSE(std::filesystem::exists(inBase("DE/skipped.new")));
    EXPECT_NE(console_.find("srcname=pkg/a.bin\tdstname=/home/kb4/ChutewayZIDA/a.bin\n"),
              std::string::npos);
}

TEST_F(Transfers, AFailingFileStopsTheCopyAndRemovesWhatWasSent) {
    ASSERT_TRUE(startStandIn({"--corrupt-stor", "4"}));
    std::filesystem::create_directories(inBase("DE"));
    const std::string list = "; list\n; firmware 14.570\n"
                             "pkg/a.bin /home/kb4/DE/a.bin\n"
                             "pkg/b.bin /home/kb4/DE/b.bin\n"
                             "pkg/c.bin /home/kb4/DE/c.bin\n";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> unsummed;
        std::string message;
    } cases[] = {
        {"second source missing",
         {{"pkg/a.bin", "a"}, {"pkg/c.bin", "c"}},
         {},
         "Error: can't find pkg/b.bin\n"},
        {"checksum differs",
         {{"pkg/a.bin", "a"}, {"pkg/b.bin", "b"}, {"pkg/c.bin", "c"}},
         {"pkg/b.bin"},
         "Error: pkg/b.bin does not match the package's checksum.\n"},
        // Transfers 1 and 2 went in the first two cases, 3 is a.bin here, 4 is corrupted.
        {"stored bytes differ",
         {{"pkg/a.bin", "a"}, {"pkg/b.bin", binary_}, {"pkg/c.bin", "c"}},
         {},
         "differs from pkg/b.bin"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(inWork("pkg"));
        writePackage(list, c.files, c.unsummed);
        if (c.unsummed.size())
            writeWholeFile(inWork("pkg/updatekb4.sha256"),
                           readWholeFile(inWork("pkg/updatekb4.sha256")) + sha256OfBytes("other") +
                               "  pkg/b.bin\n");
        console_.clear();
        std::vector<StagedFile> staged;
        EXPECT_EQ(copyPackage(&staged), -1) << c.name;
        EXPECT_NE(console_.find(c.message), std::string::npos) << c.name << "\n" << console_;
        for (const char* name : {"a.bin.new", "b.bin.new", "c.bin.new"})
            EXPECT_FALSE(std::filesystem::exists(inBase(std::string("DE/") + name)))
                << c.name << " " << name;
    }
}

TEST_F(Transfers, UnsafeListEntriesAreRefused) {
    ASSERT_TRUE(startStandIn());
    writeWholeFile(inWork("pkg/a.bin"), "a");
    std::filesystem::create_symlink(inWork("pkg/a.bin"), inWork("pkg/link.bin"));
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"../a.bin /home/kb4/DE/a.bin\n", "unsafe source name"},
        {"/etc/passwd /home/kb4/DE/a.bin\n", "unsafe source name"},
        {"pkg/a.bin /etc/rc.d/rc.local\n", "is not a controller path below /home/kb4"},
        {"pkg/a.bin /home/kb4/../etc/x\n", "is not a controller path below /home/kb4"},
        {"pkg/a.bin /home/kb4/DE/$(reboot)\n", "is not a controller path below /home/kb4"},
        {"pkg/link.bin /home/kb4/DE/a.bin\n", "can't find pkg/link.bin"},
    };
    for (const Case& c : cases) {
        writeWholeFile(inWork("pkg/updatekb4.lst"),
                       std::string("; list\n; firmware 1.000\n") + c.line);
        writeWholeFile(inWork("pkg/updatekb4.sha256"), sha256OfBytes("a") + "  pkg/a.bin\n" +
                                                           sha256OfBytes("a") + "  pkg/link.bin\n");
        console_.clear();
        std::vector<StagedFile> staged;
        EXPECT_EQ(copyPackage(&staged), -1) << c.line;
        EXPECT_NE(console_.find(c.message), std::string::npos) << c.line << console_;
    }
}

} // namespace
