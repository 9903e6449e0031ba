// The mass-time law (see massTimeLaw.h).
#include "massTimeLaw.h"

#include <cmath>

namespace {

constexpr int kNewtonSteps = 100;
constexpr double kNewtonTolerance = 1e-13; // relative change of t that ends the iteration

} // namespace

MassTimeLaw::MassTimeLaw(const std::array<double, kMassTimeCoefficientCount>& coefficients,
                         int32_t polyTermPowerUseFlag)
    : a_(coefficients[0]), b_(coefficients[1]) {
    usable_ = std::isfinite(a_) && std::isfinite(b_);
    const auto flags = static_cast<uint32_t>(polyTermPowerUseFlag);
    for (int p = 0; p < 32; ++p) {
        if (!(flags & (uint32_t{1} << p)))
            continue;
        if (termCount_ == kMaxMassTimeTerms) {
            usable_ = false;
            break;
        }
        const double c = coefficients[static_cast<size_t>(2 + termCount_)];
        usable_ = usable_ && std::isfinite(c);
        powers_[static_cast<size_t>(termCount_)] = p;
        terms_[static_cast<size_t>(termCount_)] = c;
        ++termCount_;
    }
}

double MassTimeLaw::rootOfTime(double tNs) const {
    double root = a_ * (tNs - b_);
    for (int i = 0; i < termCount_; ++i)
        root += terms_[static_cast<size_t>(i)] * std::pow(tNs, powers_[static_cast<size_t>(i)]);
    return root;
}

double MassTimeLaw::slope(double tNs) const {
    double d = a_;
    for (int i = 0; i < termCount_; ++i) {
        const int p = powers_[static_cast<size_t>(i)];
        if (p > 0)
            d += terms_[static_cast<size_t>(i)] * p * std::pow(tNs, p - 1);
    }
    return d;
}

double MassTimeLaw::massOfTime(double tNs) const {
    if (!usable_ || !(tNs > b_))
        return 0.0;
    const double root = rootOfTime(tNs);
    return root > 0.0 && std::isfinite(root) ? root * root : 0.0;
}

std::optional<double> MassTimeLaw::timeOfMass(double mz) const {
    if (!usable_ || !(mz >= 0.0) || !std::isfinite(mz))
        return std::nullopt;
    const double root = std::sqrt(mz);
    if (termCount_ == 0) {
        if (a_ == 0.0)
            return std::nullopt;
        const double t = root / a_ + b_;
        return std::isfinite(t) ? std::optional<double>(t) : std::nullopt;
    }
    double t = a_ != 0.0 ? root / a_ + b_ : b_ + 1.0;
    for (int step = 0; step < kNewtonSteps; ++step) {
        const double d = slope(t);
        if (d == 0.0 || !std::isfinite(d))
            return std::nullopt;
        const double change = (rootOfTime(t) - root) / d;
        t -= change;
        if (!std::isfinite(t))
            return std::nullopt;
        if (std::fabs(change) <= kNewtonTolerance * std::fmax(1.0, std::fabs(t)))
            return t >= b_ ? std::optional<double>(t) : std::nullopt;
    }
    return std::nullopt;
}
