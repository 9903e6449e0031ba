// libHollisar's pulse-height estimator against the emulated instrument's
// counting statistics, and the binding's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "hollisarBinding.h"
#include "pulseHeightEstimate.h"
#include "spectrumModel.h"

namespace {

struct Rendered {
    std::vector<std::vector<uint32_t>> containers;
    PulseHeightWindow window;
    double clip;
};

// `scans` containers around the tallest calibrant's flight time, numbered
// from 1000 + `firstContainer`.
Rendered render(double countsPerIon, int scans, uint32_t transients, double heightScale = 1.0,
                uint64_t firstContainer = 0) {
    SpectrumConfig config;
    config.countsPerIon = countsPerIon;
    config.peakHeight *= heightScale;
    SpectrumModel model(config);
    const auto& peaks = model.peaks();
    const SpectrumModel::Peak* tallest = &peaks.front();
    for (const auto& p : peaks)
        if (p.height > tallest->height)
            tallest = &p;
    const double spacing = 0.25;
    const uint64_t first = static_cast<uint64_t>((tallest->timeNs - 100.0) / spacing);
    const uint32_t count = static_cast<uint32_t>(200.0 / spacing);
    Rendered r;
    for (int c = 0; c < scans; ++c) {
        std::vector<uint32_t> points(count);
        model.render(points.data(), first, count, spacing, transients, 1000 + firstContainer + c,
                     false);
        r.containers.push_back(std::move(points));
    }
    r.window = pulseHeightWindow(tallest->timeNs, first, spacing);
    r.clip = transients * kAdcFullScale;
    return r;
}

TEST(PulseHeightEstimateTest, RecoversTheModelsCountsPerIonWithinFivePercent) {
    for (const double g : {4.0, 12.0, 40.0}) {
        SCOPED_TRACE(g);
        const Rendered r = render(g, 100, 200, 0.2);
        const auto estimate = estimatePulseHeight(r.containers, r.window, r.clip);
        ASSERT_TRUE(estimate.has_value());
        EXPECT_NEAR(*estimate, g, 0.05 * g);
    }
}

TEST(PulseHeightEstimateTest, EstimatesFromSetToSetScatterByAboutThreeAndAHalfPercent) {
    // A hundred sets of 100 containers each: the plain least-squares line
    // scatters by 4.6 % here, the inverse-variance weighted one by 3.5 %,
    // both within a percent of the model's counts per ion.
    constexpr double g = 16.0;
    constexpr int sets = 100;
    double sum = 0.0, squares = 0.0;
    for (int k = 0; k < sets; ++k) {
        const Rendered r = render(g, 100, 200, 0.2, static_cast<uint64_t>(k) * 1000);
        const auto estimate = estimatePulseHeight(r.containers, r.window, r.clip);
        ASSERT_TRUE(estimate.has_value()) << k;
        sum += *estimate;
        squares += *estimate * *estimate;
    }
    const double mean = sum / sets;
    const double deviation = std::sqrt((squares - sets * mean * mean) / (sets - 1));
    EXPECT_NEAR(mean, g, 0.015 * g);
    EXPECT_LT(deviation, 0.04 * g);
}

TEST(PulseHeightEstimateTest, RefusesWhatItCannotFit) {
    const Rendered r = render(12.0, 3, 10);
    EXPECT_FALSE(estimatePulseHeight({r.containers.front()}, r.window, r.clip));
    auto uneven = r.containers;
    uneven.back().pop_back();
    EXPECT_FALSE(estimatePulseHeight(uneven, r.window, r.clip));
    PulseHeightWindow outside = r.window;
    outside.centreNs = 1.0; // no sample of the containers lies there
    EXPECT_FALSE(estimatePulseHeight(r.containers, outside, r.clip));
    // Baseline alone, between two peaks: no pulse height, not a slope of noise.
    const Rendered many = render(12.0, 30, 200);
    PulseHeightWindow quiet = many.window;
    quiet.centreNs -= 80.0;
    EXPECT_FALSE(estimatePulseHeight(many.containers, quiet, many.clip));
    // Every sample at full scale: nothing usable.
    std::vector<std::vector<uint32_t>> clipped(3,
                                               std::vector<uint32_t>(r.containers[0].size(), 2550));
    EXPECT_FALSE(estimatePulseHeight(clipped, r.window, 2550.0));
}

TEST(PulseHeightEstimateTest, WindowIsTenNanosecondsOrAThousandthOfTheFlightTime) {
    EXPECT_DOUBLE_EQ(pulseHeightWindow(5000.0, 0, 0.25).halfWidthNs, 10.0);
    EXPECT_DOUBLE_EQ(pulseHeightWindow(60000.0, 0, 0.25).halfWidthNs, 60.0);
    EXPECT_DOUBLE_EQ(pulseHeightWindow(60000.0, 0, 0.0).spacingNs, 1.0);
}

TEST(HollisarBindingTest, AMissingLibraryOrSymbolFailsTheCallWithItsReason) {
    std::string why;
    HollisarBinding missing("/nonexistent/libHollisar.so");
    EXPECT_EQ(missing.measure(&why), nullptr);
    EXPECT_NE(why.find("nonexistent"), std::string::npos) << why;
    // A library that loads but does not hold the function.
    HollisarBinding other(QUISTREL_LIBRARY_FILE);
    why.clear();
    EXPECT_EQ(other.measure(&why), nullptr);
    EXPECT_NE(why.find("lacks MeasureTOFDetectorGain"), std::string::npos) << why;
}

TEST(HollisarBindingTest, TheLibraryRefusesBadArgumentsWithoutAConnection) {
    HollisarBinding binding(HOLLISAR_LIBRARY_FILE);
    std::string why;
    const auto measure = binding.measure(&why);
    ASSERT_NE(measure, nullptr) << why;
    EXPECT_EQ(measure(0, 100), -1.0);
    EXPECT_EQ(measure(50000, 1), -1.0);
    // No controller answers on a closed loopback port.
    setenv("HOLLISAR_HOST", "127.0.0.1", 1);
    setenv("LINKWELL_PORT", "1", 1);
    EXPECT_EQ(measure(50000, 2), -1.0);
    unsetenv("HOLLISAR_HOST");
    unsetenv("LINKWELL_PORT");
}

} // namespace
