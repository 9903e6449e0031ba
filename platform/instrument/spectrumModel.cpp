// Synthetic spectra (see spectrumModel.h): peak list from the calibrants'
// isotope envelopes, Gaussian peaks in flight time, digitizer saturation per
// transient, baseline and noise from a counter-based generator.
#include "spectrumModel.h"

#include <algorithm>
#include <cmath>

#include "isotopes.h"

namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493; // 2 sqrt(2 ln 2)
constexpr double kPeakReachSigmas = 6.0;
constexpr double kEnvelopeFloor = 1e-3;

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

SpectrumModel::SpectrumModel(const SpectrumConfig& config) : config_(config) {
    const double power = std::max(config_.resolvingPower, 1.0);
    for (const CalibrantIon& ion : config_.calibrants) {
        std::string error;
        const std::vector<IsotopePeak> envelope =
            isotopeEnvelope(ion.formula, ion.charge, &error, kEnvelopeFloor);
        if (envelope.empty()) {
            if (error_.empty())
                error_ = error;
            continue;
        }
        for (const IsotopePeak& iso : envelope) {
            const double t = config_.calibration.flightTimeNs(iso.mz);
            // In time of flight dt/t = dm/(2m), measured from the time origin;
            // the detector's pulse widens every peak in quadrature.
            const double arrival = std::max(t - config_.calibration.t0Ns, 0.0) / (2.0 * power);
            const double pulse = std::max(config_.detectorPulseNs, 0.0);
            const double fwhm = std::sqrt(arrival * arrival + pulse * pulse);
            peaks_.push_back({iso.mz, t, std::max(fwhm / kFwhmPerSigma, 1e-3),
                              config_.peakHeight * ion.abundance * iso.abundance});
        }
    }
}

void SpectrumModel::renderSignal(std::vector<double>& signal, uint64_t firstBin, double spacingNs,
                                 double shiftNs, double gain) const {
    const double lastBin = static_cast<double>(firstBin + signal.size()) - 1.0;
    for (const Peak& p : peaks_) {
        const double centre = p.timeNs + shiftNs;
        const double reach = kPeakReachSigmas * p.sigmaNs;
        const double lo = std::max(std::ceil((centre - reach) / spacingNs), double(firstBin));
        const double hi = std::min(std::floor((centre + reach) / spacingNs), lastBin);
        for (double bin = lo; bin <= hi; bin += 1.0) {
            const double d = (bin * spacingNs - centre) / p.sigmaNs;
            signal[static_cast<size_t>(bin - double(firstBin))] +=
                gain * p.height * std::exp(-0.5 * d * d);
        }
    }
}

void SpectrumModel::render(uint32_t* out, uint64_t first, uint32_t count, double spacingNs,
                           uint32_t transients, uint64_t containerNumber, bool dualGain) const {
    if (count == 0)
        return;
    spacingNs = spacingNs > 0.0 ? spacingNs : 1.0;
    const uint64_t firstBin = dualGain ? first / 2 : first;
    const uint64_t lastBin = dualGain ? (first + count - 1) / 2 : first + count - 1;
    std::vector<double> high(lastBin - firstBin + 1, 0.0);
    renderSignal(high, firstBin, spacingNs, 0.0, 1.0);
    std::vector<double> low;
    if (dualGain) {
        low.assign(high.size(), 0.0);
        renderSignal(low, firstBin, spacingNs, config_.dualGainDelayNs,
                     1.0 / std::max(config_.dualGainRatio, 1e-6));
    }

    const double t = transients;
    const double ceiling = std::min(t * kAdcFullScale, 4294967295.0);
    const double baseVariance = t * config_.noise * config_.noise;
    const uint64_t key = mix(config_.seed) ^ mix(containerNumber + 0x51ED270B27EB6A7Dull);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t sample = first + i;
        const size_t bin = static_cast<size_t>((dualGain ? sample / 2 : sample) - firstBin);
        const double s = (dualGain && (sample & 1)) ? low[bin] : high[bin];
        // The digitizer clips every transient at full scale before summing.
        const double perTransient = std::min(config_.baseline + s, kAdcFullScale);
        const double signal = std::max(perTransient - config_.baseline, 0.0);
        const double variance = baseVariance + config_.countsPerIon * t * signal;
        out[i] = toPoint(t * perTransient + gaussian(key, sample) * std::sqrt(variance), ceiling);
    }
}
