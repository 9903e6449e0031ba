#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <vector>

#include "atom.h"
#include "records.h"

namespace {

TEST(AtomLength, ClientLimitsTable) {
    struct Case {
        uint32_t len;
        int expected;
    };
    const Case cases[] = {
        {24, 0},
        {25, 1},
        {2'296'940, 1},
        {2'296'941, 0},
        {0x40000000u, 0}, // times 4 wraps to 0 bytes
        {0x40000019u, 0}, // times 4 wraps to 100 bytes
        {static_cast<uint32_t>(-1), 0},
        {static_cast<uint32_t>(-25), 0},
        {0, 0},
    };
    for (const Case& c : cases) {
        uint32_t header[kAtomHeaderWords] = {};
        header[CAtom::ulLen] = c.len;
        EXPECT_EQ(checkAtomLength(header, kMaxClientAtomWords), c.expected) << "ulLen=" << c.len;
    }
}

TEST(AtomByteOrder, RemoteWordsAreBigEndianAndRoundTrip) {
    std::vector<uint32_t> atom = {27, eMSEWrite, kSrcClient, 0x01020304u, 0xA0B0C0D0u};
    const std::vector<uint32_t> original = atom;
    EXPECT_EQ(convertWordsOut(static_cast<int>(atom.size()), atom.data()), 5);
    unsigned char bytes[4];
    std::memcpy(bytes, &atom[3], 4);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[3], 0x04);
    EXPECT_EQ(convertWordsIn(static_cast<int>(atom.size()), atom.data()), 5);
    EXPECT_EQ(atom, original);
}

TEST(AtomByteOrder, CopyInNetworkOrderSwapsEveryWordWhateverTheCountAndAlignment) {
    // Counts around the four-word steps, from a source that is not 16-byte
    // aligned, into a copy and in place.
    std::vector<uint32_t> source(40);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = 0x01020304u * static_cast<uint32_t>(i + 1) ^ 0xF0E0D0C0u;
    for (size_t count : {0u, 1u, 3u, 4u, 5u, 8u, 31u}) {
        std::vector<uint32_t> copy(count + 1, 0xDEADBEEFu);
        copyWordsInNetworkOrder(copy.data(), source.data() + 1, count);
        std::vector<uint32_t> inPlace(source.begin() + 1, source.begin() + 1 + count);
        copyWordsInNetworkOrder(inPlace.data(), inPlace.data(), count);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(copy[i], htonl(source[1 + i])) << count << " words, word " << i;
            EXPECT_EQ(inPlace[i], copy[i]) << count << " words, word " << i;
        }
        EXPECT_EQ(copy[count], 0xDEADBEEFu) << "written past " << count << " words";
    }
}

TEST(AtomByteOrder, TextIsReversedPerWordOnTheWire) {
    // A word holding "ABCD" in host (little-endian) order reads "DCBA" on the wire.
    uint32_t word;
    std::memcpy(&word, "ABCD", 4);
    convertWordsOut(1, &word);
    char wire[5] = {};
    std::memcpy(wire, &word, 4);
    if (htonl(1) != 1)
        EXPECT_STREQ(wire, "DCBA");
    else
        EXPECT_STREQ(wire, "ABCD");
}

TEST(AtomTypes, ReplyAndServerBits) {
    EXPECT_EQ(replyType(ePing), 0x60000003u);
    EXPECT_EQ(replyType(eTypeRevisionRequest), 0x40000074u);
    EXPECT_EQ(replyType(eSlicerRunTimes), 0x400003ADu);
    EXPECT_EQ(uint32_t(eTypeParameterResponse), 0x40000320u);
    EXPECT_TRUE(isReply(0x40000005u));
    EXPECT_FALSE(isReply(eMSEWrite));
    EXPECT_EQ(eNetworkConnect & kServerTypeBit, kServerTypeBit);
}

TEST(AtomTypes, ClientTagNames) {
    EXPECT_STREQ(clientTagName(1000), "ZAZOZIZEDO");
    EXPECT_STREQ(clientTagName(1001), "DIDEZARIVO");
    EXPECT_STREQ(clientTagName(0), "TALLOWBROOK");
    EXPECT_STREQ(clientTagName(-1), "UNKNOWN");
    EXPECT_STREQ(clientTagName(42), "UNKNOWN");
}

TEST(AtomRecords, BusAtomLengthsFollowOperationCount) {
    EXPECT_EQ(mseWriteAtomWords(0), 27u);
    EXPECT_EQ(mseWriteAtomWords(3), 39u);
    EXPECT_EQ(msePollAtomWords(5), 56u);
    EXPECT_EQ(kAtomHeaderWords + kMsePollOpsWord, 36);
}

} // namespace
