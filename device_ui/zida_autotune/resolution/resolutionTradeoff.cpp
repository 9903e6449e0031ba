// The choice between resolution and abundance from the table of the last
// ResxHeight ramp (m_RampDataArray rows: setpoint value, Res x Height,
// abundance, resolution): the step of highest resolution among those that
// keep the given share of the largest abundance and beat a factor times the
// resolution at that largest abundance. Neither procedure moves a setpoint.
#include <cmath>

#include "ramps/autotuneRamps.h"
#include "trace.h"

using namespace kestrune;

namespace {

constexpr size_t kXRow = 0;
constexpr size_t kAbundanceRow = 2;
constexpr size_t kResolutionRow = 3;
constexpr size_t kResxHeightRows = 4;
constexpr double kQuadOffsetFactor = 1.07;

struct Choice {
    double xAtAbMax = 0.0;
    double abMax = 0.0;
    double resAtAbMax = 0.0;
    double x = 0.0;
    double resolution = 0.0;
    double bestResolution = 0.0;
};

// The four-row table, or error 9 without one and -817 for another type.
const std::vector<std::vector<double>>& resxHeightTable(const std::vector<std::vector<double>>& t,
                                                        const std::string& procedure) {
    if (t.empty())
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
    if (t.size() != kResxHeightRows)
        throw VbError(AUTOTUNE_STATUS::ERROR_RampDataDoesNotMatchExpectedRampType,
                      "Ramp data does not match the expected ramp type", procedure);
    return t;
}

// A share of the largest abundance: above 1 or not above 0 it is 1.
void correctFraction(double& fraction) {
    if (fraction > 1.0)
        fraction = 1.0;
    if (!(fraction > 0.0))
        fraction = 1.0;
}

// xAtResOptimum is written only by a step of resolution above 0.
Choice choose(const std::vector<std::vector<double>>& t, double fraction, double factor,
              double& xAtResOptimum) {
    const std::vector<double>& x = t[kXRow];
    const std::vector<double>& ab = t[kAbundanceRow];
    const std::vector<double>& res = t[kResolutionRow];
    const size_t steps = std::min({x.size(), ab.size(), res.size()});
    Choice c;
    for (size_t i = 0; i < steps; ++i)
        if (ab[i] > c.abMax) {
            c.abMax = ab[i];
            c.xAtAbMax = x[i];
            c.resAtAbMax = res[i];
        }
    c.x = c.xAtAbMax;
    c.resolution = c.resAtAbMax;
    for (size_t j = 0; j < steps; ++j) {
        if (res[j] > c.resolution && ab[j] >= c.abMax * fraction &&
            res[j] > factor * c.resAtAbMax) {
            c.resolution = res[j];
            c.x = x[j];
        }
        if (res[j] > c.bestResolution) {
            c.bestResolution = res[j];
            xAtResOptimum = x[j];
        }
    }
    return c;
}

[[noreturn]] void traceAndRaise(const TraceObj& trace, const VbError& e) {
    trace.TR_PRINT(errorLine(e));
    throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
}

} // namespace

double CTuningAlgorithms::OptimizeTradeoffBetweenResolutionAndAbundance(
    double& MinAcceptablePercentOfMaxAbundance, double& XAtAbundOptimum, double& XAtResOptimum) {
    TraceObj trace;
    trace.TR_ENTRY(4, "OptimizeTradeoffBetweenResolutionAndAbundance");
    try {
        trace.TR_PRINT("MinAcceptablePercentOfMaxAbundance[" +
                       num(MinAcceptablePercentOfMaxAbundance) + "]");
        const auto& table =
            resxHeightTable(m_RampDataArray, "OptimizeTradeoffBetweenResolutionAndAbundance");
        correctFraction(MinAcceptablePercentOfMaxAbundance);
        bool longTube = false;
        vbCheck(required(m_TOFGlobals).ThisIsA160cmFlightTube(&longTube));
        const double percent =
            limitValue(m_TuneParamsXML, "resolutionParams",
                       std::string("MinimumRequiredResolutionImprovementAsPercent") +
                           (longTube ? "_160cm" : ""));
        const double factor = std::nearbyint(percent) + 1.0;
        const Choice c = choose(table, MinAcceptablePercentOfMaxAbundance, factor, XAtResOptimum);
        XAtAbundOptimum = c.xAtAbMax;
        trace.TR_PRINT("[X, Ab, Res] at AbMax: [" + num(c.xAtAbMax) + ", " + num(c.abMax) + ", " +
                       num(c.resAtAbMax) + "]");
        trace.TR_PRINT("[X, Res] at ResMax: [" + num(XAtResOptimum) + ", " + num(c.bestResolution) +
                       "]");
        trace.TR_PRINT("[X, Res] at " + num(MinAcceptablePercentOfMaxAbundance) + "% abmax: [" +
                       num(c.x) + ", " + num(c.resolution) + "]");
        writeDataLog("Percent Ab maintained, Selected X");
        writeDataLog(num(MinAcceptablePercentOfMaxAbundance) + ", " + num(c.x));
        return c.x;
    } catch (const VbError& e) {
        traceAndRaise(trace, e);
    }
}

double CTuningAlgorithms::opt_quadoffset(double& mult) {
    TraceObj trace;
    trace.TR_ENTRY(4, "opt_quadoffset");
    try {
        const auto& table = resxHeightTable(m_RampDataArray, "opt_quadoffset");
        correctFraction(mult);
        double unused = 0.0;
        return choose(table, mult, kQuadOffsetFactor, unused).x;
    } catch (const VbError& e) {
        traceAndRaise(trace, e);
    }
}
