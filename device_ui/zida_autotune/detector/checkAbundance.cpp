// check_abundance: brings the abundance of one calibrant peak into a window
// (given per 10,000 transients, scaled to the tune transients) by stepping
// the photomultiplier voltage, confirming a single low reading first and
// adapting the step to how far the last move went. The photomultiplier goes
// back to its starting value when the window cannot be reached. A member
// of CTuningAlgorithms, on the context's thread.
#include <algorithm>
#include <cmath>

#include "detector/detectorGainSupport.h"
#include "trace.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;
using namespace SetpointIndexes;

namespace {

constexpr double kTransientsPerWindowUnit = 10'000.0;
constexpr int kConfirmations = 4;
constexpr int32_t kFirstPassLimit = 10;
constexpr int32_t kLimitGrowth = 2;
constexpr int32_t kHighestPassLimit = 20;
constexpr double kHalvingShare = 0.9;
constexpr double kDoublingShare = 0.3;
constexpr int32_t kSmallestStep = 3;
constexpr int32_t kLargestStep = 100;
constexpr double kNeverReached = -999999.0;

} // namespace

int32_t CTuningAlgorithms::check_abundance(double mass, double massWindow, int32_t minAbundance,
                                           int32_t maxAbundance, int32_t detectorStep) {
    TraceObj trace;
    trace.TR_ENTRY(4, "check_abundance");
    try {
        const int32_t lo0 = minAbundance;
        const int32_t hi0 = maxAbundance;
        // A window that can never be met: refused before anything is measured.
        if (lo0 > hi0)
            throw VbError(AUTOTUNE_STATUS::ERROR_CheckAbundance_CouldNotReachTargetAbundance,
                          "CheckAbundance: the minimum abundance " + num(lo0) +
                              " lies above the maximum " + num(hi0));
        const double p0 = tuneSetpoint(m_TuneGlobals, ePMT);
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const int32_t n =
            toLong(setpointDouble(setpoints, m_TuneGlobals, tuneTransientsIndex(m_TuneGlobals)));
        const int32_t lo = toLong(n / kTransientsPerWindowUnit * minAbundance);
        const int32_t hi = toLong(n / kTransientsPerWindowUnit * maxAbundance);
        const auto measure = [&] {
            return toLong(peakAbundance(m_SpectrumParser, mass, massWindow));
        };
        const auto backToStart = [&] { setTuneSetpoint(m_TuneGlobals, ePMT, p0, false); };
        const auto inside = [&](int32_t a) { return lo <= a && a <= hi; };

        int32_t a = measure();
        for (int attempt = 0; a < lo && attempt < kConfirmations; ++attempt) {
            raiseIfUserAborted();
            a = measure();
        }
        raiseIfUserAborted();
        if (inside(a))
            return a;

        double p = p0;
        int32_t step = toInteger(static_cast<double>(detectorStep));
        int32_t limit = kFirstPassLimit;
        int32_t count = 0;
        int32_t prev = a;
        bool done = false;
        bool maxed = false;
        while (!done && count <= limit && !maxed) {
            raiseIfUserAborted();
            const int d = a < lo ? 1 : -1;
            double target = p + d * step;
            writeAutotuneLog(std::string(d > 0 ? "Increasing PMT by " : "Decreasing PMT by ") +
                             num(step) + " to " + num(target));
            double maximum = 0.0;
            vbCheck(required(setpoints).SetpointMax(ePMT, &maximum));
            if (target > maximum) {
                target = maximum;
                maxed = true;
            }
            p = setTuneSetpoint(m_TuneGlobals, ePMT, target, true);
            if (p == kNeverReached) {
                backToStart();
                throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_SetpointNeverReachedNewValue,
                              "CheckAbundance: PMT never reached its destination!");
            }
            a = measure();
            if (inside(a)) {
                done = true;
            } else {
                const double middle = (static_cast<double>(hi) + lo) / 2.0;
                const double r = std::fabs(static_cast<double>(a) - prev) /
                                 std::fabs(static_cast<double>(a) - middle);
                if (r > kHalvingShare && step > kSmallestStep) {
                    step /= 2;
                    limit += kLimitGrowth;
                } else if (r < kDoublingShare) {
                    step *= 2;
                }
                limit = std::min(limit, kHighestPassLimit);
                step = std::clamp(step, kSmallestStep, kLargestStep);
                prev = a;
            }
            ++count;
        }
        if (maxed && !done) {
            backToStart();
            throw VbError(
                AUTOTUNE_STATUS::ERROR_CheckAbundance_PMTMaxedAndTargetAbundanceNotReached,
                "CheckAbundance: PMT reached max voltage, but target abundance (between " +
                    num(lo) + " and " + num(hi) + ") was not reached.");
        }
        raiseIfUserAborted();
        if (done)
            return a;
        backToStart();
        throw VbError(AUTOTUNE_STATUS::ERROR_CheckAbundance_CouldNotReachTargetAbundance,
                      "CheckAbundance: Could not attain target abundance between " + num(lo) +
                          " and " + num(hi));
    } catch (const VbError& e) {
        trace.TR_PRINT("check_abundance." + errorLine(e));
        throw;
    }
}
