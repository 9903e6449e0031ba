// Survey spectra rendered by the emulated instrument's spectrum model for
// the peak finders' tests and benchmark: the calibrant clusters plus ions of
// charges 1 to 4 over the model's baseline and noise, with the list of the
// rendered peaks as the truth, and the score of a finder's centres against it.
#pragma once

#include <cstdint>
#include <vector>

#include "spectrumModel.h"

struct SurveyRecipe {
    uint64_t seed = 1;
    uint64_t firstBin = 0;
    uint32_t bins = 262'144;
    double binNs = 0.5;
    uint32_t transients = 1000;
    int ions = 60; // besides the calibrants, m/z 50 to 3000
    // Signal variance per count: the model's ion statistics; 0 leaves only
    // the baseline noise.
    double countsPerIon = SpectrumConfig{}.countsPerIon;
};

struct TruePeak {
    double timeNs;
    double sigmaNs;
    double mz;
    double heightCounts; // above the baseline, summed over the transients
    double snr;          // height over the noise at its top (baseline and ion counts)
};

struct RenderedSurvey {
    std::vector<int> samples;
    double firstNs = 0.0;
    double binNs = 0.0;
    double noiseCounts = 0.0;    // sigma of the baseline noise
    double baselineCounts = 0.0; // mean baseline
    MassCalibration calibration;
    std::vector<TruePeak> truth; // the rendered peaks inside the samples, ascending time
};

RenderedSurvey renderSurvey(const SurveyRecipe& recipe);

struct SurveyScore {
    int truthAbove = 0;    // true peaks above the S/N floor
    int foundAbove = 0;    // of them, with a centre within 2 sigma
    int isolatedAbove = 0; // true peaks above the floor without a neighbour (below)
    int isolatedFound = 0;
    int reported = 0;         // centres reported
    int matched = 0;          // centres within 2 sigma of some true peak
    double meanErrorNs = 0.0; // |centre - truth| of the found peaks above the error floor
    double maxErrorNs = 0.0;
    double meanErrorPpm = 0.0; // the same in m/z
    int errorPeaks = 0;
    double recall() const { return truthAbove ? double(foundAbove) / truthAbove : 1.0; }
    double isolatedRecall() const {
        return isolatedAbove ? double(isolatedFound) / isolatedAbove : 1.0;
    }
    double precision() const { return reported ? double(matched) / reported : 1.0; }
};

// Scores centres (ns, ascending) against the truth: recall above `minSnr`,
// also of the isolated true peaks (no other true peak of a tenth of their
// height or more within 10 sigma), and the centroid errors of the true peaks
// above `errorSnr` without a neighbour of a hundredth of their height there.
SurveyScore scoreSurvey(const RenderedSurvey& survey, const std::vector<double>& centresNs,
                        double minSnr, double errorSnr);
