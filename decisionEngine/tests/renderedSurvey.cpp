// Rendering and scoring of test surveys (see renderedSurvey.h).
#include "renderedSurvey.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace {

constexpr double kLowestMz = 50.0;
constexpr double kHighestMz = 3000.0;
constexpr double kLeastAbundance = 0.002;
constexpr double kProtonMass = 1.00728;
constexpr double kAveragineResidue = 111.1254; // Da, with its C, H, N, O, S counts
constexpr double kAveragine[] = {4.9384, 7.7583, 1.3577, 1.4773, 0.0417};
constexpr double kMatchSigmas = 2.0;
constexpr double kIsolationSigmas = 10.0;
constexpr double kNeighbourShare = 0.1;       // for the recall of isolated peaks
constexpr double kErrorNeighbourShare = 0.01; // for centroid errors

// An averagine ion of about this m/z and charge, its protons included.
std::string averagineIon(double mz, int charge) {
    const double units = (mz * charge - charge * kProtonMass) / kAveragineResidue;
    const char* symbols[] = {"C", "H", "N", "O", "S"};
    std::string formula;
    for (int e = 0; e < 5; ++e) {
        long n = std::lround(kAveragine[e] * units) + (e == 1 ? charge : 0);
        if (e == 0)
            n = std::max(n, 1L);
        if (n > 0)
            formula += symbols[e] + std::to_string(n);
    }
    return formula;
}

} // namespace

RenderedSurvey renderSurvey(const SurveyRecipe& recipe) {
    SpectrumConfig config;
    config.seed = recipe.seed;
    config.countsPerIon = recipe.countsPerIon;
    std::mt19937_64 random(recipe.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < recipe.ions; ++i) {
        const int charge = 1 + static_cast<int>(i % 4);
        const double mz = kLowestMz + (kHighestMz - kLowestMz) * unit(random);
        const double abundance = std::exp(std::log(kLeastAbundance) * unit(random));
        config.calibrants.push_back({averagineIon(mz, charge), charge, abundance});
    }
    const SpectrumModel model(config);

    RenderedSurvey s;
    s.binNs = recipe.binNs;
    s.firstNs = static_cast<double>(recipe.firstBin) * recipe.binNs;
    s.calibration = config.calibration;
    const double t = recipe.transients;
    s.noiseCounts = config.noise * std::sqrt(t);
    s.baselineCounts = config.baseline * t;
    std::vector<uint32_t> points(recipe.bins);
    model.render(points.data(), recipe.firstBin, recipe.bins, recipe.binNs, recipe.transients,
                 recipe.seed, false);
    s.samples.assign(points.begin(), points.end());
    const double lastNs = s.firstNs + recipe.binNs * (recipe.bins - 1);
    for (const SpectrumModel::Peak& p : model.peaks()) {
        if (p.timeNs < s.firstNs || p.timeNs > lastNs)
            continue;
        // The noise at the peak's top: the baseline's and the ions' own
        // counting noise (variance countsPerIon per count).
        const double height = p.height * t;
        const double noise =
            std::sqrt(s.noiseCounts * s.noiseCounts + config.countsPerIon * height);
        s.truth.push_back({p.timeNs, p.sigmaNs, p.mz, height, height / noise});
    }
    std::sort(s.truth.begin(), s.truth.end(),
              [](const TruePeak& a, const TruePeak& b) { return a.timeNs < b.timeNs; });
    return s;
}

SurveyScore scoreSurvey(const RenderedSurvey& survey, const std::vector<double>& centresNs,
                        double minSnr, double errorSnr) {
    SurveyScore score;
    score.reported = static_cast<int>(centresNs.size());
    const auto nearest = [&](double t) {
        const auto at = std::lower_bound(centresNs.begin(), centresNs.end(), t);
        double best = INFINITY;
        if (at != centresNs.end())
            best = *at - t;
        if (at != centresNs.begin() && std::fabs(*(at - 1) - t) < std::fabs(best))
            best = *(at - 1) - t;
        return best;
    };
    const std::vector<TruePeak>& truth = survey.truth;
    double sumNs = 0.0;
    double sumPpm = 0.0;
    const auto isolated = [&](size_t i, double share) {
        const TruePeak& p = truth[i];
        const double reach = kIsolationSigmas * p.sigmaNs;
        for (size_t j = i; j-- > 0 && p.timeNs - truth[j].timeNs < reach;)
            if (truth[j].heightCounts >= share * p.heightCounts)
                return false;
        for (size_t j = i + 1; j < truth.size() && truth[j].timeNs - p.timeNs < reach; ++j)
            if (truth[j].heightCounts >= share * p.heightCounts)
                return false;
        return true;
    };
    for (size_t i = 0; i < truth.size(); ++i) {
        const TruePeak& p = truth[i];
        if (p.snr < minSnr)
            continue;
        const bool alone = isolated(i, kNeighbourShare);
        ++score.truthAbove;
        score.isolatedAbove += alone ? 1 : 0;
        const double error = nearest(p.timeNs);
        if (std::fabs(error) > kMatchSigmas * p.sigmaNs)
            continue;
        ++score.foundAbove;
        score.isolatedFound += alone ? 1 : 0;
        if (p.snr < errorSnr || !isolated(i, kErrorNeighbourShare))
            continue;
        ++score.errorPeaks;
        sumNs += std::fabs(error);
        score.maxErrorNs = std::max(score.maxErrorNs, std::fabs(error));
        const double mz = survey.calibration.mzAtTime(p.timeNs + error);
        sumPpm += std::fabs(mz - p.mz) / p.mz * 1e6;
    }
    if (score.errorPeaks > 0) {
        score.meanErrorNs = sumNs / score.errorPeaks;
        score.meanErrorPpm = sumPpm / score.errorPeaks;
    }
    for (double c : centresNs) {
        const auto at = std::lower_bound(truth.begin(), truth.end(), c,
                                         [](const TruePeak& p, double t) { return p.timeNs < t; });
        bool hit = false;
        for (auto it = at; it != truth.end() && !hit && it->timeNs - c < 10.0 * it->sigmaNs; ++it)
            hit = std::fabs(it->timeNs - c) <= kMatchSigmas * it->sigmaNs;
        for (auto it = at; it != truth.begin() && !hit;) {
            --it;
            if (c - it->timeNs > 10.0 * it->sigmaNs)
                break;
            hit = std::fabs(it->timeNs - c) <= kMatchSigmas * it->sigmaNs;
        }
        score.matched += hit ? 1 : 0;
    }
    return score;
}
