// The peak finder through its classes, as the tuning side uses it: settings
// read, changed and handed back, a find over 32-bit abundances, the list
// sorted, converted to mass units and read record by record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "QvlTskMTCalc.h"
#include "QvlTskPeakFind.h"
#include "classRegistry.h"

namespace {

constexpr double kStartNs = 20000.0;
constexpr double kIntervalNs = 0.5;
const double kSigmaPerFwhm = 1.0 / (2.0 * std::sqrt(2.0 * std::log(2.0)));

struct Gaussian {
    double centreNs;
    double fwhmNs;
    double height;
};

// Samples of Gaussians over a flat baseline, rounded to whole counts.
std::vector<int32_t> render(size_t n, const std::vector<Gaussian>& peaks, double baseline = 0.0) {
    std::vector<int32_t> y(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = kStartNs + static_cast<double>(i) * kIntervalNs;
        double v = baseline;
        for (const Gaussian& g : peaks) {
            const double z = (t - g.centreNs) / (g.fwhmNs * kSigmaPerFwhm);
            v += g.height * std::exp(-0.5 * z * z);
        }
        y[i] = static_cast<int32_t>(std::lround(v));
    }
    return y;
}

SafeArray longs(const std::vector<int32_t>& values) {
    SafeArray a = SafeArray::vector(VT_I4, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), a.data<int32_t>().begin());
    return a;
}

// A finder set as the callers set it: the interval, the two modes, the window.
ComPtr<IQvlTskPeakFinder> finder(double xStartNs, double xEndNs) {
    ComPtr<IQvlTskPeakFinder> f;
    EXPECT_EQ(createInstance(CLSID_QvlTskPeakFinder, f), S_OK);
    ComPtr<IQvlTskPeakFindParams> p;
    EXPECT_EQ(f->get_Parameters(p.put()), S_OK);
    EXPECT_EQ(p->put_SamplingInterval(kIntervalNs), S_OK);
    EXPECT_EQ(p->put_BaselineMethod(3), S_OK);
    EXPECT_EQ(p->put_CenterMethod(1), S_OK);
    EXPECT_EQ(p->put_XStartNS(xStartNs), S_OK);
    EXPECT_EQ(p->put_XEndNS(xEndNs), S_OK);
    EXPECT_EQ(f->put_Parameters(p.get()), S_OK);
    return f;
}

ComPtr<IQvlTskPeakList> find(const std::vector<int32_t>& y, double xStartNs = 0.0,
                             double xEndNs = 1e9) {
    ComPtr<IQvlTskPeakList> list;
    const SafeArray a = longs(y);
    EXPECT_EQ(finder(xStartNs, xEndNs)->FindPeaks(&a, kStartNs, list.put()), S_OK);
    return list;
}

int32_t countOf(IQvlTskPeakList* list) {
    int32_t n = -1;
    EXPECT_EQ(list->get_PeakCount(&n), S_OK);
    return n;
}

PeakAttribs recordOf(IQvlTskPeakList* list, int32_t index) {
    PeakAttribs p{};
    EXPECT_EQ(list->GetPeakAttributeInfo(index, true, &p), S_OK);
    return p;
}

TEST(PeakFinder, GaussiansAtAnySamplingGiveExactCentreWidthHeightAreaAndResolution) {
    for (const double samplesPerFwhm : {1.5, 2.0, 3.0, 5.0, 10.0, 20.0}) {
        for (const double phase : {0.0, 0.13, 0.25, 0.5, 0.77}) {
            for (const double baseline : {0.0, 350.0}) {
                const double fwhm = samplesPerFwhm * kIntervalNs;
                const Gaussian g{kStartNs + (1000.0 + phase) * kIntervalNs, fwhm, 2.0e6};
                ComPtr<IQvlTskPeakList> list = find(render(2048, {g}, baseline));
                ASSERT_EQ(countOf(list.get()), 1) << samplesPerFwhm << " " << phase;
                const PeakAttribs p = recordOf(list.get(), 0);
                const std::string where = "samples/FWHM " + std::to_string(samplesPerFwhm) +
                                          " phase " + std::to_string(phase);
                EXPECT_NEAR(p.pkCenter, g.centreNs, 1e-4 * kIntervalNs) << where;
                EXPECT_NEAR(p.pkFWHM, fwhm, 1e-4 * fwhm) << where;
                EXPECT_NEAR(p.pkHeight, g.height, 1e-5 * g.height) << where;
                const double area = g.height * fwhm * kSigmaPerFwhm * std::sqrt(2.0 * M_PI);
                EXPECT_NEAR(p.pkArea, area, 1e-3 * area) << where;
                EXPECT_NEAR(p.pkResolution, g.centreNs / (2.0 * fwhm), 1e-4 * p.pkResolution);
                EXPECT_LE(std::fabs(p.pkApexX - g.centreNs), 0.5 * kIntervalNs) << where;
                EXPECT_NEAR(p.pkApexY - baseline, g.height, 0.3 * g.height) << where;
                PeakBaseline b{};
                ASSERT_EQ(list->get_Baseline(&b), S_OK);
                EXPECT_EQ(b.blValue, baseline);
            }
        }
    }
}

