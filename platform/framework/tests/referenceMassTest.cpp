#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "QvlTskMTCalc.h"
#include "ReferenceMassCorrector.h"
#include "classRegistry.h"
#include "spectrumModel.h"
#include "taskMemory.h"

namespace {

// A 2 GHz digitizer's 0.5 ns bins to beyond m/z 2675.
constexpr double kBinNs = 0.5;
constexpr int32_t kSamples = 160000;
constexpr uint32_t kTransients = 100;

// Spectra of the sodium formate series whose masses the default calibration
// reads ppm too high (the flight time grows by half as many ppm after t0).
class DriftedSpectra {
  public:
    DriftedSpectra(double driftPpm, double noise, uint64_t seed = 1) {
        SpectrumConfig config;
        config.calibration.kNsPerSqrtMz *= 1.0 + driftPpm * 0.5e-6;
        config.noise = noise;
        config.countsPerIon = noise > 0.0 ? kDefaultCountsPerIon : 0.0;
        config.seed = seed;
        model_ = std::make_unique<SpectrumModel>(config);
    }
    std::vector<int32_t> render(uint64_t container) const {
        std::vector<uint32_t> raw(kSamples);
        model_->render(raw.data(), 0, kSamples, kBinNs, kTransients, container, false);
        return {raw.begin(), raw.end()};
    }
    // The tallest peak between two m/z, as the model placed it.
    SpectrumModel::Peak tallest(double low, double high) const {
        SpectrumModel::Peak best{};
        for (const auto& p : model_->peaks())
            if (p.mz > low && p.mz < high && p.height > best.height)
                best = p;
        return best;
    }

  private:
    std::unique_ptr<SpectrumModel> model_;
};

struct Correction {
    std::vector<int32_t> results;
    std::vector<ComPtr<IQvlTskMTCalc>> calculators; // null where a polarity got none
};

class Corrector {
  public:
    Corrector(std::vector<double> positive, std::vector<double> negative, int32_t windowPpm,
              int32_t threshold, int32_t cycles) {
        EXPECT_EQ(createInstance(CLSID_ReferenceMassCorrector, istd_), S_OK);
        ComPtr<IQvlTskMTCalc> pos, neg;
        EXPECT_EQ(createInstance(CLSID_QvlTskMTCalc, pos), S_OK);
        EXPECT_EQ(createInstance(CLSID_QvlTskMTCalc, neg), S_OK);
        MassTimeParameters p = defaultMassTimeParameters();
        p.BinWidth = kBinNs;
        EXPECT_EQ(pos->PutCalibrationParameters(p), S_OK);
        p.Polarity = 1;
        EXPECT_EQ(neg->PutCalibrationParameters(p), S_OK);
        EXPECT_EQ(istd_->Initialize(pos.get(), neg.get(), static_cast<int32_t>(positive.size()),
                                    static_cast<int32_t>(negative.size()),
                                    positive.empty() ? nullptr : positive.data(),
                                    negative.empty() ? nullptr : negative.data(), windowPpm,
                                    threshold, cycles, 1, 0.0),
                  S_OK);
    }
    IISTD* operator->() { return istd_.get(); }
    void cycle(const std::vector<std::vector<int32_t>>& experiments) {
        ASSERT_EQ(istd_->BeginCycle(), S_OK);
        for (const auto& samples : experiments)
            ASSERT_EQ(istd_->AppendSpectrum(samples.empty() ? nullptr : samples.data(),
                                            static_cast<int32_t>(samples.size()), 0),
                      S_OK);
    }
    Correction end() {
        int32_t count = 0;
        IUnknown** calcs = nullptr;
        int32_t* results = nullptr;
        Correction c;
        EXPECT_EQ(istd_->EndCycle2(&count, &calcs, &results), S_OK);
        for (int32_t i = 0; i < count; ++i) {
            c.results.push_back(results[i]);
            ComPtr<IQvlTskMTCalc> calc;
            if (calcs[i]) {
                calcs[i]->QueryInterface(IQvlTskMTCalc::iid, reinterpret_cast<void**>(&calc));
                calcs[i]->Release();
            }
            c.calculators.push_back(calc);
        }
        CoTaskMemFree(calcs);
        CoTaskMemFree(results);
        return c;
    }

