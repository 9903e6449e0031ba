// Synthetic spectra (see spectrumModel.h): peak list from the calibrants'
// isotope envelopes, Gaussian peaks in flight time, digitizer saturation per
// transient, baseline and noise from a counter-based generator.
#include "spectrumModel.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "isotopes.h"

namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493; // 2 sqrt(2 ln 2)
constexpr double kPeakReachSigmas = 6.0;
constexpr double kEnvelopeFloor = 1e-3;
constexpr double kLn2 = 0.6931471805599453;
// Bins whose signal is worked out at a time (32 KiB of doubles).
constexpr uint64_t kRenderBlockBins = 4096;

// splitmix64: a fast, well-mixed hash of a 64-bit counter.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A standard normal deviate for one sample: four 16-bit uniforms summed
// (variance 1/3 each group of four), scaled to unit variance.
double gaussian(uint64_t streamKey, uint64_t sample) {
    const uint64_t h = mix(streamKey ^ mix(sample));
    double sum = 0.0;
    for (int i = 0; i < 4; ++i)
        sum += static_cast<double>((h >> (16 * i)) & 0xFFFF) / 65535.0;
    return (sum - 2.0) * 1.7320508075688772; // sqrt(12 / 4)
}

uint32_t toPoint(double value, double ceiling) {
    return static_cast<uint32_t>(std::clamp(value, 0.0, ceiling) + 0.5);
}

// The bins from `lo` to `hi` (none when lo > hi) that a peak centred at
// `centreNs` reaches, among the bins from `firstBin` to `lastBin`.
struct BinRange {
    double lo;
    double hi;
};
BinRange binsReached(double centreNs, double sigmaNs, double spacingNs, double firstBin,
                     double lastBin) {
    const double reach = kPeakReachSigmas * sigmaNs;
    return {std::max(std::ceil((centreNs - reach) / spacingNs), firstBin),
            std::min(std::floor((centreNs + reach) / spacingNs), lastBin)};
}

} // namespace

double MassCalibration::flightTimeNs(double mz) const {
    return t0Ns + kNsPerSqrtMz * std::sqrt(std::max(mz, 0.0));
}

double MassCalibration::mzAtTime(double ns) const {
    if (ns <= t0Ns || kNsPerSqrtMz <= 0.0)
        return 0.0;
    const double root = (ns - t0Ns) / kNsPerSqrtMz;
    return root * root;
}

std::vector<CalibrantIon> defaultCalibrants() {
    std::vector<CalibrantIon> ions;
    for (int n = 1; n <= 39; n += 2) {
        const std::string count = n == 1 ? "" : std::to_string(n);
        // The cluster series peaks in the middle of the mass range.
        const double shape = (n - 11) / 12.0;
        ions.push_back(
            {"C" + count + "H" + count + "Na" + std::to_string(n + 1) + "O" + std::to_string(2 * n),
             1, 0.2 + 0.8 * std::exp(-shape * shape)});
    }
    return ions;
}

std::vector<CalibrantIon> defaultNegativeCalibrants() {
    std::vector<CalibrantIon> ions;
    for (int n = 1; n <= 39; n += 2) {
        const std::string count = std::to_string(n + 1);
        const double shape = (n - 11) / 12.0;
        ions.push_back({"C" + count + "H" + count + (n == 1 ? "Na" : "Na" + std::to_string(n)) +
                            "O" + std::to_string(2 * n + 2),
                        -1, 0.2 + 0.8 * std::exp(-shape * shape)});
    }
    return ions;
}

SpectrumModel::SpectrumModel(const SpectrumConfig& config) : config_(config) {
    addPeaks(config_.calibrants, &peaks_);
    addPeaks(config_.negativeCalibrants, &negativePeaks_);
}

void SpectrumModel::addPeaks(const std::vector<CalibrantIon>& ions, std::vector<Peak>* peaks) {
    for (const CalibrantIon& ion : ions) {
        std::string error;
        const std::vector<IsotopePeak> envelope =
            isotopeEnvelope(ion.formula, ion.charge, &error, kEnvelopeFloor);
        if (envelope.empty()) {
            if (error_.empty())
                error_ = error;
            continue;
        }
        for (const IsotopePeak& iso : envelope)
            peaks->push_back(shapedPeak(iso.mz, config_.calibration.flightTimeNs(iso.mz),
                                        config_.peakHeight * ion.abundance * iso.abundance, 1.0));
    }
}

SpectrumModel::Peak SpectrumModel::shapedPeak(double mz, double timeNs, double height,
                                              double widthFactor) const {
    const double power = std::max(config_.resolvingPower, 1.0);
    // In time of flight dt/t = dm/(2m), measured from the time origin; the
    // detector's pulse widens every peak in quadrature.
    const double arrival =
        std::max(timeNs - config_.calibration.t0Ns, 0.0) / (2.0 * power) * widthFactor;
    const double pulse = std::max(config_.detectorPulseNs, 0.0);
    const double fwhm = std::sqrt(arrival * arrival + pulse * pulse);
    return {mz, timeNs, std::max(fwhm / kFwhmPerSigma, 1e-3), height};
}

