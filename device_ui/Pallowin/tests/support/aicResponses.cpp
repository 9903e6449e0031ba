// Calibrant responses to the AIC setpoint (see aicResponses.h).
#include "aicResponses.h"

#include <cmath>

double rfScale(const RfResponse& r, double value, double mz) {
    const double d = (value - (r.optimumAtZero + r.optimumPerMz * mz)) / r.widthV;
    return r.peakGain * std::exp(-0.5 * d * d);
}

double quadAmuScale(const QuadAmuResponse& r, double value, double mz) {
    const double half = r.halfAtZero + r.halfPerMz * mz;
    return r.peakGain / (1.0 + std::exp(-(value - half) / r.edge));
}

std::function<double(const AcquisitionSettings&, double)> rfResponse(int32_t index,
                                                                     RfResponse response) {
    return [index, response](const AcquisitionSettings& s, double mz) {
        const double v = s.setpoint(index);
        return std::isfinite(v) ? rfScale(response, v, mz) : 1.0;
    };
}

std::function<double(const AcquisitionSettings&, double)> quadAmuResponse(int32_t index,
                                                                          QuadAmuResponse response) {
    return [index, response](const AcquisitionSettings& s, double mz) {
        const double v = s.setpoint(index);
        return std::isfinite(v) ? quadAmuScale(response, v, mz) : 1.0;
    };
}