  private:
    ComPtr<IISTD> istd_;
};

double ppmError(IQvlTskMTCalc* calc, const SpectrumModel::Peak& peak) {
    double mz = 0;
    EXPECT_EQ(calc->ConvertTimeToMass(peak.timeNs, &mz), S_OK);
    return (mz - peak.mz) / peak.mz * 1e6;
}

// Peaks across the range that are not reference ions.
const std::vector<std::pair<double, double>> kOtherPeaks = {
    {80, 100}, {350, 370}, {600, 640}, {880, 940}, {1100, 1200}, {1500, 1600}, {2100, 2150}};

TEST(ReferenceMassCorrector, DriftedSpectraAreCorrectedOverTheWholeRange) {
    struct Case {
        double noise;
        double tolerancePpm;
    } cases[] = {{0.0, 1.0}, {0.6, 3.0}};
    for (const Case& c : cases) {
        const DriftedSpectra spectra(20.0, c.noise);
        const auto low = spectra.tallest(200, 260);
        const auto high = spectra.tallest(1700, 1750);
        Corrector corrector({low.mz, high.mz}, {}, 100, 2000, 3);
        for (uint64_t k = 0; k < 3; ++k)
            corrector.cycle({spectra.render(k)});
        const Correction result = corrector.end();
        ASSERT_EQ(result.results, std::vector<int32_t>{kReferenceMassesAll});
        ASSERT_TRUE(result.calculators[0]);
        IQvlTskMTCalc* calc = result.calculators[0].get();
        ComPtr<IQvlTskMTCalc> before;
        ASSERT_EQ(createInstance(CLSID_QvlTskMTCalc, before), S_OK);
        EXPECT_NEAR(ppmError(before.get(), low), 20.0, 0.5) << "the drift the spectra carry";
        for (const auto& ion : {low, high})
            EXPECT_NEAR(ppmError(calc, ion), 0.0, c.tolerancePpm) << "noise " << c.noise;
        for (const auto& [from, to] : kOtherPeaks)
            EXPECT_NEAR(ppmError(calc, spectra.tallest(from, to)), 0.0, c.tolerancePpm)
                << "noise " << c.noise << " near " << from;
    }
}

TEST(ReferenceMassCorrector, OneIonRefitsAAlone) {
    const DriftedSpectra spectra(20.0, 0.0);
    const auto ion = spectra.tallest(550, 650);
    Corrector corrector({ion.mz}, {}, 100, 2000, 1);
    corrector.cycle({spectra.render(0)});
    const Correction result = corrector.end();
    ASSERT_EQ(result.results, std::vector<int32_t>{kReferenceMassesAll});
    MassTimeCoefficients c;
    ASSERT_EQ(result.calculators[0]->GetCoefficients(&c), S_OK);
    EXPECT_EQ(c.values[1], kDefaultMassTimeB);
    EXPECT_NE(c.values[0], kDefaultMassTimeA);
    EXPECT_NEAR(ppmError(result.calculators[0].get(), ion), 0.0, 1.0);
}

TEST(ReferenceMassCorrector, ResultTellsAllSomeOrNoReferenceIonsFound) {
    const DriftedSpectra spectra(20.0, 0.0);
    const double a = spectra.tallest(200, 260).mz;
    const double b = spectra.tallest(880, 940).mz;
    const double nothing = 1234.5; // no peak within the window
    struct Case {
        std::vector<double> masses;
        int32_t threshold;
        int32_t result;
    } cases[] = {{{a, b}, 2000, kReferenceMassesAll},
                 {{a, nothing}, 2000, kReferenceMassesSome},
                 {{nothing}, 2000, kReferenceMassesNone},
                 {{a, b}, 1000000, kReferenceMassesNone}}; // threshold above every ion
    for (const Case& c : cases) {
        Corrector corrector(c.masses, {}, 100, c.threshold, 1);
        corrector.cycle({spectra.render(0)});
        const Correction result = corrector.end();
        ASSERT_EQ(result.results.size(), 1u);
        EXPECT_EQ(result.results[0], c.result) << c.masses.size() << " " << c.threshold;
        EXPECT_EQ(static_cast<bool>(result.calculators[0]), c.result != kReferenceMassesNone);
    }
}

TEST(ReferenceMassCorrector, MissedScansFindNothingAndPeriodsGiveOneCalculatorPerPolarity) {
    const DriftedSpectra positive(20.0, 0.0);
    const DriftedSpectra negative(-30.0, 0.0);
    const auto pos = positive.tallest(200, 260);
    const auto neg = negative.tallest(880, 940);
    Corrector corrector({pos.mz}, {neg.mz}, 100, 2000, 1);
    const int32_t polarities[] = {1, 0}; // negative first: positive still comes first
    ASSERT_EQ(corrector->BeginPeriod(2, polarities), S_OK);
    corrector.cycle({negative.render(0), positive.render(0)});
    Correction result = corrector.end();
    ASSERT_EQ(result.results, (std::vector<int32_t>{kReferenceMassesAll, kReferenceMassesAll}));
    MassTimeParameters p;
    ASSERT_EQ(result.calculators[1]->GetCalibrationParameters(&p), S_OK);
    EXPECT_NE(p.Polarity, 0);
    EXPECT_NEAR(ppmError(result.calculators[0].get(), pos), 0.0, 1.0);
    EXPECT_NEAR(ppmError(result.calculators[1].get(), neg), 0.0, 1.0);

    corrector.cycle({{}, {}}); // two missed scans
    result = corrector.end();
    EXPECT_EQ(result.results, (std::vector<int32_t>{kReferenceMassesNone, kReferenceMassesNone}));
    EXPECT_FALSE(result.calculators[0]);
    EXPECT_FALSE(result.calculators[1]);
}

TEST(ReferenceMassCorrector, AveragesTheLastCyclesToAverage) {
    // Cycle k drifts 10 k ppm: with three cycles averaged, the fit after
    // cycle k sits on the mean drift of cycles k - 2 to k.
    const double drifts[] = {0.0, 10.0, 20.0, 30.0, 40.0};
    std::vector<DriftedSpectra> spectra;
    for (const double d : drifts)
        spectra.emplace_back(d, 0.0);
    const auto low = spectra[0].tallest(200, 260);
    const auto high = spectra[0].tallest(880, 940);
    Corrector corrector({low.mz, high.mz}, {}, 100, 2000, 3);
    ComPtr<IQvlTskMTCalc> plain;
    ASSERT_EQ(createInstance(CLSID_QvlTskMTCalc, plain), S_OK);
    for (size_t k = 0; k < 5; ++k) {
        corrector.cycle({spectra[k].render(k)});
        if (k < 2)
            continue;
        const Correction result = corrector.end();
        ASSERT_TRUE(result.calculators[0]);
        // What the corrected law reads for the ion where the plain one read it
        // unshifted is the ion shifted back by the mean drift.
        const double mean = (drifts[k - 2] + drifts[k - 1] + drifts[k]) / 3.0;
        double t = 0, mz = 0;
        ASSERT_EQ(plain->ConvertMassToTime(high.mz, &t), S_OK);
        ASSERT_EQ(result.calculators[0]->ConvertTimeToMass(t, &mz), S_OK);
        EXPECT_NEAR((mz - high.mz) / high.mz * 1e6, -mean, 1.0) << "after cycle " << k;
    }
}

TEST(ReferenceMassCorrector, RefusesBadSetUp) {
    ComPtr<IISTD> istd;
    ASSERT_EQ(createInstance(CLSID_ReferenceMassCorrector, istd), S_OK);
    ComPtr<IQvlTskMTCalc> calc;
    ASSERT_EQ(createInstance(CLSID_QvlTskMTCalc, calc), S_OK);
    const double mz = 500.0;
    EXPECT_EQ(istd->AppendSpectrum(nullptr, 0, 0), E_UNEXPECTED);
    EXPECT_EQ(istd->Initialize(calc.get(), calc.get(), 1, 0, &mz, nullptr, 100, 10, 4, 1, 0.0),
              E_INVALIDARG); // an even count of cycles
    EXPECT_EQ(istd->Initialize(calc.get(), calc.get(), 1, 0, nullptr, nullptr, 100, 10, 3, 1, 0.0),
              E_INVALIDARG);
    ASSERT_EQ(istd->Initialize(calc.get(), calc.get(), 1, 0, &mz, nullptr, 100, 10, 3, 1, 0.0),
              S_OK);
    const int32_t nine[9] = {};
    EXPECT_EQ(istd->BeginPeriod(9, nine), E_INVALIDARG);
    const int32_t samples[4] = {1, 2, 3, 4};
    EXPECT_EQ(istd->AppendSpectrum(samples, 4, -1000000), S_OK); // the window lies outside
}

} // namespace