TEST(PeakFinder, CountingNoiseScattersTheCentreNoMoreThanTheIonStatisticsAllow) {
    // Each ion adds a detector pulse of 12 counts at a Gaussian arrival time;
    // the centre of N ions scatters by sigma / sqrt(N) at best.
    constexpr int kIons = 400;
    constexpr int kTrials = 200;
    for (const double samplesPerFwhm : {1.5, 3.0, 10.0}) {
        std::mt19937_64 rng(3);
        const double fwhm = samplesPerFwhm * kIntervalNs;
        const double sigma = fwhm * kSigmaPerFwhm;
        const double centre = kStartNs + 256.3 * kIntervalNs;
        std::normal_distribution<double> arrival(centre, sigma);
        std::normal_distribution<double> noise(0.0, 2.0);
        double sum = 0.0, squares = 0.0;
        for (int trial = 0; trial < kTrials; ++trial) {
            std::vector<double> signal(512, 40.0);
            for (int ion = 0; ion < kIons; ++ion) {
                const double index = (arrival(rng) - kStartNs) / kIntervalNs;
                const auto bin = static_cast<size_t>(std::lround(index));
                if (bin < signal.size())
                    signal[bin] += 12.0;
            }
            std::vector<int32_t> y;
            for (const double v : signal)
                y.push_back(static_cast<int32_t>(std::lround(v + noise(rng))));
            // A lone ion in a tail is a peak of its own: the callers take the highest.
            ComPtr<IQvlTskPeakList> list = find(y);
            ASSERT_GE(countOf(list.get()), 1) << "trial " << trial;
            ASSERT_EQ(list->Sort(kPeakSortHeight, kPeakSortDescending), S_OK);
            const double error = recordOf(list.get(), 0).pkCenter - centre;
            sum += error;
            squares += error * error;
        }
        const double mean = sum / kTrials;
        const double scatter = std::sqrt(squares / kTrials - mean * mean);
        // Binning adds its own spread: interval^2 / 12 per ion.
        const double ideal = std::sqrt((sigma * sigma + kIntervalNs * kIntervalNs / 12.0) / kIons);
        EXPECT_LT(scatter, 1.5 * ideal) << samplesPerFwhm << " samples per FWHM";
        EXPECT_LT(std::fabs(mean), 0.01 * kIntervalNs + 3.0 * scatter / std::sqrt(kTrials))
            << samplesPerFwhm;
    }
}

