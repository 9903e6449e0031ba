// The mass-time law of every calibration on the PC side: with the flight time
// t in ns,
//     sqrt(m/z) = A (t - B) + sum over p of c_p t^p
// where A and B are coefficients 0 and 1 and the c_p are the following
// coefficients, one for each set bit p of the polynomial-term flags, in
// ascending order of p (at most six terms: eight coefficients in all). Times
// at or before B, and times whose root is not positive, have mass 0. The
// inverse is closed-form without terms, t = sqrt(m/z) / A + B, and Newton's
// method from that start otherwise. The emulated board's spectra follow the
// same law without terms (A = 1/k, B = t0). A value type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

inline constexpr int kMassTimeCoefficientCount = 8;
inline constexpr int kMaxMassTimeTerms = kMassTimeCoefficientCount - 2;

class MassTimeLaw {
  public:
    MassTimeLaw(const std::array<double, kMassTimeCoefficientCount>& coefficients,
                int32_t polyTermPowerUseFlag);

    // False when a coefficient in use is not finite or the flags name more than six terms.
    bool usable() const { return usable_; }
    int termCount() const { return termCount_; }

    double rootOfTime(double tNs) const; // sqrt(m/z) by the law, without the cut at 0
    double massOfTime(double tNs) const;
    // nullopt when no flight time after B gives the mass (or the law is not usable).
    std::optional<double> timeOfMass(double mz) const;

  private:
    double slope(double tNs) const; // d rootOfTime / dt

    double a_ = 0.0;
    double b_ = 0.0;
    std::array<int, kMaxMassTimeTerms> powers_{};
    std::array<double, kMaxMassTimeTerms> terms_{};
    int termCount_ = 0;
    bool usable_ = true;
};
