// Preamplifier-offset ramp limits found by walking the offset against the
// abundance of one calibrant peak (the lower the offset, the higher the
// abundance): toward the curve five steps a move, along it three, until the
// abundance crosses 200 or 30,000 counts. Every move waits for a spectrum
// that shows the new offset and measures a new one. A walk stops with -804
// before a move that would leave the offset's limits, where the tune
// library would no longer write it. Members of CTuningAlgorithms, on the
// context's thread.
#include "detector/detectorGainSupport.h"
#include "trace.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;
using namespace SetpointIndexes;

namespace {

constexpr double kLow = 200.0;
constexpr double kHigh = 30'000.0;
constexpr double kTowardMoves = 5.0;
constexpr double kAlongMoves = 3.0;
constexpr double kTowardMargin = 2.0;
constexpr const char* kInfo = "AUTOTUNE LOG: INFO: ";
constexpr const char* kFinding = "AUTOTUNE LOG: INFO: Finding Ramp Start and Stop; ";

std::string quotedCall(const std::string& walk) {
    return "\"" + walk + "()\"";
}

} // namespace

namespace {

// One walk: the shape the four share.
struct Walk {
    const char* name;
    double movesPerPass; // signed: minus toward lower offsets
    bool whileBelow;     // passes continue while the abundance is below the level, else above
    double level;
    double margin; // steps back toward where the walk came from, for the result
    bool intoStop; // the result is the ramp stop
};

constexpr Walk kUpTowardCurve{
    "WalkUpTowardCurveUntilRampStopIsFound", -kTowardMoves, true, kLow, kTowardMargin, true};
constexpr Walk kDownTowardCurve{
    "WalkDownTowardCurveUntilRampStartIsFound", kTowardMoves, false, kHigh, -kTowardMargin, false};
constexpr Walk kUpCurve{"WalkUpCurveUntilRampStartIsFound", -kAlongMoves, true, kHigh, 0.0, false};
constexpr Walk kDownCurve{"WalkDownCurveUntilRampStopIsFound", kAlongMoves, false, kLow, 0.0, true};

} // namespace

// The walk's body (the four members differ only in their Walk).
static void walk(CTuningAlgorithms& tuning, const Walk& w, double mass, double massWindow,
                 double& offset, double& result, double step) {
    TraceObj trace;
    trace.TR_ENTRY(4, w.name);
    try {
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(tuning.m_TOFGlobals);
        double minimum = 0.0;
        double maximum = 0.0;
        vbCheck(required(setpoints).SetpointMin(ePreAmpOffset, &minimum));
        vbCheck(required(setpoints).SetpointMax(ePreAmpOffset, &maximum));
        const double d = w.movesPerPass * step;
        const auto move = [&] {
            const double next = offset + d;
            if (!(next >= minimum && next <= maximum))
                throw VbError(AUTOTUNE_STATUS::ERROR_SetDetGain_FindGain_Error,
                              "PreAmpOffset left its range while finding the ramp start and stop",
                              w.name);
            offset = next;
            setTuneSetpoint(tuning.m_TuneGlobals, ePreAmpOffset, offset, true);
            return peakAbundance(tuning.m_SpectrumParser, mass, massWindow);
        };
        const auto goesOn = [&](double a) { return w.whileBelow ? a < w.level : a > w.level; };
        tuning.writeAutotuneLog(kInfo + std::string(w.name) + "()");
        double a = move();
        tuning.writeAutotuneLog(kInfo + std::string(w.name) +
                                "; first PreAmpOffset, abundance = " + num(offset) + ", " + num(a));
        while (goesOn(a)) {
            tuning.writeAutotuneLog(kFinding + std::string("at PreAmpOffset [") + num(offset) +
                                    "], abundance(2722) = " + num(a) +
                                    " cts.  setting PreAmpOffset = " + num(offset + d));
            a = move();
        }
        result = offset + w.margin * step;
        tuning.writeAutotuneLog(kFinding +
                                std::string(w.intoStop ? "setting PreAmpValueAtRampStop = "
                                                       : "setting PreAmpValueAtRampStart = ") +
                                num(result));
    } catch (const VbError& e) {
        trace.TR_PRINT(std::string(w.name) + "." + errorLine(e));
        throw;
    }
}

