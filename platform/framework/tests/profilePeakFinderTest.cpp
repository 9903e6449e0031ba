// The profile peak finder, created by its class id as the tune display makes
// it: synthetic quadrupole profiles (Gaussians on a baseline with counting
// noise, several widths and m/z steps) searched in m/z.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ProfilePeakFinder.h"
#include "classRegistry.h"

namespace profilePeakFinderTest {

const double kSigmaPerFwhm = 1.0 / (2.0 * std::sqrt(2.0 * std::log(2.0)));

struct Bump {
    double mz, fwhm, height;
};

// A profile of n points from firstMz in steps of step: a baseline, the
// bumps, Poisson counting noise on the whole.
SafeArray profile(size_t n, double firstMz, double step, double baseline,
                  const std::vector<Bump>& bumps, uint32_t seed) {
    std::mt19937 random(seed);
    SafeArray y = SafeArray::vector(VT_I4, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const double mz = firstMz + step * static_cast<double>(i);
        double mean = baseline;
        for (const Bump& b : bumps) {
            const double z = (mz - b.mz) / (b.fwhm * kSigmaPerFwhm);
            mean += b.height * std::exp(-0.5 * z * z);
        }
        y.data<int32_t>()[i] = mean > 0.0 ? std::poisson_distribution<int32_t>(mean)(random) : 0;
    }
    return y;
}

ComPtr<IProfilePeakFinder> newFinder() {
    ComPtr<IProfilePeakFinder> finder;
    EXPECT_EQ(createInstance(CLSID_ProfilePeakFinder, finder), S_OK);
    return finder;
}

std::vector<PeakAttribs> records(IQvlTskPeakList* list) {
    std::vector<PeakAttribs> out;
    int32_t count = 0;
    EXPECT_EQ(list->get_PeakCount(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        PeakAttribs p{};
        EXPECT_EQ(list->GetPeakAttributeInfo(i, true, &p), S_OK);
        out.push_back(p);
    }
    return out;
}

// Three peaks at least ten noise sigmas high and two bumps of about two and
// a half, for each width (in samples) and step: each peak is found once,
// near its m/z with about its width, and no bump is.
TEST(ProfilePeakFinder, FindsEveryPeakAboveTenTimesTheNoiseOnceAndNoBumpNearIt) {
    struct Case {
        double step;
        double fwhmSamples;
        double baseline;
    };
    const std::vector<Case> cases = {
        {0.01, 4, 40}, {0.01, 9, 40}, {0.05, 6, 100}, {0.1, 14, 20}, {0.002, 20, 400},
    };
    uint32_t seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step) + " width " + std::to_string(c.fwhmSamples));
        const size_t n = 600;
        const double first = 521.0;
        const double noise = std::sqrt(c.baseline);
        const double fwhm = c.fwhmSamples * c.step;
        const auto at = [&](double sample) { return first + sample * c.step; };
        const std::vector<Bump> peaks = {{at(100), fwhm, 10.5 * noise},
                                         {at(260), fwhm, 40.0 * noise},
                                         {at(470.3), fwhm * 1.5, 200.0 * noise}};
        const std::vector<Bump> nearNoise = {{at(180), fwhm, 2.5 * noise},
                                             {at(380), fwhm * 2, 2.0 * noise}};
        std::vector<Bump> all = peaks;
        all.insert(all.end(), nearNoise.begin(), nearNoise.end());
        for (int repeat = 0; repeat < 4; ++repeat) {
            const SafeArray y = profile(n, first, c.step, c.baseline, all, ++seed);
            ComPtr<IQvlTskPeakList> list;
            ASSERT_EQ(newFinder()->FindPeaks(&y, first, c.step, Variant(int16_t{1}), list.put()),
                      S_OK);
            ASSERT_TRUE(list);
            int32_t units = -1;
            EXPECT_EQ(list->get_Units(&units), S_OK);
            EXPECT_EQ(units, kPeakUnitsAmu);
            const std::vector<PeakAttribs> found = records(list.get());
            ASSERT_EQ(found.size(), peaks.size());
            for (size_t k = 0; k < peaks.size(); ++k) {
                EXPECT_NEAR(found[k].pkCenter, peaks[k].mz, peaks[k].fwhm / 4) << k;
                EXPECT_NEAR(found[k].pkFWHM, peaks[k].fwhm, peaks[k].fwhm * 0.35) << k;
                EXPECT_NEAR(found[k].pkResolution, found[k].pkCenter / found[k].pkFWHM, 1e-6);
                EXPECT_GT(found[k].pkSignalToNoise, 6.0);
            }
        }
    }
}

