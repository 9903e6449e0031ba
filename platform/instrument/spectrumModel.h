// Synthetic time-of-flight spectra for the emulated acquisition board: the
// peaks of a calibrant mass list at the flight times of a mass-axis
// calibration, each with its isotope envelope and a Gaussian width from the
// resolving power, over a baseline with noise, summed over the transients of
// one acquisition. Deterministic: the same seed and container number give the
// same points. Built once per configuration; rendering is const and thread-safe.
// Under a tune response (AcquisitionResponse) the same peaks move, widen,
// shrink or vanish as the instrument's settings make them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Flight time in ns = t0 + k x sqrt(m/z): the square root of the mass is
// linear in the flight time.
struct MassCalibration {
    double t0Ns = 120.0;
    double kNsPerSqrtMz = 1450.0;

    double flightTimeNs(double mz) const;
    double mzAtTime(double ns) const; // 0 before t0
};

struct CalibrantIon {
    std::string formula; // elemental formula of the ion, e.g. "C3H3Na4O6"
    int charge = 1;
    double abundance = 1.0; // height of the envelope's tallest peak, relative
};

// Sodium formate clusters Na(HCOONa)n+ for n = 1, 3, ..., 39 (m/z 91 to 2675).
std::vector<CalibrantIon> defaultCalibrants();
// The negative ions of the same calibrant: HCOO(HCOONa)n- for n = 1, 3, ..., 39
// (m/z 113 to 2697).
std::vector<CalibrantIon> defaultNegativeCalibrants();

inline constexpr double kDefaultCountsPerIon = 12.0;
inline constexpr double kLargestCountsPerIon = 1e6; // far above full scale: saturates anyway
inline constexpr double kDefaultBaseline = 2.0;     // ADC counts per transient

struct SpectrumConfig {
    MassCalibration calibration;
    std::vector<CalibrantIon> calibrants = defaultCalibrants();
    // What the calibrant gives with the instrument set for negative ions.
    std::vector<CalibrantIon> negativeCalibrants = defaultNegativeCalibrants();
    double resolvingPower = 20000.0; // m / FWHM of the ion arrival times
    double detectorPulseNs = 1.2;    // FWHM of the detector's response to one ion
    double peakHeight = 120.0;       // ADC counts per transient of an abundance-1 peak
    double baseline = kDefaultBaseline;
    double noise = 0.6;                         // rms ADC counts per transient
    double countsPerIon = kDefaultCountsPerIon; // counting noise: signal variance per count
    uint64_t seed = 1;
    double dualGainRatio = 10.0;  // high-gain over low-gain amplification
    double dualGainDelayNs = 1.0; // the low-gain chain lags by this much
};

// One 8-bit digitizer sample saturates here; a point is the sum over transients.
inline constexpr double kAdcFullScale = 255.0;

// What the instrument's settings make of one acquisition (see tuneResponse.h).
// The defaults are a fully transmitting instrument (SpectrumModel's
// staticResponse holds its configured detector and baseline).
struct AcquisitionResponse {
    bool ions = true;           // false: no ion reaches the detector
    bool negativeIons = false;  // the calibrant's negative ions reach it
    double transmission = 1.0;  // ion transmission of every mass, relative to the best
    double widthFactor = 1.0;   // scales the arrival-time spread of every peak, whose ions
                                // stay: its top goes inversely with its whole spread
    double timeScale = 1.0;     // flight time t0 + (t - t0) x timeScale
    double countsPerIon = 12.0; // mean pulse height of one ion, high-gain channel, ADC counts
    double lowGainRatio = 12.0; // high-gain over low-gain amplification
    double baseline = 2.0;      // high-gain channel, ADC counts per transient; below 0 the
                                // digitizer's zero cuts into every ion pulse
    double lowGainBaseline = 2.0;
    double cutoffMz = 0.0;     // quadrupole low-mass cut-off: half of the ions pass here
    double cutoffEdgeMz = 1.0; // and the edge rises over about this many m/z
    bool filter = false;       // quadrupole in filter mode: only masses near filterMz pass
    double filterMz = 0.0;
    double filterHalfWidthMz = 1.0; // half of the ions pass at this distance from filterMz
    double filterTransmission = 1.0;
    // The band of a calibrated quadrupole (the tune response's DAC lines): a
    // bell of the same half width instead of the flat top.
    bool filterBell = false;
    // MS/MS: the ions that the quadrupole passes break up in the collision
    // cell into the emulated instrument's fixed fragments (see kMsMsFragments).
    bool fragment = false;
    // A further transmission per ion m/z (empty: 1), for a setting whose
    // effect differs from ion to ion.
    std::function<double(double mz)> massTransmission;
    // The detector's pull on a strong peak: its centre moves later by this
    // many ns per full scale of its top height (ADC counts per transient).
    double saturationShiftNsPerFullScale = 0.0;

