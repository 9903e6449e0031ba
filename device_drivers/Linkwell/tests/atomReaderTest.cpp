// The link's framing over a byte stream: the length word is checked before
// any memory is taken, whole atoms come out in host order, and an end of
// stream or a refused allocation is told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <vector>

#include "atom.h"
#include "atomReader.h"

namespace {

using Words = std::vector<uint32_t>;

// The bytes of a stream, handed out in pieces of at most `piece` bytes.
class MemorySource final : public AtomByteSource {
  public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool receive(void* into, size_t count) override {
        if (bytes_.size() - at_ < count)
            return false;
        std::memcpy(into, bytes_.data() + at_, count);
        at_ += count;
        return true;
    }

  private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

std::vector<uint8_t> wire(const Words& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t w = htonl(words[i]);
        std::memcpy(bytes.data() + 4 * i, &w, 4);
    }
    return bytes;
}

int g_allocations = 0;
uint32_t* countingAllocator(size_t words) {
    ++g_allocations;
    return allocateAtomWords(words);
}

TEST(AtomReaderTest, LengthOutsideTheLimitsIsRefusedBeforeAnyAllocation) {
    for (const uint32_t length : {0u, 24u, kMaxClientAtomWords + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        g_allocations = 0;
        MemorySource source(wire({length, eTypeCommand}));
        const ReadResult r = readOneAtom(source, countingAllocator);
        EXPECT_EQ(r.status, ReadStatus::LengthRefused);
        EXPECT_EQ(g_allocations, 0);
    }
}

TEST(AtomReaderTest, AtomsAtBothLimitsComeOutWholeInHostOrder) {
    for (const uint32_t length : {25u, kMaxClientAtomWords}) {
        SCOPED_TRACE(length);
        Words atom(length);
        for (uint32_t i = 0; i < length; ++i)
            atom[i] = 0x01020304u * i + 5;
        atom[CAtom::ulLen] = length;
        Words stream = atom;
        stream.push_back(99); // the start of the next atom stays in the stream
        MemorySource source(wire(stream));
        const ReadResult r = readOneAtom(source);
        ASSERT_EQ(r.status, ReadStatus::Atom);
        EXPECT_TRUE(std::equal(atom.begin(), atom.end(), r.atom.get()));
    }
}

TEST(AtomReaderTest, EndOfStreamAndRefusedMemoryAreToldApart) {
    Words atom(30, 7);
    atom[CAtom::ulLen] = 30;
    std::vector<uint8_t> cut = wire(atom);
    cut.resize(cut.size() - 1);
    MemorySource cutSource(cut);
    EXPECT_EQ(readOneAtom(cutSource).status, ReadStatus::ReceiveFailed);
    MemorySource headOnly(std::vector<uint8_t>(cut.begin(), cut.begin() + 5));
    EXPECT_EQ(readOneAtom(headOnly).status, ReadStatus::ReceiveFailed);

    MemorySource whole(wire(atom));
    const ReadResult r = readOneAtom(whole, [](size_t) -> uint32_t* { return nullptr; });
    EXPECT_EQ(r.status, ReadStatus::NoMemory);
}

} // namespace
