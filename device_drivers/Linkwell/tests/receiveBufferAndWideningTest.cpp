// The receive buffer (bound of 50, overflow flag, oldest first, the 1 s wait,
// the closed intake) and the widening of packed spectra, case by case.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "AtomReceiveBuffer.h"
#include "atom.h"
#include "dataContainer.h"
#include "expandPackedAtom.h"

namespace {

using Words = std::vector<uint32_t>;

AtomPtr atomOf(const Words& words) {
    AtomPtr atom(allocateAtomWords(words.size()));
    std::memcpy(atom.get(), words.data(), words.size() * sizeof(uint32_t));
    return atom;
}

AtomPtr numberedAtom(uint32_t n) {
    Words w(kAtomHeaderWords, 0);
    w[CAtom::ulLen] = kAtomHeaderWords;
    w[CAtom::ulType] = ePing;
    w[kAtomHeaderWords - 2] = n;
    return atomOf(w);
}

uint32_t numberOf(const AtomPtr& atom) {
    return atom.get()[kAtomHeaderWords - 2];
}

double secondsOf(const std::function<void()>& f) {
    const auto started = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

TEST(AtomReceiveBufferTest, KeepsTheNewestFiftyAndFlagsTheDrop) {
    AtomReceiveBuffer buffer;
    for (uint32_t n = 1; n <= 50; ++n)
        EXPECT_TRUE(buffer.Push(numberedAtom(n)));
    EXPECT_EQ(buffer.OverflowFlag(), 0);
    buffer.Push(numberedAtom(51));
    EXPECT_EQ(buffer.Size(), 50u);
    EXPECT_EQ(buffer.OverflowFlag(), 1);
    EXPECT_EQ(numberOf(buffer.Pop()), 2u) << "the first atom pushed was dropped";
    buffer.Push(numberedAtom(52));
    EXPECT_EQ(buffer.OverflowFlag(), 0) << "a push that drops nothing clears it";
    for (uint32_t n = 3; n <= 52; ++n)
        EXPECT_EQ(numberOf(buffer.Pop()), n) << "in the order of arrival";
}

TEST(AtomReceiveBufferTest, PopOnAnEmptyBufferGivesNoneAfterAboutASecond) {
    AtomReceiveBuffer buffer;
    AtomPtr popped;
    const double seconds = secondsOf([&] { popped = buffer.Pop(); });
    EXPECT_EQ(popped, nullptr);
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 3.0);
}

TEST(AtomReceiveBufferTest, ClosedIntakeRefusesPushesUntilItOpens) {
    AtomReceiveBuffer buffer;
    buffer.Push(numberedAtom(1));
    buffer.CloseIntake();
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_FALSE(buffer.Push(numberedAtom(2)));
    // The close's release wakes the consumer at once.
    AtomPtr popped;
    EXPECT_LT(secondsOf([&] { popped = buffer.Pop(); }), 0.5);
    EXPECT_EQ(popped, nullptr);
    buffer.OpenIntake();
    EXPECT_TRUE(buffer.Push(numberedAtom(3)));
    EXPECT_EQ(numberOf(buffer.Pop()), 3u);
}

// ---------------------------------------------------------------- widening

constexpr int kCountWord = kSetpointBlockWord + kBlockPoints;      // 41
constexpr int kRangesWord = kSetpointBlockWord + kBlockDataRanges; // 80

// A container of `format` whose sample region holds `packed` words after the
// layout's head; the count goes where the format keeps it.
Words container(uint32_t format, uint32_t countWord, const Words& packed) {
    const bool ranged = format % kPackedFormatOffset == kFormatRanges;
    const uint32_t first = ranged ? kFirstRangePointsWord : kContainerHeadWords;
    Words c(first, 0);
    c[CAtom::ulType] = eDataContainer;
    c[CAtom::m_ulDataFormat] = format;
    for (int i = kAtomHeaderWords; i < static_cast<int>(first); ++i)
        c[i] = 1000 + i; // head words, so that copies and fills show
    c[CAtom::m_ulDataFormat] = format;
    if (ranged) {
        c[kRangesWord] = 1;
        c[kFirstRangeCountWord] = countWord;
    } else {
        c[kCountWord] = countWord;
    }
    c.insert(c.end(), packed.begin(), packed.end());
    c[CAtom::ulLen] = static_cast<uint32_t>(c.size());
    return c;
}

uint32_t floatCount(float f) {
    return floatToWord(f);
}

// Four packed words whose (upper, lower) halves are (2, 1), (4, 3), (6, 5), (8, 7).
const Words kExamplePacked = {2u << 16 | 1, 4u << 16 | 3, 6u << 16 | 5, 8u << 16 | 7};
const Words kExampleSamples = {2, 4, 1, 3, 6, 8, 5, 7};

struct WideningCase {
    const char* name;
    Words in;
    ExpandOutcome outcome;
    uint32_t format = 0;   // of the result
    Words samples = {};    // the result's samples
    std::string line = {}; // on standard output
};

TEST(ExpandPackedAtomTest, WidensInGroupsOfFourAndRepeatsTheWordBeforeTheTail) {
    const uint32_t lastHead = 1000 + kContainerHeadWords - 1; // word 794
    Words tooLarge = container(kFormatPackedFull, floatCount(9.0f), kExamplePacked);
    Words twoRanges = container(kFormatPackedRanges, 8, kExamplePacked);
    twoRanges[kRangesWord] = 2;
    Words negativeRange = container(kFormatPackedRanges, static_cast<uint32_t>(-4), kExamplePacked);
    Words shortFull = container(kFormatPackedFull, floatCount(0.0f), {});
    shortFull.resize(kContainerHeadWords - 1);
    shortFull[CAtom::ulLen] = kContainerHeadWords - 1;
    Words shortRanged = container(kFormatPackedRanges, 0, {});
    shortRanged.resize(kFirstRangePointsWord - 1);
    shortRanged[CAtom::ulLen] = kFirstRangePointsWord - 1;

    const WideningCase cases[] = {
        {"the 8-sample example", container(kFormatPackedFull, floatCount(8.0f), kExamplePacked),
         ExpandOutcome::Expanded, kFormatFull, kExampleSamples},
        {"format 11, one range", container(kFormatPackedRanges, 8, kExamplePacked),
         ExpandOutcome::Expanded, kFormatRanges, kExampleSamples},
        {"a count of 6 repeats sample 3",
         container(kFormatPackedFull, floatCount(6.9f), kExamplePacked),
         ExpandOutcome::Expanded,
         kFormatFull,
         {2, 4, 1, 3, 3, 3}},
        {"fewer than four repeat the last head word",
         container(kFormatPackedFull, floatCount(3.0f), kExamplePacked),
         ExpandOutcome::Expanded,
         kFormatFull,
         {lastHead, lastHead, lastHead}},
        {"a count of zero",
         container(kFormatPackedFull, floatCount(-0.5f), {}),
         ExpandOutcome::Expanded,
         kFormatFull,
         {}},
        {"format 11 with two ranges",
         twoRanges,
         ExpandOutcome::Dropped,
         0,
         {},
         "processDataAtom():  only 1 data range supported here.\r\n"},
        {"more samples than the packed words hold", tooLarge, ExpandOutcome::Dropped},
        {"a negative range count", negativeRange, ExpandOutcome::Dropped},
        {"a negative float count", container(kFormatPackedFull, floatCount(-1.0f), kExamplePacked),
         ExpandOutcome::Dropped},
        {"a count that is not a number",
         container(kFormatPackedFull, floatCount(std::nanf("")), kExamplePacked),
         ExpandOutcome::Dropped},
        {"an infinite count",
         container(kFormatPackedFull, floatCount(std::numeric_limits<float>::infinity()),
                   kExamplePacked),
         ExpandOutcome::Dropped},
        {"a huge count", container(kFormatPackedFull, floatCount(3.0e38f), kExamplePacked),
         ExpandOutcome::Dropped},
        {"format 10 shorter than its head", shortFull, ExpandOutcome::Dropped},
        {"format 11 shorter than its head", shortRanged, ExpandOutcome::Dropped},
    };
    for (const WideningCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        ExpandResult r = expandPackedAtom(atomOf(c.in));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        ASSERT_EQ(r.outcome, c.outcome);
        if (c.outcome != ExpandOutcome::Expanded) {
            EXPECT_EQ(r.atom, nullptr);
            continue;
        }
        const uint32_t* out = r.atom.get();
        const uint32_t first =
            c.format == kFormatRanges ? kFirstRangePointsWord : kContainerHeadWords;
        ASSERT_EQ(out[CAtom::ulLen], first + c.samples.size());
        EXPECT_EQ(out[CAtom::m_ulDataFormat], c.format);
        EXPECT_EQ(Words(out + first, out + first + c.samples.size()), c.samples);
        for (uint32_t i = 0; i < first; ++i) {
            if (i != CAtom::ulLen && i != CAtom::m_ulDataFormat) {
                ASSERT_EQ(out[i], c.in[i]) << "head word " << i;
            }
        }
    }
    // The example's length word: 795 + 8.
    EXPECT_EQ(expandPackedAtom(atomOf(cases[0].in)).atom.get()[CAtom::ulLen], 803u);
}

TEST(ExpandPackedAtomTest, UnpackedFormatsAndOtherTypesPassUnchanged) {
    Words parameter = container(kFormatPackedFull, floatCount(8.0f), kExamplePacked);
    parameter[CAtom::ulType] = eTypeParameter;
    const Words unchanged[] = {
        container(kFormatFull, floatCount(4.0f), kExamplePacked),
        container(kFormatRanges, 4, kExamplePacked),
        parameter,
    };
    for (const Words& in : unchanged) {
        AtomPtr atom = atomOf(in);
        const uint32_t* before = atom.get();
        ExpandResult r = expandPackedAtom(std::move(atom));
        EXPECT_EQ(r.outcome, ExpandOutcome::Unchanged);
        EXPECT_EQ(r.atom.get(), before) << "the same atom";
        EXPECT_EQ(Words(r.atom.get(), r.atom.get() + in.size()), in);
    }
}

TEST(ExpandPackedAtomTest, NoMemoryForTheWidenedAtomIsReported) {
    const Words in = container(kFormatPackedFull, floatCount(8.0f), kExamplePacked);
    const ExpandResult r =
        expandPackedAtom(atomOf(in), [](size_t) -> uint32_t* { return nullptr; });
    EXPECT_EQ(r.outcome, ExpandOutcome::NoMemory);
    EXPECT_EQ(r.atom, nullptr);
}

TEST(ExpandPackedAtomTest, MaximalContainerKeepsEverySample) {
    constexpr uint32_t kPoints = kMaxSpectrumPoints;
    Words packed(kPoints / 2);
    Words expected(kPoints);
    for (uint32_t g = 0; g < kPoints / 4; ++g) {
        const uint32_t s[4] = {(4 * g) & 0xFFFF, (4 * g + 1) & 0xFFFF, (4 * g + 2) & 0xFFFF,
                               (4 * g + 3) & 0xFFFF};
        packed[2 * g] = s[0] << 16 | s[2];
        packed[2 * g + 1] = s[1] << 16 | s[3];
        std::copy(std::begin(s), std::end(s), expected.begin() + 4 * g);
    }
    const ExpandResult r = expandPackedAtom(
        atomOf(container(kFormatPackedFull, floatCount(static_cast<float>(kPoints)), packed)));
    ASSERT_EQ(r.outcome, ExpandOutcome::Expanded);
    EXPECT_EQ(r.atom.get()[CAtom::ulLen], kMaxContainerWords);
    EXPECT_EQ(Words(r.atom.get() + kContainerHeadWords, r.atom.get() + kMaxContainerWords),
              expected);
}

} // namespace