double AcquisitionResponse::quadrupoleTransmission(double mz) const {
    // A logistic edge: half of the ions at the cut-off, none far below it.
    double t = 1.0 / (1.0 + std::exp((cutoffMz - mz) / std::max(cutoffEdgeMz, 1e-6)));
    if (filter) {
        // A flat-topped pass band: half of the ions at the half width.
        const double x = (mz - filterMz) / std::max(filterHalfWidthMz, 1e-6);
        t *= filterTransmission * std::exp(-kLn2 * (filterBell ? x * x : x * x * x * x));
    }
    return t;
}

AcquisitionResponse SpectrumModel::staticResponse() const {
    AcquisitionResponse r;
    r.countsPerIon = config_.countsPerIon;
    r.lowGainRatio = config_.dualGainRatio;
    r.baseline = config_.baseline;
    r.lowGainBaseline = config_.baseline;
    return r;
}

SpectrumModel::Acquisition SpectrumModel::respond(const AcquisitionResponse& r) const {
    Acquisition a;
    const double ratio = std::max(r.lowGainRatio, 1e-6);
    // A pulse far above full scale saturates the digitizer all the same.
    const double high = std::clamp(r.countsPerIon, 1e-9, kLargestCountsPerIon);
    const double low = high / ratio;
    // Each ion's pulse height spreads exponentially about its mean: with the
    // baseline held below the digitizer's zero, only the part of a pulse above
    // zero is summed, on average mean x exp(-depth / mean).
    auto counted = [](double mean, double baseline) {
        return mean * std::exp(-std::max(-baseline, 0.0) / mean);
    };
    a.high_ = {std::max(r.baseline, 0.0), high, counted(high, r.baseline), 0.0};
    a.low_ = {std::max(r.lowGainBaseline, 0.0), low, counted(low, r.lowGainBaseline),
              config_.dualGainDelayNs};
    if (!r.ions)
        return a;
    // The static peaks are ADC counts at the configured counts per ion.
    const double ionsPerCount = config_.countsPerIon > 0.0 ? 1.0 / config_.countsPerIon : 1.0;
    const double t0 = config_.calibration.t0Ns;
    const std::vector<Peak>& source = r.negativeIons ? negativePeaks_ : peaks_;
    a.peaks_.reserve(source.size());
    for (const Peak& p : source) {
        double ions = p.height * ionsPerCount * r.transmission * r.quadrupoleTransmission(p.mz);
        if (r.massTransmission)
            ions *= std::max(r.massTransmission(p.mz), 0.0);
        if (ions <= 0.0)
            continue;
        a.peaks_.push_back(
            shapedPeak(p.mz, t0 + (p.timeNs - t0) * r.timeScale, ions, r.widthFactor));
    }
    if (r.fragment)
        a.peaks_ = fragmented(a.peaks_, r);
    for (Peak& p : a.peaks_) {
        // A peak that the settings narrow or widen keeps its ions: its area
        // stays, so its top goes inversely with its spread (the detector's
        // pulse, which widens every peak alike, included). The heights so
        // far are those of the spread at the best settings.
        p.height *= shapedPeak(p.mz, p.timeNs, p.height, 1.0).sigmaNs / p.sigmaNs;
        // The detector pulls a strong peak by its top.
        p.timeNs += r.saturationShiftNsPerFullScale * p.height * a.high_.gain / kAdcFullScale;
    }
    return a;
}

std::vector<SpectrumModel::Peak> SpectrumModel::fragmented(const std::vector<Peak>& passed,
                                                           const AcquisitionResponse& r) const {
    const double t0 = config_.calibration.t0Ns;
    std::vector<Peak> out;
    out.reserve(passed.size() * (1 + std::size(kMsMsFragments)));
    for (const Peak& p : passed) {
        out.push_back({p.mz, p.timeNs, p.sigmaNs, p.height * kMsMsSurvivingShare});
        for (const MsMsFragment& f : kMsMsFragments) {
            const double mz = p.mz - f.lossesOfSodiumFormate * kSodiumFormateMass;
            if (mz < kLowestFragmentMz)
                continue;
            const double timeNs = t0 + (config_.calibration.flightTimeNs(mz) - t0) * r.timeScale;
            out.push_back(shapedPeak(mz, timeNs, p.height * f.share, r.widthFactor));
        }
    }
    return out;
}

void SpectrumModel::renderSignal(const std::vector<Peak>& peaks, std::vector<double>& signal,
                                 uint64_t firstBin, double spacingNs, double shiftNs, double gain) {
    const double lastBin = static_cast<double>(firstBin + signal.size()) - 1.0;
    for (const Peak& p : peaks) {
        const double centre = p.timeNs + shiftNs;
        const BinRange reached =
            binsReached(centre, p.sigmaNs, spacingNs, double(firstBin), lastBin);
        for (double bin = reached.lo; bin <= reached.hi; bin += 1.0) {
            const double d = (bin * spacingNs - centre) / p.sigmaNs;
            signal[static_cast<size_t>(bin - double(firstBin))] +=
                gain * p.height * std::exp(-0.5 * d * d);
        }
    }
}