    // The quadrupole's transmission at one m/z.
    double quadrupoleTransmission(double mz) const;
};

// The emulated instrument's MS/MS, the same for every precursor and energy:
// each ion that the quadrupole passes keeps kMsMsSurvivingShare of its
// height at its own m/z and gives a fragment per entry below, at its m/z less
// `lossesOfSodiumFormate` x kSodiumFormateMass with `share` of its height:
// the singly charged clusters of the calibrant lose whole HCOONa units, so
// that the fragments of Na(HCOONa)n+ are Na(HCOONa)(n-1)+ to (n-3)+. A
// fragment that would lie below kLowestFragmentMz is left out.
struct MsMsFragment {
    int lossesOfSodiumFormate;
    double share;
};
inline constexpr double kSodiumFormateMass = 67.98742355; // HCOONa, monoisotopic
inline constexpr double kMsMsSurvivingShare = 0.4;
inline constexpr MsMsFragment kMsMsFragments[] = {{1, 0.3}, {2, 0.2}, {3, 0.1}};
inline constexpr double kLowestFragmentMz = 20.0;
// The healthy instrument's quadrupole in MS/MS (no tune response): a flat-topped
// pass band on its mass setting, half of the ions at its edges. The narrow,
// medium and wide isolation windows (the firmware names an MS/MS
// experiment's window by its code 1 to 3) are these wide, m/z, as the
// driver's configuration ships them; an experiment that names none passes
// kMsMsPassHalfWidthMz each side.
inline constexpr double kMsMsIsolationWidthsMz[] = {1.3, 4.0, 9.0};
inline constexpr double kMsMsPassHalfWidthMz = 1.5;

class SpectrumModel {
  public:
    explicit SpectrumModel(const SpectrumConfig& config);

    struct Peak {
        double mz;
        double timeNs;
        double sigmaNs;
        double height; // ADC counts per transient at the peak top
    };
    // The rendered peaks, in the order of the calibrant list and envelope.
    const std::vector<Peak>& peaks() const { return peaks_; }
    // Those of the negative calibrant list.
    const std::vector<Peak>& negativePeaks() const { return negativePeaks_; }
    // Empty when every calibrant parsed; else the first error.
    const std::string& error() const { return error_; }
    const SpectrumConfig& config() const { return config_; }

    // Writes `count` samples from sample index `first` of a spectrum sampled
    // every `spacingNs`, summed over `transients`. With dualGain the samples
    // interleave two channels of the same time bins (sample 2j high gain, 2j+1
    // low gain of bin j). The noise depends only on the seed, the container
    // number and the sample index.
    void render(uint32_t* out, uint64_t first, uint32_t count, double spacingNs,
                uint32_t transients, uint64_t containerNumber, bool dualGain) const;

    // One acquisition under a tune response: its peaks and detector, worked
    // out once and then rendered range by range.
    class Acquisition {
      public:
        const std::vector<Peak>& peaks() const { return peaks_; } // height in ions per transient

      private:
        friend class SpectrumModel;
        struct Channel {
            double baseline;     // what the digitizer shows, ADC counts per transient
            double countsPerIon; // signal variance per ADC count
            double gain;         // ADC counts above the baseline per peak unit
            double shiftNs;
        };
        std::vector<Peak> peaks_;
        Channel high_{};
        Channel low_{};
    };
    Acquisition respond(const AcquisitionResponse& response) const;
    // The response of the configured instrument before its settings count:
    // every ion transmitted, the configured detector and baseline.
    AcquisitionResponse staticResponse() const;
    // As render above, with the peaks and detector of the acquisition.
    void render(uint32_t* out, uint64_t first, uint32_t count, double spacingNs,
                uint32_t transients, uint64_t containerNumber, bool dualGain,
                const Acquisition& acquisition) const;

  private:
    using Channel = Acquisition::Channel;
    void renderPoints(uint32_t* out, uint64_t first, uint32_t count, double spacingNs,
                      uint32_t transients, uint64_t containerNumber, bool dualGain,
                      const std::vector<Peak>& peaks, const Channel& high,
                      const Channel& low) const;
    static void renderSignal(const std::vector<Peak>& peaks, std::vector<double>& signal,
                             uint64_t firstBin, double spacingNs, double shiftNs, double gain);
    Peak shapedPeak(double mz, double timeNs, double height, double widthFactor) const;

    void addPeaks(const std::vector<CalibrantIon>& ions, std::vector<Peak>* peaks);
    // MS/MS: `passed` (ions per transient) broken up by kMsMsFragments.
    std::vector<Peak> fragmented(const std::vector<Peak>& passed,
                                 const AcquisitionResponse& response) const;

    SpectrumConfig config_;
    std::vector<Peak> peaks_;
    std::vector<Peak> negativePeaks_;
    std::string error_;
};