TEST(PeakFinder, NoiseAloneGivesNoPeakAndItsLevel) {
    std::mt19937_64 rng(11);
    struct Case {
        const char* name;
        std::function<int32_t()> sample;
        double level;
        double sigma;
    };
    std::normal_distribution<double> normal(1000.0, 10.0);
    std::poisson_distribution<int32_t> counts(50.0);
    const Case cases[] = {
        {"normal", [&] { return static_cast<int32_t>(std::lround(normal(rng))); }, 1000.0, 10.0},
        {"poisson", [&] { return counts(rng); }, 50.0, std::sqrt(50.0)},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> y(262'144);
        for (int32_t& v : y)
            v = c.sample();
        ComPtr<IQvlTskPeakList> list = find(y);
        EXPECT_EQ(countOf(list.get()), 0) << c.name;
        PeakBaseline b{};
        ASSERT_EQ(list->get_Baseline(&b), S_OK);
        EXPECT_NEAR(b.blValue, c.level, 1.0) << c.name;
        EXPECT_NEAR(b.blNoise, c.sigma, 0.1 * c.sigma) << c.name;
        EXPECT_NEAR(b.blThreshold, 6.0 * b.blNoise, 1e-9) << c.name;
        EXPECT_EQ(b.blStartNS, kStartNs);
        EXPECT_EQ(b.blEndNS, kStartNs + (262'144 - 1) * kIntervalNs);
    }
}

TEST(PeakFinder, NoiseOnAPeaksTopAndTailMakesNoPeakOfItsOwn) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> noise(0.0, 30.0);
    const Gaussian big{kStartNs + 300.0 * kIntervalNs, 40.0 * kIntervalNs, 50000.0};
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<int32_t> y = render(1024, {big}, 500.0);
        for (int32_t& v : y)
            v += static_cast<int32_t>(std::lround(noise(rng)));
        ComPtr<IQvlTskPeakList> list = find(y);
        ASSERT_EQ(countOf(list.get()), 1) << trial;
        EXPECT_NEAR(recordOf(list.get(), 0).pkCenter, big.centreNs, 0.05 * kIntervalNs);
    }
}

// The level as its definition has it, computed plainly: the median of the
// samples and 1.4826 x their median absolute deviation, twice more over the
// samples within 3 of those sigmas of the last median.
PeakBaseline plainLevel(const std::vector<int32_t>& samples) {
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t mid = v.size() / 2;
        return v.size() % 2 == 1 ? v[mid] : v[mid - 1] + (v[mid] - v[mid - 1]) / 2.0;
    };
    std::vector<double> kept(samples.begin(), samples.end());
    PeakBaseline level{};
    for (int pass = 0;; ++pass) {
        level.blValue = median(kept);
        std::vector<double> deviations;
        for (const double x : kept)
            deviations.push_back(std::fabs(x - level.blValue));
        level.blNoise = 1.4826 * median(deviations);
        if (pass == 2)
            return level;
        std::vector<double> inside;
        for (const double x : kept)
            if (std::fabs(x - level.blValue) <= 3.0 * level.blNoise)
                inside.push_back(x);
        if (inside.empty() || inside.size() == kept.size())
            return level;
        kept = std::move(inside);
    }
}

