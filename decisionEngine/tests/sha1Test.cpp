// SHA-1 against the standard's test vectors and the system's sha1sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engineProcess.h"
#include "sha1.h"

namespace sha1Test {

std::string hex(const uint32_t d[5]) {
    char text[48];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x%08x", d[0], d[1], d[2], d[3], d[4]);
    return text;
}

std::string digestOf(const std::string& bytes, size_t piece = 0) {
    Sha1 sha;
    if (piece == 0) {
        sha.update(bytes.data(), bytes.size());
    } else {
        for (size_t at = 0; at < bytes.size(); at += piece)
            sha.update(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    uint32_t d[5];
    sha.finish(d);
    return hex(d);
}

TEST(Sha1, StandardVectors) {
    EXPECT_EQ(digestOf(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(digestOf("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(digestOf(two), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(digestOf(two, 7), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(digestOf(std::string(1'000'000, 'a'), 1000),
              "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(digestOf(std::string(64, 'x')), digestOf(std::string(64, 'x'), 1));
}

TEST(Sha1, FileDigestIsSha1sumOfTheProgram) {
    uint32_t d[5];
    ASSERT_EQ(sha_file(SABRELLE_PROGRAM, d), 0);
    std::string command = std::string("sha1sum '") + SABRELLE_PROGRAM + "'";
    FILE* tool = popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    char line[256] = "";
    ASSERT_NE(std::fgets(line, sizeof line, tool), nullptr);
    pclose(tool);
    EXPECT_EQ(hex(d), std::string(line).substr(0, 40));
}

TEST(Sha1, UnreadableFileGivesDeadbeef) {
    for (const char* path : {"/nonexistent/Sabrelle", "/"}) {
        uint32_t d[5] = {};
        EXPECT_EQ(sha_file(path, d), -1) << path;
        EXPECT_EQ(hex(d), "deadbeefdeadbeefdeadbeefdeadbeefdeadbeef") << path;
    }
}

} // namespace sha1Test
