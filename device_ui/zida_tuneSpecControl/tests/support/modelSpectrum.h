// Profile spectra of the instrument's spectrum model as the board would
// deliver them: `points` samples from flight time 0 every spacingNs, summed
// over a number of transients, with the flight time of each calibrant peak.
#pragma once

#include <cstdint>
#include <vector>

#include "spectrumModel.h"

struct ModelSpectrum {
    static constexpr double kSpacingNs = 0.3;

    explicit ModelSpectrum(uint32_t points = 262'144, uint32_t transients = 4,
                           uint64_t container = 1)
        : model(SpectrumConfig{}) {
        std::vector<uint32_t> raw(points);
        model.render(raw.data(), 0, points, kSpacingNs, transients, container, false);
        intensities.assign(raw.begin(), raw.end());
    }
    // The tallest peaks inside the spectrum, tallest first.
    std::vector<SpectrumModel::Peak> tallest(size_t count) const {
        std::vector<SpectrumModel::Peak> peaks;
        const double end = kSpacingNs * static_cast<double>(intensities.size());
        for (const SpectrumModel::Peak& p : model.peaks())
            if (p.timeNs < end)
                peaks.push_back(p);
        std::sort(peaks.begin(), peaks.end(),
                  [](const auto& a, const auto& b) { return a.height > b.height; });
        peaks.resize(std::min(count, peaks.size()));
        return peaks;
    }

    SpectrumModel model;
    std::vector<int32_t> intensities;
};