// The level does not depend on where the samples lie or how they spread:
// counts a little above zero or far below it, noise narrower and wider than
// a few hundred counts, tall peaks in number, the ends of the 32-bit range,
// and regions too short for the faster sorts.
TEST(PeakFinder, TheLevelIsTheClippedMedianWhateverTheSpreadOfTheSamples) {
    std::mt19937_64 rng(23);
    struct Case {
        const char* name;
        size_t samples;
        std::function<int32_t(size_t)> sample;
    };
    std::poisson_distribution<int32_t> counts(200.0);
    std::normal_distribution<double> wide(0.0, 400.0);
    std::uniform_int_distribution<int32_t> flat(0, 300);
    const auto peaks = [&](size_t i) { return i % 97 < 12 ? 10'000 + 500 * (i % 97) : 0; };
    const Case cases[] = {
        {"counts with tall peaks", 4000, [&](size_t i) { return counts(rng) + peaks(i); }},
        {"negative counts", 3000, [&](size_t) { return counts(rng) - 50'000; }},
        {"noise wider than the counted values", 5000,
         [&](size_t) { return static_cast<int32_t>(std::lround(wide(rng))); }},
        {"values across the counted ones' end", 2048, [&](size_t) { return flat(rng); }},
        {"ends of the 32-bit range", 1000,
         [&](size_t i) {
             return i % 3 == 0 ? std::numeric_limits<int32_t>::min() + flat(rng)
                               : std::numeric_limits<int32_t>::max() - flat(rng);
         }},
        {"a short region", 41, [&](size_t i) { return counts(rng) + peaks(i); }},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> y(c.samples);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = c.sample(i);
        ComPtr<IQvlTskPeakList> list = find(y);
        PeakBaseline b{};
        ASSERT_EQ(list->get_Baseline(&b), S_OK);
        const PeakBaseline want = plainLevel(y);
        ASSERT_GT(want.blNoise, 0.0) << c.name; // no rms stand-in for a zero deviation
        EXPECT_EQ(b.blValue, want.blValue) << c.name;
        EXPECT_EQ(b.blNoise, want.blNoise) << c.name;
    }
}

TEST(PeakFinder, TheBaselineOfNonNegativeDataIsNeverNegative) {
    // Mostly empty counts with a few tall peaks: the median of the samples.
    std::vector<int32_t> y =
        render(4096, {{kStartNs + 900.0, 2.0, 800.0}, {kStartNs + 1200.0, 2.0, 400.0}});
    ComPtr<IQvlTskPeakList> list = find(y);
    PeakBaseline b{};
    ASSERT_EQ(list->get_Baseline(&b), S_OK);
    EXPECT_EQ(b.blValue, 0.0);
    EXPECT_EQ(countOf(list.get()), 2);
}

TEST(PeakFinder, OnlyCentresInsideTheWindowAreReportedItsEndsIncluded) {
    const Gaussian first{kStartNs + 100.2 * kIntervalNs, 2.0, 1e5};
    const Gaussian second{kStartNs + 300.0 * kIntervalNs, 2.0, 5e5};
    const std::vector<int32_t> y = render(1024, {first, second});
    const double c1 = recordOf(find(y).get(), 0).pkCenter;
    const double c2 = recordOf(find(y).get(), 1).pkCenter;
    const struct {
        double start, end;
        std::vector<double> centres;
    } windows[] = {
        {0.0, 1e9, {c1, c2}},
        {c1 + 1.0, 1e9, {c2}},
        {0.0, c2 - 1e-9, {c1}},
        {c1, c1, {c1}},            // both ends on the centre, narrower than a sample
        {c2, c2 + 100.0, {c2}},    // the centre on XStartNS is inside
        {c1 - 50.0, c2, {c1, c2}}, // and on XEndNS
        {std::nextafter(c1, 1e9), c2 - 1.0, {}},
        {c2 + 1.0, c1 - 1.0, {}},  // an empty window
        {kStartNs + 1e6, 1e9, {}}, // beyond the samples
    };
    for (const auto& w : windows) {
        ComPtr<IQvlTskPeakList> list = find(y, w.start, w.end);
        ASSERT_EQ(countOf(list.get()), static_cast<int32_t>(w.centres.size()))
            << w.start << " " << w.end;
        for (size_t k = 0; k < w.centres.size(); ++k)
            EXPECT_EQ(recordOf(list.get(), static_cast<int32_t>(k)).pkCenter, w.centres[k]);
    }
}

TEST(PeakFinder, ASaturatedTopIsCentredOnItsMiddle) {
    for (const double phase : {0.0, 0.3, 0.5}) {
        const Gaussian g{kStartNs + (400.0 + phase) * kIntervalNs, 2.0, 1e5};
        std::vector<int32_t> y = render(1024, {g});
        for (int32_t& v : y)
            v = std::min(v, 60'000); // the digitizer's full scale
        ComPtr<IQvlTskPeakList> list = find(y);
        ASSERT_EQ(countOf(list.get()), 1) << phase;
        EXPECT_NEAR(recordOf(list.get(), 0).pkCenter, g.centreNs, 0.5 * kIntervalNs) << phase;
    }
}

TEST(PeakFinder, MaxPeakCountKeepsTheHighestInTimeOrder) {
    const std::vector<int32_t> y = render(2048, {{kStartNs + 100.0, 2.0, 1000.0},
                                                 {kStartNs + 300.0, 2.0, 3000.0},
                                                 {kStartNs + 500.0, 2.0, 2000.0}});
    ComPtr<IQvlTskPeakFinder> f = finder(0.0, 1e9);
    ComPtr<IQvlTskPeakFindParams> p;
    ASSERT_EQ(f->get_Parameters(p.put()), S_OK);
    ASSERT_EQ(p->put_MaxPeakCount(2), S_OK);
    ASSERT_EQ(f->put_Parameters(p.get()), S_OK);
    ComPtr<IQvlTskPeakList> list;
    const SafeArray a = longs(y);
    ASSERT_EQ(f->FindPeaks(&a, kStartNs, list.put()), S_OK);
    ASSERT_EQ(countOf(list.get()), 2);
    EXPECT_NEAR(recordOf(list.get(), 0).pkHeight, 3000.0, 1.0);
    EXPECT_NEAR(recordOf(list.get(), 1).pkHeight, 2000.0, 1.0);
}

TEST(PeakFinder, SortsByAnyFieldAndConvertsToMassUnitsAndBack) {
    ComPtr<IQvlTskMTCalc> calc;
    ASSERT_EQ(createInstance(CLSID_QvlTskMTCalc, calc), S_OK);
    const std::vector<int32_t> y = render(4096, {{kStartNs + 300.0, 1.5, 1000.0},
                                                 {kStartNs + 800.0, 1.5, 3000.0},
                                                 {kStartNs + 1500.0, 1.5, 2000.0}});
    ComPtr<IQvlTskPeakList> list = find(y);
    ASSERT_EQ(countOf(list.get()), 3);
    ASSERT_EQ(list->Sort(kPeakSortHeight, kPeakSortDescending), S_OK);
    EXPECT_NEAR(recordOf(list.get(), 0).pkHeight, 3000.0, 1.0);
    EXPECT_NEAR(recordOf(list.get(), 2).pkHeight, 1000.0, 1.0);
    ASSERT_EQ(list->Sort(3, kPeakSortAscending), S_OK); // by centre
    EXPECT_NEAR(recordOf(list.get(), 0).pkCenter, kStartNs + 300.0, 1e-3);
    EXPECT_EQ(list->Sort(8, 0), E_INVALIDARG);
    EXPECT_EQ(list->Sort(5, 2), E_INVALIDARG);

    const PeakAttribs ns = recordOf(list.get(), 1);
    ASSERT_EQ(list->ConvertUnits(calc.get(), kPeakUnitsAmu), S_OK);
    const PeakAttribs amu = recordOf(list.get(), 1);
    double m = 0.0, low = 0.0, high = 0.0;
    calc->ConvertTimeToMass(ns.pkCenter, &m);
    calc->ConvertTimeToMass(ns.pkCenter - ns.pkFWHM / 2.0, &low);
    calc->ConvertTimeToMass(ns.pkCenter + ns.pkFWHM / 2.0, &high);
    EXPECT_EQ(amu.pkCenter, m);
    EXPECT_DOUBLE_EQ(amu.pkFWHM, high - low);
    EXPECT_DOUBLE_EQ(amu.pkResolution, m / (high - low));
    // m / FWHM is t / (2 FWHM) but for the offset B of the law.
    EXPECT_NEAR(amu.pkResolution, (ns.pkCenter - 120.0) / (2.0 * ns.pkFWHM),
                1e-3 * amu.pkResolution);
    EXPECT_EQ(amu.pkHeight, ns.pkHeight);
    EXPECT_EQ(amu.pkArea, ns.pkArea);
    int32_t unit = -1;
    ASSERT_EQ(list->get_Units(&unit), S_OK);
    EXPECT_EQ(unit, kPeakUnitsAmu);
    ASSERT_EQ(list->ConvertUnits(calc.get(), kPeakUnitsAmu), S_OK); // already amu
    EXPECT_EQ(recordOf(list.get(), 1).pkCenter, m);
    ASSERT_EQ(list->ConvertUnits(calc.get(), kPeakUnitsNs), S_OK);
    EXPECT_NEAR(recordOf(list.get(), 1).pkCenter, ns.pkCenter, 1e-7);
    EXPECT_NEAR(recordOf(list.get(), 1).pkFWHM, ns.pkFWHM, 1e-7);
    EXPECT_NEAR(recordOf(list.get(), 1).pkResolution, ns.pkResolution, 1e-9 * ns.pkResolution);
    EXPECT_EQ(list->ConvertUnits(calc.get(), 1), E_INVALIDARG);
    EXPECT_EQ(list->ConvertUnits(nullptr, kPeakUnitsAmu), E_POINTER);
}

TEST(PeakFinder, ListsAreTablesWhoseIndexesBeyondTheCountAreErrors) {
    ComPtr<IQvlTskPeakList> list = createPeakList();
    PeakAttribs p{};
    EXPECT_EQ(list->GetPeakAttributeInfo(0, true, &p), DISP_E_BADINDEX);
    int32_t index = -1;
    ASSERT_EQ(list->Append(&index), S_OK);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(list->Append(&index), S_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(countOf(list.get()), 2);
    EXPECT_EQ(recordOf(list.get(), 1).pkHeight, 0.0); // a blank record
    const PeakAttribs r{1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(list->Replace(1, r), S_OK);
    EXPECT_EQ(recordOf(list.get(), 1).pkResolution, 7.0);
    ASSERT_EQ(list->GetPeakAttributeInfo(2, false, &p), S_OK); // counted from 1
    EXPECT_EQ(p.pkSignalToNoise, 8.0);
    for (const int32_t bad : {2, -1, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(list->GetPeakAttributeInfo(bad, true, &p), DISP_E_BADINDEX) << bad;
        EXPECT_EQ(list->Replace(bad, r), DISP_E_BADINDEX) << bad;
    }
    EXPECT_EQ(list->GetPeakAttributeInfo(0, false, &p), DISP_E_BADINDEX);
    EXPECT_EQ(list->GetPeakAttributeInfo(3, false, &p), DISP_E_BADINDEX);
    ASSERT_EQ(list->Empty(), S_OK);
    EXPECT_EQ(countOf(list.get()), 0);
    EXPECT_EQ(list->GetPeakAttributeInfo(0, true, &p), DISP_E_BADINDEX);
}

TEST(PeakFinder, SettingsAreCopiesAndOnlyValidOnesAreTaken) {
    ComPtr<IQvlTskPeakFindParams> standalone;
    ASSERT_EQ(createInstance(CLSID_QvlTskPeakFindParams, standalone), S_OK);
    int32_t mode = 0;
    ASSERT_EQ(standalone->get_BaselineMethod(&mode), S_OK);
    EXPECT_EQ(mode, 3);
    ASSERT_EQ(standalone->get_CenterMethod(&mode), S_OK);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(standalone->put_BaselineMethod(2), E_INVALIDARG);
    EXPECT_EQ(standalone->put_CenterMethod(0), E_INVALIDARG);
    EXPECT_EQ(standalone->put_SamplingInterval(0.0), E_INVALIDARG);
    EXPECT_EQ(standalone->put_XStartNS(std::nan("")), E_INVALIDARG);
    EXPECT_EQ(standalone->put_ThresholdSigmas(-1.0), E_INVALIDARG);
    EXPECT_EQ(standalone->put_BaselineSpanSamples(0), E_INVALIDARG);
    double interval = 0.0;
    ASSERT_EQ(standalone->get_SamplingInterval(&interval), S_OK);
    EXPECT_EQ(interval, 1.0);

    // A window changed on the copy applies only once it is handed back.
    const std::vector<int32_t> y = render(1024, {{kStartNs + 100.0, 2.0, 1000.0}});
    const SafeArray a = longs(y);
    ComPtr<IQvlTskPeakFinder> f = finder(0.0, 1e9);
    ComPtr<IQvlTskPeakFindParams> p;
    ASSERT_EQ(f->get_Parameters(p.put()), S_OK);
    ASSERT_EQ(p->put_XEndNS(kStartNs + 50.0), S_OK);
    ComPtr<IQvlTskPeakList> list;
    ASSERT_EQ(f->FindPeaks(&a, kStartNs, list.put()), S_OK);
    EXPECT_EQ(countOf(list.get()), 1);
    ASSERT_EQ(f->put_Parameters(p.get()), S_OK);
    ASSERT_EQ(f->FindPeaks(&a, kStartNs, list.put()), S_OK);
    EXPECT_EQ(countOf(list.get()), 0);
    double end = 0.0;
    ComPtr<IQvlTskPeakFindParams> again;
    ASSERT_EQ(f->get_Parameters(again.put()), S_OK);
    ASSERT_EQ(again->get_XEndNS(&end), S_OK);
    EXPECT_EQ(end, kStartNs + 50.0);

    const SafeArray doublesArray = SafeArray::vector(VT_R8, 4);
    EXPECT_EQ(f->FindPeaks(&doublesArray, kStartNs, list.put()), E_INVALIDARG);
    EXPECT_EQ(list.get(), nullptr);
    const SafeArray empty = SafeArray::vector(VT_I4, 0);
    ASSERT_EQ(f->FindPeaks(&empty, kStartNs, list.put()), S_OK);
    EXPECT_EQ(countOf(list.get()), 0);
}

} // namespace
