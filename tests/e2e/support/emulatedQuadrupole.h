// The emulated quadrupole's truth, as config/instrument/tuneResponse.txt
// holds it for the tunable instrument: by peak width (Narrow, Medium, Wide)
// the DAC words at which a profile of an ion of m/z m peaks at m with the
// target FWHM at every mass. Away from them the peak stands at m (1 + g) + b
// with a FWHM of W0 + G m: the mass axis rises with its words, the band
// narrows with its own (32760 counts a unit of gain, 204.75 a m/z of offset),
// by the law of the peak width whose true width offset lies nearest the
// word in force.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace emulatedQuadrupole {

// The four DAC words of one peak width, as the driver's setpoints 78 to 81
// order them.
struct Words {
    double massGain, massOffset, widthGain, widthOffset;
};

struct Truth {
    Words words;
    double width; // the FWHM at the true width offset
};

inline constexpr std::array<Truth, 3> kTruth = {{{{2090, 2030, 2070, 2656}, 0.7},
                                                 {{2090, 2020, 2070, 2533}, 1.3},
                                                 {{2090, 2010, 2070, 1980}, 4.0}}};

inline constexpr double kGainCountsPerUnit = 32760.0;
inline constexpr double kOffsetCountsPerMz = 204.75;

// The peak width whose law holds for the words in force: the one whose true
// width offset lies nearest the width offset word.
inline const Truth& heldBy(const Words& w) {
    size_t k = 0;
    for (size_t i = 1; i < kTruth.size(); ++i)
        if (std::fabs(kTruth[i].words.widthOffset - w.widthOffset) <
            std::fabs(kTruth[k].words.widthOffset - w.widthOffset))
            k = i;
    return kTruth[k];
}

// Where the profile of an ion of m/z m peaks with the words in force.
inline double centre(const Words& w, double m) {
    const Words& t = heldBy(w).words;
    const double g = (w.massGain - t.massGain) / kGainCountsPerUnit;
    const double b = (w.massOffset - t.massOffset) / kOffsetCountsPerMz;
    return m * (1.0 + g) + b;
}

// The FWHM of that profile.
inline double width(const Words& w, double m) {
    const Truth& t = heldBy(w);
    const double slope = (t.words.widthGain - w.widthGain) / kGainCountsPerUnit;
    const double w0 = t.width + (t.words.widthOffset - w.widthOffset) / kOffsetCountsPerMz;
    return w0 + slope * m;
}

} // namespace emulatedQuadrupole