void CTuningAlgorithms::WalkUpTowardCurveUntilRampStopIsFound(double mass, double massWindow,
                                                              double& offset, double& result,
                                                              double step) {
    walk(*this, kUpTowardCurve, mass, massWindow, offset, result, step);
}

void CTuningAlgorithms::WalkDownTowardCurveUntilRampStartIsFound(double mass, double massWindow,
                                                                 double& offset, double& result,
                                                                 double step) {
    walk(*this, kDownTowardCurve, mass, massWindow, offset, result, step);
}

void CTuningAlgorithms::WalkUpCurveUntilRampStartIsFound(double mass, double massWindow,
                                                         double& offset, double& result,
                                                         double step) {
    walk(*this, kUpCurve, mass, massWindow, offset, result, step);
}

void CTuningAlgorithms::WalkDownCurveUntilRampStopIsFound(double mass, double massWindow,
                                                          double& offset, double& result,
                                                          double step) {
    walk(*this, kDownCurve, mass, massWindow, offset, result, step);
}

void CTuningAlgorithms::CalcPreAmpOffsetRampStartAndStop(double& RampStart, double& RampStop,
                                                         double mass, double massWindow,
                                                         double step) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CalcPreAmpOffsetRampStartAndStop");
    try {
        double offset = 0.0;
        vbCheck(required(m_TuneGlobals).GetPreAmpOffsetRampStart(false, &offset));
        setTuneSetpoint(m_TuneGlobals, ePreAmpOffset, offset, true);
        const int32_t a = toLong(peakAbundance(m_SpectrumParser, mass, massWindow));
        writeAutotuneLog(kFinding + std::string("starting with PreAmpOffset = ") + num(offset));
        const auto first = [&](const char* walkName) {
            writeAutotuneLog(kFinding + std::string("abundance(2722) = ") + num(a) +
                             " cts.  calling " + quotedCall(walkName));
        };
        const auto second = [&](const char* walkName) {
            writeAutotuneLog(kFinding + std::string("calling ") + quotedCall(walkName));
        };
        if (a < kLow) {
            first(kUpTowardCurve.name);
            WalkUpTowardCurveUntilRampStopIsFound(mass, massWindow, offset, RampStop, step);
            second(kUpCurve.name);
            WalkUpCurveUntilRampStartIsFound(mass, massWindow, offset, RampStart, step);
        } else if (a > kHigh) {
            first(kDownTowardCurve.name);
            WalkDownTowardCurveUntilRampStartIsFound(mass, massWindow, offset, RampStart, step);
            second(kDownCurve.name);
            WalkDownCurveUntilRampStopIsFound(mass, massWindow, offset, RampStop, step);
        } else {
            const double onCurve = offset;
            second(kDownCurve.name);
            WalkDownCurveUntilRampStopIsFound(mass, massWindow, offset, RampStop, step);
            offset = onCurve;
            setTuneSetpoint(m_TuneGlobals, ePreAmpOffset, offset, true);
            writeAutotuneLog(kFinding + std::string("setting PreAmpOffset = ") + num(offset) +
                             " DAC.  calling " + quotedCall(kUpCurve.name));
            WalkUpCurveUntilRampStartIsFound(mass, massWindow, offset, RampStart, step);
        }
        writeAutotuneLog(kInfo + std::string("Determined RampStart and RampStop = [") +
                         num(RampStart) + ", " + num(RampStop) + "]");
    } catch (const VbError& e) {
        trace.TR_PRINT("CalcPreAmpOffsetRampStartAndStop." + errorLine(e));
        throw;
    }
}