// A profile narrowed around its peak, as a calibration's later profiles are
// (two to three FWHM wide, the peak holding most of the points, so the
// median of all of them lies on its flanks), off the centre too: the one
// peak is found near its m/z with about its width, over several seeds.
TEST(ProfilePeakFinder, FindsThePeakOfAProfileNarrowedAroundIt) {
    struct Case {
        double windowFwhms; // the profile's span
        double offFwhms;    // the peak's distance from the profile's middle
        size_t points;
    };
    const Case cases[] = {{2.75, 0.0, 49}, {2.75, 0.3, 49}, {2.0, 0.0, 41}, {3.0, -0.4, 61}};
    uint32_t seed = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE("window " + std::to_string(c.windowFwhms) + " off " +
                     std::to_string(c.offFwhms));
        const double fwhm = 4.0;
        const double step = c.windowFwhms * fwhm / static_cast<double>(c.points - 1);
        const double first = 362.9 - c.windowFwhms * fwhm / 2.0;
        const double mz = 362.9 + c.offFwhms * fwhm;
        for (int repeat = 0; repeat < 4; ++repeat) {
            const SafeArray y = profile(c.points, first, step, 150, {{mz, fwhm, 1000}}, ++seed);
            ComPtr<IQvlTskPeakList> list;
            ASSERT_EQ(newFinder()->FindPeaks(&y, first, step, Variant(int16_t{1}), list.put()),
                      S_OK);
            ASSERT_TRUE(list);
            const std::vector<PeakAttribs> found = records(list.get());
            ASSERT_EQ(found.size(), 1u);
            EXPECT_NEAR(found[0].pkCenter, mz, fwhm / 20);
            EXPECT_NEAR(found[0].pkFWHM, fwhm, fwhm * 0.15);
        }
    }
}

TEST(ProfilePeakFinder, AProfileWithoutPeaksGivesNoListAndBadArgumentsAreRefused) {
    const SafeArray zeros = SafeArray::vector(VT_I4, 300);
    const SafeArray none = SafeArray::vector(VT_I4, 0);
    const SafeArray noiseOnly = profile(300, 100.0, 0.02, 60, {}, 5);
    for (const SafeArray* y : {&zeros, &none, &noiseOnly}) {
        IQvlTskPeakList* list = reinterpret_cast<IQvlTskPeakList*>(0x1);
        EXPECT_EQ(newFinder()->FindPeaks(y, 100.0, 0.02, Variant(int16_t{1}), &list), S_FALSE);
        EXPECT_EQ(list, nullptr);
    }
    const SafeArray doubles = SafeArray::vector(VT_R8, 10);
    ComPtr<IQvlTskPeakList> list;
    const auto finder = newFinder();
    EXPECT_EQ(finder->FindPeaks(&doubles, 100.0, 0.02, Variant(int16_t{1}), list.put()),
              E_INVALIDARG);
    for (const double step : {0.0, -0.1, std::nan("")})
        EXPECT_EQ(finder->FindPeaks(&zeros, 100.0, step, Variant(int16_t{1}), list.put()),
                  E_INVALIDARG);
    EXPECT_EQ(finder->FindPeaks(&zeros, HUGE_VAL, 0.1, Variant(int16_t{1}), list.put()),
              E_INVALIDARG);
    for (const Variant& option : {Variant(int16_t{2}), Variant(), Variant(1.0)})
        EXPECT_EQ(finder->FindPeaks(&zeros, 100.0, 0.1, option, list.put()), E_INVALIDARG);
    EXPECT_EQ(finder->FindPeaks(&zeros, 100.0, 0.1, Variant(int32_t{1}), list.put()), S_FALSE);
    EXPECT_EQ(finder->FindPeaks(nullptr, 100.0, 0.1, Variant(int16_t{1}), list.put()), E_POINTER);
    EXPECT_FALSE(list);
}

} // namespace profilePeakFinderTest
