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
    // Heights of the added ions relative to their drawn abundance, one per
    // ion (empty: all 1), so that a series of surveys can let them elute.
    std::vector<double> ionScale;
    // Signal variance per count: the model's ion statistics; 0 leaves only
    // the baseline noise.
    double countsPerIon = SpectrumConfig{}.countsPerIon;
    // The container number of the noise draw (0: the seed), so that a series
    // of surveys of the same ions differs in its noise.
    uint64_t containerNumber = 0;
};

struct TruePeak {
    double timeNs;
    double sigmaNs;
    double mz;
    double heightCounts; // above the baseline, summed over the transients
    double snr;          // height over the noise at its top (baseline and ion counts)
};

// One rendered ion: a calibrant or an added peptide-like ion, its charge and
// its isotope peaks as rendered (ascending m/z, the first monoisotopic).
struct RenderedIon {
    bool calibrant = false;
    int charge = 1;
    std::vector<double> mz;
    std::vector<double> heightCounts; // summed over the transients
    double monoMz() const { return mz.front(); }
    double monoSnr = 0.0; // of the monoisotopic peak, as TruePeak::snr
};

struct RenderedSurvey {
    std::vector<int> samples;
    double firstNs = 0.0;
    double binNs = 0.0;
    double noiseCounts = 0.0;    // sigma of the baseline noise
    double baselineCounts = 0.0; // mean baseline
    MassCalibration calibration;
    std::vector<TruePeak> truth;   // the rendered peaks inside the samples, ascending time
    std::vector<RenderedIon> ions; // every ion of the model, in the model's order
};

RenderedSurvey renderSurvey(const SurveyRecipe& recipe);

// Heights of `ions` ions over a run of `surveys` surveys in which each ion
// elutes once: a Gaussian over the surveys with its apex anywhere in the run
// and a width of 40 to 300 surveys, drawn from `seed`. Row s holds the ions'
// heights in survey s (SurveyRecipe::ionScale).
std::vector<std::vector<double>> elutionProfiles(uint64_t seed, int surveys, int ions);

// A full-format data container (type 1) of the survey's samples as the
// firmware lends it: its points, 1000 transients, acquisition mode
// `acquisitionMode` (2: 0.5 ns bins), period 1, running, time stamp
// `retentionTime` (s).
std::vector<uint32_t> surveyContainer(const RenderedSurvey& survey, float acquisitionMode,
                                      float retentionTime = 0.0f);

// The engine's calibration (g_A, g_T0) matching the model's axis:
// t = t0 + k sqrt(m/z) becomes t = (sqrt(m/z) / A + T0) x 1000.
void setEngineCalibration(const MassCalibration& axis);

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
