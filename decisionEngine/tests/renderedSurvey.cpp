// Rendering and scoring of test surveys (see renderedSurvey.h).
#include "renderedSurvey.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "atom.h"
#include "dataContainer.h"
#include "decision/ddeState.h"
#include "isotopes.h"
#include "parameterBlock.h"

namespace renderedSurvey {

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
constexpr double kModelEnvelopeFloor = 1e-3;  // the spectrum model's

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

} // namespace renderedSurvey

RenderedSurvey renderSurvey(const SurveyRecipe& recipe) {
    SpectrumConfig config;
    config.seed = recipe.seed;
    config.countsPerIon = recipe.countsPerIon;
    std::mt19937_64 random(recipe.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < recipe.ions; ++i) {
        const int charge = 1 + static_cast<int>(i % 4);
        const double mz = renderedSurvey::kLowestMz +
                          (renderedSurvey::kHighestMz - renderedSurvey::kLowestMz) * unit(random);
        const double abundance = std::exp(std::log(renderedSurvey::kLeastAbundance) * unit(random));
        const double scale =
            static_cast<size_t>(i) < recipe.ionScale.size() ? recipe.ionScale[i] : 1.0;
        config.calibrants.push_back(
            {renderedSurvey::averagineIon(mz, charge), charge, abundance * scale});
    }
    const size_t calibrants = config.calibrants.size() - static_cast<size_t>(recipe.ions);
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
                 recipe.containerNumber ? recipe.containerNumber : recipe.seed, false);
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

    // The model's peaks are its ions' envelopes back to back, in list order.
    size_t next = 0;
    for (size_t k = 0; k < config.calibrants.size(); ++k) {
        const CalibrantIon& ion = config.calibrants[k];
        std::string error;
        const size_t n =
            isotopeEnvelope(ion.formula, ion.charge, &error, renderedSurvey::kModelEnvelopeFloor)
                .size();
        RenderedIon r;
        r.calibrant = k < calibrants;
        r.charge = ion.charge;
        for (size_t j = next; j < next + n && j < model.peaks().size(); ++j) {
            r.mz.push_back(model.peaks()[j].mz);
            r.heightCounts.push_back(model.peaks()[j].height * t);
        }
        next += n;
        if (r.mz.empty())
            continue;
        const double h = r.heightCounts.front();
        r.monoSnr = h / std::sqrt(s.noiseCounts * s.noiseCounts + config.countsPerIon * h);
        s.ions.push_back(std::move(r));
    }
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
        const double reach = renderedSurvey::kIsolationSigmas * p.sigmaNs;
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
        const bool alone = isolated(i, renderedSurvey::kNeighbourShare);
        ++score.truthAbove;
        score.isolatedAbove += alone ? 1 : 0;
        const double error = nearest(p.timeNs);
        if (std::fabs(error) > renderedSurvey::kMatchSigmas * p.sigmaNs)
            continue;
        ++score.foundAbove;
        score.isolatedFound += alone ? 1 : 0;
        if (p.snr < errorSnr || !isolated(i, renderedSurvey::kErrorNeighbourShare))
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
            hit = std::fabs(it->timeNs - c) <= renderedSurvey::kMatchSigmas * it->sigmaNs;
        for (auto it = at; it != truth.begin() && !hit;) {
            --it;
            if (c - it->timeNs > 10.0 * it->sigmaNs)
                break;
            hit = std::fabs(it->timeNs - c) <= renderedSurvey::kMatchSigmas * it->sigmaNs;
        }
        score.matched += hit ? 1 : 0;
    }
    return score;
}

std::vector<uint32_t> surveyContainer(const RenderedSurvey& s, float acquisitionMode,
                                      float retentionTime) {
    std::vector<uint32_t> c(kContainerHeadWords + s.samples.size(), 0);
    c[CAtom::ulLen] = static_cast<uint32_t>(c.size());
    c[CAtom::ulType] = eDataContainer;
    c[CAtom::m_ulDataFormat] = kFormatFull;
    c[CAtom::m_fTimeStamp] = floatToWord(retentionTime);
    uint32_t* block = setpointBlock(c.data());
    setBlockFloat(block, e_numberOfPoints, static_cast<float>(s.samples.size()));
    setBlockFloat(block, e_numberOfTransients, 1000.0f);
    setBlockFloat(block, e_acquisitionSpeed, acquisitionMode);
    setBlockInt(block, e_period_tag, 1);
    setBlockInt(readbackBlock(c.data()), e_run_state, 4);
    std::memcpy(c.data() + kContainerHeadWords, s.samples.data(), s.samples.size() * 4);
    return c;
}

std::vector<std::vector<double>> elutionProfiles(uint64_t seed, int surveys, int ions) {
    constexpr double kNarrowest = 40.0; // surveys
    constexpr double kWidest = 300.0;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> apex(0.0, surveys);
    std::uniform_real_distribution<double> width(kNarrowest, kWidest);
    std::vector<std::vector<double>> scale(static_cast<size_t>(surveys),
                                           std::vector<double>(static_cast<size_t>(ions)));
    for (int i = 0; i < ions; ++i) {
        const double a = apex(random);
        const double w = width(random);
        for (int s = 0; s < surveys; ++s)
            scale[static_cast<size_t>(s)][static_cast<size_t>(i)] =
                std::exp(-0.5 * std::pow((s - a) / w, 2.0));
    }
    return scale;
}

void setEngineCalibration(const MassCalibration& axis) {
    g_A = 1000.0 / axis.kNsPerSqrtMz;
    g_T0 = axis.t0Ns / 1000.0;
}
