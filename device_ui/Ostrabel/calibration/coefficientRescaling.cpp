// Rescaling of mass-time coefficients (see coefficientRescaling.h).
#include "calibration/coefficientRescaling.h"

#include <cmath>

namespace {

constexpr double kNsPerUs = 1000.0;
constexpr size_t kFirstTermPlace = 2; // C
constexpr size_t kLastTermPlace = 7;  // H
constexpr const char* kPlaceNames = "ABCDEFGH";

} // namespace

MassTimeCoefficients
rescaleMassTimeCoefficients(const MassTimeCoefficients& calcoef, std::span<const double> flags,
                            int32_t lowerPower, bool toNanoseconds,
                            const std::function<void(const std::string&)>& trace) {
    const auto rescale = [&](double value, int32_t power) {
        const double factor = std::pow(kNsPerUs, power);
        return toNanoseconds ? value / factor : value * factor;
    };
    MassTimeCoefficients result{};
    result.values[0] = rescale(calcoef.values[0], 1);
    result.values[1] = rescale(calcoef.values[1], -1);
    size_t place = kFirstTermPlace;
    bool placesLeft = true;
    double inHand = calcoef.values[place];
    for (size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] != 1.0)
            continue;
        const int32_t power = lowerPower + static_cast<int32_t>(i);
        trace("Term " + std::to_string(power) + " used");
        inHand = rescale(inHand, power);
        if (!placesLeft)
            continue;
        result.values[place] = inHand;
        trace(std::string("writing ") + kPlaceNames[place] + " coeff");
        if (place == kLastTermPlace) {
            placesLeft = false;
        } else {
            ++place;
            inHand = calcoef.values[place];
        }
    }
    return result;
}
