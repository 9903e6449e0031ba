// Synthetic spectra: isotope envelopes, calibrant peaks at the flight times
// of the configured calibration, peak width from the resolving power,
// baseline and noise, saturation, dual-gain interleaving and determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "isotopes.h"
#include "spectrumModel.h"

namespace {

TEST(IsotopeEnvelope, MonoisotopicMassOfAnIon) {
    std::string error;
    const auto peaks = isotopeEnvelope("CHNa2O2", 1, &error);
    ASSERT_FALSE(peaks.empty()) << error;
    EXPECT_NEAR(peaks[0].mz, 90.976644, 1e-5); // sodium formate cluster, n = 1
    EXPECT_DOUBLE_EQ(peaks[0].abundance, 1.0);
    const auto doubly = isotopeEnvelope("CHNa2O2", 2, &error);
    EXPECT_NEAR(doubly[0].mz, (90.976644 - kElectronMass) / 2, 1e-5);
}

TEST(IsotopeEnvelope, RelativeAbundancesFollowTheElements) {
    std::string error;
    const auto chlorine = isotopeEnvelope("Cl2", 1, &error);
    ASSERT_EQ(chlorine.size(), 3u);
    EXPECT_NEAR(chlorine[1].abundance, 2 * 0.2424 / 0.7576, 1e-3);
    EXPECT_NEAR(chlorine[2].abundance, (0.2424 * 0.2424) / (0.7576 * 0.7576), 1e-3);
    EXPECT_NEAR(chlorine[1].mz - chlorine[0].mz, 1.99705, 1e-4);
    // A hundred carbons: the 13C peak is the tallest.
    const auto carbon = isotopeEnvelope("C100", 1, &error);
    ASSERT_GE(carbon.size(), 3u);
    EXPECT_NEAR(carbon[0].abundance, 0.9893 / (100 * 0.0107), 1e-3);
    EXPECT_DOUBLE_EQ(carbon[1].abundance, 1.0);
}

TEST(IsotopeEnvelope, RejectsWhatItCannotParse) {
    for (const char* bad : {"", "Xx2", "c2H4", "2C", "C999999999"}) {
        std::string error;
        EXPECT_TRUE(isotopeEnvelope(bad, 1, &error).empty()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    std::string error;
    EXPECT_TRUE(isotopeEnvelope("CH4", 0, &error).empty());
}

TEST(MassCalibration, FlightTimeAndMassAreInverse) {
    MassCalibration cal{95.0, 1510.0};
    for (double mz : {50.0, 622.0, 2722.0})
        EXPECT_NEAR(cal.mzAtTime(cal.flightTimeNs(mz)), mz, 1e-9);
    EXPECT_EQ(cal.mzAtTime(10.0), 0.0);
}

// Centroid of the three samples around the largest point near `bin`.
double centroidNear(const std::vector<uint32_t>& s, double bin, double baseline) {
    const size_t lo = static_cast<size_t>(bin) - 3;
    size_t top = lo;
    for (size_t i = lo; i <= lo + 6; ++i)
        if (s[i] > s[top])
            top = i;
    double w = 0, m = 0;
    for (size_t i = top - 1; i <= top + 1; ++i) {
        const double y = std::max(0.0, s[i] - baseline);
        w += y;
        m += y * double(i);
    }
    return m / w;
}

TEST(SpectrumModel, CalibrantPeaksSitAtTheCalibratedFlightTimes) {
    SpectrumConfig config;
    config.calibration = {210.0, 1390.0}; // not the default, to prove it is used
    const SpectrumModel model(config);
    ASSERT_TRUE(model.error().empty()) << model.error();
    const uint32_t n = 100'000, transients = 1000;
    std::vector<uint32_t> s(n);
    model.render(s.data(), 0, n, 1.0, transients, 7, false);
    const double baseline = transients * config.baseline;
    int found = 0;
    for (const CalibrantIon& ion : config.calibrants) {
        std::string error;
        const double mz = isotopeEnvelope(ion.formula, ion.charge, &error)[0].mz;
        const double bin = config.calibration.flightTimeNs(mz); // 1 ns a sample
        if (bin + 4 >= n)
            continue;
        const double measured = config.calibration.mzAtTime(centroidNear(s, bin, baseline));
        EXPECT_NEAR((measured - mz) / mz * 1e6, 0.0, 25.0) << ion.formula;
        EXPECT_GT(s[static_cast<size_t>(std::lround(bin))], 4 * baseline) << ion.formula;
        ++found;
    }
    EXPECT_GE(found, 15);
}

// One ion's peaks alone: no baseline, no noise.
SpectrumConfig cleanSpectrumOf(const char* formula) {
    SpectrumConfig config;
    config.calibrants = {{formula, 1, 1.0}};
    config.baseline = 0;
    config.noise = 0;
    config.countsPerIon = 0;
    return config;
}

TEST(SpectrumModel, PeakWidthFollowsTheResolvingPower) {
    SpectrumConfig config = cleanSpectrumOf("C20H30O");
    config.resolvingPower = 5000;
    config.detectorPulseNs = 0.8;
    const SpectrumModel model(config);
    const SpectrumModel::Peak& p = model.peaks().front();
    const double spacing = 0.25;
    const uint64_t first = static_cast<uint64_t>((p.timeNs - 20) / spacing);
    std::vector<uint32_t> s(160);
    model.render(s.data(), first, 160, spacing, 100, 1, false);
    const uint32_t top = *std::max_element(s.begin(), s.end());
    // Width at half height, interpolated on both flanks.
    auto crossing = [&](int from, int step) {
        int i = from;
        while (s[i + step] * 2.0 >= top)
            i += step;
        const double a = s[i], b = s[i + step];
        return i + step * (a - top / 2.0) / (a - b);
    };
    const int peak = static_cast<int>(std::max_element(s.begin(), s.end()) - s.begin());
    const double fwhmNs = (crossing(peak, 1) - crossing(peak, -1)) * spacing;
    const double arrival = (p.timeNs - config.calibration.t0Ns) / (2 * 5000);
    EXPECT_NEAR(fwhmNs, std::hypot(arrival, 0.8), 0.05 * fwhmNs);
}

TEST(SpectrumModel, BaselineAndNoiseScaleWithTheTransients) {
    SpectrumConfig config;
    config.calibrants.clear();
    config.baseline = 3.0;
    config.noise = 0.8;
    const SpectrumModel model(config);
    const uint32_t n = 20000, transients = 400;
    std::vector<uint32_t> s(n);
    model.render(s.data(), 0, n, 1.0, transients, 3, false);
    const double mean = std::accumulate(s.begin(), s.end(), 0.0) / n;
    double var = 0;
    for (uint32_t v : s)
        var += (v - mean) * (v - mean);
    EXPECT_NEAR(mean, transients * 3.0, 1.0);
    EXPECT_NEAR(std::sqrt(var / n), 0.8 * std::sqrt(transients), 1.0);
}

TEST(SpectrumModel, SumsNeverExceedTheDigitizerFullScale) {
    SpectrumConfig config;
    config.peakHeight = 5000; // far above what one transient can show
    const SpectrumModel model(config);
    std::vector<uint32_t> s(100'000);
    model.render(s.data(), 0, 100'000, 1.0, 10, 1, false);
    EXPECT_LE(*std::max_element(s.begin(), s.end()), 10 * 255u);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 10 * 255u);
}

TEST(SpectrumModel, SameSeedAndContainerGiveTheSamePoints) {
    SpectrumConfig config;
    const SpectrumModel a(config), b(config);
    std::vector<uint32_t> x(50'000), y(50'000), z(50'000);
    a.render(x.data(), 0, 50'000, 1.0, 100, 12, false);
    b.render(y.data(), 0, 50'000, 1.0, 100, 12, false);
    EXPECT_EQ(x, y);
    b.render(z.data(), 0, 50'000, 1.0, 100, 13, false);
    EXPECT_NE(x, z); // the next container has its own noise
    config.seed = 2;
    const SpectrumModel c(config);
    c.render(z.data(), 0, 50'000, 1.0, 100, 12, false);
    EXPECT_NE(x, z);
    // A range is the same samples as the full spectrum there.
    std::vector<uint32_t> range(1000);
    a.render(range.data(), 20'000, 1000, 1.0, 100, 12, false);
    EXPECT_TRUE(std::equal(range.begin(), range.end(), x.begin() + 20'000));
}

// The default calibrant spectrum as it has always been rendered: a full
// 1 GHz record, a 4 GHz range and a dual-gain record, hashed (FNV-1a). A model
// change that moves any point of the static spectra fails here.
TEST(SpectrumModel, StaticSpectraKeepTheirPoints) {
    SpectrumConfig config;
    config.seed = 42;
    const SpectrumModel model(config);
    uint64_t hash = 1469598103934665603ull;
    auto add = [&hash](const std::vector<uint32_t>& points) {
        for (uint32_t p : points)
            hash = (hash ^ p) * 1099511628211ull;
    };
    std::vector<uint32_t> full(262'144), range(100'000), dual(70'000);
    model.render(full.data(), 0, 262'144, 1.0, 10'000, 7, false);
    add(full);
    model.render(range.data(), 5'000, 100'000, 0.25, 3'000, 9, false);
    add(range);
    model.render(dual.data(), 0, 70'000, 0.5, 2'000, 11, true);
    add(dual);
    EXPECT_EQ(hash, 0xb83c408d0f4d39a6ull);
}

// The noiseless spectra of the tuning side's simulated instrument (the
// counting spread barely above zero, or none) as they have always been
// rendered, in whole and from the middle of a peak on, single and dual gain.
TEST(SpectrumModel, NoiselessSpectraKeepTheirPoints) {
    uint64_t hash = 1469598103934665603ull;
    auto add = [&hash](const std::vector<uint32_t>& points) {
        for (uint32_t p : points)
            hash = (hash ^ p) * 1099511628211ull;
    };
    for (const double countsPerIon : {1e-9, 0.0}) {
        SpectrumConfig config;
        config.noise = 0.0;
        config.countsPerIon = countsPerIon;
        const SpectrumModel model(config);
        std::vector<uint32_t> whole(67'001), fromPeak(9'000), dual(20'000);
        model.render(whole.data(), 13'000, 67'001, 1.0, 100, 3, false);
        add(whole);
        const auto peakBin = static_cast<uint64_t>(model.peaks()[5].timeNs / 0.5);
        model.render(fromPeak.data(), peakBin - 2, 9'000, 0.5, 100, 4, false);
        add(fromPeak);
        model.render(dual.data(), 2 * peakBin - 7, 20'000, 0.5, 100, 5, true);
        add(dual);
    }
    EXPECT_EQ(hash, 0xf84af610be3a6831ull);
}

TEST(SpectrumModel, DualGainInterleavesAttenuatedDelayedLowGain) {
    SpectrumConfig config = cleanSpectrumOf("C30H50O2");
    config.dualGainRatio = 8.0;
    config.dualGainDelayNs = 1.5;
    const SpectrumModel model(config);
    const double t = model.peaks().front().timeNs;
    const uint64_t firstBin = static_cast<uint64_t>(t / 0.5) - 40;
    std::vector<uint32_t> s(160);
    model.render(s.data(), 2 * firstBin, 160, 0.5, 100, 1, true);
    size_t hi = 0, lo = 1;
    for (size_t i = 0; i < s.size(); i += 2) {
        if (s[i] > s[hi])
            hi = i;
        if (s[i + 1] > s[lo])
            lo = i + 1;
    }
    EXPECT_NEAR(double(s[lo]) / s[hi], 1.0 / 8.0, 0.02);
    EXPECT_EQ((lo - 1) / 2 - hi / 2, 3u); // 1.5 ns at 0.5 ns a bin
}

} // namespace

// A per-mass transmission scales each ion alone; the saturation pull moves a
// peak later in proportion to its top height and leaves an absent pull alone.
TEST(SpectrumModel, MassTransmissionAndSaturationPullActPerPeak) {
    const SpectrumModel model{SpectrumConfig{}};
    AcquisitionResponse plain = model.staticResponse();
    const auto reference = model.respond(plain);
    ASSERT_FALSE(reference.peaks().empty());
    AcquisitionResponse r = plain;
    const double cut = reference.peaks().front().mz + 1.0;
    r.massTransmission = [cut](double mz) { return mz < cut ? 0.5 : 2.0; };
    r.saturationShiftNsPerFullScale = 0.25;
    const auto shaped = model.respond(r);
    ASSERT_EQ(shaped.peaks().size(), reference.peaks().size());
    const double gain = plain.countsPerIon; // ADC counts per ion at the default baseline
    for (size_t i = 0; i < shaped.peaks().size(); ++i) {
        const auto& was = reference.peaks()[i];
        const auto& now = shaped.peaks()[i];
        EXPECT_DOUBLE_EQ(now.height, was.height * (was.mz < cut ? 0.5 : 2.0));
        const double pull = now.timeNs - was.timeNs;
        EXPECT_GT(pull, 0.0);
        EXPECT_NEAR(pull, 0.25 * now.height * gain / kAdcFullScale, 0.05 * pull);
    }
}
