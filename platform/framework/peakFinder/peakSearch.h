// The peak search behind the framework's peak finder (QvlTskPeakFind.h): the
// peaks of a run of 32-bit abundances whose n-th sample lies at the start
// time + n x the sampling interval (ns), with their centres in a time window.
//
// Baseline: the median of the samples of the window, widened to at least
// BaselineSpanSamples where the spectrum has them (of a regular selection of
// 32,768 of them in a longer window), then twice more the median
// of the samples within 3 sigma of the last one; sigma, the noise, is 1.4826
// x their median absolute deviation (their rms deviation where that is 0, as
// on flat integer data). A median of samples, it is never negative when the
// samples are not. The detection threshold is ThresholdSigmas x the noise,
// and never below MinimumHeight.
// Detection: a local maximum (a plateau counts as one, its apex in its middle)
// that stands above the baseline and above the higher of its two valleys by
// the threshold, that valley below half its height; a valley is the lowest
// sample before the signal meets the baseline or rises above the apex, so
// noise on a peak's top or tail, and a shoulder not resolved at half height,
// is no peak of its own.
// Record, all above the baseline: the centre and height of the Gaussian
// through the apex and its two neighbours (ln y is a parabola: exact for a
// Gaussian at any sampling; a parabola in y where a neighbour is not above
// the baseline), or, where more than three samples stand above a tenth of
// the height, of the Gaussian fitted to all of those (the same for a
// Gaussian, steadier on noise); the full width at half that height, each side's crossing on
// the Gaussian through the three samples around it (again exact), linear
// between the two samples where those are not all above the baseline, twice
// the other side where one side has none; the area as the sum over the
// peak's samples x the interval (counts x ns); the resolution centre /
// (2 FWHM), the ns form of m / FWHM; the signal-to-noise as height / noise.
// Stateless; values in, values out.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// One peak: eight doubles in this order (64 bytes). Positions and widths are
// in the list's x unit (ns as found, m/z after conversion to mass units).
struct PeakAttribs {
    double pkApexX;         // the highest sample's position
    double pkApexY;         // that sample's abundance as found (baseline included)
    double pkArea;          // above the baseline, counts x ns
    double pkCenter;        // the interpolated centre
    double pkFWHM;          // full width at half height
    double pkHeight;        // the interpolated height above the baseline
    double pkResolution;    // centre / (2 FWHM) in ns, m / FWHM in m/z
    double pkSignalToNoise; // height / noise (0 on noiseless data)
};
static_assert(sizeof(PeakAttribs) == 64);

// The baseline record of a search: five doubles (40 bytes).
struct PeakBaseline {
    double blValue;     // the baseline level, counts
    double blNoise;     // the noise sigma around it
    double blThreshold; // the detection threshold above it
    double blStartNS;   // times of the first and the last sample it was taken from
    double blEndNS;
};
static_assert(sizeof(PeakBaseline) == 40);

// The values that select the behaviour above (the only ones there are).
inline constexpr int32_t kPeakBaselineRobust = 3;
inline constexpr int32_t kPeakCenterGaussian = 1;

struct PeakFindSettings {
    double thresholdSigmas = 6.0; // the detection threshold in noise sigmas
    double minimumHeight = 1.0;   // counts above the baseline in any case
    double samplingIntervalNs = 1.0;
    double xStartNs = -DBL_MAX; // centres inside [xStartNs, xEndNs] are reported
    double xEndNs = DBL_MAX;
    int32_t baselineMethod = kPeakBaselineRobust;
    int32_t baselineSpanSamples = 512;
    // A profile's window, mostly one peak: the baseline is the lower of the
    // region's level and that of its two tails (the outer sixth of the
    // samples each side, at least 3), measured the same way, since a peak
    // holding more than half the samples lifts the region's median.
    bool tailBaseline = false;
    double minimumFwhmNs = 0.0; // narrower peaks are dropped as spikes
    int32_t maxPeakCount = 0;   // 0 or less: every peak; else the highest, in time order
    int32_t centerMethod = kPeakCenterGaussian;
};

// True when every setting is one the search takes: a finite, positive
// interval, finite window ends, a threshold, height and width not below 0,
// a span of at least one sample and the two method values above.
bool validPeakFindSettings(const PeakFindSettings& settings);

struct PeakSearchResult {
    std::vector<PeakAttribs> peaks; // in time order
    PeakBaseline baseline{};
};

// The settings must be valid. An empty run, or a window that holds no
// sample, gives no peak and a zero baseline record.
PeakSearchResult findPeaks(std::span<const int32_t> samples, double startTimeNs,
                           const PeakFindSettings& settings);
