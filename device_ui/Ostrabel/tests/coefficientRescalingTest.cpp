// The rescaling of coefficient records between microseconds and
// nanoseconds by term flags: which places are filled, the powers, a flag that
// holds true (-1), a seventh used term and the trace lines.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calibration/coefficientRescaling.h"

namespace {

TEST(CoefficientRescaling, UsedTermsFillThePlacesFromCInAscendingPower) {
    MassTimeCoefficients in{};
    in.values = {2.0, 3.0, 5.0, 7.0, 11.0, 13.0, 17.0, 19.0};
    struct Case {
        std::vector<double> flags; // from power 0
        std::array<double, 8> toNs;
    };
    const Case cases[] = {
        {{0, 1, 1}, {2e-3, 3e3, 5e-3, 7e-6, 0, 0, 0, 0}},
        {{}, {2e-3, 3e3, 0, 0, 0, 0, 0, 0}},
        {{0, 0, 0}, {2e-3, 3e3, 0, 0, 0, 0, 0, 0}},
        {{0, -1, 1}, {2e-3, 3e3, 5e-6, 0, 0, 0, 0, 0}}, // true (-1) is no use mark
        {{1, 1, 1, 1, 1, 1, 1}, {2e-3, 3e3, 5.0, 7e-3, 11e-6, 13e-9, 17e-12, 19e-15}},
    };
    for (const Case& c : cases) {
        const MassTimeCoefficients out =
            rescaleMassTimeCoefficients(in, c.flags, 0, true, [](const std::string&) {});
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(out.values[i], c.toNs[i], 1e-12 * std::abs(c.toNs[i]))
                << c.flags.size() << " " << i;
    }
}

TEST(CoefficientRescaling, SeventhTermIsRescaledButStoredNowhere) {
    MassTimeCoefficients in{};
    in.values = {1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<std::string> lines;
    const MassTimeCoefficients out =
        rescaleMassTimeCoefficients(in, std::vector<double>(7, 1.0), 1, false,
                                    [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(out.values[0], 1000.0); // to microseconds: A x 1000, B / 1000
    EXPECT_EQ(out.values[1], 1e-3);
    EXPECT_EQ(out.values[7], 1e18); // H: the sixth term, power 6
    const std::vector<std::string> expected = {
        "Term 1 used", "writing C coeff", "Term 2 used", "writing D coeff",
        "Term 3 used", "writing E coeff", "Term 4 used", "writing F coeff",
        "Term 5 used", "writing G coeff", "Term 6 used", "writing H coeff",
        "Term 7 used"};
    EXPECT_EQ(lines, expected);
}

TEST(CoefficientRescaling, RoundTripReturnsTheRecord) {
    MassTimeCoefficients in{};
    in.values = {0.7, 0.2, 1e-3, -4e-5, 6e-7, 0, 0, 0};
    const std::vector<double> flags = {0, 1, 0, 1, 1};
    const auto quiet = [](const std::string&) {};
    const MassTimeCoefficients back = rescaleMassTimeCoefficients(
        rescaleMassTimeCoefficients(in, flags, 0, true, quiet), flags, 0, false, quiet);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(back.values[i], in.values[i], 1e-15 + 1e-12 * std::abs(in.values[i])) << i;
}

} // namespace