void SpectrumModel::render(uint32_t* out, uint64_t first, uint32_t count, double spacingNs,
                           uint32_t transients, uint64_t containerNumber, bool dualGain) const {
    const Channel high{config_.baseline, config_.countsPerIon, 1.0, 0.0};
    const Channel low{config_.baseline, config_.countsPerIon,
                      1.0 / std::max(config_.dualGainRatio, 1e-6), config_.dualGainDelayNs};
    renderPoints(out, first, count, spacingNs, transients, containerNumber, dualGain, peaks_, high,
                 low);
}

void SpectrumModel::render(uint32_t* out, uint64_t first, uint32_t count, double spacingNs,
                           uint32_t transients, uint64_t containerNumber, bool dualGain,
                           const Acquisition& acquisition) const {
    renderPoints(out, first, count, spacingNs, transients, containerNumber, dualGain,
                 acquisition.peaks_, acquisition.high_, acquisition.low_);
}

void SpectrumModel::renderPoints(uint32_t* out, uint64_t first, uint32_t count, double spacingNs,
                                 uint32_t transients, uint64_t containerNumber, bool dualGain,
                                 const std::vector<Peak>& peaks, const Channel& high,
                                 const Channel& low) const {
    if (count == 0)
        return;
    spacingNs = spacingNs > 0.0 ? spacingNs : 1.0;
    const uint64_t firstBin = dualGain ? first / 2 : first;
    const uint64_t lastBin = dualGain ? (first + count - 1) / 2 : first + count - 1;
    const double t = transients;
    const double ceiling = std::min(t * kAdcFullScale, 4294967295.0);
    const double baseVariance = t * config_.noise * config_.noise;
    const uint64_t key = mix(config_.seed) ^ mix(containerNumber + 0x51ED270B27EB6A7Dull);
    // The digitizer clips every transient at full scale before summing.
    const auto perTransientOf = [&](const Channel& c, double s) {
        return std::min(c.baseline + s, kAdcFullScale);
    };
    const auto varianceOf = [&](const Channel& c, double perTransient) {
        return baseVariance + c.countsPerIon * t * std::max(perTransient - c.baseline, 0.0);
    };
    const auto point = [&](const Channel& c, double s, uint64_t sample) {
        const double perTransient = perTransientOf(c, s);
        const double variance = varianceOf(c, perTransient);
        // Where nothing varies (no noise and no signal) the deviate, finite,
        // would add a zero: it is not drawn.
        const double spread = variance == 0.0 ? 0.0 : gaussian(key, sample) * std::sqrt(variance);
        return toPoint(t * perTransient + spread, ceiling);
    };
    // Without noise, the point of a bin without signal is one for all of
    // them (no deviate is drawn for it): single-gain samples where no peak
    // reaches take it at once.
    std::optional<uint32_t> quiet;
    if (!dualGain && varianceOf(high, perTransientOf(high, 0.0)) == 0.0)
        quiet = point(high, 0.0, first);
    // The signal a block of bins at a time: each bin's sum is the same, term
    // by term in the peaks' order, without an array of the whole spectrum.
    std::vector<double> highSignal;
    std::vector<double> lowSignal;
    uint32_t i = 0;
    for (uint64_t blockFirst = firstBin; blockFirst <= lastBin; blockFirst += kRenderBlockBins) {
        const uint64_t blockEnd = std::min(lastBin + 1 - blockFirst, kRenderBlockBins) + blockFirst;
        highSignal.assign(static_cast<size_t>(blockEnd - blockFirst), 0.0);
        renderSignal(peaks, highSignal, blockFirst, spacingNs, high.shiftNs, high.gain);
        if (quiet) {
            // A sample is its bin here; one that no peak reaches holds no signal.
            std::fill_n(out + (blockFirst - first), blockEnd - blockFirst, *quiet);
            for (const Peak& p : peaks) {
                const BinRange reached = binsReached(p.timeNs + high.shiftNs, p.sigmaNs, spacingNs,
                                                     double(blockFirst), double(blockEnd - 1));
                for (double bin = reached.lo; bin <= reached.hi; bin += 1.0) {
                    const auto sample = static_cast<uint64_t>(bin);
                    out[sample - first] = point(high, highSignal[sample - blockFirst], sample);
                }
            }
            continue;
        }
        if (dualGain) {
            lowSignal.assign(highSignal.size(), 0.0);
            renderSignal(peaks, lowSignal, blockFirst, spacingNs, low.shiftNs, low.gain);
        }
        for (; i < count; ++i) {
            const uint64_t sample = first + i;
            const uint64_t sampleBin = dualGain ? sample / 2 : sample;
            if (sampleBin >= blockEnd)
                break;
            const auto bin = static_cast<size_t>(sampleBin - blockFirst);
            const bool lowSample = dualGain && (sample & 1);
            out[i] =
                point(lowSample ? low : high, lowSample ? lowSignal[bin] : highSignal[bin], sample);
        }
    }
}
